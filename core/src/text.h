#pragma once
// Small text helpers shared by every module: Unicode trimming and the quoted
// "debug form" in which messages show texts.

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
// escapes and other control or non-printable characters as \u{hex}.
std::string debug_quoted(std::string_view text);

}  // namespace quillmere::core
