/*
 * Implements the text helpers on top of ICU's UTF-8 and UTF-16 macros. Two walkers, one per
 * encoding, read a text character by character and stop as soon as their callback answers false.
 * Validation, trimming, debug quoting, the conversions between encodings and upper-casing are all
 * built on these walkers. Number formatting asks std::to_chars for the shortest scientific form
 * and rebuilds a plain decimal from its digits and exponent. No state is shared, so any function
 * may be called on its own.
 */
#include "text.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <array>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

namespace quillmere::core {
namespace {

// Reads `text` from the front one character at a time and hands each to
// `visit` with the bytes it was read from; an ill-formed sequence comes as a
// negative value. The walk stops, answering false, as soon as `visit` does.
template <class Visit>
bool for_each_utf8_character(std::string_view text, Visit&& visit) {
  // ICU's macros take unsigned bytes and 32-bit indices, so the view is read again in those types.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c;
    // U8_NEXT moves `i` past one sequence, or past the bytes of an ill-formed one, and then sets
    // `c` negative; the substring from `start` to `i` is exactly those bytes.
    U8_NEXT(bytes, i, length, c);
    if (!visit(c, text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)))) return false;
  }
  return true;
}

// `lossy` says whether a broken sequence becomes U+FFFD or ends the
// conversion with none.

std::optional<std::u16string> convert_to_utf16(std::string_view text, bool lossy) {
  std::u16string out;
  // UTF-16 never needs more code units than UTF-8 has bytes: one to three bytes give one unit, and
  // four bytes give two.
  out.reserve(text.size());
  const bool whole = for_each_utf8_character(text, [&](UChar32 c, std::string_view) {
    if (c < 0) {
      if (!lossy) return false;
      c = 0xFFFD;
    }
    // A character above U+FFFF becomes a surrogate pair; U+1F600, for example, becomes D83D then
    // DE00.
    if (c <= 0xFFFF) {
      out += static_cast<char16_t>(c);
    } else {
      out += static_cast<char16_t>(U16_LEAD(c));
      out += static_cast<char16_t>(U16_TRAIL(c));
    }
    return true;
  });
  // In lossy mode the visitor never answers false, so this case is only reached when lossy is
  // false; the lossy callers dereference the result without checking.
  if (!whole) return std::nullopt;
  return out;
}

// Reads UTF-16 `text` from the front one character at a time and hands each
// to `visit`; an unpaired surrogate comes as its own number. The walk stops,
// answering false, as soon as `visit` does.
template <class Visit>
bool for_each_utf16_character(std::u16string_view text, Visit&& visit) {
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c;
    // U16_NEXT hands an unpaired surrogate back as its own value, which the visitor can then test
    // with U_IS_SURROGATE.
    U16_NEXT(text.data(), i, length, c);
    if (!visit(c)) return false;
  }
  return true;
}

// What becomes of an unpaired surrogate on the way to UTF-8.
enum class LoneSurrogate { Refused, Replaced, Kept };

std::optional<std::string> convert_to_utf8(std::u16string_view text, LoneSurrogate lone) {
  std::string out;
  // This is only a lower bound, since one unit can take up to three bytes; append grows the string
  // as needed.
  out.reserve(text.size());
  const bool whole = for_each_utf16_character(text, [&](UChar32 c) {
    if (U_IS_SURROGATE(c) && lone != LoneSurrogate::Kept) {
      if (lone == LoneSurrogate::Refused) return false;
      c = 0xFFFD;
    }
    std::array<std::uint8_t, 4> buffer{};
    std::int32_t n = 0;
    // U8_APPEND_UNSAFE does not check for surrogates, so in Kept mode U+D800 is written as the
    // three bytes ED A0 80.
    U8_APPEND_UNSAFE(buffer.data(), n, c);
    out.append(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(n));
    return true;
  });
  if (!whole) return std::nullopt;
  return out;
}

// Each byte of an ill-formed sequence as \x with two lower-case hexadecimal
// digits: a stray byte is no character, so it is kept apart from the \u{...}
// of one, and the bytes can be told exactly.
void append_byte_escapes(std::string& out, std::string_view bytes) {
  for (const char byte : bytes) out += fmt::format("\\x{:02x}", static_cast<std::uint8_t>(byte));
}

template <class Float>
ShortestDigits digits_of(Float magnitude) {
  char buffer[64];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
  // The shortest round-trip scientific form; 1234.5, for example, gives "1.2345e+03".
  const std::string_view text(buffer, static_cast<std::size_t>(written.ptr - buffer));  // d.ddde+XX
  ShortestDigits result;
  const std::size_t e = text.find('e');
  for (char c : text.substr(0, e))
    if (c != '.') result.digits += c;
  // The '+' is skipped because from_chars does not accept it, while '-' is parsed; "03" reads as
  // 3.
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), result.exponent);
  return result;
}

