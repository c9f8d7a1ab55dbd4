#pragma once
// The host's option table (the options of the built-in face) and the product
// constants shown by the settings dialog and used for the registry key.

#include <array>
#include <string_view>

#include "settings.h"

namespace quillmere::windows {

// The last component of the registry key, and the name in the settings
// dialog's title.
inline constexpr std::string_view PRODUCT_NAME = "Tindravel";
inline constexpr std::string_view VERSION = "2.12.0-3";
// The line the settings dialog shows under the version.
inline constexpr std::string_view COPYRIGHT = "\u00a9 2026 Quillmere";

// The eight options of the built-in face. Their order is the order of the
// dialog's rows and of the registry writes.
extern const std::array<core::OptionSpec, 8> OPTIONS;

}  // namespace quillmere::windows
