// The dialog layer's own arithmetic: positions in 1/96 inch become pixels at
// the screen's DPI.
#include "win32/dialog.h"

#include <gtest/gtest.h>

namespace quillmere::windows::win32 {
namespace {

TEST(ToPixels, ScalesByTheDpiAndRoundsHalvesAwayFromZero) {
  struct Case {
    int units;
    double dpi;
    int pixels;
  };
  const Case cases[] = {
      {380, 96, 380},  {369, 96, 369},  {12, 120, 15}, {23, 144, 35},  // 34.5
      {369, 144, 554},                                                 // 553.5
      {-12, 120, -15}, {-23, 144, -35}, {0, 192, 0},   {1, 48, 1},     // 0.5
  };
  for (const auto& c : cases) EXPECT_EQ(to_pixels(c.units, c.dpi), c.pixels) << c.units << " at " << c.dpi;
}

}  // namespace
}  // namespace quillmere::windows::win32
