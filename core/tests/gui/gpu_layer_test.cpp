// The GPU layer itself: passes, blending, formats, faults, threads and the
// surface, drawn with small shaders of the tests' own.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "gui/gpu_test_support.h"
#include "platform/gpu/objects.h"
#include "support/log_capture.h"

#include <SDL.h>
#include <SDL_syswm.h>
// Last: Xlib defines macros such as None.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace quillmere::testing {
namespace {

using core::PixelBox;
using log::Level;

// One triangle over the whole target from the vertex index alone; the
// fragment stage is the caller's.
std::string full_screen_shader(std::string_view fragment) {
  // The vertex stage builds one triangle from gl_VertexID alone: ids 0, 1 and 2 give x = -1, 3, -1
  // and y = -1, -1, 3, so the triangle (-1,-1), (3,-1), (-1,3) covers the whole [-1, 1] square. No
  // vertex buffer is needed. The caller's fragment text goes inside the FRAGMENT guard after
  // out_color is declared, so it must define fs_main and write out_color.
  return std::string(R"(
#ifdef VERTEX
void vs_main() {
  gl_Position = vec4(float(2 * ((gl_VertexID * 2) & 2) - 1), float(2 * (gl_VertexID & 2) - 1), 0.0, 1.0);
}
#endif
#ifdef FRAGMENT
layout(location = 0) out vec4 out_color;
)") + std::string(fragment) +
         "\n#endif\n";
}

// The fixture adds two builders on top of its base's device and queue: a pipeline that covers the
// whole target, and a picture uploaded as a sampled texture.
class GpuLayerTest : public GpuTest {
 protected:
  // The one label names the module, the layout and the pipeline, and the error texts quote it, as
  // in "Shader module 'Broken'". The format must match the target drawn into, or the draw is
  // skipped with an error.
  std::shared_ptr<gpu::RenderPipeline> full_screen_pipeline(
      std::string_view label, std::string_view fragment, std::vector<std::shared_ptr<gpu::BindGroupLayout>> groups = {},
      std::optional<gpu::BlendState> blend = std::nullopt, gpu::ColorWrite mask = gpu::ColorWrite::All,
      gpu::TextureFormat format = gpu::TextureFormat::Rgba8Unorm) {
    auto module = device_->create_shader_module({std::string(label), full_screen_shader(fragment)});
    auto layout = device_->create_pipeline_layout({std::string(label), std::move(groups)});
    gpu::RenderPipelineDescriptor descriptor;
    descriptor.label = std::string(label);
    descriptor.layout = layout;
    // The empty buffer list is enough because the vertex stage reads only gl_VertexID.
    descriptor.vertex = {module, "vs_main", {}};
    // There is exactly one colour target, with the caller's format, optional blend and write mask.
    descriptor.fragment = {module, "fs_main", {{format, blend, mask}}};
    return device_->create_render_pipeline(descriptor);
  }

