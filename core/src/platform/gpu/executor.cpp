// Running recorded render passes on the context's thread: the pass's target,
// then each command, with every draw checked against its pipeline (groups set
// and fitting, vertex buffers set and long enough) before GL sees it.

#include <algorithm>
#include <array>
#include <cstring>

#include <SDL.h>
#include <fmt/format.h>

#include "log.h"
#include "platform/gpu/log_target.h"
#include "platform/gpu/objects.h"
#include "platform/gpu/recording.h"

namespace quillmere::core::platform::gpu::detail {

namespace {

// These size the per-pass arrays groups_ and vertex_buffers_, so an index at or above them is
// refused before it is stored.
constexpr std::size_t kMaxGroups = 4;         // Limits::max_bind_groups
constexpr std::size_t kMaxVertexBuffers = 8;  // Limits::max_vertex_buffers

// The return after the switch covers a value outside the listed enumerators.
GLenum gl_blend_factor(BlendFactor factor) {
  switch (factor) {
    case BlendFactor::Zero: return GL_ZERO;
    case BlendFactor::One: return GL_ONE;
    case BlendFactor::SrcAlpha: return GL_SRC_ALPHA;
    case BlendFactor::OneMinusSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::Constant: return GL_CONSTANT_COLOR;
    case BlendFactor::OneMinusConstant: return GL_ONE_MINUS_CONSTANT_COLOR;
  }
  return GL_ONE;
}

// As with blend factors, an unlisted value falls back to the default after the switch.
GLenum gl_blend_operation(BlendOperation operation) {
  switch (operation) {
    case BlendOperation::Add: return GL_FUNC_ADD;
    case BlendOperation::Subtract: return GL_FUNC_SUBTRACT;
    case BlendOperation::ReverseSubtract: return GL_FUNC_REVERSE_SUBTRACT;
    case BlendOperation::Min: return GL_MIN;
    case BlendOperation::Max: return GL_MAX;
  }
  return GL_FUNC_ADD;
}

// Uint16 is 2 bytes, and every other format is treated as 4.
std::uint64_t index_size(IndexFormat format) { return format == IndexFormat::Uint16 ? 2 : 4; }

// The bytes `count` elements of a vertex buffer layout take.
std::uint64_t bytes_for(const VertexBufferLayout& layout, std::uint64_t count) {
  // The last element needs only the end of its furthest attribute, not a whole stride. With a
  // stride of 20 and attributes of 8 bytes at offset 0 and 12 bytes at offset 8, last is 20, so 3
  // elements need 2 * 20 + 20 = 60 bytes.
  if (count == 0 || layout.attributes.empty()) return 0;
  std::uint64_t last = 0;
  for (const auto& attribute : layout.attributes)
    last = std::max(
        last, attribute.offset + 4 * static_cast<std::uint64_t>(RenderPipeline::Impl::components(attribute.format)));
  return (count - 1) * layout.array_stride + last;
}

// Each pass gets its own runner, so the pipeline, groups, buffers and blend constant bound in one
// pass never carry into the next.
class PassRunner {
 public:
  PassRunner(Context& context, const PassRecording& pass) : context_(context), pass_(pass) {}

  void run() {
    // If begin fails, none of the pass's commands run. A command that fails later is logged and
    // skipped, and the commands after it still run.
    if (!begin()) return;
    for (const auto& command : pass_.commands) {
      std::visit([this](const auto& c) { apply(c); }, command);
    }
    // Whatever GL does next (a clear, a copy) covers its whole target.
    glDisable(GL_SCISSOR_TEST);
  }

 private:
  // These pointers point into the pass's own commands, which stay alive for the whole run.
  struct BoundGroup {
    const BindGroup* group = nullptr;
    const std::vector<std::uint32_t>* offsets = nullptr;
  };
  struct BoundBuffer {
    const Buffer* buffer = nullptr;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
  };

  // This returns false so that checks can write `return fail(...)`.
  template <class... Args>
  bool fail(fmt::format_string<Args...> why, Args&&... args) {
    log::error(kLogTarget, "Render pass '{}': {}", pass_.descriptor.label,
               fmt::format(why, std::forward<Args>(args)...));
    return false;
  }

