/*
 * Tests the sRGB and Oklch conversions, the turning of recolour jobs into targets, and recolor,
 * which rewrites hex colours reached from the elements each job names. A fill job replaces each
 * reached colour with one colour. A tint job scales lightness by the ratio of its two colours and
 * moves hue and chroma toward the to colour. The tests pin down which colour spellings are
 * rewritten, how paint references lead to gradient stops, which warnings are logged, and that deep
 * or entity-written documents are handled.
 */
#include "svg/recolor.h"

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/log_capture.h"
#include "svg/raster.h"

namespace quillmere::core::svg {
namespace {

using testing::LogCapture;
using testing::read_fixture;

constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kDarkRed{128, 0, 0};
constexpr Rgb kGrey{128, 128, 128};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlue{0, 0, 255};

// Wraps a body in an svg root declaring the SVG and xlink namespaces, so bodies may use both href
// forms.
std::string svg(std::string_view body) {
  return fmt::format("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">{}</svg>",
                     body);
}

RecolorJob fill(std::vector<std::string> ids, Rgb colour) { return {std::move(ids), RecolorJob::Fill{colour}}; }
RecolorJob tint(std::vector<std::string> ids, Rgb from, Rgb to) { return {std::move(ids), RecolorJob::Tint{from, to}}; }

// Lower-case six-digit hex, the form recolor writes, so expected texts can be built from colours.
std::string hex(Rgb c) { return fmt::format("#{:02x}{:02x}{:02x}", c.r, c.g, c.b); }

// Records a failure with the error message and returns an empty string, so a failed recolor also
// fails the comparison that follows.
std::string recolor_ok(std::string_view text, const std::vector<RecolorJob>& jobs) {
  auto result = recolor(text, jobs);
  EXPECT_TRUE(result.ok()) << result.message();
  return result.ok() ? std::move(result).value() : std::string();
}

// The angle between two hues in radians on the circle, from 0 to π; for 3 and -3 the raw gap of 6
// wraps to about 0.28.
double hue_distance(double a, double b) {
  const double d = std::fmod(std::fabs(a - b), 2 * std::numbers::pi);
  return std::min(d, 2 * std::numbers::pi - d);
}

TEST(Oklch, ConvertsKnownColours) {
  struct Case {
    Rgb colour;
    double L, C, h_degrees;
  };
  const Case cases[] = {
      {kWhite, 1.0, 0.0, 0},
      {{0, 0, 0}, 0.0, 0.0, 0},
      {kRed, 0.627955, 0.257683, 29.2339},
      {{0, 255, 0}, 0.866440, 0.294827, 142.4953},
      {kBlue, 0.452014, 0.313214, -95.9479},  // hues run from -180 to 180 degrees
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(hex(c.colour));
    const Oklch oklch = srgb_to_oklch(c.colour);
    EXPECT_NEAR(oklch.L, c.L, 1e-5);
    EXPECT_NEAR(oklch.C, c.C, 1e-5);
    // White and black have no chroma, so their hue carries no meaning and is not checked.
    if (c.C > 0) {
      EXPECT_NEAR(oklch.h * 180 / std::numbers::pi, c.h_degrees, 1e-3);
    }
  }
}

TEST(Oklch, RoundTripsEveryInGamutColour) {
  // Steps of 15 hit both 0 and 255, giving 18 levels per channel and 5,832 colours, each of which
  // must convert back unchanged.
  for (int r = 0; r < 256; r += 15)
    for (int g = 0; g < 256; g += 15)
      for (int b = 0; b < 256; b += 15) {
        const Rgb colour{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)};
        ASSERT_EQ(oklch_to_srgb(srgb_to_oklch(colour)), colour) << hex(colour);
      }
}

TEST(Oklch, OutOfGamutKeepsLightnessAndHue) {
  // Far more chroma than any sRGB colour has, at several hues and lightnesses.
  for (double L : {0.3, 0.6, 0.9}) {
    for (double h : {-3.0, -1.0, 0.5, 2.0}) {
      SCOPED_TRACE(fmt::format("L {} h {}", L, h));
      // A chroma of 0.8 lies outside sRGB at each of these lightnesses and hues, so the result has
      // been pulled into gamut.
      const Rgb result = oklch_to_srgb(Oklch{L, 0.8, h});
      const Oklch back = srgb_to_oklch(result);
      EXPECT_NEAR(back.L, L, 0.01);
      EXPECT_LT(hue_distance(back.h, h), 0.05);
      // The chroma went only as far down as needed: the colour sits on the edge.
      const bool on_edge = result.r == 0 || result.g == 0 || result.b == 0 || result.r == 255 || result.g == 255 ||
                           result.b == 255;
      EXPECT_TRUE(on_edge) << hex(result);
    }
  }
  // Lightness is clamped, and a chroma that is not positive is none.
  EXPECT_EQ(oklch_to_srgb(Oklch{1.5, 0, 0}), kWhite);
  EXPECT_EQ(oklch_to_srgb(Oklch{-1, 0.2, 1}), (Rgb{0, 0, 0}));
  EXPECT_EQ(oklch_to_srgb(Oklch{srgb_to_oklch(kGrey).L, -0.3, 1}), kGrey);
  EXPECT_EQ(oklch_to_srgb(Oklch{srgb_to_oklch(kGrey).L, NAN, 1}), kGrey);
}

TEST(RecolorTargets, DropsTintsThatChangeNothing) {
  // The red-to-red tint is dropped and the fill is kept. The grey-to-red tint is kept with its
  // colours converted to Oklch, and the kept targets stay in job order.
  const auto targets = recolor_targets({tint({"a"}, kRed, kRed), fill({"b", "c"}, kBlue), tint({"d"}, kGrey, kRed)});
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[0].ids, (std::vector<std::string>{"b", "c"}));
  ASSERT_TRUE(std::holds_alternative<RecolorTarget::Fill>(targets[0].kind));
  EXPECT_EQ(std::get<RecolorTarget::Fill>(targets[0].kind).colour, kBlue);
  ASSERT_TRUE(std::holds_alternative<RecolorTarget::Tint>(targets[1].kind));
  const auto& converted = std::get<RecolorTarget::Tint>(targets[1].kind);
  EXPECT_EQ(converted.to.C, srgb_to_oklch(kRed).C);
  EXPECT_EQ(converted.from.L, srgb_to_oklch(kGrey).L);
}

