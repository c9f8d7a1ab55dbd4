#include "svg/cairo_image.h"

#include <cstdint>
#include <cstring>

namespace quillmere::core::svg {
namespace {

// Hands cairo the PNG bytes in the pieces it asks for.
struct PngSource {
  std::string_view bytes;
  std::size_t read = 0;

  static cairo_status_t read_into(void* closure, unsigned char* data, unsigned int length) {
    auto* source = static_cast<PngSource*>(closure);
    if (source->bytes.size() - source->read < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, source->bytes.data() + source->read, length);
    source->read += length;
    return CAIRO_STATUS_SUCCESS;
  }
};

}  // namespace

Result<CairoSurface> decode_png(std::string_view bytes) {
  PngSource source{bytes};
  CairoSurface picture(cairo_image_surface_create_from_png_stream(&PngSource::read_into, &source));
  if (const cairo_status_t status = cairo_surface_status(picture.get()); status != CAIRO_STATUS_SUCCESS) {
    return Error{cairo_status_to_string(status)};
  }
  return picture;
}

void rgba_from_argb32(const unsigned char* rows, std::size_t stride, Pixmap& pixmap) {
  for (std::uint32_t y = 0; y < pixmap.height; ++y) {
    const unsigned char* row = rows + static_cast<std::size_t>(y) * stride;
    for (std::uint32_t x = 0; x < pixmap.width; ++x) {
      // Read whole before any byte is written: the copy may be in place.
      std::uint32_t word;
      std::memcpy(&word, row + static_cast<std::size_t>(x) * 4, 4);
      std::uint8_t* out = pixmap.pixel(x, y);
      out[0] = static_cast<std::uint8_t>(word >> 16);
      out[1] = static_cast<std::uint8_t>(word >> 8);
      out[2] = static_cast<std::uint8_t>(word);
      out[3] = static_cast<std::uint8_t>(word >> 24);
    }
  }
}

void copy_surface_to_pixmap(cairo_surface_t* surface, Pixmap& pixmap) {
  cairo_surface_flush(surface);
  rgba_from_argb32(cairo_image_surface_get_data(surface),
                   static_cast<std::size_t>(cairo_image_surface_get_stride(surface)), pixmap);
}

}  // namespace quillmere::core::svg
