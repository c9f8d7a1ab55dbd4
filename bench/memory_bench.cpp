// The program's memory and CPU as a user runs it: quillmere-tindravel (beside
// this benchmark's folder, in windows/; MEMORY_BENCH_PROGRAM names another
// build to run) shown full screen with a face for 12 seconds, then ended.
// Faces: the built-in one, and the built-in one with 2x and 4x its falling snow (each snow layer copied, a little
// further on in its fall), so that the growth with the moving parts shows.
//
// Counters: "peak_rss_mb" the program's peak resident memory; "cpu_percent"
// its CPU, in percent of one core, from second 7 to second 12 (the face at
// full size, snow falling); "ink_box_mb" the textures its moving parts take
// at that size counted from their ink boxes, as the budget counts them (the
// hands' tiled atlases take less). The reference, measured in the same run: "rsvg_convert_mb"
// and "rsvg_convert_ms", the peak memory and the wall time of one
// `rsvg-convert` render of the built-in face at 1920 x 1080, and the ratios
// "peak_over_rsvg" of the two peaks.
//
// Needs a display with a 1920 x 1080 screen and rsvg-convert on the PATH, e.g.
// xvfb-run -s "-screen 0 1920x1080x24".

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "assets.h"
#include "metadata/parser.h"
#include "renderer/svg/element/pictures.h"
#include "settings.h"
#include "svg/raster.h"

namespace {

namespace core = quillmere::core;
namespace e = core::renderer::svg;
using namespace std::chrono_literals;

std::string builtin_face() { return std::string(quillmere::assets::find("face.svg").value_or("")); }

// The built-in face with `copies` copies of each snow layer: the layer's
// group again under "{id}_c{k}" after it, and its rotate again with the
// angle a little further on.
std::string more_snow(const std::string& face, int copies) {
  std::string out = face;
  const std::regex rotate(R"re(<rotate id="(snow_[a-z]+[0-9])" value="([^"]*)"([^>]*)/>)re");
  std::smatch match;
  std::string rest = out;
  std::string rebuilt;
  while (std::regex_search(rest, match, rotate)) {
    rebuilt += match.prefix().str() + match.str();
    for (int k = 1; k <= copies; ++k)
      rebuilt += fmt::format(R"(<rotate id="{}_c{}" value="{} + {}"{}/>)", match[1].str(), k, match[2].str(), 0.11 * k,
                             match[3].str());
    rest = match.suffix().str();
  }
  out = rebuilt + rest;
  for (const char* depth : {"distant", "far", "mid", "near", "close"}) {
    for (int i = 0; i < 3; ++i) {
      const std::string id = fmt::format("snow_{}{}", depth, i);
      const std::string open = fmt::format("<g id=\"{}\">", id);
      const std::size_t begin = out.find(open);
      if (begin == std::string::npos) continue;
      const std::size_t end = out.find("</g>", begin) + 4;
      const std::string group = out.substr(begin, end - begin);
      std::string added;
      for (int k = 1; k <= copies; ++k) added += fmt::format("<g id=\"{}_c{}\">", id, k) + group.substr(open.size());
      out.insert(end, added);
    }
  }
  return out;
}

std::string write_temporary(const std::string& text, const char* suffix) {
  const auto path = std::filesystem::temp_directory_path() / fmt::format("memory_bench_{}_{}", getpid(), suffix);
  std::ofstream(path, std::ios::binary) << text;
  return path.string();
}

double cpu_seconds_of(pid_t pid) {
  std::ifstream stat(fmt::format("/proc/{}/stat", pid));
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stod(field);
    if (i == 15) {
      stime = std::stod(field);
      break;
    }
  }
  return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Run {
  double peak_mb = -1;
  double cpu_percent = -1;
  double wall_ms = -1;
};

// Runs `argv` for `seconds` (or to its end), measuring the CPU over the last
// five of them; the peak memory from the kernel's account of the child.
Run run(const std::vector<std::string>& argv, std::chrono::seconds seconds) {
  const auto began = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return {};
  if (pid == 0) {
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    execvp(args[0], args.data());
    _exit(127);
  }
  Run result;
  int status = 0;
  rusage usage{};
  if (seconds.count() > 0) {
    std::this_thread::sleep_for(seconds - 5s);
    const double cpu_before = cpu_seconds_of(pid);
    std::this_thread::sleep_for(5s);
    result.cpu_percent = (cpu_seconds_of(pid) - cpu_before) / 5.0 * 100.0;
    kill(pid, SIGTERM);
  }
  if (wait4(pid, &status, 0, &usage) < 0) return {};
  result.wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
  result.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  if (seconds.count() == 0 && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) return {};
  return result;
}

// The ink boxes of the face's moving parts in a 1920 x 1080 window at size 90.
double ink_box_mb(const std::string& face) {
  auto metadata = core::metadata::parse_metadata(face, core::Settings{});
  auto tree = core::svg::parse_svg_tree(face);
  if (!metadata || !tree) return -1;
  e::RenderContext context{.svg_text = face, .tree = std::move(*tree), .window = {1920, 1080}, .box = {1728, 972}};
  const auto jobs = e::picture_jobs(context, metadata->elements);
  return static_cast<double>(e::texture_bytes(context.tree, jobs)) / (1 << 20);
}

// The program beside this benchmark; MEMORY_BENCH_PROGRAM names another
// build of it to compare with.
std::string program() {
  if (const char* other = std::getenv("MEMORY_BENCH_PROGRAM")) return other;
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "windows" /
          "quillmere-tindravel")
      .string();
}

void Program(benchmark::State& state, int copies) {
  const std::string face = copies == 0 ? builtin_face() : more_snow(builtin_face(), copies);
  const std::string face_path = write_temporary(face, "face.svg");
  const std::string reference_path = write_temporary(builtin_face(), "reference.svg");
  const std::string picture_path = reference_path + ".png";
  Run shown, reference;
  for (auto _ : state) {
    reference = run({"rsvg-convert", "-w", "1920", "-h", "1080", "-a", "-o", picture_path, reference_path}, 0s);
    shown = run({program(), face_path}, 12s);
  }
  std::remove(face_path.c_str());
  std::remove(reference_path.c_str());
  std::remove(picture_path.c_str());
  if (shown.peak_mb < 0 || reference.peak_mb < 0) {
    state.SkipWithError("the program or rsvg-convert did not run");
    return;
  }
  state.counters["peak_rss_mb"] = shown.peak_mb;
  state.counters["cpu_percent"] = shown.cpu_percent;
  state.counters["ink_box_mb"] = ink_box_mb(face);
  state.counters["rsvg_convert_mb"] = reference.peak_mb;
  state.counters["rsvg_convert_ms"] = reference.wall_ms;
  state.counters["peak_over_rsvg"] = shown.peak_mb / reference.peak_mb;
}

BENCHMARK_CAPTURE(Program, builtin_face, 0)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(Program, twice_the_snow, 1)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(Program, four_times_the_snow, 3)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
