// The GPU objects' own methods and the GL state of textures, samplers and
// buffers. Shader modules and pipelines are in pipeline.cpp.

#include <algorithm>

#include "log.h"
#include "platform/gpu/log_target.h"
#include "platform/gpu/objects.h"

namespace quillmere::core::platform::gpu {

namespace {

// Errors raised by earlier work are not this object's.
void clear_gl_errors() {
  // GL can hold several error flags at once, so this loop reads them until GL_NO_ERROR; the single
  // glGetError check after an allocation then reports only that allocation's own fault.
  while (glGetError() != GL_NO_ERROR) {
  }
}

// Any value outside the three enumerators falls past the switch and is treated as clamp-to-edge.
GLint gl_address_mode(AddressMode mode) {
  switch (mode) {
    case AddressMode::ClampToEdge: return GL_CLAMP_TO_EDGE;
    case AddressMode::Repeat: return GL_REPEAT;
    case AddressMode::MirrorRepeat: return GL_MIRRORED_REPEAT;
  }
  return GL_CLAMP_TO_EDGE;
}

// GL folds the mipmap filter into the minifying filter, so the pair picks one of four constants:
// min Linear with mipmap Nearest gives GL_LINEAR_MIPMAP_NEAREST. Any min value other than Nearest
// counts as Linear.
GLint gl_min_filter(FilterMode min, FilterMode mipmap) {
  if (min == FilterMode::Nearest)
    return mipmap == FilterMode::Nearest ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_LINEAR;
  return mipmap == FilterMode::Nearest ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_LINEAR;
}

}  // namespace

// Returns the sized internal format used for storage and the client pixel format of uploads and
// reads. The Bgra forms store as RGBA8 or SRGB8_ALPHA8 and differ from the Rgba forms only in the
// GL_BGRA byte order of transfers.
GlFormat gl_format(TextureFormat format) {
  switch (format) {
    case TextureFormat::Rgba8Unorm: return {GL_RGBA8, GL_RGBA};
    case TextureFormat::Rgba8UnormSrgb: return {GL_SRGB8_ALPHA8, GL_RGBA};
    case TextureFormat::Bgra8Unorm: return {GL_RGBA8, GL_BGRA};
    case TextureFormat::Bgra8UnormSrgb: return {GL_SRGB8_ALPHA8, GL_BGRA};
  }
  return {GL_RGBA8, GL_RGBA};
}

// A format is sRGB exactly when remove_srgb_suffix changes it: Bgra8UnormSrgb maps to Bgra8Unorm
// and so counts, while Bgra8Unorm maps to itself.
bool is_srgb_format(TextureFormat format) { return remove_srgb_suffix(format) != format; }

// ---- Texture ---------------------------------------------------------------------

Texture::Texture(std::shared_ptr<detail::Context> context, std::shared_ptr<Impl> impl)
    : context_(std::move(context)), impl_(std::move(impl)) {}

// The GL names are not freed here; the impl and its context go to detail::release, as objects may
// be released on any thread.
Texture::~Texture() { detail::release(context_, impl_); }

// The view holds a shared_ptr to this texture, which keeps it alive while any view exists;
// shared_from_this requires the Texture to already be owned by a shared_ptr.
std::shared_ptr<TextureView> Texture::create_view(const TextureViewDescriptor& descriptor) {
  return std::make_shared<TextureView>(shared_from_this(), descriptor.label);
}

const std::string& Texture::label() const { return impl_->descriptor.label; }
std::uint32_t Texture::width() const { return impl_->descriptor.size.width; }
std::uint32_t Texture::height() const { return impl_->descriptor.size.height; }
TextureFormat Texture::format() const { return impl_->descriptor.format; }
TextureUsage Texture::usage() const { return impl_->descriptor.usage; }

// Reuses a spare GL texture of the same internal format and size when there is one, and otherwise
// allocates fresh storage. On a GL error it leaves texture 0 and valid false, and every later
// method returns early on !valid.
void Texture::Impl::create(detail::Context& context) {
  if (!valid) return;
  const GlFormat format = gl_format(descriptor.format);
  const auto& size = descriptor.size;
  // take returns 0 when nothing of this format and size is kept, which falls through to a new
  // allocation.
  texture = context.spare_textures().take(format.internal_format, size.width, size.height);
  if (texture) {
    context.label(GL_TEXTURE, texture, descriptor.label);
    return;  // its contents are set or cleared before they are read, as a new one's
  }
  clear_gl_errors();
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  // One level: without these the texture would be incomplete for GL and
  // read as black.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // Texels stored in the byte order of their uploads and reads: a driver
  // picks that order for an unsized format given with them, so that a read
  // back in the window's order copies bytes instead of swapping each texel.
  const bool stored_as_read = format.internal_format == GL_RGBA8 && format.pixel_format == GL_BGRA;
  // Only Bgra8Unorm takes this branch (RGBA8 with GL_BGRA); Bgra8UnormSrgb is stored as
  // SRGB8_ALPHA8 and goes through glTexStorage2D or the sized glTexImage2D.
  if (stored_as_read)
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(size.width), static_cast<GLsizei>(size.height), 0,
                 GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  else if (context.driver().texture_storage)
    glTexStorage2D(GL_TEXTURE_2D, 1, format.internal_format, static_cast<GLsizei>(size.width),
                   static_cast<GLsizei>(size.height));
  else
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format.internal_format), static_cast<GLsizei>(size.width),
                 static_cast<GLsizei>(size.height), 0, format.pixel_format, GL_UNSIGNED_BYTE, nullptr);
  // A failed allocation deletes the name and clears valid, so the object still exists but draws
  // nothing.
  if (GLenum fault = glGetError(); fault != GL_NO_ERROR) {
    log::error(kLogTarget, "Texture '{}' of {}x{} was not made: GL error 0x{:x}", descriptor.label,
               descriptor.size.width, descriptor.size.height, fault);
    glDeleteTextures(1, &texture);
    texture = 0;
    valid = false;
    return;
  }
  context.label(GL_TEXTURE, texture, descriptor.label);
}

