#include "log.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include "text.h"

namespace quillmere::log {
namespace {

struct Directive {
  std::string target;  // empty: the default level
  Level level;
};

// An immutable filter; replaced whole, old ones are kept alive (they are few
// and tiny) so that a concurrent `enabled` never reads a freed filter.
struct Filter {
  std::vector<Directive> directives;  // longest target first
  Level most_verbose = Level::Error;
};

// Worker threads may still log while the program ends and its static
// objects are destroyed, so the filters and the output are never destroyed.
struct Filters {
  const Filter initial{{{"", Level::Error}}, Level::Error};
  std::mutex mutex;
  std::vector<std::unique_ptr<const Filter>> all;  // every filter ever set
};
Filters& filters() {
  static Filters* const kept = new Filters();
  return *kept;
}

std::atomic<const Filter*> current_filter{nullptr};  // null: the initial one

bool parse_level(std::string_view text, Level& level) {
  static constexpr std::pair<std::string_view, Level> names[] = {{"off", Level::Off},     {"error", Level::Error},
                                                                 {"warn", Level::Warn},   {"info", Level::Info},
                                                                 {"debug", Level::Debug}, {"trace", Level::Trace}};
  for (auto [name, value] : names) {
    if (core::equals_ignoring_ascii_case(text, name)) {
      level = value;
      return true;
    }
  }
  return false;
}

bool target_matches(std::string_view prefix, std::string_view target) {
  if (prefix.empty()) return true;
  if (target.size() < prefix.size() || target.compare(0, prefix.size(), prefix) != 0) return false;
  return target.size() == prefix.size() || target.substr(prefix.size()).starts_with("::");
}

// Output ------------------------------------------------------------------

struct Output {
  std::mutex mutex;
  std::shared_ptr<spdlog::sinks::sink> sink;  // null: not set up yet, error stream
  bool colored = false;
  std::string file;  // the log file the sink writes, empty for the error stream
  ColorStyle style = ColorStyle::Auto;
  Sink capture;
};
Output& output() {
  static Output* const kept = new Output();  // never destroyed, as the filters
  return *kept;
}

std::unique_ptr<spdlog::formatter> plain_formatter() {
  // Lines arrive finished; the sink only writes them.
  return std::make_unique<spdlog::pattern_formatter>("%v", spdlog::pattern_time_type::utc, "");
}

bool stderr_supports_color() {
  if (!isatty(STDERR_FILENO)) return false;
  const char* term = std::getenv("TERM");
  return term != nullptr && std::strcmp(term, "dumb") != 0;
}

// Sends the output to the error stream; the caller holds the output's mutex.
void set_error_stream(Output& out, ColorStyle style) {
  out.sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  out.sink->set_formatter(plain_formatter());
  out.colored = style == ColorStyle::Always || (style == ColorStyle::Auto && stderr_supports_color());
  out.file.clear();
  out.style = style;
}

void write_to_error_stream(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

// Hands one finished line to the sink; the system's reason when the sink
// cannot write it. The file sink reports a failed write or flush as
// "Failed writing to file <path>: <the system's text>".
std::optional<std::string> write_line(spdlog::sinks::sink& sink, std::string_view line) {
  spdlog::details::log_msg msg(spdlog::source_loc{}, spdlog::string_view_t{}, spdlog::level::info,
                               spdlog::string_view_t(line.data(), line.size()));
  try {
    sink.log(msg);
    sink.flush();
    return std::nullopt;
  } catch (const std::exception& failure) {
    const std::string_view what = failure.what();
    const std::size_t colon = what.rfind(": ");
    return std::string(colon == std::string_view::npos ? what : what.substr(colon + 2));
  }
}

ColorStyle parse_style(const char* text) {
  if (text == nullptr) return ColorStyle::Auto;
  std::string_view s = core::trim_blanks(text);
  if (s == "always") return ColorStyle::Always;
  if (s == "never") return ColorStyle::Never;
  return ColorStyle::Auto;
}

}  // namespace

bool enabled(Level level, std::string_view target) {
  const Filter* filter = current_filter.load(std::memory_order_acquire);
  if (!filter) filter = &filters().initial;
  if (level > filter->most_verbose || level == Level::Off) return false;
  for (const Directive& d : filter->directives)
    if (target_matches(d.target, target)) return level <= d.level;
  return false;
}

void set_filter(std::string_view text) {
  auto filter = std::make_unique<Filter>();
  Level fallback = Level::Error;
  while (!text.empty()) {
    std::size_t comma = text.find(',');
    std::string_view entry = core::trim_blanks(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    if (entry.empty()) continue;
    Level level;
    std::size_t eq = entry.find('=');
    if (eq == std::string_view::npos) {
      if (parse_level(entry, level)) fallback = level;
      continue;
    }
    std::string_view target = core::trim_blanks(entry.substr(0, eq));
    if (target.empty() || !parse_level(core::trim_blanks(entry.substr(eq + 1)), level)) continue;
    auto same = std::find_if(filter->directives.begin(), filter->directives.end(),
                             [&](const Directive& d) { return d.target == target; });
    if (same != filter->directives.end())
      same->level = level;
    else
      filter->directives.push_back({std::string(target), level});
  }
  filter->directives.push_back({"", fallback});
  std::stable_sort(filter->directives.begin(), filter->directives.end(),
                   [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
  filter->most_verbose = Level::Off;
  for (const Directive& d : filter->directives) filter->most_verbose = std::max(filter->most_verbose, d.level);
  Filters& kept = filters();
  std::lock_guard lock(kept.mutex);
  current_filter.store(filter.get(), std::memory_order_release);
  kept.all.push_back(std::move(filter));
}

std::string format_line(std::int64_t unix_millis, Level level, std::string_view target, std::string_view message,
                        bool colored) {
  std::time_t seconds = static_cast<std::time_t>(unix_millis / 1000);
  int millis = static_cast<int>(unix_millis % 1000);
  if (millis < 0) {
    millis += 1000;
    seconds -= 1;
  }
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char stamp[80];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);

  static constexpr std::string_view names[] = {"", "ERROR", "WARN ", "INFO ", "DEBUG", "TRACE"};
  static constexpr std::string_view colors[] = {"", "\x1b[1;31m", "\x1b[33m", "\x1b[32m", "\x1b[34m", "\x1b[36m"};
  const auto index = static_cast<std::size_t>(level);
  constexpr std::string_view dim = "\x1b[2m", reset = "\x1b[0m";

  std::string line;
  line.reserve(48 + target.size() + message.size());
  if (colored) line += dim;
  line += '[';
  if (colored) line += reset;
  line += stamp;
  line += ' ';
  if (colored) line += colors[index];
  line += names[index];
  if (colored) line += reset;
  line += ' ';
  line += target;
  if (colored) line += dim;
  line += ']';
  if (colored) line += reset;
  line += ' ';
  for (char c : message) {
    line += c;
    if (c == '\n') line += "    ";
  }
  line += '\n';
  return line;
}

void write(Level level, std::string_view target, std::string_view message) {
  Output& out = output();
  std::lock_guard lock(out.mutex);
  if (out.capture) {
    out.capture(level, target, message);
    return;
  }
  auto now = std::chrono::system_clock::now();
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  if (!out.sink) set_error_stream(out, ColorStyle::Auto);
  const auto failure = write_line(*out.sink, format_line(millis, level, target, message, out.colored));
  if (!failure || out.file.empty()) return;
  // A full disk or a vanished device must not end the program: the file is
  // given up, said so once, and this record and all later ones go to the
  // error stream.
  write_to_error_stream(fmt::format("Cannot write log file {}: {}\n", out.file, *failure));
  set_error_stream(out, out.style);
  write_line(*out.sink, format_line(millis, level, target, message, out.colored));
}

void set_sink(Sink sink) {
  Output& out = output();
  std::lock_guard lock(out.mutex);
  out.capture = std::move(sink);
}

void use_error_stream(ColorStyle style) {
  Output& out = output();
  std::lock_guard lock(out.mutex);
  set_error_stream(out, style);
}

bool use_file(const std::string& path, ColorStyle style) {
  // Opened by hand first: the sink would create missing folders, and the
  // user should hear why the file cannot be opened.
  std::FILE* probe = std::fopen(path.c_str(), "wb");
  if (probe == nullptr) {
    int code = errno;
    write_to_error_stream(fmt::format("Cannot open log file {}: {}\n", path, std::strerror(code)));
    use_error_stream(style);
    return false;
  }
  std::fclose(probe);
  Output& out = output();
  std::lock_guard lock(out.mutex);
  out.sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path, true);
  out.sink->set_formatter(plain_formatter());
  out.colored = style == ColorStyle::Always;
  out.file = path;
  out.style = style;
  return true;
}

void setup_from_environment() {
  const char* filter = std::getenv("QUILLMERE_LOG");
  set_filter(filter != nullptr ? filter : "");
  ColorStyle style = parse_style(std::getenv("QUILLMERE_LOG_STYLE"));
  const char* file = std::getenv("QUILLMERE_LOG_FILE");
  if (file != nullptr && core::is_valid_utf8(file))
    use_file(file, style);
  else
    use_error_stream(style);
}

}  // namespace quillmere::log
