// The parts of the GPU layer that need no GL: the device type read from a
// driver's texts and the binding pragmas of shader sources.

#include "platform/webgpu.h"

#include <gtest/gtest.h>

#include "platform/gpu/shader_bindings.h"

namespace quillmere::core::platform::gpu {
namespace {

// Software rasterizers count as Cpu and virtualized renderers as VirtualGpu, even when the
// renderer text also names a discrete card. Integrated and discrete chips are told apart by their
// vendor and renderer texts, and an unknown pair gives Other.
TEST(DeviceType, ComesFromTheDriversVendorAndRenderer) {
  const struct {
    const char* vendor;
    const char* renderer;
    DeviceType type;
  } cases[] = {
      {"Mesa/X.org", "llvmpipe (LLVM 15.0.6, 256 bits)", DeviceType::Cpu},
      {"Mesa", "softpipe", DeviceType::Cpu},
      {"Google Inc.", "SwiftShader Device", DeviceType::Cpu},
      {"Mesa", "virgl (AMD Radeon RX 580)", DeviceType::VirtualGpu},
      {"VMware, Inc.", "SVGA3D; build: RELEASE", DeviceType::VirtualGpu},
      {"Intel", "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", DeviceType::IntegratedGpu},
      {"ARM", "Mali-G52", DeviceType::IntegratedGpu},
      {"NVIDIA Corporation", "NVIDIA GeForce RTX 3060/PCIe/SSE2", DeviceType::DiscreteGpu},
      {"AMD", "AMD Radeon RX 6600 (navi23, LLVM 15.0.6)", DeviceType::DiscreteGpu},
      {"Someone", "Something", DeviceType::Other},
  };
  // The renderer text is printed on failure because it tells the cases apart.
  for (const auto& c : cases) EXPECT_EQ(device_type_from_driver(c.vendor, c.renderer), c.type) << c.renderer;
}

// Only the Srgb formats map to their linear forms; a linear format comes back unchanged, so a
// second call changes nothing.
TEST(SrgbSuffix, IsDroppedFromSrgbFormatsOnly) {
  EXPECT_EQ(remove_srgb_suffix(TextureFormat::Rgba8UnormSrgb), TextureFormat::Rgba8Unorm);
  EXPECT_EQ(remove_srgb_suffix(TextureFormat::Bgra8UnormSrgb), TextureFormat::Bgra8Unorm);
  EXPECT_EQ(remove_srgb_suffix(TextureFormat::Rgba8Unorm), TextureFormat::Rgba8Unorm);
  EXPECT_EQ(remove_srgb_suffix(TextureFormat::Bgra8Unorm), TextureFormat::Bgra8Unorm);
}

using detail::parse_shader_bindings;
using detail::ShaderBinding;
using Kind = ShaderBinding::Kind;

TEST(ShaderBindings, PragmasNameGroupsBindingsAndSamplers) {
  const auto bindings = parse_shader_bindings(
      "// a comment\n"
      "#pragma texture from_texture group(0) binding(0) sampler(2)\n"
      "  # pragma texture  old_frame group( 1 )binding(3)   // read with texelFetch\n"
      "#pragma uniform Fade group(1) binding(0)\n"
      "#pragma optimize(off)\n"
      "#pragma texture_unused\n");
  // On failure the parser's message is printed to show which line it refused.
  ASSERT_TRUE(bindings.ok()) << bindings.message();
  // The bindings come out in source order.
  EXPECT_EQ(*bindings, (std::vector<ShaderBinding>{{Kind::Texture, "from_texture", 0, 0, 2},
                                                   {Kind::Texture, "old_frame", 1, 3, std::nullopt},
                                                   {Kind::Uniform, "Fade", 1, 0, std::nullopt}}));
}

TEST(ShaderBindings, MalformedPragmasAreRefusedWithTheirLine) {
  const struct {
    const char* source;
    const char* error;
  } cases[] = {
      {"#pragma texture group(0) binding(0)", "line 1: #pragma texture needs a name"},
      {"#pragma texture t group(0) binding(0) 7", "line 1: #pragma texture t: a key such as group(N) was expected"},
      {"#pragma texture\n", "line 1: #pragma texture needs a name"},
      {"\n#pragma uniform U group(0)", "line 2: #pragma uniform U: needs group(N) and binding(N)"},
      {"#pragma uniform U group(0) binding(1) sampler(2)", "line 1: #pragma uniform U: unknown key 'sampler'"},
      {"#pragma texture t group(0) group(1) binding(0)", "line 1: #pragma texture t: group given twice"},
      {"#pragma texture t group(-1) binding(0)", "line 1: #pragma texture t: group needs a number in parentheses"},
      {"#pragma texture t group(0) binding(0\n", "line 1: #pragma texture t: binding needs a number in parentheses"},
      {"#pragma texture t group(0) binding(0)\n#pragma uniform t group(1) binding(0)", "line 2: t is bound twice"},
      {"#pragma texture a group(0) binding(0)\n#pragma texture b group(0) binding(0)",
       "line 2: group 0 binding 0 is given to both a and b"},
  };
  for (const auto& c : cases) {
    const auto bindings = parse_shader_bindings(c.source);
    // ASSERT ends the test at the first malformed source that is wrongly accepted, before its
    // message is read.
    ASSERT_FALSE(bindings.ok()) << c.source;
    EXPECT_EQ(bindings.message(), c.error) << c.source;
  }
}

}  // namespace
}  // namespace quillmere::core::platform::gpu
