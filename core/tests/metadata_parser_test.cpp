#include "metadata/parser.h"

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "log.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "timing.h"

namespace quillmere::core::metadata {
namespace {

using namespace std::chrono;
using testing::LogCapture;

constexpr std::string_view kTarget = "quillmere_core::metadata::parser";

std::string read_fixture(std::string_view name) { return testing::read_fixture("metadata/" + std::string(name)); }

// A face of 100 x 100 units with a few drawn groups and markers, and the
// given metadata inside one `quillmere` element with the given attributes.
std::string face(std::string_view root_attributes, std::string_view metadata, std::string_view drawing = "") {
  return fmt::format(
      "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100' viewBox='0 0 100 100'>"
      "<metadata><quillmere {}>{}</quillmere></metadata>"
      "<rect id='frame' x='10' y='20' width='30' height='40'/>"
      "<g id='first'><rect width='2' height='2'/></g>"
      "<circle id='m' cx='50' cy='60' r='1'/>"
      "<g id='second'><rect x='4' width='2' height='2'/></g>"
      "<g id='d_0'><rect width='1' height='1'/></g>"
      "{}</svg>",
      root_attributes, metadata, drawing);
}

TimeSnapshot at(int hour, int minute, int second = 0) {
  return TimeSnapshot{year{2024} / June / 3, static_cast<std::uint32_t>(hour), static_cast<std::uint32_t>(minute),
                      static_cast<std::uint32_t>(second), 0};
}

std::string effect_text(const Effect& effect) {
  const std::string kind = effect.kind.is_show()   ? "show"
                           : effect.kind.is_fill() ? "fill"
                                                   : "tint " + format_color(effect.kind.tint()->from);
  return fmt::format("{} [{}] {} fade {}", kind, fmt::join(effect.ids, ","), effect.value.source(),
                     effect.fade ? format_duration(*effect.fade) : "none");
}

std::vector<std::string> element_texts(const ClockMetadata& face) {
  std::vector<std::string> texts;
  for (const auto& element : face.elements) texts.push_back(element.id + ": " + debug_text(element.motion));
  return texts;
}

std::vector<std::string> element_ids(const ClockMetadata& face) {
  std::vector<std::string> ids;
  for (const auto& element : face.elements) ids.push_back(element.id);
  return ids;
}

// ---- Whole faces -----------------------------------------------------------------------------

TEST(ParseMetadata, ReadsEveryTagOfTheFullFace) {
  LogCapture capture;
  const auto face = parse_metadata(read_fixture("full_face.svg"), Settings{});
  ASSERT_TRUE(face.ok()) << face.message();
  EXPECT_TRUE(capture.messages(log::Level::Warn).empty());

  // Drawing order: by where each element is placed in the drawing.
  EXPECT_EQ(
      element_texts(*face),
      (std::vector<std::string>{
          "weekday: Sprite { value_expr: ValueExpression(\"$weekday - 1\"), frames: \"day\", glyphs: None }",
          "moon: Rotate { angle_expr: ValueExpression(\"$hour * 15\"), center: Some((100, 50)), pivot: "
          "Some(\"orbit_centre\"), orbit: Some(Orbit { anchor: Some(\"moon_anchor\"), point: Some((140, 50)) }) }",
          "sun: Rotate { angle_expr: ValueExpression(\"$minute * 6\"), center: Some((100, 50)), pivot: None, "
          "orbit: Some(Orbit { anchor: None, point: Some((60, 50)) }) }",
          "minute_hand: Rotate { angle_expr: ValueExpression(\"$minute * 6\"), center: Some((100, 50)), pivot: "
          "Some(\"minute_pivot\"), orbit: None }",
          "second_hand: Rotate { angle_expr: ValueExpression(\"$second * 6\"), center: Some((100, 50)), pivot: "
          "None, orbit: None }",
          "blink: Sprite { value_expr: ValueExpression(\"$second % 2\"), frames: \"dot\", glyphs: "
          "Some(GlyphPlacement { prefix: \"dot\", marker: \"dot_at\", position: Some((180, 20)), fade: "
          "Some(100ms) }) }",
          "h24_1: Sprite { value_expr: ValueExpression(\"if(($timeformat) == 12, $hour12, $hour) / 10\"), "
          "frames: \"digit\", glyphs: Some(GlyphPlacement { prefix: \"digit\", marker: \"h24_1_at\", position: "
          "Some((20, 20)), fade: None }) }",
          "h24_2: Sprite { value_expr: ValueExpression(\"if(($timeformat) == 12, $hour12, $hour) % 10\"), "
          "frames: \"digit\", glyphs: Some(GlyphPlacement { prefix: \"digit\", marker: \"h24_2_at\", position: "
          "Some((40, 20)), fade: Some(40ms) }) }",
          "ap24: Sprite { value_expr: ValueExpression(\"$hour / 12\"), frames: \"ampm\", glyphs: "
          "Some(GlyphPlacement { prefix: \"ampm\", marker: \"ap24_at\", position: Some((60, 20)), fade: None }) }",
          "h12_1: Sprite { value_expr: ValueExpression(\"if((12) == 12, $hour12, $hour) / 10\"), frames: "
          "\"digit\", glyphs: Some(GlyphPlacement { prefix: \"digit\", marker: \"h12_1_at\", position: "
          "Some((20, 90)), fade: Some(300ms) }) }",
          "h12_2: Sprite { value_expr: ValueExpression(\"if((12) == 12, $hour12, $hour) % 10\"), frames: "
          "\"digit\", glyphs: Some(GlyphPlacement { prefix: \"digit\", marker: \"h12_2_at\", position: "
          "Some((40, 90)), fade: Some(300ms) }) }",
          "ap12: Sprite { value_expr: ValueExpression(\"$hour / 12\"), frames: \"ampm\", glyphs: "
          "Some(GlyphPlacement { prefix: \"ampm\", marker: \"ap12_at\", position: Some((60, 90)), fade: "
          "Some(300ms) }) }",
          "m1: Sprite { value_expr: ValueExpression(\"$minute / 10\"), frames: \"digit\", glyphs: None }",
      }));

  std::vector<std::string> effects;
  for (const auto& effect : face->effects) effects.push_back(effect_text(effect));
  EXPECT_EQ(effects, (std::vector<std::string>{
                         "show [second_hand,second_ring] $seconds fade 250ms",
                         "tint #808080 [dial] $accent fade none",
                         "fill [face] darken($accent, 0.5) fade 0ns",
                         "show [ap24] ($timeformat) == 12 fade none",
                         "show [ap12] (12) == 12 fade 300ms",
                     }));

  ASSERT_TRUE(face->size.has_value());
  EXPECT_EQ(face->size->source(), "$size");
  EXPECT_EQ(face->size_at(nullptr), 0.8f);
  EXPECT_EQ(face->background, (Rgb{0x10, 0x10, 0x10}));
  // The second root's bounds are not read.
  EXPECT_EQ(face->bounds, std::nullopt);
  EXPECT_FALSE(face->follows_time());

  const TimeSnapshot afternoon = at(13, 5);
  EXPECT_EQ(face->elements[6].sprite()->value_expr.number_at(afternoon), 1.0f);
  EXPECT_EQ(face->elements[7].sprite()->value_expr.number_at(afternoon), 3.0f);
  EXPECT_EQ(face->elements[9].sprite()->value_expr.number_at(afternoon), 0.0f);
  EXPECT_EQ(face->elements[10].sprite()->value_expr.number_at(afternoon), 1.0f);
  EXPECT_EQ(face->effects[1].value_at(&afternoon), FormulaValue::Color(Rgb{0x33, 0x66, 0x99}));
  EXPECT_EQ(face->effects[2].value_at(&afternoon), FormulaValue::Color(Rgb{0x1a, 0x33, 0x4d}));
  EXPECT_EQ(face->effects[3].value_at(&afternoon), FormulaValue::Boolean(false));
  EXPECT_EQ(face->effects[4].value_at(&afternoon), FormulaValue::Boolean(true));
}

TEST(ParseMetadata, CompilesTheUsersSettingsIntoTheFormulas) {
  LogCapture capture;
  Settings settings;
  settings.insert("timeformat", SettingValue::TimeFormat(TimeFormat::Hours12));
  settings.insert("size", SettingValue::Number(50));
  settings.insert("seconds", SettingValue::Number(3));
  settings.insert("accent", SettingValue::Color(Rgb{0x20, 0x40, 0x60}));
  settings.insert("backgroundcolor", SettingValue::Color(Rgb{1, 2, 3}));
  const auto face = parse_metadata(read_fixture("full_face.svg"), settings);
  ASSERT_TRUE(face.ok()) << face.message();
  EXPECT_EQ(capture.messages(log::Level::Warn, kTarget),
            std::vector<std::string>{"Setting seconds = Number(3) ignored: the clock declares it as Boolean(true)"});

  const TimeSnapshot afternoon = at(13, 5);
  EXPECT_EQ(face->elements[6].sprite()->value_expr.number_at(afternoon), 0.0f);
  EXPECT_EQ(face->elements[7].sprite()->value_expr.number_at(afternoon), 1.0f);
  EXPECT_EQ(face->effects[0].value_at(&afternoon), FormulaValue::Boolean(true));
  EXPECT_EQ(face->effects[1].value_at(&afternoon), FormulaValue::Color(Rgb{0x20, 0x40, 0x60}));
  EXPECT_EQ(face->effects[2].value_at(&afternoon), FormulaValue::Color(Rgb{0x10, 0x20, 0x30}));
  EXPECT_EQ(face->effects[3].value_at(&afternoon), FormulaValue::Boolean(true));
  EXPECT_EQ(face->size_at(&afternoon), 0.5f);
  EXPECT_EQ(face->background, (Rgb{1, 2, 3}));
}

TEST(ParseMetadata, ReportsEveryFaultOfTheFaultyFaceAtOnce) {
  const auto face = parse_metadata(read_fixture("faulty_face.svg"), Settings{});
  ASSERT_FALSE(face.ok());
  EXPECT_EQ(face.message(),
            "Errors in the clock metadata:\n"
            "size: size 'true' must give a number of percent, it gives true or false\n"
            "bounds: '$hour' must not follow the time\n"
            "<spin id=\"a b\">: unknown tag\n"
            "<show>: it needs id\n"
            "<tint id=\"dial\">: tint needs from, the color the parts are drawn in, as #rrggbb\n"
            "<fill id=\"face\">: value must be a color, it is a text\n"
            "<rotate id=\"hand\">: <rotate> has no fade\n"
            "<sprite id=\"digits\">: glyphs, the prefix of the frames, is missing\n"
            "<orbit id=\"moon\">: formula '#ff0000' gives a color, not a number\n"
            "<text id=\"label\">: <text> is no longer supported: show a number with <sprite> and a set of frames, "
            "see clock/create-clock-svg.adoc in the plan repository\n"
            "<element>: the old format: the action is now the tag, such as <rotate id=\"...\" value=\"...\"/>, see "
            "clock/create-clock-svg.adoc in the plan repository\n"
            "<digital-clock id=\"clock\">: format '13' must give 12 or 24\n"
            "<digital-clock>: <hour3 id=\"h\">: unknown part, <minute1 id=\"m1 m2\">: it is one group, id names "
            "several\n"
            "<show id=\"late\">: formula '$sekond' fails: unknown variable $sekond");
}

// ---- The document --------------------------------------------------------------------------------

TEST(ParseMetadata, WithoutMetadataTheFaceIsAStaticPicture) {
  const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg'><rect width='1' height='1'/></svg>";
  Settings colour;
  colour.insert("backgroundcolor", SettingValue::Color(Rgb{9, 8, 7}));
  Settings word;
  word.insert("backgroundcolor", SettingValue::Choice("black"));
  struct Case {
    const Settings* settings;
    std::optional<Rgb> background;
  };
  const Settings none;
  for (const auto& c : {Case{&none, std::nullopt}, Case{&colour, Rgb{9, 8, 7}}, Case{&word, std::nullopt}}) {
    const auto face = parse_metadata(svg, *c.settings);
    ASSERT_TRUE(face.ok()) << face.message();
    EXPECT_TRUE(face->elements.empty());
    EXPECT_TRUE(face->effects.empty());
    EXPECT_FALSE(face->size.has_value());
    EXPECT_FALSE(face->bounds.has_value());
    EXPECT_FALSE(face->follows_time());
    EXPECT_EQ(face->size_at(nullptr), std::nullopt);
    EXPECT_EQ(face->background, c.background);
  }
}

TEST(ParseMetadata, BackgroundComesFromTheDeclaredColourElseTheSetting) {
  Settings settings;
  settings.insert("backgroundcolor", SettingValue::Color(Rgb{1, 1, 1}));
  // Declared as a colour, the user's colour replaces it.
  EXPECT_EQ(parse_metadata(face("", "<option name='backgroundcolor' value='#222222'/>"), settings)->background,
            (Rgb{1, 1, 1}));
  EXPECT_EQ(parse_metadata(face("", "<option name='backgroundcolor' value='#222222'/>"), Settings{})->background,
            (Rgb{0x22, 0x22, 0x22}));
  // Declared as another kind, the setting does not fit but is still the background.
  LogCapture capture;
  EXPECT_EQ(parse_metadata(face("", "<option name='backgroundcolor' value='5'/>"), settings)->background,
            (Rgb{1, 1, 1}));
  EXPECT_EQ(capture.messages(log::Level::Warn).size(), 1u);
}

TEST(ParseMetadata, RefusesTextThatIsNotWellFormed) {
  for (const std::string_view svg : {"<svg", "", "<svg><metadata></svg>", "<svg id='\xff'/>"}) {
    const auto face = parse_metadata(svg, Settings{});
    ASSERT_FALSE(face.ok()) << svg;
    EXPECT_TRUE(face.message().starts_with("Failed to parse SVG: ")) << face.message();
  }
}

TEST(ParseMetadata, ReadsEveryRootButTakesSizeAndBoundsFromTheFirst) {
  const std::string svg =
      "<svg xmlns='http://www.w3.org/2000/svg' xmlns:q='urn:q' width='100' height='100'>"
      "<metadata><q:quillmere size='50'><rotate id='b' value='1'/><option name='n' value='2'/></q:quillmere>"
      "</metadata><g><quillmere size='bad(' bounds='1'><option name='m' value='3'/>"
      "<rotate id='a' value='$n + $m'/></quillmere></g>"
      "<g id='a'><rect width='1' height='1'/></g><g id='b'><rect width='1' height='1'/></g></svg>";
  const auto face = parse_metadata(svg, Settings{});
  ASSERT_TRUE(face.ok()) << face.message();
  EXPECT_EQ(face->size_at(nullptr), 0.5f);
  EXPECT_EQ(face->bounds, std::nullopt);
  // Both read, then drawn in document order.
  EXPECT_EQ(element_ids(*face), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(face->elements[0].rotate()->angle_expr.number_at(at(0, 0)), 5.0f);
}

TEST(ParseMetadata, RecognisesTagsByLocalNameAndReportsTheRest) {
  struct Case {
    std::string_view metadata;
    std::string_view line;
  };
  const Case cases[] = {
      {"<spin id='a b'/>", "<spin id=\"a b\">: unknown tag"},
      {"<Show id='a' value='true'/>", "<Show id=\"a\">: unknown tag"},
      {"<quillmere/>", "<quillmere>: unknown tag"},
      {"<text id='t' value='1' x='3'/>",
       "<text id=\"t\">: <text> is no longer supported: show a number with <sprite> and a set of frames, see "
       "clock/create-clock-svg.adoc in the plan repository"},
      {"<element id='e' action='rotate'/>",
       "<element id=\"e\">: the old format: the action is now the tag, such as <rotate id=\"...\" value=\"...\"/>, "
       "see clock/create-clock-svg.adoc in the plan repository"},
      // The id shown is the attribute's text as the XML reader gives it.
      {"<spin id=' x&amp;y '/>", "<spin id=\" x&y \">: unknown tag"},
      {"<spin xmlns:p='urn:p' p:id='x'/>", "<spin>: unknown tag"},
  };
  for (const auto& c : cases) {
    const auto result = parse_metadata(face("", c.metadata), Settings{});
    ASSERT_FALSE(result.ok()) << c.metadata;
    EXPECT_EQ(result.message(), fmt::format("Errors in the clock metadata:\n{}", c.line));
  }
  const auto prefixed = parse_metadata(face("", "<p:rotate xmlns:p='urn:p' id='first' value='1'/>"), Settings{});
  ASSERT_TRUE(prefixed.ok()) << prefixed.message();
  EXPECT_EQ(element_ids(*prefixed), std::vector<std::string>{"first"});
}

TEST(ParseMetadata, ADigitalClockWhoseFormatFollowsTheTimeIsLookedAtAgain) {
  const auto result = parse_metadata(
      face("", "<digital-clock format='if($hour lt 12, 12, 24)'><ampm id='ap' glyphs='ampm'/></digital-clock>"),
      Settings{});
  ASSERT_TRUE(result.ok()) << result.message();
  EXPECT_TRUE(result->follows_time());
  const TimeSnapshot morning = at(9, 5), afternoon = at(15, 5);
  ASSERT_EQ(result->effects.size(), 1u);
  EXPECT_EQ(result->effects[0].value_at(&morning), FormulaValue::Boolean(true));
  EXPECT_EQ(result->effects[0].value_at(&afternoon), FormulaValue::Boolean(false));
}

TEST(ParseMetadata, FaultyOptionsAreReportedAlone) {
  const auto result = parse_metadata(
      face("size='true'", "<spin/><option name='a' value='1.5'/><quillmere/><option value='1'/>"), Settings{});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.message(),
            "Errors in the clock metadata:\n<option name=\"a\">: value \"1.5\" must be true, false, #rrggbb, a whole "
            "number or a word\n<option> has no name");
}

// ---- Size ------------------------------------------------------------------------------------------

TEST(ParseMetadata, ReadsTheSizeInPercent) {
  struct Case {
    std::string_view size;
    float at_midnight;
    std::string_view warning;  // empty: none
  };
  const Case cases[] = {
      {"80%", 0.8f, ""},
      {"80", 0.8f, ""},
      {" 80% ", 0.8f, ""},
      {"\t80 %\n", 0.8f, ""},
      {"12.5", 0.125f, ""},
      {"\"75\"", 0.75f, ""},
      {"10", 0.1f, ""},
      {"100", 1.0f, ""},
      {"150", 1.0f, "Size 150% at midnight is taken as the nearest of 10% and 100%"},
      {"5", 0.1f, "Size 5% at midnight is taken as the nearest of 10% and 100%"},
      {"-0.5", 0.1f, "Size -0.5% at midnight is taken as the nearest of 10% and 100%"},
      {"1e20", 1.0f, "Size 100000000000000000000% at midnight is taken as the nearest of 10% and 100%"},
      {"1e23", 1.0f, "Size 100000000000000000000000% at midnight is taken as the nearest of 10% and 100%"},
      {"0.0001", 0.1f, "Size 0.0001% at midnight is taken as the nearest of 10% and 100%"},
      {"1.0 / 0", 1.0f, "Size inf% at midnight is taken as the nearest of 10% and 100%"},
      {"\"-inf\"", 0.1f, "Size -inf% at midnight is taken as the nearest of 10% and 100%"},
  };
  for (const auto& c : cases) {
    LogCapture capture;
    const auto result = parse_metadata(face(fmt::format("size='{}'", c.size), ""), Settings{});
    ASSERT_TRUE(result.ok()) << c.size << ": " << result.message();
    EXPECT_EQ(result->size_at(nullptr), c.at_midnight) << c.size;
    const auto warnings = capture.messages(log::Level::Warn, kTarget);
    if (c.warning.empty())
      EXPECT_TRUE(warnings.empty()) << c.size;
    else
      EXPECT_EQ(warnings, std::vector<std::string>{std::string(c.warning)});
  }
}

TEST(ParseMetadata, SizeThatIsNotANumberAtMidnightIsWarnedAboutAndKept) {
  for (std::string_view size : {"\"nan\"", "NaN", "0.0 / 0", "if($hour == 0, 0/0.0, 80)"}) {
    LogCapture capture;
    const auto result = parse_metadata(face(fmt::format("size='{}'", size), ""), Settings{});
    ASSERT_TRUE(result.ok()) << size << ": " << result.message();
    EXPECT_EQ(capture.messages(log::Level::Warn),
              std::vector<std::string>{fmt::format(
                  "Size '{}' is not a number at midnight: the face is drawn at the default size of 90%", size)});
    // The formula stays the size: not a number then, which the renderer
    // draws at its default size.
    ASSERT_TRUE(result->size.has_value()) << size;
    const TimeSnapshot midnight = at(0, 0);
    EXPECT_TRUE(std::isnan(result->size_at(&midnight).value_or(0))) << size;
  }
  // A size that is no number only at midnight gives its number at noon.
  const auto result = parse_metadata(face("size='if($hour == 0, 0/0.0, 80)'", ""), Settings{});
  ASSERT_TRUE(result.ok()) << result.message();
  const TimeSnapshot noon = at(12, 0);
  EXPECT_EQ(result->size_at(&noon), 0.8f);
  EXPECT_TRUE(result->follows_time());
}

TEST(ParseMetadata, SizeFollowsTheTime) {
  LogCapture capture;
  const auto result = parse_metadata(face("size='if($hour lt 12, 50, \"150\")'", ""), Settings{});
  ASSERT_TRUE(result.ok()) << result.message();
  EXPECT_TRUE(capture.messages(log::Level::Warn).empty());
  const TimeSnapshot midnight = at(0, 0), noon = at(12, 0);
  EXPECT_EQ(result->size_at(&midnight), 0.5f);
  EXPECT_EQ(result->size_at(&noon), 1.0f);
  EXPECT_EQ(result->size_at(nullptr), std::nullopt);
  EXPECT_TRUE(result->follows_time());

  // A value that is no number at some time gives none then.
  const auto mixed = parse_metadata(face("size='if($hour lt 12, 50, true)'", ""), Settings{});
  ASSERT_TRUE(mixed.ok()) << mixed.message();
  EXPECT_EQ(mixed->size_at(&noon), std::nullopt);
  const auto colour = parse_metadata(face("size='if($hour lt 12, 50, #ff0000)'", ""), Settings{});
  EXPECT_EQ(colour->size_at(&noon), std::nullopt);
}

TEST(ParseMetadata, RefusesSizesThatGiveNoNumber) {
  struct Case {
    std::string_view size;
    std::string_view line;
  };
  const Case cases[] = {
      {"true", "size: size 'true' must give a number of percent, it gives true or false"},
      {" #ff0000 %", "size: size ' #ff0000 %' must give a number of percent, it gives a color"},
      {"\"big\"", "size: size '\"big\"' must give a number of percent, it gives a text"},
      {"80%%", "size: formula '80%' fails: An operator expected 2 arguments, but got 1."},
      {"$nope", "size: formula '$nope' fails: unknown variable $nope"},
      {"(80", "size: formula '(80' does not parse: Found an unmatched opening parenthesis '('."},
  };
  for (const auto& c : cases) {
    const auto result = parse_metadata(face(fmt::format("size='{}'", c.size), ""), Settings{});
    ASSERT_FALSE(result.ok()) << c.size;
    EXPECT_EQ(result.message(), fmt::format("Errors in the clock metadata:\n{}", c.line));
  }
}

// ---- Bounds --------------------------------------------------------------------------------------

TEST(ParseMetadata, ReadsTheBoundsRectangle) {
  const auto result = parse_metadata(face("bounds='\"frame\"'", ""), Settings{});
  ASSERT_TRUE(result.ok()) << result.message();
  EXPECT_EQ(result->bounds, (svg::BoundsRect{10, 20, 30, 40}));
  Settings settings;
  const auto from_option = parse_metadata(face("bounds='$area'", "<option name='area' value='frame'/>"), settings);
  ASSERT_TRUE(from_option.ok()) << from_option.message();
  EXPECT_EQ(from_option->bounds, (svg::BoundsRect{10, 20, 30, 40}));
}

TEST(ParseMetadata, RefusesBoundsThatGiveNoRect) {
  struct Case {
    std::string_view bounds;
    std::string_view line;
    std::string_view drawing = "";
  };
  const Case cases[] = {
      {"if($hour lt 12, \"frame\", \"m\")", "bounds: 'if($hour lt 12, \"frame\", \"m\")' must not follow the time"},
      {"12", "bounds: '12' must give the id of a <rect>, it gives a number"},
      {"true", "bounds: 'true' must give the id of a <rect>, it gives true or false"},
      {"#ff0000", "bounds: '#ff0000' must give the id of a <rect>, it gives a color"},
      {"frame", "bounds: formula 'frame' fails: unknown name frame: variables are written with $, such as $hour"},
      {"\"none\"", "bounds: bounds \"none\": there is no element with this id"},
      {"\"m\"", "bounds: bounds \"m\" must be a <rect>"},
      {"\"wide\"", "bounds: bounds \"wide\" must have a width and a height",
       "<rect id='wide' width='inf' height='50'/>"},
  };
  for (const auto& c : cases) {
    const auto result = parse_metadata(face(fmt::format("bounds='{}'", c.bounds), "", c.drawing), Settings{});
    ASSERT_FALSE(result.ok()) << c.bounds;
    EXPECT_EQ(result.message(), fmt::format("Errors in the clock metadata:\n{}", c.line));
  }
}

TEST(ParseMetadata, FindsMarkersInTheDrawingCutToTheBounds) {
  // The bounds show 30 x 40 units from (10, 20): the marker at (50, 60) lies at (40, 40).
  const auto result = parse_metadata(face("bounds='\"frame\"'",
                                          "<sprite id='s' value='0' glyphs='d' at='m'/><rotate id='r' value='1' "
                                          "center-x='10' center-y='20'/>"),
                                     Settings{});
  ASSERT_TRUE(result.ok()) << result.message();
  ASSERT_EQ(result->elements.size(), 2u);
  // The sprite is placed at m; nothing in the drawing places the rotation, so it comes last.
  ASSERT_TRUE(result->elements[0].sprite() && result->elements[1].rotate());
  EXPECT_EQ(result->elements[0].sprite()->glyphs->position, (Point{40, 40}));
  EXPECT_EQ(result->elements[1].rotate()->center, (Point{0, 0}));
}

TEST(ParseMetadata, KeepsTheDrawingItsMarkerLookupParsedForTheRenderers) {
  struct Case {
    std::string_view name;
    std::string root;
    std::string metadata;
    std::optional<std::pair<float, float>> drawing;  // its size; none: no drawing was parsed
  };
  const Case cases[] = {
      {"a glyph at a marker", "", "<sprite id='s' value='0' glyphs='d' at='m'/>", std::pair{100.0f, 100.0f}},
      // The face as it is drawn: cut to the bounds, 30 x 40 units.
      {"cut to the bounds", "bounds='\"frame\"'", "<sprite id='s' value='0' glyphs='d' at='m'/>",
       std::pair{30.0f, 40.0f}},
      {"no element needs a marker", "", "<sprite id='s' value='0' glyphs='d'/><rotate id='first' value='1'/>",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = parse_metadata_with_drawing(face(c.root, c.metadata), Settings{});
    ASSERT_TRUE(parsed.ok()) << parsed.message();
    EXPECT_EQ(element_texts(parsed->metadata), element_texts(*parse_metadata(face(c.root, c.metadata), Settings{})));
    // With bounds, the text cut to them comes along.
    ASSERT_EQ(parsed->bounded_svg.has_value(), parsed->metadata.bounds.has_value());
    if (parsed->bounded_svg)
      EXPECT_EQ(*parsed->bounded_svg, *svg::apply_bounds(face(c.root, c.metadata), *parsed->metadata.bounds));
    ASSERT_EQ(parsed->drawing.has_value(), c.drawing.has_value());
    if (!c.drawing) continue;
    EXPECT_EQ(std::pair(parsed->drawing->width(), parsed->drawing->height()), *c.drawing);
    EXPECT_NE(parsed->drawing->find_node("m"), nullptr);
  }
  const auto missing = parse_metadata_with_drawing(face("", "<sprite id='s' value='0' glyphs='d' at='nowhere'/>"),
                                                   Settings{});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.message(), "Marker 'nowhere' of element 's' not found");
}

TEST(ParseMetadata, OrbitsAGroupWrittenThroughAnEntity) {
  // The orbit's own element in the metadata carries the group's id first.
  const auto result = parse_metadata(
      "<!DOCTYPE svg [<!ENTITY moon \"<g id='moon'><rect x='40' y='10' width='20' height='20'/></g>\">]>"
      "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'>"
      "<metadata><quillmere><orbit id='moon' value='$second * 6' center-x='50' center-y='50'/></quillmere></metadata>"
      "&moon;</svg>",
      Settings{});
  ASSERT_TRUE(result.ok()) << result.message();
  ASSERT_EQ(result->elements.size(), 1u);
  ASSERT_TRUE(result->elements[0].rotate() && result->elements[0].rotate()->orbit);
  EXPECT_EQ(result->elements[0].rotate()->orbit->point, (Point{50, 20}));
}

// ---- Order and the marker lookup ---------------------------------------------------------------------

TEST(ParseMetadata, OrdersElementsByWhereTheDrawingPlacesThem) {
  struct Case {
    std::string_view metadata;
    std::vector<std::string> order;
  };
  const Case cases[] = {
      // A sprite without `at` is placed by its first frame, d_0, after `second`.
      {"<sprite id='s' value='0' glyphs='d'/><rotate id='second' value='1'/><rotate id='first' value='1'/>",
       {"first", "second", "s"}},
      // Placed at the marker m, between `first` and `second`.
      {"<rotate id='second' value='1'/><sprite id='s' value='0' glyphs='x' at='m'/><rotate id='first' value='1'/>",
       {"first", "s", "second"}},
      // Two elements placed by one element keep their metadata order.
      {"<sprite id='s2' value='0' glyphs='d'/><rotate id='first' value='1'/><sprite id='s1' value='0' glyphs='d'/>",
       {"first", "s2", "s1"}},
      // Elements whose placing element is not drawn come last, in metadata order.
      {"<rotate id='gone' value='1'/><sprite id='s' value='0' glyphs='nothing'/><rotate id='first' value='1'/>",
       {"first", "gone", "s"}},
  };
  for (const auto& c : cases) {
    const auto result = parse_metadata(face("", c.metadata), Settings{});
    ASSERT_TRUE(result.ok()) << c.metadata << ": " << result.message();
    EXPECT_EQ(element_ids(*result), c.order) << c.metadata;
  }
}

TEST(ParseMetadata, MarkerFaultsComeAloneAndOnlyOnceTheRestIsSound) {
  const std::string missing_marker = "<sprite id='s' value='0' glyphs='d' at='nowhere'/>";
  const auto alone = parse_metadata(face("", missing_marker), Settings{});
  ASSERT_FALSE(alone.ok());
  EXPECT_EQ(alone.message(), "Marker 'nowhere' of element 's' not found");

  const auto both = parse_metadata(face("", missing_marker + "<rotate id='r' value='1' fade='1'/>"), Settings{});
  ASSERT_FALSE(both.ok());
  EXPECT_EQ(both.message(), "Errors in the clock metadata:\n<rotate id=\"r\">: <rotate> has no fade");

  const auto conflict = parse_metadata(face("", "<rotate id='first' value='1' pivot='m' center-x='1' center-y='1'/>"),
                                       Settings{});
  ASSERT_FALSE(conflict.ok());
  EXPECT_EQ(conflict.message(), "Element 'first' has both pivot and center-x/center-y, use one of them");
}

// ---- Bad input -----------------------------------------------------------------------------------------

TEST(ParseMetadata, SurvivesHugeFaces) {
  std::string many;
  for (int i = 0; i < 100'000; ++i) many += "<spin/>";
  const auto result = parse_metadata(face("", many), Settings{});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(std::count(result.message().begin(), result.message().end(), '\n'), 100'000);
  EXPECT_TRUE(result.message().ends_with("\n<spin>: unknown tag"));

  const std::string deep = std::string(100'000, '(') + "1" + std::string(100'000, ')');
  const auto nested = parse_metadata(face("", fmt::format("<show id='x' value='{}'/>", deep)), Settings{});
  ASSERT_FALSE(nested.ok());
  EXPECT_TRUE(nested.message().starts_with("Errors in the clock metadata:\n<show id=\"x\">: formula '(((("))
      << nested.message().substr(0, 200);
  EXPECT_NE(nested.message().find("' does not parse: "), std::string::npos);
}

}  // namespace
}  // namespace quillmere::core::metadata
