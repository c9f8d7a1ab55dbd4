#pragma once
// The clock renderer's tests in a window: the test face's points and colours
// as the window shows them, and the checks the tests share.
//
// The test face (fixtures/clock/test_face.svg) is 200 x 200 units; in the
// 320 x 240 window its face box is 288 x 216, so the drawing is shown at
// 216 x 216 pixels from (52, 12), 1.08 pixels a unit.

#include <string>

#include "gui/clock_test_support.h"

namespace quillmere::testing {

namespace svg = core::renderer::svg;
namespace gpu = core::platform::gpu;
using core::renderer::Preparing;

// Window pixels of points of the test face.
struct Point {
  int x, y;
};
constexpr Point outside_face{10, 120};
constexpr Point dial{116, 150};         // drawing (60, 128): nothing else there
constexpr Point lamp{84, 44};           // drawing (30, 30)
constexpr Point hand_up{160, 66};       // drawing (100, 50): the hand at second 0
constexpr Point hand_right{214, 120};   // drawing (150, 100): the hand at second 15
constexpr Point dot{235, 44};           // drawing (170, 30)
constexpr Point upright_bar{160, 174};  // drawing (100, 150): glyph frame 0 only
constexpr Point flat_bar{147, 185};     // drawing (88, 160): glyph frame 1 only
constexpr Point strip{160, 222};        // drawing (100, 194): the top layer

constexpr Colour clear_colour = 0x102030;
constexpr Colour dial_colour = 0x203040;
constexpr Colour lamp_colour = 0xffcc00;
constexpr Colour hand_colour = 0xe02020;
constexpr Colour green = 0x20c020;
constexpr Colour blue = 0x2060ff;
constexpr Colour white = 0xffffff;
constexpr Colour magenta = 0xff00ff;
constexpr Colour grey = 0x808080;

class ClockRenderer : public ClockTest {
 protected:
  void expect_colour(Point at, Colour expected, const char* what, int tolerance = 12) {
    const Colour seen = pixel(at.x, at.y);
    EXPECT_TRUE(near(seen, expected, tolerance))
        << what << " at (" << at.x << ", " << at.y << "): " << hex(seen) << ", expected " << hex(expected);
  }

  // Frames at `time` until neither a job nor a crossfade runs: the style of
  // that time is on screen at full size.
  void settle(svg::SvgClockRenderer& clock, const core::TimeSnapshot& time) {
    ASSERT_TRUE(render_until(clock, time, [&] {
      return !clock.restyle_running() && !clock.crossfade_running() && !clock.background_running() &&
             !clock.background_due() && !clock.frames_running();
    }));
  }

  // The lamp's show without its fade: each change of the lamp is a restyle
  // installed at once.
  void without_lamp_fade() {
    const std::string faded = R"(value="$second lt 30" fade="300")";
    ASSERT_NE(face.find(faded), std::string::npos);
    face.replace(face.find(faded), faded.size(), R"(value="$second lt 30")");
  }

  std::string face = read_fixture("clock/test_face.svg");
};

}  // namespace quillmere::testing
