#pragma once
// Recolouring of groups of the face for the `tint` and `fill` effects.
//
// A fill paints every colour of a group in one colour; a tint moves the
// colours of a group from a reference colour towards the effect's colour in
// the OKLCh space, keeping the shading between them. The rewrite works on the
// text: the hexadecimal colours of the `fill` and `stroke` attributes and
// style declarations of each group and everything inside it (and the stop
// colours of the gradients they reference) are replaced by "#rrggbb" values;
// everything else passes through byte for byte. Each call starts from the
// colours in the text it is given, so tints never accumulate.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "result.h"
#include "rgb.h"

namespace quillmere::core::svg {

// Lightness `L` (0 black .. 1 white), chroma `C` (0 for grey) and hue `h` in
// radians.
struct Oklch {
  double L = 0;
  double C = 0;
  double h = 0;
};

// One colour change: the groups' ids, and a fill colour or a tint from one
// colour to another.
struct RecolorJob {
  struct Tint {
    Rgb from;
    Rgb to;
  };
  struct Fill {
    Rgb colour;
  };
  std::vector<std::string> ids;
  std::variant<Tint, Fill> kind;
};

// A job ready to apply, its tint colours converted to OKLCh.
struct RecolorTarget {
  struct Tint {
    Oklch from;
    Oklch to;
  };
  struct Fill {
    Rgb colour;
  };
  std::vector<std::string> ids;
  std::variant<Tint, Fill> kind;
};

// The targets of the jobs, in order; a tint from a colour to itself changes
// nothing and is dropped.
std::vector<RecolorTarget> recolor_targets(const std::vector<RecolorJob>& jobs);

// The text with the colours of the jobs' groups rewritten. Without targets
// the text comes back unchanged and unparsed. Ids that name nothing and
// gradient references that lead nowhere are warned about and skipped.
Result<std::string> recolor(std::string_view svg, const std::vector<RecolorJob>& jobs);

Oklch srgb_to_oklch(Rgb colour);
// Out-of-gamut colours keep their lightness and hue and lose chroma until
// they fit.
Rgb oklch_to_srgb(const Oklch& colour);

}  // namespace quillmere::core::svg
