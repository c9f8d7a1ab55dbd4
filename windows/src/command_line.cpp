/*
 * Turns the process arguments into a Mode and reads the preview's window handle as an unsigned
 * decimal. choose_mode looks only at the second argument. Its text before any ':' is lowercased
 * and compared with the two-letter switches. Only when none of them matches is it tested as a face
 * path.
 */
#include "command_line.h"

#include <filesystem>
#include <system_error>

#include "text.h"

namespace quillmere::windows {
namespace {

bool is_face_path(const std::string& argument) {
  // The suffix test is case-sensitive: clock.SVG that does not exist is no face.
  if (argument.size() >= 4 && (argument.ends_with(".svg") || argument.ends_with(".swf"))) return true;
  std::error_code error;
  // The error_code overload reports failure instead of throwing, so a path whose status cannot be
  // read is simply no face.
  const auto status = std::filesystem::status(argument, error);
  return !error && std::filesystem::exists(status);  // its metadata can be read
}

}  // namespace

Mode choose_mode(std::span<const std::string> arguments) {
  if (arguments.size() < 2) return Mode::Screensaver;
  const std::string& first = arguments[1];
  // For "/P:1234" the key is "/p". With no colon, find returns npos and substr keeps the whole
  // argument.
  const std::string key = core::ascii_lower(first.substr(0, first.find(':')));
  if (key.size() == 2) {
    if (key == "/s" || key == "-s") return Mode::Screensaver;
    if (key == "/c" || key == "-c") return Mode::ConfigDialog;
    if (key == "/p" || key == "-p") return Mode::Preview;
  }
  if (is_face_path(first)) return Mode::FaceFile;
  return Mode::Screensaver;
}

std::optional<std::uint64_t> parse_window_handle(std::string_view text) {
  text = core::trim(text);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // This keeps value*10+digit within 64 bits: 18446744073709551615 is read, while
    // 18446744073709551616 is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace quillmere::windows
