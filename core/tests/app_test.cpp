/*
 * Checks input_exit_reason, which turns a window event into the reason the run ends, or none. It
 * records the cursor's first position in the optional passed in. Keys, buttons, wheels and touch
 * end the run at once, while cursor moves end it only beyond the distance threshold.
 */
#include "app.h"

#include <gtest/gtest.h>

namespace quillmere::core {
namespace {

using Kind = platform::WindowEvent::Kind;

platform::WindowEvent event(Kind kind, double x = 0, double y = 0, bool synthetic = false) {
  // Zero-initialised first, so any field the helper does not set is zero.
  platform::WindowEvent e{};
  e.kind = kind;
  e.x = x;
  e.y = y;
  e.synthetic = synthetic;
  return e;
}

TEST(InputExitReason, KeysButtonsWheelsAndTouchEndTheRun) {
  std::optional<CursorPosition> first;
  EXPECT_EQ(input_exit_reason(event(Kind::Keyboard), first), "key pressed");
  // A synthetic key event gives no reason.
  EXPECT_EQ(input_exit_reason(event(Kind::Keyboard, 0, 0, true), first), std::nullopt);  // made up on focus
  EXPECT_EQ(input_exit_reason(event(Kind::MouseButton), first), "mouse or touch input");
  EXPECT_EQ(input_exit_reason(event(Kind::MouseWheel), first), "mouse or touch input");
  EXPECT_EQ(input_exit_reason(event(Kind::Touch), first), "mouse or touch input");
  EXPECT_EQ(input_exit_reason(event(Kind::Resized), first), std::nullopt);
  EXPECT_EQ(first, std::nullopt);
}

TEST(InputExitReason, TheCursorMustMoveMoreThanTenPixelsFromItsFirstPosition) {
  std::optional<CursorPosition> first;
  EXPECT_EQ(input_exit_reason(event(Kind::CursorMoved, 100, 100), first), std::nullopt);  // only recorded
  EXPECT_EQ(first, (CursorPosition{100, 100}));
  EXPECT_EQ(input_exit_reason(event(Kind::CursorMoved, 110, 100), first), std::nullopt);  // exactly 10
  // Distance is measured straight from the first position: offsets 6 and 8 give sqrt(36 + 64) =
  // 10, which is not more than 10.
  EXPECT_EQ(input_exit_reason(event(Kind::CursorMoved, 106, 108), first), std::nullopt);  // 10 on a slant
  // 0.01 past 10 already ends the run, so the test is strictly greater.
  EXPECT_EQ(input_exit_reason(event(Kind::CursorMoved, 110.01, 100), first), "mouse moved");
  EXPECT_EQ(first, (CursorPosition{100, 100}));  // the first position stays
}

}  // namespace
}  // namespace quillmere::core
