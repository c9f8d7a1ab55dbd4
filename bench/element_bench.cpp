// The element renderers of the built-in face in a 1920 x 1080 window with a
// face of size 90:
//   Prepare: what a preparation thread does for them: parse the face once,
//            then make and prepare every element renderer and the badge with
//            one context (the glyph sets rasterised and uploaded once each).
//   Frame:   one frame's work for them on the event-loop thread: every
//            renderer's update for a time 16 ms on, then their draws recorded
//            into one offscreen pass, submitted. The time runs through the
//            first seconds of a minute, where the turning-cards wave makes the
//            digits' formulas busiest. "CPU" is this thread's time.
//   Frame/updates_only: the updates alone (formulas and buffer writes).
// Run under a display (an OpenGL 3.3 core context; Xvfb with llvmpipe will do).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "assets.h"
#include "metadata/parser.h"
#include "platform/webgpu.h"
#include "renderer/gpu.h"
#include "renderer/svg/element/badge.h"
#include "renderer/svg/element/mod.h"
#include "settings.h"
#include "svg/raster.h"
#include "timing.h"

namespace {

namespace gpu = quillmere::core::platform::gpu;
namespace r = quillmere::core::renderer;
namespace e = quillmere::core::renderer::svg;
namespace core = quillmere::core;

constexpr std::uint32_t width = 1920;
constexpr std::uint32_t height = 1080;
constexpr std::uint32_t box_width = 1728;  // 0.9 of each side
constexpr std::uint32_t box_height = 972;

struct Bench {
  std::optional<gpu::Adapter> adapter;
  std::shared_ptr<gpu::Device> device;
  std::shared_ptr<gpu::Queue> queue;
  std::shared_ptr<r::PipelineSet> pipelines;
  std::string svg;
  std::vector<core::metadata::ElementDescription> elements;

  std::string make() {
    const auto face = quillmere::assets::find("face.svg");
    if (!face) return "no built-in face";
    svg = std::string(*face);
    auto metadata = core::metadata::parse_metadata(svg, core::Settings{});
    if (!metadata) return metadata.message();
    elements = metadata->elements;
    gpu::Instance instance;
    auto made = instance.request_adapter();
    if (!made) return made.message();
    adapter.emplace(std::move(*made));
    auto pair = adapter->request_device();
    if (!pair) return pair.message();
    device = pair->device;
    queue = pair->queue;
    pipelines = std::make_shared<r::PipelineSet>(r::create_pipelines(*device, gpu::TextureFormat::Rgba8Unorm));
    return {};
  }

  // Every renderer of the face, the badge last, prepared; empty on failure.
  std::vector<std::unique_ptr<e::ElementRenderer>> prepare(std::string& fault) const {
    auto tree = core::svg::parse_svg_tree(svg);
    if (!tree) {
      fault = tree.message();
      return {};
    }
    const float drawing_width = tree->width();
    const float drawing_height = tree->height();
    const float scale = std::min(box_width / drawing_width, box_height / drawing_height);
    e::RenderContext context{
        .gpu = {device, queue, pipelines},
        .svg_text = svg,
        .tree = std::move(*tree),
        .window = {width, height},
        .box = {box_width, box_height},
        .background = {core::svg::to_pixels_saturating(drawing_width * scale),
                       core::svg::to_pixels_saturating(drawing_height * scale)},
    };
    std::vector<std::unique_ptr<e::ElementRenderer>> renderers;
    for (const auto& element : elements) {
      auto renderer = e::create_element_renderer(element);
      if (!renderer) {
        fault = renderer.message();
        return {};
      }
      if (auto prepared = (*renderer)->prepare(context); !prepared) {
        fault = prepared.message();
        return {};
      }
      renderers.push_back(std::move(*renderer));
    }
    auto badge = std::make_unique<e::BadgeRenderer>();
    if (auto prepared = badge->prepare(context); !prepared) {
      fault = prepared.message();
      return {};
    }
    renderers.push_back(std::move(badge));
    return renderers;
  }
};

void Prepare(benchmark::State& state) {
  Bench bench;
  if (auto fault = bench.make(); !fault.empty()) {
    state.SkipWithError(fault.c_str());
    return;
  }
  std::size_t count = 0;
  for (auto _ : state) {
    std::string fault;
    auto renderers = bench.prepare(fault);
    if (renderers.empty()) {
      state.SkipWithError(fault.c_str());
      return;
    }
    count = renderers.size();
  }
  state.counters["renderers"] = static_cast<double>(count);
}

void Frame(benchmark::State& state, bool draw) {
  Bench bench;
  if (auto fault = bench.make(); !fault.empty()) {
    state.SkipWithError(fault.c_str());
    return;
  }
  std::string fault;
  const auto renderers = bench.prepare(fault);
  if (renderers.empty()) {
    state.SkipWithError(fault.c_str());
    return;
  }
  auto target = bench.device->create_texture(
      {"Bench Target", {width, height, 1}, gpu::TextureFormat::Rgba8Unorm, gpu::TextureUsage::RenderAttachment});
  auto view = target->create_view();

  core::TimeSnapshot time;
  time.date = std::chrono::year{2024} / 12 / 10;
  time.hour = 21;
  time.minute = 47;
  std::uint32_t elapsed_ms = 0;
  for (auto _ : state) {
    elapsed_ms = (elapsed_ms + 16) % 4000;
    time.second = elapsed_ms / 1000;
    time.millisecond = elapsed_ms % 1000;
    for (const auto& renderer : renderers) renderer->update(*bench.queue, time);
    if (!draw) continue;
    auto encoder = bench.device->create_command_encoder({"Bench Encoder"});
    {
      auto pass = encoder.begin_render_pass(
          {"Bench Pass", {{view, gpu::LoadOp::Clear, gpu::StoreOp::Store, {0.0, 0.0, 0.0, 1.0}}}});
      pass.set_index_buffer(bench.pipelines->index_buffer, gpu::IndexFormat::Uint16);
      for (const auto& renderer : renderers) {
        pass.set_vertex_buffer(0, bench.pipelines->vertex_buffer);
        pass.set_pipeline(bench.pipelines->pipeline(renderer->pipeline_index()));
        renderer->draw(pass);
      }
    }
    bench.queue->submit(encoder.finish());
  }
  state.counters["renderers"] = static_cast<double>(renderers.size());
}

BENCHMARK(Prepare)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Frame, drawn, true)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Frame, updates_only, false)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
