/*
 * Tests the readers that turn one metadata element into an effect, a moving element or a digital
 * clock. Each case builds a single element from XML text with OneElement and passes its element,
 * and where needed its tag, to a reader together with test_options(). A case then checks either
 * the reader's result, rendered as text, or the exact message of the fault it refused. Effects are
 * compared through effect_text, motions through debug_text, and digital-clock parts by evaluating
 * each sprite formula at a fixed time through frames_at. The tests are table-driven, so covering a
 * new input means adding one row.
 */
#include "metadata/readers.h"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "settings.h"
#include "support/metadata_element.h"
#include "timing.h"

namespace quillmere::core::metadata {
namespace {

using namespace std::chrono;
using testing::at;
using testing::OneElement;
using testing::test_options;

// Renders an effect as one line, "kind [ids] value fade f", so that a whole effect can be checked
// against one expected string. Fade prints as "none" when absent, otherwise as format_duration's
// text, such as "250ms".
std::string effect_text(const Effect& effect) {
  // Only tints carry a from color, so it is printed only for them. The expected rows show from='
  // #FF0000 ' coming out as "tint #ff0000".
  std::string kind = effect.kind.is_show()   ? "show"
                     : effect.kind.is_fill() ? "fill"
                                             : "tint " + format_color(effect.kind.tint()->from);
  // source() returns the value formula as it was written, untrimmed. The case ' not $seconds '
  // therefore yields two spaces on each side of it in the expected line.
  return fmt::format("{} [{}] {} fade {}", kind, fmt::join(effect.ids, ","), effect.value.source(),
                     effect.fade ? format_duration(*effect.fade) : "none");
}

// ---- Effects ----------------------------------------------------------------------------

TEST(ReadEffect, AcceptsWellFormedEffects) {
  struct Case {
    std::string_view text;
    std::string_view expected;
  };
  const Case cases[] = {
      {"<show id='a b\u2003 c' value='$seconds'/>", "show [a,b,c] $seconds fade none"},
      {"<show id='a' value='\"true\"'/>", "show [a] \"true\" fade none"},
      {"<show id='a' value=' not $seconds ' fade='250'/>", "show [a]  not $seconds  fade 250ms"},
      {"<tint id='dial' from='ff0000' value='$accent'/>", "tint #ff0000 [dial] $accent fade none"},
      {"<tint id='dial' from=' #FF0000 ' value='#00ff00' fade='+250'/>", "tint #ff0000 [dial] #00ff00 fade 250ms"},
      {"<fill id='x' value='darken($accent, 0.5)' fade=' 250 '/>", "fill [x] darken($accent, 0.5) fade 250ms"},
      {"<fill id='x' value='\"ff8800\"' fade='0'/>", "fill [x] \"ff8800\" fade 0ns"},
      {"<q:show id='x' value='true'/>", "show [x] true fade none"},
  };
  for (const auto& c : cases) {
    const OneElement one(c.text);
    // The tag is passed separately from the element, so the kind of effect comes from that
    // argument.
    const auto effect = read_effect(one.element(), one.element().tag(), test_options());
    // ASSERT ends the whole test at the first case that fails to read, and prints that case's text
    // along with the reader's message.
    ASSERT_TRUE(effect.ok()) << c.text << ": " << effect.message();
    EXPECT_EQ(effect_text(*effect), c.expected);
  }
}

TEST(ReadEffect, RefusesFaultyEffectsWithTheirFirstMessage) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  // Each row has at least one fault, and only the first message is expected. A whitespace-only id
  // counts as missing, and so does an id in another namespace (p:id). From must be a full #rrggbb,
  // so #f00 is refused. Fade must be an unsigned whole number: '-1', '2.5', '', ' + ', '++1' and
  // 18446744073709551616, one past the largest 64-bit unsigned value, all fail.
  const Case cases[] = {
      {"<show value='true'/>", "it needs id"},
      {"<show id=' \t ' value='true'/>", "it needs id"},
      {"<show xmlns:p='urn:p' p:id='x' value='true'/>", "it needs id"},
      {"<tint id='x' value='#ff0000'/>", "tint needs from, the color the parts are drawn in, as #rrggbb"},
      {"<tint id='x' from='#f00' value='#ff0000'/>", "tint needs from, the color the parts are drawn in, as #rrggbb"},
      {"<show id='x'/>", "it needs value"},
      {"<show id='x' value='1'/>", "value must be true or false, it is a number"},
      {"<show id='x' value='#ff0000'/>", "value must be true or false, it is a color"},
      {"<fill id='x' value='\"orange\"'/>", "value must be a color, it is a text"},
      {"<tint id='x' from='#000000' value='true'/>", "value must be a color, it is true or false"},
      {"<show id='x' value='$sekonds'/>", "formula '$sekonds' fails: unknown variable $sekonds"},
      {"<show id='x' value='(true'/>", "formula '(true' does not parse: Found an unmatched opening parenthesis '('."},
      {"<show id='x' value='true' fade='-1'/>", "fade must be a whole number of milliseconds, got '-1'"},
      {"<show id='x' value='true' fade='2.5'/>", "fade must be a whole number of milliseconds, got '2.5'"},
      {"<show id='x' value='true' fade=''/>", "fade must be a whole number of milliseconds, got ''"},
      {"<show id='x' value='true' fade=' + '/>", "fade must be a whole number of milliseconds, got ' + '"},
      {"<show id='x' value='true' fade='++1'/>", "fade must be a whole number of milliseconds, got '++1'"},
      {"<show id='x' value='true' fade='18446744073709551616'/>",
       "fade must be a whole number of milliseconds, got '18446744073709551616'"},
  };
  for (const auto& c : cases) {
    const OneElement one(c.text);
    const auto effect = read_effect(one.element(), one.element().tag(), test_options());
    ASSERT_FALSE(effect.ok()) << c.text;
    // Messages are compared exactly, so rewording any reader message means updating these rows.
    EXPECT_EQ(effect.message(), c.message);
  }
}

// 18446744073709551615 is the largest 64-bit unsigned count of milliseconds, which is far more
// than nanoseconds can hold. The reader accepts it, and the test expects the fade to equal
// nanoseconds::max() cast to Duration, about 9223372036.854 s, rather than a wrapped value.
TEST(ReadFade, AcceptsTheWholeUnsignedRangeAndHoldsLongFades) {
  const OneElement one("<show id='x' value='true' fade='18446744073709551615'/>");
  const auto fade = read_fade(one.element());
  ASSERT_TRUE(fade.ok());
  EXPECT_EQ(*fade, duration_cast<Duration>(nanoseconds::max()));
  // debug_text prints optionals as Some(...) or None and this long fade as seconds with three
  // decimals.
  EXPECT_EQ(debug_text(GlyphPlacement{"d", "m", std::nullopt, *fade}),
            "GlyphPlacement { prefix: \"d\", marker: \"m\", position: None, fade: Some(9223372036.854s) }");
}

// ---- Moving elements ---------------------------------------------------------------------------

TEST(ReadMovingElement, ReadsRotationsOrbitsAndSprites) {
  struct Case {
    std::string_view text;
    std::string_view id;
    std::string_view motion;
  };
  // Ids are trimmed, so ' hand ' becomes hand, but anchor keeps its spaces (' m '). Center values
  // parse as floats, so ' 1.5e1 ' gives 15, and inf and NaN are accepted. The value formula is
  // kept as written. glyphs='' still gives a Sprite, with empty frames. Glyphs without at gives no
  // GlyphPlacement, while with at the placement carries the prefix, the marker and the fade.
  const Case cases[] = {
      {"<rotate id='hand' value='$second * 6'/>", "hand",
       "Rotate { angle_expr: ValueExpression(\"$second * 6\"), center: None, pivot: None, orbit: None }"},
      {"<rotate id=' hand ' value='true' center-x=' 1.5e1 ' center-y='-2' pivot='p'/>", "hand",
       "Rotate { angle_expr: ValueExpression(\"true\"), center: Some((15, -2)), pivot: Some(\"p\"), orbit: None }"},
      {"<rotate id='hand' value='\" 12 \"'/>", "hand",
       "Rotate { angle_expr: ValueExpression(\"\\\" 12 \\\"\"), center: None, pivot: None, orbit: None }"},
      {"<orbit id='moon' value='1' anchor=' m '/>", "moon",
       "Rotate { angle_expr: ValueExpression(\"1\"), center: None, pivot: None, orbit: Some(Orbit { anchor: "
       "Some(\" m \"), point: None }) }"},
      {"<orbit id='moon' value='1' center-x='inf' center-y='NaN'/>", "moon",
       "Rotate { angle_expr: ValueExpression(\"1\"), center: Some((inf, NaN)), pivot: None, orbit: Some(Orbit { "
       "anchor: None, point: None }) }"},
      {"<sprite id='day' value='$weekday - 1' glyphs='day'/>", "day",
       "Sprite { value_expr: ValueExpression(\"$weekday - 1\"), frames: \"day\", glyphs: None }"},
      {"<sprite id='s' value='0' glyphs=''/>", "s",
       "Sprite { value_expr: ValueExpression(\"0\"), frames: \"\", glyphs: None }"},
      {"<sprite id='s' value='0' glyphs='digit' at='s_at' fade='800'/>", "s",
       "Sprite { value_expr: ValueExpression(\"0\"), frames: \"digit\", glyphs: Some(GlyphPlacement { prefix: "
       "\"digit\", marker: \"s_at\", position: None, fade: Some(800ms) }) }"},
  };
  for (const auto& c : cases) {
    const OneElement one(c.text);
    // Rotate and orbit both yield a Rotate motion, and orbit also sets its orbit field. Sprite
    // yields a Sprite motion. The id is kept apart from the motion.
    const auto element = read_moving_element(one.element(), one.element().tag(), test_options());
    ASSERT_TRUE(element.ok()) << c.text << ": " << element.message();
    EXPECT_EQ(element->id, c.id);
    EXPECT_EQ(debug_text(element->motion), c.motion);
  }
}

TEST(ReadMovingElement, RefusesFaultyElementsWithTheirFirstMessage) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  // A moving element takes exactly one id. Fade is refused on rotate and orbit, and anchor belongs
  // only to orbit. center-x and center-y must come as a pair of plain numbers. The formula is
  // evaluated when it is read: $second / $second fails because $second is 0 then. A sprite's fade
  // needs both glyphs and at, and glyphs is checked first. The row 'a b' with fade='1' reports the
  // id, so id is checked before fade.
  const Case cases[] = {
      {"<rotate value='1'/>", "it needs id"},
      {"<rotate id='a b' value='1' fade='1'/>", "it moves one group, id names several"},
      {"<sprite id='a b' value='1' glyphs='g'/>", "it moves one group, id names several"},
      {"<rotate id='a' value='1' fade='1'/>", "<rotate> has no fade"},
      {"<orbit id='a' value='1' fade='1'/>", "<orbit> has no fade"},
      {"<rotate id='a' value='1' anchor='m'/>",
       "<rotate> has no anchor: a group that keeps upright is moved by <orbit>"},
      {"<rotate id='a'/>", "it needs value"},
      {"<rotate id='a' value='#ff0000'/>", "formula '#ff0000' gives a color, not a number"},
      {"<orbit id='a' value='\"left\"'/>", "formula '\"left\"' gives a text, not a number"},
      {"<rotate id='a' value='$second / $second'/>", "formula '$second / $second' fails: Error dividing 0 / 0"},
      {"<rotate id='a' value='1' center-x='3'/>", "center-x and center-y must be given together"},
      {"<rotate id='a' value='1' center-y='3'/>", "center-x and center-y must be given together"},
      {"<rotate id='a' value='1' center-x='12px' center-y='1'/>", "center-x must be a number, got '12px'"},
      {"<orbit id='a' value='1' center-x='1' center-y=' '/>", "center-y must be a number, got ' '"},
      {"<sprite id='a' value='1' fade='5'/>", "glyphs, the prefix of the frames, is missing"},
      {"<sprite id='a' value='1' glyphs='g' fade='5'/>", "fade needs at"},
      {"<sprite id='a' value='1' glyphs='g' at='m' fade='soon'/>",
       "fade must be a whole number of milliseconds, got 'soon'"},
  };
  for (const auto& c : cases) {
    const OneElement one(c.text);
    const auto element = read_moving_element(one.element(), one.element().tag(), test_options());
    // Only the first fault of each element is reported, compared word for word.
    ASSERT_FALSE(element.ok()) << c.text;
    EXPECT_EQ(element.message(), c.message);
  }
}

