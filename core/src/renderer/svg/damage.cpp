/*
 * Works out which window pixels a frame draws again, and cuts quads and rectangles to them.
 * merge_damage marks the grid cells that the changed rectangles touch, then walks the grid row by
 * row, growing a rectangle downwards while the next row has a run over exactly the same columns.
 * clipped_quad and pixels_within move between window pixels (y down) and the clip-space quads the
 * GPU draws (y up), taking a quad's extent from its corners 0 and 2. subtract and bounding_rect
 * combine rectangles. All edge sums go through right_of and bottom_of in 64 bits.
 */
#include "renderer/svg/damage.h"

#include <algorithm>
#include <cmath>

namespace quillmere::core::renderer::svg {

namespace {

// Exclusive right edge, widened so that x + width cannot wrap: x = INT32_MAX with width 10 still
// lies past x.
std::int64_t right_of(const PixelRect& r) { return std::int64_t{r.x} + r.width; }
std::int64_t bottom_of(const PixelRect& r) { return std::int64_t{r.y} + r.height; }

}  // namespace

std::vector<PixelRect> merge_damage(std::span<const PixelRect> rects, PixelSize window, std::uint32_t cell) {
  const auto [width, height] = window;
  std::vector<PixelRect> merged;
  // A zero cell would also divide by zero below.
  if (width == 0 || height == 0 || cell == 0) return merged;
  // Ceiling division: a 100-pixel window with 8-pixel cells has 13 columns, the last holding only
  // 4 pixels.
  const std::uint32_t columns = (width + cell - 1) / cell;
  const std::uint32_t rows = (height + cell - 1) / cell;
  std::vector<bool> touched(static_cast<std::size_t>(columns) * rows, false);
  for (const PixelRect& r : rects) {
    // Only the part of a rectangle inside the window marks cells.
    const std::int64_t left = std::max<std::int64_t>(r.x, 0);
    const std::int64_t top = std::max<std::int64_t>(r.y, 0);
    const std::int64_t right = std::min<std::int64_t>(right_of(r), width);
    const std::int64_t bottom = std::min<std::int64_t>(bottom_of(r), height);
    if (right <= left || bottom <= top) continue;
    // From the cell of the first pixel to the cell of the last one (end - 1): x = 6, width 4
    // covers pixels 6 to 9 and so marks columns 0 and 1.
    for (auto row = top / cell; row <= (bottom - 1) / cell; ++row)
      for (auto column = left / cell; column <= (right - 1) / cell; ++column)
        touched[static_cast<std::size_t>(row) * columns + static_cast<std::size_t>(column)] = true;
  }

  // A run of columns [first, last) still open downwards, and its rectangle.
  struct Open {
    std::uint32_t first, last;
    // Where this run's rectangle sits in `merged`; it stays valid because `merged` only grows at
    // its end.
    std::size_t index;
  };
  // `open` holds the previous row's runs and `next` this row's. A run that does not come back in
  // this row drops out when they swap, which closes its rectangle.
  std::vector<Open> open, next;
  for (std::uint32_t row = 0; row < rows; ++row) {
    next.clear();
    for (std::uint32_t column = 0; column < columns;) {
      if (!touched[static_cast<std::size_t>(row) * columns + column]) {
        ++column;
        continue;
      }
      const std::uint32_t first = column;
      while (column < columns && touched[static_cast<std::size_t>(row) * columns + column]) ++column;
      const std::uint32_t y = row * cell;
      // The last row may be partial: with a height of 100, row 12 starts at y = 96 and adds 4
      // pixels.
      const std::uint32_t rect_height = std::min(cell, height - y);
      // Only a run with exactly the same columns grows: [0,3) over [0,3) gives one rectangle 16
      // pixels high, while [0,4) under them starts a new one.
      const auto same = std::ranges::find_if(open, [&](const Open& o) { return o.first == first && o.last == column; });
      if (same != open.end()) {
        merged[same->index].height += rect_height;
        next.push_back(*same);
        continue;
      }
      const std::uint32_t x = first * cell;
      // The width stops at the window's edge: a run ending at column 13 of a 100-pixel window
      // gives min(104, 100) - x.
      merged.push_back({static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), std::min(column * cell, width) - x,
                        rect_height});
      next.push_back({first, column, merged.size() - 1});
    }
    // After the swap, `open` holds this row's runs for the next row to match.
    std::swap(open, next);
  }
  return merged;
}