  // A picture as a sampled texture with its view.
  std::shared_ptr<gpu::TextureView> picture_view(const core::svg::Pixmap& image) {
    // TextureBinding lets a bind group sample the texture, and CopyDst lets write_texture fill it.
    auto texture = device_->create_texture({"Picture",
                                            {image.width, image.height, 1},
                                            gpu::TextureFormat::Rgba8Unorm,
                                            gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst});
    // The empty layout reads from byte 0 with rows packed end to end, which is how Pixmap stores
    // its RGBA bytes, so the texture matches image.data texel for texel.
    queue_->write_texture({texture, {}}, std::as_bytes(std::span(image.data)), {}, {image.width, image.height, 1});
    return texture->create_view();
  }
};

// Each channel may differ by one step, because blending and sRGB conversion of normalised values
// can round either way on different drivers.
bool near(const Rgba& a, const Rgba& b) {
  for (int i = 0; i < 4; ++i)
    if (std::abs(int(a[i]) - int(b[i])) > 1) return false;
  return true;
}

// llvmpipe is Mesa's software rasteriser, so a driver of that name must report a CPU device; other
// drivers are only checked for a name and the OpenGL backend.
TEST_F(GpuLayerTest, TheAdapterDescribesItsDriver) {
  const auto& info = adapter_->info();
  EXPECT_FALSE(info.name.empty());
  EXPECT_EQ(info.backend, "OpenGL");
  if (info.name.find("llvmpipe") != std::string::npos) {
    EXPECT_EQ(info.device_type, gpu::DeviceType::Cpu);
  }
}

TEST_F(GpuLayerTest, LabelsBecomeGlDebugLabels) {
  // glGetObjectLabel comes with GL_KHR_debug, so without that extension there is nothing to query.
  if (!epoxy_has_gl_extension("GL_KHR_debug")) GTEST_SKIP() << "the driver has no KHR_debug";
  auto texture = target(1, 1);
  auto buffer = device_->create_buffer({"Vertex Buffer", 80, gpu::BufferUsage::Vertex});
  // The buffer is zeroed first, and GL writes the label NUL-terminated, cut to 63 characters at
  // most, so EXPECT_STREQ always reads a terminated string.
  char label[64] = {};
  glGetObjectLabel(GL_TEXTURE, texture->impl()->texture, sizeof label, nullptr, label);
  EXPECT_STREQ(label, "Test Target");
  glGetObjectLabel(GL_BUFFER, buffer->impl()->buffer, sizeof label, nullptr, label);
  EXPECT_STREQ(label, "Vertex Buffer");
}

TEST_F(GpuLayerTest, APassClearsOrKeepsWhatItsTargetHolds) {
  auto into = target(2, 1);
  // The cases run in order on the same target, and the Load case only holds because the Clear
  // before it left 16, 32, 48.
  const struct {
    gpu::LoadOp load;
    gpu::Color clear;
    Rgba expected;
  } passes[] = {
      {gpu::LoadOp::Clear, {16 / 255.0, 32 / 255.0, 48 / 255.0, 1.0}, {16, 32, 48, 255}},
      {gpu::LoadOp::Load, {1.0, 1.0, 1.0, 1.0}, {16, 32, 48, 255}},
      {gpu::LoadOp::Clear, {0.0, 0.0, 0.0, 0.0}, {0, 0, 0, 0}},
  };
  for (const auto& p : passes) {
    // The pass records nothing, so whatever the target holds afterwards comes from the load
    // operation alone.
    draw(
        into, p.clear, [](gpu::RenderPass&) {}, p.load);
    const auto bytes = read(*into);
    EXPECT_EQ(pixel_at(bytes, 2, 0, 0), p.expected);
    EXPECT_EQ(pixel_at(bytes, 2, 1, 0), p.expected);
  }
}

// With the constant 0.5 the colour becomes 0 x source + 0.5 x target: 200, 100, 50 turns into 100,
// 50, 25. Alpha keeps 128 because the mask leaves out Alpha. The blend's own alpha factors would
// also keep it.
TEST_F(GpuLayerTest, TheBlendConstantScalesColoursAndTheWriteMaskKeepsAlpha) {
  // Colour: 0 x source + constant x target; alpha not written at all.
  const gpu::BlendState scale{{gpu::BlendFactor::Zero, gpu::BlendFactor::Constant, gpu::BlendOperation::Add},
                              {gpu::BlendFactor::Zero, gpu::BlendFactor::One, gpu::BlendOperation::Add}};
  auto pipeline = full_screen_pipeline("Scale", "void fs_main() { out_color = vec4(0.0); }", {}, scale,
                                       gpu::ColorWrite::Red | gpu::ColorWrite::Green | gpu::ColorWrite::Blue);
  auto into = target(2, 2);
  const gpu::Color start{200 / 255.0, 100 / 255.0, 50 / 255.0, 128 / 255.0};
  draw(into, start, [&](gpu::RenderPass& pass) {
    pass.set_pipeline(pipeline);
    // The constant is set after the pipeline, within this pass only.
    pass.set_blend_constant({0.5, 0.5, 0.5, 1.0});
    pass.draw(3);
  });
  // A half of 200/255 read back as a byte can round to 99 or 100, hence near.
  EXPECT_PRED2(near, pixel_at(read(*into), 2, 1, 1), (Rgba{100, 50, 25, 128}));

  // A new pass starts with the constant (0, 0, 0, 0).
  draw(
      into, {},
      [&](gpu::RenderPass& pass) {
        // No set_blend_constant here, so the factor is 0: colour 0 x target = 0, and the masked
        // alpha still holds 128. Exact zeros need no tolerance.
        pass.set_pipeline(pipeline);
        pass.draw(3);
      },
      gpu::LoadOp::Load);
  EXPECT_EQ(pixel_at(read(*into), 2, 1, 1), (Rgba{0, 0, 0, 128}));
}

// Bytes are compared in memory order. BGRA stores blue first, so orange (1.0, 0.6, 0.0) reads as
// 0, 153, 255 rather than 255, 153, 0. 0.6 x 255 = 153.
TEST_F(GpuLayerTest, FormatsKeepTheirByteOrderAndEncoding) {
  const struct {
    gpu::TextureFormat format;
    gpu::Color clear;
    Rgba bytes;
  } cases[] = {
      {gpu::TextureFormat::Rgba8Unorm, {1.0, 0.6, 0.0, 1.0}, {255, 153, 0, 255}},
      {gpu::TextureFormat::Bgra8Unorm, {1.0, 0.6, 0.0, 1.0}, {0, 153, 255, 255}},
      // 0.5 in linear light is 188 in sRGB bytes.
      {gpu::TextureFormat::Rgba8UnormSrgb, {0.5, 0.5, 0.5, 1.0}, {188, 188, 188, 255}},
      {gpu::TextureFormat::Bgra8UnormSrgb, {0.5, 0.0, 1.0, 1.0}, {255, 0, 188, 255}},
  };
  for (const auto& c : cases) {
    // The format's name is added to any failure message, so a failing case can be told apart from
    // the other three.
    SCOPED_TRACE(std::string(gpu::to_string(c.format)));
    auto into = target(1, 1, c.format);
    draw(into, c.clear, [](gpu::RenderPass&) {});
    EXPECT_PRED2(near, pixel_at(read(*into), 1, 0, 0), c.bytes);
  }
}

TEST_F(GpuLayerTest, ATexelFetchAtTheFragmentPositionReadsThePixelUnderIt) {
  // Draw a frame, then copy it through a shader that reads the old frame at
  // the fragment's position: rows and columns must line up with the texture's.
  const auto image = pixmap_of(4, 3, [](std::uint32_t x, std::uint32_t y) {
    // Every pixel is distinct: x steps by 60 and y by 80, so a flipped row or swapped column
    // breaks the byte-for-byte match at the end.
    return Rgba{static_cast<std::uint8_t>(60 * x), static_cast<std::uint8_t>(80 * y), 9, 255};
  });
  // There is one binding, 0, a texture read as unfilterable float by the fragment stage, which
  // suits texelFetch since it uses no sampler filtering.
  auto layout = device_->create_bind_group_layout(
      {"Old Frame Layout",
       {{0, gpu::ShaderStage::Fragment, gpu::TextureBindingLayout{gpu::TextureSampleType::UnfilterableFloat, false}}}});
  auto pipeline = full_screen_pipeline(
      "Copy",
      "#pragma texture old_frame group(0) binding(0)\nuniform sampler2D old_frame;\n"
      "vec4 target_frag_coord();\n"
      "void fs_main() { out_color = texelFetch(old_frame, ivec2(target_frag_coord().xy), 0); }",
      {layout});
  auto into = target(4, 3);
  auto group = device_->create_bind_group({"Old Frame", layout, {{0, picture_view(image)}}});
  draw(into, {}, [&](gpu::RenderPass& pass) {
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, group);
    pass.draw(3);
  });
  // The whole target is compared, all 4 x 3 x 4 bytes, so one misplaced row or column fails the
  // test.
  EXPECT_EQ(read(*into), image.data);
}