// ---- Digital clock ------------------------------------------------------------------------

std::vector<float> frames_at(const DigitalClock& clock, const TimeSnapshot& time) {
  // Evaluates each part's sprite value formula at the given time, in element order. sprite() is
  // dereferenced, so every clock element is expected to be a sprite.
  std::vector<float> frames;
  for (const auto& element : clock.elements) frames.push_back(element.sprite()->value_expr.number_at(time));
  return frames;
}

TEST(ReadDigitalClock, TwelveAndTwentyFourHourClocksShowTheirHours) {
  // Seven parts in the frame order h1 h2 m1 m2 s1 s2 ampm. The newline between hour1 and hour2
  // checks that whitespace text between parts is skipped.
  const std::string parts =
      "<hour1 id='h1' glyphs='digit' at='h1_at'/>\n<hour2 id='h2' glyphs='digit' at='h2_at' fade='40'/>"
      "<minute1 id='m1' glyphs='digit'/><minute2 id='m2' glyphs='digit'/>"
      "<second1 id='s1' glyphs='small'/><second2 id='s2' glyphs='small'/><ampm id='ap' glyphs='ampm' at='ap_at'/>";
  struct Case {
    std::string_view format_attribute;
    TimeSnapshot time;
    std::vector<float> frames;  // h1 h2 m1 m2 s1 s2 ampm
    bool ampm_shown;
  };
  // Frames are digits. At 13:05:42 the clock with no format is a 24-hour clock and gives 1,3 / 0,5
  // / 4,2, with ampm frame 1 after noon. A 12-hour clock shows 12 for hours 0 and 12 (frames 1,2)
  // and shows 13:05 as 01. '24.0' is a 24-hour clock, and '"24"' also gives a 24-hour clock.
  const Case cases[] = {
      {"", at(13, 5, 42), {1, 3, 0, 5, 4, 2, 1}, false},
      {"format='24.0'", at(0, 30), {0, 0, 3, 0, 0, 0, 0}, false},
      {"format='12'", at(0, 30), {1, 2, 3, 0, 0, 0, 0}, true},
      {"format='12'", at(12, 15), {1, 2, 1, 5, 0, 0, 1}, true},
      {"format='12'", at(13, 5), {0, 1, 0, 5, 0, 0, 1}, true},
      {"format='12'", at(11, 59, 59), {1, 1, 5, 9, 5, 9, 0}, true},
      // A format that gives 12 in another kind of value is a 12-hour clock too.
      {"format='12.0'", at(13, 5), {0, 1, 0, 5, 0, 0, 1}, true},
      {"format='\"12\"'", at(13, 5), {0, 1, 0, 5, 0, 0, 1}, true},
      {"format='6 * 2'", at(13, 5), {0, 1, 0, 5, 0, 0, 1}, true},
      {"format='\"24\"'", at(13, 5), {1, 3, 0, 5, 0, 0, 1}, false},
      // A format that follows the time decides at every evaluation.
      {"format='if($hour lt 12, 12, 24)'", at(9, 5), {0, 9, 0, 5, 0, 0, 0}, true},
      {"format='if($hour lt 12, 12, 24)'", at(15, 5), {1, 5, 0, 5, 0, 0, 1}, false},
      {"format='if($hour lt 12, \"12\", 24)'", at(0, 30), {1, 2, 3, 0, 0, 0, 0}, true},
      {"format='if($hour lt 12, 24, 12.0)'", at(15, 5), {0, 3, 0, 5, 0, 0, 1}, true},
  };
  for (const auto& c : cases) {
    // The clock's fade='300' is expected on the ampm effect and, in the next test, as the fade of
    // a part that has at but no fade of its own.
    const OneElement one(fmt::format("<digital-clock {} fade='300'>{}</digital-clock>", c.format_attribute, parts));
    const auto clock = read_digital_clock(one.element(), test_options());
    ASSERT_TRUE(clock.ok()) << clock.message();
    EXPECT_EQ(frames_at(*clock, c.time), c.frames) << c.format_attribute;
    // Exactly one effect is made, for the ampm part. value_at takes a pointer to the snapshot and
    // gives a boolean.
    ASSERT_EQ(clock->effects.size(), 1u);
    EXPECT_EQ(clock->effects[0].ids, std::vector<std::string>{"ap"});
    // ampm_shown is true only where the format gives 12 at that time. For example, 'if($hour lt
    // 12, 12, 24)' at 15:05 gives 24, so ampm is hidden while its frame still reads 1.
    EXPECT_EQ(clock->effects[0].value_at(&c.time), FormulaValue::Boolean(c.ampm_shown)) << c.format_attribute;
    EXPECT_EQ(clock->effects[0].fade, Duration(300));
  }
}

