// The shared pipelines and their shaders, drawn offscreen with the real GPU
// layer and read back.

#include <thread>

#include "gui/gpu_test_support.h"
#include "renderer/gpu.h"

namespace quillmere::testing {
namespace {

namespace r = core::renderer;

constexpr gpu::Color transparent{0.0, 0.0, 0.0, 0.0};

class PipelinesTest : public GpuTest {
 protected:
  // If the base fixture skipped the test, no pipelines are made. All later use of set_ relies on
  // this SetUp having finished.
  void SetUp() override {
    GpuTest::SetUp();
    if (IsSkipped()) return;
    // The pipelines are made for Rgba8Unorm, the same format as the targets these tests draw into.
    set_ = r::create_pipelines(*device_, gpu::TextureFormat::Rgba8Unorm);
  }

  // The window-covering quad as one tile of a picture of `picture` pixels
  // whose atlas is the picture itself.
  std::shared_ptr<gpu::Buffer> one_tile(core::PixelSize picture) {
    // Each corner takes its position from r::initial_quad. Its second field is set to (0, 0,
    // width, height), the whole picture, and its last field is zeroed.
    std::array<r::HandVertex, 4> quad;
    for (std::size_t i = 0; i < quad.size(); ++i)
      quad[i] = {r::initial_quad[i].position, {0, 0, float(picture.width), float(picture.height)}, {0, 0}};
    return device_->create_buffer_init({"Test Tile", std::as_bytes(std::span(quad)), gpu::BufferUsage::Vertex});
  }

  // Group 0 holds the texture and group 1 the optional transform. When no index buffer is given,
  // the set's shared quad indices are used. draw_indexed(6) draws the quad's two triangles.
  void draw_textured(const std::shared_ptr<gpu::Texture>& into, const std::shared_ptr<gpu::RenderPipeline>& pipeline,
                     const r::TextureRecord& texture, const std::shared_ptr<gpu::Buffer>& vertices,
                     const std::shared_ptr<gpu::BindGroup>& transform = nullptr,
                     const std::shared_ptr<gpu::Buffer>& indices = nullptr) {
    draw(into, transparent, [&](gpu::RenderPass& pass) {
      pass.set_pipeline(pipeline);
      pass.set_vertex_buffer(0, vertices);
      pass.set_index_buffer(indices ? indices : set_.index_buffer, gpu::IndexFormat::Uint16);
      pass.set_bind_group(0, texture.bind_group);
      const std::uint32_t offset = 0;
      // The transform group is bound with one dynamic offset of 0, so its uniform is read from the
      // start of the buffer.
      if (transform) pass.set_bind_group(1, transform, std::span(&offset, 1));
      pass.draw_indexed(6);
    });
  }

