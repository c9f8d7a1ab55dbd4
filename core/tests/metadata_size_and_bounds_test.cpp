// Reading a face's size and bounds, the markers found in the drawing cut to
// the bounds, and the order of its moving parts.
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

// ---- Size ------------------------------------------------------------------------------------------

TEST(ParseMetadata, ReadsTheSizeInPercent) {
  struct Case {
    std::string_view size;
    float at_midnight;
    std::string_view warning;  // empty: none
  };
  // A size is a formula giving a percent. A trailing % and surrounding whitespace are dropped, a
  // quoted number text counts, and the result is a fraction, so 80 gives 0.8. A value outside
  // 10..100 at midnight is clamped to the nearer end with one warning: 150 gives 1.0, 5 gives 0.1,
  // 1.0 / 0 (inf) gives 1.0, and "-inf" gives 0.1. The warning writes large values out in full,
  // such as 1e20.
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
    // A fresh capture each iteration holds only the warnings of this row's parse.
    LogCapture capture;
    const auto result = parse_metadata(face(fmt::format("size='{}'", c.size), ""), Settings{});
    ASSERT_TRUE(result.ok()) << c.size << ": " << result.message();
    // For a size that does not follow the time, size_at(nullptr) gives its value. In
    // SizeFollowsTheTime it gives none instead.
    EXPECT_EQ(result->size_at(nullptr), c.at_midnight) << c.size;
    const auto warnings = capture.messages(log::Level::Warn, kTarget);
    if (c.warning.empty())
      EXPECT_TRUE(warnings.empty()) << c.size;
    else
      EXPECT_EQ(warnings, std::vector<std::string>{std::string(c.warning)});
  }
}

TEST(ParseMetadata, SizeThatIsNotANumberAtMidnightIsWarnedAboutAndKept) {
  // NaN at midnight, whether from the text "nan", the name NaN, 0.0 / 0, or a formula that is NaN
  // only at hour 0, gives one warning and the parse still succeeds.
  for (std::string_view size : {"\"nan\"", "NaN", "0.0 / 0", "if($hour == 0, 0/0.0, 80)"}) {
    LogCapture capture;
    const auto result = parse_metadata(face(fmt::format("size='{}'", size), ""), Settings{});
    ASSERT_TRUE(result.ok()) << size << ": " << result.message();
    // This warning is matched without a target, so any warn-level message counts.
    EXPECT_EQ(capture.messages(log::Level::Warn),
              std::vector<std::string>{fmt::format(
                  "Size '{}' is not a number at midnight: the face is drawn at the default size of 90%", size)});
    // The formula stays the size: not a number then, which the renderer
    // draws at its default size.
    ASSERT_TRUE(result->size.has_value()) << size;
    const TimeSnapshot midnight = at(0, 0);
    // value_or(0) would turn an absent size into 0 and fail the isnan check, so this line also
    // shows that size_at gives a value.
    EXPECT_TRUE(std::isnan(result->size_at(&midnight).value_or(0))) << size;
  }
  // A size that is no number only at midnight gives its number at noon.
  const auto result = parse_metadata(face("size='if($hour == 0, 0/0.0, 80)'", ""), Settings{});
  ASSERT_TRUE(result.ok()) << result.message();
  const TimeSnapshot noon = at(12, 0);
  // At noon the same formula gives 80, which is 0.8. follows_time is true because the formula
  // reads $hour.
  EXPECT_EQ(result->size_at(&noon), 0.8f);
  EXPECT_TRUE(result->follows_time());
}

TEST(ParseMetadata, SizeFollowsTheTime) {
  LogCapture capture;
  // Clamping applies at every evaluation, not only at midnight: the noon value "150" gives 1.0. No
  // warning is logged, since the midnight value 50 is in range.
  const auto result = parse_metadata(face("size='if($hour lt 12, 50, \"150\")'", ""), Settings{});
  ASSERT_TRUE(result.ok()) << result.message();
  EXPECT_TRUE(capture.messages(log::Level::Warn).empty());
  const TimeSnapshot midnight = at(0, 0), noon = at(12, 0);
  EXPECT_EQ(result->size_at(&midnight), 0.5f);
  EXPECT_EQ(result->size_at(&noon), 1.0f);
  // A size that follows the time has no value without a snapshot.
  EXPECT_EQ(result->size_at(nullptr), std::nullopt);
  EXPECT_TRUE(result->follows_time());

  // A value that is no number at some time gives none then.
  const auto mixed = parse_metadata(face("size='if($hour lt 12, 50, true)'", ""), Settings{});
  ASSERT_TRUE(mixed.ok()) << mixed.message();
  // At noon the formula gives true, which is not a number, so size_at gives none rather than the
  // parse failing. The color case below behaves the same.
  EXPECT_EQ(mixed->size_at(&noon), std::nullopt);
  const auto colour = parse_metadata(face("size='if($hour lt 12, 50, #ff0000)'", ""), Settings{});
  EXPECT_EQ(colour->size_at(&noon), std::nullopt);
}

TEST(ParseMetadata, RefusesSizesThatGiveNoNumber) {
  struct Case {
    std::string_view size;
    std::string_view line;
  };
  // A constant that is not a number is refused with its type named. '80%%' loses one % and leaves
  // '80%', which the formula reader takes as an operator missing an argument. Each fault line is
  // prefixed with "size: ".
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
    // A refused parse gives a header line followed by one line per fault.
    EXPECT_EQ(result.message(), fmt::format("Errors in the clock metadata:\n{}", c.line));
  }
}

