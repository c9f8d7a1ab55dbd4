// Frames of 70 textured quads of 256 x 256 pixels in a 1920 x 1080 surface,
// drawn as the clock draws them: the static pipeline, one texture and one
// vertex buffer per quad, the shared index buffer, one pass, submit, present.
// "Time" is the wall-clock time of a frame, "CPU" the process's CPU time per
// frame (with a software rasteriser its threads do the drawing), "fps" the
// frames per second. Run under a display (make bench runs it under Xvfb when
// there is none).

#include <benchmark/benchmark.h>

#include <SDL.h>
#include <epoxy/gl.h>

#include <array>
#include <memory>
#include <vector>

#include "platform/webgpu.h"
#include "renderer/gpu.h"

namespace {

namespace gpu = quillmere::core::platform::gpu;
namespace r = quillmere::core::renderer;

constexpr std::uint32_t kWidth = 1920;
constexpr std::uint32_t kHeight = 1080;
constexpr int kQuads = 70;
constexpr std::uint32_t kSide = 256;

// A 256 x 256 quad at pixel (x, y) of the window, in the glyph quad layout.
std::array<r::VertexInput, 4> quad_at(float x, float y) {
  const float left = 2 * x / kWidth - 1, right = 2 * (x + kSide) / kWidth - 1;
  const float top = 1 - 2 * y / kHeight, bottom = 1 - 2 * (y + kSide) / kHeight;
  return {
      {{{left, bottom, 0}, {0, 1}}, {{right, bottom, 0}, {1, 1}}, {{right, top, 0}, {1, 0}}, {{left, top, 0}, {0, 0}}}};
}

struct Scene {
  SDL_Window* window = nullptr;
  std::shared_ptr<gpu::Surface> surface;
  std::shared_ptr<gpu::Device> device;
  std::shared_ptr<gpu::Queue> queue;
  r::PipelineSet set;
  std::vector<r::TextureRecord> textures;
  std::vector<std::shared_ptr<gpu::Buffer>> vertices;
  std::shared_ptr<gpu::Texture> offscreen;

  ~Scene() {
    textures.clear();
    vertices.clear();
    offscreen.reset();
    surface.reset();
    set = {};
    queue.reset();
    device.reset();
    if (window) SDL_DestroyWindow(window);
  }

  std::string make() {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return SDL_GetError();
    window = SDL_CreateWindow("gpu_bench", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window) return SDL_GetError();
    gpu::Instance instance;
    auto made = instance.create_surface(window);
    if (!made) return made.message();
    surface = *made;
    auto adapter = instance.request_adapter({surface.get()});
    if (!adapter) return adapter.message();
    auto pair = adapter->request_device();
    if (!pair) return pair.message();
    device = pair->device;
    queue = pair->queue;
    gpu::SurfaceConfiguration configuration;
    configuration.format = gpu::TextureFormat::Bgra8Unorm;
    configuration.width = kWidth;
    configuration.height = kHeight;
    if (auto configured = surface->configure(*device, configuration); !configured) return configured.message();
    offscreen = device->create_texture(
        {"Offscreen", {kWidth, kHeight, 1}, gpu::TextureFormat::Bgra8Unorm, gpu::TextureUsage::RenderAttachment});
    set = r::create_pipelines(*device, gpu::TextureFormat::Bgra8Unorm);

    quillmere::core::svg::Pixmap picture(kSide, kSide);
    for (int i = 0; i < kQuads; ++i) {
      for (std::uint32_t p = 0; p < kSide * kSide; ++p) {
        const auto a = static_cast<std::uint8_t>((p + i * 7) % 256);  // premultiplied: colour <= alpha
        picture.data[4 * p + 0] = static_cast<std::uint8_t>(a / 2);
        picture.data[4 * p + 1] = static_cast<std::uint8_t>(a / 3);
        picture.data[4 * p + 2] = static_cast<std::uint8_t>(i * 3 % (a + 1));
        picture.data[4 * p + 3] = a;
      }
      textures.push_back(r::create_texture_bind_group(
          *device, *queue, std::make_shared<const quillmere::core::svg::Pixmap>(picture), "Quad"));
      const auto quad = quad_at(static_cast<float>(i % 10) * 166.0f, static_cast<float>(i / 10) * 118.0f);
      vertices.push_back(
          device->create_buffer_init({"Quad Vertices", std::as_bytes(std::span(quad)), gpu::BufferUsage::Vertex}));
    }
    return {};
  }

  void frame(const std::shared_ptr<gpu::Texture>& target) {
    auto encoder = device->create_command_encoder({"Bench Encoder"});
    {
      auto pass = encoder.begin_render_pass(
          {"Bench Pass", {{target->create_view(), gpu::LoadOp::Clear, gpu::StoreOp::Store, {0.0, 0.0, 0.0, 1.0}}}});
      pass.set_index_buffer(set.index_buffer, gpu::IndexFormat::Uint16);
      for (int i = 0; i < kQuads; ++i) {
        pass.set_pipeline(set.static_pipeline);
        pass.set_vertex_buffer(0, vertices[i]);
        pass.set_bind_group(0, textures[i].bind_group);
        pass.draw_indexed(6);
      }
    }
    queue->submit(encoder.finish());
  }
};

void SeventyQuads(benchmark::State& state, bool present) {
  Scene scene;
  if (auto fault = scene.make(); !fault.empty()) {
    state.SkipWithError(("no GPU surface: " + fault).c_str());
    return;
  }
  for (auto _ : state) {
    if (present) {
      auto frame = scene.surface->get_current_texture();
      scene.frame(frame->texture);
      scene.surface->present();
    } else {
      scene.frame(scene.offscreen);
      glFinish();  // the drawing itself, not only its recording
    }
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(SeventyQuads, presented, true)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SeventyQuads, offscreen, false)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
