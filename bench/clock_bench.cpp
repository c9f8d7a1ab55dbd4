// The clock renderer in a 1920 x 1080 window, as the program runs it: from
// `SvgClockRenderer::setup` to the first clock frame and to the full-size
// background, and the cost of a frame while parts move. Faces: a small one
// (a turning hand, a sprite, a glyph with a fade, a faded show effect), one
// with 70 hands that read the milliseconds, and the built-in face.
//
// Counters: "first_frame_s" and "full_size_s" are wall-clock seconds after
// the set-up began; "loop_cpu_s" the calling thread's CPU seconds from the
// set-up to the first clock frame; "CPU" of the frame benchmarks is the
// event-loop thread's time per frame (the renderer's own work),
// "process_cpu_ms" the whole process's per frame (with a software rasteriser
// its threads draw too); "peak_rss_mb" the process's peak resident memory so
// far.
//
// AppToFullSize runs the application's own event loop full screen, as the
// program does: "first_loading_frame_s", "first_frame_s" and "full_size_s"
// after the loop began,
// "preparing_loop_cpu_s" the event-loop thread's CPU seconds from the first
// loading frame to the first clock frame (the preparation runs on other
// threads meanwhile), "loading_frames" the frames of the loading indicator
// in that time and "longest_gap_ms" the longest wait between two of them or
// before the clock frame; "longest_step_ms" the longest the application held
// the loop in one event or before one wait, after its set-up, until the
// full-size background came.
//
// FrameWhileMoving also notes "drawn_in_part", the share of its frames drawn
// again only where they changed; its builtin_face_2x_snow and _4x_snow faces
// have two and four times the snowflakes.
//
// StillFrameDrawnAgain draws the built-in face with nothing moving anew in
// every iteration: what a frame costs without its moving parts ("layers" the
// layer textures it draws).
//
// "rsvg_convert_ms" is one render of the built-in face by rsvg-convert at
// 1920 x 1080 in the same run, the reference the figures are compared with.
//
// Needs a display with a 1920 x 1080 screen and rsvg-convert on the PATH,
// e.g. xvfb-run -s "-screen 0 1920x1080x24".

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>
#include <fmt/format.h>

#include "app.h"
#include "assets.h"
#include "log.h"
#include "platform/event_loop.h"
#include "renderer/svg/renderer.h"
#include "rsvg_reference.h"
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

// The built-in face with `times` as many snowflakes: each snow group again,
// `times` - 1 more times, shifted aside and a little down, falling the same
// way a part of the cycle later.
std::string builtin_face_with_snow(int times) {
  std::string face = builtin_face();
  const std::vector<std::string> groups = {"snow_distant", "snow_far", "snow_mid", "snow_near", "snow_close"};
  for (const std::string& group : groups) {
    for (int k = 0; k < 3; ++k) {
      const std::string id = fmt::format("{}{}", group, k);
      // The group: from its start to the end tag that closes it.
      const auto start = face.find(fmt::format(R"(<g id="{}">)", id));
      const auto rotate_start = face.find(fmt::format(R"(<rotate id="{}")", id));
      if (start == std::string::npos || rotate_start == std::string::npos) continue;
      std::size_t at = start + 1, depth = 1;
      while (depth > 0 && at < face.size()) {
        const auto open = face.find("<g", at), close = face.find("</g>", at);
        if (close == std::string::npos) break;
        if (open != std::string::npos && open < close) {
          ++depth;
          at = open + 2;
        } else {
          --depth;
          at = close + 4;
        }
      }
      const std::string body = face.substr(start, at - start);
      const auto rotate_end = face.find("/>", rotate_start) + 2;
      const std::string rotate = face.substr(rotate_start, rotate_end - rotate_start);
      std::string copies, rotates;
      for (int copy = 1; copy < times; ++copy) {
        const std::string copy_id = fmt::format("{}x{}", id, copy);
        std::string moved = body;
        moved.replace(0, fmt::format(R"(<g id="{}">)", id).size(),
                      fmt::format(R"x(<g id="{}"><g transform="translate({} {})">)x", copy_id, 37 * copy, 23 * copy));
        copies += moved + "</g>";
        std::string again = rotate;
        again.replace(0, fmt::format(R"(<rotate id="{}")", id).size(), fmt::format(R"(<rotate id="{}")", copy_id));
        if (const auto plus = again.find("$millisecond + "); plus != std::string::npos)
          again.insert(plus + 15, fmt::format("{} + ", 1777 * copy));
        rotates += again;
      }
      face.insert(at, copies);
      face.insert(rotate_end, rotates);
    }
  }
  return face;
}

double peak_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double cpu_seconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double process_cpu_seconds() { return cpu_seconds(CLOCK_PROCESS_CPUTIME_ID); }
double thread_cpu_seconds() { return cpu_seconds(CLOCK_THREAD_CPUTIME_ID); }