template <class Float>
std::string plain_number_of(Float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // signbit, unlike a comparison with zero, also catches -0.0, which therefore comes out as "-0".
  const std::string sign = std::signbit(value) ? "-" : "";
  const Float magnitude = std::fabs(value);
  if (magnitude == 0) return sign + "0";
  const ShortestDigits d = digits_of(magnitude);
  // This counts the digits that stand before the point. For 1234.5 ("12345", exponent 3) it is 4,
  // giving 1234.5; for 1e-7 ("1", exponent -7) it is -6, giving "0." then six zeros then "1"; for
  // 1e23 it is 24, giving "1" then 23 zeros.
  const int before_point = d.exponent + 1;
  const int count = static_cast<int>(d.digits.size());
  if (before_point <= 0) return sign + "0." + std::string(static_cast<std::size_t>(-before_point), '0') + d.digits;
  if (before_point >= count) return sign + d.digits + std::string(static_cast<std::size_t>(before_point - count), '0');
  return sign + d.digits.substr(0, static_cast<std::size_t>(before_point)) + "." +
         d.digits.substr(static_cast<std::size_t>(before_point));
}

}  // namespace

ShortestDigits shortest_digits(double magnitude) { return digits_of(magnitude); }
ShortestDigits shortest_digits(float magnitude) { return digits_of(magnitude); }

std::string plain_number(double value) { return plain_number_of(value); }
std::string plain_number(float value) { return plain_number_of(value); }

bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

std::string_view trim(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t begin = 0;
  while (begin < length) {
    std::int32_t next = begin;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    // The front walk stops at the first character that is ill-formed or not white space, so
    // invalid bytes are kept.
    if (c < 0 || !is_white_space(static_cast<char32_t>(c))) break;
    begin = next;
  }
  std::int32_t end = length;
  while (end > begin) {
    std::int32_t previous = end;
    UChar32 c;
    // U8_PREV never steps back below `begin`, so the back walk cannot cross bytes already trimmed
    // from the front; a text that is all white space yields an empty view at `begin`.
    U8_PREV(bytes, begin, previous, c);
    if (c < 0 || !is_white_space(static_cast<char32_t>(c))) break;
    end = previous;
  }
  return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

std::string_view trim_blanks(std::string_view text) {
  // Only blanks and tabs are removed, so line breaks and other white space stay in the text.
  const auto is_blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

std::string ascii_lower(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = ascii_lower(c);
  return lowered;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix) {
  // Checking the size first keeps substr from returning a shorter prefix that could then compare
  // equal.
  return text.size() >= prefix.size() && equals_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

bool is_valid_utf8(std::string_view text) {
  return for_each_utf8_character(text, [](UChar32 c, std::string_view) { return c >= 0; });
}

std::string debug_quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  // The visitor always answers true, so every character is visited and the result of the walk is
  // not needed.
  for_each_utf8_character(text, [&](UChar32 c, std::string_view character) {
    if (c < 0) {
      append_byte_escapes(out, character);
      return true;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case 0: out += "\\0"; break;
      default:
        // Only control characters are escaped: every other character, spaces
        // and format characters included, is shown as it is.
        if (u_charType(c) == U_CONTROL_CHAR)
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        else
          out.append(character);
    }
    return true;
  });
  out += '"';
  return out;
}

std::string plain_or_debug_quoted(std::string_view text) {
  const bool plain = for_each_utf8_character(
      text, [](UChar32 c, std::string_view) { return c >= 0 && u_charType(c) != U_CONTROL_CHAR; });
  return plain ? std::string(text) : debug_quoted(text);
}

std::optional<std::u16string> utf16_from_utf8(std::string_view text) { return convert_to_utf16(text, false); }

std::u16string utf16_from_utf8_lossy(std::string_view text) { return *convert_to_utf16(text, true); }

std::optional<std::string> utf8_from_utf16(std::u16string_view text) {
  return convert_to_utf8(text, LoneSurrogate::Refused);
}

std::string utf8_from_utf16_lossy(std::u16string_view text) { return *convert_to_utf8(text, LoneSurrogate::Replaced); }

std::string utf8_from_utf16_keeping_surrogates(std::u16string_view text) {
  return *convert_to_utf8(text, LoneSurrogate::Kept);
}

std::u16string simple_upper_case(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for_each_utf16_character(text, [&](UChar32 c) {
    std::array<char16_t, 2> buffer{};
    std::int32_t n = 0;
    // u_toupper maps one code point to one code point and returns an unpaired surrogate unchanged;
    // its result may lie above U+FFFF, which is why the buffer holds two units.
    U16_APPEND_UNSAFE(buffer.data(), n, u_toupper(c));
    out.append(buffer.data(), static_cast<std::size_t>(n));
    return true;
  });
  return out;
}

}  // namespace quillmere::core
