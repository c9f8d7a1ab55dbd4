#pragma once
// Small text helpers shared by every module: Unicode trimming, ASCII case
// folding for keywords, the quoted "debug form" in which messages show texts,
// and the conversions between UTF-8 and the UTF-16 that registry names and
// data are held in.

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

// The value 0..15 of a hexadecimal digit of either case; -1 for any other byte.
constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `c` with A..Z as a..z; every other byte, UTF-8 ones too, as it is. Keywords
// (log levels, command-line switches, CSS and number words) ignore only ASCII case.
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `text` with A..Z as a..z.
std::string ascii_lower(std::string_view text);

// True when `a` and `b` are the same with A..Z read as a..z.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// True when `text` begins with `prefix`, A..Z read as a..z in both.
bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix);

// `text` without leading and trailing blanks and tabs, as the lines of
// variables and files that people write by hand are read.
std::string_view trim_blanks(std::string_view text);

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates).
bool is_valid_utf8(std::string_view text);

// The debug form of a text: between double quotes, with \" \\ \t \r \n \0
// escapes and the other control characters (U+0001..U+001F, U+007F..U+009F)
// as \u{hex}; every other character stands as it is. Each byte that is not
// part of well-formed UTF-8 is written \x with two hexadecimal digits (\xff).
std::string debug_quoted(std::string_view text);

// A text that is printed plain (a file name in a log line): `text` as it is
// when it is well-formed UTF-8 without control characters, else its debug
// form, so that stray bytes, line breaks or terminal escapes reach the log as
// visible escapes and never raw.
std::string plain_or_debug_quoted(std::string_view text);

// The fewest decimal digits that read back as a finite magnitude above 0 (a
// 32-bit float as a 32-bit float), and the power of ten of the first digit:
// 1234.5 gives "12345" and 3, 1e23 gives "1" and 23.
struct ShortestDigits {
  std::string digits;
  int exponent = 0;
};
ShortestDigits shortest_digits(double magnitude);
ShortestDigits shortest_digits(float magnitude);

// A number in plain decimal notation with those digits: no exponent, no
// fraction when whole, NaN, inf and -inf for the values without digits: 5,
// 12.5, -0.25, 100000000000000000000000 (1e23), 0.0000001 (1e-7).
std::string plain_number(double value);
std::string plain_number(float value);

// `text` in UTF-16; none when it is not well-formed UTF-8.
std::optional<std::u16string> utf16_from_utf8(std::string_view text);

// `text` in UTF-16, each ill-formed UTF-8 sequence read as U+FFFD.
std::u16string utf16_from_utf8_lossy(std::string_view text);

// `text` in UTF-8; none when it holds an unpaired surrogate.
std::optional<std::string> utf8_from_utf16(std::u16string_view text);

// `text` in UTF-8, each unpaired surrogate read as U+FFFD.
std::string utf8_from_utf16_lossy(std::u16string_view text);

// `text` in UTF-8, each unpaired surrogate written as the three bytes its
// number would take: no longer well-formed UTF-8 (is_valid_utf8 refuses it),
// but nothing of the text is lost.
std::string utf8_from_utf16_keeping_surrogates(std::u16string_view text);

// `text` with every character through Unicode's simple upper-case mapping
// (one character for one: "ß" stays), unpaired surrogates as they are.
std::u16string simple_upper_case(std::u16string_view text);

}  // namespace quillmere::core
