#include "svg/processor.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>

#include "svg/raster_text.h"

namespace quillmere::core::svg {
namespace {

// The prefix of a frame id (`prefix` "_" digits), or none.
std::optional<std::string_view> frame_prefix_of(std::string_view id) {
  const auto underscore = id.rfind('_');
  if (underscore == std::string_view::npos || underscore + 1 == id.size()) return std::nullopt;
  for (std::size_t i = underscore + 1; i < id.size(); ++i)
    if (id[i] < '0' || id[i] > '9') return std::nullopt;
  return id.substr(0, underscore);
}

std::optional<std::string_view> unprefixed_id(const XmlDocument& document, NodeId node) {
  const XmlAttribute* id = document.attribute(node, "id");
  if (id == nullptr) return std::nullopt;
  return id->value;
}

bool is_metadata(const XmlNode& node) { return node.is_element() && node.name == "metadata"; }

constexpr std::array<std::string_view, 10> kDrawingNames = {"path",   "rect",    "line",    "text",     "image",
                                                            "circle", "ellipse", "polygon", "polyline", "use"};
// Shapes below these are definitions or parts of another shape, never drawn
// in place.
constexpr std::array<std::string_view, 11> kContainerNames = {"defs",     "mask",           "style",         "marker",
                                                              "symbol",   "filter",         "pattern",       "clipPath",
                                                              "metadata", "linearGradient", "radialGradient"};

bool is_drawing_name(std::string_view name) {
  return std::find(kDrawingNames.begin(), kDrawingNames.end(), name) != kDrawingNames.end();
}
bool hides_shapes(std::string_view name) {
  return is_drawing_name(name) ||
         std::find(kContainerNames.begin(), kContainerNames.end(), name) != kContainerNames.end();
}

struct ViewHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
using ViewSet = std::unordered_set<std::string_view, ViewHash, std::equal_to<>>;
using ViewMap = std::unordered_map<std::string_view, NodeId, ViewHash, std::equal_to<>>;

bool is_switch(const XmlNode& node) { return node.is_element() && node.name == "switch" && is_svg_element(node); }

// The chosen child of a switch, when a later child would be chosen in its
// place once it is taken out; else kNoNode.
NodeId child_with_fallback(const XmlDocument& document, NodeId switch_id) {
  const NodeId chosen = chosen_switch_child(document, switch_id);
  if (chosen == kNoNode) return kNoNode;
  for (NodeId later = document[chosen].next_sibling; later != kNoNode; later = document[later].next_sibling)
    if (document[later].is_element() && switch_may_choose(document, later)) return chosen;
  return kNoNode;
}

// What a layer leaves in place of such a child: an empty element that the
// switch chooses as it chose the child, so that it does not draw the next one.
constexpr std::string_view kSwitchStandIn = "<g/>";

// Ranges in order of start, an outer one before an inner one of the same start.
bool before(const ByteRange& a, const ByteRange& b) {
  return a.start < b.start || (a.start == b.start && a.end > b.end);
}

// Copies `text` without the ranges fed to it in order of start; a range that
// starts inside one already removed goes with it. A removed range may leave
// a stand-in behind.
class RangeRemover {
 public:
  explicit RangeRemover(std::string_view text) : text_(text) { out_.reserve(text.size()); }
  void remove(const ByteRange& range, std::string_view stand_in = {}) {
    if (range.start < position_) return;
    out_.append(text_.substr(position_, range.start - position_));
    out_.append(stand_in);
    position_ = range.end;
  }
  std::string finish() && {
    out_.append(text_.substr(position_));
    return std::move(out_);
  }

