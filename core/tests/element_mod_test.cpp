// The element renderers' shared parts that need no GPU: frame counting, the
// factory's choice and its constructors' messages, the frame a formula
// picks, the rounding into pixels, the quad of a rectangle and the
// glyph-set cache.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "renderer/svg/element/glyph.h"
#include "renderer/svg/element/hand.h"
#include "renderer/svg/element/mod.h"
#include "renderer/svg/element/sprite.h"
#include "support/element_fixtures.h"

namespace quillmere::testing {
namespace {

using namespace core::renderer::svg;

std::string svg_with_ids(const std::vector<std::string>& ids) {
  std::string text = "<svg xmlns=\"http://www.w3.org/2000/svg\">";
  for (const auto& id : ids) text += "<g id=\"" + id + "\"/>";
  return text + "</svg>";
}

struct FrameCase {
  const char* name;
  std::string svg;
  const char* prefix;
  std::optional<std::uint32_t> count;
  const char* message;  // when count is none
};

TEST(CountFrames, CountsDistinctNumbersFromZeroWithoutGaps) {
  const std::vector<FrameCase> cases = {
      {"a repeated id counts once", svg_with_ids({"digit_0", "digit_1", "digit_1", "digit_2"}), "digit", 3, ""},
      {"a gap", svg_with_ids({"digit_0", "digit_2"}), "digit", std::nullopt,
       "frame digit_1 is missing: frames are numbered from 0 without gaps"},
      {"no zero", svg_with_ids({"digit_1"}), "digit", std::nullopt,
       "frame digit_0 is missing: frames are numbered from 0 without gaps"},
      {"a letter, a sign or nothing after the underscore is no frame",
       svg_with_ids({"digit_0", "digit_1a", "digit_+1", "digit_-1", "digit_", "digit", "digit_ 1"}), "digit", 1, ""},
      {"no frame at all names the first two", svg_with_ids({"hand", "digit_x"}), "digit", std::nullopt,
       "no frames digit_0, digit_1 and on in the drawing"},
      {"what follows the prefix's underscore must be all digits", svg_with_ids({"small_digit_3", "small_0"}), "small",
       1, ""},
      {"leading zeros read as the number", svg_with_ids({"f_0", "f_01", "f_002"}), "f", 3, ""},
      {"a number beyond 32 bits does not count", svg_with_ids({"f_0", "f_4294967296"}), "f", 1, ""},
      {"the largest 32-bit number is a frame, here one after a gap", svg_with_ids({"f_0", "f_4294967295"}), "f",
       std::nullopt, "frame f_1 is missing: frames are numbered from 0 without gaps"},
      {"the metadata block and defs take part",
       "<svg xmlns=\"http://www.w3.org/2000/svg\"><metadata><x id=\"d_1\"/></metadata>"
       "<defs><path id=\"d_0\"/></defs></svg>",
       "d", 2, ""},
      // The built-in face keeps outline paths and frame groups under the same ids.
      {"ids used twice, as outlines and as frames", svg_with_ids({"digit_0", "digit_1", "digit_0", "digit_1"}), "digit",
       2, ""},
      {"another prefix's frames are not counted", svg_with_ids({"digits_0", "digit_0"}), "digit", 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A context's index reads the text once and answers every prefix alike.
    FrameIndex index;
    ASSERT_FALSE(index.count(c.svg, "unused").ok());
    for (const auto& counted : {count_frames(c.svg, c.prefix), index.count(c.svg, c.prefix)}) {
      if (c.count) {
        ASSERT_TRUE(counted.ok()) << counted.message();
        EXPECT_EQ(*counted, *c.count);
      } else {
        ASSERT_FALSE(counted.ok());
        EXPECT_EQ(counted.message(), c.message);
      }
    }
  }
}

TEST(CountFrames, TextThatIsNotXmlFailsWithTheReadersMessage) {
  const std::string broken = "<svg><g id=\"digit_0\"></svg>";
  const auto counted = count_frames(broken, "digit");
  ASSERT_FALSE(counted.ok());
  EXPECT_TRUE(counted.message().starts_with("Failed to parse SVG: ")) << counted.message();
  FrameIndex index;
  for (int call = 0; call < 2; ++call) EXPECT_EQ(index.count(broken, "digit").message(), counted.message());
}

TEST(CreateElementRenderer, ChoosesTheRendererByTheElementsMotion) {
  auto hand = create_element_renderer(rotate_element("hand", "$second * 6"));
  auto glyph = create_element_renderer(glyph_element("hour", "$hour", "digit", core::Point{10, 20}));
  auto sprite = create_element_renderer(sprite_element("flap", "$second", "digit"));
  ASSERT_TRUE(hand.ok() && glyph.ok() && sprite.ok());
  EXPECT_NE(dynamic_cast<HandRenderer*>(hand->get()), nullptr);
  EXPECT_NE(dynamic_cast<GlyphRenderer*>(glyph->get()), nullptr);
  EXPECT_NE(dynamic_cast<SpriteRenderer*>(sprite->get()), nullptr);
  EXPECT_EQ((*hand)->pipeline_index(), 1);
  EXPECT_EQ((*glyph)->pipeline_index(), 0);
  EXPECT_EQ((*sprite)->pipeline_index(), 0);
  // Unprepared renderers neither ask for frames nor fail when driven.
  EXPECT_FALSE((*glyph)->needs_every_frame());
  EXPECT_FALSE((*sprite)->needs_every_frame());
}

TEST(CreateElementRenderer, ConstructorsRefuseElementsOfAnotherShape) {
  const auto rotate = rotate_element("hand", "$second * 6", core::Point{1.5f, 2});
  const auto sprite = sprite_element("flap", "$second", "digit");

  auto hand = HandRenderer::create(sprite);
  ASSERT_FALSE(hand.ok());
  EXPECT_EQ(hand.message(),
            "HandRenderer requires Rotate transform, got Sprite { value_expr: ValueExpression(\"$second\"), "
            "frames: \"digit\", glyphs: None }");

  auto not_sprite = SpriteRenderer::create(rotate);
  ASSERT_FALSE(not_sprite.ok());
  EXPECT_EQ(not_sprite.message(),
            "SpriteRenderer requires Sprite transform, got Rotate { angle_expr: ValueExpression(\"$second * 6\"), "
            "center: Some((1.5, 2)), pivot: None, orbit: None }");

  auto no_glyphs = GlyphRenderer::create(sprite);
  ASSERT_FALSE(no_glyphs.ok());
  EXPECT_EQ(no_glyphs.message(),
            "GlyphRenderer requires Sprite transform with glyphs, got Sprite { value_expr: "
            "ValueExpression(\"$second\"), frames: \"digit\", glyphs: None }");

  auto unresolved = create_element_renderer(glyph_element("hour", "$hour", "digit", std::nullopt));
  ASSERT_FALSE(unresolved.ok());
  EXPECT_EQ(unresolved.message(), "Marker 'slot' of element 'hour' was not resolved");
}

TEST(HandRenderer, NeedsEveryFrameOnlyWhenItsAngleReadsMilliseconds) {
  const struct {
    const char* angle;
    bool every_frame;
  } cases[] = {
      {"$second * 6", false},
      {"($second + $millisecond / 1000) * 6", true},
      {"90", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.angle);
    auto hand = HandRenderer::create(rotate_element("hand", c.angle));
    ASSERT_TRUE(hand.ok());
    EXPECT_EQ((*hand)->needs_every_frame(), c.every_frame);
  }
}

TEST(PickFrame, CutsTowardZeroAndStaysWithinTheFrames) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float value;
    std::size_t count;
    std::uint32_t frame;
  } cases[] = {
      {2.7f, 10, 2},  {9.0f, 10, 9}, {10.0f, 10, 9}, {1e20f, 10, 9}, {-0.5f, 10, 0},
      {-3.0f, 10, 0}, {nan, 10, 0},  {3.0f, 0, 0},   {0.0f, 1, 0},   {5.0f, 1, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pick_frame(c.value, c.count), c.frame) << c.value << " of " << c.count;
  }
}

// What a view shows of one part from `start` on: a frame there, then one
// every 16 ms for as long as the part asks for frames (at most to the end of
// the second). Each entry is the millisecond of a frame and the frame shown.
std::vector<std::pair<std::uint32_t, std::uint32_t>> frames_drawn(const md::ValueExpression& formula, std::size_t count,
                                                                  FrameLookahead& lookahead, core::TimeSnapshot start) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> drawn;
  for (core::TimeSnapshot time = start; time.millisecond < 1000; time.millisecond += 16) {
    const std::uint32_t frame = pick_frame(formula.number_at(time), count);
    lookahead.after_update(formula, time, frame, count);
    drawn.emplace_back(time.millisecond, frame);
    if (!lookahead.moving()) break;
  }
  return drawn;
}

