// Texture writes through the queue: rows read where they lie, the rest of a
// new texture left clear.

#include <array>
#include <vector>

#include "gui/gpu_layer_test_support.h"
#include "platform/gpu/objects.h"

namespace quillmere::testing {
namespace {

TEST_F(GpuLayerTest, WritesReadTheirRowsWhereTheyAreAndLeaveTheRestOfANewTextureClear) {
  // Texels 1 to 4 of a 2 x 2 picture, at rows `stride` bytes apart starting
  // `offset` bytes in; a write of one texel leaves the others transparent,
  // from any thread.
  const std::vector<std::uint8_t> texels{10, 0, 0, 255, 20, 0, 0, 255, 30, 0, 0, 255, 40, 0, 0, 255};
  struct Case {
    const char* name;
    std::uint64_t offset;
    std::uint32_t stride;
    bool on_worker;
  };
  const Case cases[] = {
      {"tight rows", 0, 8, false},
      {"padded rows after an offset", 4, 12, false},
      {"rows whose length is no whole number of texels", 3, 9, false},
      {"padded rows on another thread", 4, 12, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> data(c.offset + c.stride + 8, 99);
    for (std::uint32_t y = 0; y < 2; ++y)
      std::copy_n(texels.begin() + 8 * y, 8, data.begin() + static_cast<std::ptrdiff_t>(c.offset + y * c.stride));
    const auto usage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst | gpu::TextureUsage::CopySrc;
    auto whole = device_->create_texture({"Whole", {2, 2, 1}, gpu::TextureFormat::Rgba8Unorm, usage});
    auto one = device_->create_texture({"One Texel", {2, 2, 1}, gpu::TextureFormat::Rgba8Unorm, usage});
    auto write = [&] {
      queue_->write_texture({whole, {}}, std::as_bytes(std::span(data)), {c.offset, c.stride}, {2, 2, 1});
      queue_->write_texture({one, {1, 1, 0}}, std::as_bytes(std::span(texels)), {}, {1, 1, 1});
    };
    if (c.on_worker)
      std::thread(write).join();
    else
      write();
    run_recorded_work();
    EXPECT_EQ(read(*whole), texels);
    EXPECT_EQ(read(*one), (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 255}));
  }
}

TEST_F(GpuLayerTest, ATextureLetGoServesTheNextOfItsSizeUntilOneOfAnotherSizeGoes) {
  GLuint kept = 0;
  { kept = target({8, 8})->impl()->texture; }
  auto again = target({8, 8});
  EXPECT_EQ(again->impl()->texture, kept);  // the storage let go, taken again
  auto other = target({4, 4});
  EXPECT_NE(other->impl()->texture, kept);
  again.reset();
  other.reset();
  // The 4 x 4 texture went after the 8 x 8 one: only it is kept.
  EXPECT_FALSE(glIsTexture(kept));
  EXPECT_NE(target({8, 8})->impl()->texture, kept);
}

}  // namespace
}  // namespace quillmere::testing
