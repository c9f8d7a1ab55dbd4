#pragma once
// The element renderers prepared with a real device, as a preparation thread
// prepares them, drawn the way the clock pass draws them into an offscreen
// texture, and read back: the fixture and the helpers their tests share.

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gui/gpu_test_support.h"
#include "renderer/gpu.h"
#include "renderer/svg/element/mod.h"
#include "renderer/svg/element/render_context.h"
#include "support/element_fixtures.h"

namespace quillmere::testing {

namespace r = core::renderer;

inline constexpr gpu::Color transparent{0.0, 0.0, 0.0, 0.0};
inline constexpr Rgba none{0, 0, 0, 0};
inline constexpr Rgba red{255, 0, 0, 255};
inline constexpr Rgba green{0, 255, 0, 255};
inline constexpr Rgba blue{0, 0, 255, 255};
inline constexpr Rgba yellow{255, 255, 0, 255};

inline std::string fixture(const std::string& name) {
  std::ifstream in(std::string(QUILLMERE_FIXTURES) + "/elements/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline core::TimeSnapshot at_second(std::uint32_t second) {
  core::TimeSnapshot time;
  time.date = std::chrono::year{2024} / 12 / 24;
  time.hour = 10;
  time.second = second;
  return time;
}

// Close enough for a mix of two colours rounded by the GPU.
inline ::testing::AssertionResult near(const Rgba& actual, const Rgba& expected, int tolerance = 1) {
  for (std::size_t i = 0; i < 4; ++i) {
    if (std::abs(int(actual[i]) - int(expected[i])) > tolerance) {
      return ::testing::AssertionFailure() << to_text(actual) << " is not " << to_text(expected);
    }
  }
  return ::testing::AssertionSuccess();
}

class ElementRenderersTest : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    if (IsSkipped()) return;
    pipelines_ = std::make_shared<r::PipelineSet>(r::create_pipelines(*device_, gpu::TextureFormat::Rgba8Unorm));
  }

  // A context for the test face in a window of `window` pixels that the face
  // fills (a size of 100 in a window of the drawing's aspect).
  std::unique_ptr<r::svg::RenderContext> context_for(core::PixelSize window,
                                                     const std::string& svg = fixture("face.svg")) {
    return context_with_box(window, window, window, svg);
  }

  std::unique_ptr<r::svg::RenderContext> context_with_box(core::PixelSize window, core::PixelSize box,
                                                          core::PixelSize background,
                                                          const std::string& svg = fixture("face.svg")) {
    auto tree = core::svg::parse_svg_tree(svg);
    EXPECT_TRUE(tree.ok()) << (tree.ok() ? "" : tree.message());
    return std::unique_ptr<r::svg::RenderContext>(new r::svg::RenderContext{
        .gpu = {device_, queue_, pipelines_},
        .svg_text = svg,
        .tree = std::move(*tree),
        .window = window,
        .box = box,
        .background = background,
    });
  }

  // The clock pass's turn for each renderer: the shared quad bound again
  // (here covering the window, as the face does), the renderer's pipeline
  // set, then its draw.
  std::vector<std::uint8_t> render(const std::vector<const r::svg::ElementRenderer*>& renderers,
                                   core::PixelSize window) {
    auto into = target(window);
    draw(into, transparent, [&](gpu::RenderPass& pass) {
      pass.set_index_buffer(pipelines_->index_buffer, gpu::IndexFormat::Uint16);
      for (const r::svg::ElementRenderer* renderer : renderers) {
        pass.set_vertex_buffer(0, pipelines_->vertex_buffer);
        pass.set_pipeline(pipelines_->pipeline(renderer->pipeline_index()));
        renderer->draw(pass);
      }
    });
    return read(*into);
  }

  std::shared_ptr<r::PipelineSet> pipelines_;
};

struct Probe {
  std::uint32_t x, y;
  Rgba colour;
};

inline void expect_pixels(const std::vector<std::uint8_t>& bytes, core::PixelSize size,
                          const std::vector<Probe>& probes) {
  for (const Probe& probe : probes) {
    EXPECT_TRUE(near(pixel_at(bytes, size.width, probe.x, probe.y), probe.colour))
        << "at " << probe.x << ", " << probe.y;
  }
}

}  // namespace quillmere::testing
