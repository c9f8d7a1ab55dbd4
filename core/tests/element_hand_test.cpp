// The hand's geometry: its pivot and aspect from the prepared picture, and
// the Transform uniform for an angle, as the bytes the dynamic shader reads.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string_view>

#include "renderer/svg/element/hand.h"
#include "support/element_fixtures.h"

namespace quillmere::testing {
namespace {

using namespace core::renderer::svg;
namespace r = core::renderer;

// The uniform as the shader reads it: 16 floats of the matrix column by
// column, the 4 of the pivot, the 4 sizes, then the 4 of the face quad.
std::array<float, 28> floats_of(const r::Transform& transform) {
  const auto bytes = core::platform::gpu::bytes_of(transform);
  std::array<float, 28> floats;
  EXPECT_EQ(bytes.size(), sizeof floats);
  std::memcpy(floats.data(), bytes.data(), sizeof floats);
  return floats;
}

void expect_near(const std::array<float, 28>& actual, const std::array<float, 28>& expected) {
  for (std::size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-6) << "float " << i;
}

const md::Rotate& rotate_of(const md::ElementDescription& element) { return *element.rotate(); }

TEST(HandGeometry, PivotIsTheCentreOverTheDrawingSizeAndAspectThePictures) {
  const struct {
    const char* name;
    std::optional<core::Point> center;
    std::array<float, 2> pivot;
  } cases[] = {
      {"no centre turns about the middle", std::nullopt, {0.5f, 0.5f}},
      {"a centre in the drawing", core::Point{50, 10}, {0.25f, 0.1f}},
      {"a centre outside the drawing is used unchanged", core::Point{-20, 150}, {-0.1f, 1.5f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto element = rotate_element("hand", "$second * 6", c.center);
    const HandGeometry geometry = prepared_geometry(rotate_of(element), 200, 100, 300, 150);
    EXPECT_EQ(geometry.drawing_size, (std::array{200.0f, 100.0f}));
    EXPECT_FLOAT_EQ(geometry.pivot[0], c.pivot[0]);
    EXPECT_FLOAT_EQ(geometry.pivot[1], c.pivot[1]);
    EXPECT_FLOAT_EQ(geometry.aspect, 2.0f);
    EXPECT_FALSE(geometry.orbiting);
  }
}

TEST(HandTransform, TurnsClockwiseAboutThePivotWithTheAspect) {
  const auto element = rotate_element("hand", "$second * 6", core::Point{50, 25});
  const HandGeometry geometry = prepared_geometry(rotate_of(element), 200, 100, 200, 100);
  const struct {
    const char* name;
    float angle;
    std::array<float, 28> floats;
  } cases[] = {
      // A failing formula gives angle 0: the group rests, unturned and unshifted.
      {"at rest", 0, {1, 0, 0,     0,     0, 1, 0,   0,   0,   0,   1, 0, 0,   0,
                      0, 1, 0.25f, 0.25f, 2, 0, 200, 100, 200, 100, 0, 0, 200, 100}},
      {"a quarter turn", 90, {0, 1, 0,     0,     -1, 0, 0,   0,   0,   0,   1, 0, 0,   0,
                              0, 1, 0.25f, 0.25f, 2,  0, 200, 100, 200, 100, 0, 0, 200, 100}},
      {"a half turn", 180, {-1, 0, 0,     0,     0, -1, 0,   0,   0,   0,   1, 0, 0,   0,
                            0,  1, 0.25f, 0.25f, 2, 0,  200, 100, 200, 100, 0, 0, 200, 100}},
      {"a quarter back", -90, {0, -1, 0,     0,     1, 0, 0,   0,   0,   0,   1, 0, 0,   0,
                               0, 1,  0.25f, 0.25f, 2, 0, 200, 100, 200, 100, 0, 0, 200, 100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_near(floats_of(hand_transform(geometry, c.angle)), c.floats);
  }
}

TEST(HandTransform, OrbitingShiftsTheUprightPictureAlongTheCircle) {
  const struct {
    const char* name;
    std::optional<core::Point> center;
    core::Point point;
    float angle;
    std::array<float, 2> shift;
  } cases[] = {
      // 10 units right of the centre of a 100 x 50 drawing, a quarter turn
      // clockwise on the screen: 10 units below it.
      {"a quarter turn about a given centre", core::Point{30, 20}, core::Point{40, 20}, 90, {-0.1f, 0.2f}},
      {"without a centre the middle of the drawing", std::nullopt, core::Point{60, 25}, 90, {-0.1f, 0.2f}},
      {"a half turn", core::Point{30, 20}, core::Point{40, 20}, 180, {-0.2f, 0.0f}},
      {"at rest", core::Point{30, 20}, core::Point{40, 20}, 0, {0.0f, 0.0f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto element = orbit_element("moon", "$second * 6", c.point, c.center);
    const HandGeometry geometry = prepared_geometry(rotate_of(element), 100, 50, 100, 50);
    ASSERT_TRUE(geometry.orbiting);
    expect_near(floats_of(hand_transform(geometry, c.angle)),
                {1, 0, 0,    0,    0, 1, 0,   0,  0,   0,  1, 0, c.shift[0], c.shift[1],
                 0, 1, 0.5f, 0.5f, 1, 0, 100, 50, 100, 50, 0, 0, 100,        50});
  }
}

TEST(HandTransform, CarriesThePictureTheAtlasAndTheFaceQuadSizes) {
  const auto element = rotate_element("hand", "0", core::Point{50, 25});
  HandGeometry geometry = prepared_geometry(rotate_of(element), 200, 100, 400, 200);
  geometry.atlas_size = {68, 34};
  geometry.face = {12, 7.5f, 400, 200};
  const auto floats = floats_of(hand_transform(geometry, 30));
  const std::array<float, 8> tail{floats[20], floats[21], floats[22], floats[23],
                                  floats[24], floats[25], floats[26], floats[27]};
  EXPECT_EQ(tail, (std::array<float, 8>{400, 200, 68, 34, 12, 7.5f, 400, 200}));
}

// Where the turned ink can show: the shader's picture point for every corner
// of the reach lies outside the ink (or on it), and the ink's corners lie
// inside the reach.
TEST(HandReach, CoversTheTurnedInkOnePixelWideWithinThePicture) {
  const UnitRect ink{0.45f, 0.1f, 0.55f, 0.5f};  // a hand pointing up from the middle
  const struct {
    const char* name;
    float angle;
    std::optional<core::Point> center;
    bool orbiting;
    UnitRect reach;
  } cases[] = {
      {"at rest", 0, core::Point{100, 50}, false, {0.445f, 0.09f, 0.555f, 0.51f}},
      // A quarter turn of a 2:1 picture: 40 units up become 40 right, 0.2 of the width.
      {"a quarter turn", 90, core::Point{100, 50}, false, {0.495f, 0.39f, 0.705f, 0.61f}},
      {"a half turn", 180, core::Point{100, 50}, false, {0.445f, 0.49f, 0.555f, 0.91f}},
      // About a far centre the ink leaves the picture.
      {"turned out of the picture", 90, core::Point{100, 300}, false, {0.0f, 0.0f, 0.0f, 0.0f}},
      {"cut at the picture's edge", 90, core::Point{200, 50}, false, {0.0f, 0.0f, 0.0f, 0.0f}},
      // An orbit carries the ink upright: the quarter turn of a point 10 right.
      {"an orbit", 90, core::Point{100, 50}, true, {0.395f, 0.19f, 0.505f, 0.61f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto element = c.orbiting ? orbit_element("hand", "0", core::Point{110, 50}, c.center)
                                    : rotate_element("hand", "0", c.center);
    const HandGeometry geometry = prepared_geometry(rotate_of(element), 200, 100, 200, 100);
    const UnitRect reach = hand_reach(hand_transform(geometry, c.angle), ink, {200, 100});
    if (std::string_view(c.name) == "turned out of the picture") {
      EXPECT_LE(reach.right, reach.left);
      continue;
    }
    if (std::string_view(c.name) == "cut at the picture's edge") {
      EXPECT_FLOAT_EQ(reach.right, 1.0f);  // clipped to the picture
      EXPECT_LT(reach.left, 1.0f);
      continue;
    }
    EXPECT_NEAR(reach.left, c.reach.left, 1e-5);
    EXPECT_NEAR(reach.top, c.reach.top, 1e-5);
    EXPECT_NEAR(reach.right, c.reach.right, 1e-5);
    EXPECT_NEAR(reach.bottom, c.reach.bottom, 1e-5);
  }
  // A formula that gives no number draws over the whole face as before.
  const auto element = rotate_element("hand", "0", core::Point{100, 50});
  const HandGeometry geometry = prepared_geometry(rotate_of(element), 200, 100, 200, 100);
  EXPECT_EQ(hand_reach(hand_transform(geometry, std::nanf("")), ink, {200, 100}), (UnitRect{0, 0, 1, 1}));
}

}  // namespace
}  // namespace quillmere::testing