// Rectangles without area never overlap, and edges are exclusive: x = 0 with width 4 does not meet
// a rectangle at x = 4.
bool overlaps(const PixelRect& a, const PixelRect& b) {
  return a.width > 0 && a.height > 0 && b.width > 0 && b.height > 0 && a.x < right_of(b) && b.x < right_of(a) &&
         a.y < bottom_of(b) && b.y < bottom_of(a);
}

// The quad is taken as axis-aligned, with its corner 0 at the bottom left and its corner 2 at the
// top right. Its extent is intersected with the rectangle in clip space, and the texture
// coordinates are interpolated linearly along each axis.
std::optional<std::array<VertexInput, 4>> clipped_quad(const std::array<VertexInput, 4>& quad, const PixelRect& rect,
                                                       PixelSize window) {
  // At least 1, so that an empty window does not divide by zero.
  const float w = static_cast<float>(std::max(window.width, 1u));
  const float h = static_cast<float>(std::max(window.height, 1u));
  // The rectangle in clip space, y up.
  const float rect_left = 2.0f * static_cast<float>(rect.x) / w - 1.0f;
  // In an 800-pixel window, x = 200 maps to 2 * 200 / 800 - 1 = -0.5 and a right edge of 600 maps
  // to 0.5.
  const float rect_right = 2.0f * static_cast<float>(right_of(rect)) / w - 1.0f;
  // Clip space has y up: pixel row 0 is at 1 and the window's bottom is at -1.
  const float rect_top = 1.0f - 2.0f * static_cast<float>(rect.y) / h;
  const float rect_bottom = 1.0f - 2.0f * static_cast<float>(bottom_of(rect)) / h;
  const VertexInput& bottom_left = quad[0];
  const VertexInput& top_right = quad[2];
  const float left = std::max(bottom_left.position[0], rect_left);
  const float right = std::min(top_right.position[0], rect_right);
  const float bottom = std::max(bottom_left.position[1], rect_bottom);
  const float top = std::min(top_right.position[1], rect_top);
  // This also rejects a quad and a rectangle that only share an edge.
  if (!(left < right && bottom < top)) return std::nullopt;
  // An unclipped side keeps its texture coordinate exactly, with no rounding drift, and no
  // division takes place there.
  const auto across = [](float at, float from, float to, float value_from, float value_to) {
    if (at == from) return value_from;
    if (at == to) return value_to;
    return value_from + (value_to - value_from) * ((at - from) / (to - from));
  };
  // A quad from -1 to 1 with u from 0 to 1, cut at -0.5, gets u = 0.25.
  const float u_left = across(left, bottom_left.position[0], top_right.position[0], bottom_left.tex_coords[0],
                              top_right.tex_coords[0]);
  const float u_right = across(right, bottom_left.position[0], top_right.position[0], bottom_left.tex_coords[0],
                               top_right.tex_coords[0]);
  const float v_bottom = across(bottom, bottom_left.position[1], top_right.position[1], bottom_left.tex_coords[1],
                                top_right.tex_coords[1]);
  const float v_top = across(top, bottom_left.position[1], top_right.position[1], bottom_left.tex_coords[1],
                             top_right.tex_coords[1]);
  // The corners are in the same counter-clockwise order as the input quad.
  return std::array<VertexInput, 4>{{
      {{left, bottom, 0.0f}, {u_left, v_bottom}},
      {{right, bottom, 0.0f}, {u_right, v_bottom}},
      {{right, top, 0.0f}, {u_right, v_top}},
      {{left, top, 0.0f}, {u_left, v_top}},
  }};
}