 private:
  std::string_view text_;
  std::string out_;
  std::size_t position_ = 0;
};

}  // namespace

bool is_frame_id(std::string_view id, std::string_view prefix) {
  const auto found = frame_prefix_of(id);
  return found && *found == prefix;
}

std::optional<NodeId> find_element_by_id(const XmlDocument& document, std::string_view id, bool prefix_mode) {
  for (NodeId node = 0; node < document.size();) {
    const XmlNode& current = document[node];
    if (is_metadata(current)) {
      node = current.subtree_end;
      continue;
    }
    if (current.is_element()) {
      if (const auto own = unprefixed_id(document, node)) {
        if (prefix_mode ? is_frame_id(*own, id) : *own == id) return node;
      }
    }
    ++node;
  }
  return std::nullopt;
}

namespace {

// What one walk of the document finds for the split.
struct SplitWalk {
  std::vector<ByteRange> cut;      // in document order, so sorted by start
  std::vector<ByteRange> drawing;  // likewise
  ViewMap exact_found, prefix_found;
  std::unordered_set<std::size_t> stand_ins;  // the starts of chosen switch children that a later child would replace
};

// One walk collects the cut ranges, the drawing elements and the first
// element outside <metadata> for every slice key; none when an element the
// split must take out or slice at on its own comes from an entity reference,
// which has no text of its own.
std::optional<SplitWalk> walk_for_split(const XmlDocument& document, const std::vector<std::string>& cut_ids,
                                        const std::vector<std::string>& cut_prefixes,
                                        const std::vector<SliceKey>& slice_keys) {
  const ViewSet cut_id_set(cut_ids.begin(), cut_ids.end());
  const ViewSet cut_prefix_set(cut_prefixes.begin(), cut_prefixes.end());
  ViewSet exact_keys, prefix_keys;
  for (const SliceKey& key : slice_keys) (key.prefix_mode ? prefix_keys : exact_keys).insert(key.id);

  SplitWalk walk;
  std::vector<char> hidden(document.size(), 0);  // below a definition or a shape
  std::vector<char> in_metadata(document.size(), 0);
  std::unordered_set<NodeId> with_fallback;  // chosen children of switches that a later child would replace
  for (NodeId node = 0; node < document.size(); ++node) {
    const XmlNode& current = document[node];
    if (!current.is_element()) continue;
    if (current.parent != kNoNode) {
      const XmlNode& parent = document[current.parent];
      hidden[node] = hidden[current.parent] || hides_shapes(parent.name);
      in_metadata[node] = in_metadata[current.parent] || parent.name == "metadata";
    }
    const auto id = unprefixed_id(document, node);
    const auto frame_prefix = id ? frame_prefix_of(*id) : std::nullopt;
    const bool is_cut = id && (cut_id_set.contains(*id) || (frame_prefix && cut_prefix_set.contains(*frame_prefix)));
    if (is_cut) walk.cut.push_back(current.range);
    if (!hidden[node] && is_drawing_name(current.name)) walk.drawing.push_back(current.range);
    bool is_key = false;
    if (id && !in_metadata[node] && current.name != "metadata") {
      if (exact_keys.contains(*id)) is_key = walk.exact_found.try_emplace(*id, node).second || is_key;
      if (frame_prefix && prefix_keys.contains(*frame_prefix))
        is_key = walk.prefix_found.try_emplace(*frame_prefix, node).second || is_key;
    }
    const bool needs_stand_in = with_fallback.contains(node);
    if (current.from_entity && (is_cut || is_key || needs_stand_in)) return std::nullopt;
    if (needs_stand_in) walk.stand_ins.insert(current.range.start);
    if (is_switch(current)) {
      if (const NodeId chosen = child_with_fallback(document, node); chosen != kNoNode) with_fallback.insert(chosen);
    }
  }
  return walk;
}

// Shapes inside cut elements leave with them and belong to no slice.
void drop_shapes_inside_cuts(std::vector<ByteRange>& drawing, const std::vector<ByteRange>& cut) {
  std::vector<ByteRange> cut_union;
  for (const ByteRange& range : cut) {
    if (!cut_union.empty() && range.start < cut_union.back().end)
      cut_union.back().end = std::max(cut_union.back().end, range.end);
    else
      cut_union.push_back(range);
  }
  std::erase_if(drawing, [&](const ByteRange& shape) {
    auto after = std::upper_bound(cut_union.begin(), cut_union.end(), shape.start,
                                  [](std::size_t start, const ByteRange& range) { return start < range.start; });
    return after != cut_union.begin() && std::prev(after)->contains(shape);
  });
}

// The byte range of each slice: up to the start of each key's group (empty
// for a key not found), then the rest of the text.
std::vector<ByteRange> slice_ranges(std::size_t text_size, const XmlDocument& document,
                                    const std::vector<SliceKey>& slice_keys, const SplitWalk& walk) {
  std::vector<ByteRange> slices;
  slices.reserve(slice_keys.size() + 1);
  std::size_t t = 0;
  for (const SliceKey& key : slice_keys) {
    const ViewMap& found = key.prefix_mode ? walk.prefix_found : walk.exact_found;
    const auto group = found.find(std::string_view(key.id));
    if (group == found.end()) {
      slices.push_back({t, t});
      continue;
    }
    const ByteRange& range = document[group->second].range;
    slices.push_back({t, std::max(range.start, t)});
    t = std::max(t, range.end);
  }
  slices.push_back({t, text_size});
  return slices;
}

// The layer of one slice: the text without the cut ranges and the shapes of
// other slices. None for a slice after the first that has no shape of its own.
std::optional<std::string> slice_layer(std::string_view svg, const ByteRange& slice, bool first_slice,
                                       const SplitWalk& walk) {
  const std::vector<ByteRange>& drawing = walk.drawing;
  const std::vector<ByteRange>& cut = walk.cut;
  // The shapes that start in the slice; those of them that also end in it
  // are its own.
  const auto first = std::lower_bound(drawing.begin(), drawing.end(), slice.start,
                                      [](const ByteRange& shape, std::size_t start) { return shape.start < start; });
  auto last = first;
  bool any_inside = false;
  while (last != drawing.end() && last->start < slice.end) {
    any_inside = any_inside || last->end <= slice.end;
    ++last;
  }
  if (!first_slice && !any_inside) return std::nullopt;
  const auto is_inside = [&](std::vector<ByteRange>::const_iterator shape) {
    return shape >= first && shape < last && shape->end <= slice.end;
  };

  // Merge the cut ranges and the shapes of other slices in order of start.
  RangeRemover remover(svg);
  const auto remove = [&](const ByteRange& range) {
    remover.remove(range, walk.stand_ins.contains(range.start) ? kSwitchStandIn : std::string_view());
  };
  auto next_cut = cut.cbegin();
  auto next_shape = drawing.cbegin();
  while (next_cut != cut.cend() || next_shape != drawing.cend()) {
    if (next_shape != drawing.cend() && is_inside(next_shape)) {
      ++next_shape;
      continue;
    }
    if (next_shape == drawing.cend() || (next_cut != cut.cend() && before(*next_cut, *next_shape)))
      remove(*next_cut++);
    else
      remove(*next_shape++);
  }
  return std::move(remover).finish();
}

// The layers of `svg`, parsed as `document`; none when an element the split
// must take out or slice at on its own comes from an entity reference.
std::optional<LayerList> split_document(std::string_view svg, const XmlDocument& document,
                                        const std::vector<std::string>& cut_ids,
                                        const std::vector<std::string>& cut_prefixes,
                                        const std::vector<SliceKey>& slice_keys) {
  std::optional<SplitWalk> walk = walk_for_split(document, cut_ids, cut_prefixes, slice_keys);
  if (!walk) return std::nullopt;
  drop_shapes_inside_cuts(walk->drawing, walk->cut);
  const std::vector<ByteRange> slices = slice_ranges(svg.size(), document, slice_keys, *walk);
  LayerList layers;
  layers.reserve(slices.size());
  for (std::size_t i = 0; i < slices.size(); ++i) layers.push_back(slice_layer(svg, slices[i], i == 0, *walk));
  return layers;
}

}  // namespace

Result<LayerList> split_svg(std::string_view svg, const std::vector<std::string>& cut_ids,
                            const std::vector<std::string>& cut_prefixes, const std::vector<SliceKey>& slice_keys) {
  auto parsed = XmlDocument::parse(svg);
  if (!parsed) return error("Failed to parse SVG: {}", parsed.message());
  if (auto layers = split_document(svg, *parsed, cut_ids, cut_prefixes, slice_keys)) return std::move(*layers);
  // The same document written without entities, in which every element has
  // text of its own.
  const std::string written_out = parsed->with_entities_written_out(svg);
  parsed = XmlDocument::parse(written_out);
  if (!parsed) return error("Failed to parse SVG: {}", parsed.message());
  return std::move(*split_document(written_out, *parsed, cut_ids, cut_prefixes, slice_keys));
}

}  // namespace quillmere::core::svg