// The reference render's time, measured once per benchmark in the same run.
void note_reference(benchmark::State& state) {
  state.counters["rsvg_convert_ms"] = quillmere::bench::rsvg_convert_ms();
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
  double loop_cpu_s = 0;
  std::string fault;
};

// Sets the face up and renders until the full-size background is on screen
// and every frame of the moving parts is drawn.
Ready bring_up(const std::string& face, const core::Settings& settings = {}) {
  Ready ready;
  const auto began = Clock::now();
  const double cpu_began = thread_cpu_seconds();
  auto preparing = svg::SvgClockRenderer::setup(face, Stage::get().window, settings);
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
  ready.loop_cpu_s = thread_cpu_seconds() - cpu_began;
  while (ready.clock->background_running() || ready.clock->background_due() || ready.clock->restyle_running() ||
         ready.clock->frames_running()) {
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
  double loop_cpu = 0;
  for (auto _ : state) {
    Ready ready = bring_up(face);
    if (!ready.fault.empty()) {
      state.SkipWithError(ready.fault.c_str());
      return;
    }
    state.SetIterationTime(ready.first_frame_s);
    full_size += ready.full_size_s;
    loop_cpu += ready.loop_cpu_s;
  }
  const auto runs = static_cast<double>(state.iterations());
  state.counters["full_size_s"] = full_size / runs;
  state.counters["loop_cpu_s"] = loop_cpu / runs;
  state.counters["peak_rss_mb"] = peak_rss_mb();
  note_reference(state);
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
  state.counters["drawn_in_part"] = static_cast<double>(ready.clock->frames_drawn_in_part()) /
                                    static_cast<double>(ready.clock->frames_presented());
  state.counters["peak_rss_mb"] = peak_rss_mb();
  note_reference(state);
}

// The whole frame of a clock with nothing moving (the built-in face with the
// snow, the lights, the wave and the seconds off), drawn again in every
// iteration as after an expose: what the layers, the cards and presenting
// cost without the moving parts.
void StillFrameDrawnAgain(benchmark::State& state) {
  if (!Stage::get().fault.empty()) {
    state.SkipWithError(("no window: " + Stage::get().fault).c_str());
    return;
  }
  core::Settings settings;
  for (const char* off : {"snow", "lights", "wave", "seconds"})
    settings.insert(off, core::SettingValue::Boolean(false));
  Ready ready = bring_up(builtin_face(), settings);
  if (!ready.fault.empty()) {
    state.SkipWithError(ready.fault.c_str());
    return;
  }
  core::TimeSnapshot time = core::local_now();
  time.second = 10;
  ready.clock->render(time);
  const std::uint64_t presented = ready.clock->frames_presented();
  const double cpu_before = process_cpu_seconds();
  for (auto _ : state) {
    ready.clock->expose();
    ready.clock->render(time);
  }
  const double cpu = process_cpu_seconds() - cpu_before;
  const auto frames = static_cast<double>(ready.clock->frames_presented() - presented);
  state.counters["process_cpu_ms"] = frames > 0 ? cpu * 1000.0 / frames : 0.0;
  state.counters["moving_parts"] = static_cast<double>(ready.clock->renderers().size() - 1);
  state.counters["layers"] = static_cast<double>(std::count_if(ready.clock->layer_textures().begin(),
                                                               ready.clock->layer_textures().end(),
                                                               [](const auto& layer) { return layer.has_value(); }));
  state.counters["peak_rss_mb"] = peak_rss_mb();
}

// What the log says while the application runs, noted as it is written: the
// loading frames and the first clock frame come from the event-loop thread,
// whose CPU clock is read right there.
class LoopLog {
 public:
  LoopLog() {
    quillmere::log::set_filter(
        "error,quillmere_core::view=info,quillmere_core::renderer::svg::renderer=info,"
        "quillmere_core::renderer::svg::loading=debug");
    quillmere::log::set_sink(
        [this](quillmere::log::Level, std::string_view target, std::string_view message) { note(target, message); });
  }
  ~LoopLog() {
    quillmere::log::set_sink({});
    quillmere::log::setup_from_environment();
  }

  std::atomic<bool> full_size{false};
  std::mutex mutex;
  std::vector<Clock::time_point> loading_frames;
  std::optional<double> cpu_at_first_loading_frame;
  std::optional<Clock::time_point> first_frame;
  std::optional<double> cpu_at_first_frame;
  std::optional<Clock::time_point> full_size_at;

 private:
  void note(std::string_view target, std::string_view message) {
    const auto now = Clock::now();
    std::lock_guard lock(mutex);
    if (target == "quillmere_core::renderer::svg::loading" && message == "Loading indicator frame presented") {
      if (!cpu_at_first_loading_frame) cpu_at_first_loading_frame = thread_cpu_seconds();
      if (!first_frame) loading_frames.push_back(now);
    } else if (target == "quillmere_core::view" && message.starts_with("First frame rendered")) {
      first_frame = now;
      cpu_at_first_frame = thread_cpu_seconds();
    } else if (message.starts_with("Full size background ready")) {
      full_size_at = now;
      full_size = true;
    }
  }
};

// The application, ended once the full-size background is on screen.
class UntilFullSize final : public core::platform::ApplicationHandler {
 public:
  UntilFullSize(core::App& app, const LoopLog& log) : app_(app), log_(log) {}
  void resumed(core::platform::EventLoop& loop) override { app_.resumed(loop); }
  void window_event(core::platform::EventLoop& loop, const core::platform::WindowEvent& event) override {
    const auto began = Clock::now();
    app_.window_event(loop, event);
    note_step(began);
  }
  void about_to_wait(core::platform::EventLoop& loop) override {
    if (log_.full_size) {
      loop.exit();
      return;
    }
    const auto began = Clock::now();
    app_.about_to_wait(loop);
    note_step(began);
    // Never later than 100 ms, so that the end is seen soon.
    const auto latest = Clock::now() + 100ms;
    if (!loop.wake_time() || *loop.wake_time() > latest) loop.wait_until(latest);
  }

  double longest_step_ms = 0;

 private:
  void note_step(Clock::time_point began) {
    if (log_.full_size) return;
    longest_step_ms = std::max(longest_step_ms,
                               std::chrono::duration<double, std::milli>(Clock::now() - began).count());
  }

  core::App& app_;
  const LoopLog& log_;
};

void AppToFullSize(benchmark::State& state, const std::string& face) {
  if (!Stage::get().fault.empty()) {
    state.SkipWithError(("no window: " + Stage::get().fault).c_str());
    return;
  }
  double first_frame = 0, first_loading_frame = 0, full_size = 0, preparing_cpu = 0, frames = 0, longest_gap = 0,
         longest_step = 0;
  for (auto _ : state) {
    LoopLog log;
    core::App app = core::App::create(face, 1000, &svg::SvgClockRenderer::setup);
    app.fullscreen = true;
    UntilFullSize handler(app, log);
    const auto began = Clock::now();
    auto ran = Stage::get().loop->run(handler);
    std::lock_guard lock(log.mutex);
    if (!ran || !log.first_frame || !log.full_size_at || !log.cpu_at_first_loading_frame) {
      state.SkipWithError(ran ? "the clock did not come up" : ran.message().c_str());
      return;
    }
    const double seconds = std::chrono::duration<double>(*log.first_frame - began).count();
    state.SetIterationTime(seconds);
    first_frame += seconds;
    if (!log.loading_frames.empty())
      first_loading_frame += std::chrono::duration<double>(log.loading_frames.front() - began).count();
    full_size += std::chrono::duration<double>(*log.full_size_at - began).count();
    preparing_cpu += *log.cpu_at_first_frame - *log.cpu_at_first_loading_frame;
    frames += static_cast<double>(log.loading_frames.size());
    auto times = log.loading_frames;
    times.push_back(*log.first_frame);
    double gap = 0;
    for (std::size_t i = 1; i < times.size(); ++i)
      gap = std::max(gap, std::chrono::duration<double, std::milli>(times[i] - times[i - 1]).count());
    longest_gap = std::max(longest_gap, gap);
    longest_step = std::max(longest_step, handler.longest_step_ms);
  }
  const auto runs = static_cast<double>(state.iterations());
  state.counters["first_frame_s"] = first_frame / runs;
  state.counters["first_loading_frame_s"] = first_loading_frame / runs;
  state.counters["full_size_s"] = full_size / runs;
  state.counters["preparing_loop_cpu_s"] = preparing_cpu / runs;
  state.counters["loading_frames"] = frames / runs;
  state.counters["longest_gap_ms"] = longest_gap;
  state.counters["longest_step_ms"] = longest_step;
  note_reference(state);
}

BENCHMARK_CAPTURE(SetupToFirstFrame, small_face, small_face)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SetupToFirstFrame, builtin_face, builtin_face())
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(AppToFullSize, builtin_face, builtin_face())
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FrameWhileMoving, small_face, small_face)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FrameWhileMoving, seventy_hands, seventy_hands())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FrameWhileMoving, builtin_face, builtin_face())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FrameWhileMoving, builtin_face_2x_snow, builtin_face_with_snow(2))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FrameWhileMoving, builtin_face_4x_snow, builtin_face_with_snow(4))->Unit(benchmark::kMillisecond);
BENCHMARK(StillFrameDrawnAgain)->Unit(benchmark::kMillisecond);

}  // namespace