TEST_F(GpuLayerTest, AShaderThatDoesNotCompileIsReportedAndItsPipelineDrawsNothing) {
  LogCapture capture;
  // Making the pipeline is what compiles the shader, so the errors appear at this call and not at
  // the draw.
  auto pipeline = full_screen_pipeline("Broken", "void fs_main() { out_color = undefined_thing; }");
  const auto errors = capture.messages(Level::Error, "quillmere_core::platform::gpu");
  // There are exactly two errors: the module's, then the pipeline's, which refers back to the
  // module by its label.
  ASSERT_EQ(errors.size(), 2u);
  // The GL compiler's own text follows, naming what it found.
  EXPECT_TRUE(errors[0].starts_with("Shader module 'Broken' does not compile for the fragment stage: ")) << errors[0];
  EXPECT_NE(errors[0].find("undefined_thing"), std::string::npos) << errors[0];
  EXPECT_EQ(errors[1], "Render pipeline 'Broken' has no program: shader module 'Broken' did not compile");

  // Clearing the capture leaves only the draw's messages, so the check at the end sees whether the
  // draw logs again.
  capture.clear();
  auto into = target(1, 1);
  draw(into, {0.0, 0.0, 1.0, 1.0}, [&](gpu::RenderPass& pass) {
    pass.set_pipeline(pipeline);
    pass.draw(3);
  });
  // The broken pipeline draws nothing, so the blue clear survives.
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
  // This pipeline's layout declares group 0. The first case draws with it while leaving the group
  // unset.
  auto needs_group = full_screen_pipeline("Needs Group", copy, {layout});
  // This pipeline targets Rgba8UnormSrgb, while target(1, 1) is Rgba8Unorm, so drawing it is a
  // format mismatch.
  auto srgb = full_screen_pipeline("Srgb", "void fs_main() { out_color = vec4(1.0); }", {}, std::nullopt,
                                   gpu::ColorWrite::All, gpu::TextureFormat::Rgba8UnormSrgb);
  auto into = target(1, 1);
  // The bind group samples a view of into itself. Binding it while drawing into into reads and
  // writes one texture in a single pass.
  auto own_group = device_->create_bind_group({"Own Target", layout, {{0, into->create_view()}}});

  // A vertex-fed pipeline whose indices reach past its 3 vertices.
  auto module = device_->create_shader_module(
      {"Vertices",
       "#ifdef VERTEX\nlayout(location = 0) in vec2 p;\nvoid vs_main() { gl_Position = vec4(p, 0.0, 1.0); }\n"
       "#endif\n#ifdef FRAGMENT\nlayout(location = 0) out vec4 c;\nvoid fs_main() { c = vec4(1.0); }\n#endif\n"});
  gpu::RenderPipelineDescriptor fed;
  fed.label = "Fed";
  fed.layout = device_->create_pipeline_layout({"Fed", {}});
  // Each vertex is 8 bytes, one Float32x2 at offset 0 for location 0.
  fed.vertex = {module, "vs_main", {{8, gpu::VertexStepMode::Vertex, {{gpu::VertexFormat::Float32x2, 0, 0}}}}};
  fed.fragment = {module, "fs_main", {{gpu::TextureFormat::Rgba8Unorm, std::nullopt, gpu::ColorWrite::All}}};
  auto vertex_fed = device_->create_render_pipeline(fed);
  // Three vertices of two floats each are 24 bytes.
  const std::array<float, 6> triangle{-1, -1, 3, -1, -1, 3};
  // Index 7 needs vertices 0..7, that is 8 x 8 = 64 bytes, against the buffer's 24, which is the
  // figure the error quotes.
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
    // Each case first clears the target to red outside any capture. After the faulty pass, green
    // shows that the pass cleared and only the draw was dropped, and red shows that the whole pass
    // was skipped.
    draw(into, {1.0, 0.0, 0.0, 1.0}, [](gpu::RenderPass&) {});
    LogCapture capture;
    draw(into, {0.0, 1.0, 0.0, 1.0}, c.record);
    // Each case logs exactly one error, with the pass's label as a prefix.
    EXPECT_EQ(capture.messages(Level::Error), std::vector<std::string>{c.error});
    // A pass with a faulty target is skipped whole; in the others only the
    // draw is: they clear and draw nothing.
    const Rgba expected = c.error.ends_with("one pass") ? Rgba{255, 0, 0, 255} : Rgba{0, 255, 0, 255};
    EXPECT_EQ(pixel_at(read(*into), 1, 0, 0), expected);
  }
}

