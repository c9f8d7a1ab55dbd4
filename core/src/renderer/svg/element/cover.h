#pragma once
// Where the layers over a part hide it. A layer's pixel that is fully opaque
// shows itself alone, whatever lies under it, so a part drawn there changes
// nothing on the screen: a snowflake falling behind the clock's body needs
// neither drawing nor drawing again where it was.
//
//   auto cells = std::make_shared<const OpaqueCells>(layer_pixmap);
//   Cover cover{cells, left, top, cover_further_up};  // the layer's top-left in the window
//   if (cover.hides(tile_pixels)) ...                 // leave the tile out

#include <cstdint>
#include <memory>
#include <vector>

#include "geometry.h"
#include "svg/pixmap.h"

namespace quillmere::core::renderer::svg {

// The side of the square cells in which a picture's opacity is kept.
inline constexpr std::uint32_t kOpaqueCell = 8;

// Which cells of a picture hold only fully opaque pixels, kept as a table of
// sums so that any box is answered at once.
class OpaqueCells {
 public:
  explicit OpaqueCells(const core::svg::Pixmap& picture, std::uint32_t cell = kOpaqueCell);

  // Whether every pixel of `box` (in the picture's pixels) lies in the
  // picture and is fully opaque. A box without area is not covered.
  bool covers(const PixelRect& box) const;
  // Whether any cell is wholly opaque.
  bool any() const { return any_; }

 private:
  std::uint32_t cell_;
  PixelSize picture_;
  std::uint32_t columns_ = 0;
  std::uint32_t rows_ = 0;
  // (columns + 1) x (rows + 1): the cells that are not wholly opaque above
  // and left of each cell corner.
  std::vector<std::uint32_t> open_before_;
  bool any_ = false;
};

// The opaque layers over a part: one layer, where its picture's top-left
// pixel lies in the window, and the cover of the layers further up.
struct Cover {
  std::shared_ptr<const OpaqueCells> cells;
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::shared_ptr<const Cover> over;

  // Whether one of the layers covers every pixel of `rect` (window pixels).
  bool hides(const PixelRect& rect) const;
};

}  // namespace quillmere::core::renderer::svg