TEST(ReadDigitalClock, PartsCarryTheirIdsFramesPlacesAndFades) {
  // The comment node and the loose "text" between parts are skipped, so there are three parts.
  // With no ampm part, no effect is made.
  const OneElement one(
      "<digital-clock format='12' fade='300'><!-- a comment --><hour1 id='h1' glyphs='digit' at='h1_at'/>"
      "text<hour2 id='h2' glyphs='digit' at='h2_at' fade='40'/><minute1 id='m1' glyphs='digit'/></digital-clock>");
  const auto clock = read_digital_clock(one.element(), test_options());
  ASSERT_TRUE(clock.ok()) << clock.message();
  ASSERT_EQ(clock->elements.size(), 3u);
  // The ampm effect exists only when an ampm part does.
  EXPECT_TRUE(clock->effects.empty());
  EXPECT_EQ(clock->elements[0].id, "h1");
  // The hour formula wraps the format in parentheses and picks $hour12 or $hour when it is
  // evaluated. / 10 takes the tens digit and % 10 the units. hour1 has no fade of its own and
  // takes the clock's 300ms, while hour2 keeps its own 40ms.
  EXPECT_EQ(
      debug_text(clock->elements[0].motion),
      "Sprite { value_expr: ValueExpression(\"if((12) == 12, $hour12, $hour) / 10\"), frames: \"digit\", "
      "glyphs: Some(GlyphPlacement { prefix: \"digit\", marker: \"h1_at\", position: None, fade: Some(300ms) }) }");
  EXPECT_EQ(
      debug_text(clock->elements[1].motion),
      "Sprite { value_expr: ValueExpression(\"if((12) == 12, $hour12, $hour) % 10\"), frames: \"digit\", "
      "glyphs: Some(GlyphPlacement { prefix: \"digit\", marker: \"h2_at\", position: None, fade: Some(40ms) }) }");
  // minute1 has no at, so it gets no placement and therefore no fade, even though the clock has
  // one. A minute formula does not depend on the format.
  EXPECT_EQ(debug_text(clock->elements[2].motion),
            "Sprite { value_expr: ValueExpression(\"$minute / 10\"), frames: \"digit\", glyphs: None }");
}

