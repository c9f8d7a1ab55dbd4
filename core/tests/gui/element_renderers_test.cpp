// The hand and sprite renderers drawn as the clock pass draws them, and the
// failures of preparing a renderer.

#include <thread>

#include "gui/element_renderers_fixture.h"
#include "renderer/svg/element/glyph.h"
#include "renderer/svg/element/hand.h"
#include "renderer/svg/element/sprite.h"

namespace quillmere::testing {
namespace {

using namespace core::renderer::svg;
using core::PixelRect;
using namespace std::chrono_literals;

TEST_F(ElementRenderersTest, HandTurnsClockwiseAboutItsCentreAndAnOrbitKeepsUpright) {
  // Prepared on another thread, as a preparation does; drawn on this one.
  auto context = context_for({200, 100});
  auto hand = HandRenderer::create(rotate_element("hand", "90", core::Point{100, 50}));
  auto moon = HandRenderer::create(orbit_element("moon", "90", core::Point{130, 50}, core::Point{100, 50}));
  ASSERT_TRUE(hand.ok() && moon.ok());
  std::thread([&] {
    EXPECT_TRUE((*hand)->prepare(*context).ok());
    EXPECT_TRUE((*moon)->prepare(*context).ok());
  }).join();

  (*hand)->update(*queue_, at_second(0));
  (*moon)->update(*queue_, at_second(0));
  const auto bytes = render({hand->get(), moon->get()}, {200, 100});
  expect_pixels(bytes, {200, 100},
                {
                    {100, 20, none},  // where the hand pointed up
                    {120, 49, red},   // it points right now
                    {138, 50, red},
                    {100, 60, none},  // not down, not left
                    {80, 50, none},
                    {130, 46, none},   // the moon has left its place...
                    {100, 80, green},  // ...for a quarter of the circle clockwise
                    {96, 76, green},   // and is still square and upright
                    {104, 84, green},
                });
}

TEST_F(ElementRenderersTest, HandPrepareFailureKeepsTheOldPicture) {
  auto context = context_for({200, 100});
  auto hand = HandRenderer::create(rotate_element("hand", "0"));
  ASSERT_TRUE(hand.ok());
  ASSERT_TRUE((*hand)->prepare(*context).ok());

  const std::string without_hand = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"100\"/>";
  auto resized = context_for({200, 100}, without_hand);
  const auto failed = (*hand)->prepare(*resized);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.message(), "Element 'hand' not found in SVG");

  (*hand)->update(*queue_, at_second(0));
  expect_pixels(render({hand->get()}, {200, 100}), {200, 100}, {{100, 20, red}});
}

TEST_F(ElementRenderersTest, SpriteShowsTheFrameItsFormulaPicks) {
  auto context = context_for({200, 100});
  auto sprite = SpriteRenderer::create(sprite_element("flag", "$second % 2", "dot"));
  ASSERT_TRUE(sprite.ok());
  ASSERT_TRUE((*sprite)->prepare(*context).ok());
  EXPECT_EQ((*sprite)->frame_count(), 2u);

  // An update tells whether it picked another frame than the one before.
  EXPECT_FALSE((*sprite)->update(*queue_, at_second(0)));  // frame 0 from the start
  expect_pixels(render({sprite->get()}, {200, 100}), {200, 100}, {{20, 20, blue}, {180, 20, none}});
  EXPECT_TRUE((*sprite)->update(*queue_, at_second(1)));
  expect_pixels(render({sprite->get()}, {200, 100}), {200, 100}, {{20, 20, none}, {180, 20, yellow}});
  EXPECT_FALSE((*sprite)->update(*queue_, at_second(3)));
  EXPECT_FALSE((*sprite)->needs_every_frame());
}

TEST_F(ElementRenderersTest, SpritePrepareFailureKeepsTheOldFrames) {
  auto context = context_for({200, 100});
  auto sprite = SpriteRenderer::create(sprite_element("flag", "$second % 2", "dot"));
  ASSERT_TRUE(sprite.ok());
  ASSERT_TRUE((*sprite)->prepare(*context).ok());

  // Frame 1 is no group in the new drawing: the second frame fails after the
  // first was drawn.
  const std::string broken =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"100\">"
      "<g id=\"dot_0\"><rect width=\"5\" height=\"5\"/></g><rect id=\"dot_1\" width=\"5\" height=\"5\"/></svg>";
  auto resized = context_for({200, 100}, broken);
  const auto failed = (*sprite)->prepare(*resized);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.message(), "Failed to create sprite texture for digit 1: Element 'dot_1' must be a group <g>");

  EXPECT_EQ((*sprite)->frame_count(), 2u);
  (*sprite)->update(*queue_, at_second(0));
  expect_pixels(render({sprite->get()}, {200, 100}), {200, 100}, {{20, 20, blue}, {2, 2, none}});
}

