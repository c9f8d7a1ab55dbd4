#include "svg/cairo_image.h"

#include <bit>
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

namespace {

// A pixel as cairo's native-endian ARGB32 word, and the same pixel as RGBA
// bytes read into a native word. On a little-endian machine the two differ
// only in the places of red and blue; the loops below are written word by
// word so that the compiler turns them into vector code.
constexpr std::uint32_t rgba_word_from_argb32(std::uint32_t native) {
  if constexpr (std::endian::native == std::endian::little)
    return (native & 0xff00ff00u) | ((native >> 16) & 0xffu) | ((native & 0xffu) << 16);
  else
    return std::rotl(native, 8);  // bytes A R G B to R G B A
}
constexpr std::uint32_t argb32_from_rgba_word(std::uint32_t rgba) {
  if constexpr (std::endian::native == std::endian::little)
    return rgba_word_from_argb32(rgba);  // the same swap, back
  else
    return std::rotr(rgba, 8);
}

template <std::uint32_t (*convert)(std::uint32_t)>
void convert_words(const std::uint8_t* from, std::uint8_t* to, std::size_t pixels) {
  for (std::size_t i = 0; i < pixels; ++i) {
    std::uint32_t word;
    std::memcpy(&word, from + i * 4, 4);
    word = convert(word);
    std::memcpy(to + i * 4, &word, 4);
  }
}

}  // namespace

void rgba_from_argb32(const unsigned char* rows, std::size_t stride, Pixmap& pixmap) {
  // Row by row from the top: a row written never lies on a row still to be
  // read, as the pixmap's rows are no further apart than the source's.
  for (std::uint32_t y = 0; y < pixmap.height; ++y)
    convert_words<rgba_word_from_argb32>(rows + static_cast<std::size_t>(y) * stride, pixmap.pixel(0, y), pixmap.width);
}

void argb32_from_rgba(Pixmap& pixmap) {
  convert_words<argb32_from_rgba_word>(pixmap.data.data(), pixmap.data.data(), pixmap.data.size() / 4);
}

void copy_surface_to_pixmap(cairo_surface_t* surface, Pixmap& pixmap) {
  cairo_surface_flush(surface);
  rgba_from_argb32(cairo_image_surface_get_data(surface),
                   static_cast<std::size_t>(cairo_image_surface_get_stride(surface)), pixmap);
}

}  // namespace quillmere::core::svg
