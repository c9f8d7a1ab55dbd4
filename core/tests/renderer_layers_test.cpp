/*
 * Tests refresh_layers, which evaluates a face's metadata effects and size formula at a time and
 * returns Unchanged, an Error, or RefreshedLayers. A RefreshedLayers holds the drawing split into
 * a background layer plus one slice per clock element, the elements, a size fraction, an optional
 * crossfade and the changed SVG. The PreparedFace passed in keeps last_values between calls; each
 * refresh compares the new values with it through values_equal and reports a change only when one
 * turns. The last tests cover the helpers values_equal, group_ids_of, split_layers and
 * background_pixel_size on their own.
 */
#include "renderer/svg/layers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "metadata/parser.h"
#include "settings.h"
#include "support/log_capture.h"
#include "timing.h"

namespace quillmere::core::renderer::svg {
namespace {

using namespace std::chrono_literals;
using metadata::FormulaValue;

// A fixed date so that only the clock fields vary between cases.
TimeSnapshot at(std::uint32_t hour, std::uint32_t minute, std::uint32_t second) {
  return {std::chrono::year{2024} / 12 / 24, hour, minute, second, 0};
}

// A face with the given metadata children over a small drawing: a dial, a
// lamp, a hand with its pivot marker and two digit frames.
std::string face_svg(std::string_view metadata, std::string_view extra_drawing = "") {
  // The first {} takes the metadata children and the second takes extra drawing; the ~ delimiter
  // lets quotes and parentheses stand unescaped.
  return fmt::format(R"~(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
  <metadata><quillmere>{}</quillmere></metadata>
  <rect id="dial" width="100" height="100" fill="#808080"/>
  <circle id="lamp" cx="20" cy="20" r="5" fill="#ff0000"/>
  <g id="hand"><rect x="49" y="10" width="2" height="40"/></g>
  <circle id="hand_pivot" cx="50" cy="50" r="1"/>
  <g id="digit_0"><rect x="70" y="70" width="5" height="8"/></g>
  <g id="digit_1"><rect x="72" y="70" width="2" height="8"/></g>
  <circle id="digit_at" cx="72" cy="74" r="1"/>
  {}
</svg>)~",
                     metadata, extra_drawing);
}

// Parses the metadata with empty Settings. On a parse error it records a failure and carries on
// with empty metadata. last_values starts absent, so the first refresh always reports a change.
PreparedFace prepared(const std::string& svg) {
  auto metadata = metadata::parse_metadata(svg, Settings{});
  EXPECT_TRUE(metadata.ok()) << (metadata.ok() ? "" : metadata.message());
  return PreparedFace{svg, metadata.ok() ? std::move(*metadata) : metadata::ClockMetadata{}, std::nullopt, 0};
}

// Records a failure and returns an empty result when the refresh did not change, so the test can
// go on checking.
RefreshedLayers changed(RefreshOutcome outcome) {
  auto* refreshed = std::get_if<RefreshedLayers>(&outcome);
  EXPECT_NE(refreshed, nullptr) << "expected a changed refresh";
  return refreshed ? std::move(*refreshed) : RefreshedLayers{};
}

bool unchanged(const RefreshOutcome& outcome) { return std::holds_alternative<Unchanged>(outcome); }

// The first refresh changes because no earlier values exist; the default size fraction is 0.9.
// With no elements there is one layer, the SVG unchanged. Later times, up to the end of the day,
// are unchanged because nothing has a value that can turn.
TEST(LayerRefresh, StaticFaceChangesOnceWithoutCrossfadeThenNeverAgain) {
  auto face = prepared(face_svg(""));
  const auto first = refresh_layers(face, at(10, 0, 0));
  const auto refreshed = changed(first);
  EXPECT_FALSE(refreshed.crossfade);
  EXPECT_FLOAT_EQ(refreshed.size_fraction, 0.9f);
  ASSERT_EQ(refreshed.layers.size(), 1u);
  EXPECT_EQ(refreshed.layers[0], face.svg);  // nothing moves, so nothing is cut
  EXPECT_TRUE(refreshed.elements.empty());
  for (auto time : {at(10, 0, 1), at(23, 59, 59)}) EXPECT_TRUE(unchanged(refresh_layers(face, time)));
}

// The value turns only at second 30 and again at second 0 of the next minute, so only those steps
// change. Each change fades for the effect's 300 ms, and the lamp is missing from layer 0 while
// the value is false.
TEST(LayerRefresh, ShowFollowingTheSecondsChangesExactlyWhenItsValueTurns) {
  auto face = prepared(face_svg(R"~(<show id="lamp" value="$second lt 30" fade="300"/>)~"));
  // The first refresh stores the values that later steps are compared with.
  changed(refresh_layers(face, at(10, 0, 0)));

  struct Step {
    std::uint32_t second;
    bool changes;
  };
  const Step steps[] = {{10, false}, {29, false}, {30, true}, {45, false}, {59, false}, {0, true}, {1, false}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.second);
    const auto outcome = refresh_layers(face, at(10, 1, step.second));
    if (!step.changes) {
      EXPECT_TRUE(unchanged(outcome));
      continue;
    }
    const auto refreshed = changed(outcome);
    EXPECT_EQ(refreshed.crossfade, 300ms);
    const bool hidden = step.second >= 30;
    EXPECT_EQ(refreshed.layers[0]->find("id=\"lamp\"") == std::string::npos, hidden);
  }
}

