#pragma once
// The system's 12/24-hour preference, for settings whose time format is Auto.
// Messages go to the log target "quillmere_core::settings::system".

#include <functional>
#include <span>

#include "settings.h"

namespace quillmere::core::settings {

// Asks for the user's time pattern, shaped like the locale layer's
// `platform::user_time_format`: fills `buffer` with the pattern and a
// terminating null and returns the number of units written, null included,
// or 0 or less on failure.
using TimePatternQuery = std::function<int(std::span<char16_t> buffer)>;

// Hours12 when the user's time pattern shows an AM/PM designator (a 't'
// anywhere in it), otherwise Hours24, also when the pattern cannot be read.
// Logs "System time format: 12 hours" (or 24) at info level.
TimeFormat system_time_format();
// The same with another source of the pattern.
TimeFormat system_time_format(const TimePatternQuery& query);

}  // namespace quillmere::core::settings
