// The glyph renderer's arithmetic: the scale and offset of a set, where each
// frame is placed at a marker, the digit choice with its fades, the fade's
// progress and its uniform.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <limits>

#include "renderer/svg/element/glyph.h"

namespace quillmere::testing {
namespace {

using namespace core::renderer::svg;
using core::PixelRect;
using namespace std::chrono_literals;
namespace md = core::metadata;
using Instant = std::chrono::steady_clock::time_point;

GlyphFrame frame(float min_x, float min_y, float max_x, float max_y, float origin_x, float origin_y,
                 core::PixelSize size) {
  GlyphFrame f;
  f.content_min = {min_x, min_y};
  f.content_max = {max_x, max_y};
  f.origin = {origin_x, origin_y};
  f.width = size.width;
  f.height = size.height;
  return f;
}

TEST(GlyphSet, ScaleIsTheLimitingSideAndOffsetCentresTheDrawing) {
  EXPECT_FLOAT_EQ(glyph_scale({720, 540}, 360, 180), 2.0f);  // the width limits
  EXPECT_FLOAT_EQ(glyph_scale({720, 270}, 360, 180), 1.5f);  // the height limits
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FLOAT_EQ(glyph_scale({720, 540}, nan, 180), 3.0f);  // the other side stands in
  EXPECT_FLOAT_EQ(glyph_scale({720, 540}, 360, nan), 2.0f);

  // An odd difference leaves a half pixel: the offset is not rounded.
  const core::Point offset = glyph_offset({801, 600}, {720, 360});
  EXPECT_FLOAT_EQ(offset.x, 40.5f);
  EXPECT_FLOAT_EQ(offset.y, 120.0f);
}

TEST(GlyphSet, FramesOfDifferentWidthsCentreOnTheMarkerAndShareOneVerticalPlacement) {
  // Drawing units at scale 2 in a window whose drawing starts at (100, 50).
  // A narrow tall frame, a wide one, and a short one lower down; each picture
  // has a one-unit transparent border around its visible pixels.
  GlyphSet set;
  set.glyph_frames = {
      frame(11, 61, 21, 81, 10, 60, {24, 44}),
      frame(31, 61, 51, 81, 30, 60, {44, 44}),
      frame(61, 71, 71, 81, 60, 70, {24, 24}),
  };
  set.middle_y = middle_y(set.glyph_frames);
  EXPECT_FLOAT_EQ(set.middle_y, 71.0f);  // (61 + 81) / 2 over all frames
  set.scale = 2;
  set.offset = {100, 50};

  const core::Point marker{150, 40};
  const PixelRect narrow = frame_rect(set.glyph_frames[0], marker, set);
  const PixelRect wide = frame_rect(set.glyph_frames[1], marker, set);
  const PixelRect low = frame_rect(set.glyph_frames[2], marker, set);
  EXPECT_EQ(narrow, (PixelRect{100 + 2 * 144, 50 + 2 * 29, 24, 44}));
  EXPECT_EQ(wide, (PixelRect{100 + 2 * 139, 50 + 2 * 29, 44, 44}));
  EXPECT_EQ(low, (PixelRect{100 + 2 * 144, 50 + 2 * 39, 24, 24}));

  // The visible middle of every frame is the marker's x in window pixels.
  const float marker_x = marker.x * set.scale + set.offset.x;
  for (std::size_t k = 0; k < 3; ++k) {
    const PixelRect rect = frame_rect(set.glyph_frames[k], marker, set);
    const GlyphFrame& f = set.glyph_frames[k];
    const float visible_middle = rect.x + ((f.content_min.x + f.content_max.x) * 0.5f - f.origin.x) * set.scale;
    EXPECT_FLOAT_EQ(visible_middle, marker_x) << "frame " << k;
  }
  // The visible bottoms line up: one vertical placement for the set.
  EXPECT_EQ(narrow.y + 2 * 21, low.y + 2 * 11);
}

TEST(GlyphSet, BlankFramesTakeNoPartInTheVerticalPlacementAndLieOnTheMarker) {
  GlyphFrame blank = frame(0, 0, 0, 0, 0, 0, {1, 1});
  blank.blank = true;
  GlyphSet set;
  set.glyph_frames = {blank, frame(31, 61, 51, 81, 30, 60, {44, 44}), blank};
  set.middle_y = middle_y(set.glyph_frames);
  EXPECT_FLOAT_EQ(set.middle_y, 71.0f);  // the visible frame's alone, not pulled towards 0
  set.scale = 2;
  set.offset = {100, 50};
  EXPECT_EQ(frame_rect(blank, {150, 40}, set), (PixelRect{400, 130, 1, 1}));
  EXPECT_FLOAT_EQ(middle_y({blank, blank}), 0.0f);
}

TEST(GlyphSet, PlacementRoundsHalvesAwayFromZero) {
  GlyphSet set;
  set.glyph_frames = {frame(0, 0, 3, 2, 0, 0, {3, 2})};
  set.middle_y = middle_y(set.glyph_frames);
  set.scale = 1;
  set.offset = {0.5f, 0.0f};
  // x = -1.5 + 10 + 0.5 = 9 and y = 5 - 1 = 4 exactly; at (-0.5, 1.5)
  // x = -1.5 - 0.5 + 0.5 = -1.5 rounds to -2, y = 0.5 rounds to 1.
  EXPECT_EQ(frame_rect(set.glyph_frames[0], {10, 5}, set), (PixelRect{9, 4, 3, 2}));
  EXPECT_EQ(frame_rect(set.glyph_frames[0], {-0.5f, 1.5f}, set), (PixelRect{-2, 1, 3, 2}));
}

TEST(GlyphSet, EnclosingRectHoldsBoth) {
  EXPECT_EQ(enclosing_rect({10, 20, 5, 5}, {12, 18, 10, 4}), (PixelRect{10, 18, 12, 7}));
  EXPECT_EQ(enclosing_rect({-4, 0, 2, 2}, {-4, 0, 2, 2}), (PixelRect{-4, 0, 2, 2}));
}

// One frame's update of the digit: the frame's time as an offset from a start.
struct Step {
  std::chrono::milliseconds at;
  std::uint32_t digit;
  std::optional<std::uint32_t> fading_from;  // none: no fade after this step
  std::chrono::milliseconds fade_start = 0ms;
};

struct FadeCase {
  const char* name;
  std::optional<md::Duration> fade;
  std::vector<Step> steps;
};

TEST(DigitFade, ChangesStartFadesThatEndAtTheFirstUpdateAfterTheirTime) {
  const std::vector<FadeCase> cases = {
      {"the first choice never fades", 500ms, {{0ms, 3, std::nullopt}}},
      {"a change starts a fade, which ends at the first update at or after its end",
       500ms,
       {{0ms, 3, std::nullopt}, {100ms, 4, 3, 100ms}, {599ms, 4, 3, 100ms}, {600ms, 4, std::nullopt}}},
      {"a change within a fade starts a new one from the digit last chosen",
       500ms,
       {{0ms, 3, std::nullopt},
        {100ms, 4, 3, 100ms},
        {300ms, 5, 4, 300ms},
        {700ms, 5, 4, 300ms},
        {800ms, 5, std::nullopt}}},
      {"a fade of zero length: one fading frame, then the plain digit",
       0ms,
       {{0ms, 1, std::nullopt}, {16ms, 2, 1, 16ms}, {32ms, 2, std::nullopt}}},
      {"without a fade a change shows at once", std::nullopt, {{0ms, 1, std::nullopt}, {16ms, 2, std::nullopt}}},
      {"the same digit again starts nothing", 500ms, {{0ms, 7, std::nullopt}, {16ms, 7, std::nullopt}}},
  };
  const Instant start{};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DigitFade state;
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.at.count());
      state.choose(step.digit, c.fade, start + step.at);
      EXPECT_EQ(state.digit, step.digit);
      if (step.fading_from) {
        ASSERT_TRUE(state.fade_state.has_value());
        EXPECT_EQ(*state.fade_state, (FadeState{start + step.fade_start, *step.fading_from}));
      } else {
        EXPECT_FALSE(state.fade_state.has_value());
      }
    }
  }
}

