#pragma once
// The target that every file of the GPU layer logs to.

#include <string_view>

namespace quillmere::core::platform::gpu {

inline constexpr std::string_view kLogTarget = "quillmere_core::platform::gpu";

}  // namespace quillmere::core::platform::gpu
