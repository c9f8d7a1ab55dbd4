// The hand's geometry: its pivot and aspect from the prepared picture, and
// the Transform uniform for an angle, as the bytes the dynamic shader reads.

#include <gtest/gtest.h>

#include <cstring>

#include "renderer/svg/element/hand.h"
#include "support/element_fixtures.h"

namespace quillmere::testing {
namespace {

using namespace core::renderer::svg;
namespace r = core::renderer;

// The uniform as the shader reads it: 16 floats of the matrix column by
// column, then the 4 of the pivot.
std::array<float, 20> floats_of(const r::Transform& transform) {
  const auto bytes = core::platform::gpu::bytes_of(transform);
  std::array<float, 20> floats;
  EXPECT_EQ(bytes.size(), sizeof floats);
  std::memcpy(floats.data(), bytes.data(), sizeof floats);
  return floats;
}

void expect_near(const std::array<float, 20>& actual, const std::array<float, 20>& expected) {
  for (std::size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-6) << "float " << i;
}

const md::Rotate& rotate_of(const md::ElementDescription& element) { return *element.rotate(); }

TEST(HandGeometry, PivotIsTheCentreOverTheDrawingSizeAndAspectThePictures) {
  const struct {
    const char* name;
    std::optional<md::Point> center;
    std::array<float, 2> pivot;
  } cases[] = {
      {"no centre turns about the middle", std::nullopt, {0.5f, 0.5f}},
      {"a centre in the drawing", md::Point{50, 10}, {0.25f, 0.1f}},
      {"a centre outside the drawing is used unchanged", md::Point{-20, 150}, {-0.1f, 1.5f}},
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
  const auto element = rotate_element("hand", "$second * 6", md::Point{50, 25});
  const HandGeometry geometry = prepared_geometry(rotate_of(element), 200, 100, 200, 100);
  const struct {
    const char* name;
    float angle;
    std::array<float, 20> floats;
  } cases[] = {
      // A failing formula gives angle 0: the group rests, unturned and unshifted.
      {"at rest", 0, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0.25f, 0.25f, 2, 0}},
      {"a quarter turn", 90, {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0.25f, 0.25f, 2, 0}},
      {"a half turn", 180, {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0.25f, 0.25f, 2, 0}},
      {"a quarter back", -90, {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0.25f, 0.25f, 2, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_near(floats_of(hand_transform(geometry, c.angle)), c.floats);
  }
}

TEST(HandTransform, OrbitingShiftsTheUprightPictureAlongTheCircle) {
  const struct {
    const char* name;
    std::optional<md::Point> center;
    md::Point point;
    float angle;
    std::array<float, 2> shift;
  } cases[] = {
      // 10 units right of the centre of a 100 x 50 drawing, a quarter turn
      // clockwise on the screen: 10 units below it.
      {"a quarter turn about a given centre", md::Point{30, 20}, md::Point{40, 20}, 90, {-0.1f, 0.2f}},
      {"without a centre the middle of the drawing", std::nullopt, md::Point{60, 25}, 90, {-0.1f, 0.2f}},
      {"a half turn", md::Point{30, 20}, md::Point{40, 20}, 180, {-0.2f, 0.0f}},
      {"at rest", md::Point{30, 20}, md::Point{40, 20}, 0, {0.0f, 0.0f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto element = orbit_element("moon", "$second * 6", c.point, c.center);
    const HandGeometry geometry = prepared_geometry(rotate_of(element), 100, 50, 100, 50);
    ASSERT_TRUE(geometry.orbiting);
    expect_near(floats_of(hand_transform(geometry, c.angle)),
                {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, c.shift[0], c.shift[1], 0, 1, 0.5f, 0.5f, 1, 0});
  }
}

}  // namespace
}  // namespace quillmere::testing