// Faults in the clock's format or fade give their message as is. Each faulty part is reported as
// "<tag id=\"...\">: message", or as the bare tag when it has no id. Several part faults are
// joined with ", " in document order, and sound parts such as minute1 id='ok' add nothing. The
// one-group message here differs from the one read_moving_element gives.
TEST(ReadDigitalClock, ReportsTheFormatOrEveryFaultyPart) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  const Case cases[] = {
      {"<digital-clock format='13'/>", "format '13' must give 12 or 24"},
      {"<digital-clock format='true'/>", "format 'true' must give 12 or 24"},
      {"<digital-clock format='$nope'/>", "formula '$nope' fails: unknown variable $nope"},
      {"<digital-clock fade='x'/>", "fade must be a whole number of milliseconds, got 'x'"},
      {"<digital-clock><hour3 id='h'/></digital-clock>", "<hour3 id=\"h\">: unknown part"},
      {"<digital-clock><hour1 glyphs='d'/></digital-clock>", "<hour1>: it needs id"},
      {"<digital-clock><hour1 id='a b' glyphs='d'/></digital-clock>",
       "<hour1 id=\"a b\">: it is one group, id names several"},
      {"<digital-clock><ampm id='a' fade='3'/></digital-clock>", "<ampm id=\"a\">: fade needs at"},
      {"<digital-clock><second2 id='a'/></digital-clock>",
       "<second2 id=\"a\">: glyphs, the prefix of the frames, is missing"},
      {"<digital-clock><minute1 id='a' glyphs='d' at='m' fade='-3'/></digital-clock>",
       "<minute1 id=\"a\">: fade must be a whole number of milliseconds, got '-3'"},
      {"<digital-clock><hour3 id='h'/><minute1 id='ok' glyphs='d'/><minute2 id='m1 m2' glyphs='d'/></digital-clock>",
       "<hour3 id=\"h\">: unknown part, <minute2 id=\"m1 m2\">: it is one group, id names several"},
  };
  for (const auto& c : cases) {
    const OneElement one(c.text);
    const auto clock = read_digital_clock(one.element(), test_options());
    // A clock with any fault is refused as a whole, and no partial clock is returned.
    ASSERT_FALSE(clock.ok()) << c.text;
    EXPECT_EQ(clock.message(), c.message);
  }
}

}  // namespace
}  // namespace quillmere::core::metadata
