/*
 * Checks the text helpers against tables of inputs and expected outputs. The helpers cover
 * trimming, ASCII-only case folding, plain decimal numbers, UTF-8 validation, conversion between
 * UTF-8 and UTF-16, one-to-one upper-casing and quoting for logs. Each conversion has a strict
 * form that gives std::nullopt on broken input and a lossy form that writes U+FFFD in its place.
 * UTF-16 to UTF-8 also has a form that keeps lone surrogates as bytes. Rows stream their label or
 * text into failure messages.
 */
#include "text.h"

#include <gtest/gtest.h>

#include <cmath>

#include <optional>
#include <string>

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

TEST(AsciiCase, FoldsOnlyAsciiLetters) {
  // '@', '[' and '`' sit right next to the letters in ASCII, so they catch a fold that changes
  // more than A to Z.
  EXPECT_EQ(ascii_lower("DWord:-S/P_Z@[`"), "dword:-s/p_z@[`");
  EXPECT_EQ(ascii_lower("\xC3\x89T\xC3\x89"), "\xC3\x89t\xC3\x89");  // ÉTÉ keeps its É
  EXPECT_TRUE(equals_ignoring_ascii_case("InFiNiTy", "infinity"));
  EXPECT_TRUE(equals_ignoring_ascii_case("", ""));
  EXPECT_FALSE(equals_ignoring_ascii_case("nan", "na"));
  EXPECT_FALSE(equals_ignoring_ascii_case("[", "{"));  // 0x5B and 0x7B differ by case bit only
  EXPECT_TRUE(starts_with_ignoring_ascii_case("HEX(2):00", "hex("));
  EXPECT_FALSE(starts_with_ignoring_ascii_case("he", "hex"));
}

// Numbers get the fewest significant digits that read back to the same value, in positional
// notation even at very large or very small magnitudes.
TEST(PlainNumber, FewestDigitsThatReadBackWithoutAnExponent) {
  struct FloatCase {
    float value;
    std::string_view text;
  };
  // 16777217 is 2^24 + 1, which a float cannot hold, so the value is already 16777216 before
  // formatting; 3.4e38f needs only the digits 34, padded with zeros to its magnitude.
  const FloatCase floats[] = {
      {596, "596"},
      {1081.62f, "1081.62"},
      {0.5f, "0.5"},
      {-3, "-3"},
      {0.1f, "0.1"},
      {50.5f, "50.5"},
      {1e10f, "10000000000"},
      {1e-7f, "0.0000001"},
      {16777217.0f, "16777216"},
      {3.4e38f, "340000000000000000000000000000000000000"},
      {-0.0f, "-0"},
      {INFINITY, "inf"},
      {-INFINITY, "-inf"},
      {NAN, "NaN"},
  };
  for (const FloatCase& c : floats) EXPECT_EQ(plain_number(c.value), c.text) << c.text;

  struct DoubleCase {
    double value;
    std::string_view text;
  };
  // 1e23 has no exact double, yet its shortest reading is 1e23, so the text is a 1 and 23 zeros;
  // plain zero has no sign here, while -0.0f above keeps its minus.
  const DoubleCase doubles[] = {
      {5, "5"},
      {12.5, "12.5"},
      {150, "150"},
      {-0.25, "-0.25"},
      {0.1, "0.1"},
      {1e20, "100000000000000000000"},
      {1e23, "100000000000000000000000"},
      {3.4e38, "340000000000000000000000000000000000000"},
      {1e-5, "0.00001"},
      // As a 64-bit float 3.4e38f reads 339999995214436424907732413799364296704, whose
      // fewest digits are those.
      {static_cast<double>(3.4e38f), "339999995214436420000000000000000000000"},
      {0, "0"},
      {-INFINITY, "-inf"},
      {NAN, "NaN"},
  };
  for (const DoubleCase& c : doubles) EXPECT_EQ(plain_number(c.value), c.text) << c.text;
}

TEST(Utf8, TellsWellFormedTextFromBrokenBytes) {
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8("caf\u00e9 \U0001F384"));
  EXPECT_FALSE(is_valid_utf8("\xff"));
  EXPECT_FALSE(is_valid_utf8("\xc3"));          // cut short
  EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));      // overlong
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // a surrogate
}

// Both directions of one text: what the strict and the lossy conversions give
// for it.
struct FromUtf8Case {
  const char* label;
  std::string utf8;
  std::optional<std::u16string> strict;
  std::u16string lossy;
};