TEST(Recolor, WithoutTargetsTheTextIsNotEvenParsed) {
  LogCapture capture;
  // With no jobs, or only a tint that changes nothing, there are no targets: the unclosed text
  // comes back as is and nothing is logged.
  for (const auto& jobs : {std::vector<RecolorJob>{}, std::vector<RecolorJob>{tint({"a"}, kRed, kRed)}})
    EXPECT_EQ(recolor_ok("<svg><unclosed>", jobs), "<svg><unclosed>");
  EXPECT_TRUE(capture.records().empty());
  // A fill makes recolor parse the text, and the error is expat's description with a position
  // after the prefix.
  EXPECT_EQ(recolor("<svg><unclosed>", {fill({"a"}, kRed)}).message(),
            "Failed to parse SVG: no element found at line 1, column 16");
}

TEST(Recolor, FillRewritesEveryHexColourOfTheGroupAndNothingElse) {
  const std::string text = svg(
      "<!-- #123 stays --><rect id=\"outside\" fill=\"#123\"/>"
      "<g id=\"emblem\" fill=\"#FFF\">\n"
      "  <path fill=\" #AbCdEf \" stroke=\"#000\"/>\n"
      "  <path style=\"fill:#abc;stroke:#def\"/>\n"
      "  <path style=\" fill : #abc ; opacity:1; stroke\"/>\n"
      "  <path fill=\"red\" stroke=\"rgb(1,2,3)\"/><path fill=\"none\" stroke=\"currentColor\"/>\n"
      "  <path fill=\"#abcd\" stroke=\"#aabbccdd\"/><path fill=\"&#35;fff\" stroke=\"#ggg\"/>\n"
      "  <path x:fill=\"#111\" xmlns:x=\"urn:x\" Fill=\"#222\" color=\"#333\"/>\n"
      "</g>");
  const std::string expected = svg(
      "<!-- #123 stays --><rect id=\"outside\" fill=\"#123\"/>"
      "<g id=\"emblem\" fill=\"#ffffff\">\n"
      "  <path fill=\" #ffffff \" stroke=\"#ffffff\"/>\n"
      "  <path style=\"fill:#ffffff;stroke:#ffffff\"/>\n"
      "  <path style=\" fill : #ffffff ; opacity:1; stroke\"/>\n"
      "  <path fill=\"red\" stroke=\"rgb(1,2,3)\"/><path fill=\"none\" stroke=\"currentColor\"/>\n"
      "  <path fill=\"#abcd\" stroke=\"#aabbccdd\"/><path fill=\"&#35;fff\" stroke=\"#ggg\"/>\n"
      "  <path x:fill=\"#ffffff\" xmlns:x=\"urn:x\" Fill=\"#222\" color=\"#333\"/>\n"
      "</g>");
  // Inside emblem, three- and six-digit hex becomes #ffffff, in any letter case and with blanks
  // around it kept. This covers fill, stroke, the fill and stroke declarations of style, the
  // group's own fill and the namespaced x:fill. Named colours, rgb(), none, currentColor, four-
  // and eight-digit hex, a # written as a character reference, invalid digits, Fill, color, the
  // outside rect and the comment keep their text.
  EXPECT_EQ(recolor_ok(text, {fill({"emblem"}, kWhite)}), expected);
}

