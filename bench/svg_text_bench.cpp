// The text operations on a face of the built-in face's size (about 0.8 MB):
// the XML parse alone, the layer split that runs within one frame when the
// style changes, the recolouring before it, and the bounds rewrite.

#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "svg/bounds.h"
#include "svg/processor.h"
#include "svg/recolor.h"
#include "svg/xml.h"

namespace {

using namespace quillmere::core;
using namespace quillmere::core::svg;

// Each hand gets a rotate entry in the metadata and a group named hand0, hand1 and so on;
// BM_SplitSvg builds its cut ids from the same count, so the two always match.
constexpr int kHands = 6;
constexpr int kFrameSets = 4;
constexpr int kFramesPerSet = 60;

// A face with a metadata block, gradients, lights between the moving parts
// and sets of frame groups drawn with detailed paths.
const std::string& face() {
  // Built once on the first call and then shared, so no timed loop pays for building the text;
  // every later call only returns the reference.
  static const std::string text = [] {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
        "viewBox=\"0 0 1920 1080\" width=\"1920\" height=\"1080\">\n<metadata><quillmere xmlns=\"urn:q\">\n";
    for (int h = 0; h < kHands; ++h) out += fmt::format("  <rotate id=\"hand{}\" value=\"$second * 6\"/>\n", h);
    out += "</quillmere></metadata>\n<defs>\n";
    for (int g = 0; g < 20; ++g)
      out += fmt::format(
          "  <linearGradient id=\"shade{}\"><stop offset=\"0\" stop-color=\"#{:02x}3040\"/>"
          "<stop offset=\"1\" style=\"stop-color:#102030\"/></linearGradient>\n",
          g, g * 10);
    out += "</defs>\n<g id=\"lights\">\n";
    // Each path has 100 cubic segments, so the paths carry most of the face's bytes; the seed
    // varies the start point and some of the numbers.
    const auto path = [](int seed) {
      std::string d = fmt::format("M{} {}", seed % 1900, seed % 1000);
      for (int k = 0; k < 100; ++k)
        d += fmt::format(" c{}.5 {}.25 {} {} {}.75 {}", k, seed % 7, k * 2, -k, k, seed % 5);
      return d + " z";
    };
    int seed = 0;
    // Captures seed by reference and advances it, as the frame loop does, so no two circles or
    // frame paths share a seed. The calls total 6 × 40 + 4 × 20 + 40 = 360 circles, each stroked
    // with one of the 20 gradients.
    const auto lights = [&](int count) {
      for (int i = 0; i < count; ++i, ++seed)
        out += fmt::format("  <circle cx=\"{}\" cy=\"{}\" r=\"4\" fill=\"#{:06x}\" stroke=\"url(#shade{})\"/>\n",
                           seed % 1920, seed % 1080, seed * 2654435761u % 0xffffff, seed % 20);
    };
    for (int h = 0; h < kHands; ++h) {
      lights(40);
      out += fmt::format("  <g id=\"hand{}\" transform=\"rotate(0 960 540)\"><path d=\"{}\" fill=\"#fff\"/></g>\n", h,
                         path(h));
    }
    // Makes 4 × 60 = 240 groups named set0_0 to set3_59, which BM_SplitSvg matches by the prefixes
    // set0 to set3.
    for (int s = 0; s < kFrameSets; ++s) {
      lights(20);
      for (int f = 0; f < kFramesPerSet; ++f, ++seed)
        out += fmt::format("  <g id=\"set{}_{}\"><path d=\"{}\" style=\"fill:#abc;stroke:#123456\"/></g>\n", s, f,
                           path(seed));
    }
    lights(40);
    out += "</g>\n</svg>\n";
    return out;
  }();
  return text;
}

void BM_ParseXml(benchmark::State& state) {
  for (auto _ : state) {
    auto document = XmlDocument::parse(face());
    benchmark::DoNotOptimize(document);
  }
  // Reports throughput as the face's size times the number of iterations, so the result reads as
  // bytes per second.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * face().size()));
}
BENCHMARK(BM_ParseXml)->Unit(benchmark::kMillisecond);

void BM_SplitSvg(benchmark::State& state) {
  std::vector<std::string> cut_ids;
  std::vector<std::string> prefixes;
  std::vector<SliceKey> keys;
  // Hand ids go into the keys with false and set prefixes with true, hands first, in the same
  // order as the id and prefix lists.
  for (int h = 0; h < kHands; ++h) {
    cut_ids.push_back(fmt::format("hand{}", h));
    keys.push_back({cut_ids.back(), false});
  }
  for (int s = 0; s < kFrameSets; ++s) {
    prefixes.push_back(fmt::format("set{}", s));
    keys.push_back({prefixes.back(), true});
  }
  for (auto _ : state) {
    auto layers = split_svg(face(), cut_ids, prefixes, keys);
    benchmark::DoNotOptimize(layers);
  }
  // The input size is a plain figure next to the time, not a rate.
  state.counters["bytes"] = static_cast<double>(face().size());
}
BENCHMARK(BM_SplitSvg)->Unit(benchmark::kMillisecond);

void BM_Recolor(benchmark::State& state) {
  // Two jobs: a tint over the lights group and a plain fill of two of the six hands.
  const std::vector<RecolorJob> jobs = {{{"lights"}, RecolorJob::Tint{{128, 128, 128}, {200, 30, 30}}},
                                        {{"hand0", "hand1"}, RecolorJob::Fill{{0, 0, 255}}}};
  for (auto _ : state) {
    auto text = recolor(face(), jobs);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_Recolor)->Unit(benchmark::kMillisecond);

void BM_ApplyBounds(benchmark::State& state) {
  for (auto _ : state) {
    // The same fixed rectangle is applied on every iteration, always to the untouched face text.
    auto text = apply_bounds(face(), BoundsRect{10, 20, 1081.62f, 596});
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_ApplyBounds)->Unit(benchmark::kMillisecond);

}  // namespace
