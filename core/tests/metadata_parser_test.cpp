/*
 * Tests parse_metadata, which turns SVG text and user settings into a parsed face: its elements in
 * drawing order, its effects, size, bounds and background, and whether it follows the time.
 * Fixture faces exercise every tag and every fault at once. Small faces built by face() each
 * isolate one rule, such as how roots are found, how tags are named, how option faults hide other
 * faults, and how huge or deeply nested input is reported. Formulas are checked by evaluating them
 * at fixed times built with at().
 */
#include "metadata/parser.h"

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "log.h"
#include "support/log_capture.h"
#include "support/metadata_faces.h"
#include "timing.h"

namespace quillmere::core::metadata {
namespace {

using namespace std::chrono;
using namespace testing_support;
using testing::LogCapture;

// ---- Whole faces -----------------------------------------------------------------------------

TEST(ParseMetadata, ReadsEveryTagOfTheFullFace) {
  // With no settings given, the full fixture must parse without a single warning.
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

  // Each effect prints as action, targets, formula and fade. The printed form keeps "fade none"
  // apart from "fade 0ns".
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
  // With no time snapshot, the percent formula $size evaluates to the fraction 0.8.
  EXPECT_EQ(face->size_at(nullptr), 0.8f);
  EXPECT_EQ(face->background, (Rgb{0x10, 0x10, 0x10}));
  // The second root's bounds are not read.
  EXPECT_EQ(face->bounds, std::nullopt);
  // This face does not follow the time, unlike the digital clock test further down, whose format
  // uses $hour.
  EXPECT_FALSE(face->follows_time());

  // Worked at 13:05 with the declared time format: h24_1 gives 13 / 10 = 1 and h24_2 gives 13 % 10
  // = 3. The 12-hour digits, whose format is the constant 12, use hour12 = 1 and give 0 and 1.
  const TimeSnapshot afternoon = at(13, 5);
  EXPECT_EQ(face->elements[6].sprite()->value_expr.number_at(afternoon), 1.0f);
  EXPECT_EQ(face->elements[7].sprite()->value_expr.number_at(afternoon), 3.0f);
  EXPECT_EQ(face->elements[9].sprite()->value_expr.number_at(afternoon), 0.0f);
  EXPECT_EQ(face->elements[10].sprite()->value_expr.number_at(afternoon), 1.0f);
  // darken with 0.5 halves each channel of the accent and rounds half up, so 0x33, 0x66, 0x99
  // become 0x1a, 0x33, 0x4d. effects[3] is false because the declared time format is not 12.
  EXPECT_EQ(face->effects[1].value_at(&afternoon), FormulaValue::Color(Rgb{0x33, 0x66, 0x99}));
  EXPECT_EQ(face->effects[2].value_at(&afternoon), FormulaValue::Color(Rgb{0x1a, 0x33, 0x4d}));
  EXPECT_EQ(face->effects[3].value_at(&afternoon), FormulaValue::Boolean(false));
  EXPECT_EQ(face->effects[4].value_at(&afternoon), FormulaValue::Boolean(true));
}

TEST(ParseMetadata, CompilesTheUsersSettingsIntoTheFormulas) {
  LogCapture capture;
  // The 12-hour setting, size 50, the colour accent and the background fit their declared kinds
  // and replace them. seconds as a number does not fit its boolean declaration, so it is warned
  // about and ignored.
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
  // Worked at 13:05 with the 12-hour setting: hour12 = 1 gives 1 / 10 = 0 and 1 % 10 = 1. The
  // accent 0x20, 0x40, 0x60 darkens to 0x10, 0x20, 0x30, and size 50 becomes 0.5.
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
  // Parsing goes on past each fault, so the message lists all of them under one heading, one per
  // line. The part faults of a digital clock share one line, joined by commas.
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
  // A document with no metadata still parses to an empty face. Only a colour setting gives it a
  // background; a word setting such as "black" gives none.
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
  // Without settings, the declared colour itself is the background.
  EXPECT_EQ(parse_metadata(face("", "<option name='backgroundcolor' value='#222222'/>"), Settings{})->background,
            (Rgb{0x22, 0x22, 0x22}));
  // Declared as another kind, the setting does not fit but is still the background.
  LogCapture capture;
  EXPECT_EQ(parse_metadata(face("", "<option name='backgroundcolor' value='5'/>"), settings)->background,
            (Rgb{1, 1, 1}));
  // The kind mismatch still logs its single warning, even though the setting is used as the
  // background.
  EXPECT_EQ(capture.messages(log::Level::Warn).size(), 1u);
}

TEST(ParseMetadata, RefusesTextThatIsNotWellFormed) {
  // An unclosed tag, empty text, a missing end tag and an attribute byte the XML reader refuses
  // all fail with the same prefix.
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
  // The first root is prefixed and sits inside metadata; the second is plain and sits inside a
  // <g>; both are found. Size 50 comes from the first root. The second root's bad size and bounds
  // are never checked, so the face still parses.
  const auto face = parse_metadata(svg, Settings{});
  ASSERT_TRUE(face.ok()) << face.message();
  EXPECT_EQ(face->size_at(nullptr), 0.5f);
  EXPECT_EQ(face->bounds, std::nullopt);
  // Both read, then drawn in document order.
  EXPECT_EQ(element_ids(*face), (std::vector<std::string>{"a", "b"}));
  // Options from both roots reach every formula: n = 2 from the first root and m = 3 from the
  // second give 5.
  EXPECT_EQ(face->elements[0].rotate()->angle_expr.number_at(at(0, 0)), 5.0f);
}

TEST(ParseMetadata, RecognisesTagsByLocalNameAndReportsTheRest) {
  struct Case {
    std::string_view metadata;
    std::string_view line;
  };
  // Tag names are case-sensitive, and a quillmere nested inside a root is an unknown tag. <text>
  // and <element> get messages of their own. A prefixed id attribute is not the id, so no id is
  // shown.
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
  // A prefixed tag is recognised by its local name alone.
  const auto prefixed = parse_metadata(face("", "<p:rotate xmlns:p='urn:p' id='first' value='1'/>"), Settings{});
  ASSERT_TRUE(prefixed.ok()) << prefixed.message();
  EXPECT_EQ(element_ids(*prefixed), std::vector<std::string>{"first"});
}

TEST(ParseMetadata, ADigitalClockWhoseFormatFollowsTheTimeIsLookedAtAgain) {
  // The format formula uses $hour, so the face follows the time and its single effect is evaluated
  // again at each time. At 9:05 the format gives 12 and the effect is true; at 15:05 it gives 24
  // and the effect is false.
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
  // When options are faulty, only their faults are reported: the bad size, the unknown spin and
  // the nested quillmere are left out. Both option faults appear, in document order.
  const auto result = parse_metadata(
      face("size='true'", "<spin/><option name='a' value='1.5'/><quillmere/><option value='1'/>"), Settings{});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.message(),
            "Errors in the clock metadata:\n<option name=\"a\">: value \"1.5\" must be true, false, #rrggbb, a whole "
            "number or a word\n<option> has no name");
}

// ---- Bad input -----------------------------------------------------------------------------------------

TEST(ParseMetadata, SurvivesHugeFaces) {
  std::string many;
  // 100,000 unknown tags give 100,000 lines after the heading, each preceded by a newline, so the
  // count of '\n' equals the tag count.
  for (int i = 0; i < 100'000; ++i) many += "<spin/>";
  const auto result = parse_metadata(face("", many), Settings{});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(std::count(result.message().begin(), result.message().end(), '\n'), 100'000);
  EXPECT_TRUE(result.message().ends_with("\n<spin>: unknown tag"));

  // 100,000 nested parentheses must come back as an ordinary parse fault on the show element.
  const std::string deep = std::string(100'000, '(') + "1" + std::string(100'000, ')');
  const auto nested = parse_metadata(face("", fmt::format("<show id='x' value='{}'/>", deep)), Settings{});
  ASSERT_FALSE(nested.ok());
  // The message quotes the whole formula, so only its first 200 characters are printed on failure.
  EXPECT_TRUE(nested.message().starts_with("Errors in the clock metadata:\n<show id=\"x\">: formula '(((("))
      << nested.message().substr(0, 200);
  EXPECT_NE(nested.message().find("' does not parse: "), std::string::npos);
}

}  // namespace
}  // namespace quillmere::core::metadata
