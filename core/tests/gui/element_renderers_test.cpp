// The element renderers prepared with a real device, as a preparation thread
// prepares them, drawn the way the clock pass draws them into an offscreen
// texture, and read back.

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "gui/gpu_test_support.h"
#include "renderer/gpu.h"
#include "renderer/svg/element/badge.h"
#include "renderer/svg/element/glyph.h"
#include "renderer/svg/element/hand.h"
#include "renderer/svg/element/pictures.h"
#include "renderer/svg/element/sprite.h"
#include "renderer/svg/quad.h"
#include "support/element_fixtures.h"
#include "support/whole_picture.h"
#include "svg/raster.h"
#include "timing.h"

namespace quillmere::testing {
namespace {

using namespace core::renderer::svg;
using core::PixelRect;
using namespace std::chrono_literals;
namespace r = core::renderer;

constexpr gpu::Color transparent{0.0, 0.0, 0.0, 0.0};
constexpr Rgba none{0, 0, 0, 0};
constexpr Rgba red{255, 0, 0, 255};
constexpr Rgba green{0, 255, 0, 255};
constexpr Rgba blue{0, 0, 255, 255};
constexpr Rgba yellow{255, 255, 0, 255};

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(QUILLMERE_FIXTURES) + "/elements/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

core::TimeSnapshot at_second(std::uint32_t second) {
  core::TimeSnapshot time;
  time.date = std::chrono::year{2024} / 12 / 24;
  time.hour = 10;
  time.second = second;
  return time;
}

// Close enough for a mix of two colours rounded by the GPU.
::testing::AssertionResult near(const Rgba& actual, const Rgba& expected, int tolerance = 1) {
  for (std::size_t i = 0; i < 4; ++i) {
    if (std::abs(int(actual[i]) - int(expected[i])) > tolerance) {
      return ::testing::AssertionFailure() << to_text(actual) << " is not " << to_text(expected);
    }
  }
  return ::testing::AssertionSuccess();
}

class ElementRenderersTest : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    if (IsSkipped()) return;
    pipelines_ = std::make_shared<r::PipelineSet>(r::create_pipelines(*device_, gpu::TextureFormat::Rgba8Unorm));
  }

  // A context for the test face in a window of width x height that the face
  // fills (a size of 100 in a window of the drawing's aspect).
  std::unique_ptr<RenderContext> context_for(std::uint32_t width, std::uint32_t height,
                                             const std::string& svg = fixture("face.svg")) {
    return context_with_box(width, height, width, height, width, height, svg);
  }

  std::unique_ptr<RenderContext> context_with_box(std::uint32_t width, std::uint32_t height, std::uint32_t box_width,
                                                  std::uint32_t box_height, std::uint32_t background_width,
                                                  std::uint32_t background_height,
                                                  const std::string& svg = fixture("face.svg")) {
    auto tree = core::svg::parse_svg_tree(svg);
    EXPECT_TRUE(tree.ok()) << (tree.ok() ? "" : tree.message());
    return std::unique_ptr<RenderContext>(new RenderContext{
        .gpu = {device_, queue_, pipelines_},
        .svg_text = svg,
        .tree = std::move(*tree),
        .window = {width, height},
        .box = {box_width, box_height},
        .background = {background_width, background_height},
    });
  }

  // The clock pass's turn for each renderer: the shared quad bound again
  // (here covering the window, as the face does), the renderer's pipeline
  // set, then its draw.
  std::vector<std::uint8_t> render(const std::vector<const ElementRenderer*>& renderers, std::uint32_t width,
                                   std::uint32_t height) {
    auto into = target(width, height);
    draw(into, transparent, [&](gpu::RenderPass& pass) {
      pass.set_index_buffer(pipelines_->index_buffer, gpu::IndexFormat::Uint16);
      for (const ElementRenderer* renderer : renderers) {
        pass.set_vertex_buffer(0, pipelines_->vertex_buffer);
        pass.set_pipeline(pipelines_->pipeline(renderer->pipeline_index()));
        renderer->draw(pass);
      }
    });
    return read(*into);
  }

  std::shared_ptr<r::PipelineSet> pipelines_;
};

struct Probe {
  std::uint32_t x, y;
  Rgba colour;
};

void expect_pixels(const std::vector<std::uint8_t>& bytes, std::uint32_t width, const std::vector<Probe>& probes) {
  for (const Probe& probe : probes) {
    EXPECT_TRUE(near(pixel_at(bytes, width, probe.x, probe.y), probe.colour)) << "at " << probe.x << ", " << probe.y;
  }
}

