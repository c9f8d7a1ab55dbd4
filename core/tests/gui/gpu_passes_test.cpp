// Render passes of the GPU layer: loading and clearing, blending and write
// masks, texture formats, and fragment positions.

#include <array>
#include <vector>

#include "gui/gpu_layer_test_support.h"

namespace quillmere::testing {
namespace {

// The three passes run in order on one 2 x 1 target. The Load row therefore depends on the Clear
// row before it having left (16, 32, 48, 255), and its white clear colour must have no effect. The
// last row clears to all zeros, which must be kept as a real transparent clear.
TEST_F(GpuLayerTest, APassClearsOrKeepsWhatItsTargetHolds) {
  auto into = target({2, 1});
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
    // The pass records no commands, so only the load op and the clear colour decide what the
    // target holds.
    draw(
        into, p.clear, [](gpu::RenderPass&) {}, p.load);
    const auto bytes = read(*into);
    EXPECT_EQ(pixel_at(bytes, 2, 0, 0), p.expected);
    // Both pixels are checked, so the load op has to apply to the whole target and not to one
    // texel.
    EXPECT_EQ(pixel_at(bytes, 2, 1, 0), p.expected);
  }
}

// Colour = 0 × source + constant × target with the constant 0.5 halves the cleared colour: 200,
// 100 and 50 become 100, 50 and 25. Alpha stays at the cleared 128 because the write mask leaves
// alpha out.
TEST_F(GpuLayerTest, TheBlendConstantScalesColoursAndTheWriteMaskKeepsAlpha) {
  // Colour: 0 x source + constant x target; alpha not written at all.
  const gpu::BlendState scale{{gpu::BlendFactor::Zero, gpu::BlendFactor::Constant, gpu::BlendOperation::Add},
                              {gpu::BlendFactor::Zero, gpu::BlendFactor::One, gpu::BlendOperation::Add}};
  auto pipeline = full_screen_pipeline("Scale", "void fs_main() { out_color = vec4(0.0); }", {}, scale,
                                       gpu::ColorWrite::Red | gpu::ColorWrite::Green | gpu::ColorWrite::Blue);
  auto into = target({2, 2});
  const gpu::Color start{200 / 255.0, 100 / 255.0, 50 / 255.0, 128 / 255.0};
  draw(into, start, [&](gpu::RenderPass& pass) {
    pass.set_pipeline(pipeline);
    pass.set_blend_constant({0.5, 0.5, 0.5, 1.0});
    pass.draw(3);
  });
  // The near check allows one step per channel, since the blend works in floats before the result
  // is stored as bytes.
  EXPECT_PRED2(near, pixel_at(read(*into), 2, 1, 1), (Rgba{100, 50, 25, 128}));

  // A new pass starts with the constant (0, 0, 0, 0).
  draw(
      into, {},
      [&](gpu::RenderPass& pass) {
        pass.set_pipeline(pipeline);
        pass.draw(3);
      },
      gpu::LoadOp::Load);
  // With the constant at zero, every colour channel becomes 0 × target = 0. Alpha keeps 128 from
  // the first draw because the mask never writes it.
  EXPECT_EQ(pixel_at(read(*into), 2, 1, 1), (Rgba{0, 0, 0, 128}));
}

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
  // In the BGRA rows the bytes come out blue first. For example, (1.0, 0.6, 0.0) stores 0, then
  // 0.6 × 255 = 153, then 255. In the sRGB BGRA row, blue 1.0 gives 255 and the linear red 0.5
  // gives 188.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(gpu::to_string(c.format)));
    auto into = target({1, 1}, c.format);
    draw(into, c.clear, [](gpu::RenderPass&) {});
    EXPECT_PRED2(near, pixel_at(read(*into), 1, 0, 0), c.bytes);
  }
}

// Each pixel of the 4 x 3 image is (60x, 80y, 9, 255), so all twelve differ. A flipped row would
// swap G 0 with G 160, and a shifted column would change R by 60.
TEST_F(GpuLayerTest, ATexelFetchAtTheFragmentPositionReadsThePixelUnderIt) {
  // Draw a frame, then copy it through a shader that reads the old frame at
  // the fragment's position: rows and columns must line up with the texture's.
  const auto image = pixmap_of({4, 3}, [](std::uint32_t x, std::uint32_t y) {
    return Rgba{static_cast<std::uint8_t>(60 * x), static_cast<std::uint8_t>(80 * y), 9, 255};
  });
  auto layout = device_->create_bind_group_layout(
      {"Old Frame Layout",
       {{0, gpu::ShaderStage::Fragment, gpu::TextureBindingLayout{gpu::TextureSampleType::UnfilterableFloat, false}}}});
  auto pipeline = full_screen_pipeline(
      "Copy",
      "#pragma texture old_frame group(0) binding(0)\nuniform sampler2D old_frame;\n"
      "vec4 target_frag_coord();\n"
      "void fs_main() { out_color = texelFetch(old_frame, ivec2(target_frag_coord().xy), 0); }",
      {layout});
  auto into = target({4, 3});
  auto group = device_->create_bind_group({"Old Frame", layout, {{0, picture_view(image)}}});
  draw(into, {}, [&](gpu::RenderPass& pass) {
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, group);
    pass.draw(3);
  });
  // Comparing the whole byte vectors checks every pixel and the row order at once.
  EXPECT_EQ(read(*into), image.data);
}

}  // namespace
}  // namespace quillmere::testing
