#pragma once
// Inside the GPU layer: what a command encoder records, and the run of it on
// the context's thread.

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/gpu/context.h"
#include "platform/webgpu.h"

namespace quillmere::core::platform::gpu::detail {

struct SetPipeline {
  std::shared_ptr<RenderPipeline> pipeline;
};
struct SetBindGroup {
  std::uint32_t index;
  std::shared_ptr<BindGroup> group;
  std::vector<std::uint32_t> dynamic_offsets;
};
struct SetVertexBuffer {
  std::uint32_t slot;
  std::shared_ptr<Buffer> buffer;
  std::uint64_t offset;
  std::optional<std::uint64_t> size;
};
struct SetIndexBuffer {
  std::shared_ptr<Buffer> buffer;
  IndexFormat format;
  std::uint64_t offset;
  std::optional<std::uint64_t> size;
};
struct SetBlendConstant {
  Color color;
};
struct SetScissorRect {
  PixelBox region;
};
struct Draw {
  std::uint32_t vertex_count;
  std::uint32_t instance_count;
  std::uint32_t first_vertex;
  std::uint32_t first_instance;
};
struct DrawIndexed {
  std::uint32_t index_count;
  std::uint32_t instance_count;
  std::uint32_t first_index;
  std::int32_t base_vertex;
  std::uint32_t first_instance;
};

using Command = std::variant<SetPipeline, SetBindGroup, SetVertexBuffer, SetIndexBuffer, SetBlendConstant,
                             SetScissorRect, Draw, DrawIndexed>;

struct PassRecording {
  RenderPassDescriptor descriptor;
  std::vector<Command> commands;
  bool ended = false;
};

struct Recording {
  std::string label;
  // Shared with the RenderPass that records into it, which may outlive the
  // encoder when misused.
  std::vector<std::shared_ptr<PassRecording>> passes;
  bool faulty = false;  // misused while recording: nothing of it runs
};

// Runs the passes in order; a pass whose target is not usable is skipped, a
// draw that does not fit its pipeline is skipped, each with an error logged.
void execute(const Recording& recording, Context& context);

}  // namespace quillmere::core::platform::gpu::detail
