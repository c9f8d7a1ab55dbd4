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
