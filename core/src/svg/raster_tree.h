#pragma once
// The render tree: one SVG text parsed for drawing, over librsvg and cairo.
//
//   auto tree = parse_svg_tree(svg_text);
//   if (!tree) return error("Failed to parse SVG: {}", tree.message());
//   const RenderNode* hand = tree->find_node("hour_hand");
//
// What librsvg does not tell us (which elements are drawn, their names and
// transforms) comes from our own XML reader, run over the same text first.
//
// librsvg reads a copy of the text made for it (raster_text.h): shadowed
// drawn elements are known to it by internal ids, with their style rules
// carried over, while references still reach the first element carrying an
// id; and the children of a <switch> are chosen for English, whatever the
// language of the process environment.
//
// Threads: a tree owns one librsvg handle, and librsvg handles must not be
// used by two threads at once. A tree may be made on one thread and used on
// another, but its calls must not overlap; every preparation thread parses
// its own trees. Pixmaps and the font database are the only other things the
// calls touch: pixmaps are the caller's, and the font database is read-only
// once built (see font_database.h).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "result.h"
#include "svg/font_database.h"
#include "svg/pixmap.h"
#include "svg/raster_transform.h"

typedef struct _RsvgHandle RsvgHandle;

namespace quillmere::core::svg {

// A box in drawing coordinates.
struct BoundingBox {
  float left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const BoundingBox&, const BoundingBox&) = default;
};

// A drawn element that carries an id.
struct RenderNode {
  std::string id;
  std::string name;         // the element's local name
  Transform transform;      // its own
  Transform abs_transform;  // its own combined with its ancestors': element units to drawing coordinates
  std::string handle_id;    // how librsvg addresses it: "#" and the id or our internal id

  bool is_group() const { return name == "g"; }
};

struct ParseOptions {
  // Dots per inch for lengths in physical units.
  double dpi = 96;
  // Text without an own font-family and font-size is set in librsvg's initial
  // values, "Times New Roman" at 12 pixels.
  const FontDatabase* fonts = &FontDatabase::empty();
};

class RenderTree {
 public:
  // Parses with these options. Failure is the description of the XML reader
  // or of librsvg, for the caller to word.
  static Result<RenderTree> parse(std::string_view svg_text, const ParseOptions& options);

  RenderTree(RenderTree&& other) noexcept;
  RenderTree& operator=(RenderTree&& other) noexcept;
  RenderTree(const RenderTree&) = delete;
  RenderTree& operator=(const RenderTree&) = delete;
  ~RenderTree();

  // The drawing size: the root's width and height, else its viewBox's size,
  // else 100 by 100. Drawing coordinates span (0, 0) to it.
  float width() const { return width_; }
  float height() const { return height_; }

  // The first drawn element with this id in drawing order; null when there is
  // none. Content that is only referenced (defs, clip paths, masks, patterns,
  // markers, symbols) and content not displayed is not drawn.
  const RenderNode* find_node(std::string_view id) const;

  // The box that covers everything the node draws, strokes included, in
  // drawing coordinates; none when it draws nothing.
  std::optional<BoundingBox> bounding_box(const RenderNode& node) const;
  // The same for the whole drawing.
  std::optional<BoundingBox> bounding_box() const;

  // Draws the whole drawing, or only `node` with the transforms it has in the
  // drawing, over the pixmap's content. `transform` maps drawing coordinates
  // to pixmap pixels. Failure is librsvg's description.
  Result<void> render(const Transform& transform, Pixmap& pixmap) const;
  Result<void> render_node(const RenderNode& node, const Transform& transform, Pixmap& pixmap) const;

  // The font database its text is laid out with.
  const FontDatabase& fonts() const { return *fonts_; }

 private:
  RenderTree() = default;
  Result<void> draw(const char* handle_id, const Transform& transform, Pixmap& pixmap) const;
  // The box of the element librsvg knows as `handle_id`, or of the whole
  // drawing for null; measured once.
  std::optional<BoundingBox> measure(const char* handle_id) const;
  std::optional<BoundingBox> measure_in_librsvg(const char* handle_id) const;

  RsvgHandle* handle_ = nullptr;
  float width_ = 100, height_ = 100;
  const FontDatabase* fonts_ = &FontDatabase::empty();
  bool has_text_ = false;                               // some element lays out text, so librsvg calls need a font map
  std::vector<RenderNode> nodes_;                       // drawn nodes with ids, in drawing order
  std::unordered_map<std::string, std::size_t> first_;  // id -> first drawn node
  // The boxes measured so far, by librsvg id ("" the whole drawing); the
  // drawing never changes once parsed.
  mutable std::unordered_map<std::string, std::optional<BoundingBox>> measured_;
};

// The standard parse: 96 dots per inch and the empty font database, or the
// system font database when the text holds "<text" or "<tspan" anywhere (a
// plain search of the bytes, so also in comments and metadata).
Result<RenderTree> parse_svg_tree(std::string_view svg_text);

// Whether the standard parse of this text takes the system font database.
bool needs_system_fonts(std::string_view svg_text);

// A new, fully transparent pixmap of `size` pixels; none when a side is 0 or
// no pixel buffer of that size can be made.
std::optional<Pixmap> make_pixmap(PixelSize size);

}  // namespace quillmere::core::svg