TEST_F(GpuLayerTest, WritesFromAnotherThreadRunInTheirOrderBeforeTheDraw) {
  auto texture = device_->create_texture(
      {"Written",
       {2, 1, 1},
       gpu::TextureFormat::Rgba8Unorm,
       gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst | gpu::TextureUsage::CopySrc});
  // Red fills both texels, and the later green write replaces only texel 1. Read back, texel 1 is
  // green only if the writes ran in the order they were made.
  const std::array<std::uint8_t, 8> red{255, 0, 0, 255, 255, 0, 0, 255};
  const std::array<std::uint8_t, 4> green{0, 255, 0, 255};
  std::thread worker([&] {
    queue_->write_texture({texture, {}}, std::as_bytes(std::span(red)), {}, {2, 1, 1});
    queue_->write_texture({texture, {1, 0, 0}}, std::as_bytes(std::span(green)), {}, {1, 1, 1});
  });
  worker.join();
  // A new texture reads as zeros, so all-zero bytes show that neither write has run yet.
  EXPECT_EQ(read(*texture), (std::vector<std::uint8_t>(8, 0))) << "recorded, not run yet";
  // This runs the recorded writes on this thread, the one that owns the context.
  run_recorded_work();
  EXPECT_EQ(read(*texture), (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 255, 0, 255}));
}

TEST_F(GpuLayerTest, WritesReadTheirRowsWhereTheyAreAndLeaveTheRestOfANewTextureClear) {
  // Texels 1 to 4 of a 2 x 2 picture, at rows `stride` bytes apart starting
  // `offset` bytes in; a write of one texel leaves the others transparent,
  // from any thread.
  const std::vector<std::uint8_t> texels{10, 0, 0, 255, 20, 0, 0, 255, 30, 0, 0, 255, 40, 0, 0, 255};
  struct Case {
    const char* name;
    std::uint64_t offset;
    std::uint32_t stride;
    bool on_worker;
  };
  const Case cases[] = {
      {"tight rows", 0, 8, false},
      {"padded rows after an offset", 4, 12, false},
      {"rows whose length is no whole number of texels", 3, 9, false},
      {"padded rows on another thread", 4, 12, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The buffer is filled with 99 around the rows, so any byte read from outside them would show
    // up in the texture. For offset 4 and stride 12, row 0 is bytes 4..11 and row 1 bytes 16..23,
    // in 24 bytes.
    std::vector<std::uint8_t> data(c.offset + c.stride + 8, 99);
    for (std::uint32_t y = 0; y < 2; ++y)
      std::copy_n(texels.begin() + 8 * y, 8, data.begin() + static_cast<std::ptrdiff_t>(c.offset + y * c.stride));
    const auto usage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst | gpu::TextureUsage::CopySrc;
    auto whole = device_->create_texture({"Whole", {2, 2, 1}, gpu::TextureFormat::Rgba8Unorm, usage});
    auto one = device_->create_texture({"One Texel", {2, 2, 1}, gpu::TextureFormat::Rgba8Unorm, usage});
    auto write = [&] {
      queue_->write_texture({whole, {}}, std::as_bytes(std::span(data)), {c.offset, c.stride}, {2, 2, 1});
      // This writes one texel at (1, 1) from the start of texels, the 10, 0, 0, 255 texel. The
      // other three texels of that texture must stay 0.
      queue_->write_texture({one, {1, 1, 0}}, std::as_bytes(std::span(texels)), {}, {1, 1, 1});
    };
    if (c.on_worker)
      std::thread(write).join();
    else
      write();
    // This runs both writes, whichever thread recorded them.
    run_recorded_work();
    EXPECT_EQ(read(*whole), texels);
    // Texel (1, 1) is the last of the four in row-major order, so the bytes are 12 zeros followed
    // by 10, 0, 0, 255.
    EXPECT_EQ(read(*one), (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 255}));
  }
}

TEST_F(GpuLayerTest, AnotherThreadRecordsItsWorkAndTheContextThreadCarriesItOut) {
  // The worker's bytes are its own and go when it ends: the recorded write
  // keeps a copy.
  std::shared_ptr<gpu::Texture> texture;
  const std::vector<std::uint8_t> pixels{0, 0, 255, 255, 255, 255, 255, 255};
  std::thread worker([&] {
    texture = device_->create_texture(
        {"Made Elsewhere",
         {2, 1, 1},
         gpu::TextureFormat::Rgba8Unorm,
         gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst | gpu::TextureUsage::CopySrc});
    std::vector<std::uint8_t> own = pixels;
    queue_->write_texture({texture, {}}, std::as_bytes(std::span(own)), {}, {2, 1, 1});
    // The worker overwrites its buffer after the call, and the texture still reads back pixels
    // later. So write_texture kept its own copy of the bytes when it recorded the write.
    std::fill(own.begin(), own.end(), 7);
  });
  worker.join();
  // A GL name of 0 shows the texture has not been made yet. Making it waits for the context thread
  // like the write does.
  EXPECT_EQ(texture->impl()->texture, 0u) << "no GL call on the worker";
  EXPECT_TRUE(queue_->has_recorded_work());
  run_recorded_work();
  // Running the work makes the texture first and then writes into it.
  EXPECT_NE(texture->impl()->texture, 0u);
  EXPECT_EQ(read(*texture), pixels);
}

