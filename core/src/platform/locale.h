#pragma once
// The user's locale as the rest of the program needs it: the time pattern in
// the Windows picture notation (h/hh 12-hour, H/HH 24-hour, mm, ss, tt for the
// AM/PM designator, literal letters in single quotes), derived from the POSIX
// LC_TIME locale of the environment (LC_ALL, LC_TIME, LANG).

#include <span>
#include <string>
#include <string_view>

namespace quillmere::core::platform {

// Writes the user's time pattern and a terminating null into `buffer` as
// UTF-16 and returns the number of units written, null included; returns 0
// when the locale cannot be loaded or the pattern does not fit.
int user_time_format(std::span<char16_t> buffer);

// The picture for a strftime time format (the locale's T_FMT): a 12-hour
// format (one with %p, %P, %I, %l or %r) is translated directive by directive
// and always shows "tt"; any other format is the 24-hour "HH:mm:ss".
std::string time_pattern_from_strftime(std::string_view format);

}  // namespace quillmere::core::platform
