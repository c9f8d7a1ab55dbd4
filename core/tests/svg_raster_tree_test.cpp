/*
 * Exercises RenderTree, built from SVG text by the parse helper, together with rasterize_frame and
 * rasterize_to_fit. The tests check which elements become nodes and under which ids, and that a
 * node's absolute transform agrees with the box librsvg measures. They also check that frames cut
 * from one tree land at their own origins and that oversized documents fail while parsing. Finally
 * they check which documents select the system font database, and that several threads can parse
 * and rasterise at once.
 */
#include "svg/raster_tree.h"

#include <thread>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/svg_pictures.h"
#include "svg/raster.h"

namespace quillmere::core::svg {
namespace {

using testing::at;
using testing::painted_box;
using testing::parse;
using testing::read_fixture;
using testing::Rgba;
using testing::svg;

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
  // Each case pairs an id with the box its drawing covers, as left, top, right, bottom in document
  // units.
  struct Case {
    const char* id;
    BoundingBox expected;
  } cases[] = {{"a", {10, 10, 14, 14}}, {"quillmere-id-0", {80, 80, 90, 90}}, {"b#c", {40, 40, 42, 42}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const RenderNode* node = tree.find_node(c.id);
    ASSERT_NE(node, nullptr);
    // The lookup returns the id as written, even one holding a #, not an internal name.
    EXPECT_EQ(node->id, c.id);
    EXPECT_EQ(tree.bounding_box(*node), c.expected);
  }
}

TEST(RenderTree, FaceOfManyFramesRendersEveryFrameFromOneTree) {
  // Like a face's frame sets: outlines in defs under the ids of the drawn
  // frame groups, each group drawing its outline through use.
  constexpr int kFrames = 240;
  // Each outline is 2 + i % 5 wide and 8 tall, so widths cycle through 2 to 6.
  std::string content = "<defs>";
  for (int i = 0; i < kFrames; ++i) {
    content += fmt::format(R"(<path id="digit_{}" d="M0 0h{}v8h-{}z"/>)", i, 2 + i % 5, 2 + i % 5);
  }
  content += "</defs>";
  // Frame groups sit on a grid of 20 columns, 10 units apart, and reuse the outline ids, so every
  // id names both a defs outline and a drawn group.
  for (int i = 0; i < kFrames; ++i) {
    content += fmt::format(R"svg(<g id="digit_{}" transform="translate({} {})"><use xlink:href="#digit_{}"/></g>)svg",
                           i, (i % 20) * 10, (i / 20) * 10, i);
  }
  RenderTree tree = parse(svg(R"(width="200" height="120" xmlns:xlink="http://www.w3.org/1999/xlink")", content));
  for (int i = 0; i < kFrames; ++i) {
    // For i = 23 the frame starts at (30, 10), its content ends at (35, 18), and the pixmap is 10
    // pixels wide, twice the 5-unit content width, matching the last argument of 2.
    auto frame = rasterize_frame(tree, fmt::format("digit_{}", i), 2);
    ASSERT_TRUE(frame) << i << ": " << frame.message();
    float x = (i % 20) * 10, y = (i / 20) * 10;
    ASSERT_EQ(frame->origin, (Point{x, y})) << i;
    ASSERT_EQ(frame->content_max, (Point{x + 2 + i % 5, y + 8})) << i;
    ASSERT_EQ(frame->pixmap.width, 2u * (2 + i % 5)) << i;
  }
}

TEST(RenderTree, HostileDocumentsAreRefusedWithoutHarm) {
  // The deep document nests 100,000 groups; the 200 levels below are drawn.
  std::string deep = R"(<svg xmlns="http://www.w3.org/2000/svg">)";
  for (int i = 0; i < 100000; ++i) deep += "<g>";
  deep += "<rect width='1' height='1'/>";
  for (int i = 0; i < 100000; ++i) deep += "</g>";
  deep += "</svg>";
  // Each of the entities b to k holds ten references to the one before, so &k; would expand to
  // 10^10 copies of the 20-character a.
  std::string bomb = R"(<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY a "aaaaaaaaaaaaaaaaaaaa">)";
  std::string previous = "a";
  for (char name = 'b'; name <= 'k'; ++name) {
    bomb += fmt::format(R"(<!ENTITY {} "&{};&{};&{};&{};&{};&{};&{};&{};&{};&{};">)", name, previous, previous,
                        previous, previous, previous, previous, previous, previous, previous, previous);
    previous = std::string(1, name);
  }
  bomb += R"(]><svg xmlns="http://www.w3.org/2000/svg"><text>&k;</text></svg>)";
  // Both must fail while parsing, so the message carries the parse prefix.
  for (const std::string* text : {&deep, &bomb}) {
    auto pixmap = rasterize_to_fit(*text, {10, 10});
    ASSERT_FALSE(pixmap);
    EXPECT_TRUE(pixmap.message().starts_with("Failed to parse SVG: ")) << pixmap.message();
  }
  // Nesting that librsvg takes is drawn.
  std::string nested = R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4">)";
  for (int i = 0; i < 200; ++i) nested += "<g>";
  nested += "<rect width='4' height='4'/>";
  for (int i = 0; i < 200; ++i) nested += "</g>";
  nested += "</svg>";
  auto pixmap = rasterize_to_fit(nested, {4, 4});
  ASSERT_TRUE(pixmap) << pixmap.message();
  // The middle pixel of the 4 by 4 rect must be fully opaque, showing the innermost shape was
  // reached.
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
  // Contents of defs, clipPath, symbol, mask and metadata, elements in another namespace, anything
  // under display none, and a tspan inside text are not nodes, and neither are those containers.
  for (const char* id : {"in_defs", "clip", "in_clip", "symbol", "in_symbol", "mask", "in_mask", "in_metadata",
                         "foreign", "in_foreign", "in_hidden", "part"}) {
    EXPECT_EQ(tree.find_node(id), nullptr) << id;
  }
  for (const char* id : {"drawn", "link", "in_link", "words"}) EXPECT_NE(tree.find_node(id), nullptr) << id;
  // A plain g counts as a group, while an a link is a node that does not, though it holds a child.
  EXPECT_TRUE(tree.find_node("drawn")->is_group());
  EXPECT_FALSE(tree.find_node("link")->is_group());
  // Node names are the element's local name.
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
    // Mapping both corners and taking the smaller and larger coordinate keeps the check valid when
    // a quarter turn, as in the first case, swaps them.
    Point a = node->abs_transform.apply({0, 0}), b = node->abs_transform.apply({4, 2});
    EXPECT_NEAR(std::min(a.x, b.x), box->left, 1e-3);
    EXPECT_NEAR(std::max(a.x, b.x), box->right, 1e-3);
    EXPECT_NEAR(std::min(a.y, b.y), box->top, 1e-3);
    EXPECT_NEAR(std::max(a.y, b.y), box->bottom, 1e-3);
  }
  RenderTree tree = parse(cases[0].text);
  // Rotating (1, 0) a quarter turn gives (0, 1), which the translation moves to (3, 5).
  EXPECT_EQ(tree.find_node("box")->transform.apply({1, 0}), (Point{3, 5}));  // its own transform alone
  // The corner (0, 0) passes through translate(3,4), scale(2), translate(10 5) and the viewBox
  // scale of 2 to (32, 26); (4, 2) turns to (-2, 4) and ends at (24, 42).
  EXPECT_EQ(tree.bounding_box(*tree.find_node("box")), (BoundingBox{24, 26, 32, 42}));
}

TEST(RenderTree, RendersWithAGivenTransformOverThePixmapsContent) {
  RenderTree tree = parse(svg(R"(width="10" height="10")", R"(<rect width="10" height="10" fill="#fff"/>)"));
  // The pixmap is larger than the drawing and prefilled, so the test can see where drawing stops.
  auto pixmap = make_pixmap({40, 20});
  ASSERT_TRUE(pixmap);
  for (std::uint32_t x = 0; x < 40; ++x) {
    // Every pixel starts as the bytes 0, 0, 128, 255, which at reads back as Rgba{0, 0, 128, 255}.
    for (std::uint32_t y = 0; y < 20; ++y) std::copy_n("\x00\x00\x80\xff", 4, pixmap->pixel(x, y));
  }
  // The rect is first halved horizontally and then shifted, so the 10 by 10 rect covers x 20 to 25
  // and y 5 to 15.
  ASSERT_TRUE(tree.render(Transform::translate(20, 5) * Transform::scale(0.5, 1), *pixmap));
  EXPECT_EQ(at(*pixmap, 22, 10), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(at(*pixmap, 19, 10), (Rgba{0, 0, 128, 255}));  // the blue background outside stays
  // x = 25 is the first column past the right edge.
  EXPECT_EQ(at(*pixmap, 25, 10), (Rgba{0, 0, 128, 255}));
  // The tree's own box stays in document units whatever transform rendering used.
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
  // The cases show the choice rests on the raw text: a lower-case, unprefixed text or tspan tag
  // counts even inside a comment, while a prefixed or upper-case one does not.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderTree tree = parse(c.text);
    // Comparing addresses tells whether the tree uses the shared system database or some other
    // one.
    EXPECT_EQ(&tree.fonts() == &FontDatabase::system(), c.system_fonts);
  }
}

TEST(RenderTree, TextIsLaidOutWithTheSystemFonts) {
  auto pixmap = rasterize_to_fit(
      svg(R"(width="200" height="40")", R"(<text x="10" y="30" font-family="sans-serif" font-size="24">Hello</text>)"),
      {200, 40});
  ASSERT_TRUE(pixmap) << pixmap.message();
  auto box = painted_box(*pixmap);
  // The checks read painted_box as left, top, right, bottom: the text starts at or after x = 10,
  // spans more than 40 pixels, and ends by row 36, six below the baseline.
  EXPECT_GE(box[0], 10u);
  EXPECT_GT(box[2] - box[0], 40u);  // five letters of 24 pixels
  EXPECT_LE(box[3], 36u);
}

TEST(RenderTree, ThreadsRasteriseAtOnce) {
  std::string drawing = read_fixture("raster_frames.svg");
  std::string words = svg(R"(width="200" height="40")", R"(<text x="10" y="30" font-size="24">Tindravel</text>)");
  // Reference renders are made once on this thread before any worker starts.
  auto expected_drawing = rasterize_to_fit(drawing, {150, 150});
  auto expected_words = rasterize_to_fit(words, {200, 40});
  ASSERT_TRUE(expected_drawing && expected_words);
  std::vector<std::thread> threads;
  // One counter per thread, so no two threads write the same element.
  std::vector<int> failures(6, 0);
  for (int t = 0; t < 6; ++t) {
    // Even threads redraw the fixture at 150 by 150 and odd ones the text at 200 by 40. Each
    // thread also parses its own tree and cuts digit_0 from it ten times, so parsing, text layout
    // and frame cutting overlap across threads.
    threads.emplace_back([&, t] {
      RenderTree tree = parse(drawing);
      for (int i = 0; i < 10; ++i) {
        auto a = rasterize_to_fit(t % 2 ? words : drawing, {t % 2 ? 200 : 150, t % 2 ? 40 : 150});
        const Pixmap& expected = t % 2 ? *expected_words : *expected_drawing;
        // A render must match the single-threaded one byte for byte.
        if (!a || a->data != expected.data) ++failures[t];
        if (!rasterize_frame(tree, "digit_0", 2)) ++failures[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 6; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace quillmere::core::svg