TEST_F(GpuLayerTest, AnUploadSharesItsBytesWithTheOwnerItIsGiven) {
  auto bytes = std::make_shared<std::vector<std::uint8_t>>(std::vector<std::uint8_t>{9, 8, 7, 255});
  std::shared_ptr<gpu::Texture> into;
  std::thread worker([&] {
    into = device_->create_texture(
        {"Shared", {1, 1, 1}, gpu::TextureFormat::Rgba8Unorm, gpu::TextureUsage::CopyDst | gpu::TextureUsage::CopySrc});
    // The last argument hands over ownership instead of having the bytes copied. The recorded
    // write holds this shared_ptr until it has run.
    queue_->write_texture({into, {}}, std::as_bytes(std::span(*bytes)), {}, {1, 1, 1}, bytes);
  });
  worker.join();
  // This counts two references: the test's own and the recorded write's.
  EXPECT_EQ(bytes.use_count(), 2) << "held by the recorded write, not copied";
  run_recorded_work();
  EXPECT_EQ(bytes.use_count(), 1) << "let go once the write has run";
  EXPECT_EQ(read(*into), *bytes);
}

TEST_F(GpuLayerTest, ObjectsLetGoOnAnotherThreadAreDeletedOnTheContextThread) {
  auto pipeline = full_screen_pipeline("Passed Pipeline", "void fs_main() { out_color = vec4(1.0); }");
  auto passed = device_->create_texture(
      {"Passed Around", {1, 1, 1}, gpu::TextureFormat::Rgba8Unorm, gpu::TextureUsage::TextureBinding});
  // The test keeps the impl states, so their GL names can still be checked after the objects
  // themselves are gone.
  const auto pipeline_state = pipeline->impl();
  const auto passed_state = passed->impl();
  std::shared_ptr<gpu::Texture::Impl> own_state;
  // The objects are moved into the worker, so its resets drop their last references, and the
  // deletion starts off the context thread.
  std::thread worker([&, pipeline = std::move(pipeline), passed = std::move(passed)]() mutable {
    // Made and let go before the context's thread got to it: never made.
    auto own = device_->create_texture(
        {"Its Own", {1, 1, 1}, gpu::TextureFormat::Rgba8Unorm, gpu::TextureUsage::TextureBinding});
    own_state = own->impl();
    // own is dropped before any recorded work runs. Its texture was never made, and after the run
    // its GL name is still 0.
    own.reset();
    pipeline.reset();
    passed.reset();
  });
  worker.join();

  EXPECT_NE(pipeline_state->program, 0u) << "nothing deleted on the worker";
  EXPECT_NE(passed_state->texture, 0u);
  // Deletions recorded on the worker are carried out here, which sets the GL names back to 0.
  run_recorded_work();
  EXPECT_EQ(pipeline_state->program, 0u);
  EXPECT_EQ(passed_state->texture, 0u);
  EXPECT_EQ(own_state->texture, 0u);
}

TEST_F(GpuLayerTest, WorkRecordedByManyThreadsRunsWithinItsDeadlinesAndEndsTheirWaits) {
  // Each worker waits, as a preparation does before it hands its objects
  // over, while this thread carries the work out a slice at a time.
  constexpr int threads = 6;
  std::vector<std::shared_ptr<gpu::Texture>> textures(threads);
  std::atomic<int> finished = 0;
  std::vector<std::jthread> workers;
  for (int i = 0; i < threads; ++i)
    workers.emplace_back([&, i](std::stop_token stop) {
      textures[i] = device_->create_texture(
          {"Worker's", {64, 64, 1}, gpu::TextureFormat::Rgba8Unorm, gpu::TextureUsage::TextureBinding});
      if (queue_->wait_for_recorded_work(stop)) ++finished;
    });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Each round runs recorded work for at most 100 microseconds. The loop ends when all six waits
  // have ended or after 20 seconds, so a hang fails the test rather than blocking it.
  while (finished < threads && std::chrono::steady_clock::now() < deadline)
    queue_->run_recorded_work(std::chrono::steady_clock::now() + std::chrono::microseconds(100));
  // The workers are joined before finished is checked, so every increment has happened.
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(finished, threads);
  for (const auto& texture : textures) EXPECT_NE(texture->impl()->texture, 0u);
}