  bool begin() {
    const auto& attachments = pass_.descriptor.color_attachments;
    // Exactly one colour attachment is accepted, and its texture needs RenderAttachment usage.
    if (attachments.size() != 1) return fail("{} colour attachments; passes have one", attachments.size());
    const auto& attachment = attachments.front();
    if (!attachment.view) return fail("no target view");
    const Texture& texture = *attachment.view->texture();
    if (!contains(texture.usage(), TextureUsage::RenderAttachment))
      return fail("texture '{}' cannot be drawn into", texture.label());
    target_ = texture.impl().get();
    target_format_ = texture.format();
    // An invalid target stops the pass silently.
    if (!target_->valid) return false;  // logged when it was made

    // Textures this pass reads get their contents now: clearing one later
    // would leave the pass's target.
    for (const auto& command : pass_.commands) {
      // Every SetBindGroup in the pass is scanned up front, including ones that a later check
      // would reject.
      const auto* set = std::get_if<SetBindGroup>(&command);
      if (!set || !set->group) continue;
      for (const auto& entry : set->group->entries()) {
        const auto* view = std::get_if<std::shared_ptr<TextureView>>(&entry.resource);
        if (!view || !*view) continue;
        if ((*view)->texture()->impl().get() == target_)
          return fail("texture '{}' is drawn into and read in one pass", texture.label());
        (*view)->texture()->impl()->ensure_initialized(context_);
      }
    }

    // Only a Load needs the old contents. A Clear overwrites them below.
    if (attachment.load_op == LoadOp::Load) target_->ensure_initialized(context_);
    if (!target_->bind_target(context_)) return false;
    const auto width = static_cast<GLsizei>(texture.width()), height = static_cast<GLsizei>(texture.height());
    // For a window target, the viewport is placed so that a texture-sized area sits at the
    // window's top. With a drawable 800 high and a texture 600 high, the viewport's y is 200.
    if (target_->window) {
      // The drawing keeps to the window's top-left corner whatever size the
      // window has by now.
      int drawable_width = 0, drawable_height = 0;
      SDL_GL_GetDrawableSize(target_->window, &drawable_width, &drawable_height);
      glViewport(0, drawable_height - height, width, height);
      // target_value_ is handed to the pipeline's target uniform in bind_for_draw: (drawable
      // height, 1) for a window and (0, 0) for a texture.
      target_value_ = {static_cast<float>(drawable_height), 1.0f};
      window_height_ = drawable_height;
    } else {
      glViewport(0, 0, width, height);
      target_value_ = {0.0f, 0.0f};
    }
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    // sRGB conversion is switched on or off by the target's format, so no earlier pass's setting
    // leaks in.
    if (is_srgb_format(target_format_))
      glEnable(GL_FRAMEBUFFER_SRGB);
    else
      glDisable(GL_FRAMEBUFFER_SRGB);
    if (attachment.load_op == LoadOp::Clear) {
      const Color& c = attachment.clear_value;
      // The colour mask is reset first because each draw sets it from its pipeline's write mask,
      // which would otherwise limit the clear.
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      glClearColor(static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b), static_cast<float>(c.a));
      glClear(GL_COLOR_BUFFER_BIT);
    }
    // After a load or a clear, the target counts as holding defined contents.
    target_->initialized = true;
    return true;
  }

  // ---- state ----

  void apply(const SetPipeline& command) { pipeline_ = command.pipeline ? command.pipeline->impl().get() : nullptr; }

  // The slot is cleared before any check, so a failed set leaves the group unset rather than
  // stale, and a later draw then reports it as not set.
  void apply(const SetBindGroup& command) {
    if (command.index >= kMaxGroups) {
      fail("group {} is above the largest, {}", command.index, kMaxGroups - 1);
      return;
    }
    groups_[command.index] = {};
    if (!command.group) {
      fail("no bind group for group {}", command.index);
      return;
    }
    // The number of offsets expected is the number of buffer entries in the layout that have a
    // dynamic offset.
    std::size_t dynamic = 0;
    for (const auto& entry : command.group->layout()->entries()) {
      const auto* buffer = std::get_if<BufferBindingLayout>(&entry.type);
      if (buffer && buffer->has_dynamic_offset) ++dynamic;
    }
    if (dynamic != command.dynamic_offsets.size()) {
      fail("bind group '{}' takes {} dynamic offsets, {} given", command.group->label(), dynamic,
           command.dynamic_offsets.size());
      return;
    }
    for (auto offset : command.dynamic_offsets) {
      // Each offset must be a multiple of the default Limits' alignment. With 256, an offset of
      // 512 passes and 100 fails.
      if (offset % Limits{}.min_uniform_buffer_offset_alignment != 0) {
        fail("dynamic offset {} of bind group '{}' is not a multiple of {}", offset, command.group->label(),
             Limits{}.min_uniform_buffer_offset_alignment);
        return;
      }
    }
    // The stored pointer refers to the command's own offsets, which live as long as the pass does.
    groups_[command.index] = {command.group.get(), &command.dynamic_offsets};
  }