// The window's default framebuffer 0 serves a surface texture; any other texture gets an FBO made
// on first use and cached in framebuffer. An incomplete FBO is deleted and left 0, so the next
// call builds it again.
bool Texture::Impl::bind_target(detail::Context& context) {
  if (!valid) return false;
  if (window) {
    if (!context.make_current(window)) return false;
    // Once the window's context is current, framebuffer 0 is its back buffer.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return true;
  }
  if (framebuffer) {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    return true;
  }
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  if (GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER); status != GL_FRAMEBUFFER_COMPLETE) {
    log::error(kLogTarget, "Texture '{}' cannot be drawn into: framebuffer status 0x{:x}", descriptor.label, status);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    framebuffer = 0;
    return false;
  }
  context.label(GL_FRAMEBUFFER, framebuffer, descriptor.label);
  return true;
}

// WebGPU textures start zeroed, so the first use clears to transparent black. initialized is set
// before binding, so a texture that cannot be bound is not retried on every call.
void Texture::Impl::ensure_initialized(detail::Context& context) {
  if (initialized || !valid) return;
  initialized = true;
  if (!bind_target(context)) return;
  // A color mask left by an earlier pipeline would keep some channels from clearing, and sRGB
  // writing is switched off so that the zero bytes are stored as given.
  glDisable(GL_FRAMEBUFFER_SRGB);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT);
}

// A valid texture goes to the spare list for a later create of the same format and size; an
// invalid one is deleted. The framebuffer is always deleted, because the next owner's bind_target
// makes its own.
void Texture::Impl::release(detail::Context& context) {
  if (framebuffer) glDeleteFramebuffers(1, &framebuffer);
  if (texture && valid)
    context.spare_textures().keep(texture, gl_format(descriptor.format).internal_format, descriptor.size.width,
                                  descriptor.size.height);
  else if (texture)
    glDeleteTextures(1, &texture);
  framebuffer = 0;
  texture = 0;
}

// ---- Sampler ---------------------------------------------------------------------

Sampler::Sampler(std::shared_ptr<detail::Context> context, std::shared_ptr<Impl> impl)
    : context_(std::move(context)), impl_(std::move(impl)) {}

