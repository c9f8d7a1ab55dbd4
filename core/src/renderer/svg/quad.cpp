#include "renderer/svg/quad.h"

#include <algorithm>
#include <span>

namespace quillmere::core::renderer::svg {

std::array<VertexInput, 4> centred_quad(std::uint32_t width, std::uint32_t height, std::uint32_t window_width,
                                        std::uint32_t window_height) {
  const float jx = static_cast<float>(width) / static_cast<float>(std::max(window_width, 1u));
  const float jy = static_cast<float>(height) / static_cast<float>(std::max(window_height, 1u));
  return {{
      {{-jx, -jy, 0.0f}, {0.0f, 1.0f}},
      {{jx, -jy, 0.0f}, {1.0f, 1.0f}},
      {{jx, jy, 0.0f}, {1.0f, 0.0f}},
      {{-jx, jy, 0.0f}, {0.0f, 0.0f}},
  }};
}

void write_centred_quad(const gpu::Queue& queue, const PipelineSet& pipelines, std::uint32_t width,
                        std::uint32_t height, std::uint32_t window_width, std::uint32_t window_height) {
  const auto quad = centred_quad(width, height, window_width, window_height);
  queue.write_buffer(*pipelines.vertex_buffer, 0, std::as_bytes(std::span(quad)));
}

}  // namespace quillmere::core::renderer::svg