TEST_F(ElementRenderersTest, HandReportsAMoveOnlyWhenItsTransformChanges) {
  auto context = context_for({200, 100});
  auto hand = HandRenderer::create(rotate_element("hand", "$second * 6", core::Point{100, 50}));
  ASSERT_TRUE(hand.ok());
  EXPECT_FALSE((*hand)->update(*queue_, at_second(0)));  // unprepared: nothing to write
  ASSERT_TRUE((*hand)->prepare(*context).ok());
  EXPECT_TRUE((*hand)->update(*queue_, at_second(0)));  // the new buffer is written
  EXPECT_FALSE((*hand)->update(*queue_, at_second(0)));
  EXPECT_TRUE((*hand)->update(*queue_, at_second(15)));
  expect_pixels(render({hand->get()}, {200, 100}), {200, 100}, {{138, 50, red}, {100, 20, none}});
  ASSERT_TRUE((*hand)->prepare(*context).ok());
  EXPECT_TRUE((*hand)->update(*queue_, at_second(15)));  // prepared again: written again
  expect_pixels(render({hand->get()}, {200, 100}), {200, 100}, {{138, 50, red}, {100, 20, none}});
}

TEST_F(ElementRenderersTest, PrepareFailuresGiveTheirTexts) {
  auto context = context_for({200, 100});
  auto sprite = SpriteRenderer::create(sprite_element("flag", "$second", "nothing"));
  auto glyph = GlyphRenderer::create(glyph_element("hour", "$second", "nothing", core::Point{0, 0}));
  // `hand` is a frame of its own prefix with nothing to show: a frame that
  // cannot be drawn.
  const std::string empty_frame =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"10\"><g id=\"gap_0\"/></svg>";
  auto empty_context = context_for({20, 10}, empty_frame);
  auto empty_sprite = SpriteRenderer::create(sprite_element("flag", "$second", "gap"));
  auto empty_glyph = GlyphRenderer::create(glyph_element("hour", "$second", "gap", core::Point{0, 0}));
  ASSERT_TRUE(sprite.ok() && glyph.ok() && empty_sprite.ok() && empty_glyph.ok());

  EXPECT_EQ((*sprite)->prepare(*context).message(), "no frames nothing_0, nothing_1 and on in the drawing");
  EXPECT_EQ((*glyph)->prepare(*context).message(), "no frames nothing_0, nothing_1 and on in the drawing");
  EXPECT_EQ((*empty_sprite)->prepare(*empty_context).message(),
            "Failed to create sprite texture for digit 0: Element 'gap_0' has no visible area");
  EXPECT_EQ((*empty_glyph)->prepare(*empty_context).message(), "Element 'gap_0' has no visible area");
  // The failed builds released the cache and stored nothing.
  EXPECT_EQ(context->glyph_sets.size(), 0u);
  auto digits = GlyphRenderer::create(glyph_element("hour", "$second", "digit", core::Point{0, 0}));
  EXPECT_TRUE((*digits)->prepare(*context).ok());
}

TEST_F(ElementRenderersTest, AFrameThatShowsNothingIsATransparentFrameOfItsSet) {
  // Frame 1 draws nothing, frame 2 only what is too faint to count; of the
  // set `faint` nothing shows at all, though it draws something.
  const std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"100\">"
      "<g id=\"card_0\"><rect x=\"140\" y=\"30\" width=\"20\" height=\"20\" fill=\"#0000ff\"/></g>"
      "<g id=\"card_1\"/>"
      "<g id=\"card_2\"><rect x=\"10\" y=\"10\" width=\"20\" height=\"20\" fill-opacity=\"0.02\"/></g>"
      "<g id=\"faint_0\"><rect width=\"20\" height=\"20\" fill-opacity=\"0.02\"/></g></svg>";
  auto context = context_for({200, 100}, svg);
  auto sprite = SpriteRenderer::create(sprite_element("flag", "$second", "card"));
  auto glyph = GlyphRenderer::create(glyph_element("hour", "$second", "card", core::Point{150, 40}));
  auto faint = GlyphRenderer::create(glyph_element("shade", "0", "faint", core::Point{50, 50}));
  ASSERT_TRUE(sprite.ok() && glyph.ok() && faint.ok());
  ASSERT_TRUE((*sprite)->prepare(*context).ok());
  ASSERT_TRUE((*glyph)->prepare(*context).ok());
  ASSERT_TRUE((*faint)->prepare(*context).ok());
  EXPECT_EQ((*sprite)->frame_count(), 3u);
  ASSERT_EQ((*glyph)->frame_rects().size(), 3u);
  EXPECT_EQ((*glyph)->frame_rects()[1], (PixelRect{150, 40, 1, 1}));  // on the marker
  EXPECT_EQ((*glyph)->frame_rects()[2], (PixelRect{150, 40, 1, 1}));

  for (std::uint32_t second : {0u, 1u, 2u}) {
    SCOPED_TRACE(second);
    (*sprite)->update(*queue_, at_second(second));
    (*glyph)->update(*queue_, at_second(second));
    (*faint)->update(*queue_, at_second(second));
    const Rgba shown = second == 0 ? blue : none;
    expect_pixels(render({sprite->get()}, {200, 100}), {200, 100}, {{150, 40, shown}, {100, 90, none}});
    expect_pixels(render({glyph->get(), faint->get()}, {200, 100}), {200, 100}, {{150, 40, shown}, {50, 50, none}});
  }
}

}  // namespace
}  // namespace quillmere::testing