// ---- Bounds --------------------------------------------------------------------------------------

TEST(ParseMetadata, ReadsTheBoundsRectangle) {
  // Bounds give the id of a <rect> in the face's drawing. The rect frame is expected to read as x
  // 10, y 20, width 30, height 40.
  const auto result = parse_metadata(face("bounds='\"frame\"'", ""), Settings{});
  ASSERT_TRUE(result.ok()) << result.message();
  EXPECT_EQ(result->bounds, (svg::BoundsRect{10, 20, 30, 40}));
  Settings settings;
  // $area is the option declared in the metadata, and its value 'frame' is used as the id text.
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
  // Bounds must not follow the time, must give a text, must name an existing element, that element
  // must be a <rect>, and the rect needs a finite width and height. A bare frame is read as an
  // unknown name, with a hint about $. The third field adds drawing content for the last row, a
  // rect with an infinite width.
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
    // Each bounds fault is reported on its own line, prefixed with "bounds: ".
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
  // The two elements are placed in drawing order, not metadata order.
  ASSERT_EQ(result->elements.size(), 2u);
  // The sprite is placed at m; nothing in the drawing places the rotation, so it comes last.
  ASSERT_TRUE(result->elements[0].sprite() && result->elements[1].rotate());
  // Marker m at (50, 60) minus the bounds origin (10, 20) gives (40, 40).
  EXPECT_EQ(result->elements[0].sprite()->glyphs->position, (Point{40, 40}));
  // The rotation center (10, 20) is moved by the same origin, to (0, 0).
  EXPECT_EQ(result->elements[1].rotate()->center, (Point{0, 0}));
}

TEST(ParseMetadata, KeepsTheDrawingItsMarkerLookupParsedForTheRenderers) {
  struct Case {
    std::string_view name;
    std::string root;
    std::string metadata;
    std::optional<std::pair<float, float>> drawing;  // its size; none: no drawing was parsed
  };
  // A drawing is kept only when some element needs a marker. With bounds its size is that of the
  // bounds, 30 x 40; otherwise it is 100 x 100.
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
    // The metadata from parse_metadata_with_drawing must match what plain parse_metadata gives for
    // the same face.
    EXPECT_EQ(element_texts(parsed->metadata), element_texts(*parse_metadata(face(c.root, c.metadata), Settings{})));
    // With bounds, the text cut to them comes along.
    ASSERT_EQ(parsed->bounded_svg.has_value(), parsed->metadata.bounds.has_value());
    if (parsed->bounded_svg)
      EXPECT_EQ(*parsed->bounded_svg, *svg::apply_bounds(face(c.root, c.metadata), *parsed->metadata.bounds));
    ASSERT_EQ(parsed->drawing.has_value(), c.drawing.has_value());
    if (!c.drawing) continue;
    EXPECT_EQ(std::pair(parsed->drawing->width(), parsed->drawing->height()), *c.drawing);
    // The kept drawing still holds the marker node m, so it can be looked up there.
    EXPECT_NE(parsed->drawing->find_node("m"), nullptr);
  }
  const auto missing = parse_metadata_with_drawing(face("", "<sprite id='s' value='0' glyphs='d' at='nowhere'/>"),
                                                   Settings{});
  ASSERT_FALSE(missing.ok());
  // A missing marker fails this call with the same message that parse_metadata gives.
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
  // The group's rect spans x 40..60 and y 10..30, and its center (50, 20) is the orbit point. This
  // holds even though the group enters through an entity that is expanded after the metadata.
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
    // element_ids lists the ids in the order the parse returned the elements.
    EXPECT_EQ(element_ids(*result), c.order) << c.metadata;
  }
}

// A missing marker on its own gives a bare message with no header.
TEST(ParseMetadata, MarkerFaultsComeAloneAndOnlyOnceTheRestIsSound) {
  const std::string missing_marker = "<sprite id='s' value='0' glyphs='d' at='nowhere'/>";
  const auto alone = parse_metadata(face("", missing_marker), Settings{});
  ASSERT_FALSE(alone.ok());
  EXPECT_EQ(alone.message(), "Marker 'nowhere' of element 's' not found");

  // The rotate fade fault is reported under the header, and the missing marker of s does not
  // appear at all. Markers are therefore only looked up once the metadata reads without faults.
  const auto both = parse_metadata(face("", missing_marker + "<rotate id='r' value='1' fade='1'/>"), Settings{});
  ASSERT_FALSE(both.ok());
  EXPECT_EQ(both.message(), "Errors in the clock metadata:\n<rotate id=\"r\">: <rotate> has no fade");

  const auto conflict = parse_metadata(face("", "<rotate id='first' value='1' pivot='m' center-x='1' center-y='1'/>"),
                                       Settings{});
  ASSERT_FALSE(conflict.ok());
  // Giving both pivot and center-x/center-y yields its own bare message, without the header.
  EXPECT_EQ(conflict.message(), "Element 'first' has both pivot and center-x/center-y, use one of them");
}

}  // namespace
}  // namespace quillmere::core::metadata
