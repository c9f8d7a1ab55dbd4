// Recording into command encoders and render passes: plain data, no GL.

#include "log.h"
#include "platform/gpu/log_target.h"
#include "platform/gpu/recording.h"

namespace quillmere::core::platform::gpu {

// The special members are defined here, where detail::Recording is a complete type, because the
// unique_ptr must see it to destroy the recording.
CommandBuffer::CommandBuffer(std::unique_ptr<detail::Recording> recording) : recording_(std::move(recording)) {}
CommandBuffer::~CommandBuffer() = default;
CommandBuffer::CommandBuffer(CommandBuffer&&) noexcept = default;
CommandBuffer& CommandBuffer::operator=(CommandBuffer&&) noexcept = default;

// Each encoder starts with an empty recording that carries its label.
CommandEncoder::CommandEncoder(const CommandEncoderDescriptor& descriptor)
    : recording_(std::make_unique<detail::Recording>()) {
  recording_->label = descriptor.label;
}
CommandEncoder::~CommandEncoder() = default;
CommandEncoder::CommandEncoder(CommandEncoder&&) noexcept = default;
CommandEncoder& CommandEncoder::operator=(CommandEncoder&&) noexcept = default;

RenderPass CommandEncoder::begin_render_pass(const RenderPassDescriptor& descriptor) {
  // A pass still open when the next begins is logged and marks the recording faulty, but the new
  // pass is appended all the same.
  if (!recording_->passes.empty() && !recording_->passes.back()->ended) {
    log::error(kLogTarget, "Command encoder '{}': render pass '{}' begins before '{}' ended", recording_->label,
               descriptor.label, recording_->passes.back()->descriptor.label);
    recording_->faulty = true;
  }
  // The pass is shared: the recording keeps it in `passes`, and the RenderPass handle writes into
  // it, so commands reach the recording without the handle knowing the encoder.
  auto pass = std::make_shared<detail::PassRecording>();
  pass->descriptor = descriptor;
  recording_->passes.push_back(pass);
  return RenderPass(std::move(pass));
}

CommandBuffer CommandEncoder::finish() {
  // An open last pass is logged and marks the recording faulty; finishing still goes ahead.
  if (!recording_->passes.empty() && !recording_->passes.back()->ended) {
    log::error(kLogTarget, "Command encoder '{}' finished while render pass '{}' is open", recording_->label,
               recording_->passes.back()->descriptor.label);
    recording_->faulty = true;
  }
  // The encoder hands over its recording and starts a fresh one with the same label, so a pass
  // begun after finish goes into the new recording and not into the returned buffer.
  auto recording = std::move(recording_);
  recording_ = std::make_unique<detail::Recording>();
  recording_->label = recording->label;
  return CommandBuffer(std::move(recording));
}

namespace {

// Commands are dropped when the handle holds no pass (moved from, or after end) or the pass has
// ended.
void record(const std::shared_ptr<detail::PassRecording>& pass, detail::Command command) {
  if (pass && !pass->ended) pass->commands.push_back(std::move(command));
}

}  // namespace

void RenderPass::set_pipeline(const std::shared_ptr<RenderPipeline>& pipeline) {
  record(pass_, detail::SetPipeline{pipeline});
}

void RenderPass::set_bind_group(std::uint32_t index, const std::shared_ptr<BindGroup>& group,
                                std::span<const std::uint32_t> dynamic_offsets) {
  // The offsets are copied into the command, since the span's storage need not outlive the call.
  record(pass_, detail::SetBindGroup{index, group, {dynamic_offsets.begin(), dynamic_offsets.end()}});
}

void RenderPass::set_vertex_buffer(std::uint32_t slot, const std::shared_ptr<Buffer>& buffer, std::uint64_t offset,
                                   std::optional<std::uint64_t> size) {
  record(pass_, detail::SetVertexBuffer{slot, buffer, offset, size});
}

void RenderPass::set_index_buffer(const std::shared_ptr<Buffer>& buffer, IndexFormat format, std::uint64_t offset,
                                  std::optional<std::uint64_t> size) {
  record(pass_, detail::SetIndexBuffer{buffer, format, offset, size});
}

void RenderPass::set_blend_constant(const Color& color) { record(pass_, detail::SetBlendConstant{color}); }

void RenderPass::set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
  record(pass_, detail::SetScissorRect{{x, y, width, height}});
}

void RenderPass::draw(std::uint32_t vertex_count, std::uint32_t instance_count, std::uint32_t first_vertex,
                      std::uint32_t first_instance) {
  record(pass_, detail::Draw{vertex_count, instance_count, first_vertex, first_instance});
}

void RenderPass::draw_indexed(std::uint32_t index_count, std::uint32_t instance_count, std::uint32_t first_index,
                              std::int32_t base_vertex, std::uint32_t first_instance) {
  record(pass_, detail::DrawIndexed{index_count, instance_count, first_index, base_vertex, first_instance});
}

// Marks the shared pass ended and lets go of it, so later calls on this handle, and the
// destructor's own call to end, do nothing.
void RenderPass::end() {
  if (pass_) pass_->ended = true;
  pass_.reset();
}

}  // namespace quillmere::core::platform::gpu