TEST_F(ElementRenderersTest, HandTurnsClockwiseAboutItsCentreAndAnOrbitKeepsUpright) {
  // Prepared on another thread, as a preparation does; drawn on this one.
  auto context = context_for(200, 100);
  auto hand = HandRenderer::create(rotate_element("hand", "90", core::Point{100, 50}));
  auto moon = HandRenderer::create(orbit_element("moon", "90", core::Point{130, 50}, core::Point{100, 50}));
  ASSERT_TRUE(hand.ok() && moon.ok());
  std::thread([&] {
    EXPECT_TRUE((*hand)->prepare(*context).ok());
    EXPECT_TRUE((*moon)->prepare(*context).ok());
  }).join();

  (*hand)->update(*queue_, at_second(0));
  (*moon)->update(*queue_, at_second(0));
  const auto bytes = render({hand->get(), moon->get()}, 200, 100);
  expect_pixels(bytes, 200,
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
  auto context = context_for(200, 100);
  auto hand = HandRenderer::create(rotate_element("hand", "0"));
  ASSERT_TRUE(hand.ok());
  ASSERT_TRUE((*hand)->prepare(*context).ok());

  const std::string without_hand = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"100\"/>";
  auto resized = context_for(200, 100, without_hand);
  const auto failed = (*hand)->prepare(*resized);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.message(), "Element 'hand' not found in SVG");

  (*hand)->update(*queue_, at_second(0));
  expect_pixels(render({hand->get()}, 200, 100), 200, {{100, 20, red}});
}

TEST_F(ElementRenderersTest, SpriteShowsTheFrameItsFormulaPicks) {
  auto context = context_for(200, 100);
  auto sprite = SpriteRenderer::create(sprite_element("flag", "$second % 2", "dot"));
  ASSERT_TRUE(sprite.ok());
  ASSERT_TRUE((*sprite)->prepare(*context).ok());
  EXPECT_EQ((*sprite)->frame_count(), 2u);

  // An update tells whether it picked another frame than the one before.
  EXPECT_FALSE((*sprite)->update(*queue_, at_second(0)));  // frame 0 from the start
  expect_pixels(render({sprite->get()}, 200, 100), 200, {{20, 20, blue}, {180, 20, none}});
  EXPECT_TRUE((*sprite)->update(*queue_, at_second(1)));
  expect_pixels(render({sprite->get()}, 200, 100), 200, {{20, 20, none}, {180, 20, yellow}});
  EXPECT_FALSE((*sprite)->update(*queue_, at_second(3)));
  EXPECT_FALSE((*sprite)->needs_every_frame());
}

TEST_F(ElementRenderersTest, SpritePrepareFailureKeepsTheOldFrames) {
  auto context = context_for(200, 100);
  auto sprite = SpriteRenderer::create(sprite_element("flag", "$second % 2", "dot"));
  ASSERT_TRUE(sprite.ok());
  ASSERT_TRUE((*sprite)->prepare(*context).ok());

  // Frame 1 is no group in the new drawing: the second frame fails after the
  // first was drawn.
  const std::string broken =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"100\">"
      "<g id=\"dot_0\"><rect width=\"5\" height=\"5\"/></g><rect id=\"dot_1\" width=\"5\" height=\"5\"/></svg>";
  auto resized = context_for(200, 100, broken);
  const auto failed = (*sprite)->prepare(*resized);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.message(), "Failed to create sprite texture for digit 1: Element 'dot_1' must be a group <g>");

  EXPECT_EQ((*sprite)->frame_count(), 2u);
  (*sprite)->update(*queue_, at_second(0));
  expect_pixels(render({sprite->get()}, 200, 100), 200, {{20, 20, blue}, {2, 2, none}});
}

