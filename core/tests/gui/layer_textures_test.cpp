// A layer drawn from the texture of its ink alone shows what the whole
// picture drawn over the face quad shows, at the full size (on whole window
// pixels or half a pixel off) and stretched from a preview, also when its
// textures are placed again after a resize.

#include <cmath>

#include "gui/gpu_test_support.h"
#include "renderer/gpu.h"
#include "renderer/svg/quad.h"
#include "renderer/svg/renderer.h"
#include "renderer/svg/style.h"

namespace quillmere::testing {
namespace {

using namespace core::renderer::svg;
using core::PixelSize;
namespace r = core::renderer;

// A part that draws nothing: the clock pass draws layer i before part i.
class NoPart final : public ElementRenderer {
 public:
  Result<void> prepare(const RenderContext&) override { return {}; }
  bool update(const gpu::Queue&, const core::TimeSnapshot&) override { return false; }
  void draw(gpu::RenderPass&) const override {}
  bool needs_every_frame() const override { return false; }
  std::uint8_t pipeline_index() const override { return 0; }
};

// An opaque background with soft shading, and a layer above it holding a few
// small soft-edged marks, one of them on the picture's edge.
LayerPixmaps face_layers(PixelSize size) {
  LayerPixmaps layers;
  layers.push_back(pixmap_of(size, [&](std::uint32_t x, std::uint32_t y) {
    return Rgba{static_cast<std::uint8_t>(x * 255 / size.width), static_cast<std::uint8_t>(y * 255 / size.height), 90,
                255};
  }));
  const auto mark = [&](float cx, float cy, float radius, std::uint32_t x, std::uint32_t y) {
    const float distance = std::hypot(static_cast<float>(x) + 0.5f - cx * size.width,
                                      static_cast<float>(y) + 0.5f - cy * size.height);
    const float alpha = std::clamp(radius * size.width - distance, 0.0f, 1.0f);
    return static_cast<std::uint8_t>(std::lround(alpha * 255));
  };
  layers.push_back(pixmap_of(size, [&](std::uint32_t x, std::uint32_t y) {
    const std::uint8_t a = std::max(
        {mark(0.3f, 0.4f, 0.05f, x, y), mark(0.72f, 0.61f, 0.03f, x, y), mark(1.0f, 0.2f, 0.04f, x, y)});
    return Rgba{a, static_cast<std::uint8_t>(a / 2), 0, a};
  }));
  layers.emplace_back();                                         // a layer with no picture
  layers.push_back(core::svg::Pixmap(size.width, size.height));  // and one with nothing in it
  return layers;
}

class LayerTexturesTest : public GpuTest {};

TEST_F(LayerTexturesTest, InkTexturesShowWhatTheWholePicturesShow) {
  const struct {
    PixelSize window;
    PixelSize background;
    PixelSize picture;
  } cases[] = {
      {{240, 160}, {200, 120}, {200, 120}},  // full size on whole pixels: nearest texels
      {{241, 161}, {200, 120}, {200, 120}},  // half a pixel off: filtered as before
      {{240, 160}, {200, 120}, {67, 40}},    // the preview, stretched
      {{150, 100}, {200, 120}, {200, 120}},  // wider than the window
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.window.width << "x" << c.window.height << " picture " << c.picture.width);
    const auto pipelines = std::make_shared<r::PipelineSet>(
        r::create_pipelines(*device_, gpu::TextureFormat::Rgba8Unorm));
    const LayerPixmaps pixmaps = face_layers(c.picture);
    write_centred_quad(*queue_, *pipelines, c.background, c.window);

    // The whole pictures over the face quad.
    auto whole = target(c.window);
    draw(whole, {0.1, 0.2, 0.3, 1.0}, [&](gpu::RenderPass& pass) {
      pass.set_index_buffer(pipelines->index_buffer, gpu::IndexFormat::Uint16);
      pass.set_vertex_buffer(0, pipelines->vertex_buffer);
      pass.set_pipeline(pipelines->static_pipeline);
      for (const auto& pixmap : pixmaps) {
        if (!pixmap) continue;
        const auto record = r::create_texture_bind_group(
            *device_, *queue_, std::make_shared<const core::svg::Pixmap>(*pixmap), "Whole Layer");
        pass.set_bind_group(0, record.bind_group);
        pass.draw_indexed(6);
      }
    });

    // The clock pass with the ink textures.
    const LayerTextures layers = upload_layers(*device_, *queue_, pixmaps, {c.background, c.window});
    ASSERT_EQ(layers.size(), 4u);
    ASSERT_TRUE(layers[0] && layers[1]);
    EXPECT_FALSE(layers[2]);
    EXPECT_FALSE(layers[3]);  // nothing in it shows, so nothing is drawn
    EXPECT_EQ(layers[0]->texture->width(), c.picture.width);
    EXPECT_LT(layers[1]->texture->width() * layers[1]->texture->height(), c.picture.width * c.picture.height / 2);
    ElementRenderers parts;
    for (int i = 0; i < 4; ++i) parts.push_back(std::make_unique<NoPart>());
    const auto clock_pass = [&](const LayerTextures& textures) {
      auto into = target(c.window);
      auto encoder = device_->create_command_encoder({"Test Encoder"});
      SvgClockRenderer::encode_pass(encoder, into->create_view(), *pipelines,
                                    core::renderer::create_clear_colour(*device_, *pipelines, {0.1, 0.2, 0.3, 1.0}),
                                    textures, parts);
      queue_->submit(encoder.finish());
      return read(*into);
    };
    // Textures uploaded for a window a pixel larger each way, then placed
    // for this one, as a resize that keeps them does.
    LayerTextures moved = upload_layers(*device_, *queue_, pixmaps,
                                        {c.background, {c.window.width + 1, c.window.height + 1}});
    place_layers(*device_, *queue_, moved, {c.background, c.window});

    const auto expected = read(*whole);
    for (const auto& actual : {clock_pass(layers), clock_pass(moved)}) {
      ASSERT_EQ(expected.size(), actual.size());
      int worst = 0;
      std::size_t worst_at = 0;
      for (std::size_t i = 0; i < expected.size(); ++i) {
        const int difference = std::abs(int(expected[i]) - int(actual[i]));
        if (difference > worst) worst = difference, worst_at = i / 4;
      }
      EXPECT_LE(worst, 1) << "at pixel (" << worst_at % c.window.width << ", " << worst_at / c.window.width << ")";
    }
  }
}

}  // namespace
}  // namespace quillmere::testing