// The frames among `drawn` that differ from the one before.
std::vector<std::uint32_t> changes(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& drawn) {
  std::vector<std::uint32_t> frames;
  for (const auto& [ms, frame] : drawn)
    if (frames.empty() || frames.back() != frame) frames.push_back(frame);
  return frames;
}

TEST(FrameLookahead, ATurnThatStartsAtAFrameIsFollowedStepByStepToItsRest) {
  // Eight steps of 24 ms, then the card rests on frame 10: longer than the
  // 16 ms between frames, so some frames of a step show nothing new.
  const auto turn = formula("if($millisecond lt 192, $millisecond / 24, 10)");
  FrameLookahead lookahead(turn);
  core::TimeSnapshot time{std::chrono::year{2024} / 12 / 24, 10, 20, 0, 5};
  const auto drawn = frames_drawn(turn, 11, lookahead, time);
  EXPECT_EQ(changes(drawn), (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 10}));
  ASSERT_FALSE(drawn.empty());
  EXPECT_EQ(drawn.back(), (std::pair<std::uint32_t, std::uint32_t>{197, 10}));  // the first frame at rest
  EXPECT_FALSE(lookahead.moving());

  // At rest it stays at rest for the rest of the second; the next second's
  // turn starts again with its first frame.
  time.millisecond = 600;
  EXPECT_EQ(frames_drawn(turn, 11, lookahead, time).size(), 1u);
  time.second = 1;
  time.millisecond = 5;
  EXPECT_EQ(changes(frames_drawn(turn, 11, lookahead, time)).size(), 9u);
}