TEST_F(ElementRenderersTest, HandReportsAMoveOnlyWhenItsTransformChanges) {
  auto context = context_for(200, 100);
  auto hand = HandRenderer::create(rotate_element("hand", "$second * 6", core::Point{100, 50}));
  ASSERT_TRUE(hand.ok());
  EXPECT_FALSE((*hand)->update(*queue_, at_second(0)));  // unprepared: nothing to write
  ASSERT_TRUE((*hand)->prepare(*context).ok());
  EXPECT_TRUE((*hand)->update(*queue_, at_second(0)));  // the new buffer is written
  EXPECT_FALSE((*hand)->update(*queue_, at_second(0)));
  EXPECT_TRUE((*hand)->update(*queue_, at_second(15)));
  expect_pixels(render({hand->get()}, 200, 100), 200, {{138, 50, red}, {100, 20, none}});
  ASSERT_TRUE((*hand)->prepare(*context).ok());
  EXPECT_TRUE((*hand)->update(*queue_, at_second(15)));  // prepared again: written again
  expect_pixels(render({hand->get()}, 200, 100), 200, {{138, 50, red}, {100, 20, none}});
}

TEST_F(ElementRenderersTest, PrepareFailuresGiveTheirTexts) {
  auto context = context_for(200, 100);
  auto sprite = SpriteRenderer::create(sprite_element("flag", "$second", "nothing"));
  auto glyph = GlyphRenderer::create(glyph_element("hour", "$second", "nothing", core::Point{0, 0}));
  // `hand` is a frame of its own prefix with nothing to show: a frame that
  // cannot be drawn.
  const std::string empty_frame =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"10\"><g id=\"gap_0\"/></svg>";
  auto empty_context = context_for(20, 10, empty_frame);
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
  auto context = context_for(200, 100, svg);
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
    expect_pixels(render({sprite->get()}, 200, 100), 200, {{150, 40, shown}, {100, 90, none}});
    expect_pixels(render({glyph->get(), faint->get()}, 200, 100), 200, {{150, 40, shown}, {50, 50, none}});
  }
}

class GlyphTest : public ElementRenderersTest {
 protected:
  // A clock the test moves by hand.
  FadeClock clock() {
    return [this] { return now_; };
  }
  std::chrono::steady_clock::time_point now_{std::chrono::hours(1)};
};

