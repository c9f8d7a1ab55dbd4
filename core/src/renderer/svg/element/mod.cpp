#include "renderer/svg/element/mod.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "renderer/svg/element/glyph.h"
#include "renderer/svg/element/hand.h"
#include "renderer/svg/element/sprite.h"
#include "svg/xml.h"

namespace quillmere::core::renderer::svg {

RenderContext make_render_context(GpuObjects gpu, std::string svg_text, core::svg::RenderTree tree, PixelSize window,
                                  PixelSize box, PixelSize background) {
  return RenderContext{
      .device = std::move(gpu.device),
      .queue = std::move(gpu.queue),
      .pipelines = std::move(gpu.pipelines),
      .svg_text = std::move(svg_text),
      .tree = std::move(tree),
      .glyph_sets = {},
      .window_width = window.width,
      .window_height = window.height,
      .box_width = box.width,
      .box_height = box.height,
      .background_width = background.width,
      .background_height = background.height,
  };
}

// ---- Glyph-set cache -----------------------------------------------------------

Result<std::shared_ptr<const GlyphSet>> GlyphSetCache::find_or_build(std::string_view prefix,
                                                                     const Build& build) const {
  std::lock_guard lock(mutex_);
  if (poisoned_) return error("Glyph set cache is poisoned");
  if (auto found = sets_.find(prefix); found != sets_.end()) return found->second;

  // Should the build end by an exception, the cache may hold half a picture
  // of what the renderers expect: later callers are refused, not misled.
  poisoned_ = true;
  auto built = build();
  poisoned_ = false;
  if (!built) return built;
  sets_.emplace(std::string(prefix), *built);
  return built;
}

std::size_t GlyphSetCache::size() const {
  std::lock_guard lock(mutex_);
  return sets_.size();
}

// ---- Factory ----------------------------------------------------------------------

Result<std::unique_ptr<ElementRenderer>> create_element_renderer(metadata::ElementDescription element) {
  auto wrap = [](auto made) -> Result<std::unique_ptr<ElementRenderer>> {
    if (!made) return made.take_error();
    return std::unique_ptr<ElementRenderer>(std::move(*made));
  };
  if (element.rotate()) return wrap(HandRenderer::create(std::move(element)));
  if (element.sprite()->glyphs) return wrap(GlyphRenderer::create(std::move(element)));
  return wrap(SpriteRenderer::create(std::move(element)));
}

// ---- Frame counting -------------------------------------------------------------

namespace {

// The frame number of `id` for `prefix`: the prefix, "_" and ASCII digits
// only, within 32 bits.
std::optional<std::uint32_t> frame_number(std::string_view id, std::string_view prefix) {
  if (id.size() <= prefix.size() + 1 || !id.starts_with(prefix) || id[prefix.size()] != '_') return std::nullopt;
  const std::string_view digits = id.substr(prefix.size() + 1);
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint32_t number = 0;
  const auto [end, status] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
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
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());

  if (numbers.empty()) return error("no frames {}_0, {}_1 and on in the drawing", prefix, prefix);
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (numbers[i] != i) return error("frame {}_{} is missing: frames are numbered from 0 without gaps", prefix, i);
  }
  return static_cast<std::uint32_t>(numbers.size());
}

}  // namespace

Result<std::uint32_t> count_frames(std::string_view svg_text, std::string_view prefix) {
  auto ids = read_ids(svg_text);
  if (!ids) return ids.take_error();
  return count_frame_ids(*ids, prefix);
}

Result<std::uint32_t> FrameIndex::count(std::string_view svg_text, std::string_view prefix) const {
  std::call_once(read_, [&] {
    auto ids = read_ids(svg_text);
    if (ids) {
      ids_ = std::move(*ids);
    } else {
      failure_ = ids.take_error();
    }
  });
  if (failure_) return *failure_;
  return count_frame_ids(ids_, prefix);
}

// ---- Frames that show nothing ---------------------------------------------------------

bool shows_nothing(const Error& failure, std::string_view frame_id) {
  // The rasteriser's own words for a group with nothing visible.
  return failure.message == fmt::format("Element '{}' has no visible area", frame_id);
}

bool draws_nothing(const core::svg::RenderTree& tree, std::string_view prefix, std::uint32_t count) {
  for (std::uint32_t k = 0; k < count; ++k) {
    const core::svg::RenderNode* node = tree.find_node(fmt::format("{}_{}", prefix, k));
    if (node && tree.bounding_box(*node)) return false;
  }
  return true;
}

// ---- Pixel placement ------------------------------------------------------------------

std::array<VertexInput, 4> rect_quad(const PixelRect& rect, std::uint32_t window_width, std::uint32_t window_height) {
  const float w = static_cast<float>(window_width);
  const float h = static_cast<float>(window_height);
  const float x = static_cast<float>(rect.x);
  const float y = static_cast<float>(rect.y);
  const float left = 2.0f * x / w - 1.0f;
  const float right = 2.0f * (x + static_cast<float>(rect.width)) / w - 1.0f;
  const float top = 1.0f - 2.0f * y / h;
  const float bottom = 1.0f - 2.0f * (y + static_cast<float>(rect.height)) / h;
  return {{
      {{left, bottom, 0.0f}, {0.0f, 1.0f}},
      {{right, bottom, 0.0f}, {1.0f, 1.0f}},
      {{right, top, 0.0f}, {1.0f, 0.0f}},
      {{left, top, 0.0f}, {0.0f, 0.0f}},
  }};
}

std::int32_t round_to_i32(float value) {
  if (std::isnan(value)) return 0;
  const float rounded = std::round(value);
  if (rounded >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  if (rounded <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(rounded);
}

std::uint32_t round_to_u32(float value) { return truncate_to_u32(std::round(value)); }

std::uint32_t truncate_to_u32(float value) {
  if (std::isnan(value) || value <= 0.0f) return 0;
  if (value >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value);
}

std::uint32_t pick_frame(float value, std::size_t count) {
  const std::uint32_t last = count == 0 ? 0 : static_cast<std::uint32_t>(std::min<std::size_t>(count - 1, UINT32_MAX));
  return std::min(truncate_to_u32(value), last);
}

// ---- Frames between update boundaries -----------------------------------------

namespace {

TimeSnapshot start_of_second(TimeSnapshot time) {
  time.millisecond = 0;
  return time;
}

}  // namespace

FrameLookahead::FrameLookahead(const metadata::ValueExpression& formula)
    : reads_milliseconds_(formula.uses_variable("millisecond")) {}

void FrameLookahead::after_update(const metadata::ValueExpression& formula, const TimeSnapshot& time,
                                  std::uint32_t frame, std::size_t count) {
  if (!reads_milliseconds_) return;
  const TimeSnapshot second = start_of_second(time);
  const bool changed = !searched_ || frame != frame_ || count != count_;
  const bool change_reached = next_change_ms_ && (searched_ != second || time.millisecond >= *next_change_ms_);
  // At rest, or the change found is still ahead.
  if (!changed && !change_reached) return;

  searched_ = second;
  frame_ = frame;
  count_ = count;
  next_change_ms_.reset();
  TimeSnapshot probe = time;
  const auto step = static_cast<std::uint32_t>(kMovingFrameInterval.count());
  for (std::uint32_t ms = time.millisecond + step; ms < 1000; ms += step) {
    probe.millisecond = ms;
    if (pick_frame(formula.number_at(probe), count) != frame) {
      next_change_ms_ = ms;
      return;
    }
  }
}

}  // namespace quillmere::core::renderer::svg
