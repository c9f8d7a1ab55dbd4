/*
 * Builds a RenderTree from SVG text with two readers over it: the project's XML reader finds the
 * drawn and named elements and computes their transforms, while a librsvg handle, loaded with the
 * text or a copy prepared for it, measures and draws. parse runs in a fixed order: XML parse,
 * librsvg copy, handle load, drawing size from the handle, then place_elements, which needs that
 * size for the root's viewBox map. Boxes are cached per librsvg id in measured_, and draw wraps
 * the caller's pixmap in a cairo surface. Reading, measuring and drawing run inside a FontScope
 * when the document has SVG text.
 */
#include "svg/raster_tree.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "svg/cairo_image.h"
#include "svg/raster_text.h"
#include "svg/xml.h"

namespace quillmere::core::svg {
namespace {

// cairo cannot make image surfaces with a longer side.
constexpr std::uint32_t kMaxPixmapSide = 32767;

// A length attribute in user units: a number with an optional unit, or a
// percentage of `reference`; `fallback` when absent or unreadable.
double read_length(const XmlDocument& document, NodeId id, std::string_view name, double reference, double dpi,
                   double fallback) {
  const XmlAttribute* attribute = document.attribute(id, name);
  if (!attribute) return fallback;
  std::string_view text = trim_xml_space(attribute->value);
  // read_svg_number moves unit_start to where the unit begins: "2.5cm" at 96 dpi gives 2.5 * 96 /
  // 2.54, about 94.49.
  std::size_t unit_start = 0;
  auto number = read_svg_number(text, unit_start);
  if (!number) return fallback;
  double value = *number;
  std::string_view unit = text.substr(unit_start);
  // A percentage is taken of reference: "50%" of 200 gives 100.
  if (unit == "%") return value / 100 * reference;
  // Pixels per unit; the font-relative units use the initial font size, 12.
  const std::pair<std::string_view, double> units[] = {
      {"", 1},          {"px", 1},      {"em", 12}, {"ex", 6}, {"in", dpi}, {"cm", dpi / 2.54}, {"mm", dpi / 25.4},
      {"pt", dpi / 72}, {"pc", dpi / 6}};
  // An unknown unit, or a space before the unit such as "5 px", matches nothing and gives the
  // fallback.
  for (auto [word, pixels] : units) {
    if (unit == word) return value * pixels;
  }
  return fallback;
}

double to_pixels(const RsvgLength& length, double reference, double dpi) {
  switch (length.unit) {
    // No division by 100 here, unlike read_length: librsvg gives percentages as fractions, 0.5 for
    // 50%.
    case RSVG_UNIT_PERCENT: return length.length * reference;
    case RSVG_UNIT_PX: return length.length;
    case RSVG_UNIT_EM: return length.length * 12;
    case RSVG_UNIT_EX: return length.length * 6;
    case RSVG_UNIT_IN: return length.length * dpi;
    case RSVG_UNIT_CM: return length.length * dpi / 2.54;
    case RSVG_UNIT_MM: return length.length * dpi / 25.4;
    case RSVG_UNIT_PT: return length.length * dpi / 72;
    case RSVG_UNIT_PC: return length.length * dpi / 6;
    default: return length.length;  // later units of librsvg: taken as pixels
  }
}

Transform own_transform(const XmlDocument& document, NodeId id) {
  const XmlAttribute* attribute = document.attribute(id, "transform");
  if (!attribute) return {};
  // An unreadable transform counts as the identity instead of failing the parse.
  return parse_transform_list(attribute->value).value_or(Transform{});
}

// The lengths in a drawn element's coordinates that percentages refer to.
struct Viewport {
  double width = 100, height = 100;
};

// Frees the GError after copying its message; a null error gives the fallback text.
std::string take_message(GError* error, std::string_view fallback) {
  if (!error) return std::string(fallback);
  std::string message = error->message;
  g_error_free(error);
  return message;
}

// Whether an SVG <text> element is in the document, so that librsvg calls
// need a font map.
bool lays_out_text(const XmlDocument& document) {
  // Scans every node; only elements named text that is_svg_element accepts count.
  for (NodeId id = 0; id < document.size(); ++id) {
    if (document[id].is_element() && document[id].name == "text" && is_svg_element(document[id])) return true;
  }
  return false;
}

// The named drawn elements, in drawing order, each with the id librsvg
// addresses it by.
std::vector<RenderNode> named_nodes(const XmlDocument& document, const std::vector<NodeId>& named,
                                    std::vector<std::string> handle_ids) {
  std::vector<RenderNode> nodes;
  nodes.reserve(named.size());
  // named and handle_ids are parallel, handle_ids[i] belonging to named[i], and each string is
  // moved out, which is why the vector is taken by value. The id attribute is dereferenced
  // unchecked, so each named element must carry one.
  for (std::size_t i = 0; i < named.size(); ++i) {
    const NodeId element = named[i];
    nodes.push_back(RenderNode{std::string(document.attribute(element, "id")->value),
                               std::string(document[element].name),
                               {},
                               {},
                               std::move(handle_ids[i])});
  }
  return nodes;
}

// Reads the text into the handle; failure is librsvg's description.
Result<void> read_svg(RsvgHandle* handle, std::string_view text) {
  // With a null destroy function the stream reads the caller's bytes in place; the text must
  // outlive the synchronous read below, after which the stream is released.
  GInputStream* stream = g_memory_input_stream_new_from_data(text.data(), static_cast<gssize>(text.size()), nullptr);
  GError* failure = nullptr;
  const gboolean loaded = rsvg_handle_read_stream_sync(handle, stream, nullptr, &failure);
  g_object_unref(stream);
  if (!loaded) return Error{take_message(failure, "the SVG could not be read")};
  return {};
}

// The drawing size, and the root's viewBox when it has one.
struct DrawingSize {
  float width = 100, height = 100;
  std::optional<RsvgRectangle> view_box;
};

// The root's width and height, where one is a percentage (or absent, which is
// 100%) of the viewBox's side, or of 100 without a viewBox.
DrawingSize drawing_size(RsvgHandle* handle, double dpi) {
  gboolean has_width = false, has_height = false, has_view_box = false;
  RsvgLength width{}, height{};
  RsvgRectangle view_box{};
  rsvg_handle_get_intrinsic_dimensions(handle, &has_width, &width, &has_height, &height, &has_view_box, &view_box);
  // Without a viewBox percentages are of 100: width="50%" with viewBox 0 0 400 300 gives 200, and
  // no width and no viewBox gives 100.
  const double reference_width = has_view_box ? view_box.width : 100;
  const double reference_height = has_view_box ? view_box.height : 100;
  DrawingSize size;
  size.width = static_cast<float>(has_width ? to_pixels(width, reference_width, dpi) : reference_width);
  size.height = static_cast<float>(has_height ? to_pixels(height, reference_height, dpi) : reference_height);
  if (has_view_box) size.view_box = view_box;
  return size;
}

// Each drawn element's own transform and its placement: element units to
// drawing coordinates. Indexed by node; only drawn elements are set.
struct Placements {
  std::vector<Transform> own;
  std::vector<Transform> placement;
};

// Transforms, parents before children: the root maps its viewBox into the
// drawing size.
Placements place_elements(const XmlDocument& document, const std::vector<NodeId>& drawn, const DrawingSize& size,
                          double dpi) {
  // Both vectors and the viewports are indexed by NodeId, so they span the whole document;
  // non-drawn entries stay identity.
  Placements placed{std::vector<Transform>(document.size()), std::vector<Transform>(document.size())};
  std::vector<Viewport> viewports(document.size());
  const NodeId root = XmlDocument::root();
  viewports[root] = Viewport{size.width, size.height};
  // Only a viewBox with positive sides maps the root; otherwise its placement stays the identity
  // and percentages refer to the drawing size.
  if (size.view_box && size.view_box->width > 0 && size.view_box->height > 0) {
    const RsvgRectangle& box = *size.view_box;
    const XmlAttribute* ratio = document.attribute(root, "preserveAspectRatio");
    placed.placement[root] = view_box_transform({box.x, box.y, box.width, box.height},
                                                ratio ? ratio->value : std::string_view(), size.width, size.height);
    viewports[root] = Viewport{box.width, box.height};
  }
  // drawn must list parents before children, since each placement reads its parent's entry, which
  // must already be final.
  for (NodeId id : drawn) {
    const XmlNode& node = document[id];
    const Viewport& outer = viewports[node.parent];
    Transform& mine = placed.own[id];
    mine = own_transform(document, id);
    if (node.name == "use") {
      // The use element's x and y shift its content inside its own transform, as the translate
      // sits on the right.
      mine = mine * Transform::translate(read_length(document, id, "x", outer.width, dpi, 0),
                                         read_length(document, id, "y", outer.height, dpi, 0));
    } else if (node.name == "svg") {
      // A nested viewport: placed at x, y and showing its viewBox in its size.
      double x = read_length(document, id, "x", outer.width, dpi, 0);
      double y = read_length(document, id, "y", outer.height, dpi, 0);
      // A nested svg without width or height takes the whole outer viewport.
      double w = read_length(document, id, "width", outer.width, dpi, outer.width);
      double h = read_length(document, id, "height", outer.height, dpi, outer.height);
      mine = mine * Transform::translate(x, y);
      viewports[id] = Viewport{w, h};
      // An unreadable viewBox leaves just the translation and a viewport of w by h.
      if (const XmlAttribute* box_text = document.attribute(id, "viewBox")) {
        if (auto box = parse_view_box(box_text->value)) {
          const XmlAttribute* ratio = document.attribute(id, "preserveAspectRatio");
          mine = mine * view_box_transform(*box, ratio ? ratio->value : std::string_view(), w, h);
          viewports[id] = Viewport{box->width, box->height};
        }
      }
    } else {
      // Other elements pass their parent's viewport on to their children.
      viewports[id] = outer;
    }
    // Example: a parent placed by scale(2 2) and a child with translate(5 0) puts the child's
    // origin at (10, 0).
    placed.placement[id] = placed.placement[node.parent] * mine;
  }
  return placed;
}

}  // namespace

std::optional<Pixmap> make_pixmap(PixelSize size) {
  const auto [width, height] = size;
  // A side of 0 or above 32767 gives none; an allocation failure is caught and also gives none.
  if (width == 0 || height == 0 || width > kMaxPixmapSide || height > kMaxPixmapSide) return std::nullopt;
  try {
    return Pixmap(width, height);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

bool needs_system_fonts(std::string_view svg_text) {
  // A byte search, so a "<text" inside a comment also asks for system fonts.
  return svg_text.find("<text") != std::string_view::npos || svg_text.find("<tspan") != std::string_view::npos;
}

Result<RenderTree> parse_svg_tree(std::string_view svg_text) {
  ParseOptions options;
  if (needs_system_fonts(svg_text)) options.fonts = &FontDatabase::system();
  return RenderTree::parse(svg_text, options);
}

Result<RenderTree> RenderTree::parse(std::string_view svg_text, const ParseOptions& options) {
  XmlDocument document = TRY(XmlDocument::parse(svg_text));
  DrawnElements drawn = find_drawn_elements(document);
  RasterText raster = make_raster_text(svg_text, document, drawn);
  // A change that falls in an entity's content needs the entities written
  // out; the text written out parses as the text did.
  std::string written_out;
  // The second pass reparses and redoes the element list and librsvg copy so that node ids and
  // byte ranges refer to the written-out text.
  if (raster.needs_entities_written_out) {
    written_out = document.with_entities_written_out(svg_text);
    document = TRY(XmlDocument::parse(written_out));
    drawn = find_drawn_elements(document);
    raster = make_raster_text(written_out, document, drawn);
  }

  RenderTree tree;
  tree.fonts_ = options.fonts;
  tree.has_text_ = lays_out_text(document);
  tree.nodes_ = named_nodes(document, drawn.named, std::move(raster.handle_ids));
  // emplace keeps an existing key, so a repeated id maps to its first node in drawing order.
  for (std::size_t i = 0; i < tree.nodes_.size(); ++i) tree.first_.emplace(tree.nodes_[i].id, i);

  // librsvg's own limits stay on: among them a nesting depth of 256, which
  // keeps its recursive drawing within a thread's stack.
  const std::string_view handed = raster.text           ? std::string_view(*raster.text)
                                  : written_out.empty() ? svg_text
                                                        : std::string_view(written_out);
  {
    std::optional<FontScope> scope;
    if (tree.has_text_) scope.emplace(*tree.fonts_);
    tree.handle_ = rsvg_handle_new_with_flags(RSVG_HANDLE_FLAGS_NONE);
    // The dpi is set before reading so physical units resolve with it.
    rsvg_handle_set_dpi(tree.handle_, options.dpi);
    // On failure the partly built tree is destroyed, and its destructor releases the handle.
    TRY(read_svg(tree.handle_, handed));
  }

  // The size comes from the loaded handle, so it must follow read_svg.
  const DrawingSize size = drawing_size(tree.handle_, options.dpi);
  tree.width_ = size.width;
  tree.height_ = size.height;
  const Placements placed = place_elements(document, drawn.all, size, options.dpi);
  for (std::size_t i = 0; i < tree.nodes_.size(); ++i) {
    // drawn.named[i] is the node of nodes_[i], as named_nodes built them in the same order.
    tree.nodes_[i].transform = placed.own[drawn.named[i]];
    tree.nodes_[i].abs_transform = placed.placement[drawn.named[i]];
  }
  return tree;
}

// The handle is taken and the source's set to null, so the moved-from destructor releases nothing.
RenderTree::RenderTree(RenderTree&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      width_(other.width_),
      height_(other.height_),
      fonts_(other.fonts_),
      has_text_(other.has_text_),
      nodes_(std::move(other.nodes_)),
      first_(std::move(other.first_)),
      measured_(std::move(other.measured_)) {}

RenderTree& RenderTree::operator=(RenderTree&& other) noexcept {
  if (this != &other) {
    // The handle already held is released before taking the other's.
    if (handle_) g_object_unref(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
    width_ = other.width_;
    height_ = other.height_;
    fonts_ = other.fonts_;
    has_text_ = other.has_text_;
    nodes_ = std::move(other.nodes_);
    first_ = std::move(other.first_);
    measured_ = std::move(other.measured_);
  }
  return *this;
}

RenderTree::~RenderTree() {
  if (handle_) g_object_unref(handle_);
}

const RenderNode* RenderTree::find_node(std::string_view id) const {
  auto found = first_.find(std::string(id));
  return found == first_.end() ? nullptr : &nodes_[found->second];
}

std::optional<BoundingBox> RenderTree::measure(const char* handle_id) const {
  // librsvg walks the whole document for every box it measures, and the
  // same boxes are asked for again as the face's pictures are sized and drawn.
  const auto [known, added] = measured_.try_emplace(handle_id ? handle_id : "");
  if (added) known->second = measure_in_librsvg(handle_id);
  return known->second;
}

std::optional<BoundingBox> RenderTree::measure_in_librsvg(const char* handle_id) const {
  std::optional<FontScope> scope;
  if (has_text_) scope.emplace(*fonts_);
  // Measuring in a viewport the size of the drawing gives boxes in drawing coordinates.
  RsvgRectangle viewport{0, 0, width_, height_};
  RsvgRectangle ink{};
  GError* failure = nullptr;
  // A null handle_id asks librsvg for the whole document.
  if (!rsvg_handle_get_geometry_for_layer(handle_, handle_id, &viewport, &ink, nullptr, &failure)) {
    if (failure) g_error_free(failure);
    return std::nullopt;
  }
  // A box with zero or negative width or height counts as drawing nothing, and so does one with a
  // NaN side.
  if (!(ink.width > 0) || !(ink.height > 0)) return std::nullopt;
  return BoundingBox{static_cast<float>(ink.x), static_cast<float>(ink.y), static_cast<float>(ink.x + ink.width),
                     static_cast<float>(ink.y + ink.height)};
}

std::optional<BoundingBox> RenderTree::bounding_box(const RenderNode& node) const {
  return measure(node.handle_id.c_str());
}

std::optional<BoundingBox> RenderTree::bounding_box() const { return measure(nullptr); }

Result<void> RenderTree::render(const Transform& transform, Pixmap& pixmap) const {
  return draw(nullptr, transform, pixmap);
}

Result<void> RenderTree::render_node(const RenderNode& node, const Transform& transform, Pixmap& pixmap) const {
  return draw(node.handle_id.c_str(), transform, pixmap);
}

Result<void> RenderTree::draw(const char* handle_id, const Transform& transform, Pixmap& pixmap) const {
  // cairo may pad rows; drawing straight into the pixmap needs rows of exactly width * 4 bytes and
  // a buffer of width * height * 4.
  int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, static_cast<int>(pixmap.width));
  if (stride != static_cast<int>(pixmap.width) * 4 ||
      pixmap.data.size() != std::size_t(pixmap.width) * pixmap.height * 4) {
    return error("Surface size {}x{} is not supported", pixmap.width, pixmap.height);
  }
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      pixmap.data.data(), CAIRO_FORMAT_ARGB32, static_cast<int>(pixmap.width), static_cast<int>(pixmap.height), stride);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    std::string why = cairo_status_to_string(cairo_surface_status(surface));
    cairo_surface_destroy(surface);
    return Error{why};
  }
  // The pixmap's pixels are converted to cairo's layout so drawing goes over the existing content,
  // and converted back afterwards.
  argb32_from_rgba(pixmap);
  cairo_t* cr = cairo_create(surface);
  // Transform's a to f are in cairo's xx, yx, xy, yy, x0, y0 order.
  cairo_matrix_t matrix{transform.a, transform.b, transform.c, transform.d, transform.e, transform.f};
  cairo_set_matrix(cr, &matrix);
  RsvgRectangle viewport{0, 0, width_, height_};
  GError* failure = nullptr;
  gboolean drawn;
  {
    std::optional<FontScope> scope;
    if (has_text_) scope.emplace(*fonts_);
    drawn = handle_id ? rsvg_handle_render_layer(handle_, cr, handle_id, &viewport, &failure)
                      : rsvg_handle_render_document(handle_, cr, &viewport, &failure);
  }
  cairo_destroy(cr);
  // Flushed before destroying so every write has reached the pixmap's buffer.
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
  // The conversion back runs whether or not librsvg succeeded, leaving the pixmap in its own
  // layout on either path.
  rgba_from_argb32(pixmap.data.data(), std::size_t{pixmap.width} * 4, pixmap);
  if (!drawn) return Error{take_message(failure, "the drawing could not be rendered")};
  return {};
}

}  // namespace quillmere::core::svg
