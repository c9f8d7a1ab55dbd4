// The queue: buffer and texture writes, submits and read-backs.

#include <cstring>

#include <SDL.h>

#include "log.h"
#include "platform/gpu/log_target.h"
#include "platform/gpu/objects.h"
#include "platform/gpu/recording.h"

namespace quillmere::core::platform::gpu {

Queue::Queue(std::shared_ptr<detail::Context> context) : context_(std::move(context)) {}

// All checks run on the calling thread; only a write that passes is recorded, and it runs later on
// the context's thread with the bytes kept alive in `held`.
void Queue::write_buffer(const Buffer& buffer, std::uint64_t offset, std::span<const std::byte> data,
                         std::shared_ptr<const void> owner) const {
  if (!contains(buffer.usage(), BufferUsage::CopyDst)) {
    log::error(kLogTarget, "Buffer '{}' cannot be written: it is not a copy destination", buffer.label());
    return;
  }
  if (offset % 4 != 0 || data.size() % 4 != 0) {
    log::error(kLogTarget, "Buffer '{}': a write of {} bytes at offset {} is not in whole multiples of 4",
               buffer.label(), data.size(), offset);
    return;
  }
  // Written so that `offset + size` is never summed and cannot wrap: for a 16-byte buffer, 8 bytes
  // at offset 12 fail on 8 > 16 - 12.
  if (offset > buffer.size() || data.size() > buffer.size() - offset) {
    log::error(kLogTarget, "Buffer '{}': {} bytes at offset {} do not fit its {} bytes", buffer.label(), data.size(),
               offset, buffer.size());
    return;
  }
  // An empty write that passed the checks records nothing.
  if (data.empty()) return;
  context_->record(
      [impl = buffer.impl(), offset, held = context_->hold(data, std::move(owner))](detail::Context& context) {
        // The predicate holds once the buffer has its GL name or has been found invalid.
        context.catch_up([&] { return !impl->valid || impl->buffer != 0; });
        if (!impl->valid || impl->dropped || !impl->buffer) return;  // logged when it was made, or going
        const auto bytes = held.bytes;
        // The copy-write target leaves the array and element-array bindings as they were.
        glBindBuffer(GL_COPY_WRITE_BUFFER, impl->buffer);
        glBufferSubData(GL_COPY_WRITE_BUFFER, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(bytes.size()),
                        bytes.data());
        // Keeps the index copy in step with GL, so draw checks see the written indices.
        if (!impl->index_copy.empty()) std::memcpy(impl->index_copy.data() + offset, bytes.data(), bytes.size());
      });
}

// Checks the usage, the single layer, the fit and the data's length before recording; the copy
// itself runs on the context's thread.
void Queue::write_texture(const TexelCopyTextureInfo& destination, std::span<const std::byte> data,
                          const TexelCopyBufferLayout& layout, const Extent3d& size,
                          std::shared_ptr<const void> owner) const {
  if (!destination.texture) {
    log::error(kLogTarget, "A texture write without a texture");
    return;
  }
  const Texture& texture = *destination.texture;
  const auto& origin = destination.origin;
  auto fault = [&](std::string_view why) {
    log::error(kLogTarget, "Texture '{}': a write of {}x{} at ({}, {}) {}", texture.label(), size.width, size.height,
               origin.x, origin.y, why);
  };
  if (!contains(texture.usage(), TextureUsage::CopyDst)) return fault("to a texture that is not a copy destination");
  if (size.depth_or_array_layers != 1 || origin.z != 0) return fault("reaches past the texture's one layer");
  // As in `write_buffer`, each side is checked without adding origin and size.
  if (origin.x > texture.width() || size.width > texture.width() - origin.x || origin.y > texture.height() ||
      size.height > texture.height() - origin.y)
    return fault(fmt::format("does not fit the texture of {}x{}", texture.width(), texture.height()));
  // An empty region that fits is no fault and records nothing.
  if (size.width == 0 || size.height == 0) return;

  // Every format here stores 4 bytes per texel: a width of 10 gives rows of 40 bytes, and with no
  // `bytes_per_row` the stride is that same 40.
  const std::uint64_t row = 4ull * size.width;
  const std::uint64_t stride = layout.bytes_per_row.value_or(static_cast<std::uint32_t>(row));
  if (stride < row) return fault(fmt::format("has rows of {} bytes, below the {} of a row", stride, row));
  // The last row needs only its own bytes, not a whole stride: offset 0, stride 256, height 3 and
  // row 40 need 2 * 256 + 40 = 552 bytes.
  const std::uint64_t needed = layout.offset + stride * (size.height - 1) + row;
  if (needed > data.size()) return fault(fmt::format("needs {} bytes of data, {} given", needed, data.size()));

  // A write over the whole texture sets every texel, so it needs no clear first.
  const bool whole = origin.x == 0 && origin.y == 0 && size.width == texture.width() && size.height == texture.height();
  auto write = [impl = texture.impl(), whole, origin, size, stride, row, offset = layout.offset,
                held = context_->hold(data, std::move(owner))](detail::Context& context) {
    context.catch_up([&] { return !impl->valid || impl->texture != 0; });
    if (!impl->valid || impl->dropped || !impl->texture) return;  // logged when it was made, or going
    // A partial write to a texture nothing has set clears it first, so the texels it leaves out
    // read as transparent black.
    if (!whole) impl->ensure_initialized(context);
    impl->initialized = true;
    // GL reads the rows where they are; only rows whose length is no whole
    // number of texels are packed tight first.
    const std::byte* pixels = held.bytes.data() + offset;
    std::vector<std::byte> packed;
    // A stride of 256 bytes is 64 whole texels, which GL_UNPACK_ROW_LENGTH takes in place; a
    // stride of 42 is not, so each row's 40 bytes are copied tight and GL reads them with a row
    // length of 0.
    if (stride % 4 != 0) {
      packed.resize(row * size.height);
      for (std::uint32_t y = 0; y < size.height; ++y) std::memcpy(packed.data() + y * row, pixels + y * stride, row);
      pixels = packed.data();
    }
    glBindTexture(GL_TEXTURE_2D, impl->texture);
    // Rows of 4-byte texels always meet an alignment of 4; the skips are zeroed so values left by
    // earlier uploads do not shift where GL starts reading.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, packed.empty() ? static_cast<GLint>(stride / 4) : 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(origin.x), static_cast<GLint>(origin.y),
                    static_cast<GLsizei>(size.width), static_cast<GLsizei>(size.height),
                    gl_format(impl->descriptor.format).pixel_format, GL_UNSIGNED_BYTE, pixels);
    // Set back to 0 so that later uploads which do not set it read tight rows.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  };
  context_->record(std::move(write));
}

bool Queue::run_recorded_work(std::chrono::steady_clock::time_point deadline) const {
  return context_->run_recorded(deadline);
}

bool Queue::has_recorded_work() const { return context_->has_recorded_work(); }

bool Queue::wait_for_recorded_work(std::stop_token stop) const { return context_->wait_for_recorded(stop); }

// Commands run at once on the context's thread and only there; from any other thread they are
// logged and dropped.
void Queue::submit(CommandBuffer commands) const {
  if (!context_->on_context_thread()) {
    log::error(kLogTarget,
               "Command encoder '{}' was submitted on another thread than the one that owns the "
               "OpenGL context, which alone draws: nothing of it runs",
               commands.recording().label);
    return;
  }
  context_->run_here([&](detail::Context& context) { detail::execute(commands.recording(), context); });
}

// Runs at once on the context's thread and returns width * height * 4 bytes, the top row first, in
// the byte order of the format's pixel format.
Result<std::vector<std::uint8_t>> Queue::read_texture(const Texture& texture) const {
  if (!context_->on_context_thread())
    return error("texture '{}' can only be read on the thread that owns the OpenGL context", texture.label());
  if (!contains(texture.usage(), TextureUsage::CopySrc))
    return error("texture '{}' cannot be read: it is not a copy source", texture.label());
  // Tight rows of 4 bytes per texel, matching the pack settings below.
  std::vector<std::uint8_t> pixels(4ull * texture.width() * texture.height());
  bool read = false;
  context_->run_here([&](detail::Context& context) {
    auto& impl = *texture.impl();
    // `read` stays false and the error below is returned.
    if (!impl.valid) return;
    // A texture nothing has set is cleared first, so it reads as transparent black.
    impl.ensure_initialized(context);
    if (!impl.bind_target(context)) return;
    // Without this, GL may convert an sRGB texture's values as it reads them.
    glDisable(GL_FRAMEBUFFER_SRGB);  // the bytes as stored
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    const auto width = static_cast<GLsizei>(texture.width()), height = static_cast<GLsizei>(texture.height());
    const GLenum format = gl_format(texture.format()).pixel_format;
    // A texture's own framebuffer already holds its rows top first, so it is read as it is.
    if (!impl.window) {
      glReadBuffer(GL_COLOR_ATTACHMENT0);
      glReadPixels(0, 0, width, height, format, GL_UNSIGNED_BYTE, pixels.data());
      read = true;
      return;
    }
    // The window's back buffer, where the drawing lies at its top left, rows
    // bottom first: turned the other way up.
    int drawable_width = 0, drawable_height = 0;
    SDL_GL_GetDrawableSize(impl.window, &drawable_width, &drawable_height);
    glReadBuffer(GL_BACK);
    // The drawing fills the top left of a drawable that may be taller: with a drawable 800 pixels
    // tall and a texture 600 tall, rows 200 to 799 are read.
    glReadPixels(0, drawable_height - height, width, height, format, GL_UNSIGNED_BYTE, pixels.data());
    const std::size_t row = 4ull * texture.width();
    std::vector<std::uint8_t> swap(row);
    // Swaps rows from both ends toward the middle; a texture one row tall has nothing to swap.
    for (std::size_t top = 0, bottom = texture.height() - 1; top < bottom; ++top, --bottom) {
      std::memcpy(swap.data(), pixels.data() + top * row, row);
      std::memcpy(pixels.data() + top * row, pixels.data() + bottom * row, row);
      std::memcpy(pixels.data() + bottom * row, swap.data(), row);
    }
    read = true;
  });
  if (!read) return error("texture '{}' cannot be read: it was not made", texture.label());
  return pixels;
}

}  // namespace quillmere::core::platform::gpu
