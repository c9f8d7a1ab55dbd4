#pragma once
// The quad that shows a picture centred in the window at its own pixel size,
// whatever size its texture has: the face quad of the clock and the loading
// indicator's. Written at offset 0 of the shared "Vertex Buffer".

#include <array>
#include <cstdint>

#include "renderer/gpu.h"

namespace quillmere::core::renderer::svg {

// A width x height picture in a window_width x window_height window (a side
// of 0 counts as 1): corners at (±width / window_width, ±height / window_height)
// in clip space, counter-clockwise from the bottom left, texture (0, 0) at the
// top left.
std::array<VertexInput, 4> centred_quad(std::uint32_t width, std::uint32_t height, std::uint32_t window_width,
                                        std::uint32_t window_height);

// Writes the quad into the set's vertex buffer through the queue.
void write_centred_quad(const gpu::Queue& queue, const PipelineSet& pipelines, std::uint32_t width,
                        std::uint32_t height, std::uint32_t window_width, std::uint32_t window_height);

}  // namespace quillmere::core::renderer::svg
