/*
 * Reduces a picture to a grid of cells, where a cell is open when any of its pixels is not fully
 * opaque. A table of prefix sums over the open cells lets any box be counted with four lookups.
 * covers answers true for a box inside the picture whose cells hold no open cell. Cover::hides
 * walks a chain of layers and shifts the window rectangle into each layer's picture pixels.
 */
#include "renderer/svg/element/cover.h"

#include <algorithm>
#include <utility>

namespace quillmere::core::renderer::svg {

// The cell is at least 1, so the divisions below never divide by zero.
OpaqueCells::OpaqueCells(const core::svg::Pixmap& picture, std::uint32_t cell)
    : cell_(std::max(cell, 1u)), picture_(picture.size()) {
  // A picture without area, or with too few bytes, becomes an empty picture, so covers rejects
  // every box.
  if (picture.width == 0 || picture.height == 0 || picture.data.size() < 4ull * picture.width * picture.height) {
    picture_ = {};
    return;
  }
  columns_ = (picture.width + cell_ - 1) / cell_;
  rows_ = (picture.height + cell_ - 1) / cell_;
  std::vector<std::uint8_t> open(static_cast<std::size_t>(columns_) * rows_, 0);
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    const std::uint8_t* row = picture.pixel(0, y);
    std::uint8_t* open_row = &open[static_cast<std::size_t>(y / cell_) * columns_];
    for (std::uint32_t x = 0; x < picture.width; ++x)
      if (row[4 * x + 3] != 255) open_row[x / cell_] = 1;
  }
  any_ = std::ranges::find(open, std::uint8_t{0}) != open.end();
  // The table has an extra row and column of zeros. Entry (r + 1, c + 1) counts the open cells in
  // rows up to r and columns up to c.
  const std::uint32_t stride = columns_ + 1;
  open_before_.assign(static_cast<std::size_t>(stride) * (rows_ + 1), 0);
  for (std::uint32_t r = 0; r < rows_; ++r)
    for (std::uint32_t c = 0; c < columns_; ++c)
      open_before_[(r + 1) * stride + c + 1] = open[static_cast<std::size_t>(r) * columns_ + c] +
                                               open_before_[r * stride + c + 1] + open_before_[(r + 1) * stride + c] -
                                               open_before_[r * stride + c];
}

bool OpaqueCells::covers(const PixelRect& box) const {
  if (box.width == 0 || box.height == 0 || box.x < 0 || box.y < 0) return false;
  const std::uint64_t right = std::uint64_t(box.x) + box.width;
  const std::uint64_t bottom = std::uint64_t(box.y) + box.height;
  if (right > picture_.width || bottom > picture_.height) return false;
  // Whole cells are checked, so a box of opaque pixels that shares a cell with a translucent pixel
  // is not covered.
  const auto first_column = static_cast<std::uint32_t>(box.x) / cell_;
  const auto first_row = static_cast<std::uint32_t>(box.y) / cell_;
  const auto end_column = static_cast<std::uint32_t>((right - 1) / cell_) + 1;
  const auto end_row = static_cast<std::uint32_t>((bottom - 1) / cell_) + 1;
  const std::uint32_t stride = columns_ + 1;
  const auto at = [&](std::uint32_t row, std::uint32_t column) {
    return static_cast<std::int64_t>(open_before_[static_cast<std::size_t>(row) * stride + column]);
  };
  // Inclusion-exclusion gives the number of open cells among rows [first_row, end_row) and columns
  // [first_column, end_column).
  return at(end_row, end_column) - at(first_row, end_column) - at(end_row, first_column) +
             at(first_row, first_column) ==
         0;
}

// Each layer is asked alone, so a rectangle half under one layer and half under another is not
// hidden.
bool Cover::hides(const PixelRect& rect) const {
  for (const Cover* layer = this; layer; layer = layer->over.get()) {
    // The rectangle is moved into the layer's picture pixels. A negative result fails in covers.
    const PixelRect within{static_cast<std::int32_t>(std::int64_t{rect.x} - layer->left),
                           static_cast<std::int32_t>(std::int64_t{rect.y} - layer->top), rect.width, rect.height};
    if (layer->cells && layer->cells->covers(within)) return true;
  }
  return false;
}

}  // namespace quillmere::core::renderer::svg