  void apply(const SetVertexBuffer& command) {
    if (command.slot >= kMaxVertexBuffers) {
      fail("vertex buffer slot {} is above the largest, {}", command.slot, kMaxVertexBuffers - 1);
      return;
    }
    // As with bind groups, a failed set leaves the slot empty rather than holding the previous
    // buffer.
    vertex_buffers_[command.slot] = {};
    if (auto bound = bind_range(command.buffer, command.offset, command.size, BufferUsage::Vertex, "vertex"))
      vertex_buffers_[command.slot] = *bound;
  }

  void apply(const SetIndexBuffer& command) {
    index_buffer_ = {};
    index_format_ = command.format;
    // A Uint16 index buffer at offset 3 is refused, while one at offset 4 is accepted.
    if (command.offset % index_size(command.format) != 0) {
      fail("index buffer offset {} is not a multiple of the index size", command.offset);
      return;
    }
    if (auto bound = bind_range(command.buffer, command.offset, command.size, BufferUsage::Index, "index"))
      index_buffer_ = *bound;
  }

  std::optional<BoundBuffer> bind_range(const std::shared_ptr<Buffer>& buffer, std::uint64_t offset,
                                        std::optional<std::uint64_t> size, BufferUsage usage, const char* what) {
    if (!buffer) {
      fail("no {} buffer", what);
      return std::nullopt;
    }
    if (!contains(buffer->usage(), usage)) {
      fail("buffer '{}' is not a {} buffer", buffer->label(), what);
      return std::nullopt;
    }
    // The offset is checked before it is subtracted, so the subtraction cannot wrap around. For a
    // 100-byte buffer, offset 40 with size 70 fails because 70 > 60.
    if (offset > buffer->size() || size.value_or(0) > buffer->size() - offset) {
      fail("{} bytes at offset {} do not fit buffer '{}' of {} bytes", size.value_or(0), offset, buffer->label(),
           buffer->size());
      return std::nullopt;
    }
    // A missing size binds the rest of the buffer, which is 60 bytes in the example above.
    return BoundBuffer{buffer.get(), offset, size.value_or(buffer->size() - offset)};
  }

  // The colour is only stored here and is applied to GL at each draw.
  void apply(const SetBlendConstant& command) { blend_constant_ = command.color; }

  void apply(const SetScissorRect& command) {
    const PixelBox& r = command.region;
    const Texture& texture = *pass_.descriptor.color_attachments.front().view->texture();
    // The bounds are tested in subtraction form so that x + width cannot overflow.
    if (r.x > texture.width() || r.width > texture.width() - r.x || r.y > texture.height() ||
        r.height > texture.height() - r.y) {
      fail("scissor {}x{} at ({}, {}) leaves the target of {}x{}", r.width, r.height, r.x, r.y, texture.width(),
           texture.height());
      return;
    }
    // A texture holds its rows top first in GL's bottom-first terms, so its
    // rows need no flip; the window's rows count from its bottom edge.
    const auto y = target_->window ? window_height_ - static_cast<GLint>(r.y + r.height) : static_cast<GLint>(r.y);
    glEnable(GL_SCISSOR_TEST);
    glScissor(static_cast<GLint>(r.x), y, static_cast<GLsizei>(r.width), static_cast<GLsizei>(r.height));
  }

  // ---- draws ----

  void apply(const Draw& command) {
    // Checks run in this order: first instance, then the pipeline's needs, then buffer lengths for
    // first_vertex + vertex_count vertices. Only then is state bound and the draw issued as
    // triangles.
    if (command.first_instance != 0) {
      fail("a first instance other than 0 needs GL 4.2");
      return;
    }
    if (!ready_to_draw()) return;
    if (!vertices_fit(static_cast<std::uint64_t>(command.first_vertex) + command.vertex_count, command.instance_count))
      return;
    if (!bind_for_draw()) return;
    glDrawArraysInstanced(GL_TRIANGLES, static_cast<GLint>(command.first_vertex),
                          static_cast<GLsizei>(command.vertex_count), static_cast<GLsizei>(command.instance_count));
  }

