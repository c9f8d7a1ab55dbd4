// The glyph renderer drawn as the clock pass draws it: where its frames lie,
// their pixels, and the fade from one frame to the next.

#include <thread>

#include <fmt/format.h>

#include "gui/element_renderers_fixture.h"
#include "renderer/svg/element/first_frames.h"
#include "renderer/svg/element/glyph.h"
#include "renderer/svg/element/pictures.h"
#include "timing.h"

namespace quillmere::testing {
namespace {

using namespace core::renderer::svg;
using core::PixelRect;
using namespace std::chrono_literals;

class GlyphTest : public ElementRenderersTest {
 protected:
  // A clock the test moves by hand.
  FadeClock clock() {
    return [this] { return now_; };
  }
  std::chrono::steady_clock::time_point now_{std::chrono::hours(1)};
};

TEST_F(GlyphTest, FramesAreCentredOnTheMarkerAtOneCommonHeight) {
  auto context = context_for({200, 100});
  auto glyph = GlyphRenderer::create(glyph_element("hour", "$second", "digit", core::Point{150, 40}));
  ASSERT_TRUE(glyph.ok());
  ASSERT_TRUE((*glyph)->prepare(*context).ok());
  // The set's visible height runs from 60 to 80: its middle, 70, lies on the
  // marker's 40; each frame's own middle lies on the marker's 150.
  EXPECT_EQ((*glyph)->frame_rects(), (std::vector<PixelRect>{{145, 30, 10, 20}, {140, 30, 20, 20}, {145, 40, 10, 10}}));

  // Nothing is drawn before the first update.
  expect_pixels(render({glyph->get()}, {200, 100}), {200, 100}, {{150, 40, none}});
  const struct {
    std::uint32_t second;
    std::vector<Probe> probes;
  } frames[] = {
      {0, {{146, 31, red}, {154, 49, red}, {144, 40, none}, {5, 70, none}}},
      {1, {{141, 31, blue}, {159, 49, blue}, {139, 40, none}}},
      {2, {{146, 41, green}, {150, 38, none}}},
      {7, {{146, 41, green}}},  // above the last frame: the last
  };
  for (const auto& frame : frames) {
    SCOPED_TRACE(frame.second);
    (*glyph)->update(*queue_, at_second(frame.second));
    expect_pixels(render({glyph->get()}, {200, 100}), {200, 100}, frame.probes);
    EXPECT_FALSE((*glyph)->needs_every_frame());  // no fade
  }
}

// The clock's first frames are drawn first, with every frame that might
// reach higher or lower than they do; the set finished later keeps their
// textures and places every frame where a set drawn whole does, and a part
// can tell that a frame it would show is not drawn yet.
TEST_F(GlyphTest, TheFirstFramesComeFirstAndTheFinishedSetPlacesEveryFrameAsAWholeOne) {
  // Frame 1 lies within frame 0's height, frame 2 reaches beyond it.
  const std::string face = R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100">
    <g id="card_0"><rect x="0" y="60" width="10" height="20" fill="#ff0000"/></g>
    <g id="card_1"><rect x="20" y="65" width="20" height="10" fill="#0000ff"/></g>
    <g id="card_2"><rect x="50" y="50" width="10" height="40" fill="#00ff00"/></g></svg>)";
  // Ten o'clock: seconds 0 to 2 in the first frames' span.
  const auto from = std::chrono::sys_days{std::chrono::year{2024} / 12 / 24} + 10h;
  const struct {
    const char* value;
    std::uint32_t first;  // the frame of the first seconds
    std::vector<bool> missing;
  } cases[] = {
      {"if($second lt 30, 0, 1)", 0, {false, true, false}},
      {"if($second lt 30, 2, 1)", 2, {true, true, false}},
      {"if($second lt 30, 1, 0)", 1, {false, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const auto element = glyph_element("hour", c.value, "card", core::Point{150, 40});
    auto whole_context = context_for({200, 100}, face);
    auto whole = GlyphRenderer::create(element);
    ASSERT_TRUE(whole.ok());
    ASSERT_TRUE((*whole)->prepare(*whole_context).ok());

    auto context = context_for({200, 100}, face);
    context->first_frames = std::make_shared<const FirstFrames>(FirstFrames::picked(
        {element}, context->svg_text, context->frames, std::chrono::system_clock::time_point(from)));
    auto glyph = GlyphRenderer::create(element);
    ASSERT_TRUE(glyph.ok());
    ASSERT_TRUE((*glyph)->prepare(*context).ok());
    const auto first = (*glyph)->glyph_set();
    std::vector<bool> missing;
    for (const GlyphFrame& frame : first->glyph_frames) missing.push_back(frame.missing);
    EXPECT_EQ(missing, c.missing);
    EXPECT_EQ((*glyph)->unfinished_set() == first, !first->complete());
    EXPECT_FALSE((*glyph)->lacks_frame_at(at_second(10)));
    EXPECT_EQ((*glyph)->lacks_frame_at(at_second(40)), c.missing[1]);
    EXPECT_EQ(first->middle_y, (*whole)->glyph_set()->middle_y);
    if (first->complete()) {
      EXPECT_EQ((*glyph)->frame_rects(), (*whole)->frame_rects());
      continue;
    }

    context->first_frames.reset();
    auto finished = build_glyph_set(*context, "card", true, first.get());
    ASSERT_TRUE(finished.ok()) << finished.message();
    ASSERT_TRUE((*finished)->complete());
    EXPECT_EQ((*finished)->glyph_frames[c.first].texture.texture, first->glyph_frames[c.first].texture.texture);
    (*glyph)->update(*queue_, at_second(10));
    (*glyph)->finish_set({{first, *finished}});
    EXPECT_EQ((*glyph)->glyph_set(), *finished);
    EXPECT_EQ((*glyph)->frame_rects(), (*whole)->frame_rects());
    EXPECT_EQ((*glyph)->digit(), c.first) << "what is shown stays";
    EXPECT_FALSE((*glyph)->unfinished_set());
    EXPECT_FALSE((*glyph)->lacks_frame_at(at_second(40)));
    (*glyph)->update(*queue_, at_second(40));
    (*whole)->update(*queue_, at_second(40));
    EXPECT_EQ(render({glyph->get()}, {200, 100}), render({whole->get()}, {200, 100}));
  }
}

TEST_F(GlyphTest, AFrameShowsItsPictureTexelForTexelWhereverTheMarkerLies) {
  // Soft-edged frames, so that a frame drawn off whole pixels or stretched
  // would show mixed texels.
  const std::string face = R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100">
    <g id="blob_0"><circle cx="30.3" cy="40.6" r="7.3" fill="#ff8000" fill-opacity="0.7"/></g>
    <g id="blob_1"><ellipse cx="60.5" cy="42.2" rx="11.1" ry="5.4" fill="#2080ff"/></g></svg>)";
  for (const core::Point marker : {core::Point{150, 40}, core::Point{73.4, 51.7}, core::Point{12.5, 20.5}}) {
    for (const std::uint32_t width : {200u, 333u}) {
      SCOPED_TRACE(::testing::Message() << marker.x << "," << marker.y << " in " << width);
      const std::uint32_t height = width / 2;
      auto context = context_for({width, height}, face);
      auto glyph = GlyphRenderer::create(glyph_element("blob", "$second % 2", "blob", marker));
      ASSERT_TRUE(glyph.ok());
      ASSERT_TRUE((*glyph)->prepare(*context).ok());
      for (std::uint32_t second : {0u, 1u}) {
        (*glyph)->update(*queue_, at_second(second));
        const auto shown = render({glyph->get()}, {width, height});
        const PixelRect rect = (*glyph)->frame_rects()[second];
        // The frame's picture as the rasteriser gives it.
        auto picture = frame_picture(*context, fmt::format("blob_{}", second), (*glyph)->glyph_set()->scale);
        ASSERT_TRUE(picture.ok()) << picture.message();
        ASSERT_EQ(picture->pixmap.width, rect.width);
        const auto& texels = picture->pixmap.data;
        int worst = 0;
        for (std::uint32_t y = 0; y < height; ++y)
          for (std::uint32_t x = 0; x < width; ++x) {
            const std::int64_t u = std::int64_t{x} - rect.x, v = std::int64_t{y} - rect.y;
            const bool inside = u >= 0 && v >= 0 && u < rect.width && v < rect.height;
            for (std::size_t c = 0; c < 4; ++c) {
              const int expected = inside ? texels[(v * rect.width + u) * 4 + c] : 0;
              worst = std::max(worst, std::abs(expected - int(shown[(std::size_t{y} * width + x) * 4 + c])));
            }
          }
        EXPECT_EQ(worst, 0);
      }
    }
  }
}

TEST_F(GlyphTest, AFadeMixesTheTwoPicturesTexelForTexel) {
  // Soft-edged frames whose pictures hold clear pixels around their ink
  // (the clear square widens each frame's bounds).
  const std::string face = R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100">
    <g id="blob_0"><rect x="10" y="20" width="40" height="40" fill="#000" fill-opacity="0"/>
      <circle cx="30.3" cy="40.6" r="7.3" fill="#ff8000" fill-opacity="0.7"/></g>
    <g id="blob_1"><rect x="40" y="30" width="44" height="30" fill="#000" fill-opacity="0"/>
      <ellipse cx="60.5" cy="42.2" rx="11.1" ry="5.4" fill="#2080ff"/></g></svg>)";
  for (const core::Point marker : {core::Point{150, 40}, core::Point{73.4, 51.7}}) {
    SCOPED_TRACE(::testing::Message() << marker.x << "," << marker.y);
    const core::PixelSize window{333, 166};
    auto context = context_for(window, face);
    auto glyph = GlyphRenderer::create(glyph_element("blob", "$second % 2", "blob", marker, 1000ms), clock());
    ASSERT_TRUE(glyph.ok());
    ASSERT_TRUE((*glyph)->prepare(*context).ok());
    const auto& set = *(*glyph)->glyph_set();
    std::vector<core::svg::Pixmap> pictures;
    for (std::uint32_t k : {0u, 1u}) {
      auto picture = frame_picture(*context, fmt::format("blob_{}", k), set.scale);
      ASSERT_TRUE(picture.ok()) << picture.message();
      // The clear pixels around the ink are no part of the texture.
      EXPECT_LT(set.glyph_frames[k].texture_size.width, picture->pixmap.width);
      pictures.push_back(std::move(picture->pixmap));
    }
    (*glyph)->update(*queue_, at_second(0));
    (*glyph)->update(*queue_, at_second(1));
    now_ += 250ms;
    (*glyph)->update(*queue_, at_second(1));
    const auto shown = render({glyph->get()}, window);
    const auto texel = [&](std::uint32_t k, std::int64_t x, std::int64_t y, std::size_t c) -> float {
      const PixelRect rect = (*glyph)->frame_rects()[k];
      const std::int64_t u = x - rect.x, v = y - rect.y;
      if (u < 0 || v < 0 || u >= rect.width || v >= rect.height) return 0.0f;
      return pictures[k].pixel(static_cast<std::uint32_t>(u), static_cast<std::uint32_t>(v))[c];
    };
    int worst = 0;
    for (std::uint32_t y = 0; y < window.height; ++y)
      for (std::uint32_t x = 0; x < window.width; ++x)
        for (std::size_t c = 0; c < 4; ++c) {
          const float from = texel(0, x, y, c), to = texel(1, x, y, c);
          const float expected = from + (to - from) * 0.25f;
          const int got = shown[(std::size_t{y} * window.width + x) * 4 + c];
          worst = std::max(worst, static_cast<int>(std::lround(std::abs(expected - static_cast<float>(got)))));
        }
    EXPECT_LE(worst, 1);
  }
}

TEST_F(GlyphTest, AChangeFadesTheOldFrameIntoTheNewOne) {
  auto context = context_for({200, 100});
  auto glyph = GlyphRenderer::create(glyph_element("hour", "$second % 3", "digit", core::Point{150, 40}, 1000ms),
                                     clock());
  ASSERT_TRUE(glyph.ok());
  ASSERT_TRUE((*glyph)->prepare(*context).ok());

  EXPECT_TRUE((*glyph)->update(*queue_, at_second(0)));
  EXPECT_FALSE((*glyph)->needs_every_frame());  // the first digit never fades in
  expect_pixels(render({glyph->get()}, {200, 100}), {200, 100}, {{150, 40, red}, {142, 40, none}});
  EXPECT_FALSE((*glyph)->update(*queue_, at_second(0)));
  EXPECT_EQ((*glyph)->glyph_set()->fade_bind_group_count(), 0u);  // no fade has run

  EXPECT_TRUE((*glyph)->update(*queue_, at_second(1)));
  EXPECT_TRUE((*glyph)->needs_every_frame());
  EXPECT_EQ((*glyph)->glyph_set()->fade_bind_group_count(), 1u);  // the one pair that fades
  expect_pixels(render({glyph->get()}, {200, 100}), {200, 100}, {{150, 40, red}, {142, 40, none}});

  now_ += 500ms;
  EXPECT_TRUE((*glyph)->update(*queue_, at_second(1)));  // the fade moved on
  // Half way: where both frames lie their colours mix; where only the new
  // one lies it shows at half strength (premultiplied).
  expect_pixels(render({glyph->get()}, {200, 100}), {200, 100},
                {{150, 40, {128, 0, 128, 255}}, {142, 40, {0, 0, 128, 128}}, {150, 52, none}});

  now_ += 500ms;
  EXPECT_TRUE((*glyph)->update(*queue_, at_second(1)));  // the fade is over
  EXPECT_FALSE((*glyph)->needs_every_frame());
  expect_pixels(render({glyph->get()}, {200, 100}), {200, 100}, {{150, 40, blue}, {142, 40, blue}});
  EXPECT_FALSE((*glyph)->update(*queue_, at_second(1)));
}

TEST_F(GlyphTest, AFadePairsBindGroupIsMadeOnceForEveryRendererAndThread) {
  auto context = context_for({200, 100});
  auto first = GlyphRenderer::create(glyph_element("tens", "$second % 3", "digit", core::Point{150, 40}, 1000ms),
                                     clock());
  auto second = GlyphRenderer::create(glyph_element("units", "$second % 3", "digit", core::Point{50, 40}, 1000ms),
                                      clock());
  ASSERT_TRUE(first.ok() && second.ok());
  ASSERT_TRUE((*first)->prepare(*context).ok());
  ASSERT_TRUE((*second)->prepare(*context).ok());
  const auto set = (*first)->glyph_set();
  ASSERT_EQ(set, (*second)->glyph_set());

  // Threads asking for the same pair at once all get the one bind group.
  std::vector<std::shared_ptr<gpu::BindGroup>> found(8);
  std::vector<std::thread> threads;
  for (auto& group : found) threads.emplace_back([&] { group = set->fade_bind_group(0, 1); });
  for (auto& thread : threads) thread.join();
  ASSERT_NE(found[0], nullptr);
  EXPECT_EQ(found[0]->label(), "digit Fade 0 to 1");
  for (const auto& group : found) EXPECT_EQ(group, found[0]);
  EXPECT_EQ(set->fade_bind_group_count(), 1u);
  EXPECT_EQ(set->fade_bind_group(0, 3), nullptr);  // no frame 3
  EXPECT_EQ(set->fade_bind_group(3, 0), nullptr);

  // Both renderers' fades from 0 to 1 share it, and 1 to 2 adds one more.
  for (auto* glyph : {first->get(), second->get()}) {
    glyph->update(*queue_, at_second(0));
    glyph->update(*queue_, at_second(1));
  }
  EXPECT_EQ(set->fade_bind_group_count(), 1u);
  now_ += 500ms;
  for (auto* glyph : {first->get(), second->get()}) glyph->update(*queue_, at_second(1));
  expect_pixels(render({first->get(), second->get()}, {200, 100}), {200, 100},
                {{150, 40, {128, 0, 128, 255}}, {50, 40, {128, 0, 128, 255}}});
  (*first)->update(*queue_, at_second(2));
  EXPECT_EQ(set->fade_bind_group_count(), 2u);
}

TEST_F(GlyphTest, RenderersOfOnePrefixShareOneSetAndPlaceItAtTheirOwnMarkers) {
  auto context = context_for({200, 100});
  auto right = GlyphRenderer::create(glyph_element("tens", "0", "digit", core::Point{150, 40}));
  auto left = GlyphRenderer::create(glyph_element("units", "1", "digit", core::Point{50, 40}));
  ASSERT_TRUE(right.ok() && left.ok());
  // Both prepared at once, as renderers of two preparations would be if they
  // shared a cache: the set is still built once.
  std::thread other([&] { EXPECT_TRUE((*right)->prepare(*context).ok()); });
  EXPECT_TRUE((*left)->prepare(*context).ok());
  other.join();
  EXPECT_EQ((*right)->glyph_set(), (*left)->glyph_set());
  EXPECT_EQ(context->glyph_sets.size(), 1u);

  (*right)->update(*queue_, at_second(0));
  (*left)->update(*queue_, at_second(0));
  expect_pixels(render({right->get(), left->get()}, {200, 100}), {200, 100},
                {{150, 40, red}, {50, 40, blue}, {42, 40, blue}});
}

TEST_F(GlyphTest, RenderersOfOnePrefixThatFadeAndThatDoNotBothShowTheirFrames) {
  // The one that fades reads its frames where they lie, the other its packed
  // frames: each set is built once, and both show the same pixels.
  auto context = context_for({200, 100});
  auto fading = GlyphRenderer::create(glyph_element("tens", "1", "digit", core::Point{150, 40}, 1000ms), clock());
  auto still = GlyphRenderer::create(glyph_element("units", "1", "digit", core::Point{50, 40}));
  auto other_still = GlyphRenderer::create(glyph_element("other", "1", "digit", core::Point{100, 40}));
  ASSERT_TRUE(fading.ok() && still.ok() && other_still.ok());
  for (auto* glyph : {&fading, &still, &other_still}) ASSERT_TRUE((**glyph)->prepare(*context).ok());
  EXPECT_NE((*fading)->glyph_set(), (*still)->glyph_set());
  EXPECT_EQ((*still)->glyph_set(), (*other_still)->glyph_set());
  EXPECT_EQ(context->glyph_sets.size(), 2u);

  (*fading)->update(*queue_, at_second(0));
  (*still)->update(*queue_, at_second(0));
  expect_pixels(render({fading->get(), still->get()}, {200, 100}), {200, 100},
                {{141, 31, blue}, {159, 49, blue}, {41, 31, blue}, {59, 49, blue}, {139, 40, none}, {39, 40, none}});
}

TEST_F(GlyphTest, APreparationDuringAFadeEndsItAndShowsTheDigitAtTheNewSize) {
  auto small = context_for({200, 100});
  auto glyph = GlyphRenderer::create(glyph_element("hour", "$second % 3", "digit", core::Point{150, 40}, 1000ms),
                                     clock());
  ASSERT_TRUE(glyph.ok());
  ASSERT_TRUE((*glyph)->prepare(*small).ok());
  (*glyph)->update(*queue_, at_second(0));
  (*glyph)->update(*queue_, at_second(1));
  ASSERT_TRUE((*glyph)->needs_every_frame());
  const auto small_set = (*glyph)->glyph_set();

  // The resize's new context: the set is made again at twice the scale.
  auto large = context_for({400, 200});
  ASSERT_TRUE((*glyph)->prepare(*large).ok());
  EXPECT_FALSE((*glyph)->needs_every_frame());
  EXPECT_EQ((*glyph)->digit(), 1u);
  EXPECT_NE((*glyph)->glyph_set(), small_set);
  EXPECT_EQ((*glyph)->frame_rects()[1], (PixelRect{280, 60, 40, 40}));
  expect_pixels(render({glyph->get()}, {400, 200}), {400, 200}, {{282, 62, blue}, {318, 98, blue}, {300, 102, none}});
}

}  // namespace
}  // namespace quillmere::testing
