// Rasterising a face-sized drawing: the whole drawing fitted into 1920 x 1080
// (a layer at full size) against every frame group cut out with
// rasterize_frame (a glyph set), both from one parse as the renderers do.

#include <benchmark/benchmark.h>

#include <string>

#include <fmt/format.h>

#include "svg/raster.h"

namespace {

using namespace quillmere::core::svg;

constexpr int kFrames = 300;

std::string frame_id(int i) { return i < 10 ? fmt::format("digit_{}", i) : fmt::format("card_{}", i); }

// A 1000 x 600 face: a backdrop, digit outlines in defs, and kFrames frame
// groups on a grid, each a card with a digit outline, a hinge and a shade,
// reaching the outlines through use as a face does. The first ten frame
// groups carry the ids of the outlines, as the built-in face's digits do. With
// `group_opacity` the translucent shapes use opacity, which librsvg draws
// through an intermediate surface of the whole target; otherwise
// fill-opacity.
std::string make_face(bool group_opacity) {
  const char* opacity = group_opacity ? "opacity" : "fill-opacity";
  std::string svg = R"svg(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )svg"
                    R"svg(width="1000" height="600" viewBox="0 0 1000 600">)svg";
  svg += R"svg(<defs><linearGradient id="shade" x1="0" y1="0" x2="0" y2="1">)svg"
         R"svg(<stop offset="0" stop-color="#3a3a3a"/><stop offset="1" stop-color="#101010"/></linearGradient>)svg";
  for (int d = 0; d < 10; ++d) {
    svg += fmt::format(R"svg(<path id="digit_{}" d="M4 2 h{} a3 3 0 0 1 3 3 v{} a3 3 0 0 1 -3 3 h-{} )svg"
                       R"svg(a3 3 0 0 1 -3 -3 v-{} a3 3 0 0 1 3 -3 z"/>)svg",
                       d, 20 + d, 36 - d, 20 + d, 36 - d);
  }
  svg += "</defs>";
  svg += R"svg(<rect width="1000" height="600" fill="#0b1d2a"/>)svg";
  for (int i = 0; i < 40; ++i) {
    svg += fmt::format(R"svg(<circle cx="{}" cy="{}" r="{}" fill="#f0e6c8" {}="0.6"/>)svg", (i * 97) % 1000,
                       (i * 53) % 600, 2 + i % 5, opacity);
  }
  for (int i = 0; i < kFrames; ++i) {
    double x = 10 + (i % 25) * 39.5, y = 20 + (i / 25) * 47.0;
    svg += fmt::format(R"svg(<g id="{}" transform="translate({} {})">)svg", frame_id(i), x, y);
    svg += R"svg(<rect width="34" height="42" rx="4" fill="url(#shade)" stroke="#000" stroke-width="1"/>)svg";
    svg += fmt::format(R"svg(<use xlink:href="#digit_{}" fill="#e8e2d0"/>)svg", i % 10);
    svg += fmt::format(R"svg(<rect y="20" width="34" height="2" fill="#000" {}="0.7"/></g>)svg", opacity);
  }
  svg += "</svg>";
  return svg;
}

const std::string& face(const benchmark::State& state) {
  static const std::string plain = make_face(false);
  static const std::string with_opacity = make_face(true);
  return state.range(0) ? with_opacity : plain;
}

void BM_FrameSet(benchmark::State& state) {
  auto tree = parse_svg_tree(face(state));
  if (!tree) {
    state.SkipWithError(tree.message().c_str());
    return;
  }
  float scale = 1920.0f / 1000.0f;  // the face at full size in a 1920 x 1080 box
  for (auto _ : state) {
    for (int i = 0; i < kFrames; ++i) {
      auto frame = rasterize_frame(*tree, frame_id(i), scale);
      if (!frame) {
        state.SkipWithError(frame.message().c_str());
        return;
      }
      benchmark::DoNotOptimize(frame->pixmap.data.data());
    }
  }
  state.counters["per_frame"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FrameSet)->ArgName("group_opacity")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_RasterizeToFit1920x1080(benchmark::State& state) {
  for (auto _ : state) {
    auto pixmap = rasterize_to_fit(face(state), {1920, 1080});
    if (!pixmap) {
      state.SkipWithError(pixmap.message().c_str());
      return;
    }
    benchmark::DoNotOptimize(pixmap->data.data());
  }
}
BENCHMARK(BM_RasterizeToFit1920x1080)->ArgName("group_opacity")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ParseSvgTree(benchmark::State& state) {
  for (auto _ : state) {
    auto tree = parse_svg_tree(face(state));
    benchmark::DoNotOptimize(tree.ok());
  }
}
BENCHMARK(BM_ParseSvgTree)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
