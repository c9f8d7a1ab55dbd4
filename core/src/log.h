#pragma once
// The program's logger: records with a level and a target (the module path of
// the code that writes them, such as "quillmere_core::view"), filtered per
// target and written as one timestamped line each.
//
//   log::info("quillmere_core::view", "Frame took {}", elapsed);
//
// A record that the filter drops costs only the level check: its message is
// never formatted.

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace quillmere::log {

enum class Level { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// True when a record of this level and target would be written.
bool enabled(Level level, std::string_view target);

// Writes one record; the caller has checked `enabled`.
void write(Level level, std::string_view target, std::string_view message);

template <class... Args>
void record(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (enabled(level, target)) write(level, target, fmt::format(format, std::forward<Args>(args)...));
}

template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  record(Level::Error, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  record(Level::Warn, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  record(Level::Info, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  record(Level::Debug, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void trace(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  record(Level::Trace, target, format, std::forward<Args>(args)...);
}

// ---- Set-up -----------------------------------------------------------------

// The filter: a comma-separated list of `level` (the default for every target)
// and `target=level` entries; the entry with the longest target that is a
// prefix of a record's target (ending at a "::" or at its end) decides. Levels
// are error, warn, info, debug, trace and off. An empty filter lets only
// errors through. Unknown entries are ignored.
void set_filter(std::string_view filter);

enum class ColorStyle { Auto, Always, Never };

// Reads QUILLMERE_LOG (the filter), QUILLMERE_LOG_STYLE (auto, always or never)
// and QUILLMERE_LOG_FILE (a file created or truncated for the output). A log
// file that cannot be opened is reported on the error stream and the output
// stays there.
void setup_from_environment();

// Sends the output to the error stream (the default) or to a file; returns
// false, after reporting on the error stream, when the file cannot be opened.
void use_error_stream(ColorStyle style);
bool use_file(const std::string& path, ColorStyle style);

// One finished line, with its newline, as the outputs write it.
std::string format_line(std::int64_t unix_millis, Level level, std::string_view target, std::string_view message,
                        bool colored);

// Diverts every record that passes the filter to `sink` instead of the output
// (for tests); an empty function restores the output.
using Sink = std::function<void(Level level, std::string_view target, std::string_view message)>;
void set_sink(Sink sink);

}  // namespace quillmere::log
