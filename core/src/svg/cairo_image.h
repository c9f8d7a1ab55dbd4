#pragma once
// cairo image surfaces where the drawing code meets them: a picture decoded
// from PNG bytes, and cairo's pixels copied into a Pixmap.

#include <cairo.h>

#include <cstddef>
#include <memory>
#include <string_view>

#include "result.h"
#include "svg/pixmap.h"

namespace quillmere::core::svg {

struct CairoSurfaceDeleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using CairoSurface = std::unique_ptr<cairo_surface_t, CairoSurfaceDeleter>;

// The picture of the PNG `bytes` as an ARGB32 image surface; the error text is
// cairo's ("out of memory", "error while reading from input stream", ...).
Result<CairoSurface> decode_png(std::string_view bytes);

// cairo's ARGB32 pixels (native-endian 32-bit words 0xAARRGGBB, colour
// premultiplied by alpha as in a Pixmap: only the byte order differs), rows
// `stride` bytes apart from `rows`, as RGBA bytes into the whole of `pixmap`.
// `rows` may be the pixmap's own data.
void rgba_from_argb32(const unsigned char* rows, std::size_t stride, Pixmap& pixmap);
// The way back, in place: the pixmap's RGBA bytes as cairo's ARGB32 words.
void argb32_from_rgba(Pixmap& pixmap);

// The top-left `pixmap.width` x `pixmap.height` pixels of an ARGB32 image
// surface into `pixmap`, once cairo's drawing into it is finished.
void copy_surface_to_pixmap(cairo_surface_t* surface, Pixmap& pixmap);

}  // namespace quillmere::core::svg
