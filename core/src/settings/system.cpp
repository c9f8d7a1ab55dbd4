#include "settings/system.h"

#include <algorithm>
#include <array>

#include "log.h"
#include "platform/locale.h"

namespace quillmere::core::settings {

namespace {
constexpr std::string_view kLogTarget = "quillmere_core::settings::system";
// Room for any time pattern; the units a query reports beyond it are not read.
constexpr std::size_t kBufferUnits = 80;
}  // namespace

TimeFormat system_time_format() { return system_time_format(platform::user_time_format); }

TimeFormat system_time_format(const TimePatternQuery& query) {
  std::array<char16_t, kBufferUnits> buffer{};
  const int count = query(buffer);
  TimeFormat format = TimeFormat::Hours24;
  if (count > 0) {
    // The count includes the terminating null. The AM/PM designator is the
    // letter 't' (also inside quoted literal text, as the system itself reads
    // it); an unpaired surrogate can never be that letter, so the units are
    // searched as they are.
    const auto length = std::min(static_cast<std::size_t>(count - 1), buffer.size());
    const auto pattern = std::span(buffer).first(length);
    if (std::find(pattern.begin(), pattern.end(), u't') != pattern.end()) format = TimeFormat::Hours12;
  }
  log::info(kLogTarget, "System time format: {} hours", format == TimeFormat::Hours12 ? "12" : "24");
  return format;
}

}  // namespace quillmere::core::settings
