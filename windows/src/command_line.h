#pragma once
// How the first command-line argument picks the program's mode, and how the
// preview's window handle is read.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillmere::windows {

enum class Mode {
  Screensaver,   // none, /s or -s, and anything that selects nothing else
  ConfigDialog,  // /c or -c (a handle after ":" is not used)
  Preview,       // /p or -p, the window handle next
  FaceFile,      // a path ending in .svg or .swf, or naming something that exists
};

// `arguments` as the process got them: the program path first.
Mode choose_mode(std::span<const std::string> arguments);

// The preview's window handle: trimmed, one leading "+" allowed, then decimal
// digits only, fitting 64 bits; none for anything else.
std::optional<std::uint64_t> parse_window_handle(std::string_view text);

}  // namespace quillmere::windows
