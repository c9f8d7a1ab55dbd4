#pragma once
// Id selectors of a style sheet carried over to renamed elements.
//
// The text handed to librsvg gives some elements internal ids of their own
// (see raster_text.h). A style sheet rule that names such an element by its
// id, `#hand { fill: red }`, must still reach it, and one that excludes it,
// `g:not(#hand)`, must still leave it out:
//
//   carry_id_selectors("#hand > path { fill: red }", {{"hand", "quillmere-id-0"}})
//     == "#hand > path, #quillmere-id-0 > path { fill: red }"
//   carry_id_selectors("g:not(#hand) { opacity: 0.5 }", ...)
//     == "g:not(#hand):not(#quillmere-id-0) { opacity: 0.5 }"
//
// Each selector of a rule that names a renamed id gets copies naming the new
// id in its place, one for every choice of the old or the new id at each of
// its places (up to four places; beyond, one copy with every place renamed);
// a negation that names it is followed by the same negation of the new id.
// The copies have the selector's specificity and stand in its rule, so the
// cascade is the same. Selectors are found as CSS reads them: comments,
// strings and escapes (`#h\61nd` names "hand") are understood, declaration
// blocks and at-rules are left alone (librsvg applies no @media rule), and
// whatever is not a rule passes through unchanged.

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace quillmere::core::svg {

// Old id -> new id.
using IdRenames = std::map<std::string, std::string, std::less<>>;

// `css` with the selectors that name an old id extended to the new one; `css`
// itself when no selector names one.
std::string carry_id_selectors(std::string_view css, const IdRenames& renames);

}  // namespace quillmere::core::svg
