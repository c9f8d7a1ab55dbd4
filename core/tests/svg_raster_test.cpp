/*
 * Checks how SVG text becomes RGBA pixmaps. rasterize_to_fit scales a whole drawing into a
 * limiting box, and rasterize_part_to_fit draws one region of that same fitted picture into a
 * reusable pixmap. rasterize_layers fits a list of drawings alike, while rasterize_frame and
 * rasterize_element draw single groups of a parsed RenderTree. Documents come from svg(), which
 * wraps root attributes and content, or from fixture files. Pixels are compared through at,
 * painted_box and whole_picture, the last putting a cut element image back at its place, so parts
 * and elements can be checked byte for byte against the whole fitted picture.
 */
#include "svg/raster.h"

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/svg_pictures.h"
#include "support/whole_picture.h"
#include "svg/xml.h"

namespace quillmere::core::svg {
namespace {

using testing::at;
using testing::painted_box;
using testing::parse;
using testing::read_fixture;
using testing::Rgba;
using testing::svg;
using testing::uncut_picture;
using testing::whole_picture;

// ---------------------------------------------------------------------------
// Fitting a drawing

struct FitCase {
  // Label handed to SCOPED_TRACE so a failing row names itself.
  const char* name;
  // Written into the root svg element by svg(); an empty string gives a drawing with no size of
  // its own.
  std::string root;  // root attributes
  // The box the pixmap must fit in.
  std::uint32_t width, height;
  // Read only by the sizing test; the failure rows set them to zero.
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
    auto pixmap = rasterize_to_fit(svg(c.root), {c.width, c.height});
    ASSERT_TRUE(pixmap) << pixmap.message();
    EXPECT_EQ(pixmap->width, c.expected_width);
    EXPECT_EQ(pixmap->height, c.expected_height);
    // Four bytes per pixel with no row padding.
    EXPECT_EQ(pixmap->data.size(), std::size_t(c.expected_width) * c.expected_height * 4);
  }
}

// A zero side in the limit or in the drawing, and a pixmap too large to create, all end in the
// same message.
TEST(RasterizeToFit, FailsWithoutAPixmapToDrawInto) {
  const FitCase cases[] = {
      {"zero width", R"(width="10" height="10")", 0, 100, 0, 0},
      {"zero height", R"(width="10" height="10")", 100, 0, 0, 0},
      {"zero-sized drawing", R"(width="0" height="10")", 100, 100, 0, 0},
      {"beyond what cairo can hold", R"(width="40000" height="10")", 40000, 40000, 0, 0},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto pixmap = rasterize_to_fit(svg(c.root), {c.width, c.height});
    ASSERT_FALSE(pixmap);
    EXPECT_EQ(pixmap.message(), "Failed to create pixmap");
  }
}

// Malformed XML reports the XML reader's own message after the prefix. Well-formed XML that is not
// SVG is only checked for the prefix and for some description after it.
TEST(RasterizeToFit, ParseFailuresCarryTheReadersDescription) {
  std::string broken = R"(<svg xmlns="http://www.w3.org/2000/svg"><g></svg>)";
  auto pixmap = rasterize_to_fit(broken, {10, 10});
  ASSERT_FALSE(pixmap);
  EXPECT_EQ(pixmap.message(), "Failed to parse SVG: " + XmlDocument::parse(broken).message());

  auto not_svg = rasterize_to_fit("<html/>", {10, 10});
  ASSERT_FALSE(not_svg);
  EXPECT_TRUE(not_svg.message().starts_with("Failed to parse SVG: ")) << not_svg.message();
  EXPECT_GT(not_svg.message().size(), std::string("Failed to parse SVG: ").size());
}

// A 50 x 20 viewBox fitted into 100 x 100 scales by 2 to 100 x 40. The first square then covers
// pixels 0 to 9, and the second, at 45..50 by 15..20, covers 90 to 99 by 30 to 39. Pixels (10, 10)
// and (89, 29) lie just outside each square.
TEST(RasterizeToFit, DrawingFillsThePixmapFromItsTopLeftCorner) {
  // Squares in two corners of a viewBox drawing scaled by 2.
  auto pixmap = rasterize_to_fit(svg(R"(viewBox="0 0 50 20")", R"(<rect width="5" height="5" fill="#000"/>
      <rect x="45" y="15" width="5" height="5" fill="#000"/>)"),
                                 {100, 100});
  ASSERT_TRUE(pixmap) << pixmap.message();
  ASSERT_EQ(pixmap->width, 100u);
  ASSERT_EQ(pixmap->height, 40u);
  EXPECT_EQ(at(*pixmap, 0, 0).a, 255);
  EXPECT_EQ(at(*pixmap, 9, 9).a, 255);
  EXPECT_EQ(at(*pixmap, 10, 10).a, 0);
  EXPECT_EQ(at(*pixmap, 99, 39).a, 255);
  EXPECT_EQ(at(*pixmap, 89, 29).a, 0);
}

// A 10 x 10 viewBox in a 200 x 100 drawing scales by 10 to fit the height and is centred, leaving
// 50 pixels on either side. painted_box gives left, top, right and bottom, with the right and
// bottom one past the last painted pixel.
TEST(RasterizeToFit, ViewBoxOfAnotherShapeIsCentredInTheDrawing) {
  // A square viewBox in a 200 x 100 drawing stands in its middle 100 x 100.
  auto pixmap = rasterize_to_fit(
      svg(R"(width="200" height="100" viewBox="0 0 10 10")", R"(<rect width="10" height="10" fill="#000"/>)"),
      {200, 100});
  ASSERT_TRUE(pixmap) << pixmap.message();
  EXPECT_EQ(painted_box(*pixmap), (std::array<std::uint32_t, 4>{50, 0, 150, 100}));
}

// Colour channels are stored already multiplied by alpha, in r, g, b, a order. For example,
// #ff8000 at fill-opacity 0.5 gives 127.5 and 64 with alpha 127.5, read as 128, 64, 0, 128; the
// tolerance of 1 absorbs the rounding.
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
        svg(R"(width="4" height="4")", fmt::format(R"(<rect width="4" height="4" {}/>)", c.fill)), {4, 4});
    ASSERT_TRUE(pixmap) << pixmap.message();
    // The middle pixel is wholly covered, so edge antialiasing cannot change it.
    Rgba pixel = at(*pixmap, 2, 2);
    EXPECT_NEAR(pixel.r, c.expected.r, 1) << pixel;
    EXPECT_NEAR(pixel.g, c.expected.g, 1) << pixel;
    EXPECT_NEAR(pixel.b, c.expected.b, 1) << pixel;
    EXPECT_NEAR(pixel.a, c.expected.a, 1) << pixel;
  }
}

