#pragma once
// A face that takes a while to prepare, for tests that need the preparation
// still running when they act: turning hands, each a picture of the whole
// face box, and glyph sets of many frames, in a 400 x 300 drawing.

#include <fmt/format.h>

#include <string>

namespace quillmere::testing {

// `hands` hands, `glyph_sets` sets of `frames` frames each.
inline std::string face_with_many_parts(int hands, int glyph_sets, int frames) {
  std::string metadata;
  std::string drawing;
  for (int i = 0; i < hands; ++i) {
    const int x = 10 + (i % 20) * 19;
    const int y = 10 + (i / 20 % 8) * 30;
    metadata += fmt::format(R"(<rotate id="h{}" value="$second * 6 + {}" center-x="{}" center-y="{}"/>)", i, i, x,
                            y + 12);
    // A faint plate under each hand makes its picture the whole face box.
    drawing += fmt::format(R"(<g id="h{}"><rect width="400" height="300" fill="#ffffff" fill-opacity="0.01"/>)"
                           R"(<rect x="{}" y="{}" width="3" height="12" fill="#e0{:02x}40"/></g>)",
                           i, x - 1, y, (i * 7) % 256);
  }
  for (int s = 0; s < glyph_sets; ++s) {
    const int x = 20 + s * 36;
    metadata += fmt::format(R"(<sprite id="d{}" value="$second % {}" glyphs="set{}" at="at{}"/>)", s, frames, s, s);
    drawing += fmt::format(R"(<circle id="at{}" cx="{}" cy="260" r="1" fill="#000000"/>)", s, x);
    for (int f = 0; f < frames; ++f)
      drawing += fmt::format(R"(<g id="set{}_{}"><rect x="{}" y="250" width="{}" height="20" fill="#40{:02x}e0"/></g>)",
                             s, f, x - 10, 4 + f, (f * 20) % 256);
  }
  return fmt::format(R"(<svg xmlns="http://www.w3.org/2000/svg" width="400" height="300">
    <metadata><quillmere>{}</quillmere></metadata><rect width="400" height="300" fill="#102030"/>{}</svg>)",
                     metadata, drawing);
}

}  // namespace quillmere::testing
