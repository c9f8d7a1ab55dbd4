/*
 * Turns the GPU layer's enums into their names, strips the sRGB encoding from a texture format,
 * and sorts a GL driver into a device type by words found in its vendor and renderer texts.
 */
#include "platform/gpu/descriptors.h"

#include <algorithm>
#include <array>
#include <string>

#include "text.h"

namespace quillmere::core::platform::gpu {

std::string_view to_string(TextureFormat format) {
  switch (format) {
    case TextureFormat::Rgba8Unorm: return "Rgba8Unorm";
    case TextureFormat::Rgba8UnormSrgb: return "Rgba8UnormSrgb";
    case TextureFormat::Bgra8Unorm: return "Bgra8Unorm";
    case TextureFormat::Bgra8UnormSrgb: return "Bgra8UnormSrgb";
  }
  // Reached only with a value outside the enumerators, such as one made by a cast.
  return "?";
}

TextureFormat remove_srgb_suffix(TextureFormat format) {
  switch (format) {
    case TextureFormat::Rgba8UnormSrgb: return TextureFormat::Rgba8Unorm;
    case TextureFormat::Bgra8UnormSrgb: return TextureFormat::Bgra8Unorm;
    // Linear formats are already without the suffix and come back unchanged.
    default: return format;
  }
}

std::string_view to_string(DeviceType type) {
  switch (type) {
    case DeviceType::Other: return "Other";
    case DeviceType::IntegratedGpu: return "IntegratedGpu";
    case DeviceType::DiscreteGpu: return "DiscreteGpu";
    case DeviceType::VirtualGpu: return "VirtualGpu";
    case DeviceType::Cpu: return "Cpu";
  }
  // As with formats, only a value outside the enumerators gets here, and it is reported as Other.
  return "Other";
}

DeviceType device_type_from_driver(std::string_view vendor, std::string_view renderer) {
  // Vendor and renderer are joined by a space and lower-cased, so a word matches in either text
  // and in any case; for example, vendor "Mesa" with renderer "llvmpipe (LLVM ...)" gives "mesa
  // llvmpipe (llvm ...)", which the first list matches.
  const std::string text = ascii_lower(std::string(vendor) + " " + std::string(renderer));
  auto mentions = [&](std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view word) { return text.find(word) != std::string::npos; });
  };
  // Software first: llvmpipe reports the machine's vendor in some builds.
  if (mentions({"llvmpipe", "softpipe", "swrast", "swiftshader", "software rasterizer"})) return DeviceType::Cpu;
  // The lists are tried in order and the first match wins, so vendor "Intel" with renderer "virgl"
  // is VirtualGpu, not IntegratedGpu.
  if (mentions({"virgl", "virtio", "svga3d", "vmware", "virtualbox", "parallels"})) return DeviceType::VirtualGpu;
  if (mentions({"intel", "mali", "adreno", "powervr", "apple", "vivante", "videocore", "v3d", "tegra"}))
    return DeviceType::IntegratedGpu;
  // Words match as substrings anywhere in the text, so "amd" also matches inside a longer word.
  if (mentions({"nvidia", "geforce", "quadro", "radeon", "amd"})) return DeviceType::DiscreteGpu;
  return DeviceType::Other;
}

}  // namespace quillmere::core::platform::gpu