  void apply(const DrawIndexed& command) {
    if (command.first_instance != 0) {
      fail("a first instance other than 0 needs GL 4.2");
      return;
    }
    if (!ready_to_draw()) return;
    if (!index_buffer_.buffer) {
      fail("an indexed draw without an index buffer");
      return;
    }
    const std::uint64_t size = index_size(index_format_);
    // The end is measured from the start of the bound range, since index_buffer_.size already
    // starts at its offset. For Uint16 indices, first_index 10 with count 6 needs 32 bytes of
    // range.
    const std::uint64_t end = (static_cast<std::uint64_t>(command.first_index) + command.index_count) * size;
    if (end > index_buffer_.size) {
      fail("indices {}..{} are past the end of index buffer '{}'", command.first_index,
           static_cast<std::uint64_t>(command.first_index) + command.index_count, index_buffer_.buffer->label());
      return;
    }
    // The vertices the indices reach must exist: GL 3.3 would read past the end.
    const auto& copy = index_buffer_.buffer->impl()->index_copy;
    // highest starts at -1, so if no index is read, highest + 1 asks for 0 vertices. lowest starts
    // at 0 and drops only when some index plus base_vertex is negative.
    std::int64_t highest = -1;
    std::int64_t lowest = 0;
    for (std::uint32_t i = 0; i < command.index_count; ++i) {
      const std::uint64_t at = index_buffer_.offset + (static_cast<std::uint64_t>(command.first_index) + i) * size;
      std::uint32_t index = 0;
      // The scan stops at the end of index_copy instead of reading past it.
      if (at + size > copy.size()) break;
      if (size == 2) {
        std::uint16_t small = 0;
        // memcpy reads an index at any byte offset without relying on its alignment.
        std::memcpy(&small, copy.data() + at, 2);
        index = small;
      } else {
        std::memcpy(&index, copy.data() + at, 4);
      }
      const std::int64_t vertex = static_cast<std::int64_t>(index) + command.base_vertex;
      highest = std::max(highest, vertex);
      lowest = std::min(lowest, vertex);
    }
    // For example, base_vertex -5 with an index of 3 reaches vertex -2 and fails.
    if (lowest < 0) {
      fail("base vertex {} takes an index below vertex 0", command.base_vertex);
      return;
    }
    if (!vertices_fit(static_cast<std::uint64_t>(highest + 1), command.instance_count)) return;
    if (!bind_for_draw()) return;
    // The element array binding is part of the vertex array state, so it is bound after
    // bind_for_draw has bound the pipeline's vertex array.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, index_buffer_.buffer->impl()->buffer);
    const auto offset = index_buffer_.offset + static_cast<std::uint64_t>(command.first_index) * size;
    // With an element buffer bound, GL reads the pointer argument as a byte offset into that
    // buffer.
    glDrawElementsInstancedBaseVertex(GL_TRIANGLES, static_cast<GLsizei>(command.index_count),
                                      size == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                                      reinterpret_cast<const void*>(static_cast<std::uintptr_t>(offset)),
                                      static_cast<GLsizei>(command.instance_count), command.base_vertex);
  }

  // The pipeline is set and valid, draws into this target, and has every
  // group and vertex buffer it needs.
  bool ready_to_draw() {
    // An invalid pipeline, group or buffer returns false without a new message, because it was
    // logged when it was made.
    if (!pipeline_) return fail("a draw without a pipeline");
    const RenderPipeline::Impl& pipeline = *pipeline_;
    if (!pipeline.valid) return false;  // logged when it was made
    const auto& label = pipeline.descriptor.label;
    const TextureFormat format = pipeline.descriptor.fragment.targets.front().format;
    if (format != target_format_)
      return fail("pipeline '{}' draws {} into a {} target", label, to_string(format), to_string(target_format_));
    // Only as many groups as the pipeline's layout has are required, and each must be compatible
    // with the layout at its index.
    const auto& layouts = pipeline.descriptor.layout->bind_group_layouts();
    for (std::size_t g = 0; g < layouts.size(); ++g) {
      const BindGroup* group = groups_[g].group;
      if (!group) return fail("pipeline '{}' needs group {}, which is not set", label, g);
      if (!group->valid()) return false;
      if (!group->layout()->compatible_with(*layouts[g]))
        return fail("bind group '{}' at group {} does not fit pipeline '{}'", group->label(), g, label);
    }
    for (std::size_t slot = 0; slot < pipeline.descriptor.vertex.buffers.size(); ++slot) {
      if (!vertex_buffers_[slot].buffer)
        return fail("pipeline '{}' needs vertex buffer {}, which is not set", label, slot);
      if (!vertex_buffers_[slot].buffer->impl()->valid) return false;
    }
    return true;
  }