// A drawing with nothing in it leaves every byte zero, colour channels as well as alpha.
TEST(RasterizeToFit, UntouchedPixelsStayFullyTransparent) {
  auto pixmap = rasterize_to_fit(svg(R"(width="10" height="10")"), {10, 10});
  ASSERT_TRUE(pixmap) << pixmap.message();
  EXPECT_EQ(painted_box(*pixmap), (std::array<std::uint32_t, 4>{0, 0, 0, 0}));
  for (std::uint8_t byte : pixmap->data) ASSERT_EQ(byte, 0);
}

// A part of the fitted picture holds the very pixels the whole picture has
// there, at whole and fractional scales, whatever the kept pixmap held: a
// pixmap of the part's size keeps its buffer, any other is replaced.
TEST(RasterizePartToFit, GivesTheWholePicturesPixelsThereIntoAKeptPixmap) {
  // A 40 x 20 viewBox fitted into 40 x 40 stays at scale 1, so the circle's box 4..16 maps onto
  // the same pixel numbers.
  const std::string drawing = svg(R"(viewBox="0 0 40 20")", R"(<circle cx="10" cy="10" r="6" fill="#3a7"/>)");
  const BoundingBox circle{4, 4, 16, 16};
  struct Case {
    const char* name;
    PixelSize box;
    BoundingBox within;
    // Expected part as x, y, width, height. 3, 3, 14, 14 reaches one pixel past each side of the
    // 4..16 box. At scale 0.75 the box becomes 3..12 and the part 2..13, that is 2, 2, 11, 11.
    PixelBox part;
    // The pixmap handed in and filled in place.
    Pixmap kept;
    // Whether the pixmap's buffer address must be the same after the call.
    bool keeps_buffer;
  };
  // Fully opaque bytes make any pixel the call fails to overwrite show up in the comparison below.
  Pixmap inked(14, 14);
  std::fill(inked.data.begin(), inked.data.end(), std::uint8_t{0xff});
  std::vector<Case> cases;
  cases.push_back({"nothing kept", {40, 40}, circle, {3, 3, 14, 14}, Pixmap(), false});
  cases.push_back({"the part's size, fully inked", {40, 40}, circle, {3, 3, 14, 14}, std::move(inked), true});
  cases.push_back({"another size", {40, 40}, circle, {3, 3, 14, 14}, Pixmap(40, 20), false});
  cases.push_back({"three quarters the scale", {30, 30}, circle, {2, 2, 11, 11}, Pixmap(), false});
  // The within box is cut to the 40 x 20 picture: x becomes 0..40 and y 9..20, a pixel of margin
  // above and nothing past the bottom edge.
  cases.push_back({"reaching beyond the picture", {40, 40}, {-5, 10, 50, 30}, {0, 9, 40, 11}, Pixmap(), false});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto whole = rasterize_to_fit(drawing, c.box);
    ASSERT_TRUE(whole) << whole.message();
    // Taken before the call so that reuse of the same buffer can be told apart from replacement
    // afterwards.
    const std::uint8_t* buffer = c.kept.data.data();
    const auto placed = rasterize_part_to_fit(drawing, c.box, c.within, c.kept);
    ASSERT_TRUE(placed) << placed.message();
    // picture reports the size of the whole fitted picture the part is cut from.
    EXPECT_EQ(placed->picture, (PixelSize{whole->width, whole->height}));
    EXPECT_EQ(placed->part, c.part);
    ASSERT_EQ(c.kept.width, c.part.width);
    ASSERT_EQ(c.kept.height, c.part.height);
    for (std::uint32_t y = 0; y < c.part.height; ++y)
      for (std::uint32_t x = 0; x < c.part.width; ++x)
        ASSERT_EQ(0, std::memcmp(c.kept.pixel(x, y), whole->pixel(c.part.x + x, c.part.y + y), 4))
            << "pixel " << x << ", " << y;
    // Only the 14 x 14 pixmap keeps its storage; the empty and the 40 x 20 ones get new buffers.
    EXPECT_EQ(c.kept.data.data() == buffer, c.keeps_buffer);
  }

  Pixmap kept(14, 14);
  // A zero side in the fit box fails, and so does a within box lying wholly outside the 40 x 20
  // picture.
  EXPECT_FALSE(rasterize_part_to_fit(drawing, {0, 40}, circle, kept));
  EXPECT_FALSE(rasterize_part_to_fit(drawing, {40, 40}, {50, 50, 60, 60}, kept)) << "outside the picture";
}

