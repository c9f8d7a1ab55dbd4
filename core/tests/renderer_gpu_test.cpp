/*
 * Checks that is_srgb holds for the two Srgb formats only.
 */
#include "renderer/gpu.h"

#include <gtest/gtest.h>

namespace quillmere::core::renderer {
namespace {

TEST(IsSrgb, HoldsForTheFormatsThatDifferFromTheirLinearForm) {
  const struct {
    gpu::TextureFormat format;
    bool srgb;
  } cases[] = {
      {gpu::TextureFormat::Rgba8Unorm, false},
      {gpu::TextureFormat::Rgba8UnormSrgb, true},
      {gpu::TextureFormat::Bgra8Unorm, false},
      {gpu::TextureFormat::Bgra8UnormSrgb, true},
  };
  // to_string names the format when a case fails.
  for (const auto& c : cases) EXPECT_EQ(is_srgb(c.format), c.srgb) << gpu::to_string(c.format);
}

}  // namespace
}  // namespace quillmere::core::renderer
