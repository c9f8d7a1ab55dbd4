// Reads any text as a face: its metadata parsed with a few user settings,
// then everything the renderer asks of a parsed face, for two times and for
// none. Every fault must come back as a message; nothing may crash, leak or
// hang.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "log.h"
#include "metadata/parser.h"
#include "settings.h"
#include "timing.h"

namespace core = quillmere::core;
namespace metadata = quillmere::core::metadata;

namespace {

core::Settings fuzz_settings() {
  core::Settings settings;
  settings.insert("backgroundcolor", core::SettingValue::Color(core::Rgb{1, 2, 3}));
  settings.insert("timeformat", core::SettingValue::TimeFormat(core::TimeFormat::Hours12));
  settings.insert("seconds", core::SettingValue::Number(5));
  settings.insert("style", core::SettingValue::Choice("big"));
  settings.insert("wave", core::SettingValue::TimeFormat(core::TimeFormat::Auto));
  return settings;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const core::Settings settings = fuzz_settings();
  const std::string_view svg(reinterpret_cast<const char*>(data), size);
  const auto face = metadata::parse_metadata(svg, settings);
  if (!face) return 0;

  using namespace std::chrono;
  const core::TimeSnapshot times[] = {
      {year{2024} / December / 31, 23, 59, 59, 999},
      {year{1999} / February / 28, 12, 0, 0, 0},
  };
  (void)face->follows_time();
  (void)face->size_at(nullptr);
  for (const auto& time : times) {
    (void)face->size_at(&time);
    for (const auto& element : face->elements) {
      if (const auto* sprite = element.sprite()) (void)sprite->value_expr.number_at(time);
      if (const auto* rotate = element.rotate()) (void)rotate->angle_expr.uses_variable("millisecond");
      (void)metadata::debug_text(element.motion);
    }
    for (const auto& effect : face->effects) (void)effect.value_at(&time);
  }
  return 0;
}