// Every layer is fitted into the same 100 x 100 box, so each 300 x 150 drawing becomes 100 x 50
// and the circle centre 150, 75 lands on pixel 50, 25. A nullopt entry yields an empty entry at
// the same index.
TEST(RasterizeLayers, KeepsEmptyEntriesAndSizesAllAlike) {
  std::string root = R"(width="300" height="150")";
  std::vector<std::optional<std::string>> layers = {svg(root, R"(<rect width="300" height="150" fill="#123456"/>)"),
                                                    std::nullopt,
                                                    svg(root, R"(<circle cx="150" cy="75" r="10" fill="#fff"/>)")};
  auto pixmaps = rasterize_layers(layers, {100, 100});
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
  // Both later entries are broken, but the expected message is the parse error of the first broken
  // one, "<svg".
  std::vector<std::optional<std::string>> layers = {svg(R"(width="10" height="10")"), std::string("<svg"),
                                                    std::string("not xml either")};
  auto pixmaps = rasterize_layers(layers, {10, 10});
  ASSERT_FALSE(pixmaps);
  EXPECT_EQ(pixmaps.message(), "Failed to parse SVG: " + XmlDocument::parse("<svg").message());

  auto too_small = rasterize_layers({svg(R"(width="10" height="10")")}, {0, 10});
  ASSERT_FALSE(too_small);
  EXPECT_EQ(too_small.message(), "Failed to create pixmap");

  // An empty list is no error and gives an empty result.
  auto none = rasterize_layers({}, {10, 10});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

// ---------------------------------------------------------------------------
// Groups on their own

class RasterFrames : public ::testing::Test {
 protected:
  // gtest builds a fresh fixture for each test, so every test parses the file anew.
  RenderTree tree = parse(read_fixture("raster_frames.svg"));
};

// digit_0 names both an outline in defs and a drawn group. find_node returns the group, whose box
// runs from 110, 55 to 130, 65.
TEST_F(RasterFrames, TheFirstDrawnNodeWinsOverAnEarlierOneInDefs) {
  // The drawn group, not the outline in defs; its use still draws the outline.
  const RenderNode* node = tree.find_node("digit_0");
  ASSERT_NE(node, nullptr);
  EXPECT_TRUE(node->is_group());
  auto box = tree.bounding_box(*node);
  ASSERT_TRUE(box);
  EXPECT_EQ(*box, (BoundingBox{110, 55, 130, 65}));

  // At scale 1 the origin is the group's top-left in drawing units and the pixmap is the box size
  // in pixels, here 10 x 20.
  auto frame = rasterize_frame(tree, "digit_1", 1);
  ASSERT_TRUE(frame) << frame.message();
  EXPECT_EQ(frame->origin, (Point{140, 50}));
  EXPECT_EQ(frame->pixmap.width, 10u);
  EXPECT_EQ(frame->pixmap.height, 20u);
  EXPECT_EQ(at(frame->pixmap, 5, 10), (Rgba{0, 255, 0, 255}));
}

// At scale 2.5 the 20 x 10 box becomes 50 x 25 pixels, while origin and content bounds stay in
// drawing units.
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

// Content bounds grow to whole pixels. At scale 1 the single pixel spans one unit, 60.25 to 61.25.
// At scale 4 the speck's 0.5 units become 2 pixels, so the content box is again 0.5 wide.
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

// Missing, empty and hidden ids all read as not found. A non-group id, and a group with no pixel
// of alpha 16 or more, get their own messages. Each message quotes the id as given.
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
    auto pixmap = rasterize_element(tree, c.id, {200, 100});
    // faint is the only row where the two calls differ.
    if (std::string_view(c.id) == "faint") {
      EXPECT_TRUE(pixmap) << pixmap.message();
      continue;
    }
    ASSERT_FALSE(pixmap);
    EXPECT_EQ(pixmap.message(), c.expected);
  }
}

// rasterize_element returns the element's own pixels together with their place in a picture the
// size of the fitted drawing, here 100 x 50. corner paints only the last 5 x 5 pixels of it.
TEST_F(RasterFrames, ElementIsDrawnAloneWhereItLiesInTheFittedDrawing) {
  auto corner = rasterize_element(tree, "corner", {100, 100});
  ASSERT_TRUE(corner) << corner.message();
  EXPECT_EQ(corner->width, 100u);
  EXPECT_EQ(corner->height, 50u);
  EXPECT_EQ(painted_box(whole_picture(*corner)), (std::array<std::uint32_t, 4>{95, 45, 100, 50}));

  // Groups rendered one by one overlay the drawing without any offset.
  auto digits = rasterize_element(tree, "digits", {100, 100});
  ASSERT_TRUE(digits) << digits.message();
  // whole_picture puts each cut image back on a transparent picture of full size.
  const Pixmap digits_whole = whole_picture(*digits), corner_whole = whole_picture(*corner);
  auto whole = rasterize_to_fit(read_fixture("raster_frames.svg"), {100, 100});
  ASSERT_TRUE(whole) << whole.message();
  for (std::uint32_t y = 0; y < 50; ++y) {
    for (std::uint32_t x = 50; x < 100; ++x) {  // the right half holds only these two groups
      Rgba a = at(digits_whole, x, y), b = at(corner_whole, x, y), w = at(*whole, x, y);
      // With premultiplied colour and groups that never share a pixel, adding the two pictures
      // channel by channel must give the whole drawing exactly.
      ASSERT_EQ((Rgba{a.r + b.r, a.g + b.g, a.b + b.b, a.a + b.a}), w) << x << "," << y;
    }
  }
  // A 1 x 1 limit still yields a 1 x 1 picture with a 1 x 1 pixmap; a zero side fails.
  auto smallest = rasterize_element(tree, "corner", {1, 1});
  ASSERT_TRUE(smallest) << smallest.message();
  EXPECT_EQ(smallest->width, 1u);
  EXPECT_EQ(smallest->height, 1u);
  EXPECT_EQ(smallest->pixmap.width, 1u);
  auto too_small = rasterize_element(tree, "corner", {1, 0});
  ASSERT_FALSE(too_small);
  EXPECT_EQ(too_small.message(), "Failed to create pixmap");
}

// For each group and size, the cut image put back by whole_picture must match uncut_picture byte
// for byte, and its pixmap must lie inside the picture. Cutting keeps just the ink box, except for
// the blurred group, whose pixmap is expected to be the whole picture.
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
  // Sizes at uneven scales of 200 x 100 bring out rounding at the cut edges.
  const PixelSize sizes[] = {{200, 100}, {333, 161}, {1921, 1083}, {57, 31}};
  for (const char* id : {"hand", "ring", "turned", "edge", "away", "blurred"}) {
    for (const PixelSize& size : sizes) {
      SCOPED_TRACE(fmt::format("{} at {}x{}", id, size.width, size.height));
      auto image = rasterize_element(tree, id, size);
      ASSERT_TRUE(image) << image.message();
      const Pixmap want = uncut_picture(tree, id, size);
      ASSERT_EQ(image->width, want.width);
      ASSERT_EQ(image->height, want.height);
      ASSERT_LE(image->x + image->pixmap.width, want.width);
      ASSERT_LE(image->y + image->pixmap.height, want.height);
      // Vector equality holds only if every byte matches.
      EXPECT_TRUE(whole_picture(*image).data == want.data);
      const bool whole = image->pixmap.width == want.width && image->pixmap.height == want.height;
      // Only the blur is drawn whole; the others keep their ink box.
      EXPECT_EQ(whole, std::string_view(id) == "blurred");
    }
  }
}

// ---------------------------------------------------------------------------
// Helpers

TEST(ToPixelsSaturating, CutsTowardZeroWithinUnsigned32Bits) {
  // Negative values and NaN give 0, while infinity and anything beyond 32 bits give 4294967295.
  // 4294967040, the largest float below 2 to the 32nd, converts exactly.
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

}  // namespace
}  // namespace quillmere::core::svg