  // Each slot's count follows its step mode. A per-instance buffer is sized by instance_count and
  // a per-vertex buffer by vertex_count, both measured through bytes_for.
  bool vertices_fit(std::uint64_t vertex_count, std::uint64_t instance_count) {
    const auto& buffers = pipeline_->descriptor.vertex.buffers;
    for (std::size_t slot = 0; slot < buffers.size(); ++slot) {
      const auto count = buffers[slot].step_mode == VertexStepMode::Vertex ? vertex_count : instance_count;
      const auto needed = bytes_for(buffers[slot], count);
      if (needed > vertex_buffers_[slot].size)
        return fail("{} elements need {} bytes, vertex buffer '{}' has {}", count, needed,
                    vertex_buffers_[slot].buffer->label(), vertex_buffers_[slot].size);
    }
    return true;
  }

  bool bind_for_draw() {
    RenderPipeline::Impl& pipeline = *pipeline_;
    glUseProgram(pipeline.program);
    // The uniform's last value is cached on the pipeline itself, so it is sent again only when a
    // pass with a different target kind uses the pipeline.
    if (pipeline.target_location >= 0 && pipeline.target_value != target_value_) {
      glUniform2f(pipeline.target_location, target_value_[0], target_value_[1]);
      pipeline.target_value = target_value_;
    }
    glBindVertexArray(pipeline.drawing_vertex_array(context_));
    const auto& buffers = pipeline.descriptor.vertex.buffers;
    // The attribute pointers are set again on every draw because each slot's bound offset may have
    // changed since the last one.
    for (std::size_t slot = 0; slot < buffers.size(); ++slot) {
      const auto& bound = vertex_buffers_[slot];
      glBindBuffer(GL_ARRAY_BUFFER, bound.buffer->impl()->buffer);
      for (const auto& attribute : buffers[slot].attributes) {
        const auto offset = static_cast<std::uintptr_t>(bound.offset + attribute.offset);
        glVertexAttribPointer(attribute.shader_location, RenderPipeline::Impl::components(attribute.format), GL_FLOAT,
                              GL_FALSE, static_cast<GLsizei>(buffers[slot].array_stride),
                              reinterpret_cast<const void*>(offset));
      }
    }

    const ColorTargetState& target = pipeline.descriptor.fragment.targets.front();
    // Blend, blend constant, colour mask and culling are set on every draw, since the previous
    // draw may have used another pipeline.
    if (target.blend) {
      const auto& [color, alpha] = *target.blend;
      glEnable(GL_BLEND);
      glBlendFuncSeparate(gl_blend_factor(color.src_factor), gl_blend_factor(color.dst_factor),
                          gl_blend_factor(alpha.src_factor), gl_blend_factor(alpha.dst_factor));
      glBlendEquationSeparate(gl_blend_operation(color.operation), gl_blend_operation(alpha.operation));
    } else {
      glDisable(GL_BLEND);
    }
    glBlendColor(static_cast<float>(blend_constant_.r), static_cast<float>(blend_constant_.g),
                 static_cast<float>(blend_constant_.b), static_cast<float>(blend_constant_.a));
    const auto mask = target.write_mask;
    glColorMask(contains(mask, ColorWrite::Red), contains(mask, ColorWrite::Green), contains(mask, ColorWrite::Blue),
                contains(mask, ColorWrite::Alpha));

    const PrimitiveState& primitive = pipeline.descriptor.primitive;
    if (primitive.cull_mode == CullMode::None) {
      glDisable(GL_CULL_FACE);
    } else {
      glEnable(GL_CULL_FACE);
      glCullFace(primitive.cull_mode == CullMode::Front ? GL_FRONT : GL_BACK);
    }
    // Into a texture the vertex stage flips y, which turns every triangle's
    // winding over.
    const bool flipped = !target_->window;
    // Ccw into a window gives GL_CCW, and Ccw into a texture gives GL_CW. Cw into a window gives
    // GL_CW, and Cw into a texture gives GL_CCW.
    glFrontFace((primitive.front_face == FrontFace::Ccw) == flipped ? GL_CW : GL_CCW);

    // A failed group stops the draw before GL sees it.
    for (std::size_t g = 0; g < pipeline.groups.size(); ++g)
      if (!bind_group(pipeline.groups[g], *groups_[g].group, *groups_[g].offsets)) return false;
    // These units get sampler 0, so a sampler bound by an earlier draw does not change how they
    // sample.
    for (GLuint unit : pipeline.units_without_sampler) glBindSampler(unit, 0);
    return true;
  }