TEST(Recolor, TintFromGreyGivesEveryColourTheNewHueAndChroma) {
  const std::string text = svg(
      "<g id=\"e\"><path fill=\"#808080\" stroke=\"#ffffff\"/><path fill=\"#000\" stroke=\"#00f\"/></g>");
  const std::string result = recolor_ok(text, {tint({"e"}, kGrey, kDarkRed)});
  // The from colour itself becomes the to colour; black stays black; white
  // darkens by the ratio of the lightnesses and takes the red hue, like blue.
  const Oklch to = srgb_to_oklch(kDarkRed);
  // Each colour's lightness is multiplied by k, the to lightness over the from lightness, and
  // takes the to colour's hue and chroma; white, with lightness 1, lands at lightness k.
  const double k = to.L / srgb_to_oklch(kGrey).L;
  const Rgb white = oklch_to_srgb(Oklch{k, to.C, to.h});
  const Rgb blue = oklch_to_srgb(Oklch{srgb_to_oklch(kBlue).L * k, to.C, to.h});
  EXPECT_EQ(result, svg(fmt::format(
                        "<g id=\"e\"><path fill=\"#800000\" stroke=\"{}\"/><path fill=\"#000000\" stroke=\"{}\"/></g>",
                        hex(white), hex(blue))));
  EXPECT_LT(hue_distance(srgb_to_oklch(white).h, to.h), 0.02);
  // A red hue gives the recoloured white more red than green.
  EXPECT_GT(white.r, white.g);
}

TEST(Recolor, TintNeverLightens) {
  // To a lighter colour the lightness ratio is capped at 1.
  const std::string result = recolor_ok(svg("<g id=\"e\" fill=\"#404040\"/>"), {tint({"e"}, kGrey, kWhite)});
  // White has no chroma and the ratio stays 1, so #404040 keeps its text.
  EXPECT_EQ(result, svg("<g id=\"e\" fill=\"#404040\"/>"));
}

TEST(Recolor, TintFromAColourKeepsGreysGrey) {
  const std::string text = svg("<g id=\"e\"><path fill=\"#808080\" stroke=\"#ff0000\"/></g>");
  const std::string result = recolor_ok(text, {tint({"e"}, kRed, kBlue)});
  // The grey's chroma is multiplied, so it stays a grey; the red becomes the blue.
  const Rgb grey = oklch_to_srgb(Oklch{srgb_to_oklch(kGrey).L * srgb_to_oklch(kBlue).L / srgb_to_oklch(kRed).L, 0, 0});
  // The red equals the from colour, so it becomes exactly the to colour, #0000ff.
  EXPECT_EQ(result, svg(fmt::format("<g id=\"e\"><path fill=\"{}\" stroke=\"#0000ff\"/></g>", hex(grey))));
  EXPECT_TRUE(grey.r == grey.g && grey.g == grey.b);
}

TEST(Recolor, TheFirstTargetToReachASpanWins) {
  const std::string text = svg(
      "<defs><linearGradient id=\"shared\"><stop stop-color=\"#123456\"/></linearGradient></defs>"
      "<g id=\"a\"><path fill=\"#111\"/><path fill=\"url(#shared)\"/></g>"
      "<g id=\"b\"><path fill=\"url(#shared)\"/></g>");
  // Both jobs reach the shared stop, b's through b's path and the second job through either group.
  // The blue job comes first, so the stop turns blue, while #111, reached only by the red job,
  // turns red.
  const std::string result = recolor_ok(text, {fill({"b"}, kBlue), fill({"a", "b"}, kRed)});
  EXPECT_EQ(result, svg("<defs><linearGradient id=\"shared\"><stop stop-color=\"#0000ff\"/></linearGradient></defs>"
                        "<g id=\"a\"><path fill=\"#ff0000\"/><path fill=\"url(#shared)\"/></g>"
                        "<g id=\"b\"><path fill=\"url(#shared)\"/></g>"));
}

