#pragma once
// Small pieces for the tests of the face model's elements: one metadata
// element parsed from its text, the option values the tests compile with, and
// a time of the test day.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "metadata/document.h"
#include "metadata/options.h"
#include "settings.h"
#include "svg/xml.h"
#include "timing.h"

namespace quillmere::core::metadata::testing {

// One metadata element parsed from its text; the document lives with it.
class OneElement {
 public:
  explicit OneElement(std::string_view element_text) {
    auto document = svg::XmlDocument::parse(fmt::format(
        "<svg xmlns='http://www.w3.org/2000/svg' xmlns:q='urn:q'><metadata><quillmere>{}</quillmere></metadata></svg>",
        element_text));
    EXPECT_TRUE(document.ok()) << document.message();
    document_.emplace(std::move(*document));
  }
  MetadataElement element() const { return metadata_elements(*document_).front(); }

 private:
  std::optional<svg::XmlDocument> document_;
};

inline OptionValues test_options() {
  OptionValues options;
  options.insert("seconds", SettingValue::Boolean(true));
  options.insert("accent", SettingValue::Color(Rgb{0x33, 0x66, 0x99}));
  return options;
}

inline TimeSnapshot at(int hour, int minute, int second = 0, int millisecond = 0) {
  return TimeSnapshot{std::chrono::year{2024} / std::chrono::June / 3, static_cast<std::uint32_t>(hour),
                      static_cast<std::uint32_t>(minute), static_cast<std::uint32_t>(second),
                      static_cast<std::uint32_t>(millisecond)};
}

}  // namespace quillmere::core::metadata::testing