// A truncated but well-begun sequence such as E2 82 becomes one U+FFFD, while a sequence that goes
// wrong at its first or second byte (C0 AF, ED A0 80, F4 90 80 80) gives one U+FFFD per byte.
TEST(Utf16FromUtf8, ConvertsWellFormedTextAndReplacesOrRefusesBrokenBytes) {
  // The null rows are built with an explicit length of 3, so the embedded null counts as a
  // character instead of ending the literal.
  const FromUtf8Case cases[] = {
      {"empty", "", u"", u""},
      {"ASCII with a null", std::string("a\0b", 3), std::u16string(u"a\0b", 3), std::u16string(u"a\0b", 3)},
      {"two and three bytes", "K\u00e4se \u20ac", u"K\u00e4se \u20ac", u"K\u00e4se \u20ac"},
      {"beyond the first plane: a surrogate pair", "\U0001F384", u"\U0001F384", u"\U0001F384"},
      {"a byte that starts nothing",
       "a\xff"
       "b",
       std::nullopt, u"a\uFFFDb"},
      {"cut short at the end", "a\xc3", std::nullopt, u"a\uFFFD"},
      {"cut short before an ASCII byte",
       "\xe2\x82"
       "a",
       std::nullopt, u"\uFFFDa"},
      {"overlong", "\xc0\xaf", std::nullopt, u"\uFFFD\uFFFD"},
      {"an encoded surrogate", "\xed\xa0\x80", std::nullopt, u"\uFFFD\uFFFD\uFFFD"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", std::nullopt, u"\uFFFD\uFFFD\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf16_from_utf8(c.utf8), c.strict) << c.label;
    EXPECT_EQ(utf16_from_utf8_lossy(c.utf8), c.lossy) << c.label;
  }
}

struct FromUtf16Case {
  const char* label;
  std::u16string utf16;
  std::optional<std::string> strict;
  std::string lossy;
  std::string kept;  // lone surrogates as the bytes of their numbers
};

// A lone surrogate, a reversed pair or two trail units make the strict form refuse, the lossy form
// write one U+FFFD per unpaired unit, and the keeping form write each unit's three-byte encoding
// on its own.
TEST(Utf8FromUtf16, ConvertsPairedTextAndReplacesRefusesOrKeepsLoneSurrogates) {
  const std::string lead = "\xED\xA0\xBC", trail = "\xED\xBE\x84";  // U+D83C, U+DF84
  const FromUtf16Case cases[] = {
      {"empty", u"", "", "", ""},
      {"ASCII with a null", std::u16string(u"a\0b", 3), std::string("a\0b", 3), std::string("a\0b", 3),
       std::string("a\0b", 3)},
      {"two and three bytes", u"K\u00e4se \u20ac", "K\u00e4se \u20ac", "K\u00e4se \u20ac", "K\u00e4se \u20ac"},
      {"a surrogate pair", u"\U0001F384", "\U0001F384", "\U0001F384", "\U0001F384"},
      {"a lone lead surrogate", std::u16string{u'a', u'\xd83c', u'b'}, std::nullopt, "a\uFFFDb", "a" + lead + "b"},
      {"a lone trail surrogate", std::u16string{u'\xdf84', u'a'}, std::nullopt, "\uFFFDa", trail + "a"},
      {"a lead surrogate at the end", std::u16string{u'a', u'\xd83c'}, std::nullopt, "a\uFFFD", "a" + lead},
      {"two trail surrogates", std::u16string{u'\xdf84', u'\xdf84'}, std::nullopt, "\uFFFD\uFFFD", trail + trail},
      {"a pair in reverse order", std::u16string{u'\xdf84', u'\xd83c'}, std::nullopt, "\uFFFD\uFFFD", trail + lead},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_from_utf16(c.utf16), c.strict) << c.label;
    EXPECT_EQ(utf8_from_utf16_lossy(c.utf16), c.lossy) << c.label;
    const std::string kept = utf8_from_utf16_keeping_surrogates(c.utf16);
    EXPECT_EQ(kept, c.kept) << c.label;
    // The kept bytes are valid UTF-8 exactly when the strict form succeeded, so a lone surrogate
    // always leaves bytes that is_valid_utf8 rejects, while a paired one becomes one four-byte
    // character.
    EXPECT_EQ(is_valid_utf8(kept), c.strict.has_value()) << c.label;
  }
}

