/*
 * Checks find_bounds, which finds a rect by id in SVG text and reads its four numbers, and
 * apply_bounds, which writes a rect back as the root's viewBox, width and height. Table-driven
 * cases cover the number syntax accepted, the exact error text for each way a rect is refused, and
 * the exact rewritten text. Each case runs on a fresh document, so there is no order between
 * cases.
 */
#include "svg/bounds.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

namespace quillmere::core::svg {
namespace {

// The extra x prefix lets cases use prefixed attributes such as x:id, which must not count as the
// id.
std::string face_with(std::string_view body) {
  return fmt::format("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:x=\"urn:x\">{}</svg>", body);
}

TEST(FindBounds, ReadsThePlainNumbersOfTheRect) {
  struct Case {
    std::string_view body;
    BoundsRect expected;
  };
  // The third case shows the number syntax: " -1.5e1\t" reads as -15 with the blanks around it
  // dropped, "+.5" as 0.5, "5." as 5 and "1E2" as 100.
  const Case cases[] = {
      {"<rect id=\"frame\" x=\"1\" y=\"2\" width=\"30\" height=\"40.5\"/>", {1, 2, 30, 40.5f}},
      {"<rect id=\"frame\" width=\"30\" height=\"40\"/>", {0, 0, 30, 40}},  // x and y default to 0
      {"<rect id=\"frame\" x=\" -1.5e1\t\" y=\"+.5\" width=\"5.\" height=\"1E2\"/>", {-15, 0.5f, 5, 100}},
      {"<rect id=\"frame\" x=\"\xC2\xA0"
       "7\xE3\x80\x80\" width=\"1\" height=\"1\"/>",
       {7, 0, 1, 1}},  // Unicode blanks
      // Found inside the metadata block as anywhere else; a later rect with the same id loses.
      {"<metadata><rect id=\"frame\" width=\"3\" height=\"4\"/></metadata><rect id=\"frame\" width=\"9\" "
       "height=\"9\"/>",
       {0, 0, 3, 4}},
      // A prefixed id is not the id; a group without transform is fine.
      {"<rect x:id=\"frame\" width=\"9\" height=\"9\"/><g><rect id=\"frame\" width=\"2\" height=\"2\"/></g>",
       {0, 0, 2, 2}},
  };
  // Asserting success first stops the loop before dereferencing a failed result, and names the
  // body and message of the case that failed.
  for (const Case& c : cases) {
    const auto bounds = find_bounds(face_with(c.body), "frame");
    ASSERT_TRUE(bounds.ok()) << c.body << ": " << bounds.message();
    EXPECT_EQ(*bounds, c.expected) << c.body;
  }
}

// Non-finite values are accepted for x and y; the Errors cases show the same words refused only
// for width and height.
TEST(FindBounds, ReadsTheFloatWords) {
  const auto words = find_bounds(face_with("<rect id=\"b\" x=\"-INF\" y=\"nan\" width=\"1e1\" height=\"+2\"/>"), "b");
  ASSERT_TRUE(words.ok()) << words.message();
  EXPECT_EQ(words->x, -INFINITY);
  // NaN compares unequal to itself, so it is checked with isnan rather than EXPECT_EQ.
  EXPECT_TRUE(std::isnan(words->y));
  EXPECT_EQ(words->width, 10);
  EXPECT_EQ(words->height, 2);
}

TEST(FindBounds, Errors) {
  struct Case {
    std::string_view body;
    std::string_view message;
  };
  // Refusals come in a fixed order: no element, not a rect, a transform on the rect or an
  // ancestor, then each number in x, y, width, height order, then the size check. An empty
  // transform attribute still counts as a transform. A missing x or y defaults to 0, but an empty
  // one or a missing width or height reads as not a plain number.
  const Case cases[] = {
      {"<rect width=\"1\" height=\"1\"/>", "bounds \"frame\": there is no element with this id"},
      {"<g id=\"frame\"/>", "bounds \"frame\" must be a <rect>"},
      {"<g transform=\"\"><rect id=\"frame\" width=\"1\" height=\"1\"/></g>",
       "bounds \"frame\" must not be transformed"},
      {"<rect id=\"frame\" transform=\"scale(1)\" width=\"1\" height=\"1\"/>",
       "bounds \"frame\" must not be transformed"},
      {"<rect id=\"frame\" width=\"10px\" height=\"1\"/>", "bounds \"frame\" needs width as a plain number"},
      {"<rect id=\"frame\" x=\"a\"/>", "bounds \"frame\" needs x as a plain number"},  // x before the missing width
      {"<rect id=\"frame\" y=\"\" width=\"1\" height=\"1\"/>", "bounds \"frame\" needs y as a plain number"},
      {"<rect id=\"frame\" width=\"1\"/>", "bounds \"frame\" needs height as a plain number"},
      {"<rect id=\"frame\" width=\"1\" height=\"1 2\"/>", "bounds \"frame\" needs height as a plain number"},
      {"<rect id=\"frame\" width=\"0x10\" height=\"1\"/>", "bounds \"frame\" needs width as a plain number"},
      {"<rect id=\"frame\" width=\"1,5\" height=\"1\"/>", "bounds \"frame\" needs width as a plain number"},
      {"<rect id=\"frame\" width=\".\" height=\"1\"/>", "bounds \"frame\" needs width as a plain number"},
      {"<rect id=\"frame\" width=\"1e\" height=\"1\"/>", "bounds \"frame\" needs width as a plain number"},
      {"<rect id=\"frame\" width=\"nan(1)\" height=\"1\"/>", "bounds \"frame\" needs width as a plain number"},
      {"<rect id=\"frame\" width=\"0\" height=\"1\"/>", "bounds \"frame\" must have a width and a height"},
      {"<rect id=\"frame\" width=\"1\" height=\"-2\"/>", "bounds \"frame\" must have a width and a height"},
      {"<rect id=\"frame\" width=\"NaN\" height=\"1\"/>", "bounds \"frame\" must have a width and a height"},
      // Sides that are not finite, written so or out of float range, and a
      // side too small for a float.
      {"<rect id=\"frame\" width=\"inf\" height=\"50\"/>", "bounds \"frame\" must have a width and a height"},
      {"<rect id=\"frame\" width=\"1\" height=\"Infinity\"/>", "bounds \"frame\" must have a width and a height"},
      {"<rect id=\"frame\" width=\"1e40\" height=\"1\"/>", "bounds \"frame\" must have a width and a height"},
      {"<rect id=\"frame\" width=\"1\" height=\"1e-50\"/>", "bounds \"frame\" must have a width and a height"},
      {"<rect id=\"frame\" width=\"1\" height=\"1\">", "Failed to parse SVG: mismatched tag at line 1, column 97"},
  };
  // ASSERT_FALSE ends the loop at the first body that unexpectedly succeeds, so message() is never
  // read from a success.
  for (const Case& c : cases) {
    const auto bounds = find_bounds(face_with(c.body), "frame");
    ASSERT_FALSE(bounds.ok()) << c.body;
    EXPECT_EQ(bounds.message(), c.message) << c.body;
  }
}

// Each id is looked up in an empty root, so every case fails with "no element", and only the
// quoting of the id in the message is checked.
TEST(FindBounds, QuotesTheIdInMessages) {
  struct Case {
    std::string_view id;
    std::string_view message;
  };
  // The second id is built with an explicit length of 8 so the trailing NUL is part of it; the
  // literal alone would stop before it.
  const Case cases[] = {
      {"a\"b\\c", "bounds \"a\\\"b\\\\c\": there is no element with this id"},
      {std::string_view("t\tr\rn\n0\0", 8), "bounds \"t\\tr\\rn\\n0\\0\": there is no element with this id"},
      {"bell\x07", "bounds \"bell\\u{7}\": there is no element with this id"},
      {"e\xCC\x81", "bounds \"e\\u{301}\": there is no element with this id"},  // a combining mark
      // Characters that do not print: a no-break space, a format character.
      {"a\xC2\xA0"
       "b\xE2\x80\x8B",
       "bounds \"a\\u{a0}b\\u{200b}\": there is no element with this id"},
      {"caf\xC3\xA9", "bounds \"caf\xC3\xA9\": there is no element with this id"},
  };
  for (const Case& c : cases) EXPECT_EQ(find_bounds("<svg/>", c.id).message(), c.message);
}

// Whatever its prefix or quoting, any width, height or viewBox on the root is removed with the
// white space before it. The three new attributes come first in viewBox, width, height order, and
// the remaining attributes follow unchanged.
TEST(ApplyBounds, RewritesOnlyTheRootsSizeAttributes) {
  struct Case {
    std::string_view before;
    std::string_view after;
  };
  const Case cases[] = {
      // Nothing to replace: only inserted.
      {"<svg xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"5\"/></svg>",
       "<svg viewBox=\"0 0 100 50.5\" width=\"100\" height=\"50.5\" xmlns=\"http://www.w3.org/2000/svg\"><rect "
       "width=\"5\"/></svg>"},
      // version stays, after the three new attributes.
      {"<svg version=\"1.1\" viewBox=\"0 0 1 1\" width=\"1\"></svg>",
       "<svg viewBox=\"0 0 100 50.5\" width=\"100\" height=\"50.5\" version=\"1.1\"></svg>"},
      // All three go with the white space before them, whatever the prefix.
      {"<svg\n  width='1in'\n\theight = \"2\"  x:viewBox=\"0 0 9 9\" xmlns:x=\"urn:x\"\n>&#x20;</svg>",
       "<svg viewBox=\"0 0 100 50.5\" width=\"100\" height=\"50.5\" xmlns:x=\"urn:x\"\n>&#x20;</svg>"},
      {"<svg/>", "<svg viewBox=\"0 0 100 50.5\" width=\"100\" height=\"50.5\"/>"},
      {"<svg width=\"3\"/>", "<svg viewBox=\"0 0 100 50.5\" width=\"100\" height=\"50.5\"/>"},
      // What lies before and after the root passes unchanged.
      {"<?xml version=\"1.0\"?>\n<!DOCTYPE svg [<!ENTITY w \"width\">]>\n<!-- a face -->\n<svg "
       "height=\"7\">&w;</svg>\n",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [<!ENTITY w \"width\">]>\n<!-- a face -->\n<svg viewBox=\"0 0 100 "
       "50.5\" width=\"100\" height=\"50.5\">&w;</svg>\n"},
  };
  // Every case writes the same rect, so the expected texts differ only in what surrounds the three
  // new attributes.
  for (const Case& c : cases) {
    const auto rewritten = apply_bounds(c.before, BoundsRect{0, 0, 100, 50.5f});
    ASSERT_TRUE(rewritten.ok()) << c.before << ": " << rewritten.message();
    EXPECT_EQ(*rewritten, c.after);
  }
}

// Each number is written in its shortest form that reads back as the same float: 0.1f comes out as
// "0.1", not with its full binary expansion.
TEST(ApplyBounds, WritesEachNumberShortest) {
  const auto rewritten = apply_bounds("<svg/>", BoundsRect{-12.25f, 0.1f, 1081.62f, 596});
  ASSERT_TRUE(rewritten.ok());
  EXPECT_EQ(*rewritten, "<svg viewBox=\"-12.25 0.1 1081.62 596\" width=\"1081.62\" height=\"596\"/>");
  // Large numbers too: the fewest digits, not every binary one.
  const auto large = apply_bounds("<svg/>", BoundsRect{0, 0, 1e10f, 3.4e38f});
  ASSERT_TRUE(large.ok());
  // The long digit strings show that large values are written out in full, with no exponent form.
  EXPECT_EQ(*large,
            "<svg viewBox=\"0 0 10000000000 340000000000000000000000000000000000000\" width=\"10000000000\" "
            "height=\"340000000000000000000000000000000000000\"/>");
}

// apply_bounds parses the text first, so an unclosed root fails with the parser's message instead
// of a rewritten text.
TEST(ApplyBounds, FailsOnTextThatDoesNotParse) {
  EXPECT_EQ(apply_bounds("<svg>", BoundsRect{0, 0, 1, 1}).message(),
            "Failed to parse SVG: no element found at line 1, column 6");
}

}  // namespace
}  // namespace quillmere::core::svg