TEST_F(GpuLayerTest, AWaitForRecordedWorkEndsWhenItsStopIsAsked) {
  // waited starts as true, so a false at the end can only come from the wait itself.
  std::atomic<bool> waited = true;
  std::jthread worker([&](std::stop_token stop) {
    device_->create_texture(
        {"Never Made", {1, 1, 1}, gpu::TextureFormat::Rgba8Unorm, gpu::TextureUsage::TextureBinding});
    // Nothing runs the recorded work in this test, so this wait can only end through its stop
    // token.
    waited = queue_->wait_for_recorded_work(stop);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Stop is asked about 20 ms after the worker starts, and the wait then returns false.
  worker.request_stop();
  worker.join();
  EXPECT_FALSE(waited);
}

TEST_F(GpuLayerTest, DrawingIsRefusedOnOtherThreads) {
  auto into = target(1, 1);
  // The first draw, on the context thread, leaves blue. The refused draw from the other thread
  // must not replace it.
  draw(into, {0.0, 0.0, 1.0, 1.0}, [](gpu::RenderPass&) {});
  LogCapture capture;
  std::thread([&] { draw(into, {1.0, 0.0, 0.0, 1.0}, [](gpu::RenderPass&) {}); }).join();
  EXPECT_EQ(capture.messages(Level::Error),
            std::vector<std::string>{"Command encoder 'Test Encoder' was submitted on another thread than the one "
                                     "that owns the OpenGL context, which alone draws: nothing of it runs"});
  // The target is still blue, so nothing of the submission from the other thread ran.
  EXPECT_EQ(pixel_at(read(*into), 1, 0, 0), (Rgba{0, 0, 255, 255}));
}

TEST_F(GpuLayerTest, ADeviceMayGoWhileWorkAnotherThreadRecordedStillWaits) {
  std::mutex mutex;
  std::condition_variable changed;
  bool made = false;
  bool device_gone = false;
  std::thread worker([&] {
    // The texture's making is recorded for the context thread and never run before the device
    // goes.
    device_->create_texture({"Briefly", {1, 1, 1}, gpu::TextureFormat::Rgba8Unorm, gpu::TextureUsage::TextureBinding});
    std::unique_lock lock(mutex);
    made = true;
    changed.notify_all();
    changed.wait(lock, [&] { return device_gone; });
  });
  {
    std::unique_lock lock(mutex);
    // The device may only be dropped once the worker has recorded its work.
    changed.wait(lock, [&] { return made; });
  }
  // Queue, device and adapter are released while work recorded on the worker is still waiting. The
  // test passes if this and the worker's end neither crash nor hang.
  queue_.reset();
  device_.reset();
  adapter_.reset();
  {
    std::lock_guard lock(mutex);
    device_gone = true;
  }
  changed.notify_all();
  worker.join();
}

TEST_F(GpuLayerTest, ReadingBackWorksOnTheContextThreadOnly) {
  auto into = target(1, 1);
  std::optional<std::string> message;
  std::thread([&] {
    // read_texture returns a result that carries either the bytes or a message.
    auto bytes = queue_->read_texture(*into);
    if (!bytes) message = bytes.message();
  }).join();
  EXPECT_EQ(message, "texture 'Test Target' can only be read on the thread that owns the OpenGL context");
}

TEST(GpuAdapter, WithoutAnOpenGL33CoreContextTheRequestFailsWithAText) {
  // Mesa can be told to offer only OpenGL 3.0; each test runs in a process of
  // its own, so the driver reads this afresh.
  setenv("MESA_GL_VERSION_OVERRIDE", "3.0", 1);
  auto adapter = gpu::Instance().request_adapter();
  unsetenv("MESA_GL_VERSION_OVERRIDE");
  // A driver may ignore the override. A driver that still offers 3.3 can't exercise the failure
  // path, so the test is skipped.
  if (adapter.ok()) GTEST_SKIP() << "the driver offered OpenGL 3.3 anyway";
  const auto& message = adapter.message();
  // Without a video system no context can be made at all, so the test has nothing to check.
  if (message.starts_with("no video system: ")) GTEST_SKIP() << message;
  // Both texts are accepted: the context can fail to be made, or it can be made and report too old
  // a version.
  EXPECT_TRUE(message.starts_with("no OpenGL 3.3 core context: ") || message == "OpenGL 3.0 is older than 3.3")
      << message;
}

// ---- Surfaces ----------------------------------------------------------------------

class SurfaceTest : public GpuLayerTest {
 protected:
  // If the base setup skipped, window_ stays null, and TearDown then destroys nothing.
  void SetUp() override {
    GpuLayerTest::SetUp();
    if (IsSkipped()) return;
    // The window is 16 x 8 pixels and hidden. SDL_WINDOW_OPENGL is needed, since a plain window is
    // refused.
    window_ = SDL_CreateWindow("Surface Test", 0, 0, 16, 8, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    auto surface = gpu::Instance().create_surface(window_);
    ASSERT_TRUE(surface.ok()) << surface.message();
    // The surface comes from a result type: ok() is checked first, and then the surface is taken
    // out.
    surface_ = *surface;
  }
  void TearDown() override {
    surface_.reset();  // before its window
    if (window_) SDL_DestroyWindow(window_);
  }

  // This asks for linear BGRA, so the bytes read back are B, G, R, A without sRGB encoding.
  // CopySrc comes with RenderAttachment, as on the other textures these tests read back.
  gpu::SurfaceConfiguration configuration(std::uint32_t width, std::uint32_t height) {
    gpu::SurfaceConfiguration c;
    c.usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc;
    c.format = gpu::TextureFormat::Bgra8Unorm;
    c.width = width;
    c.height = height;
    return c;
  }

  // Top half red, bottom half blue, into a 16 x 8 texture of BGRA bytes.
  void draw_red_over_blue(const std::shared_ptr<gpu::Texture>& into) {
    // Rows 0 to 3 are red and rows 4 to 7 blue, so the top half and the bottom half can be told
    // apart.
    const auto image = pixmap_of(16, 8, [](std::uint32_t, std::uint32_t y) {
      return y < 4 ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 255, 255};
    });
    auto layout = device_->create_bind_group_layout(
        {"Layout",
         {{0, gpu::ShaderStage::Fragment, gpu::TextureBindingLayout{gpu::TextureSampleType::UnfilterableFloat}}}});
    // The copy pipeline writes a Bgra8Unorm target, so the red that the RGBA picture holds as 255,
    // 0, 0 lands as 0, 0, 255 in bytes.
    auto pipeline = full_screen_pipeline(
        "Copy",
        "#pragma texture t group(0) binding(0)\nuniform sampler2D t;\n"
        "vec4 target_frag_coord();\n"
        "void fs_main() { out_color = texelFetch(t, ivec2(target_frag_coord().xy), 0); }",
        {layout}, std::nullopt, gpu::ColorWrite::All, gpu::TextureFormat::Bgra8Unorm);
    auto group = device_->create_bind_group({"Picture", layout, {{0, picture_view(image)}}});
    draw(into, {}, [&](gpu::RenderPass& pass) {
      pass.set_pipeline(pipeline);
      pass.set_bind_group(0, group);
      pass.draw(3);
    });
  }

  SDL_Window* window_ = nullptr;
  std::shared_ptr<gpu::Surface> surface_;
};

TEST_F(SurfaceTest, CapabilitiesListSrgbAndLinearFormats) {
  const auto capabilities = surface_->capabilities(*adapter_);
  // The list is compared in full, order included: sRGB before linear, BGRA before RGBA.
  EXPECT_EQ(capabilities.formats,
            (std::vector<gpu::TextureFormat>{gpu::TextureFormat::Bgra8UnormSrgb, gpu::TextureFormat::Bgra8Unorm,
                                             gpu::TextureFormat::Rgba8UnormSrgb, gpu::TextureFormat::Rgba8Unorm}));
  // Only the first present mode is checked, which must be Fifo.
  EXPECT_EQ(capabilities.present_modes.front(), gpu::PresentMode::Fifo);
  EXPECT_EQ(capabilities.alpha_modes, std::vector<gpu::CompositeAlphaMode>{gpu::CompositeAlphaMode::Opaque});
}

TEST_F(SurfaceTest, ConfigureRefusesSizesATextureCannotHave) {
  const struct {
    std::uint32_t width, height;
    const char* error;
  } cases[] = {
      {0, 8, "a surface of 0x8 is outside 1..8192"},
      {16, 0, "a surface of 16x0 is outside 1..8192"},
      {8193, 8, "a surface of 8193x8 is outside 1..8192"},
  };
  // Before any configure, asking for a frame fails with this text.
  EXPECT_EQ(surface_->get_current_texture().message(), "the surface is not configured");
  for (const auto& c : cases) {
    // Each size falls outside 1..8192 on one side, width or height, and the text quotes it as
    // WIDTHxHEIGHT.
    auto result = surface_->configure(*device_, configuration(c.width, c.height));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.message(), c.error);
  }
  // A refused configure leaves the surface unconfigured, just as it was before.
  EXPECT_EQ(surface_->get_current_texture().message(), "the surface is not configured");
}

TEST_F(SurfaceTest, ASurfaceNeedsAWindowMadeForOpenGL) {
  // This window lacks SDL_WINDOW_OPENGL, which create_surface refuses.
  SDL_Window* plain = SDL_CreateWindow("Plain", 0, 0, 4, 4, SDL_WINDOW_HIDDEN);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(gpu::Instance().create_surface(plain).message(), "the window was not made for OpenGL");
  SDL_DestroyWindow(plain);
}

TEST_F(SurfaceTest, PresentShowsTheTextureUprightInTheWindow) {
  SDL_SysWMinfo wm;
  SDL_VERSION(&wm.version);
  // XGetImage can only grab pixels from an X11 window. Other window systems skip the test.
  if (!SDL_GetWindowWMInfo(window_, &wm) || wm.subsystem != SDL_SYSWM_X11)
    GTEST_SKIP() << "the window's pixels are read through X11";
  SDL_ShowWindow(window_);
  ASSERT_TRUE(surface_->configure(*device_, configuration(16, 8)).ok());

  auto frame = surface_->get_current_texture();
  ASSERT_TRUE(frame.ok()) << frame.message();
  draw_red_over_blue(frame->texture);
  // Before present, the frame holds red as the BGRA bytes 0, 0, 255 at the top.
  EXPECT_EQ(pixel_at(read(*frame->texture), 16, 0, 0), (Rgba{0, 0, 255, 255})) << "BGRA bytes of red";

  Display* display = wm.info.x11.display;
  std::uint64_t top = 0, bottom = 0;
  // The server may show the window a moment after it is mapped; present
  // until the swapped pixels are there, a bounded number of times.
  for (int attempt = 0; attempt < 50 && !(top == 0xff0000 && bottom == 0x0000ff); ++attempt) {
    surface_->present();
    SDL_PumpEvents();
    XSync(display, False);
    // Pixel (8, 1) lies in the top half and (8, 6) in the bottom. The mask keeps the low 24 bits,
    // so red reads as 0xff0000 only if present did not flip the rows.
    if (XImage* shot = XGetImage(display, wm.info.x11.window, 0, 0, 16, 8, AllPlanes, ZPixmap)) {
      top = XGetPixel(shot, 8, 1) & 0xffffff;
      bottom = XGetPixel(shot, 8, 6) & 0xffffff;
      XDestroyImage(shot);
    }
  }
  // If the 50 attempts ran out, the last values taken are what is checked.
  EXPECT_EQ(top, 0xff0000u);
  EXPECT_EQ(bottom, 0x0000ffu);
}

TEST_F(SurfaceTest, ASurfaceWithAPresenterHandsItTheFrameAndNeverDrawsIntoTheWindow) {
  std::vector<std::uint8_t> shown;
  int presents = 0;
  // With a presenter, present passes the frame's bytes, size and changed regions to the callback
  // instead of drawing into the window.
  auto surface = gpu::Instance().create_surface(window_, [&](std::span<const std::uint8_t> pixels, std::uint32_t width,
                                                             std::uint32_t height, std::span<const PixelBox>) {
    ++presents;
    EXPECT_EQ(width, 16u);
    EXPECT_EQ(height, 8u);
    shown.assign(pixels.begin(), pixels.end());
  });
  ASSERT_TRUE(surface.ok()) << surface.message();
  // Checking for a non-empty format list shows that a surface with a presenter still reports
  // capabilities.
  ASSERT_FALSE((*surface)->capabilities(*adapter_).formats.empty());
  ASSERT_TRUE((*surface)->configure(*device_, configuration(16, 8)).ok());
  auto frame = (*surface)->get_current_texture();
  ASSERT_TRUE(frame.ok()) << frame.message();
  draw_red_over_blue(frame->texture);
  (*surface)->present();

  EXPECT_EQ(presents, 1);
  // 16 x 8 pixels of 4 bytes each are 512 bytes.
  ASSERT_EQ(shown.size(), 16u * 8u * 4u);
  // pixel_at takes width, x, y, so this is row 1, in the top half, holding red as BGRA bytes.
  EXPECT_EQ(pixel_at(shown, 16, 8, 1), (Rgba{0, 0, 255, 255})) << "BGRA bytes of red, rows top first";
  EXPECT_EQ(pixel_at(shown, 16, 8, 6), (Rgba{255, 0, 0, 255})) << "blue";
  // The window's context was never made current, which shows the surface did not draw into the
  // window.
  EXPECT_NE(SDL_GL_GetCurrentWindow(), window_);
}

TEST_F(SurfaceTest, ASurfaceWithAPresenterKeepsItsFrameAndHandsOnOnlyTheRegionsNamedChanged) {
  std::vector<std::uint8_t> shown;
  std::vector<PixelBox> regions;
  auto surface = gpu::Instance().create_surface(window_, [&](std::span<const std::uint8_t> pixels, std::uint32_t,
                                                             std::uint32_t, std::span<const PixelBox> changed) {
    shown.assign(pixels.begin(), pixels.end());
    regions.assign(changed.begin(), changed.end());
  });
  ASSERT_TRUE(surface.ok()) << surface.message();
  // The surface keeps its frame between presents, so a pass that loads sees the previous frame's
  // pixels.
  ASSERT_TRUE((*surface)->keeps_contents());
  ASSERT_TRUE((*surface)->configure(*device_, configuration(16, 8)).ok());
  auto frame = (*surface)->get_current_texture();
  ASSERT_TRUE(frame.ok()) << frame.message();
  draw_red_over_blue(frame->texture);
  // Named regions are not trusted for the first frame of a size.
  const PixelBox changed{4, 2, 6, 3};
  (*surface)->present(std::span(&changed, 1));
  // On the first present of a size, the whole 16 x 8 frame is reported changed, whatever region
  // was named.
  EXPECT_EQ(regions, (std::vector<PixelBox>{{0, 0, 16, 8}}));

  // White over what the texture still holds, only inside the scissor.
  auto white = full_screen_pipeline("White", "void fs_main() { out_color = vec4(1.0); }", {}, std::nullopt,
                                    gpu::ColorWrite::All, gpu::TextureFormat::Bgra8Unorm);
  // The pass loads the kept frame, and the scissor limits the white to x 4..9, y 2..4 (the box is
  // x, y, width, height).
  draw(
      frame->texture, {},
      [&](gpu::RenderPass& pass) {
        // The scissor equals the changed box, so the named region matches exactly what was drawn.
        pass.set_scissor_rect(changed.x, changed.y, changed.width, changed.height);
        pass.set_pipeline(white);
        pass.draw(3);
      },
      gpu::LoadOp::Load);
  (*surface)->present(std::span(&changed, 1));
  // From the second present on, the named box is passed through as it is.
  EXPECT_EQ(regions, std::vector<PixelBox>{changed});
  const Rgba red_bgra{0, 0, 255, 255}, blue_bgra{255, 0, 0, 255}, white_bgra{255, 255, 255, 255};
  const struct {
    std::uint32_t x, y;
    Rgba bytes;
  } cases[] = {{4, 2, white_bgra}, {9, 4, white_bgra}, {3, 2, red_bgra}, {10, 2, red_bgra},
               {4, 1, red_bgra},   {4, 5, blue_bgra},  {0, 7, blue_bgra}};
  for (const auto& c : cases) EXPECT_EQ(pixel_at(shown, 16, c.x, c.y), c.bytes) << c.x << ", " << c.y;
}

}  // namespace
}  // namespace quillmere::testing