TEST(Recolor, FollowsPaintReferencesToGradientStops) {
  const std::string gradients =
      "<linearGradient id=\"g\"><stop stop-color=\"#010101\"/><stop style=\"stop-color:#123\"/>"
      "<stop stop-color=\"white\"/><stop class=\"sheet\"/><g><stop stop-color=\"#999\"/></g></linearGradient>";
  struct Case {
    std::string_view paint;
    bool reaches;
  };
  // Quoted and spaced url forms, a fallback colour and a style declaration reach g; an unclosed
  // url, an empty one, one without #, and one with entity-escaped quotes do not.
  const Case cases[] = {
      {"fill=\"url(#g)\"", true},
      {"fill=\"url('#g')\"", true},
      {"fill='url(\"#g\")'", true},
      {"fill=\" url( ''#g' ) \"", true},
      {"stroke=\"url(#g) #345\"", true},  // the fallback colour is left alone
      {"style=\"fill:url(#g)\"", true},
      {"fill=\"url(#g\"", false},
      {"fill=\"url()\"", false},
      {"fill=\"url(g)\"", false},
      {"fill=\"url(&quot;#g&quot;)\"", false},  // references in raw values are not decoded
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paint);
    LogCapture capture;
    const std::string text = svg(fmt::format("{}<g id=\"e\"><path {}/></g>", gradients, c.paint));
    const std::string result = recolor_ok(text, {fill({"e"}, kRed)});
    std::string expected = text;
    if (c.reaches) {
      // find takes the first match, and both colours occur in the gradient before any paint.
      expected.replace(expected.find("#010101"), 7, "#ff0000");
      expected.replace(expected.find("#123"), 4, "#ff0000");  // a stop colour in a style declaration
    }
    EXPECT_EQ(result, expected);
    // A paint that resolves to nothing here is dropped without a warning.
    EXPECT_TRUE(capture.messages(log::Level::Warn).empty());
  }
}