// At second 0 all three values are true, black or shown. At 25 the lamp and dial have turned, so
// the crossfade is the longer of 300 and 800 ms. At 50 only the effect without a fade turns, so
// there is no crossfade. At 1:05 all three turn back, and 800 ms is again the longest.
TEST(LayerRefresh, CrossfadeIsTheLongestFadeAmongTheChangedEffects) {
  // Each effect turns at its own second; fades 300, 800 and none.
  auto face = prepared(face_svg(R"~(
    <show id="lamp" value="$second lt 10" fade="300"/>
    <fill id="dial" value="if($second lt 20, #000000, #ffffff)" fade="800"/>
    <show id="digit_at" value="$second lt 40"/>)~"));
  changed(refresh_layers(face, at(10, 0, 0)));
  // 0 -> 25: the first two change together.
  EXPECT_EQ(changed(refresh_layers(face, at(10, 0, 25))).crossfade, 800ms);
  // 25 -> 50: only the one without a fade.
  EXPECT_FALSE(changed(refresh_layers(face, at(10, 0, 50))).crossfade);
  // 50 -> 05 of the next minute: all three.
  EXPECT_EQ(changed(refresh_layers(face, at(10, 1, 5))).crossfade, 800ms);
}

// The size turns from 50 to 60 at second 30, giving fractions 0.5 and 0.6. The show value never
// turns, so its 500 ms fade is not used and a change of size alone has no crossfade.
TEST(LayerRefresh, ChangeOfSizeAloneHasNoCrossfade) {
  const std::string svg = R"~(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">
    <metadata><quillmere size="if($second lt 30, 50, 60)">
      <show id="a" value="true" fade="500"/></quillmere></metadata><rect id="a" width="5" height="5"/></svg>)~";
  auto face = prepared(svg);
  EXPECT_FLOAT_EQ(changed(refresh_layers(face, at(1, 2, 3))).size_fraction, 0.5f);
  EXPECT_TRUE(unchanged(refresh_layers(face, at(1, 2, 4))));
  const auto refreshed = changed(refresh_layers(face, at(1, 2, 30)));
  EXPECT_FLOAT_EQ(refreshed.size_fraction, 0.6f);
  EXPECT_FALSE(refreshed.crossfade);
}

// While the formula gives no number the fraction is the default 0.9. Second 31 gives no number
// again, which counts as the same value, so nothing changes.
TEST(LayerRefresh, SizeThatIsNoNumberAtSomeTimeGivesTheDefaultSizeThen) {
  const std::string svg = R"~(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">
    <metadata><quillmere size="if($second lt 30, 50, NaN)"/></metadata><rect width="5" height="5"/></svg>)~";
  auto face = prepared(svg);
  EXPECT_FLOAT_EQ(changed(refresh_layers(face, at(1, 2, 3))).size_fraction, 0.5f);
  EXPECT_FLOAT_EQ(changed(refresh_layers(face, at(1, 2, 30))).size_fraction, 0.9f);
  EXPECT_TRUE(unchanged(refresh_layers(face, at(1, 2, 31))));

  // No number at midnight, where the face is read, still leaves the size to
  // its formula for the rest of the day.
  auto midnight_face = prepared(R"~(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">
    <metadata><quillmere size="if($hour == 0, 0/0.0, 80)"/></metadata><rect width="5" height="5"/></svg>)~");
  // At hour 0 the default is used; at hour 12 the formula gives 80, showing it was not replaced by
  // a fixed value.
  EXPECT_FLOAT_EQ(changed(refresh_layers(midnight_face, at(0, 0, 0))).size_fraction, 0.9f);
  EXPECT_FLOAT_EQ(changed(refresh_layers(midnight_face, at(12, 0, 0))).size_fraction, 0.8f);
}

