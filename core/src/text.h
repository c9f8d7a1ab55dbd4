#pragma once
// Small text helpers shared by every module: Unicode trimming, the quoted
// "debug form" in which messages show texts, and the conversions between
// UTF-8 and the UTF-16 that registry names and data are held in.

#include <optional>
#include <string>
#include <string_view>

namespace quillmere::core {

// True for a character with the Unicode White_Space property.
bool is_white_space(char32_t c);

// `text` without leading and trailing Unicode white space (tab, line feed,
// blank, no-break space, ideographic space, ...). Invalid UTF-8 is not white
// space and stays.
std::string_view trim(std::string_view text);

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates).
bool is_valid_utf8(std::string_view text);

// The debug form of a text: between double quotes, with \" \\ \t \r \n \0
// escapes and other control or non-printable characters as \u{hex}; each byte
// that is not part of well-formed UTF-8 is written \x with two hexadecimal
// digits (\xff).
std::string debug_quoted(std::string_view text);

// A text that is printed plain (a file name in a log line): `text` as it is
// when it is well-formed UTF-8 without control characters, else its debug
// form, so that stray bytes, line breaks or terminal escapes reach the log as
// visible escapes and never raw.
std::string plain_or_debug_quoted(std::string_view text);

// `text` in UTF-16; none when it is not well-formed UTF-8.
std::optional<std::u16string> utf16_from_utf8(std::string_view text);

// `text` in UTF-16, each ill-formed UTF-8 sequence read as U+FFFD.
std::u16string utf16_from_utf8_lossy(std::string_view text);

// `text` in UTF-8; none when it holds an unpaired surrogate.
std::optional<std::string> utf8_from_utf16(std::u16string_view text);

// `text` in UTF-8, each unpaired surrogate read as U+FFFD.
std::string utf8_from_utf16_lossy(std::u16string_view text);

}  // namespace quillmere::core