TEST(FrameLookahead, OnlyAFormulaThatReadsTheMillisecondsAsksForFrames) {
  const struct {
    const char* formula;
    std::uint32_t start_ms;
    std::vector<std::uint32_t> changes;
  } cases[] = {
      {"$second % 2", 5, {1}},                       // changes at boundaries only
      {"$millisecond * 0", 5, {0}},                  // reads them, never changes
      {"if($millisecond lt 100, 0, 1)", 5, {0, 1}},  // one change ahead: followed to it
      {"if($millisecond lt 100, 0, 1)", 500, {1}},   // nothing left in the second
      {"$millisecond / 250", 5, {0, 1, 2, 3}},       // steps longer than a frame
      {"$millisecond / 250 + 10", 5, {4}},           // above the last frame: the last
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.formula);
    const auto expression = formula(c.formula);
    FrameLookahead lookahead(expression);
    const core::TimeSnapshot start{std::chrono::year{2024} / 12 / 24, 10, 20, 1, c.start_ms};
    const auto drawn = frames_drawn(expression, 5, lookahead, start);
    EXPECT_EQ(changes(drawn), c.changes);
    EXPECT_FALSE(lookahead.moving());
  }
}

TEST(PixelRounding, HalvesGoAwayFromZeroAndValuesSaturate) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(round_to_i32(1042.5f), 1043);
  EXPECT_EQ(round_to_i32(-2.5f), -3);
  EXPECT_EQ(round_to_i32(-2.4f), -2);
  EXPECT_EQ(round_to_i32(nan), 0);
  EXPECT_EQ(round_to_i32(3e9f), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(round_to_i32(-3e9f), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(round_to_u32(150.75f), 151u);
  EXPECT_EQ(round_to_u32(0.5f), 1u);
  EXPECT_EQ(round_to_u32(-7.0f), 0u);
  EXPECT_EQ(round_to_u32(nan), 0u);
  EXPECT_EQ(round_to_u32(5e9f), std::numeric_limits<std::uint32_t>::max());
  EXPECT_EQ(truncate_to_u32(0.99f), 0u);
  EXPECT_EQ(truncate_to_u32(4294967040.0f), 4294967040u);
}

TEST(RectQuad, PlacesARectangleInClipSpaceWithTheTextureUpright) {
  // The whole window is the shared quad the layers are drawn with.
  const auto whole = rect_quad({0, 0, 800, 600}, {800, 600});
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(whole[i].position, core::renderer::initial_quad[i].position) << "vertex " << i;
    EXPECT_EQ(whole[i].tex_coords, core::renderer::initial_quad[i].tex_coords) << "vertex " << i;
  }
  // The middle quarter of an 800 x 600 window.
  const auto middle = rect_quad({200, 150, 400, 300}, {800, 600});
  EXPECT_EQ(middle[0].position, (std::array{-0.5f, -0.5f, 0.0f}));  // bottom-left
  EXPECT_EQ(middle[1].position, (std::array{0.5f, -0.5f, 0.0f}));   // bottom-right
  EXPECT_EQ(middle[2].position, (std::array{0.5f, 0.5f, 0.0f}));    // top-right
  EXPECT_EQ(middle[3].position, (std::array{-0.5f, 0.5f, 0.0f}));   // top-left
  // A rectangle partly left of and above the window.
  const auto outside = rect_quad({-100, -60, 100, 60}, {200, 120});
  EXPECT_EQ(outside[3].position, (std::array{-2.0f, 2.0f, 0.0f}));
  EXPECT_EQ(outside[1].position, (std::array{-1.0f, 1.0f, 0.0f}));
}

