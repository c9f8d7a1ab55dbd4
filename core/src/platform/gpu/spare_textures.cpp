#include "platform/gpu/spare_textures.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/memory.h"

namespace quillmere::core::platform::gpu::detail {

namespace {

// Textures whose storage is kept for the next of their size.
constexpr std::size_t kMaxSpareTextures = 2;
// Kept textures deleted together, from this many bytes, give their memory
// back to the system.
constexpr std::uint64_t kTrimFrom = 1 << 20;

}  // namespace

GLuint SpareTextures::take(GLenum internal_format, std::uint32_t width, std::uint32_t height) {
  const auto found = std::find_if(kept_.begin(), kept_.end(), [&](const Spare& spare) {
    return spare.internal_format == internal_format && spare.width == width && spare.height == height;
  });
  if (found == kept_.end()) return 0;
  const GLuint name = found->name;
  kept_.erase(found);
  return name;
}

void SpareTextures::keep(GLuint name, GLenum internal_format, std::uint32_t width, std::uint32_t height) {
  // A texture of another size let go after those kept means that what made
  // them is gone (the loading indicator, once the clock shows): they would
  // hold megabytes for the rest of the run. Large ones give their storage
  // back to the system at once, as nothing else may free memory for hours;
  // the many small textures of a renderer let go together do not each pay
  // for a trim of the heap.
  std::uint64_t gone_bytes = 0;
  std::erase_if(kept_, [&](const Spare& spare) {
    const bool other = spare.internal_format != internal_format || spare.width != width || spare.height != height;
    if (other) {
      glDeleteTextures(1, &spare.name);
      gone_bytes += std::uint64_t{spare.width} * spare.height * 4;
    }
    return other;
  });
  if (gone_bytes >= kTrimFrom) platform::return_free_memory();
  if (kept_.size() == kMaxSpareTextures) {
    glDeleteTextures(1, &kept_.front().name);
    kept_.erase(kept_.begin());
  }
  kept_.push_back({name, internal_format, width, height});
}

void SpareTextures::delete_all() {
  for (const Spare& spare : kept_) glDeleteTextures(1, &spare.name);
  kept_.clear();
}

}  // namespace quillmere::core::platform::gpu::detail
