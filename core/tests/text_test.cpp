#include "text.h"

#include <gtest/gtest.h>

namespace quillmere::core {
namespace {

TEST(Trim, RemovesUnicodeWhiteSpaceOnBothSides) {
  EXPECT_EQ(trim(" \t\n\v\f\r 12 \r\n"), "12");
  EXPECT_EQ(trim("\u00a0#202020\u3000"), "#202020");  // no-break and ideographic space
  EXPECT_EQ(trim("a b"), "a b");
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(trim(""), "");
  EXPECT_EQ(trim(" \xff "), "\xff");  // invalid UTF-8 is kept
}

TEST(Utf8, TellsWellFormedTextFromBrokenBytes) {
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8("caf\u00e9 \U0001F384"));
  EXPECT_FALSE(is_valid_utf8("\xff"));
  EXPECT_FALSE(is_valid_utf8("\xc3"));          // cut short
  EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));      // overlong
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // a surrogate
}

TEST(DebugQuoted, EscapesQuotesBackslashesAndControls) {
  EXPECT_EQ(debug_quoted("on"), "\"on\"");
  EXPECT_EQ(debug_quoted("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(debug_quoted(std::string_view("\t\r\n\0", 4)), "\"\\t\\r\\n\\0\"");
  EXPECT_EQ(debug_quoted("\x07\x7f"), "\"\\u{7}\\u{7f}\"");
  EXPECT_EQ(debug_quoted("\u200b"), "\"\\u{200b}\"");  // a format character is not printable
  EXPECT_EQ(debug_quoted("caf\u00e9 \u00b5s"), "\"caf\u00e9 \u00b5s\"");
}

}  // namespace
}  // namespace quillmere::core
