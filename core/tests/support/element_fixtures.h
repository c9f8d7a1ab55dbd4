/*
 * Helpers for tests that build metadata element descriptions. Each one compiles its formula text
 * with empty settings and wraps it, under the given id, in a Rotate or a Sprite description.
 */
#pragma once
// Moving elements made directly, without a face around them: the formulas
// are compiled as a face's would be, the markers given as already resolved.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "metadata/elements.h"
#include "settings.h"

namespace quillmere::testing {

namespace md = core::metadata;

// A compile error is reported with its message through ADD_FAILURE, so the calling test fails.
inline md::ValueExpression formula(std::string_view text) {
  auto compiled = md::ValueExpression::compile(text, core::Settings{});
  if (!compiled) ADD_FAILURE() << compiled.message();
  return *compiled;
}

inline md::ElementDescription rotate_element(std::string id, std::string_view angle,
                                             std::optional<core::Point> center = std::nullopt) {
  // Only the angle and the optional center are given; the other two Rotate fields stay empty.
  return {std::move(id), md::Rotate{formula(angle), center, std::nullopt, std::nullopt}};
}

inline md::ElementDescription orbit_element(std::string id, std::string_view angle, core::Point point,
                                            std::optional<core::Point> center = std::nullopt) {
  // An orbit is a Rotate whose last field holds an Orbit around the given point.
  return {std::move(id), md::Rotate{formula(angle), center, std::nullopt, md::Orbit{std::nullopt, point}}};
}

inline md::ElementDescription sprite_element(std::string id, std::string_view value, std::string frames) {
  return {std::move(id), md::Sprite{formula(value), std::move(frames), std::nullopt}};
}

inline md::ElementDescription glyph_element(std::string id, std::string_view value, std::string prefix,
                                            std::optional<core::Point> position,
                                            std::optional<md::Duration> fade = std::nullopt) {
  // The placement takes its copy of prefix here, before prefix is moved into the Sprite. The slot
  // name is always "slot".
  md::GlyphPlacement placement{prefix, "slot", position, fade};
  return {std::move(id), md::Sprite{formula(value), std::move(prefix), std::move(placement)}};
}

}  // namespace quillmere::testing