TEST(Recolor, GradientReferenceChains) {
  struct Case {
    std::string_view what;
    std::string gradients;
    std::string_view paint_id;
    std::string expected_gradients;
    std::vector<std::string> warnings;
  };
  const std::string stops = "<linearGradient id=\"base\"><stop stop-color=\"#010101\"/></linearGradient>";
  const std::string recoloured = "<linearGradient id=\"base\"><stop stop-color=\"#ff0000\"/></linearGradient>";
  // Chains follow href, preferring the unprefixed one, until a gradient with stops. A loop or a
  // self reference ends silently. An href without #, a dangling href, a gradient without stops and
  // a missing id each warn once, naming the id the paint used.
  const Case cases[] = {
      {"xlink:href to a gradient with stops",
       "<radialGradient id=\"g\" xlink:href=\"#base\"/>" + stops,
       "g",
       "<radialGradient id=\"g\" xlink:href=\"#base\"/>" + recoloured,
       {}},
      {"an unprefixed href wins over xlink:href",
       "<linearGradient id=\"g\" xlink:href=\"#nothing\" href=\"#mid\"/><linearGradient id=\"mid\" href=\"#base\"/>" +
           stops,
       "g",
       "<linearGradient id=\"g\" xlink:href=\"#nothing\" href=\"#mid\"/><linearGradient id=\"mid\" href=\"#base\"/>" +
           recoloured,
       {}},
      {"a loop without stops ends silently",
       "<linearGradient id=\"g\" href=\"#h\"/><linearGradient id=\"h\" href=\"#g\"/>",
       "g",
       "<linearGradient id=\"g\" href=\"#h\"/><linearGradient id=\"h\" href=\"#g\"/>",
       {}},
      {"a reference to itself",
       "<linearGradient id=\"g\" href=\"#g\"/>",
       "g",
       "<linearGradient id=\"g\" href=\"#g\"/>",
       {}},
      {"an href without #",
       "<linearGradient id=\"g\" href=\"base\"/>" + stops,
       "g",
       "<linearGradient id=\"g\" href=\"base\"/>" + stops,
       {"Gradient g not found or has no stops"}},
      {"no stops and no href",
       "<linearGradient id=\"g\"/>",
       "g",
       "<linearGradient id=\"g\"/>",
       {"Gradient g not found or has no stops"}},
      {"an href to nothing names the first id",
       "<linearGradient id=\"g\" href=\"#gone\"/>",
       "g",
       "<linearGradient id=\"g\" href=\"#gone\"/>",
       {"Gradient g not found or has no stops"}},
      {"no such gradient", stops, "missing", stops, {"Gradient missing not found or has no stops"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture capture;
    const std::string body = fmt::format("<g id=\"e\"><path fill=\"url(#{})\"/></g>", c.paint_id);
    const std::string result = recolor_ok(svg("<defs>" + c.gradients + "</defs>" + body), {fill({"e"}, kRed)});
    EXPECT_EQ(result, svg("<defs>" + c.expected_gradients + "</defs>" + body));
    // Only warnings under the recolor log target are compared.
    EXPECT_EQ(capture.messages(log::Level::Warn, "quillmere_core::svg::recolor"), c.warnings);
  }
}

TEST(Recolor, DeepNestingNeedsNoRecursion) {
  constexpr int kDepth = 100'000;
  std::string groups, ends;
  for (int i = 0; i < kDepth; ++i) groups += "<g>", ends += "</g>";
  // The rect lies 100,000 groups below e, so a walk that recursed once per level would need that
  // many frames.
  const std::string text = svg("<g id=\"e\">" + groups + "<rect fill=\"#123\"/>" + ends + "</g>");
  EXPECT_EQ(recolor_ok(text, {fill({"e"}, kRed)}),
            svg("<g id=\"e\">" + groups + "<rect fill=\"#ff0000\"/>" + ends + "</g>"));
}

TEST(Recolor, UseElementsKeepTheirReferencedShapes) {
  const std::string text = svg(
      "<path id=\"shape\" fill=\"#111\"/><g id=\"e\"><use href=\"#shape\" fill=\"#222\"/></g>");
  // The use's own fill changes, while the referenced path outside the group keeps #111: what a use
  // points to is not followed.
  EXPECT_EQ(recolor_ok(text, {fill({"e"}, kRed)}),
            svg("<path id=\"shape\" fill=\"#111\"/><g id=\"e\"><use href=\"#shape\" fill=\"#ff0000\"/></g>"));
}

TEST(Recolor, LooksForTargetsInTheDrawingOnly) {
  LogCapture capture;
  // The effect in the metadata carries the group's id, and comes first.
  const std::string text = svg(
      "<metadata><quillmere><tint id=\"emblem\" from=\"#808080\" value=\"#ff0000\"/></quillmere></metadata>"
      "<g id=\"emblem\" fill=\"#808080\"/>");
  // The metadata element with id emblem is skipped, so only the drawn group turns blue. The
  // repeated emblem is harmless, and gone, listed once in each job, warns for each listing.
  EXPECT_EQ(recolor_ok(text, {fill({"emblem", "gone", "emblem"}, kBlue), fill({"gone"}, kRed)}),
            svg("<metadata><quillmere><tint id=\"emblem\" from=\"#808080\" value=\"#ff0000\"/></quillmere></metadata>"
                "<g id=\"emblem\" fill=\"#0000ff\"/>"));
  EXPECT_EQ(capture.messages(log::Level::Warn, "quillmere_core::svg::recolor"),
            (std::vector<std::string>{"Recolor target gone not found in the drawing",
                                      "Recolor target gone not found in the drawing"}));
}

TEST(Recolor, ReachesShapesWrittenThroughEntities) {
  // The emblem holds a shape from an entity beside a literal one; the badge
  // is itself written through an entity.
  const std::string text = read_fixture("svg/entity_layers.svg");
  LogCapture capture;
  const std::string recoloured = recolor_ok(text, {fill({"emblem", "badge"}, Rgb{0, 255, 0})});
  // No warning is expected for either id.
  EXPECT_TRUE(capture.messages(log::Level::Warn).empty());
  auto pixmap = rasterize_to_fit(recoloured, {30, 20});
  ASSERT_TRUE(pixmap) << pixmap.message();
  // Columns 5, 15 and 25 of row 15 must be opaque green, read as red, green, blue and alpha bytes.
  for (std::uint32_t x : {5u, 15u, 25u}) {
    const std::uint8_t* p = pixmap->pixel(x, 15);
    EXPECT_EQ((std::array<int, 4>{p[0], p[1], p[2], p[3]}), (std::array<int, 4>{0, 255, 0, 255})) << x;
  }
  // The top row keeps its colours.
  EXPECT_EQ(pixmap->pixel(5, 5)[0], 255);
}

}  // namespace
}  // namespace quillmere::core::svg
