// The moving parts drawn from textures that hold only their ink, compared
// pixel for pixel with the same parts drawn from textures of the whole
// fitted picture.

#include <fmt/format.h>

#include "gui/element_renderers_fixture.h"
#include "renderer/svg/element/hand.h"
#include "renderer/svg/quad.h"
#include "support/whole_picture.h"
#include "svg/raster.h"

namespace quillmere::testing {
namespace {

using namespace core::renderer::svg;

// The drawing the ink-sized parts are held to: each part drawn from a
// texture of the whole fitted picture over the whole face quad, a hand as an
// atlas of one tile that its transform turns or shifts. The face quad is
// written into the shared vertex buffer, where the clock pass has it.
class WholePictureDrawing {
 public:
  WholePictureDrawing(const gpu::Device& device, const gpu::Queue& queue, const r::PipelineSet& pipelines,
                      const core::svg::RenderTree& tree, const std::vector<md::ElementDescription>& hands,
                      core::svg::Fit fit, core::PixelSize window, core::PixelSize box)
      : pipelines_(pipelines), tree_(tree), hands_(hands), fit_(fit), window_(window) {
    // The face quad is centred in the window at the fitted size and written at offset 0 of the
    // shared vertex buffer; the spark draw in draw() reads it from there after rebinding that
    // buffer.
    const auto face_quad = centred_quad({fit.width, fit.height}, window);
    queue.write_buffer(*pipelines.vertex_buffer, 0, std::as_bytes(std::span(face_quad)));
    // Each corner of the face quad gets a tile rectangle spanning the whole fitted picture and a
    // zero offset, so the dynamic pipeline samples the entire texture, as an atlas holding a
    // single tile would.
    std::vector<r::HandVertex> one_tile;
    for (const r::VertexInput& corner : face_quad)
      one_tile.push_back({corner.position, {0, 0, float(fit.width), float(fit.height)}, {0, 0}});
    one_tile_vertices_ = device.create_buffer_init(
        {"One Tile", std::as_bytes(std::span(one_tile)), gpu::BufferUsage::Vertex});
    // Renders element `id` uncut at the box size into a pixmap and uploads it as a texture bind
    // group labelled with the id; hands and sparks share this path.
    const auto whole_texture = [&](std::string_view id) {
      return r::create_texture_bind_group(device, queue,
                                          std::make_shared<const core::svg::Pixmap>(uncut_picture(tree, id, box)), id);
    };
    // One Hand per element, in the same order as `hands_`, so update() can pair `hands_drawn_[i]`
    // with `hands_[i]` by index.
    for (const md::ElementDescription& element : hands) {
      Hand hand{whole_texture(element.id), nullptr, nullptr};
      // Sized for one Transform and marked CopyDst so update() can overwrite it with write_buffer
      // each time.
      hand.buffer = device.create_buffer({.label = "Whole Picture Transform",
                                          .size = sizeof(r::Transform),
                                          .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
      hand.bind_group = device.create_bind_group(
          {.label = "Whole Picture Transform",
           .layout = pipelines.transform_layout,
           .entries = {{.binding = 0, .resource = gpu::BufferBinding{.buffer = hand.buffer, .offset = 0}}}});
      hands_drawn_.push_back(std::move(hand));
    }
    // Both spark frames are built up front; draw() picks one by `second % 2`, matching the
    // sprite's formula `$second % 2` in the test.
    sparks_ = {whole_texture("spark_0"), whole_texture("spark_1")};
  }

  // Each hand's transform at that time, for a face quad at the window's centre.
  void update(const gpu::Queue& queue, const core::TimeSnapshot& time) const {
    for (std::size_t i = 0; i < hands_drawn_.size(); ++i) {
      // The geometry comes from the drawing's size and the fit, but its face is replaced by the
      // centred quad's rectangle. For example, with a window 333 wide and a fit 299 wide, the face
      // would start at x = (333 − 299) / 2 = 17.
      auto geometry = prepared_geometry(*hands_[i].rotate(), tree_.width(), tree_.height(), fit_.width, fit_.height);
      geometry.face = {(float(window_.width) - float(fit_.width)) / 2, (float(window_.height) - float(fit_.height)) / 2,
                       float(fit_.width), float(fit_.height)};
      // The angle expression is evaluated at `time`, so the reference and the renderers under test
      // turn by the same amount for the same snapshot.
      const auto transform = hand_transform(geometry, hands_[i].rotate()->angle_expr.number_at(time));
      queue.write_buffer(*hands_drawn_[i].buffer, 0, gpu::bytes_of(transform));
    }
  }

  // The hands, then the spark's frame for that second.
  void draw(gpu::RenderPass& pass, std::uint32_t second) const {
    // The transform bind group is set with one dynamic offset, which is always zero because each
    // hand has its own buffer.
    const std::uint32_t no_offset = 0;
    pass.set_index_buffer(pipelines_.index_buffer, gpu::IndexFormat::Uint16);
    pass.set_vertex_buffer(0, one_tile_vertices_);
    pass.set_pipeline(pipelines_.dynamic_pipeline);
    // Each hand needs its texture at group 0 and its transform at group 1 before its six indices,
    // which are the two triangles of the quad.
    for (const Hand& hand : hands_drawn_) {
      pass.set_bind_group(0, hand.texture.bind_group);
      pass.set_bind_group(1, hand.bind_group, std::span(&no_offset, 1));
      pass.draw_indexed(6);
    }
    // The one-tile buffer is still bound from the hands, so the shared face quad must be bound
    // again before the spark is drawn with the static pipeline.
    pass.set_vertex_buffer(0, pipelines_.vertex_buffer);
    pass.set_pipeline(pipelines_.static_pipeline);
    pass.set_bind_group(0, sparks_[second % 2].bind_group);
    pass.draw_indexed(6);
  }

 private:
  struct Hand {
    r::TextureRecord texture;
    std::shared_ptr<gpu::Buffer> buffer;
    std::shared_ptr<gpu::BindGroup> bind_group;
  };
  // These three are held by reference, so the drawing must not outlive the pipeline set, the tree
  // or the element list it was built from.
  const r::PipelineSet& pipelines_;
  const core::svg::RenderTree& tree_;
  const std::vector<md::ElementDescription>& hands_;
  core::svg::Fit fit_;
  core::PixelSize window_;
  std::shared_ptr<gpu::Buffer> one_tile_vertices_;
  std::vector<Hand> hands_drawn_;
  std::array<r::TextureRecord, 2> sparks_;
};

// Fails at the first few pixels of `got` that are not near `want`; the
// count of those and the count of pixels of `want` off the backdrop.
struct Comparison {
  std::size_t differing = 0, inked = 0;
};
// Each pixel is checked with `near` at its default tolerance of 1 per channel. `inked` counts the
// pixels of `want` that differ from the backdrop, whether or not they match.
Comparison compare(const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& want, core::PixelSize size,
                   const Rgba& backdrop) {
  Comparison counted;
  for (std::uint32_t y = 0; y < size.height; ++y) {
    for (std::uint32_t x = 0; x < size.width; ++x) {
      const Rgba wanted = pixel_at(want, size.width, x, y);
      if (!near(wanted, backdrop)) ++counted.inked;
      const Rgba drawn = pixel_at(got, size.width, x, y);
      if (near(drawn, wanted)) continue;
      // The post-increment reports failures only while the count is 0 to 4, so at most five pixels
      // are printed but every mismatch is counted.
      if (counted.differing++ < 5)
        ADD_FAILURE() << "at " << x << ", " << y << ": " << to_text(drawn) << " is not " << to_text(wanted);
    }
  }
  return counted;
}

// The renderers of `elements`, each prepared for `context`; none from the
// first that fails.
std::vector<std::unique_ptr<ElementRenderer>> prepared(const std::vector<md::ElementDescription>& elements,
                                                       const RenderContext& context) {
  std::vector<std::unique_ptr<ElementRenderer>> renderers;
  for (const auto& element : elements) {
    auto renderer = create_element_renderer(element);
    EXPECT_TRUE(renderer.ok());
    // Returning an empty list on the first failure makes the caller's size check fail instead of
    // drawing a partial set of parts.
    if (!renderer.ok()) return {};
    const auto made = (*renderer)->prepare(context);
    EXPECT_TRUE(made.ok());
    if (!made.ok()) return {};
    renderers.push_back(std::move(*renderer));
  }
  return renderers;
}

TEST_F(ElementRenderersTest, InkSizedPartsMatchTheWholePictureDrawing) {
  const std::string svg = fixture("ink_face.svg");
  const std::vector<md::ElementDescription> elements = {
      rotate_element("hand", "$second * 37 + 0.5", core::Point{115.4, 70.2}),
      rotate_element("reach", "$second * -53.25", core::Point{115, 70}),
      orbit_element("moon", "$second * 41", core::Point{160.4, 70.2}, core::Point{115, 70}),
      rotate_element("flake", "$second * 0.09 - 0.4", core::Point{-2000, 60}),
      sprite_element("spark", "$second % 2", "spark"),
  };
  // The first four elements are the rotations and the orbit drawn as hands; the fifth, the sprite,
  // is matched by the reference's spark textures.
  const std::vector<md::ElementDescription> hands(elements.begin(), elements.begin() + 4);
  // The first window equals its box; in the others the box is smaller, so the face sits centred
  // with a margin and off-centre pivots are exercised.
  const struct {
    core::PixelSize window, box;
  } sizes[] = {{{230, 130}, {230, 130}}, {{333, 161}, {299, 144}}, {{257, 250}, {231, 225}}, {{640, 359}, {576, 323}}};
  auto tree = core::svg::parse_svg_tree(svg);
  ASSERT_TRUE(tree.ok());
  const gpu::Color backdrop{0.1, 0.2, 0.3, 1.0};

  for (const auto& size : sizes) {
    SCOPED_TRACE(fmt::format("{}x{}", size.window.width, size.window.height));
    const core::svg::Fit fit = core::svg::fit_drawing(tree->width(), tree->height(), size.box);
    // The background is given the fitted size, the same size the reference's face quad is built
    // from.
    auto context = context_with_box(size.window, size.box, {fit.width, fit.height}, svg);
    const auto renderers = prepared(elements, *context);
    ASSERT_EQ(renderers.size(), elements.size());
    const WholePictureDrawing reference(*device_, *queue_, *pipelines_, *tree, hands, fit, size.window, size.box);

    // The seconds include both even and odd values, so both spark frames are compared, along with
    // several hand angles.
    for (std::uint32_t second : {0u, 1u, 4u, 7u, 9u}) {
      SCOPED_TRACE(fmt::format("second {}", second));
      const core::TimeSnapshot time = at_second(second);
      // Both sides are updated for the same snapshot before either is drawn, because draw() only
      // reads the transforms already written.
      for (const auto& renderer : renderers) renderer->update(*queue_, time);
      reference.update(*queue_, time);

      auto ink_target = target(size.window);
      draw(ink_target, backdrop, [&](gpu::RenderPass& pass) {
        pass.set_index_buffer(pipelines_->index_buffer, gpu::IndexFormat::Uint16);
        for (const auto& renderer : renderers) {
          // The shared quad is rebound before each renderer, as the clock pass does, since a
          // renderer's draw may bind another vertex buffer.
          pass.set_vertex_buffer(0, pipelines_->vertex_buffer);
          pass.set_pipeline(pipelines_->pipeline(renderer->pipeline_index()));
          renderer->draw(pass);
        }
      });
      auto whole_target = target(size.window);
      draw(whole_target, backdrop, [&](gpu::RenderPass& pass) { reference.draw(pass, second); });

      const auto ink = read(*ink_target);
      const auto whole = read(*whole_target);
      ASSERT_EQ(ink.size(), whole.size());
      // This is the backdrop colour in bytes: 0.1, 0.2 and 0.3 times 255 round to 26, 51 and 77.
      const Comparison counted = compare(ink, whole, size.window, Rgba{26, 51, 77, 255});
      EXPECT_EQ(counted.differing, 0u);
      // Without enough inked pixels, an empty drawing on both sides would pass the comparison.
      EXPECT_GT(counted.inked, 100u);  // the parts are there to compare
    }
  }
}

}  // namespace
}  // namespace quillmere::testing
