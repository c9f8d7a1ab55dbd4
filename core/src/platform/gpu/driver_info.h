#pragma once
// What the GL driver behind a context is and what it can do, read once when
// the context is made.

#include <string>

#include <epoxy/gl.h>

namespace quillmere::core::platform::gpu::detail {

struct DriverInfo {
  std::string vendor;
  std::string renderer;
  std::string version;
  int gl_version = 0;  // 33 for 3.3
  bool khr_debug = false;
  // Immutable texture storage (GL 4.2, ARB_texture_storage): made without the
  // driver clearing a first image.
  bool texture_storage = false;
  GLint max_label_length = 0;
  GLint max_texture_size = 0;
  GLint uniform_buffer_offset_alignment = 0;
  GLint max_texture_units = 0;
  GLint max_uniform_buffer_bindings = 0;
};

}  // namespace quillmere::core::platform::gpu::detail
