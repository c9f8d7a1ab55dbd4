#pragma once
// Inside the GPU layer: the binding pragmas of a shader module's source, which
// say which WebGPU group and binding each GLSL texture and uniform block
// stands for (the syntax is described at ShaderModule).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace quillmere::core::platform::gpu::detail {

struct ShaderBinding {
  enum class Kind { Texture, Uniform };
  Kind kind = Kind::Texture;
  std::string name;  // the sampler2D uniform or the uniform block
  std::uint32_t group = 0;
  std::uint32_t binding = 0;
  std::optional<std::uint32_t> sampler;  // textures: the sampler's binding in the same group

  bool operator==(const ShaderBinding&) const = default;
};

// The pragmas in source order; other pragmas are left to GLSL. Fails, naming
// the line, on a malformed pragma and on a name or a group and binding given
// twice.
Result<std::vector<ShaderBinding>> parse_shader_bindings(std::string_view source);

}  // namespace quillmere::core::platform::gpu::detail
