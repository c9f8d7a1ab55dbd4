// The clock renderer in a 1920 x 1080 window, as the program runs it: from
// `SvgClockRenderer::setup` to the first clock frame and to the full-size
// background, and the cost of a frame while parts move. Faces: a small one
// (a turning hand, a sprite, a glyph with a fade, a faded show effect), one
// with 70 hands that read the milliseconds, and the built-in face.
//
// Counters: "first_frame_s" and "full_size_s" are wall-clock seconds after
// the set-up began; "CPU" of the frame benchmarks is the event-loop thread's
// time per frame (the renderer's own work), "process_cpu_ms" the whole
// process's per frame (with a software rasteriser its threads draw too);
// "peak_rss_mb" the process's peak resident memory so far. Needs a display
// with a 1920 x 1080 screen, e.g. xvfb-run -s "-screen 0 1920x1080x24".

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <SDL.h>
#include <fmt/format.h>

#include "assets.h"
#include "log.h"
#include "platform/window.h"
#include "renderer/svg/renderer.h"
#include "settings.h"
#include "timing.h"

namespace {

namespace core = quillmere::core;
namespace svg = core::renderer::svg;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::uint32_t width = 1920;
constexpr std::uint32_t height = 1080;

const std::string small_face = R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="200">
  <metadata><quillmere>
    <show id="lamp" value="$second lt 30" fade="300"/>
    <rotate id="hand" value="$second * 6 + $millisecond * 0.006" center-x="100" center-y="100"/>
    <sprite id="dots" value="$second % 2" glyphs="dot"/>
    <sprite id="digit" value="$second % 2" glyphs="num" at="num_at" fade="200"/>
  </quillmere></metadata>
  <rect width="200" height="200" fill="#203040"/>
  <circle id="lamp" cx="30" cy="30" r="15" fill="#ffcc00"/>
  <g id="hand"><rect x="96" y="20" width="8" height="80" fill="#e02020"/></g>
  <g id="dot_0"><rect x="160" y="20" width="20" height="20" fill="#20c020"/></g>
  <g id="dot_1"><rect x="160" y="20" width="20" height="20" fill="#2060ff"/></g>
  <g id="num_0"><rect x="95" y="145" width="10" height="30" fill="#ffffff"/></g>
  <g id="num_1"><rect x="85" y="155" width="30" height="10" fill="#ff00ff"/></g>
  <circle id="num_at" cx="100" cy="160" r="1"/>
</svg>)";

// Seventy small hands on a grid, each turning with the milliseconds.
std::string seventy_hands() {
  std::string metadata;
  std::string drawing;
  for (int i = 0; i < 70; ++i) {
    const int x = 10 + (i % 10) * 20;
    const int y = 10 + (i / 10) * 20;
    metadata += fmt::format(R"(<rotate id="h{}" value="$millisecond * 0.36 + {}" center-x="{}" center-y="{}"/>)", i,
                            i * 5, x, y);
    drawing += fmt::format(R"(<g id="h{}"><rect x="{}" y="{}" width="2" height="8" fill="#e0e0e0"/></g>)", i, x - 1,
                           y - 8);
  }
  return fmt::format(R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="150">
    <metadata><quillmere>{}</quillmere></metadata><rect width="200" height="150" fill="#102030"/>{}</svg>)",
                     metadata, drawing);
}

std::string builtin_face() { return std::string(quillmere::assets::find("face.svg").value_or("")); }

double peak_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double process_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// One window for every benchmark, as the program has one.
struct Stage {
  std::unique_ptr<core::platform::EventLoop> loop;
  std::shared_ptr<core::platform::Window> window;
  std::string fault;

  static Stage& get() {
    static Stage stage;
    return stage;
  }

  Stage() {
    quillmere::log::setup_from_environment();  // QUILLMERE_LOG=debug shows the stages
    auto made = core::platform::EventLoop::create();
    if (!made) {
      fault = made.message();
      return;
    }
    loop = std::move(*made);
    core::platform::WindowAttributes attributes;
    attributes.title = "clock_bench";
    attributes.inner_size = {width, height};
    attributes.size_is_physical = true;
    attributes.decorations = false;
    auto window_made = loop->create_window(attributes);
    if (!window_made) {
      fault = window_made.message();
      return;
    }
    window = *window_made;
  }
};

