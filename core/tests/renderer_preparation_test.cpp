/*
 * Checks the plain helpers used while preparing the SVG renderer: sizing the face box and its
 * preview from the window, the crossfade opacity curve, the dimming factor for linear and sRGB
 * targets, and the choice of surface format.
 */
#include "renderer/svg/preparation_jobs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "renderer/svg/crossfade.h"
#include "renderer/svg/renderer.h"

namespace quillmere::core::renderer::svg {
namespace {

using namespace std::chrono_literals;
namespace gpu = platform::gpu;

// Each side is the window side times the fraction, rounded and raised to at least one pixel. For
// example, 800 x 600 at 0.9 gives 720 x 540. The cases show the preview at a third of the box and
// never below one pixel. A NaN or negative fraction collapses to 1 x 1.
TEST(FaceBox, WindowTimesSizeFractionRoundedAndAtLeastOnePixel) {
  struct Case {
    std::uint32_t width, height;
    float fraction;
    PixelSize box, preview;
  };
  const Case cases[] = {
      {800, 600, 0.9f, {720, 540}, {240, 180}},
      {1920, 1080, 0.9f, {1728, 972}, {576, 324}},
      {5, 5, 0.1f, {1, 1}, {1, 1}},  // 0.5 rounds away from zero
      {2, 2, 1.0f, {2, 2}, {1, 1}},
      {3, 3, 0.1f, {1, 1}, {1, 1}},  // 0.3 rounds to 0, raised to 1
      {100, 100, std::numeric_limits<float>::quiet_NaN(), {1, 1}, {1, 1}},
      {100, 100, -1.0f, {1, 1}, {1, 1}},
  };
  for (const Case& c : cases) {
    const PixelSize box = face_box({c.width, c.height}, c.fraction);
    EXPECT_EQ(box, c.box) << c.width << "x" << c.height << " at " << c.fraction;
    EXPECT_EQ(preview_size(box), c.preview) << c.width << "x" << c.height << " at " << c.fraction;
  }
}

// Opacity is one minus elapsed over duration, held within 0..1. For example, 200 ms of 800 ms
// gives 0.75. A zero duration is faded out at once, and a negative elapsed time stays fully
// opaque.
TEST(Crossfade, OpacityFallsLinearlyFromOneToZero) {
  struct Case {
    std::chrono::nanoseconds elapsed, duration;
    float opacity;
  };
  const Case cases[] = {
      {0ms, 800ms, 1.0f}, {400ms, 800ms, 0.5f}, {200ms, 800ms, 0.75f}, {800ms, 800ms, 0.0f}, {900ms, 800ms, 0.0f},
      {0ms, 0ms, 0.0f},   {5s, 0ms, 0.0f},      {-1ms, 800ms, 1.0f},   {1500ms, 3s, 0.5f},
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(crossfade_opacity(c.elapsed, c.duration), c.opacity)
        << c.elapsed.count() << " ns of " << c.duration.count() << " ns";
}

TEST(DimPass, FactorIsTheBrightnessOrItsLinearFormOnSrgbTargets) {
  // The null first member shows that factor needs no GPU object.
  const DimPass linear{nullptr, false};
  const DimPass srgb{nullptr, true};
  EXPECT_FLOAT_EQ(linear.factor(0.3f), 0.3f);
  // On an sRGB target the brightness is raised to the power 2.2, so 0.3 becomes about 0.0707.
  EXPECT_NEAR(srgb.factor(0.3f), 0.0707f, 0.0001f);
  EXPECT_FLOAT_EQ(srgb.factor(0.3f), std::pow(0.3f, 2.2f));
  EXPECT_FLOAT_EQ(linear.factor(-0.5f), 0.0f);  // below 0 dims to black
  EXPECT_FLOAT_EQ(srgb.factor(-0.5f), 0.0f);
}

TEST(SurfaceFormat, FirstFormatWithoutSrgbConversionElseTheFirst) {
  using F = gpu::TextureFormat;
  struct Case {
    std::vector<F> formats;
    std::optional<F> chosen;
  };
  // The first format without sRGB conversion wins wherever it sits in the list. If every format
  // converts, the first is taken, and an empty list gives no format.
  const Case cases[] = {
      {{F::Bgra8UnormSrgb, F::Bgra8Unorm, F::Rgba8Unorm}, F::Bgra8Unorm},
      {{F::Rgba8Unorm, F::Bgra8Unorm}, F::Rgba8Unorm},
      {{F::Rgba8UnormSrgb, F::Bgra8UnormSrgb}, F::Rgba8UnormSrgb},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(choose_surface_format(c.formats), c.chosen);
}

}  // namespace
}  // namespace quillmere::core::renderer::svg