std::optional<PixelRect> pixels_within(const std::array<VertexInput, 4>& quad, PixelSize window) {
  const double w = window.width, h = window.height;
  // The quad's sides in window pixels, y down; a side that clip space put a
  // hair off a pixel's edge lies on it.
  const auto on_pixels = [](double at) {
    // A side within 1e-3 of a whole pixel snaps onto it, so ceil and floor below do not jump a
    // pixel.
    const double whole = std::round(at);
    return std::abs(at - whole) < 1e-3 ? whole : at;
  };
  const double left = on_pixels((quad[0].position[0] + 1.0) / 2.0 * w);
  const double right = on_pixels((quad[2].position[0] + 1.0) / 2.0 * w);
  const double top = on_pixels((1.0 - quad[2].position[1]) / 2.0 * h);
  const double bottom = on_pixels((1.0 - quad[0].position[1]) / 2.0 * h);
  // The + 1 and - 1 drop the pixel next to each side. A left side at 10.3 and a right side at 20
  // give x0 = 12 and x1 = 19, a width of 7.
  const double x0 = std::max(std::ceil(left) + 1.0, 0.0), x1 = std::min(std::floor(right) - 1.0, w);
  const double y0 = std::max(std::ceil(top) + 1.0, 0.0), y1 = std::min(std::floor(bottom) - 1.0, h);
  // A quad only a few pixels across leaves nothing.
  if (!(x0 < x1 && y0 < y1)) return std::nullopt;
  return PixelRect{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::uint32_t>(x1 - x0),
                   static_cast<std::uint32_t>(y1 - y0)};
}

void subtract(const PixelRect& rect, const PixelRect& hole, std::vector<PixelRect>& out) {
  if (rect.width == 0 || rect.height == 0) return;
  // A rectangle that the hole does not reach passes through whole.
  if (!overlaps(rect, hole)) {
    out.push_back(rect);
    return;
  }
  // The intersection of the rectangle and the hole.
  const std::int64_t top = std::max<std::int64_t>(rect.y, hole.y);
  const std::int64_t bottom = std::min(bottom_of(rect), bottom_of(hole));
  const std::int64_t left = std::max<std::int64_t>(rect.x, hole.x);
  const std::int64_t right = std::min(right_of(rect), right_of(hole));
  // An empty piece is skipped, as when the hole reaches the rectangle's top edge.
  const auto add = [&](std::int64_t x, std::int64_t y, std::int64_t x_end, std::int64_t y_end) {
    if (x_end > x && y_end > y)
      out.push_back({static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), static_cast<std::uint32_t>(x_end - x),
                     static_cast<std::uint32_t>(y_end - y)});
  };
  // The bands above and below span the full width, and the side pieces only the intersection's
  // height, so no two pieces overlap. For rect 0,0 10x10 and hole 2,2 4x4 the pieces are 0,0 10x2;
  // 0,6 10x4; 0,2 2x4; and 6,2 4x4.
  add(rect.x, rect.y, right_of(rect), top);
  add(rect.x, bottom, right_of(rect), bottom_of(rect));
  add(rect.x, top, left, bottom);
  add(right, top, right_of(rect), bottom);
}

// A rectangle without area still widens the box to reach its position.
std::optional<PixelRect> bounding_rect(std::span<const PixelRect> rects) {
  if (rects.empty()) return std::nullopt;
  std::int64_t left = rects.front().x, top = rects.front().y;
  std::int64_t right = right_of(rects.front()), bottom = bottom_of(rects.front());
  for (const PixelRect& r : rects.subspan(1)) {
    left = std::min<std::int64_t>(left, r.x);
    top = std::min<std::int64_t>(top, r.y);
    right = std::max(right, right_of(r));
    bottom = std::max(bottom, bottom_of(r));
  }
  return PixelRect{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                   static_cast<std::uint32_t>(right - left), static_cast<std::uint32_t>(bottom - top)};
}

}  // namespace quillmere::core::renderer::svg
