// Faults in shaders, binding pragmas and draws: reported, and drawing nothing.

#include <string>
#include <vector>

#include "gui/gpu_layer_test_support.h"
#include "support/log_capture.h"

namespace quillmere::testing {
namespace {

using log::Level;

TEST_F(GpuLayerTest, AShaderThatDoesNotCompileIsReportedAndItsPipelineDrawsNothing) {
  // The capture starts before the pipeline is made, because both errors are logged while it is
  // created and not when it is drawn.
  LogCapture capture;
  auto pipeline = full_screen_pipeline("Broken", "void fs_main() { out_color = undefined_thing; }");
  const auto errors = capture.messages(Level::Error, "quillmere_core::platform::gpu");
  // There are exactly two errors: one from the shader module for the failing fragment stage, and
  // one from the pipeline that was built on that module.
  ASSERT_EQ(errors.size(), 2u);
  // The GL compiler's own text follows, naming what it found.
  EXPECT_TRUE(errors[0].starts_with("Shader module 'Broken' does not compile for the fragment stage: ")) << errors[0];
  EXPECT_NE(errors[0].find("undefined_thing"), std::string::npos) << errors[0];
  EXPECT_EQ(errors[1], "Render pipeline 'Broken' has no program: shader module 'Broken' did not compile");

  // Clearing the capture here means the later check sees only messages from the draw.
  capture.clear();
  auto into = target({1, 1});
  // The pass clears to blue. A draw with the broken pipeline must leave that blue as it is, (0, 0,
  // 255, 255).
  draw(into, {0.0, 0.0, 1.0, 1.0}, [&](gpu::RenderPass& pass) {
    pass.set_pipeline(pipeline);
    pass.draw(3);
  });
  EXPECT_EQ(pixel_at(read(*into), 1, 0, 0), (Rgba{0, 0, 255, 255}));
  EXPECT_TRUE(capture.messages(Level::Error).empty()) << "the fault was reported once, when the pipeline was made";
}

TEST_F(GpuLayerTest, AMalformedBindingPragmaMakesTheModuleInvalid) {
  LogCapture capture;
  device_->create_shader_module({"Pragmas", "void f();\n#pragma texture t_texture group(0)\n"});
  EXPECT_EQ(capture.messages(Level::Error),
            std::vector<std::string>{"Shader module 'Pragmas' is not valid: line 2: #pragma texture t_texture: "
                                     "needs group(N) and binding(N)"});
}

TEST_F(GpuLayerTest, DrawsThatDoNotFitTheirPipelineAreSkippedWithAnError) {
  auto layout = device_->create_bind_group_layout(
      {"Texture Layout",
       {{0, gpu::ShaderStage::Fragment, gpu::TextureBindingLayout{gpu::TextureSampleType::UnfilterableFloat, false}}}});
  const std::string copy =
      "#pragma texture t group(0) binding(0)\nuniform sampler2D t;\n"
      "void fs_main() { out_color = texelFetch(t, ivec2(0), 0); }";
  auto needs_group = full_screen_pipeline("Needs Group", copy, {layout});
  // This pipeline targets Rgba8UnormSrgb, while the test target is Rgba8Unorm, as the expected
  // error states.
  auto srgb = full_screen_pipeline("Srgb", "void fs_main() { out_color = vec4(1.0); }", {}, std::nullopt,
                                   gpu::ColorWrite::All, gpu::TextureFormat::Rgba8UnormSrgb);
  auto into = target({1, 1});
  // This group binds a view of the draw target itself, which the fourth case sets while drawing
  // into that same target.
  auto own_group = device_->create_bind_group({"Own Target", layout, {{0, into->create_view()}}});

  // A vertex-fed pipeline whose indices reach past its 3 vertices.
  auto module = device_->create_shader_module(
      {"Vertices",
       "#ifdef VERTEX\nlayout(location = 0) in vec2 p;\nvoid vs_main() { gl_Position = vec4(p, 0.0, 1.0); }\n"
       "#endif\n#ifdef FRAGMENT\nlayout(location = 0) out vec4 c;\nvoid fs_main() { c = vec4(1.0); }\n#endif\n"});
  gpu::RenderPipelineDescriptor fed;
  fed.label = "Fed";
  fed.layout = device_->create_pipeline_layout({"Fed", {}});
  // The stride is 8 bytes, one Float32x2 per vertex at offset 0 in location 0.
  fed.vertex = {module, "vs_main", {{8, gpu::VertexStepMode::Vertex, {{gpu::VertexFormat::Float32x2, 0, 0}}}}};
  fed.fragment = {module, "fs_main", {{gpu::TextureFormat::Rgba8Unorm, std::nullopt, gpu::ColorWrite::All}}};
  auto vertex_fed = device_->create_render_pipeline(fed);
  // Three vertices of two floats each take 24 bytes. Index 7 needs 8 elements × 8 bytes = 64
  // bytes, which is the shortfall the third case reports.
  const std::array<float, 6> triangle{-1, -1, 3, -1, -1, 3};
  const std::array<std::uint16_t, 3> far_indices{0, 1, 7};
  auto vertices = device_->create_buffer_init(
      {"Triangle", std::as_bytes(std::span(triangle)), gpu::BufferUsage::Vertex});
  auto indices = device_->create_buffer_init({"Far", std::as_bytes(std::span(far_indices)), gpu::BufferUsage::Index});

  const struct {
    const char* name;
    std::function<void(gpu::RenderPass&)> record;
    std::string error;
  } cases[] = {
      {"a group left unset",
       [&](gpu::RenderPass& pass) {
         pass.set_pipeline(needs_group);
         pass.draw(3);
       },
       "Render pass 'Test Pass': pipeline 'Needs Group' needs group 0, which is not set"},
      {"a pipeline for another format",
       [&](gpu::RenderPass& pass) {
         pass.set_pipeline(srgb);
         pass.draw(3);
       },
       "Render pass 'Test Pass': pipeline 'Srgb' draws Rgba8UnormSrgb into a Rgba8Unorm target"},
      {"an index past the vertex buffer",
       [&](gpu::RenderPass& pass) {
         pass.set_pipeline(vertex_fed);
         pass.set_vertex_buffer(0, vertices);
         pass.set_index_buffer(indices, gpu::IndexFormat::Uint16);
         pass.draw_indexed(3);
       },
       "Render pass 'Test Pass': 8 elements need 64 bytes, vertex buffer 'Triangle' has 24"},
      {"the target read in its own pass",
       [&](gpu::RenderPass& pass) {
         pass.set_pipeline(needs_group);
         pass.set_bind_group(0, own_group);
         pass.draw(3);
       },
       "Render pass 'Test Pass': texture 'Test Target' is drawn into and read in one pass"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A red clear outside the capture comes first, so a pass that is skipped whole shows as red,
    // while a pass whose draw alone is skipped shows the green clear.
    draw(into, {1.0, 0.0, 0.0, 1.0}, [](gpu::RenderPass&) {});
    // The capture is made only now, so just the faulty pass's errors are compared, and there must
    // be exactly one.
    LogCapture capture;
    draw(into, {0.0, 1.0, 0.0, 1.0}, c.record);
    EXPECT_EQ(capture.messages(Level::Error), std::vector<std::string>{c.error});
    // A pass with a faulty target is skipped whole; in the others only the
    // draw is: they clear and draw nothing.
    const Rgba expected = c.error.ends_with("one pass") ? Rgba{255, 0, 0, 255} : Rgba{0, 255, 0, 255};
    EXPECT_EQ(pixel_at(read(*into), 1, 0, 0), expected);
  }
}

}  // namespace
}  // namespace quillmere::testing
