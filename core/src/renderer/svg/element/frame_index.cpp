/*
 * Parses the SVG, lists the id of every element, and counts the ids of the form prefix_N. The
 * numbers must run from 0 without gaps. FrameIndex reads the ids once, under call_once, and keeps
 * either the ids or the parse error, so every later count reuses them with any prefix.
 */
#include "renderer/svg/element/frame_index.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "svg/xml.h"

namespace quillmere::core::renderer::svg {

std::string frame_id(std::string_view prefix, std::uint32_t number) { return fmt::format("{}_{}", prefix, number); }

// ---- Frame counting -------------------------------------------------------------

namespace {

// The frame number of `id` for `prefix`: the prefix, "_" and ASCII digits
// only, within 32 bits.
std::optional<std::uint32_t> frame_number(std::string_view id, std::string_view prefix) {
  // At least one character must follow the underscore.
  if (id.size() <= prefix.size() + 1 || !id.starts_with(prefix) || id[prefix.size()] != '_') return std::nullopt;
  const std::string_view digits = id.substr(prefix.size() + 1);
  // The digit check rejects what from_chars would skip or stop at, such as a sign or a space.
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint32_t number = 0;
  const auto [end, status] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // A number above UINT32_MAX fails with out of range, so "x_4294967296" is not a frame.
  if (status != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return number;
}

// Every id attribute of the document, in document order, the metadata block
// included.
Result<std::vector<std::string>> read_ids(std::string_view svg_text) {
  auto document = core::svg::XmlDocument::parse(svg_text);
  if (!document) return error("Failed to parse SVG: {}", document.message());
  std::vector<std::string> ids;
  for (core::svg::NodeId node = 0; node < document->size(); ++node) {
    if (!(*document)[node].is_element()) continue;
    if (const core::svg::XmlAttribute* id = document->attribute(node, "id")) ids.emplace_back(id->value);
  }
  return ids;
}

Result<std::uint32_t> count_frame_ids(const std::vector<std::string>& ids, std::string_view prefix) {
  std::vector<std::uint32_t> numbers;
  for (const std::string& id : ids) {
    if (auto number = frame_number(id, prefix)) numbers.push_back(*number);
  }
  std::sort(numbers.begin(), numbers.end());
  // A number repeated in several ids counts once.
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());

  if (numbers.empty()) return error("no frames {}_0, {}_1 and on in the drawing", prefix, prefix);
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    // Once sorted, the numbers are 0 to n - 1 exactly when each sits at its own index: {0, 1, 3}
    // fails at i = 2 and reports frame 2.
    if (numbers[i] != i) return error("frame {}_{} is missing: frames are numbered from 0 without gaps", prefix, i);
  }
  return static_cast<std::uint32_t>(numbers.size());
}

}  // namespace

Result<std::uint32_t> count_frames(std::string_view svg_text, std::string_view prefix) {
  auto ids = TRY(read_ids(svg_text));
  return count_frame_ids(ids, prefix);
}

Result<std::uint32_t> FrameIndex::count(std::string_view svg_text, std::string_view prefix) const {
  // Only the first call's text is read, and concurrent callers wait for it to finish.
  std::call_once(read_, [&] {
    auto ids = read_ids(svg_text);
    if (ids) {
      ids_ = std::move(*ids);
    } else {
      failure_ = ids.take_error();
    }
  });
  // A parse failure is returned again on every call.
  if (failure_) return *failure_;
  return count_frame_ids(ids_, prefix);
}

}  // namespace quillmere::core::renderer::svg
