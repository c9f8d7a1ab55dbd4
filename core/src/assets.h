#pragma once
// The files of assets/ as built into the program.

#include <optional>
#include <string_view>

namespace quillmere::assets {

// The bytes of an embedded file by its path below assets/ ("face.svg",
// "shaders/static.glsl"); none when no such file was built in.
std::optional<std::string_view> find(std::string_view path);

}  // namespace quillmere::assets