Sampler::~Sampler() { detail::release(context_, impl_); }

const std::string& Sampler::label() const { return impl_->descriptor.label; }

// Each sampler parameter is taken directly from the descriptor. Nothing checks for GL errors here,
// so valid stays as the caller set it.
void Sampler::Impl::create(const detail::Context& context) {
  if (!valid) return;
  glGenSamplers(1, &sampler);
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, gl_address_mode(descriptor.address_mode_u));
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, gl_address_mode(descriptor.address_mode_v));
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, gl_address_mode(descriptor.address_mode_w));
  // The magnifying filter has no mipmap form, so only Linear or Nearest applies.
  glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER,
                      descriptor.mag_filter == FilterMode::Linear ? GL_LINEAR : GL_NEAREST);
  glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, gl_min_filter(descriptor.min_filter, descriptor.mipmap_filter));
  // These clamps bound the mip levels the minifying filter may choose; textures made here have a
  // single level.
  glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, descriptor.lod_min_clamp);
  glSamplerParameterf(sampler, GL_TEXTURE_MAX_LOD, descriptor.lod_max_clamp);
  context.label(GL_SAMPLER, sampler, descriptor.label);
}

void Sampler::Impl::release(detail::Context&) {
  if (sampler) glDeleteSamplers(1, &sampler);
  sampler = 0;
}

// ---- Buffer ----------------------------------------------------------------------

Buffer::Buffer(std::shared_ptr<detail::Context> context, std::shared_ptr<Impl> impl)
    : context_(std::move(context)), impl_(std::move(impl)) {}

Buffer::~Buffer() { detail::release(context_, impl_); }

const std::string& Buffer::label() const { return impl_->descriptor.label; }
std::uint64_t Buffer::size() const { return impl_->descriptor.size; }
BufferUsage Buffer::usage() const { return impl_->descriptor.usage; }

// One glBufferData either uploads contents or fills the buffer with zeros. On a GL error the name
// is deleted and the object marked invalid.
void Buffer::Impl::create(const detail::Context& context, std::span<const std::byte> contents) {
  if (!valid) return;
  clear_gl_errors();
  glGenBuffers(1, &buffer);
  // The copy target leaves the vertex array state alone.
  glBindBuffer(GL_COPY_WRITE_BUFFER, buffer);
  // WebGPU buffers start zeroed.
  std::vector<std::byte> zeros;
  // zeros is filled only when no contents are given: a 256-byte buffer with none uploads 256 zero
  // bytes.
  if (contents.empty()) zeros.resize(descriptor.size);
  glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(descriptor.size),
               contents.empty() ? zeros.data() : contents.data(), GL_DYNAMIC_DRAW);
  if (GLenum fault = glGetError(); fault != GL_NO_ERROR) {
    log::error(kLogTarget, "Buffer '{}' of {} bytes was not made: GL error 0x{:x}", descriptor.label, descriptor.size,
               fault);
    glDeleteBuffers(1, &buffer);
    buffer = 0;
    valid = false;
    return;
  }
  context.label(GL_BUFFER, buffer, descriptor.label);
  // Index buffers also keep a CPU copy of their bytes, either the given contents or the zeros,
  // which are moved here because the upload no longer needs them.
  if (contains(descriptor.usage, BufferUsage::Index))
    index_copy = contents.empty() ? std::move(zeros) : std::vector<std::byte>(contents.begin(), contents.end());
}

// Buffers are deleted outright; unlike textures, they are not kept for reuse.
void Buffer::Impl::release(detail::Context&) {
  if (buffer) glDeleteBuffers(1, &buffer);
  buffer = 0;
}

// ---- Bind group layout -----------------------------------------------------------

bool BindGroupLayout::compatible_with(const BindGroupLayout& other) const {
  // Vector equality compares entries position by position, so the "any order" promised in the
  // header rests on that sorting.
  if (this == &other) return true;
  // Both lists are kept sorted by binding (Device::create_bind_group_layout).
  return entries() == other.entries();
}

}  // namespace quillmere::core::platform::gpu
