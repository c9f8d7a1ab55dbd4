#pragma once
// Element lookup by id and the split of a face into layer texts.
//
// The split cuts the drawing into the stretches that lie between the moving
// parts: layer i holds what is drawn before moving part i, the last layer
// what is drawn after all of them. Every layer is the whole SVG text with
// byte ranges removed (the cut elements, and the shapes of the other
// stretches), so definitions, groups with their transforms, comments and the
// metadata block stay in every layer and each layer draws in the coordinate
// system of the whole face.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"
#include "svg/xml.h"

namespace quillmere::core::svg {

// Names the group that closes one slice of the drawing: an exact id, or in
// prefix mode the first frame of a set (`prefix` "_" digits).
struct SliceKey {
  std::string id;
  bool prefix_mode = false;
};

// One optional layer text per slice key, plus the one above the last moving
// part. Entry 0 is always a text; an absent entry draws nothing.
using LayerList = std::vector<std::optional<std::string>>;

// True when `id` is `prefix`, "_" and one or more ASCII digits, nothing else
// (digit_7 and digit_120 for digit; not digit_, digit_7a or digit7).
bool is_frame_id(std::string_view id, std::string_view prefix);

// The first element in document order, outside every <metadata> element,
// whose unprefixed id is `id` (or, in prefix mode, a frame id of it).
std::optional<NodeId> find_element_by_id(const XmlDocument& document, std::string_view id, bool prefix_mode);

// Cuts every element whose id is one of `cut_ids` or a frame id of one of
// `cut_prefixes` (anywhere, definitions and metadata included) out of every
// layer, and gives each layer only the shapes of its own slice. Where such an
// element lies in the replacement text of an entity reference, the layers are
// cut from the text with the entities written out; where a layer takes out
// the child that a switch chooses, an empty group stands in for it, so that
// the switch draws no other child there.
Result<LayerList> split_svg(std::string_view svg, const std::vector<std::string>& cut_ids,
                            const std::vector<std::string>& cut_prefixes, const std::vector<SliceKey>& slice_keys);

}  // namespace quillmere::core::svg
