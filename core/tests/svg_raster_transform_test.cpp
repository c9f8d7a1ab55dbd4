/*
 * Checks parse_transform_list on SVG transform lists. Empty or blank text gives the identity, and
 * items apply in list order, so scale(2) then translate(1 1) gives a translation of (2, 2). An
 * unclosed bracket, too many or no numbers, an unknown name, or a bad number gives no value.
 */
#include "svg/raster_transform.h"

#include <gtest/gtest.h>

namespace quillmere::core::svg {
namespace {

TEST(ParseTransformList, ReadsSvgTransformLists) {
  struct Case {
    const char* text;
    std::optional<Transform> expected;
  } cases[] = {
      {"", Transform{}},
      {"  ", Transform{}},
      {"translate(10)", Transform::translate(10, 0)},
      {"translate(10,-2.5e1)", Transform::translate(10, -25)},
      {"scale(2) translate(1 1)", Transform{2, 0, 0, 2, 2, 2}},
      {"scale(2 , 3),translate(+1 .5)", Transform{2, 0, 0, 3, 2, 1.5}},
      {"matrix(1 2 3 4 5 6)", Transform{1, 2, 3, 4, 5, 6}},
      {"translate(1", std::nullopt},
      {"translate(1 2 3)", std::nullopt},
      {"spin(4)", std::nullopt},
      {"scale()", std::nullopt},
      {"translate(1e)", std::nullopt},
      {"translate(nan)", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_transform_list(c.text), c.expected);
  }
  // rotate(90 10 0) turns a quarter turn about (10, 0): the point (10, 5) lies 5 below that centre
  // and ends 5 to its left, at (5, 0).
  auto rotated = parse_transform_list("rotate(90 10 0)");
  ASSERT_TRUE(rotated);
  Point p = rotated->apply({10, 5});
  EXPECT_NEAR(p.x, 5, 1e-5);
  EXPECT_NEAR(p.y, 0, 1e-5);
}

}  // namespace
}  // namespace quillmere::core::svg