TEST(DigitFade, ProgressRunsFromZeroToOneOverTheFade) {
  const Instant start = Instant{} + 3600s;
  const FadeState state{start, 3};
  EXPECT_FLOAT_EQ(fade_progress(state, 800ms, start), 0.0f);
  EXPECT_FLOAT_EQ(fade_progress(state, 800ms, start + 400ms), 0.5f);
  EXPECT_FLOAT_EQ(fade_progress(state, 800ms, start + 800ms), 1.0f);
  EXPECT_FLOAT_EQ(fade_progress(state, 800ms, start + 5s), 1.0f);
  EXPECT_FLOAT_EQ(fade_progress(state, 0ms, start), 1.0f);
}

TEST(DigitFade, UniformHoldsBothRectanglesTheProgressAndZeroPadding) {
  const core::renderer::Fade uniform = fade_uniform({10, -20, 30, 40}, {1, 2, 3, 4}, 0.25f);
  float floats[12];
  static_assert(sizeof floats == sizeof uniform);
  std::memcpy(floats, &uniform, sizeof floats);
  const float expected[12] = {10, -20, 30, 40, 1, 2, 3, 4, 0.25f, 0, 0, 0};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(floats[i], expected[i]) << "float " << i;
}

}  // namespace
}  // namespace quillmere::testing
