#pragma once
// The storage of textures let go, kept for the next texture of the same
// format and size instead of being deleted: the loading indicator makes one
// texture of one size every frame, and a software driver spends long on
// making (and clearing) each.

#include <cstdint>
#include <vector>

#include <epoxy/gl.h>

namespace quillmere::core::platform::gpu::detail {

// Used with the context current, on the context's thread.
class SpareTextures {
 public:
  // A kept texture of this format and size, no longer kept; 0: none.
  GLuint take(GLenum internal_format, std::uint32_t width, std::uint32_t height);
  // Keeps `name`; kept textures of another format or size are deleted, and
  // the oldest kept texture when too many are kept.
  void keep(GLuint name, GLenum internal_format, std::uint32_t width, std::uint32_t height);
  // Deletes every kept texture.
  void delete_all();

 private:
  struct Spare {
    GLuint name;
    GLenum internal_format;
    std::uint32_t width;
    std::uint32_t height;
  };
  std::vector<Spare> kept_;  // oldest first
};

}  // namespace quillmere::core::platform::gpu::detail
