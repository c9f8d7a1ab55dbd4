#include "svg/raster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "support/files.h"
#include "support/log_capture.h"
#include "support/whole_picture.h"
#include "svg/xml.h"

#include <fontconfig/fontconfig.h>

namespace quillmere::core::svg {
namespace {

using testing::read_fixture;
using testing::uncut_picture;
using testing::whole_picture;

// An SVG document with these root attributes and content.
std::string svg(std::string_view attributes, std::string_view content = "") {
  return fmt::format(R"(<svg xmlns="http://www.w3.org/2000/svg" {}>{}</svg>)", attributes, content);
}

RenderTree parse(std::string_view text) {
  auto tree = parse_svg_tree(text);
  if (!tree) ADD_FAILURE() << tree.message();
  return std::move(*tree);
}

struct Rgba {
  int r, g, b, a;
  friend bool operator==(const Rgba&, const Rgba&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Rgba& p) {
    return out << "(" << p.r << ", " << p.g << ", " << p.b << ", " << p.a << ")";
  }
};

Rgba at(const Pixmap& pixmap, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = pixmap.pixel(x, y);
  return {p[0], p[1], p[2], p[3]};
}

// The smallest box around the pixels with any alpha, as left, top, right,
// bottom (exclusive); all zero when none.
std::array<std::uint32_t, 4> painted_box(const Pixmap& pixmap) {
  std::uint32_t l = pixmap.width, t = pixmap.height, r = 0, b = 0;
  for (std::uint32_t y = 0; y < pixmap.height; ++y) {
    for (std::uint32_t x = 0; x < pixmap.width; ++x) {
      if (pixmap.pixel(x, y)[3] == 0) continue;
      l = std::min(l, x), t = std::min(t, y), r = std::max(r, x + 1), b = std::max(b, y + 1);
    }
  }
  if (r == 0) return {0, 0, 0, 0};
  return {l, t, r, b};
}

// ---------------------------------------------------------------------------
// Fitting a drawing

struct FitCase {
  const char* name;
  std::string root;  // root attributes
  std::uint32_t width, height;
  std::uint32_t expected_width, expected_height;
};

TEST(RasterizeToFit, SizesThePixmapByTheLimitingSide) {
  const FitCase cases[] = {
      {"wide drawing, cut toward zero", R"(width="1081.62" height="596")", 800, 600, 800, 440},
      {"tall drawing", R"(width="100" height="400")", 800, 600, 150, 600},
      {"viewBox size without width and height", R"(viewBox="0 0 200 100")", 100, 100, 100, 50},
      {"no size at all is 100 by 100", "", 50, 80, 50, 50},
      {"physical units at 96 dpi", R"(width="2in" height="1in")", 192, 192, 192, 96},
      {"percentages of the viewBox", R"(width="50%" viewBox="0 0 200 100")", 100, 100, 100, 100},
      {"grows small drawings", R"(width="10" height="5")", 1000, 1000, 1000, 500},
      // 1920 / 777.7 * 777.7 is 1919.9999 in 32-bit floats.
      {"32-bit float product", R"(width="777.7" height="100")", 1920, 1080, 1919, 246},
      // However thin it comes out, a drawing keeps a pixel a side.
      {"too thin for one pixel", R"(width="1000" height="1")", 100, 100, 100, 1},
      {"the smallest box", R"(width="1081.62" height="596")", 1, 1, 1, 1},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto pixmap = rasterize_to_fit(svg(c.root), c.width, c.height);
    ASSERT_TRUE(pixmap) << pixmap.message();
    EXPECT_EQ(pixmap->width, c.expected_width);
    EXPECT_EQ(pixmap->height, c.expected_height);
    EXPECT_EQ(pixmap->data.size(), std::size_t(c.expected_width) * c.expected_height * 4);
  }
}

TEST(RasterizeToFit, FailsWithoutAPixmapToDrawInto) {
  const FitCase cases[] = {
      {"zero width", R"(width="10" height="10")", 0, 100, 0, 0},
      {"zero height", R"(width="10" height="10")", 100, 0, 0, 0},
      {"zero-sized drawing", R"(width="0" height="10")", 100, 100, 0, 0},
      {"beyond what cairo can hold", R"(width="40000" height="10")", 40000, 40000, 0, 0},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto pixmap = rasterize_to_fit(svg(c.root), c.width, c.height);
    ASSERT_FALSE(pixmap);
    EXPECT_EQ(pixmap.message(), "Failed to create pixmap");
  }
}

TEST(RasterizeToFit, ParseFailuresCarryTheReadersDescription) {
  std::string broken = R"(<svg xmlns="http://www.w3.org/2000/svg"><g></svg>)";
  auto pixmap = rasterize_to_fit(broken, 10, 10);
  ASSERT_FALSE(pixmap);
  EXPECT_EQ(pixmap.message(), "Failed to parse SVG: " + XmlDocument::parse(broken).message());

  auto not_svg = rasterize_to_fit("<html/>", 10, 10);
  ASSERT_FALSE(not_svg);
  EXPECT_TRUE(not_svg.message().starts_with("Failed to parse SVG: ")) << not_svg.message();
  EXPECT_GT(not_svg.message().size(), std::string("Failed to parse SVG: ").size());
}

TEST(RasterizeToFit, DrawingFillsThePixmapFromItsTopLeftCorner) {
  // Squares in two corners of a viewBox drawing scaled by 2.
  auto pixmap = rasterize_to_fit(svg(R"(viewBox="0 0 50 20")", R"(<rect width="5" height="5" fill="#000"/>
      <rect x="45" y="15" width="5" height="5" fill="#000"/>)"),
                                 100, 100);
  ASSERT_TRUE(pixmap) << pixmap.message();
  ASSERT_EQ(pixmap->width, 100u);
  ASSERT_EQ(pixmap->height, 40u);
  EXPECT_EQ(at(*pixmap, 0, 0).a, 255);
  EXPECT_EQ(at(*pixmap, 9, 9).a, 255);
  EXPECT_EQ(at(*pixmap, 10, 10).a, 0);
  EXPECT_EQ(at(*pixmap, 99, 39).a, 255);
  EXPECT_EQ(at(*pixmap, 89, 29).a, 0);
}

TEST(RasterizeToFit, ViewBoxOfAnotherShapeIsCentredInTheDrawing) {
  // A square viewBox in a 200 x 100 drawing stands in its middle 100 x 100.
  auto pixmap = rasterize_to_fit(
      svg(R"(width="200" height="100" viewBox="0 0 10 10")", R"(<rect width="10" height="10" fill="#000"/>)"), 200,
      100);
  ASSERT_TRUE(pixmap) << pixmap.message();
  EXPECT_EQ(painted_box(*pixmap), (std::array<std::uint32_t, 4>{50, 0, 150, 100}));
}

TEST(RasterizeToFit, PixelsAreRgbaWithPremultipliedColour) {
  struct Case {
    const char* fill;
    Rgba expected;
  } cases[] = {
      {R"(fill="#ff0000")", {255, 0, 0, 255}},
      {R"(fill="#00ff00")", {0, 255, 0, 255}},
      {R"(fill="#0000ff")", {0, 0, 255, 255}},
      {R"(fill="#204080")", {0x20, 0x40, 0x80, 255}},
      {R"(fill="#ff8000" fill-opacity="0.5")", {128, 64, 0, 128}},
      {R"(fill="#ffffff" opacity="0.25")", {64, 64, 64, 64}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fill);
    auto pixmap = rasterize_to_fit(
        svg(R"(width="4" height="4")", fmt::format(R"(<rect width="4" height="4" {}/>)", c.fill)), 4, 4);
    ASSERT_TRUE(pixmap) << pixmap.message();
    Rgba pixel = at(*pixmap, 2, 2);
    EXPECT_NEAR(pixel.r, c.expected.r, 1) << pixel;
    EXPECT_NEAR(pixel.g, c.expected.g, 1) << pixel;
    EXPECT_NEAR(pixel.b, c.expected.b, 1) << pixel;
    EXPECT_NEAR(pixel.a, c.expected.a, 1) << pixel;
  }
}

TEST(RasterizeToFit, UntouchedPixelsStayFullyTransparent) {
  auto pixmap = rasterize_to_fit(svg(R"(width="10" height="10")"), 10, 10);
  ASSERT_TRUE(pixmap) << pixmap.message();
  EXPECT_EQ(painted_box(*pixmap), (std::array<std::uint32_t, 4>{0, 0, 0, 0}));
  for (std::uint8_t byte : pixmap->data) ASSERT_EQ(byte, 0);
}

TEST(RasterizeLayers, KeepsEmptyEntriesAndSizesAllAlike) {
  std::string root = R"(width="300" height="150")";
  std::vector<std::optional<std::string>> layers = {svg(root, R"(<rect width="300" height="150" fill="#123456"/>)"),
                                                    std::nullopt,
                                                    svg(root, R"(<circle cx="150" cy="75" r="10" fill="#fff"/>)")};
  auto pixmaps = rasterize_layers(layers, 100, 100);
  ASSERT_TRUE(pixmaps) << pixmaps.message();
  ASSERT_EQ(pixmaps->size(), 3u);
  ASSERT_TRUE((*pixmaps)[0]);
  EXPECT_FALSE((*pixmaps)[1]);
  ASSERT_TRUE((*pixmaps)[2]);
  for (std::size_t i : {0u, 2u}) {
    EXPECT_EQ((*pixmaps)[i]->width, 100u);
    EXPECT_EQ((*pixmaps)[i]->height, 50u);
  }
  EXPECT_EQ(at(*(*pixmaps)[0], 0, 0), (Rgba{0x12, 0x34, 0x56, 255}));
  EXPECT_EQ(at(*(*pixmaps)[2], 50, 25), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(at(*(*pixmaps)[2], 0, 0).a, 0);
}

TEST(RasterizeLayers, TheFirstFailingLayerFailsTheList) {
  std::vector<std::optional<std::string>> layers = {svg(R"(width="10" height="10")"), std::string("<svg"),
                                                    std::string("not xml either")};
  auto pixmaps = rasterize_layers(layers, 10, 10);
  ASSERT_FALSE(pixmaps);
  EXPECT_EQ(pixmaps.message(), "Failed to parse SVG: " + XmlDocument::parse("<svg").message());

  auto too_small = rasterize_layers({svg(R"(width="10" height="10")")}, 0, 10);
  ASSERT_FALSE(too_small);
  EXPECT_EQ(too_small.message(), "Failed to create pixmap");

  auto none = rasterize_layers({}, 10, 10);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

// ---------------------------------------------------------------------------
// Groups on their own

class RasterFrames : public ::testing::Test {
 protected:
  RenderTree tree = parse(read_fixture("raster_frames.svg"));
};

TEST_F(RasterFrames, TheFirstDrawnNodeWinsOverAnEarlierOneInDefs) {
  // The drawn group, not the outline in defs; its use still draws the outline.
  const RenderNode* node = tree.find_node("digit_0");
  ASSERT_NE(node, nullptr);
  EXPECT_TRUE(node->is_group());
  auto box = tree.bounding_box(*node);
  ASSERT_TRUE(box);
  EXPECT_EQ(*box, (BoundingBox{110, 55, 130, 65}));

  auto frame = rasterize_frame(tree, "digit_1", 1);
  ASSERT_TRUE(frame) << frame.message();
  EXPECT_EQ(frame->origin, (Point{140, 50}));
  EXPECT_EQ(frame->pixmap.width, 10u);
  EXPECT_EQ(frame->pixmap.height, 20u);
  EXPECT_EQ(at(frame->pixmap, 5, 10), (Rgba{0, 255, 0, 255}));
}

TEST_F(RasterFrames, FrameIsCutToTheGroupAtItsScale) {
  auto frame = rasterize_frame(tree, "digit_0", 2.5f);
  ASSERT_TRUE(frame) << frame.message();
  EXPECT_EQ(frame->pixmap.width, 50u);
  EXPECT_EQ(frame->pixmap.height, 25u);
  EXPECT_EQ(frame->origin, (Point{110, 55}));
  EXPECT_EQ(frame->content_min, (Point{110, 55}));
  EXPECT_EQ(frame->content_max, (Point{130, 65}));
  EXPECT_EQ(at(frame->pixmap, 0, 0), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(at(frame->pixmap, 49, 24), (Rgba{255, 0, 0, 255}));
}

TEST_F(RasterFrames, OnePixelOfContentGivesAContentBoxOnePixelWide) {
  // A 0.5 x 0.5 square inside one pixel: a quarter covered, alpha about 64.
  auto frame = rasterize_frame(tree, "speck", 1);
  ASSERT_TRUE(frame) << frame.message();
  EXPECT_EQ(frame->pixmap.width, 1u);
  EXPECT_EQ(frame->pixmap.height, 1u);
  EXPECT_EQ(frame->origin, (Point{60.25f, 30.25f}));
  EXPECT_EQ(frame->content_min, (Point{60.25f, 30.25f}));
  EXPECT_EQ(frame->content_max, (Point{61.25f, 31.25f}));

  auto scaled = rasterize_frame(tree, "speck", 4);
  ASSERT_TRUE(scaled) << scaled.message();
  EXPECT_EQ(scaled->pixmap.width, 2u);
  EXPECT_FLOAT_EQ(scaled->content_max.x - scaled->content_min.x, 0.5f);
}

TEST_F(RasterFrames, GroupFailuresNameTheIdPlain) {
  struct Case {
    const char* id;
    std::string expected;
  } cases[] = {
      {"nothing_here", "Element 'nothing_here' not found in SVG"},
      {"", "Element '' not found in SVG"},
      {"plate", "Element 'plate' must be a group <g>"},
      {"hidden", "Element 'hidden' not found in SVG"},
      {"empty", "Element 'empty' has no visible area"},
      {"faint", "Element 'faint' has no visible area"},  // alpha below 16 everywhere
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto frame = rasterize_frame(tree, c.id, 1);
    ASSERT_FALSE(frame);
    EXPECT_EQ(frame.message(), c.expected);
  }
  // In place, a faint group is drawn as it is: only the frame cut asks for
  // visible pixels.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto pixmap = rasterize_element(tree, c.id, 200, 100);
    if (std::string_view(c.id) == "faint") {
      EXPECT_TRUE(pixmap) << pixmap.message();
      continue;
    }
    ASSERT_FALSE(pixmap);
    EXPECT_EQ(pixmap.message(), c.expected);
  }
}

TEST_F(RasterFrames, ElementIsDrawnAloneWhereItLiesInTheFittedDrawing) {
  auto corner = rasterize_element(tree, "corner", 100, 100);
  ASSERT_TRUE(corner) << corner.message();
  EXPECT_EQ(corner->width, 100u);
  EXPECT_EQ(corner->height, 50u);
  EXPECT_EQ(painted_box(whole_picture(*corner)), (std::array<std::uint32_t, 4>{95, 45, 100, 50}));

  // Groups rendered one by one overlay the drawing without any offset.
  auto digits = rasterize_element(tree, "digits", 100, 100);
  ASSERT_TRUE(digits) << digits.message();
  const Pixmap digits_whole = whole_picture(*digits), corner_whole = whole_picture(*corner);
  auto whole = rasterize_to_fit(read_fixture("raster_frames.svg"), 100, 100);
  ASSERT_TRUE(whole) << whole.message();
  for (std::uint32_t y = 0; y < 50; ++y) {
    for (std::uint32_t x = 50; x < 100; ++x) {  // the right half holds only these two groups
      Rgba a = at(digits_whole, x, y), b = at(corner_whole, x, y), w = at(*whole, x, y);
      ASSERT_EQ((Rgba{a.r + b.r, a.g + b.g, a.b + b.b, a.a + b.a}), w) << x << "," << y;
    }
  }
  auto smallest = rasterize_element(tree, "corner", 1, 1);
  ASSERT_TRUE(smallest) << smallest.message();
  EXPECT_EQ(smallest->width, 1u);
  EXPECT_EQ(smallest->height, 1u);
  EXPECT_EQ(smallest->pixmap.width, 1u);
  auto too_small = rasterize_element(tree, "corner", 1, 0);
  ASSERT_FALSE(too_small);
  EXPECT_EQ(too_small.message(), "Failed to create pixmap");
}

TEST(ElementInk, KeepsOnlyTheInkBoxWithTheWholePicturesVeryPixels) {
  // Antialiased edges at fractions of a pixel, a stroke, a turned group, one
  // reaching over the drawing's edge, one wholly outside it, and a blur that
  // reaches beyond the box librsvg measures.
  const std::string text = svg(R"(width="200" height="100")", R"svg(
      <defs><filter id="soft" x="-1" y="-1" width="3" height="3"><feGaussianBlur stdDeviation="4"/></filter></defs>
      <g id="hand"><rect x="97.3" y="10.6" width="5.1" height="40.2" fill="#e02020"/></g>
      <g id="ring"><circle cx="60.5" cy="60.25" r="12.3" fill="none" stroke="#20a0e0" stroke-width="3"/></g>
      <g id="turned" transform="rotate(33 150 50)">
        <rect x="140" y="20" width="8" height="50" fill="#f0f020" opacity="0.7"/></g>
      <g id="edge"><rect x="190" y="-5" width="30" height="30" fill="#40ff40"/></g>
      <g id="away"><rect x="300" y="20" width="10" height="10" fill="#ffffff"/></g>
      <g id="blurred"><rect x="20" y="20" width="10" height="10" fill="#8040ff" filter="url(#soft)"/></g>)svg");
  const RenderTree tree = parse(text);
  struct Size {
    std::uint32_t width, height;
  } sizes[] = {{200, 100}, {333, 161}, {1921, 1083}, {57, 31}};
  for (const char* id : {"hand", "ring", "turned", "edge", "away", "blurred"}) {
    for (const Size& size : sizes) {
      SCOPED_TRACE(fmt::format("{} at {}x{}", id, size.width, size.height));
      auto image = rasterize_element(tree, id, size.width, size.height);
      ASSERT_TRUE(image) << image.message();
      const Pixmap want = uncut_picture(tree, id, size.width, size.height);
      ASSERT_EQ(image->width, want.width);
      ASSERT_EQ(image->height, want.height);
      ASSERT_LE(image->x + image->pixmap.width, want.width);
      ASSERT_LE(image->y + image->pixmap.height, want.height);
      EXPECT_TRUE(whole_picture(*image).data == want.data);
      const bool whole = image->pixmap.width == want.width && image->pixmap.height == want.height;
      // Only the blur is drawn whole; the others keep their ink box.
      EXPECT_EQ(whole, std::string_view(id) == "blurred");
    }
  }
}

// ---------------------------------------------------------------------------
// The render tree

TEST(RenderTree, ShadowedDrawnNodesGetTheirOwnNameWithoutTakingOthers) {
  // Our internal name for the shadowed group must not capture the element
  // that already carries that name, and references keep reaching the first.
  RenderTree tree = parse(svg(R"(width="100" height="100" xmlns:xlink="http://www.w3.org/1999/xlink")", R"svg(
      <defs><rect id="a" width="4" height="4"/></defs>
      <g id="quillmere-id-0"><rect x="80" y="80" width="10" height="10"/></g>
      <g id="a" transform="translate(10 10)"><use xlink:href="#a"/></g>
      <g id="b#c"><rect x="40" y="40" width="2" height="2"/></g>)svg"));
  struct Case {
    const char* id;
    BoundingBox expected;
  } cases[] = {{"a", {10, 10, 14, 14}}, {"quillmere-id-0", {80, 80, 90, 90}}, {"b#c", {40, 40, 42, 42}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const RenderNode* node = tree.find_node(c.id);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->id, c.id);
    EXPECT_EQ(tree.bounding_box(*node), c.expected);
  }
}

TEST(RenderTree, FaceOfManyFramesRendersEveryFrameFromOneTree) {
  // Like a face's frame sets: outlines in defs under the ids of the drawn
  // frame groups, each group drawing its outline through use.
  constexpr int kFrames = 240;
  std::string content = "<defs>";
  for (int i = 0; i < kFrames; ++i) {
    content += fmt::format(R"(<path id="digit_{}" d="M0 0h{}v8h-{}z"/>)", i, 2 + i % 5, 2 + i % 5);
  }
  content += "</defs>";
  for (int i = 0; i < kFrames; ++i) {
    content += fmt::format(R"svg(<g id="digit_{}" transform="translate({} {})"><use xlink:href="#digit_{}"/></g>)svg",
                           i, (i % 20) * 10, (i / 20) * 10, i);
  }
  RenderTree tree = parse(svg(R"(width="200" height="120" xmlns:xlink="http://www.w3.org/1999/xlink")", content));
  for (int i = 0; i < kFrames; ++i) {
    auto frame = rasterize_frame(tree, fmt::format("digit_{}", i), 2);
    ASSERT_TRUE(frame) << i << ": " << frame.message();
    float x = (i % 20) * 10, y = (i / 20) * 10;
    ASSERT_EQ(frame->origin, (Point{x, y})) << i;
    ASSERT_EQ(frame->content_max, (Point{x + 2 + i % 5, y + 8})) << i;
    ASSERT_EQ(frame->pixmap.width, 2u * (2 + i % 5)) << i;
  }
}

TEST(RenderTree, HostileDocumentsAreRefusedWithoutHarm) {
  std::string deep = R"(<svg xmlns="http://www.w3.org/2000/svg">)";
  for (int i = 0; i < 100000; ++i) deep += "<g>";
  deep += "<rect width='1' height='1'/>";
  for (int i = 0; i < 100000; ++i) deep += "</g>";
  deep += "</svg>";
  std::string bomb = R"(<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY a "aaaaaaaaaaaaaaaaaaaa">)";
  std::string previous = "a";
  for (char name = 'b'; name <= 'k'; ++name) {
    bomb += fmt::format(R"(<!ENTITY {} "&{};&{};&{};&{};&{};&{};&{};&{};&{};&{};">)", name, previous, previous,
                        previous, previous, previous, previous, previous, previous, previous, previous);
    previous = std::string(1, name);
  }
  bomb += R"(]><svg xmlns="http://www.w3.org/2000/svg"><text>&k;</text></svg>)";
  for (const std::string* text : {&deep, &bomb}) {
    auto pixmap = rasterize_to_fit(*text, 10, 10);
    ASSERT_FALSE(pixmap);
    EXPECT_TRUE(pixmap.message().starts_with("Failed to parse SVG: ")) << pixmap.message();
  }
  // Nesting that librsvg takes is drawn.
  std::string nested = R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4">)";
  for (int i = 0; i < 200; ++i) nested += "<g>";
  nested += "<rect width='4' height='4'/>";
  for (int i = 0; i < 200; ++i) nested += "</g>";
  nested += "</svg>";
  auto pixmap = rasterize_to_fit(nested, 4, 4);
  ASSERT_TRUE(pixmap) << pixmap.message();
  EXPECT_EQ(at(*pixmap, 2, 2).a, 255);
}

TEST(RenderTree, OnlyDrawnElementsAreNodes) {
  RenderTree tree = parse(svg(R"(width="100" height="100" xmlns:q="urn:elsewhere")", R"(
      <defs><g id="in_defs"><rect width="5" height="5"/></g></defs>
      <clipPath id="clip"><rect id="in_clip" width="5" height="5"/></clipPath>
      <symbol id="symbol"><rect id="in_symbol" width="5" height="5"/></symbol>
      <mask id="mask"><rect id="in_mask" width="5" height="5"/></mask>
      <metadata><g id="in_metadata"/></metadata>
      <q:g id="foreign"><rect id="in_foreign" width="5" height="5"/></q:g>
      <g display="none"><rect id="in_hidden" width="5" height="5"/></g>
      <g id="drawn"><a id="link"><rect id="in_link" width="5" height="5"/></a></g>
      <text id="words">Hi<tspan id="part">!</tspan></text>)"));
  for (const char* id : {"in_defs", "clip", "in_clip", "symbol", "in_symbol", "mask", "in_mask", "in_metadata",
                         "foreign", "in_foreign", "in_hidden", "part"}) {
    EXPECT_EQ(tree.find_node(id), nullptr) << id;
  }
  for (const char* id : {"drawn", "link", "in_link", "words"}) EXPECT_NE(tree.find_node(id), nullptr) << id;
  EXPECT_TRUE(tree.find_node("drawn")->is_group());
  EXPECT_FALSE(tree.find_node("link")->is_group());
  EXPECT_EQ(tree.find_node("in_link")->name, "rect");
}

TEST(RenderTree, AbsoluteTransformPlacesTheNodeAsTheRendererDoes) {
  // In each drawing the node "box" draws the rectangle (0, 0)-(4, 2) of its
  // own units; its absolute transform must carry those corners to the box
  // librsvg measures.
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"groups in a scaled viewBox", svg(R"(width="200" height="200" viewBox="0 0 100 100")", R"svg(
         <g transform="translate(10 5)"><g transform="scale(2)">
           <g id="box" transform="translate(3,4) rotate(90)"><rect width="4" height="2"/></g></g></g>)svg")},
      {"viewBox aligned to the lower left",
       svg(R"(width="300" height="100" viewBox="0 0 10 10" preserveAspectRatio="xMinYMax meet")",
           R"svg(<g id="box" transform="translate(6 8)"><rect width="4" height="2"/></g>)svg")},
      {"viewBox stretched", svg(R"(width="300" height="100" viewBox="0 0 10 10" preserveAspectRatio="none")",
                                R"svg(<g id="box"><rect width="4" height="2"/></g>)svg")},
      {"nested viewport", svg(R"(width="100" height="100")", R"svg(
         <svg x="50%" y="10" width="40" height="40" viewBox="0 0 10 10">
           <g id="box" transform="translate(1 1)"><rect width="4" height="2"/></g></svg>)svg")},
      {"use with x and y", svg(R"(width="100" height="100" xmlns:xlink="http://www.w3.org/1999/xlink")", R"svg(
         <defs><rect id="r" width="4" height="2"/></defs>
         <g transform="scale(3)"><use id="box" xlink:href="#r" x="5" y="7" transform="translate(1 0)"/></g>)svg")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderTree tree = parse(c.text);
    const RenderNode* node = tree.find_node("box");
    ASSERT_NE(node, nullptr);
    auto box = tree.bounding_box(*node);
    ASSERT_TRUE(box);
    Point a = node->abs_transform.apply({0, 0}), b = node->abs_transform.apply({4, 2});
    EXPECT_NEAR(std::min(a.x, b.x), box->left, 1e-3);
    EXPECT_NEAR(std::max(a.x, b.x), box->right, 1e-3);
    EXPECT_NEAR(std::min(a.y, b.y), box->top, 1e-3);
    EXPECT_NEAR(std::max(a.y, b.y), box->bottom, 1e-3);
  }
  RenderTree tree = parse(cases[0].text);
  EXPECT_EQ(tree.find_node("box")->transform.apply({1, 0}), (Point{3, 5}));  // its own transform alone
  EXPECT_EQ(tree.bounding_box(*tree.find_node("box")), (BoundingBox{24, 26, 32, 42}));
}

TEST(RenderTree, RendersWithAGivenTransformOverThePixmapsContent) {
  RenderTree tree = parse(svg(R"(width="10" height="10")", R"(<rect width="10" height="10" fill="#fff"/>)"));
  auto pixmap = make_pixmap(40, 20);
  ASSERT_TRUE(pixmap);
  for (std::uint32_t x = 0; x < 40; ++x) {
    for (std::uint32_t y = 0; y < 20; ++y) std::copy_n("\x00\x00\x80\xff", 4, pixmap->pixel(x, y));
  }
  ASSERT_TRUE(tree.render(Transform::translate(20, 5) * Transform::scale(0.5, 1), *pixmap));
  EXPECT_EQ(at(*pixmap, 22, 10), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(at(*pixmap, 19, 10), (Rgba{0, 0, 128, 255}));  // the blue background outside stays
  EXPECT_EQ(at(*pixmap, 25, 10), (Rgba{0, 0, 128, 255}));
  EXPECT_EQ(tree.bounding_box(), (BoundingBox{0, 0, 10, 10}));
}

TEST(RenderTree, TextTriggersTheSystemFonts) {
  struct Case {
    const char* name;
    std::string text;
    bool system_fonts;
  } cases[] = {
      {"text element", svg("", "<text>Hi</text>"), true},
      {"tspan only", svg("", "<g><tspan>Hi</tspan></g>"), true},
      {"only in a comment", svg("", "<!-- <text> --><rect width='1' height='1'/>"), true},
      {"no text", svg("", "<rect width='1' height='1'/>"), false},
      {"prefixed text element", R"(<s:svg xmlns:s="http://www.w3.org/2000/svg"><s:text y="10">Hi</s:text></s:svg>)",
       false},
      {"upper case", svg("", "<!-- <TEXT> -->"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderTree tree = parse(c.text);
    EXPECT_EQ(&tree.fonts() == &FontDatabase::system(), c.system_fonts);
  }
}

// The database is built once per process, so its log line and the parses
// that must not build it are checked in a fresh process of their own.
TEST(FontDatabaseDeathTest, BuiltOnceByTheFirstParseWithText) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        testing::LogCapture capture("debug");
        bool ok = !FontDatabase::system_built();
        (void)rasterize_to_fit(R"(<s:svg xmlns:s="http://www.w3.org/2000/svg"><s:text>Hi</s:text></s:svg>)", 10, 10);
        (void)rasterize_to_fit(svg(R"(width="10" height="10")"), 10, 10);
        ok = ok && !FontDatabase::system_built();
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i) {
          threads.emplace_back([] { (void)rasterize_to_fit(svg("", "<!-- <text -->"), 10, 10); });
        }
        for (auto& thread : threads) thread.join();
        ok = ok && FontDatabase::system_built();
        auto lines = capture.messages(log::Level::Debug, "quillmere_core::svg::raster");
        ok = ok && lines.size() == 1 &&
             lines[0] == fmt::format("Loaded system fonts: {} faces", FontDatabase::system().face_count());
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(FontDatabase, GenericFamiliesLeadToTheirFaces) {
  const FontDatabase& fonts = FontDatabase::system();
  EXPECT_GT(fonts.face_count(), 0u);  // the build installs fonts-dejavu-core
  struct Generic {
    const char* family;
    const char* preferred;
  } generics[] = {{"serif", "Times New Roman"},
                  {"sans-serif", "Arial"},
                  {"cursive", "Comic Sans MS"},
                  {"fantasy", "Impact"},
                  {"monospace", "Courier New"}};
  for (const Generic& g : generics) {
    SCOPED_TRACE(g.family);
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(g.family));
    FcConfigSubstitute(fonts.config(), pattern, FcMatchPattern);
    FcChar8* first = nullptr;
    ASSERT_EQ(FcPatternGetString(pattern, FC_FAMILY, 0, &first), FcResultMatch);
    EXPECT_STREQ(reinterpret_cast<const char*>(first), g.preferred);
    FcPatternDestroy(pattern);
  }
}

TEST(RenderTree, TextIsLaidOutWithTheSystemFonts) {
  auto pixmap = rasterize_to_fit(
      svg(R"(width="200" height="40")", R"(<text x="10" y="30" font-family="sans-serif" font-size="24">Hello</text>)"),
      200, 40);
  ASSERT_TRUE(pixmap) << pixmap.message();
  auto box = painted_box(*pixmap);
  EXPECT_GE(box[0], 10u);
  EXPECT_GT(box[2] - box[0], 40u);  // five letters of 24 pixels
  EXPECT_LE(box[3], 36u);
}

TEST(RenderTree, ThreadsRasteriseAtOnce) {
  std::string drawing = read_fixture("raster_frames.svg");
  std::string words = svg(R"(width="200" height="40")", R"(<text x="10" y="30" font-size="24">Tindravel</text>)");
  auto expected_drawing = rasterize_to_fit(drawing, 150, 150);
  auto expected_words = rasterize_to_fit(words, 200, 40);
  ASSERT_TRUE(expected_drawing && expected_words);
  std::vector<std::thread> threads;
  std::vector<int> failures(6, 0);
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      RenderTree tree = parse(drawing);
      for (int i = 0; i < 10; ++i) {
        auto a = rasterize_to_fit(t % 2 ? words : drawing, t % 2 ? 200 : 150, t % 2 ? 40 : 150);
        const Pixmap& expected = t % 2 ? *expected_words : *expected_drawing;
        if (!a || a->data != expected.data) ++failures[t];
        if (!rasterize_frame(tree, "digit_0", 2)) ++failures[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 6; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

// ---------------------------------------------------------------------------
// Helpers

TEST(ToPixelsSaturating, CutsTowardZeroWithinUnsigned32Bits) {
  struct Case {
    float value;
    std::uint32_t expected;
  } cases[] = {{0.f, 0},
               {0.99f, 0},
               {1.f, 1},
               {440.82f, 440},
               {-3.f, 0},
               {NAN, 0},
               {INFINITY, 4294967295u},
               {5e9f, 4294967295u},
               {4294967040.f, 4294967040u}};
  for (const Case& c : cases) EXPECT_EQ(to_pixels_saturating(c.value), c.expected) << c.value;
}

TEST(ParseTransformList, ReadsSvgTransformLists) {
  struct Case {
    const char* text;
    std::optional<Transform> expected;
  } cases[] = {
      {"", Transform{}},
      {"  ", Transform{}},
      {"translate(10)", Transform::translate(10, 0)},
      {"translate(10,-2.5e1)", Transform::translate(10, -25)},
      {"scale(2) translate(1 1)", Transform{2, 0, 0, 2, 2, 2}},
      {"scale(2 , 3),translate(+1 .5)", Transform{2, 0, 0, 3, 2, 1.5}},
      {"matrix(1 2 3 4 5 6)", Transform{1, 2, 3, 4, 5, 6}},
      {"translate(1", std::nullopt},
      {"translate(1 2 3)", std::nullopt},
      {"spin(4)", std::nullopt},
      {"scale()", std::nullopt},
      {"translate(1e)", std::nullopt},
      {"translate(nan)", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_transform_list(c.text), c.expected);
  }
  auto rotated = parse_transform_list("rotate(90 10 0)");
  ASSERT_TRUE(rotated);
  Point p = rotated->apply({10, 5});
  EXPECT_NEAR(p.x, 5, 1e-5);
  EXPECT_NEAR(p.y, 0, 1e-5);
}

}  // namespace
}  // namespace quillmere::core::svg