// Each code point maps to exactly one: ß stays because its capital is two letters, ÿ maps outside
// Latin-1 to U+0178, a surrogate pair is upper-cased as one character, and lone surrogates pass
// through.
TEST(SimpleUpperCase, MapsEachCharacterToOneAndKeepsLoneSurrogates) {
  const struct {
    const char* label;
    std::u16string text;
    std::u16string expected;
  } cases[] = {
      {"empty", u"", u""},
      {"ASCII", u"Seconds 12", u"SECONDS 12"},
      {"beyond ASCII", u"k\u00e4se \u00ff", u"K\u00c4SE \u0178"},
      {"sharp s has no one-character capital", u"stra\u00dfe", u"STRA\u00dfE"},
      {"a surrogate pair", u"\U00010428", u"\U00010400"},
      {"lone surrogates", std::u16string{u'a', u'\xdf84', u'\xd83c'}, std::u16string{u'A', u'\xdf84', u'\xd83c'}},
  };
  for (const auto& c : cases) EXPECT_EQ(simple_upper_case(c.text), c.expected) << c.label;
}

TEST(DebugQuoted, EscapesQuotesBackslashesAndControlsOnly) {
  struct Case {
    std::string_view text;
    std::string_view quoted;
  };
  const Case cases[] = {
      {"on", "\"on\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {std::string_view("\t\r\n\0", 4), "\"\\t\\r\\n\\0\""},
      // The other control characters, C0 and C1.
      {"\x01\x07\x1f\x7f", "\"\\u{1}\\u{7}\\u{1f}\\u{7f}\""},
      {"\u0080\u009f", "\"\\u{80}\\u{9f}\""},
      // Spaces, format characters, private-use and unassigned characters are
      // no control characters and stand as they are.
      {"a\u00a0b\u3000c", "\"a\u00a0b\u3000c\""},
      {"\u200b\u200d\u2028", "\"\u200b\u200d\u2028\""},
      {"\ue000\U000f0000", "\"\ue000\U000f0000\""},
      {"\U000e0080\U0010fffe", "\"\U000e0080\U0010fffe\""},
      {"caf\u00e9 \u00b5s e\u0301", "\"caf\u00e9 \u00b5s e\u0301\""},
  };
  for (const Case& c : cases) EXPECT_EQ(debug_quoted(c.text), c.quoted) << c.quoted;
}

// Bytes that are not UTF-8 are shown one by one as \xNN, so that the text can
// be told exactly; a cut-short sequence is its bytes, and what follows it is
// read again from there.
TEST(DebugQuoted, WritesEachByteThatIsNotUtf8AsAHexEscape) {
  // E9 has no continuation byte after it, so only E9 is escaped and .svg is read normally.
  EXPECT_EQ(debug_quoted("caf\xe9.svg"), "\"caf\\xe9.svg\"");
  // The cut-short E2 82 is escaped byte by byte, then 'a' is read afresh as ASCII; the final C3
  // has nothing after it and is escaped alone.
  EXPECT_EQ(debug_quoted("\xe2\x82"
                         "a\xc3"),
            "\"\\xe2\\x82a\\xc3\"");
  EXPECT_EQ(debug_quoted("\xc0\xaf\xff"), "\"\\xc0\\xaf\\xff\"");  // an overlong form, a byte that starts nothing
}

// Plain where that is safe to write into a log; otherwise the debug form.
TEST(PlainOrDebugQuoted, QuotesOnlyTextsWithStrayBytesOrControls) {
  struct Case {
    std::string_view text;
    std::string_view shown;
  };
  // Quotes, backslashes and format characters such as the zero-width space leave a text plain; a
  // non-UTF-8 byte or a control such as LF, ESC or U+0085 switches it to the debug form, and the
  // empty text stays empty rather than becoming a pair of quotes.
  const Case cases[] = {
      {"/home/ana/clock.svg", "/home/ana/clock.svg"},
      {"caf\u00e9 \"1\" \\ \u200b.svg", "caf\u00e9 \"1\" \\ \u200b.svg"},
      {"", ""},
      {"caf\xe9.svg", "\"caf\\xe9.svg\""},
      {"two\nlines", "\"two\\nlines\""},
      {"\x1b[31mred", "\"\\u{1b}[31mred\""},
      {"a\u0085b", "\"a\\u{85}b\""},
  };
  for (const auto& c : cases) EXPECT_EQ(plain_or_debug_quoted(c.text), c.shown) << debug_quoted(c.text);
}

}  // namespace
}  // namespace quillmere::core
