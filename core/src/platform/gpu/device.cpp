// The instance, the adapter and the device's creation of objects. Every
// creation checks its descriptor on the calling thread; its GL work runs on
// the context's thread, at once there and recorded elsewhere
// (platform/gpu/context.h).

#include <algorithm>
#include <cctype>
#include <set>

#include <SDL.h>
#include <fmt/format.h>

#include "log.h"
#include "platform/gpu/log_target.h"
#include "platform/gpu/objects.h"

namespace quillmere::core::platform::gpu {

namespace {

// Logs why an object is not valid; returns false for `valid = report(...)`.
template <class... Args>
bool report(std::string_view kind, std::string_view label, fmt::format_string<Args...> why, Args&&... args) {
  log::error(kLogTarget, "{} '{}' is not valid: {}", kind, label, fmt::format(why, std::forward<Args>(args)...));
  return false;
}

// Accepts a non-empty name that is not "main", starts with a letter or '_' and holds only letters,
// digits and '_'. For example "vs_main" passes, "2d" fails on its first character and "main" is
// rejected outright. Each char is cast to unsigned char because the <cctype> functions are
// undefined for negative values other than EOF.
bool is_identifier(std::string_view name) {
  if (name.empty() || name == "main") return false;
  if (!(std::isalpha(static_cast<unsigned char>(name.front())) || name.front() == '_')) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// Four bytes per component, which matches the GL_FLOAT attributes the executor binds. A
// three-component format therefore takes 12 bytes.
std::uint64_t vertex_format_size(VertexFormat format) {
  return 4 * static_cast<std::uint64_t>(RenderPipeline::Impl::components(format));
}

}  // namespace

// ---- Instance and adapter -------------------------------------------------------------

Result<std::shared_ptr<Surface>> Instance::create_surface(SDL_Window* window, SurfacePresenter presenter) const {
  // A null window is refused before SDL is asked for its flags.
  if (!window) return error("no window");
  // Without a presenter, GL draws straight into the window, so it must have been made with
  // SDL_WINDOW_OPENGL. With a presenter, any window is accepted.
  if (!presenter && !(SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL))
    return error("the window was not made for OpenGL");
  return std::make_shared<Surface>(window, std::move(presenter));
}

// Each call makes a fresh context. TRY returns its error to the caller when the context cannot be
// made.
Result<Adapter> Instance::request_adapter(const RequestAdapterOptions& options) const {
  std::shared_ptr<detail::Context> gl = TRY(detail::Context::create());
  // Only a surface that does not copy is checked, by making the context current on its window.
  // can_draw is read right after run_here returns, so the lambda's result must be in by then.
  if (options.compatible_surface && !options.compatible_surface->copies()) {
    bool can_draw = false;
    gl->run_here([&](detail::Context& c) { can_draw = c.make_current(options.compatible_surface->window()); });
    if (!can_draw) return error("OpenGL cannot draw into the surface's window: {}", SDL_GetError());
  }
  const auto& driver = gl->driver();
  // The adapter reports the driver's own strings, and the device type is derived from the vendor
  // and renderer.
  AdapterInfo info{driver.renderer, driver.vendor, driver.version, "OpenGL",
                   device_type_from_driver(driver.vendor, driver.renderer)};
  return Adapter(std::move(gl), std::move(info));
}

Adapter::Adapter(std::shared_ptr<detail::Context> context, AdapterInfo info)
    : context_(std::move(context)), info_(std::move(info)) {}

Adapter::~Adapter() = default;

// The descriptor is ignored and the device always gets the default Limits. The adapter gives at
// most one device, and device_given_ is set only after both checks pass, so a refused request
// leaves the adapter able to try again.
Result<DeviceAndQueue> Adapter::request_device(const DeviceDescriptor&) {
  if (device_given_) return error("the adapter has given its device already");
  const Limits limits;
  const auto& driver = context_->driver();
  if (driver.max_texture_size < static_cast<GLint>(limits.max_texture_dimension_2d))
    return error("the driver's largest 2D texture, {}, is below {}", driver.max_texture_size,
                 limits.max_texture_dimension_2d);
  // The <= 0 test runs first so the modulo never divides by zero. For example, a driver alignment
  // of 64 divides a limit of 256 and passes, while 96 leaves 64 and is refused.
  if (driver.uniform_buffer_offset_alignment <= 0 ||
      limits.min_uniform_buffer_offset_alignment % static_cast<std::uint32_t>(driver.uniform_buffer_offset_alignment))
    return error("the driver aligns uniform buffers to {} bytes, which does not divide {}",
                 driver.uniform_buffer_offset_alignment, limits.min_uniform_buffer_offset_alignment);
  device_given_ = true;
  // The device and the queue share the adapter's context, so their work goes to one GL thread.
  return DeviceAndQueue{std::make_shared<Device>(context_, limits), std::make_shared<Queue>(context_)};
}

// ---- Device --------------------------------------------------------------------------

Device::Device(std::shared_ptr<detail::Context> context, Limits limits)
    : context_(std::move(context)), limits_(limits) {}

// An invalid descriptor still yields a Texture, with valid false and the reason logged. Only the
// first failing check is reported. GL creation is recorded only for a valid texture, and the
// recorded work skips it if the texture was dropped before the recording ran.
std::shared_ptr<Texture> Device::create_texture(const TextureDescriptor& descriptor) const {
  auto impl = std::make_shared<Texture::Impl>();
  impl->descriptor = descriptor;
  const auto& size = descriptor.size;
  const auto largest = limits_.max_texture_dimension_2d;
  // Each side must lie in 1..largest. A 0x16 texture fails, and so does one whose width is largest
  // + 1.
  if (size.width == 0 || size.height == 0 || size.width > largest || size.height > largest)
    impl->valid = report("Texture", descriptor.label, "{}x{} is outside 1..{}", size.width, size.height, largest);
  else if (size.depth_or_array_layers != 1)
    impl->valid = report("Texture", descriptor.label, "{} layers; textures have one", size.depth_or_array_layers);
  else if (descriptor.usage == TextureUsage::None)
    impl->valid = report("Texture", descriptor.label, "no usage");
  if (impl->valid)
    context_->record([impl](detail::Context& context) {
      // The lambda holds impl by shared pointer, so the Impl outlives the Texture until the
      // recording runs.
      if (!impl->dropped) impl->create(context);
    });
  return std::make_shared<Texture>(context_, std::move(impl));
}

std::shared_ptr<Sampler> Device::create_sampler(const SamplerDescriptor& descriptor) const {
  auto impl = std::make_shared<Sampler::Impl>();
  impl->descriptor = descriptor;
  // A minimum level below 0 is refused, and so is a maximum below the minimum. The clamp 2..1
  // fails, while 1..1 passes.
  if (descriptor.lod_min_clamp < 0.0f || descriptor.lod_max_clamp < descriptor.lod_min_clamp)
    impl->valid = report("Sampler", descriptor.label, "levels clamped to {}..{}", descriptor.lod_min_clamp,
                         descriptor.lod_max_clamp);
  if (impl->valid)
    context_->record([impl](detail::Context& context) {
      if (!impl->dropped) impl->create(context);
    });
  return std::make_shared<Sampler>(context_, std::move(impl));
}

std::shared_ptr<Buffer> Device::create_buffer(const BufferDescriptor& descriptor) const {
  // A plain buffer goes through the init path with empty contents and the descriptor's own size.
  return create_buffer_init({descriptor.label, {}, descriptor.usage}, descriptor.size);
}

std::shared_ptr<Buffer> Device::create_buffer_init(const BufferInitDescriptor& descriptor) const {
  // The size comes from the contents, so an initialised buffer is exactly as long as its bytes.
  return create_buffer_init(descriptor, descriptor.contents.size());
}

std::shared_ptr<Buffer> Device::create_buffer_init(const BufferInitDescriptor& descriptor, std::uint64_t size) const {
  auto impl = std::make_shared<Buffer::Impl>();
  // The stored size is the given one, not the contents' length. The bytes passed to create may
  // therefore be empty while the buffer has a size.
  impl->descriptor = {descriptor.label, size, descriptor.usage};
  if (descriptor.usage == BufferUsage::None) impl->valid = report("Buffer", descriptor.label, "no usage");
  if (impl->valid)
    context_->record([impl, contents = context_->hold(descriptor.contents, nullptr)](detail::Context& context) {
      if (!impl->dropped) impl->create(context, contents.bytes);
    });
  return std::make_shared<Buffer>(context_, std::move(impl));
}

// The entries are copied and sorted by binding, so duplicates end up adjacent and the first one
// found is reported. For example, {2, 0, 2} sorts to {0, 2, 2}, which reports binding 2. The
// sorted order is kept in the layout, and create_bind_group and the executor's bind_group both
// index entries in that order.
std::shared_ptr<BindGroupLayout> Device::create_bind_group_layout(const BindGroupLayoutDescriptor& descriptor) const {
  BindGroupLayoutDescriptor sorted = descriptor;
  std::sort(sorted.entries.begin(), sorted.entries.end(),
            [](const auto& a, const auto& b) { return a.binding < b.binding; });
  bool valid = true;
  for (std::size_t i = 1; i < sorted.entries.size() && valid; ++i)
    if (sorted.entries[i].binding == sorted.entries[i - 1].binding)
      valid = report("Bind group layout", descriptor.label, "binding {} is given twice", sorted.entries[i].binding);
  return std::make_shared<BindGroupLayout>(std::move(sorted), valid);
}

namespace {

// Why an entry does not fit its layout entry, or nothing.
std::optional<std::string> entry_fault(const BindGroupLayoutEntry& layout, const BindGroupEntry& entry,
                                       const Limits& limits) {
  // For a buffer layout, the checks run in a fixed order: a buffer is present, it has Uniform
  // usage, its offset is aligned, the offset lies within the buffer, the range fits, and the size
  // lies between the layout's minimum and the limit's maximum. The first failure is the message
  // returned.
  if (const auto* buffer_layout = std::get_if<BufferBindingLayout>(&layout.type)) {
    const auto* binding = std::get_if<BufferBinding>(&entry.resource);
    if (!binding || !binding->buffer) return fmt::format("binding {} needs a buffer", entry.binding);
    const Buffer& buffer = *binding->buffer;
    if (!contains(buffer.usage(), BufferUsage::Uniform))
      return fmt::format("buffer '{}' at binding {} is not a uniform buffer", buffer.label(), entry.binding);
    if (binding->offset % limits.min_uniform_buffer_offset_alignment != 0)
      return fmt::format("offset {} at binding {} is not a multiple of {}", binding->offset, entry.binding,
                         limits.min_uniform_buffer_offset_alignment);
    // This runs before the subtraction below, so buffer.size() - offset cannot wrap around.
    if (binding->offset > buffer.size())
      return fmt::format("offset {} at binding {} is past the buffer's end", binding->offset, entry.binding);
    // A missing size means the rest of the buffer. For a 1024-byte buffer at offset 256 that is
    // 768 bytes, while an explicit size of 1024 fails because 256 + 1024 > 1024.
    const std::uint64_t size = binding->size.value_or(buffer.size() - binding->offset);
    if (size == 0 || binding->offset + size > buffer.size())
      return fmt::format("{} bytes at offset {} do not fit buffer '{}' of {} bytes", size, binding->offset,
                         buffer.label(), buffer.size());
    if (size < buffer_layout->min_binding_size)
      return fmt::format("{} bytes at binding {} are below the layout's {}", size, entry.binding,
                         buffer_layout->min_binding_size);
    if (size > limits.max_uniform_buffer_binding_size)
      return fmt::format("{} bytes at binding {} are above {}", size, entry.binding,
                         limits.max_uniform_buffer_binding_size);
    return std::nullopt;
  }
  // A texture binding needs a non-null view whose texture has TextureBinding usage. Nothing else
  // about the view is checked.
  if (std::holds_alternative<TextureBindingLayout>(layout.type)) {
    const auto* view = std::get_if<std::shared_ptr<TextureView>>(&entry.resource);
    if (!view || !*view) return fmt::format("binding {} needs a texture view", entry.binding);
    if (!contains((*view)->texture()->usage(), TextureUsage::TextureBinding))
      return fmt::format("texture '{}' at binding {} cannot be sampled", (*view)->texture()->label(), entry.binding);
    return std::nullopt;
  }
  // Any layout that is neither a buffer nor a texture layout is read as a sampler layout.
  const auto& sampler_layout = std::get<SamplerBindingLayout>(layout.type);
  const auto* sampler = std::get_if<std::shared_ptr<Sampler>>(&entry.resource);
  if (!sampler || !*sampler) return fmt::format("binding {} needs a sampler", entry.binding);
  const auto& sd = (*sampler)->impl()->descriptor;
  // A non-filtering layout refuses a sampler with Linear in any of its magnification, minification
  // or mipmap filters.
  if (sampler_layout.type == SamplerBindingType::NonFiltering &&
      (sd.mag_filter == FilterMode::Linear || sd.min_filter == FilterMode::Linear ||
       sd.mipmap_filter == FilterMode::Linear))
    return fmt::format("sampler '{}' at binding {} filters, the layout wants one that does not", sd.label,
                       entry.binding);
  return std::nullopt;
}

}  // namespace

std::shared_ptr<BindGroup> Device::create_bind_group(const BindGroupDescriptor& descriptor) const {
  // The entries are kept in the layout's order (by binding), which drawing
  // relies on.
  BindGroupDescriptor ordered{descriptor.label, descriptor.layout, {}};
  // On failure, ordered keeps only the entries accepted so far, and the group is made anyway with
  // valid false.
  bool valid = true;
  const auto& label = descriptor.label;
  if (!descriptor.layout || !descriptor.layout->valid()) {
    valid = report("Bind group", label, "its layout is not valid");
  } else if (descriptor.layout->entries().size() != descriptor.entries.size()) {
    valid = report("Bind group", label, "{} entries for a layout of {}", descriptor.entries.size(),
                   descriptor.layout->entries().size());
  } else {
    for (const auto& layout_entry : descriptor.layout->entries()) {
      // The first entry with a matching binding is the one checked and kept.
      auto found = std::find_if(descriptor.entries.begin(), descriptor.entries.end(),
                                [&](const auto& entry) { return entry.binding == layout_entry.binding; });
      if (found == descriptor.entries.end()) {
        valid = report("Bind group", label, "binding {} of layout '{}' has no entry", layout_entry.binding,
                       descriptor.layout->label());
        break;
      }
      if (auto fault = entry_fault(layout_entry, *found, limits_)) {
        valid = report("Bind group", label, "{}", *fault);
        break;
      }
      ordered.entries.push_back(*found);
    }
  }
  return std::make_shared<BindGroup>(std::move(ordered), valid);
}

std::shared_ptr<PipelineLayout> Device::create_pipeline_layout(const PipelineLayoutDescriptor& descriptor) const {
  bool valid = true;
  // The count is checked first. After that, each group must be non-null and valid, and the loop
  // stops at the first failure, reporting its index.
  if (descriptor.bind_group_layouts.size() > limits_.max_bind_groups)
    valid = report("Pipeline layout", descriptor.label, "{} bind groups, at most {}",
                   descriptor.bind_group_layouts.size(), limits_.max_bind_groups);
  for (std::size_t i = 0; i < descriptor.bind_group_layouts.size() && valid; ++i) {
    const auto& layout = descriptor.bind_group_layouts[i];
    if (!layout || !layout->valid()) valid = report("Pipeline layout", descriptor.label, "group {} is not valid", i);
  }
  return std::make_shared<PipelineLayout>(descriptor, valid);
}

std::shared_ptr<ShaderModule> Device::create_shader_module(const ShaderModuleDescriptor& descriptor) const {
  auto impl = std::make_shared<ShaderModule::Impl>();
  impl->label = descriptor.label;
  impl->source = descriptor.source;
  // A parse failure leaves the module invalid with the parser's message logged. GL creation is
  // recorded only when the bindings parsed.
  if (auto bindings = detail::parse_shader_bindings(descriptor.source))
    impl->bindings = std::move(*bindings);
  else
    impl->valid = report("Shader module", descriptor.label, "{}", bindings.message());
  if (impl->valid)
    context_->record([impl](detail::Context& context) {
      if (!impl->dropped) impl->create(context);
    });
  return std::make_shared<ShaderModule>(context_, std::move(impl));
}

std::shared_ptr<RenderPipeline> Device::create_render_pipeline(const RenderPipelineDescriptor& descriptor) const {
  auto impl = std::make_shared<RenderPipeline::Impl>();
  impl->descriptor = descriptor;
  // The stored copy drops its module references. The recorded creation captures the modules'
  // impl() instead.
  impl->descriptor.vertex.module.reset();
  impl->descriptor.fragment.module.reset();

  const auto& label = descriptor.label;
  auto& valid = impl->valid;
  // The checks form one else-if chain, so only the first problem is logged. The attribute loop
  // below runs only while valid is still true.
  if (!descriptor.layout || !descriptor.layout->valid())
    valid = report("Render pipeline", label, "no valid layout");
  else if (!descriptor.vertex.module || !descriptor.fragment.module)
    valid = report("Render pipeline", label, "a stage has no shader module");
  else if (!is_identifier(descriptor.vertex.entry_point) || !is_identifier(descriptor.fragment.entry_point))
    valid = report("Render pipeline", label, "entry points '{}' and '{}' are not both function names",
                   descriptor.vertex.entry_point, descriptor.fragment.entry_point);
  else if (descriptor.fragment.targets.size() != 1)
    valid = report("Render pipeline", label, "{} colour targets; pipelines have one",
                   descriptor.fragment.targets.size());
  else if (descriptor.vertex.buffers.size() > limits_.max_vertex_buffers)
    valid = report("Render pipeline", label, "{} vertex buffers, at most {}", descriptor.vertex.buffers.size(),
                   limits_.max_vertex_buffers);

  // Shader locations are collected across all vertex buffers, so each location may be used only
  // once in the whole pipeline.
  std::set<std::uint32_t> locations;
  for (std::size_t slot = 0; slot < descriptor.vertex.buffers.size() && valid; ++slot) {
    const auto& buffer = descriptor.vertex.buffers[slot];
    for (const auto& attribute : buffer.attributes) {
      if (attribute.shader_location >= limits_.max_vertex_attributes ||
          !locations.insert(attribute.shader_location).second) {
        valid = report("Render pipeline", label, "attribute location {} is taken or above {}",
                       attribute.shader_location, limits_.max_vertex_attributes - 1);
        break;
      }
      // GL reads a stride of 0 as tightly packed, not as one element for all.
      if (buffer.array_stride == 0 || buffer.array_stride % 4 != 0 ||
          attribute.offset + vertex_format_size(attribute.format) > buffer.array_stride) {
        valid = report("Render pipeline", label, "attribute {} does not fit the stride {} of buffer {}",
                       attribute.shader_location, buffer.array_stride, slot);
        break;
      }
    }
  }

  // valid implies that both modules were checked to be non-null, so ->impl() is reached only for
  // existing modules.
  if (valid)
    context_->record([impl, vertex = descriptor.vertex.module->impl(),
                      fragment = descriptor.fragment.module->impl()](detail::Context& context) {
      if (!impl->dropped) impl->create(context, *vertex, *fragment);
    });
  return std::make_shared<RenderPipeline>(context_, std::move(impl));
}

// The encoder keeps only its descriptor and takes neither the context nor the limits.
CommandEncoder Device::create_command_encoder(const CommandEncoderDescriptor& descriptor) const {
  return CommandEncoder(descriptor);
}

}  // namespace quillmere::core::platform::gpu
