#pragma once
// Turning SVG texts into pixel images: whole drawings fitted into a size (the
// layers, the loading indicator), one group at its place in the fitted
// drawing (hands, sprite frames), and one group cropped to its own bounds at
// a given scale (the frames of glyph sets).
//
// No operation keeps state between calls apart from the font database, and
// none logs its failures: every failure is a returned text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "geometry.h"
#include "result.h"
#include "svg/pixmap.h"
#include "svg/raster_transform.h"
#include "svg/raster_tree.h"

namespace quillmere::core::svg {

// A group rendered on its own, cut to its bounds.
struct FrameImage {
  Pixmap pixmap;
  Point origin;       // the drawing point at the pixmap's top-left corner
  Point content_min;  // the box, in drawing units, that covers the visible pixels
  Point content_max;
};

// A drawing of drawing_width x drawing_height units fitted into `box`: the limiting scale (a not-a-number quotient
// gives way to the other) and the drawing's size times it, cut toward zero. A drawing with an area keeps at least one
// pixel a side in a box with an area, however thin it comes out at that scale, so that the smallest window still shows
// something.
struct Fit {
  float scale = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
Fit fit_drawing(float drawing_width, float drawing_height, PixelSize box);

// The drawing fitted into `box` (see `fit_drawing`), its top-left
// corner on the pixmap's.
Result<Pixmap> rasterize_to_fit(std::string_view svg_text, PixelSize box);

// Where a part of a fitted picture lies: `part`, in pixels of the whole
// picture of `picture` pixels.
struct PicturePart {
  PixelSize picture;
  PixelBox part;
};

// The pixels of the drawing fitted into `box` that the area `within` (in
// drawing units) touches, and one more around them, drawn into `into`: the
// very pixels the whole fitted picture has there. `into` is cleared and drawn
// over when it has that size already, and replaced otherwise, so that a
// picture drawn anew at the same size takes no new memory. On failure `into`
// holds no picture to show.
Result<PicturePart> rasterize_part_to_fit(std::string_view svg_text, PixelSize box, const BoundingBox& within,
                                          Pixmap& into);

// Each layer text fitted as by `rasterize_to_fit`; an absent layer stays
// absent. The first failing layer fails the whole list.
Result<std::vector<std::optional<Pixmap>>> rasterize_layers(const std::vector<std::optional<std::string>>& layers,
                                                            PixelSize box);

// The group `id` alone, cropped to its bounding box at `scale` pixels per
// drawing unit.
Result<FrameImage> rasterize_frame(const RenderTree& tree, std::string_view id, float scale);

// A group drawn where it lies in the drawing fitted into a size (see
// `fit_drawing`), kept only where it has ink: `pixmap` holds the pixels
// (x, y) .. (x + pixmap.width, y + pixmap.height) of the whole fitted
// picture, `width` x `height`, which is transparent everywhere else. The
// pixels are the very ones the whole picture has there.
struct ElementImage {
  Pixmap pixmap;
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The pixel box of the fitted picture that `rasterize_element` keeps for a
// group of this bounding box at `scale`: the box's pixels and one transparent
// pixel around them, within the picture of `picture` pixels. Empty (a side of
// 0) when the box lies outside the picture.
PixelBox ink_pixel_box(const BoundingBox& box, float scale, PixelSize picture);

// The group `id` alone in the whole drawing fitted into `size`:
// pictures of different groups of one drawing overlay the fitted drawing,
// each placed at its (x, y). Only the group's ink box is drawn; a group that
// draws beyond the box librsvg measures for it (a filter's reach) is drawn
// over the whole picture.
Result<ElementImage> rasterize_element(const RenderTree& tree, std::string_view id, PixelSize size);

// A 32-bit float cut toward zero into an unsigned 32-bit number: below 0 and
// not-a-number give 0, beyond the range the largest value.
std::uint32_t to_pixels_saturating(float value);

}  // namespace quillmere::core::svg
