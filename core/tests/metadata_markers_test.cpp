/*
 * Checks how resolve_markers turns marker names and explicit centres in element descriptions into
 * drawing coordinates of an SVG face. The helpers build small rotate and glyph-sprite descriptions
 * with a constant formula. face() wraps a fixed body around chosen root attributes, so each test
 * varies only the viewBox or the descriptions. The tests cover the viewBox mapping, marker and
 * group centres, which fault is reported, switch branches, malformed viewBoxes, and faces whose
 * drawing is never parsed.
 */
#include "metadata/markers.h"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "metadata/options.h"
#include "support/files.h"

namespace quillmere::core::metadata {
namespace {

// ---- Marker lookup -------------------------------------------------------------------------------

ElementDescription rotate(std::string id, std::optional<Point> center, std::optional<std::string> pivot,
                          std::optional<Orbit> orbit = std::nullopt) {
  // The angle is the constant formula "0", compiled with no options. Only center, pivot and orbit
  // matter to these tests.
  return ElementDescription{std::move(id), Rotate{*ValueExpression::compile("0", OptionValues{}), center,
                                                  std::move(pivot), std::move(orbit)}};
}

ElementDescription glyph_sprite(std::string id, std::string marker) {
  // The frames and glyph prefix are both "d". Position and fade start empty, and resolve_markers
  // fills the position from the marker's centre.
  return ElementDescription{std::move(id), Sprite{*ValueExpression::compile("0", OptionValues{}), "d",
                                                  GlyphPlacement{"d", std::move(marker), std::nullopt, std::nullopt}}};
}

std::string face(std::string_view root_attributes, std::string_view content = "") {
  // The body is fixed: a circle hidden inside defs, circle m centred at (10, 20), an empty group,
  // and a group whose rect spans x 2..6 and y 4..6, so its centre is (4, 5).
  return fmt::format(
      "<svg xmlns='http://www.w3.org/2000/svg' {}>"
      "<defs><circle id='hidden' cx='1' cy='1' r='1'/></defs>"
      "<circle id='m' cx='10' cy='20' r='1'/><g id='empty'/><g id='group'><rect x='2' y='4' width='4' height='2'/></g>"
      "{}</svg>",
      root_attributes, content);
}

TEST(ResolveMarkers, MapsUserUnitsThroughTheViewBox) {
  struct Case {
    std::string_view root;
    Point center;  // of (10, 20) in user units
  };
  // Worked: at 200x200 with viewBox 0 0 100 50, both axes scale by min(2, 4) = 2. The 100-high
  // content is centred in 200, so y = 20 * 2 + 50 = 90. A viewBox origin is subtracted first: (10
  // - 10, 20 - 10) = (0, 10). Commas and padding work as separators.
  const Case cases[] = {
      {"width='100' height='100'", {10, 20}},
      {"width='200' height='100' viewBox='0,0,100,50'", {20, 40}},
      {"width='200' height='200' viewBox='0 0 100 50'", {20, 90}},
      {"width='100' height='100' viewBox=' 10 , 10 100 100 '", {0, 10}},
      // Uniform scale whatever preserveAspectRatio asks for.
      {"width='200' height='200' viewBox='0 0 100 50' preserveAspectRatio='none'", {20, 90}},
  };
  for (const auto& c : cases) {
    const auto resolved = resolve_markers({rotate("r", Point{10, 20}, std::nullopt)}, face(c.root));
    ASSERT_TRUE(resolved.ok()) << c.root << ": " << resolved.message();
    EXPECT_EQ((*resolved)[0].rotate()->center, c.center) << c.root;
  }
}

TEST(ResolveMarkers, FindsMarkerCentresInDrawingCoordinates) {
  const std::string svg = face("width='200' height='100' viewBox='0 0 100 50'");
  // The 2x scale doubles the group's rect centre (4, 5) to (8, 10), both for an orbit around the
  // element's own group and for one anchored on "group". Marker circle m at (10, 20) becomes (20,
  // 40).
  const auto resolved = resolve_markers(
      {glyph_sprite("s", "m"), rotate("r", std::nullopt, "m"), rotate("group", std::nullopt, std::nullopt, Orbit{}),
       rotate("o", std::nullopt, std::nullopt, Orbit{"group", std::nullopt})},
      svg);
  ASSERT_TRUE(resolved.ok()) << resolved.message();
  EXPECT_EQ((*resolved)[0].sprite()->glyphs->position, (Point{20, 40}));
  EXPECT_EQ((*resolved)[1].rotate()->center, (Point{20, 40}));
  EXPECT_EQ((*resolved)[2].rotate()->orbit->point, (Point{8, 10}));
  // An orbit alone sets no rotation centre.
  EXPECT_EQ((*resolved)[2].rotate()->center, std::nullopt);
  EXPECT_EQ((*resolved)[3].rotate()->orbit->point, (Point{8, 10}));
}

TEST(ResolveMarkers, ReportsTheFirstMissingMarker) {
  const std::string svg = face("width='100' height='100'");
  struct Case {
    ElementDescription element;
    std::string_view message;
  };
  // A circle inside defs does not count as a marker. Giving both a pivot and a centre is refused
  // even though m exists. An empty group has no centre to orbit.
  const Case cases[] = {
      {glyph_sprite("s", "hidden"), "Marker 'hidden' of element 's' not found"},
      {glyph_sprite("s", "none"), "Marker 'none' of element 's' not found"},
      {rotate("r", Point{1, 1}, "m"), "Element 'r' has both pivot and center-x/center-y, use one of them"},
      {rotate("r", std::nullopt, "p"), "Pivot marker 'p' of element 'r' not found"},
      {rotate("o", std::nullopt, std::nullopt, Orbit{"a", std::nullopt}), "Anchor marker 'a' of element 'o' not found"},
      {rotate("empty", std::nullopt, std::nullopt, Orbit{}), "Element 'empty' has nothing drawn to orbit"},
  };
  for (const auto& c : cases) {
    // Valid sprites come before and after each case, yet only the middle element's fault appears.
    // So resolution stops at the first fault, and the missing "gone" after it is never reported.
    const auto resolved = resolve_markers({glyph_sprite("first", "m"), c.element, glyph_sprite("x", "gone")}, svg);
    ASSERT_FALSE(resolved.ok()) << c.message;
    EXPECT_EQ(resolved.message(), c.message);
  }
}

TEST(ResolveMarkers, FindsMarkersInTheChosenBranchOfASwitchOnly) {
  const std::string svg = testing::read_fixture("svg/switch_groups.svg");
  const auto resolved = resolve_markers({rotate("hand", std::nullopt, "hand_pivot")}, svg);
  ASSERT_TRUE(resolved.ok()) << resolved.message();
  // The expected centre comes from the fixture's chosen branch. Pivots placed in the other
  // branches must not be found.
  EXPECT_EQ((*resolved)[0].rotate()->center, (Point{13, 3}));
  for (const char* pivot : {"german_pivot", "fallback_pivot"}) {
    const auto other = resolve_markers({rotate("hand", std::nullopt, pivot)}, svg);
    ASSERT_FALSE(other.ok()) << pivot;
    EXPECT_EQ(other.message(), fmt::format("Pivot marker '{}' of element 'hand' not found", pivot));
  }
}

TEST(ResolveMarkers, RefusesAViewBoxThatIsNotFourNumbers) {
  // Three numbers, five numbers, a non-number and an empty value all fail, and the message quotes
  // the attribute as written.
  for (const std::string_view view_box : {"0 0 100", "0 0 100 50 1", "0 0 a 50", ""}) {
    const auto resolved = resolve_markers({rotate("r", Point{1, 1}, std::nullopt)},
                                          face(fmt::format("viewBox='{}'", view_box)));
    ASSERT_FALSE(resolved.ok()) << view_box;
    EXPECT_EQ(resolved.message(), fmt::format("viewBox must be four numbers, got '{}'", view_box));
  }
}

TEST(ResolveMarkers, LeavesFacesWithoutMarkersAlone) {
  // Nothing needs the drawing, so it is not even parsed.
  const auto resolved = resolve_markers(
      {rotate("r", std::nullopt, std::nullopt),
       ElementDescription{"s", Sprite{*ValueExpression::compile("0", OptionValues{}), "d", std::nullopt}}},
      "not svg");
  // Neither description has a pivot, orbit or glyph marker to look up, so both come back even
  // though the text is not SVG.
  ASSERT_TRUE(resolved.ok()) << resolved.message();
  EXPECT_EQ(resolved->size(), 2u);
}

}  // namespace
}  // namespace quillmere::core::metadata
