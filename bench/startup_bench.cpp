// The program as a user starts it: `quillmere-tindravel /s` run as a process
// of its own, full screen on the display, with the built-in face and the
// default settings. Each run is timed from the exec to its "First frame
// rendered" log line, then left to run until its full-size background is on
// screen ("Full size background ready") and a little after, and stopped; its
// peak resident memory is what the system reports for the ended process.
//
// Counters: "first_frame_s" the mean seconds from exec to the first clock
// frame, with "first_frame_min_s" and "first_frame_max_s"; "peak_rss_mb" the
// mean peak memory, with its "_min" and "_max"; "rsvg_convert_s" one render
// of the built-in face by rsvg-convert at 1920 x 1080 in the same run, the
// reference, and "first_frame_per_rsvg" the mean first frame in those units.
//
// STARTUP_BENCH_PROGRAM names another build of the program to run, so that
// two builds can be compared on the same machine in turn.
//
// Needs a display with a 1920 x 1080 screen and rsvg-convert on the PATH,
// e.g. xvfb-run -s "-screen 0 1920x1080x24".

#include <benchmark/benchmark.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "rsvg_reference.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long a run may take before it counts as failed.
constexpr auto kRunLimit = std::chrono::seconds(30);
// How long a run goes on after its full-size background: the preparation's
// leftovers are freed then.
constexpr auto kAfterFullSize = std::chrono::milliseconds(500);

struct Run {
  double first_frame_s = 0;
  double peak_rss_mb = 0;
};

// Reads the program's log lines from `fd` until `wanted` begins one or the
// deadline passes; whatever was read and not yet a whole line stays in
// `pending`.
bool wait_for_line(int fd, std::string& pending, std::string_view wanted, Clock::time_point deadline) {
  char buffer[4096];
  while (Clock::now() < deadline) {
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
      if (std::string_view(pending).substr(0, end).find(wanted) != std::string_view::npos) {
        pending.erase(0, end + 1);
        return true;
      }
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) return false;
    pending.append(buffer, static_cast<std::size_t>(got));
  }
  return false;
}

// One run of the program; none when it could not be started or did not
// reach its full-size background.
std::optional<Run> run_program(const char* program, const std::string& config_home) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return std::nullopt;
  const auto began = Clock::now();
  const pid_t pid = fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    dup2(pipe_ends[1], STDERR_FILENO);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    setenv("QUILLMERE_LOG", "info", 1);
    setenv("QUILLMERE_LOG_STYLE", "never", 1);
    setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);
    unsetenv("QUILLMERE_LOG_FILE");
    unsetenv("QUILLMERE_REGISTRY_FILE");
    execl(program, program, "/s", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipe_ends[1]);
  std::string pending;
  const auto deadline = began + kRunLimit;
  const bool first = wait_for_line(pipe_ends[0], pending, "First frame rendered", deadline);
  const auto first_at = Clock::now();
  const bool full = first && wait_for_line(pipe_ends[0], pending, "Full size background ready", deadline);
  if (full) std::this_thread::sleep_for(kAfterFullSize);
  kill(pid, SIGTERM);
  close(pipe_ends[0]);
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid || !full) return std::nullopt;
  return Run{std::chrono::duration<double>(first_at - began).count(), usage.ru_maxrss / 1024.0};
}

void ProgramToFirstFrame(benchmark::State& state) {
  const std::filesystem::path config_home = std::filesystem::temp_directory_path() /
                                            ("quillmere_startup_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(config_home);
  const char* other = std::getenv("STARTUP_BENCH_PROGRAM");
  const char* program = other ? other : QUILLMERE_PROGRAM;
  std::vector<Run> runs;
  double rsvg_ms = 0;
  for (auto _ : state) {
    rsvg_ms += quillmere::bench::rsvg_convert_ms();
    auto run = run_program(program, config_home.string());
    if (!run) {
      state.SkipWithError("the program did not reach its full-size background");
      break;
    }
    runs.push_back(*run);
  }
  std::filesystem::remove_all(config_home);
  if (runs.empty()) return;

  auto mean_min_max = [&runs](double Run::*field) {
    double sum = 0, low = runs.front().*field, high = low;
    for (const Run& run : runs) {
      sum += run.*field;
      low = std::min(low, run.*field);
      high = std::max(high, run.*field);
    }
    return std::array<double, 3>{sum / static_cast<double>(runs.size()), low, high};
  };
  const auto first = mean_min_max(&Run::first_frame_s);
  const auto rss = mean_min_max(&Run::peak_rss_mb);
  const double rsvg_s = rsvg_ms / 1000.0 / static_cast<double>(runs.size());
  state.counters["first_frame_s"] = first[0];
  state.counters["first_frame_min_s"] = first[1];
  state.counters["first_frame_max_s"] = first[2];
  state.counters["peak_rss_mb"] = rss[0];
  state.counters["peak_rss_min_mb"] = rss[1];
  state.counters["peak_rss_max_mb"] = rss[2];
  state.counters["rsvg_convert_s"] = rsvg_s;
  if (rsvg_s > 0) state.counters["first_frame_per_rsvg"] = first[0] / rsvg_s;
}

}  // namespace

BENCHMARK(ProgramToFirstFrame)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();
