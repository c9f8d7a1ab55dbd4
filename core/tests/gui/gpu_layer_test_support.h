#pragma once
// The GPU layer's own tests: a device of each test's own (gpu_test_support.h)
// with pipelines that draw one triangle over the whole target and a fragment
// stage of the test's own.

#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gui/gpu_test_support.h"

namespace quillmere::testing {

// One triangle over the whole target from the vertex index alone; the
// fragment stage is the caller's.
inline std::string full_screen_shader(std::string_view fragment) {
  return std::string(R"(
#ifdef VERTEX
void vs_main() {
  gl_Position = vec4(float(2 * ((gl_VertexID * 2) & 2) - 1), float(2 * (gl_VertexID & 2) - 1), 0.0, 1.0);
}
#endif
#ifdef FRAGMENT
layout(location = 0) out vec4 out_color;
)") + std::string(fragment) +
         "\n#endif\n";
}

class GpuLayerTest : public GpuTest {
 protected:
  std::shared_ptr<gpu::RenderPipeline> full_screen_pipeline(
      std::string_view label, std::string_view fragment, std::vector<std::shared_ptr<gpu::BindGroupLayout>> groups = {},
      std::optional<gpu::BlendState> blend = std::nullopt, gpu::ColorWrite mask = gpu::ColorWrite::All,
      gpu::TextureFormat format = gpu::TextureFormat::Rgba8Unorm) {
    auto module = device_->create_shader_module({std::string(label), full_screen_shader(fragment)});
    auto layout = device_->create_pipeline_layout({std::string(label), std::move(groups)});
    gpu::RenderPipelineDescriptor descriptor;
    descriptor.label = std::string(label);
    descriptor.layout = layout;
    descriptor.vertex = {module, "vs_main", {}};
    descriptor.fragment = {module, "fs_main", {{format, blend, mask}}};
    return device_->create_render_pipeline(descriptor);
  }

  // A picture as a sampled texture with its view.
  std::shared_ptr<gpu::TextureView> picture_view(const core::svg::Pixmap& image) {
    auto texture = device_->create_texture({"Picture",
                                            {image.width, image.height, 1},
                                            gpu::TextureFormat::Rgba8Unorm,
                                            gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst});
    queue_->write_texture({texture, {}}, std::as_bytes(std::span(image.data)), {}, {image.width, image.height, 1});
    return texture->create_view();
  }
};

// Each channel within one step of the other's.
inline bool near(const Rgba& a, const Rgba& b) {
  for (int i = 0; i < 4; ++i)
    if (std::abs(int(a[i]) - int(b[i])) > 1) return false;
  return true;
}

}  // namespace quillmere::testing