  bool bind_group(const RenderPipeline::Impl::GroupSlots& slots, const BindGroup& group,
                  const std::vector<std::uint32_t>& offsets) {
    // The two lists line up by index because the layout sorts its entries by binding and
    // create_bind_group stores entries in that same order.
    const auto& layout_entries = group.layout()->entries();  // in the order of group.entries()
    std::size_t next_offset = 0;
    for (std::size_t i = 0; i < group.entries().size(); ++i) {
      const BindGroupEntry& entry = group.entries()[i];
      const BindGroupLayoutEntry& layout = layout_entries[i];
      if (const auto* buffer_layout = std::get_if<BufferBindingLayout>(&layout.type)) {
        const auto& binding = std::get<BufferBinding>(entry.resource);
        const Buffer& buffer = *binding.buffer;
        const std::uint64_t size = binding.size.value_or(buffer.size() - binding.offset);
        // Dynamic offsets are taken in entry order, one for each entry that has one. With a
        // binding offset of 0, a dynamic offset of 256 and size 256, a 512-byte buffer just fits.
        const std::uint64_t offset = binding.offset + (buffer_layout->has_dynamic_offset ? offsets[next_offset++] : 0);
        if (offset + size > buffer.size())
          return fail("bind group '{}' reaches past the end of buffer '{}' at offset {}", group.label(), buffer.label(),
                      offset);
        if (!buffer.impl()->valid) return false;
        // One entry may feed several shader slots. Each slot is matched by its binding number.
        for (const auto& slot : slots.buffers)
          if (slot.binding == entry.binding)
            glBindBufferRange(GL_UNIFORM_BUFFER, slot.index, buffer.impl()->buffer, static_cast<GLintptr>(offset),
                              static_cast<GLsizeiptr>(size));
      } else if (std::holds_alternative<TextureBindingLayout>(layout.type)) {
        const auto& texture = *std::get<std::shared_ptr<TextureView>>(entry.resource)->texture()->impl();
        if (!texture.valid) return false;
        for (const auto& slot : slots.textures) {
          if (slot.binding != entry.binding) continue;
          glActiveTexture(GL_TEXTURE0 + slot.unit);
          glBindTexture(GL_TEXTURE_2D, texture.texture);
        }
      } else {
        const auto& sampler = *std::get<std::shared_ptr<Sampler>>(entry.resource)->impl();
        if (!sampler.valid) return false;
        // A sampler is bound to every texture unit its slot lists.
        for (const auto& slot : slots.samplers)
          if (slot.binding == entry.binding)
            for (GLuint unit : slot.units) glBindSampler(unit, sampler.sampler);
      }
    }
    return true;
  }

  Context& context_;
  const PassRecording& pass_;
  // This points at the target's impl for the whole pass, set in begin.
  Texture::Impl* target_ = nullptr;
  TextureFormat target_format_ = TextureFormat::Rgba8Unorm;
  std::array<float, 2> target_value_{0.0f, 0.0f};  // what `quillmere_target` holds in this pass
  // This is set only when the target is a window and is used to flip scissor rows.
  GLint window_height_ = 0;                        // the drawable's height when the target is a window
  // This stays null until a SetPipeline names a pipeline, and a draw without one fails.
  RenderPipeline::Impl* pipeline_ = nullptr;
  std::array<BoundGroup, kMaxGroups> groups_{};
  std::array<BoundBuffer, kMaxVertexBuffers> vertex_buffers_{};
  BoundBuffer index_buffer_;
  IndexFormat index_format_ = IndexFormat::Uint16;
  Color blend_constant_;  // WebGPU starts every pass with (0, 0, 0, 0)
};

}  // namespace

void execute(const Recording& recording, Context& context) {
  // A faulty recording runs none of its passes.
  if (recording.faulty) return;  // logged while recording
  // Debug groups wrap the recording and each of its passes, and are pushed and popped in matching
  // pairs.
  context.push_group(recording.label);
  for (const auto& pass : recording.passes) {
    context.push_group(pass->descriptor.label);
    PassRunner(context, *pass).run();
    context.pop_group();
  }
  context.pop_group();
}

}  // namespace quillmere::core::platform::gpu::detail