struct Ready {
  std::unique_ptr<svg::SvgClockRenderer> clock;
  double first_frame_s = 0;
  double full_size_s = 0;
  std::string fault;
};

// Sets the face up and renders until the full-size background is on screen.
Ready bring_up(const std::string& face) {
  Ready ready;
  const auto began = Clock::now();
  auto preparing = svg::SvgClockRenderer::setup(face, Stage::get().window, core::Settings{});
  if (!preparing) {
    ready.fault = preparing.message();
    return ready;
  }
  core::renderer::Preparing::Poll poll;
  do {
    SDL_PumpEvents();
    poll = (*preparing)->poll();
    if (std::holds_alternative<core::renderer::Preparing::StillRunning>(poll)) std::this_thread::sleep_for(1ms);
  } while (std::holds_alternative<core::renderer::Preparing::StillRunning>(poll));
  if (auto* failure = std::get_if<quillmere::Error>(&poll)) {
    ready.fault = failure->message;
    return ready;
  }
  auto renderer = std::get<std::unique_ptr<core::renderer::Renderer>>(std::move(poll));
  ready.clock.reset(static_cast<svg::SvgClockRenderer*>(renderer.release()));
  const auto time = core::local_now();
  ready.clock->render(time);
  ready.first_frame_s = std::chrono::duration<double>(Clock::now() - began).count();
  while (ready.clock->background_running() || ready.clock->background_due() || ready.clock->restyle_running()) {
    std::this_thread::sleep_for(1ms);
    ready.clock->render(time);
  }
  ready.full_size_s = std::chrono::duration<double>(Clock::now() - began).count();
  return ready;
}

void SetupToFirstFrame(benchmark::State& state, const std::string& face) {
  if (!Stage::get().fault.empty()) {
    state.SkipWithError(("no window: " + Stage::get().fault).c_str());
    return;
  }
  double full_size = 0;
  for (auto _ : state) {
    Ready ready = bring_up(face);
    if (!ready.fault.empty()) {
      state.SkipWithError(ready.fault.c_str());
      return;
    }
    state.SetIterationTime(ready.first_frame_s);
    full_size += ready.full_size_s;
  }
  state.counters["full_size_s"] = full_size / static_cast<double>(state.iterations());
  state.counters["peak_rss_mb"] = peak_rss_mb();
}

// Frames 16 ms apart in the clock's time, the way a turning hand is drawn.
void FrameWhileMoving(benchmark::State& state, const std::string& face) {
  if (!Stage::get().fault.empty()) {
    state.SkipWithError(("no window: " + Stage::get().fault).c_str());
    return;
  }
  Ready ready = bring_up(face);
  if (!ready.fault.empty()) {
    state.SkipWithError(ready.fault.c_str());
    return;
  }
  core::TimeSnapshot time = core::local_now();
  time.second = 10;  // no style change and no flap wave in the frames measured
  std::uint32_t millisecond = 0;
  ready.clock->render(time);
  const double cpu_before = process_cpu_seconds();
  for (auto _ : state) {
    millisecond = (millisecond + 16) % 1000;
    time.millisecond = millisecond;
    ready.clock->render(time);
  }
  const double cpu = process_cpu_seconds() - cpu_before;
  state.counters["process_cpu_ms"] = cpu * 1000.0 / static_cast<double>(state.iterations());
  state.counters["moving_parts"] = static_cast<double>(ready.clock->renderers().size() - 1);
  state.counters["peak_rss_mb"] = peak_rss_mb();
}

BENCHMARK_CAPTURE(SetupToFirstFrame, small_face, small_face)
    ->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SetupToFirstFrame, builtin_face, builtin_face())
    ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FrameWhileMoving, small_face, small_face)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FrameWhileMoving, seventy_hands, seventy_hands())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FrameWhileMoving, builtin_face, builtin_face())->Unit(benchmark::kMillisecond);

}  // namespace