TEST_F(GlyphTest, FramesAreCentredOnTheMarkerAtOneCommonHeight) {
  auto context = context_for(200, 100);
  auto glyph = GlyphRenderer::create(glyph_element("hour", "$second", "digit", core::Point{150, 40}));
  ASSERT_TRUE(glyph.ok());
  ASSERT_TRUE((*glyph)->prepare(*context).ok());
  // The set's visible height runs from 60 to 80: its middle, 70, lies on the
  // marker's 40; each frame's own middle lies on the marker's 150.
  EXPECT_EQ((*glyph)->frame_rects(), (std::vector<PixelRect>{{145, 30, 10, 20}, {140, 30, 20, 20}, {145, 40, 10, 10}}));

  // Nothing is drawn before the first update.
  expect_pixels(render({glyph->get()}, 200, 100), 200, {{150, 40, none}});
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
    expect_pixels(render({glyph->get()}, 200, 100), 200, frame.probes);
    EXPECT_FALSE((*glyph)->needs_every_frame());  // no fade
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
      auto context = context_for(width, height, face);
      auto glyph = GlyphRenderer::create(glyph_element("blob", "$second % 2", "blob", marker));
      ASSERT_TRUE(glyph.ok());
      ASSERT_TRUE((*glyph)->prepare(*context).ok());
      for (std::uint32_t second : {0u, 1u}) {
        (*glyph)->update(*queue_, at_second(second));
        const auto shown = render({glyph->get()}, width, height);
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

TEST_F(GlyphTest, AChangeFadesTheOldFrameIntoTheNewOne) {
  auto context = context_for(200, 100);
  auto glyph = GlyphRenderer::create(glyph_element("hour", "$second % 3", "digit", core::Point{150, 40}, 1000ms),
                                     clock());
  ASSERT_TRUE(glyph.ok());
  ASSERT_TRUE((*glyph)->prepare(*context).ok());

  EXPECT_TRUE((*glyph)->update(*queue_, at_second(0)));
  EXPECT_FALSE((*glyph)->needs_every_frame());  // the first digit never fades in
  expect_pixels(render({glyph->get()}, 200, 100), 200, {{150, 40, red}, {142, 40, none}});
  EXPECT_FALSE((*glyph)->update(*queue_, at_second(0)));
  EXPECT_EQ((*glyph)->glyph_set()->fade_bind_group_count(), 0u);  // no fade has run

  EXPECT_TRUE((*glyph)->update(*queue_, at_second(1)));
  EXPECT_TRUE((*glyph)->needs_every_frame());
  EXPECT_EQ((*glyph)->glyph_set()->fade_bind_group_count(), 1u);  // the one pair that fades
  expect_pixels(render({glyph->get()}, 200, 100), 200, {{150, 40, red}, {142, 40, none}});

  now_ += 500ms;
  EXPECT_TRUE((*glyph)->update(*queue_, at_second(1)));  // the fade moved on
  // Half way: where both frames lie their colours mix; where only the new
  // one lies it shows at half strength (premultiplied).
  expect_pixels(render({glyph->get()}, 200, 100), 200,
                {{150, 40, {128, 0, 128, 255}}, {142, 40, {0, 0, 128, 128}}, {150, 52, none}});

  now_ += 500ms;
  EXPECT_TRUE((*glyph)->update(*queue_, at_second(1)));  // the fade is over
  EXPECT_FALSE((*glyph)->needs_every_frame());
  expect_pixels(render({glyph->get()}, 200, 100), 200, {{150, 40, blue}, {142, 40, blue}});
  EXPECT_FALSE((*glyph)->update(*queue_, at_second(1)));
}

TEST_F(GlyphTest, AFadePairsBindGroupIsMadeOnceForEveryRendererAndThread) {
  auto context = context_for(200, 100);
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
  expect_pixels(render({first->get(), second->get()}, 200, 100), 200,
                {{150, 40, {128, 0, 128, 255}}, {50, 40, {128, 0, 128, 255}}});
  (*first)->update(*queue_, at_second(2));
  EXPECT_EQ(set->fade_bind_group_count(), 2u);
}

TEST_F(GlyphTest, RenderersOfOnePrefixShareOneSetAndPlaceItAtTheirOwnMarkers) {
  auto context = context_for(200, 100);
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
  expect_pixels(render({right->get(), left->get()}, 200, 100), 200, {{150, 40, red}, {50, 40, blue}, {42, 40, blue}});
}

TEST_F(GlyphTest, APreparationDuringAFadeEndsItAndShowsTheDigitAtTheNewSize) {
  auto small = context_for(200, 100);
  auto glyph = GlyphRenderer::create(glyph_element("hour", "$second % 3", "digit", core::Point{150, 40}, 1000ms),
                                     clock());
  ASSERT_TRUE(glyph.ok());
  ASSERT_TRUE((*glyph)->prepare(*small).ok());
  (*glyph)->update(*queue_, at_second(0));
  (*glyph)->update(*queue_, at_second(1));
  ASSERT_TRUE((*glyph)->needs_every_frame());
  const auto small_set = (*glyph)->glyph_set();

  // The resize's new context: the set is made again at twice the scale.
  auto large = context_for(400, 200);
  ASSERT_TRUE((*glyph)->prepare(*large).ok());
  EXPECT_FALSE((*glyph)->needs_every_frame());
  EXPECT_EQ((*glyph)->digit(), 1u);
  EXPECT_NE((*glyph)->glyph_set(), small_set);
  EXPECT_EQ((*glyph)->frame_rects()[1], (PixelRect{280, 60, 40, 40}));
  expect_pixels(render({glyph->get()}, 400, 200), 400, {{282, 62, blue}, {318, 98, blue}, {300, 102, none}});
}

TEST_F(ElementRenderersTest, BadgeSitsUnderTheFaceBoxNotUnderTheDrawing) {
  // A drawing twice as wide as high in a 4:3 box leaves space above and
  // below it; the badge goes under the box all the same.
  auto context = context_with_box(400, 300, 360, 270, 360, 180);
  BadgeRenderer badge(fixture("badge.png"));
  expect_pixels(render({&badge}, 400, 300), 400, {{200, 292, none}});  // unprepared: nothing
  ASSERT_TRUE(badge.prepare(*context).ok());
  // h = round(5.7) = 6, w = 8 * 6 / 2 = 24, x = (400 - 24) / 2 = 188,
  // y = round(300 - 30 / 4 - 3) = round(289.5) = 290.
  ASSERT_TRUE(badge.rect().has_value());
  EXPECT_EQ(*badge.rect(), (PixelRect{188, 290, 24, 6}));
  const auto bytes = render({&badge}, 400, 300);
  expect_pixels(bytes, 400,
                {{188, 290, red},
                 {194, 293, red},
                 {206, 293, blue},
                 {211, 295, blue},
                 {187, 292, none},
                 {212, 292, none},
                 {200, 289, none},
                 {200, 296, none}});
}

TEST_F(ElementRenderersTest, TheBuiltInBadgeIsScaledToItsPlaceInAFullHdWindow) {
  auto context = context_with_box(1920, 1080, 1728, 972, 1728, 952);
  BadgeRenderer badge;
  ASSERT_TRUE(badge.prepare(*context).ok());
  EXPECT_EQ(*badge.rect(), (PixelRect{885, 1043, 151, 21}));
  // Something of it shows inside its rectangle and nothing outside.
  const auto bytes = render({&badge}, 1920, 1080);
  int covered = 0;
  for (std::uint32_t y = 1035; y < 1072; ++y) {
    for (std::uint32_t x = 870; x < 1050; ++x) {
      const bool inside = x >= 885 && x < 885 + 151 && y >= 1043 && y < 1043 + 21;
      const std::uint8_t alpha = pixel_at(bytes, 1920, x, y)[3];
      if (inside) {
        covered += alpha > 0;
      } else {
        EXPECT_EQ(alpha, 0) << "at " << x << ", " << y;
      }
    }
  }
  EXPECT_GT(covered, 151 * 21 / 4);
}

TEST_F(ElementRenderersTest, ABadgeThatDoesNotDecodeFailsAndKeepsWhatItHad) {
  auto context = context_with_box(400, 300, 360, 270, 360, 270);
  BadgeRenderer broken("not a PNG");
  const auto failed = broken.prepare(*context);
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(failed.message().starts_with("Badge does not load: ")) << failed.message();
  EXPECT_FALSE(broken.rect().has_value());
  expect_pixels(render({&broken}, 400, 300), 400, {{200, 292, none}});
}

// The parts drawn from textures of their ink alone, as the clock draws them,
// against the old way of drawing them kept here: each part a texture of the
// whole fitted picture with only its group drawn, over the whole face quad
// (for a hand: an atlas of one tile, the whole picture).
// They must match pixel for pixel at every angle, frame and window size.
TEST_F(ElementRenderersTest, InkSizedPartsMatchTheWholePictureDrawing) {
  const std::string svg = fixture("ink_face.svg");
  const std::vector<md::ElementDescription> elements = {
      rotate_element("hand", "$second * 37 + 0.5", core::Point{115.4, 70.2}),
      rotate_element("reach", "$second * -53.25", core::Point{115, 70}),
      orbit_element("moon", "$second * 41", core::Point{160.4, 70.2}, core::Point{115, 70}),
      rotate_element("flake", "$second * 0.09 - 0.4", core::Point{-2000, 60}),
      sprite_element("spark", "$second % 2", "spark"),
  };
  const struct {
    std::uint32_t window_width, window_height, box_width, box_height;
  } sizes[] = {{230, 130, 230, 130}, {333, 161, 299, 144}, {257, 250, 231, 225}, {640, 359, 576, 323}};
  auto tree = core::svg::parse_svg_tree(svg);
  ASSERT_TRUE(tree.ok());
  const gpu::Color backdrop{0.1, 0.2, 0.3, 1.0};

  for (const auto& size : sizes) {
    SCOPED_TRACE(fmt::format("{}x{}", size.window_width, size.window_height));
    const core::svg::Fit fit = core::svg::fit_drawing(tree->width(), tree->height(), {size.box_width, size.box_height});
    auto context = context_with_box(size.window_width, size.window_height, size.box_width, size.box_height, fit.width,
                                    fit.height, svg);
    std::vector<std::unique_ptr<ElementRenderer>> renderers;
    for (const auto& element : elements) {
      auto renderer = create_element_renderer(element);
      ASSERT_TRUE(renderer.ok());
      ASSERT_TRUE((*renderer)->prepare(*context).ok());
      renderers.push_back(std::move(*renderer));
    }

    // The old drawing: whole pictures over the whole face quad, each hand's
    // picture its own atlas of one tile.
    const auto face_quad = centred_quad({fit.width, fit.height}, {size.window_width, size.window_height});
    queue_->write_buffer(*pipelines_->vertex_buffer, 0, std::as_bytes(std::span(face_quad)));
    std::vector<r::HandVertex> one_tile;
    for (const r::VertexInput& corner : face_quad)
      one_tile.push_back({corner.position, {0, 0, float(fit.width), float(fit.height)}, {0, 0}});
    auto one_tile_vertices = device_->create_buffer_init(
        {"One Tile", std::as_bytes(std::span(one_tile)), gpu::BufferUsage::Vertex});
    const auto whole_texture = [&](std::string_view id) {
      return r::create_texture_bind_group(
          *device_, *queue_,
          std::make_shared<const core::svg::Pixmap>(uncut_picture(*tree, id, size.box_width, size.box_height)), id);
    };
    struct OldHand {
      std::string id;
      r::TextureRecord texture;
      std::shared_ptr<gpu::Buffer> buffer;
      std::shared_ptr<gpu::BindGroup> bind_group;
    };
    std::vector<OldHand> old_hands;
    for (std::size_t i = 0; i < 4; ++i) {
      OldHand hand{elements[i].id, whole_texture(elements[i].id), nullptr, nullptr};
      hand.buffer = device_->create_buffer({.label = "Old Transform",
                                            .size = sizeof(r::Transform),
                                            .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
      hand.bind_group = device_->create_bind_group(
          {.label = "Old Transform",
           .layout = pipelines_->transform_layout,
           .entries = {{.binding = 0, .resource = gpu::BufferBinding{.buffer = hand.buffer, .offset = 0}}}});
      old_hands.push_back(std::move(hand));
    }
    const r::TextureRecord old_sparks[] = {whole_texture("spark_0"), whole_texture("spark_1")};

    for (std::uint32_t second : {0u, 1u, 4u, 7u, 9u}) {
      SCOPED_TRACE(fmt::format("second {}", second));
      const core::TimeSnapshot time = at_second(second);
      for (const auto& renderer : renderers) renderer->update(*queue_, time);
      for (std::size_t i = 0; i < old_hands.size(); ++i) {
        auto geometry = prepared_geometry(*elements[i].rotate(), tree->width(), tree->height(), fit.width, fit.height);
        geometry.face = {(float(size.window_width) - float(fit.width)) / 2,
                         (float(size.window_height) - float(fit.height)) / 2, float(fit.width), float(fit.height)};
        const auto transform = hand_transform(geometry, elements[i].rotate()->angle_expr.number_at(time));
        queue_->write_buffer(*old_hands[i].buffer, 0, gpu::bytes_of(transform));
      }

      auto ink_target = target(size.window_width, size.window_height);
      draw(ink_target, backdrop, [&](gpu::RenderPass& pass) {
        pass.set_index_buffer(pipelines_->index_buffer, gpu::IndexFormat::Uint16);
        for (const auto& renderer : renderers) {
          pass.set_vertex_buffer(0, pipelines_->vertex_buffer);
          pass.set_pipeline(pipelines_->pipeline(renderer->pipeline_index()));
          renderer->draw(pass);
        }
      });
      auto whole_target = target(size.window_width, size.window_height);
      draw(whole_target, backdrop, [&](gpu::RenderPass& pass) {
        const std::uint32_t no_offset = 0;
        pass.set_index_buffer(pipelines_->index_buffer, gpu::IndexFormat::Uint16);
        pass.set_vertex_buffer(0, one_tile_vertices);
        pass.set_pipeline(pipelines_->dynamic_pipeline);
        for (const OldHand& hand : old_hands) {
          pass.set_bind_group(0, hand.texture.bind_group);
          pass.set_bind_group(1, hand.bind_group, std::span(&no_offset, 1));
          pass.draw_indexed(6);
        }
        pass.set_vertex_buffer(0, pipelines_->vertex_buffer);
        pass.set_pipeline(pipelines_->static_pipeline);
        pass.set_bind_group(0, old_sparks[second % 2].bind_group);
        pass.draw_indexed(6);
      });

      const auto ink = read(*ink_target);
      const auto whole = read(*whole_target);
      ASSERT_EQ(ink.size(), whole.size());
      std::size_t differing = 0, inked = 0;
      for (std::uint32_t y = 0; y < size.window_height; ++y) {
        for (std::uint32_t x = 0; x < size.window_width; ++x) {
          const Rgba want = pixel_at(whole, size.window_width, x, y);
          if (!near(want, Rgba{26, 51, 77, 255})) ++inked;
          const Rgba got = pixel_at(ink, size.window_width, x, y);
          if (near(got, want)) continue;
          if (differing++ < 5)
            ADD_FAILURE() << "at " << x << ", " << y << ": " << to_text(got) << " is not " << to_text(want);
        }
      }
      EXPECT_EQ(differing, 0u);
      EXPECT_GT(inked, 100u);  // the parts are there to compare
    }
  }
}

}  // namespace
}  // namespace quillmere::testing
