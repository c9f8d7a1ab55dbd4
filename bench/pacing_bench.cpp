// The clock as the application runs it, full screen on a 1920 x 1080 display,
// with nothing moving but its cards: the built-in face with the snow, the
// lights and the wave off, the seconds off (a still clock) or on (a card that
// turns every second). After 10 s for start-up and the full-size background,
// the whole process's CPU (every thread: with a software rasteriser its
// threads draw the frames) is read every second for one minute, so that one
// turn of the minute card falls into it.
//
// Counters, in percent of one core:
//   cpu_minute: over the whole minute;
//   cpu_median_second: the median second;
//   cpu_busiest_second: the second that cost the most (the minute card's turn);
// and rsvg_convert_ms: the wall time of one `rsvg-convert` render of
// assets/face.svg at 1920 x 1080 in the same run, the reference.
// Needs a display with a 1920 x 1080 screen and rsvg-convert on the PATH, e.g.
// xvfb-run -s "-screen 0 1920x1080x24" build/release/bench/pacing_bench

#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>

#include "app.h"
#include "assets.h"
#include "log.h"
#include "platform/event_loop.h"
#include "renderer/svg/renderer.h"
#include "rsvg_reference.h"
#include "settings.h"

namespace {

namespace core = quillmere::core;
using namespace std::chrono_literals;

constexpr auto warm_up = 10s;
constexpr int measured_seconds = 60;

double process_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void ClockWithNothingButCards(benchmark::State& state, bool seconds) {
  quillmere::log::setup_from_environment();
  for (auto _ : state) {
    auto loop = core::platform::EventLoop::create();
    if (!loop) {
      state.SkipWithError(loop.message().c_str());
      return;
    }
    core::App app = core::App::create(std::string(quillmere::assets::find("face.svg").value_or("")), 1000,
                                      &core::renderer::svg::SvgClockRenderer::setup);
    core::Settings settings;
    for (const char* off : {"snow", "lights", "wave"}) settings.insert(off, core::SettingValue::Boolean(false));
    settings.insert("seconds", core::SettingValue::Boolean(seconds));
    app.set_settings(settings);
    app.fullscreen = true;

    // Read half way between whole seconds, so that each second read holds
    // one period boundary with its frames.
    std::vector<double> cpu;
    std::thread reader([&cpu] {
      std::this_thread::sleep_for(warm_up);
      const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
      const auto to_half = 1500ms - std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch) % 1000ms;
      auto at = std::chrono::steady_clock::now() + to_half;
      for (int i = 0; i <= measured_seconds; ++i, at += 1s) {
        std::this_thread::sleep_until(at);
        cpu.push_back(process_cpu_seconds());
      }
      SDL_Event quit{};
      quit.type = SDL_QUIT;
      SDL_PushEvent(&quit);
    });
    const auto ran = (*loop)->run(app);
    reader.join();
    if (!ran) {
      state.SkipWithError(ran.message().c_str());
      return;
    }
    if (cpu.size() < 2) {
      state.SkipWithError("the clock ended before the minute was over");
      return;
    }

    std::vector<double> per_second;
    for (std::size_t i = 1; i < cpu.size(); ++i) per_second.push_back((cpu[i] - cpu[i - 1]) * 100.0);
    std::sort(per_second.begin(), per_second.end());
    state.counters["cpu_minute"] = (cpu.back() - cpu.front()) * 100.0 / static_cast<double>(cpu.size() - 1);
    state.counters["cpu_median_second"] = per_second[per_second.size() / 2];
    state.counters["cpu_busiest_second"] = per_second.back();
  }
  state.counters["rsvg_convert_ms"] = quillmere::bench::rsvg_convert_ms();
}

BENCHMARK_CAPTURE(ClockWithNothingButCards, still, false)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(ClockWithNothingButCards, seconds_turning, true)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