TEST(GlyphSetCache, BuildsEachPrefixOnceWhileOthersWait) {
  GlyphSetCache cache;
  std::atomic<int> builds = 0;
  const GlyphSetCache::Build build = [&]() -> Result<std::shared_ptr<const GlyphSet>> {
    ++builds;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // others arrive meanwhile
    return std::make_shared<const GlyphSet>();
  };
  std::vector<std::shared_ptr<const GlyphSet>> found(6);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < found.size(); ++i) {
    threads.emplace_back([&, i] { found[i] = *cache.find_or_build("digit", false, build); });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(builds, 1);
  for (const auto& set : found) EXPECT_EQ(set, found[0]);
  EXPECT_NE(*cache.find_or_build("small", false, build), found[0]);
  EXPECT_EQ(builds, 2);
  EXPECT_EQ(cache.size(), 2u);
}

TEST(GlyphSetCache, AFailedBuildStoresNothingAndAnInterruptedOnePoisonsTheCache) {
  GlyphSetCache cache;
  const auto failed = cache.find_or_build("digit", false,
                                          [] { return Result<std::shared_ptr<const GlyphSet>>(error("no")); });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.message(), "no");
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_TRUE(cache.find_or_build("digit", false, [] { return std::make_shared<const GlyphSet>(); }).ok());

  EXPECT_THROW((void)cache.find_or_build(
                   "small", false,
                   []() -> Result<std::shared_ptr<const GlyphSet>> { throw std::runtime_error("out of memory"); }),
               std::runtime_error);
  // The lock was released; every later call, also for a stored prefix, is refused.
  for (const char* prefix : {"small", "digit"}) {
    const auto refused = cache.find_or_build(prefix, false, [] { return std::make_shared<const GlyphSet>(); });
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.message(), "Glyph set cache is poisoned");
  }
}

}  // namespace
}  // namespace quillmere::testing
