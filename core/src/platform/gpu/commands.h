#pragma once
// Recording of GPU work: a CommandEncoder records render passes into a
// CommandBuffer, which Queue::submit runs. Recording makes no GL call and may
// happen on any thread; the objects a pass uses are kept alive by it until the
// work has run.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "platform/gpu/descriptors.h"
#include "platform/gpu/resources.h"

namespace quillmere::core::platform::gpu {

namespace detail {
struct Recording;
struct PassRecording;
}  // namespace detail

class CommandBuffer {
 public:
  explicit CommandBuffer(std::unique_ptr<detail::Recording> recording);
  ~CommandBuffer();
  CommandBuffer(CommandBuffer&&) noexcept;
  CommandBuffer& operator=(CommandBuffer&&) noexcept;

  detail::Recording& recording() const { return *recording_; }

 private:
  std::unique_ptr<detail::Recording> recording_;
};

// One render pass being recorded. It ends with end() or when it goes out of
// scope; commands after the end are ignored.
class RenderPass {
 public:
  explicit RenderPass(std::shared_ptr<detail::PassRecording> pass) : pass_(std::move(pass)) {}
  ~RenderPass() { end(); }
  RenderPass(const RenderPass&) = delete;
  RenderPass& operator=(const RenderPass&) = delete;
  RenderPass(RenderPass&& other) noexcept : pass_(std::exchange(other.pass_, nullptr)) {}
  RenderPass& operator=(RenderPass&&) = delete;

  void set_pipeline(const std::shared_ptr<RenderPipeline>& pipeline);
  // One offset per entry of the group's layout that has a dynamic offset, in
  // the order of their binding numbers.
  void set_bind_group(std::uint32_t index, const std::shared_ptr<BindGroup>& group,
                      std::span<const std::uint32_t> dynamic_offsets = {});
  void set_vertex_buffer(std::uint32_t slot, const std::shared_ptr<Buffer>& buffer, std::uint64_t offset = 0,
                         std::optional<std::uint64_t> size = {});
  void set_index_buffer(const std::shared_ptr<Buffer>& buffer, IndexFormat format, std::uint64_t offset = 0,
                        std::optional<std::uint64_t> size = {});
  // The constant of BlendFactor::Constant; (0, 0, 0, 0) when a pass begins.
  void set_blend_constant(const Color& color);
  // Later draws touch only the pixels of this rectangle of the target (rows
  // top first); the whole target when a pass begins. It must lie inside the
  // target.
  void set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);
  void draw(std::uint32_t vertex_count, std::uint32_t instance_count = 1, std::uint32_t first_vertex = 0,
            std::uint32_t first_instance = 0);
  void draw_indexed(std::uint32_t index_count, std::uint32_t instance_count = 1, std::uint32_t first_index = 0,
                    std::int32_t base_vertex = 0, std::uint32_t first_instance = 0);
  void end();

 private:
  std::shared_ptr<detail::PassRecording> pass_;
};

class CommandEncoder {
 public:
  explicit CommandEncoder(const CommandEncoderDescriptor& descriptor);
  ~CommandEncoder();
  CommandEncoder(CommandEncoder&&) noexcept;
  CommandEncoder& operator=(CommandEncoder&&) noexcept;

  // The pass records into this encoder; it must end before the next begins
  // and before finish.
  RenderPass begin_render_pass(const RenderPassDescriptor& descriptor);
  CommandBuffer finish();

 private:
  std::unique_ptr<detail::Recording> recording_;
};

}  // namespace quillmere::core::platform::gpu