  // These are the shared pipelines, buffers and layouts made in SetUp, which every test here draws
  // with.
  r::PipelineSet set_;
};

// Premultiplied texels of a 3 x 2 picture, each different, with transparent
// and half-covered ones: a flipped row or column, a blend or a colour
// conversion would change them.
Rgba picture(std::uint32_t x, std::uint32_t y) {
  // The table is indexed [y][x] for a 3-wide, 2-high picture. Every colour channel is at most its
  // alpha, as premultiplied texels must be. For example, (60, 30, 15, 128) is a half-covered
  // texel.
  static const Rgba texels[2][3] = {{{200, 40, 10, 255}, {0, 0, 0, 0}, {60, 30, 15, 128}},
                                    {{1, 2, 3, 4}, {255, 255, 255, 255}, {0, 90, 0, 90}}};
  return texels[y][x];
}

// The target must hold the picture byte for byte. Any filtering, blending or sRGB conversion on
// the way would change at least one texel.
TEST_F(PipelinesTest, StaticShaderPassesAPremultipliedTextureThroughUnchanged) {
  const auto image = pixmap_of({3, 2}, picture);
  const auto texture = r::create_texture_bind_group(*device_, *queue_, std::make_shared<const core::svg::Pixmap>(image),
                                                    "Layer");
  auto into = target({3, 2});
  draw_textured(into, set_.static_pipeline, texture, set_.vertex_buffer);
  EXPECT_EQ(read(*into), image.data);
}

// Each case is drawn either over every pixel of a target of the image's size, or at one pixel
// placed on the probe.
struct DynamicCase {
  const char* name;
  r::Transform transform;
  std::optional<std::array<float, 2>> probe;  // the picture point shown at a lone pixel; none: every pixel
  core::svg::Pixmap image;
  std::function<Rgba(std::uint32_t, std::uint32_t)> expected;
};

// This builds one column of the transform's matrix.
constexpr std::array<float, 4> column(float x, float y, float z, float w) { return {x, y, z, w}; }

TEST_F(PipelinesTest, DynamicShaderTurnsAndShiftsThePicture) {
  const Rgba red{255, 0, 0, 255};
  const Rgba blue{0, 0, 255, 255};
  const Rgba none{0, 0, 0, 0};
  // Red is 40x + 10 and green is 100y + 20, so each of the eight pixels differs and any turn or
  // flip would show.
  const auto distinct = pixmap_of({4, 2}, [](std::uint32_t x, std::uint32_t y) {
    return Rgba{static_cast<std::uint8_t>(40 * x + 10), static_cast<std::uint8_t>(100 * y + 20), 77, 255};
  });
  // Top row red, bottom row blue: a point with y below 0.5 reads red.
  const auto rows = pixmap_of({4, 2}, [&](std::uint32_t, std::uint32_t y) { return y == 0 ? red : blue; });
  // The single row has reds 50, 100, 150 and 200, so a shift by one pixel changes every value.
  const auto strip = pixmap_of({4, 1}, [](std::uint32_t x, std::uint32_t) {
    return Rgba{static_cast<std::uint8_t>(50 * x + 50), 0, 0, 255};
  });

  // The picture fills the window: the face quad is the window, the atlas
  // the picture.
  auto identity = r::Transform{{column(1, 0, 0, 0), column(0, 1, 0, 0), column(0, 0, 1, 0), column(0, 0, 0, 1)},
                               {0.5f, 0.5f, 2.0f, 0.0f}};
  identity.sizes = {4, 2, 4, 2};
  identity.face = {0, 0, 4, 2};
  // Columns (0, 1) and (-1, 0): a quarter turn.
  auto quarter = identity;
  quarter.matrix[0] = column(0, 1, 0, 0);
  quarter.matrix[1] = column(-1, 0, 0, 0);
  // Shifted a quarter of the width to the right.
  auto shifted = identity;
  shifted.pivot = {0.5f, 0.5f, 1.0f, 0.0f};
  shifted.sizes = {4, 1, 4, 1};
  shifted.face = {0, 0, 4, 1};
  // The fourth column carries the shift. With 0.25 of a 4-pixel width, pixel x shows strip pixel x
  // − 1, and pixel 0 shows nothing.
  shifted.matrix[3] = column(0.25f, 0, 0, 1);

  const std::vector<DynamicCase> cases = {
      {"pivot in the middle, aspect 2, no turn, no shift: unchanged", identity, std::nullopt, distinct,
       [&](std::uint32_t x, std::uint32_t y) { return pixel_at(distinct.data, 4, x, y); }},
      {"quarter turn: (1, 0.5) maps to (0.5, -0.5), outside, transparent", quarter, std::array{1.0f, 0.5f}, rows,
       [&](std::uint32_t, std::uint32_t) { return none; }},
      // d = (0.25, 0) in square units; r.y = M[1][0] * 0.25 = -0.25, so v = 0.25:
      // the top row. Reading the matrix the other way round gives v = 0.75.
      {"quarter turn: (0.625, 0.5) maps into the top row", quarter, std::array{0.625f, 0.5f}, rows,
       [&](std::uint32_t, std::uint32_t) { return red; }},
      {"a shift shows what lies that far before the pixel", shifted, std::nullopt, strip,
       [&](std::uint32_t x, std::uint32_t) { return x == 0 ? none : pixel_at(strip.data, 4, x - 1, 0); }},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto texture = r::create_texture_bind_group(
        *device_, *queue_, std::make_shared<const core::svg::Pixmap>(c.image), "Hand Texture");
    r::Transform uniform = c.transform;
    std::uint32_t width = c.image.width, height = c.image.height;
    // The face is moved so the centre of the lone pixel, at 0.5, lands on the probe point. For
    // example, a probe of (1, 0.5) with a face of 4 x 2 gives face[0] = 0.5 − 4 = −3.5 and face[1]
    // = 0.5 − 1 = −0.5. The pixel centre is then 4 pixels, or all of the width, into the face.
    if (c.probe) {
      // One pixel, its centre on the probed point of the face quad.
      width = height = 1;
      uniform.face[0] = 0.5f - (*c.probe)[0] * uniform.face[2];
      uniform.face[1] = 0.5f - (*c.probe)[1] * uniform.face[3];
    }
    // Each case gets its own uniform buffer the size of r::Transform. It is written before the
    // bind group that reads it is made.
    auto buffer = device_->create_buffer(
        {"Hand Transform Buffer", sizeof(r::Transform), gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
    queue_->write_buffer(*buffer, 0, gpu::bytes_of(uniform));
    auto transform = device_->create_bind_group(
        {"Hand Transform Bind Group", set_.transform_layout, {{0, gpu::BufferBinding{buffer, 0, std::nullopt}}}});
    auto into = target({width, height});
    draw_textured(into, set_.dynamic_pipeline, texture, one_tile(c.image.size()), transform);

    const auto bytes = read(*into);
    // Every pixel of the target is compared, which is one pixel for a probe case and the whole
    // image otherwise.
    for (std::uint32_t y = 0; y < height; ++y)
      for (std::uint32_t x = 0; x < width; ++x)
        EXPECT_EQ(pixel_at(bytes, width, x, y), c.expected(x, y)) << "at " << x << ", " << y;
  }
}

TEST_F(PipelinesTest, FadeShaderShowsTheOldDigitAtZeroTheNewAtOneAndNothingOutside) {
  // An 8 x 4 window: the old digit at (1, 0), the new one at (4, 2), 2 x 2 each.
  const auto old_digit = pixmap_of({2, 2}, [](std::uint32_t x, std::uint32_t y) {
    return Rgba{static_cast<std::uint8_t>(100 + 50 * x), static_cast<std::uint8_t>(10 + 100 * y), 0, 255};
  });
  const auto new_digit = pixmap_of({2, 2}, [](std::uint32_t x, std::uint32_t y) {
    return Rgba{0, static_cast<std::uint8_t>(30 + 60 * y), static_cast<std::uint8_t>(80 + 40 * x), 200};
  });
  // Both rectangles are (x, y, width, height) in the 8 x 4 window's pixels.
  const std::array<float, 4> from_rect{1, 0, 2, 2};
  const std::array<float, 4> to_rect{4, 2, 2, 2};
  const auto from = r::create_texture_bind_group(
      *device_, *queue_, std::make_shared<const core::svg::Pixmap>(old_digit), "Glyph digit 3 Texture");
  const auto to = r::create_texture_bind_group(*device_, *queue_, std::make_shared<const core::svg::Pixmap>(new_digit),
                                               "Glyph digit 4 Texture");
  // The bindings are, in order, the old digit's view, the new digit's view and the fade's own
  // sampler.
  auto digits = device_->create_bind_group(
      {"digit Fade 3 to 4", set_.fade.digits_layout, {{0, from.view}, {1, to.view}, {2, set_.fade.sampler}}});
  auto uniform = device_->create_buffer(
      {"Fade Uniform", sizeof(r::Fade), gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
  auto fade_group = device_->create_bind_group(
      {"Fade", set_.fade.uniform_layout, {{0, gpu::BufferBinding{uniform, 0, std::nullopt}}}});

  // Each rectangle is half-open: x from rect[0] up to but not including rect[0] + rect[2], and
  // likewise for y.
  auto inside = [](const std::array<float, 4>& rect, std::uint32_t x, std::uint32_t y) {
    return x >= rect[0] && x < rect[0] + rect[2] && y >= rect[1] && y < rect[1] + rect[3];
  };
  // Only the end points are drawn, where one digit shows alone, so exact bytes can be compared
  // without any mixing.
  for (float progress : {0.0f, 1.0f}) {
    SCOPED_TRACE("progress " + std::to_string(progress));
    // The same uniform buffer is rewritten before each draw, and each draw uses a fresh target.
    queue_->write_buffer(*uniform, 0, gpu::bytes_of(r::Fade{from_rect, to_rect, progress, {}}));
    auto into = target({8, 4});
    draw(into, transparent, [&](gpu::RenderPass& pass) {
      const std::uint32_t offset = 0;
      pass.set_pipeline(set_.fade.pipeline);
      pass.set_vertex_buffer(0, set_.vertex_buffer);
      pass.set_index_buffer(set_.index_buffer, gpu::IndexFormat::Uint16);
      pass.set_bind_group(0, digits);
      pass.set_bind_group(1, fade_group, std::span(&offset, 1));
      pass.draw_indexed(6);
    });
    const auto bytes = read(*into);
    const auto& shown = progress == 0.0f ? old_digit : new_digit;
    const auto& rect = progress == 0.0f ? from_rect : to_rect;
    for (std::uint32_t y = 0; y < 4; ++y) {
      for (std::uint32_t x = 0; x < 8; ++x) {
        // Inside the shown rectangle the digit is read relative to its origin. For example, at
        // progress 1, pixel (5, 3) is new_digit (1, 1) = (0, 90, 120, 200). Everywhere else the
        // pixel must stay transparent.
        const Rgba expected = inside(rect, x, y) ? pixel_at(shown.data, 2, x - static_cast<std::uint32_t>(rect[0]),
                                                            y - static_cast<std::uint32_t>(rect[1]))
                                                 : Rgba{0, 0, 0, 0};
        EXPECT_EQ(pixel_at(bytes, 8, x, y), expected) << "at " << x << ", " << y;
      }
    }
  }
}

TEST_F(PipelinesTest, TheQuadWindsCounterClockwiseSoCullingKeepsIt) {
  const Rgba green{0, 200, 0, 255};
  const auto texture = r::create_texture_bind_group(
      *device_, *queue_,
      std::make_shared<const core::svg::Pixmap>(pixmap_of({2, 2}, [&](auto, auto) { return green; })), "Layer");
  // These are the same two triangles as the shared indices, but with each one's vertex order
  // reversed.
  const std::array<std::uint16_t, 6> clockwise = {0, 2, 1, 0, 3, 2};
  const struct {
    const char* name;
    std::shared_ptr<gpu::Buffer> indices;
    Rgba expected;
  } cases[] = {
      {"the shared indices 0, 1, 2, 0, 2, 3", set_.index_buffer, green},
      {"the same quad wound clockwise is culled",
       device_->create_buffer_init({"Clockwise", std::as_bytes(std::span(clockwise)), gpu::BufferUsage::Index}),
       Rgba{0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto into = target({2, 2});
    // The clockwise case must leave all four pixels at the transparent clear colour, since both
    // triangles are culled.
    draw_textured(into, set_.static_pipeline, texture, set_.vertex_buffer, nullptr, c.indices);
    const auto bytes = read(*into);
    for (std::uint32_t y = 0; y < 2; ++y)
      for (std::uint32_t x = 0; x < 2; ++x) EXPECT_EQ(pixel_at(bytes, 2, x, y), c.expected) << "at " << x << ", " << y;
  }
}

TEST_F(PipelinesTest, ATextureMadeOnAnotherThreadDrawsOnTheContextThread) {
  const auto image = pixmap_of({3, 2}, picture);
  r::TextureRecord texture;
  std::thread worker([&] {
    texture = r::create_texture_bind_group(*device_, *queue_, std::make_shared<const core::svg::Pixmap>(image),
                                           "Hand Texture");
  });
  // The worker is joined before the queue is inspected, so all its recording has finished.
  worker.join();
  // The worker only recorded its GL work; the context's thread carries it out.
  EXPECT_TRUE(queue_->has_recorded_work());
  // The recorded work is run, with the current time as the deadline, until a call returns false.
  // The texture is created and filled only then, before the draw uses it.
  while (queue_->run_recorded_work(std::chrono::steady_clock::now())) {
  }
  auto into = target({3, 2});
  draw_textured(into, set_.static_pipeline, texture, set_.vertex_buffer);
  EXPECT_EQ(read(*into), image.data);
}

}  // namespace
}  // namespace quillmere::testing
