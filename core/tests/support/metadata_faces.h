#pragma once
// What the tests of reading a face's metadata share: a small face around given
// metadata, instants of a day, and texts of what was read.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "metadata/parser.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "timing.h"

namespace quillmere::core::metadata::testing_support {

inline constexpr std::string_view kTarget = "quillmere_core::metadata::parser";

inline std::string read_fixture(std::string_view name) {
  return testing::read_fixture("metadata/" + std::string(name));
}

// A face of 100 x 100 units with a few drawn groups and markers, and the
// given metadata inside one `quillmere` element with the given attributes.
inline std::string face(std::string_view root_attributes, std::string_view metadata, std::string_view drawing = "") {
  return fmt::format(
      "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100' viewBox='0 0 100 100'>"
      "<metadata><quillmere {}>{}</quillmere></metadata>"
      "<rect id='frame' x='10' y='20' width='30' height='40'/>"
      "<g id='first'><rect width='2' height='2'/></g>"
      "<circle id='m' cx='50' cy='60' r='1'/>"
      "<g id='second'><rect x='4' width='2' height='2'/></g>"
      "<g id='d_0'><rect width='1' height='1'/></g>"
      "{}</svg>",
      root_attributes, metadata, drawing);
}

inline TimeSnapshot at(int hour, int minute, int second = 0) {
  return TimeSnapshot{std::chrono::year{2024} / std::chrono::June / 3, static_cast<std::uint32_t>(hour),
                      static_cast<std::uint32_t>(minute), static_cast<std::uint32_t>(second), 0};
}

inline std::string effect_text(const Effect& effect) {
  const std::string kind = effect.kind.is_show()   ? "show"
                           : effect.kind.is_fill() ? "fill"
                                                   : "tint " + format_color(effect.kind.tint()->from);
  return fmt::format("{} [{}] {} fade {}", kind, fmt::join(effect.ids, ","), effect.value.source(),
                     effect.fade ? format_duration(*effect.fade) : "none");
}

inline std::vector<std::string> element_texts(const ClockMetadata& face) {
  std::vector<std::string> texts;
  for (const auto& element : face.elements) texts.push_back(element.id + ": " + debug_text(element.motion));
  return texts;
}

inline std::vector<std::string> element_ids(const ClockMetadata& face) {
  std::vector<std::string> ids;
  for (const auto& element : face.elements) ids.push_back(element.id);
  return ids;
}

}  // namespace quillmere::core::metadata::testing_support