// A colour value swaps the from colour in the output. The text "none" is no colour, so no tint is
// applied and the output is the face's SVG text as it stands. The effect's stored value is absent,
// and a later absent value counts as no change.
TEST(LayerRefresh, TintWithoutAColourKeepsTheDrawingsColoursUntilItWorksAgain) {
  auto face = prepared(
      face_svg(R"~(<tint id="lamp" from="#ff0000" value="if($second lt 30, #0000ff, &quot;none&quot;)"/>)~"));
  const auto blue = changed(refresh_layers(face, at(1, 0, 0)));
  EXPECT_NE(blue.svg.find("#0000ff"), std::string::npos);

  const auto drawn_colour = changed(refresh_layers(face, at(1, 0, 30)));
  EXPECT_EQ(drawn_colour.svg, face.svg);  // no job: the text as the face has it
  // last_values holds one entry per effect.
  ASSERT_TRUE(face.last_values);
  ASSERT_EQ(face.last_values->size(), 1u);
  EXPECT_FALSE((*face.last_values)[0]);
  EXPECT_TRUE(unchanged(refresh_layers(face, at(1, 0, 40))));

  EXPECT_NE(changed(refresh_layers(face, at(1, 1, 0))).svg.find("#0000ff"), std::string::npos);
}

// The rotate and sprite make two elements and three layers (background plus one slice each). From
// minute 30 the show hides the hand, so one element and two layers remain. No layer may then hold
// the hand's ids, nor digit_at or the digit_0 frame, while the dial stays in layer 0.
TEST(LayerRefresh, HiddenElementLeavesTheElementsAndItsSliceButItsIdsStayCut) {
  auto face = prepared(face_svg(R"~(
    <rotate id="hand" value="$second * 6" pivot="hand_pivot"/>
    <sprite id="digit" value="$second % 2" glyphs="digit" at="digit_at"/>
    <show id="hand" value="$minute lt 30"/>)~"));

  const auto shown = changed(refresh_layers(face, at(1, 0, 0)));
  ASSERT_EQ(shown.elements.size(), 2u);
  EXPECT_EQ(shown.layers.size(), 3u);

  const auto hidden = changed(refresh_layers(face, at(1, 30, 0)));
  ASSERT_EQ(hidden.elements.size(), 1u);
  EXPECT_EQ(hidden.elements[0].id, "digit");
  ASSERT_EQ(hidden.layers.size(), hidden.elements.size() + 1);
  for (const auto& layer : hidden.layers) {
    // A layer may be absent, so only layers that hold text are searched.
    if (!layer) continue;
    for (const char* id : {"id=\"hand\"", "id=\"hand_pivot\"", "id=\"digit_at\"", "id=\"digit_0\""})
      EXPECT_EQ(layer->find(id), std::string::npos) << id;
  }
  EXPECT_NE(hidden.layers[0]->find("id=\"dial\""), std::string::npos);
}

// With effects to apply, text that does not parse gives an Error. Without effects, the text is
// kept as the background, the element slice is left absent, and exactly one warning is logged.
TEST(LayerRefresh, TextThatIsNoSvgFailsWithJobsAndFallsBackWithout) {
  auto good = prepared(face_svg(R"~(<fill id="dial" value="#123456"/><rotate id="hand" value="1"/>)~"));
  const std::string broken = "<svg><unclosed>";

  PreparedFace with_job{broken, good.metadata, std::nullopt, 0};
  const auto failed = refresh_layers(with_job, at(1, 0, 0));
  ASSERT_TRUE(std::holds_alternative<Error>(failed));
  EXPECT_EQ(std::get<Error>(failed).message.rfind("Failed to parse SVG: ", 0), 0u);
  // The values are kept even though the refresh failed, so the same values are not tried again.
  EXPECT_TRUE(with_job.last_values);  // stored before the SVG work: not tried again until a change

  auto metadata = good.metadata;
  // Only the effects are cleared; the rotate element remains, which is why two layers come back.
  metadata.effects.clear();
  PreparedFace without_job{broken, metadata, std::nullopt, 0};
  testing::LogCapture capture;
  const auto fallback = changed(refresh_layers(without_job, at(1, 0, 0)));
  ASSERT_EQ(fallback.layers.size(), 2u);
  EXPECT_EQ(fallback.layers[0], broken);
  EXPECT_FALSE(fallback.layers[1]);
  const auto warnings = capture.messages(log::Level::Warn, "quillmere_core::renderer::svg::layers");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].rfind("Clock elements stay in the background: ", 0), 0u);
}

// Absent equals only absent, and the kind must match, so 1 is not true. Numbers compare as
// doubles: 0 equals -0, and NaN never equals itself, so a NaN value reports a change every time.
// Colours compare by component and texts as whole strings.
TEST(LayerRefresh, ValuesEqualComparesKindAndContent) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::optional<FormulaValue> a, b;
    bool equal;
  };
  const Case cases[] = {
      {"both absent", std::nullopt, std::nullopt, true},
      {"absent and present", std::nullopt, FormulaValue::Boolean(true), false},
      {"zero and minus zero", FormulaValue::Number(0.0), FormulaValue::Number(-0.0), true},
      {"NaN", FormulaValue::Number(nan), FormulaValue::Number(nan), false},
      {"number and truth value", FormulaValue::Number(1), FormulaValue::Boolean(true), false},
      {"colours", FormulaValue::Color({1, 2, 3}), FormulaValue::Color({1, 2, 3}), true},
      {"colour components", FormulaValue::Color({1, 2, 3}), FormulaValue::Color({1, 2, 4}), false},
      {"texts", FormulaValue::Text("ab"), FormulaValue::Text("ab"), true},
      {"text prefix", FormulaValue::Text("ab"), FormulaValue::Text("abc"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each optional value is wrapped into a one-entry list, and the count 1 compares that single
    // entry.
    EXPECT_EQ(values_equal({c.a}, {c.b}, 1), c.equal);
  }
  // Only the common length counts.
  EXPECT_TRUE(values_equal({FormulaValue::Number(1), FormulaValue::Number(2)}, {FormulaValue::Number(1)}, 1));
}

// An element's group is its own id plus the pivot of a rotate, the anchor of an orbit or the at
// marker of a sprite. A sprite without at gives only its id, and glyph frames are never part of a
// group.
TEST(LayerRefresh, GroupIdsOfEachKindOfElement) {
  const std::string svg = face_svg(R"~(
    <rotate id="hand" value="1" pivot="hand_pivot"/>
    <orbit id="lamp" value="1" center-x="50" center-y="50" anchor="digit_at"/>
    <sprite id="plain" value="0" glyphs="digit"/>
    <sprite id="glyph" value="0" glyphs="digit" at="digit_at"/>)~");
  auto face = prepared(svg);
  ASSERT_EQ(face.metadata.elements.size(), 4u);
  using Ids = std::vector<std::string>;
  const std::map<std::string, Ids> expected{{"hand", {"hand", "hand_pivot"}},
                                            {"lamp", {"lamp", "digit_at"}},
                                            {"plain", {"plain"}},
                                            {"glyph", {"glyph", "digit_at"}}};
  for (const auto& element : face.metadata.elements) EXPECT_EQ(group_ids_of(element), expected.at(element.id));
}

TEST(LayerRefresh, HiddenGroupThatIsNoElementIsCutFromEveryLayer) {
  auto face = prepared(face_svg(R"~(<rotate id="hand" value="1"/>)~"));
  // lamp is hidden but is not an element, so it must be cut from the background and from the
  // hand's slice alike.
  const auto layers = split_layers(face.svg, face.metadata.elements, {"lamp"});
  ASSERT_EQ(layers.size(), 2u);
  for (const auto& layer : layers) {
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->find("id=\"lamp\""), std::string::npos);
  }
}

// Layer 0's drawing is 1000 x 500 and keeps that 2:1 shape. A 300 x 300 box gives 300 x 150, and
// 300 x 100 is limited by its height to 200 x 100. 1 x 1 would give half a pixel of height, but
// each side keeps at least 1. A box with a side of 0 gives 0 x 0.
TEST(LayerRefresh, BackgroundPixelSizeFitsLayerZeroIntoTheBox) {
  const LayerList layers{R"~(<svg xmlns="http://www.w3.org/2000/svg" width="1000" height="500"/>)~", std::nullopt};
  struct Case {
    std::uint32_t width, height;
    PixelSize expected;
  };
  // However thin the drawing comes out in a small box, it keeps a pixel a
  // side; only a box without an area gives none.
  for (const Case& c : {Case{300, 300, {300, 150}}, Case{300, 100, {200, 100}}, Case{1, 1, {1, 1}}, Case{3, 1, {2, 1}},
                        Case{0, 100, {0, 0}}}) {
    auto size = background_pixel_size(layers, {c.width, c.height});
    ASSERT_TRUE(size.ok()) << size.message();
    EXPECT_EQ(*size, c.expected) << c.width << "x" << c.height;
  }
  // Text that does not parse is an error, as is a drawing that is 0 by 0.
  auto broken = background_pixel_size({std::string("<svg")}, {10, 10});
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.message().rfind("Failed to parse SVG: ", 0), 0u);
  auto empty = background_pixel_size(
      {std::string(R"~(<svg xmlns="http://www.w3.org/2000/svg" width="0" height="0"/>)~")}, {10, 10});
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.message(), "The face has no area to draw: its drawing is 0 by 0");
}

}  // namespace
}  // namespace quillmere::core::renderer::svg
