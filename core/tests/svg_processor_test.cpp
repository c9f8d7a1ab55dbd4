/*
 * Checks the SVG processor's cutting and slicing. split_svg removes every element named by a cut
 * id or frame prefix from each layer and splits what is left into one layer per gap between keys,
 * so n keys give n + 1 layers. is_frame_id and find_element_by_id, the id matching it relies on,
 * are checked on their own first. The expected layers are mostly built from the input text with
 * the helper without, so each expectation states exactly which snippets a layer loses.
 */
#include "svg/processor.h"

#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "support/files.h"
#include "svg/raster.h"

namespace quillmere::core::svg {
namespace {

using testing::read_fixture;

// `text` with each snippet (which must occur in it) taken out once.
std::string without(std::string text, const std::vector<std::string_view>& snippets) {
  // Snippets are taken out in the order given, each at its first remaining occurrence, so a
  // snippet that occurs twice must be listed twice.
  for (std::string_view snippet : snippets) {
    const auto at = text.find(snippet);
    EXPECT_NE(at, std::string::npos) << "no " << snippet;
    // A missing snippet fails the test but leaves the text as it was, so the later comparison
    // still runs.
    if (at != std::string::npos) text.erase(at, snippet.size());
  }
  return text;
}

std::string svg(std::string_view body) {
  return fmt::format("<svg xmlns=\"http://www.w3.org/2000/svg\">{}</svg>", body);
}

// On failure this returns an empty list, so a following size assertion fails cleanly instead of
// reading an error value.
LayerList split_ok(std::string_view text, const std::vector<std::string>& cut_ids,
                   const std::vector<std::string>& cut_prefixes, const std::vector<SliceKey>& keys) {
  auto layers = split_svg(text, cut_ids, cut_prefixes, keys);
  EXPECT_TRUE(layers.ok()) << layers.message();
  return layers.ok() ? std::move(layers).value() : LayerList{};
}

// A frame id is the prefix, one underscore, then one or more ASCII digits and nothing else. The
// last check shows the prefix itself may hold underscores and digits: "a_1_2" is frame 2 of "a_1".
TEST(IsFrameId, PrefixUnderscoreAndDigitsOnly) {
  struct Case {
    std::string_view id;
    bool matches;
  };
  const Case cases[] = {{"digit_7", true},   {"digit_120", true},      {"digit_", false},   {"digit_7a", false},
                        {"digit7", false},   {"digit", false},         {"digit_-1", false}, {"digit__1", false},
                        {"xdigit_1", false}, {"digit_\xD9\xA3", false}};  // an Arabic-Indic digit is no ASCII digit
  for (const Case& c : cases) EXPECT_EQ(is_frame_id(c.id, "digit"), c.matches) << c.id;
  EXPECT_TRUE(is_frame_id("a_1_2", "a_1"));
}

// The boolean selects frame matching. With it, "digit" matches digit_5 inside defs, while digit_1
// inside metadata and the bare digit_ are never matched; without it only the exact id matches.
TEST(FindElementById, SkipsMetadataAndTakesTheFirstMatch) {
  const std::string text = svg(
      "<metadata><g id=\"hand\"/><x><g id=\"digit_1\"/></x></metadata>"
      "<defs><path id=\"digit_5\"/></defs>"
      "<g id=\"hand\"/><g id=\"digit_0\"/><g id=\"hand\"/><g id=\"digit_\"/>");
  auto parsed = XmlDocument::parse(text);
  ASSERT_TRUE(parsed.ok());
  const XmlDocument& document = *parsed;
  // The element is shown as its name and start offset, so each expectation can be computed with
  // find on the input text.
  const auto id_at = [&](std::optional<NodeId> node) -> std::string {
    if (!node) return "none";
    return fmt::format("{}@{}", document[*node].name, document[*node].range.start);
  };
  // The search string includes the following digit_0 so that find skips the hand inside metadata
  // and lands on the first drawn one.
  EXPECT_EQ(id_at(find_element_by_id(document, "hand", false)),
            fmt::format("g@{}", text.find("<g id=\"hand\"/><g id=\"digit_0")));
  EXPECT_EQ(id_at(find_element_by_id(document, "digit", true)),
            fmt::format("path@{}", text.find("<path")));  // defs count
  EXPECT_EQ(id_at(find_element_by_id(document, "digit_5", false)), fmt::format("path@{}", text.find("<path")));
  EXPECT_EQ(id_at(find_element_by_id(document, "digit", false)), "none");
  EXPECT_EQ(id_at(find_element_by_id(document, "hand", true)), "none");
  EXPECT_EQ(id_at(find_element_by_id(document, "", false)), "none");
}

// The example of a face with two rotations: each layer keeps only the shapes
// of its own stretch.
TEST(SplitSvg, EachLayerDrawsItsOwnStretch) {
  const std::string rect = "<rect width=\"9\"/>";
  const std::string hour = "<g id=\"hour\"><path d=\"M0 0\"/></g>";
  const std::string circle = "<circle r=\"1\"/>";
  const std::string minute = "<g id=\"minute\"><line x2=\"1\"/></g>";
  const std::string path = "<path id=\"last\" d=\"M1 1\"/>";
  const std::string text = svg(rect + hour + circle + minute + path);
  const std::vector<std::string> cut = {"hour", "minute"};
  const std::vector<SliceKey> keys = {{"hour"}, {"minute"}};

  const LayerList layers = split_ok(text, cut, {}, keys);
  ASSERT_EQ(layers.size(), 3u);
  EXPECT_EQ(layers[0], without(text, {hour, circle, minute, path}));
  EXPECT_EQ(layers[1], without(text, {rect, hour, minute, path}));
  EXPECT_EQ(layers[2], without(text, {rect, hour, circle, minute}));

  const std::string no_path = svg(rect + hour + circle + minute);
  const LayerList fewer = split_ok(no_path, cut, {}, keys);
  ASSERT_EQ(fewer.size(), 3u);
  // Without the path, the last stretch draws nothing, and that layer is nullopt rather than an
  // empty document.
  EXPECT_EQ(fewer[2], std::nullopt);
}

TEST(SplitSvg, KeysThatCloseNoSliceOfTheirOwn) {
  const std::string a = "<rect id=\"a\"/>";
  const std::string b = "<circle id=\"b\"/>";
  const std::string c = "<path id=\"c\"/>";
  struct Case {
    std::string_view what;
    std::string text;
    std::vector<std::string> cut;
    std::vector<SliceKey> keys;
    LayerList expected;
  };
  // Here inner lies inside outer. Since neither is cut, the group tags stay in the layers, while a
  // and b, which are inside the key group, are in no layer.
  const std::string outer = "<g id=\"outer\">" + a + "<g id=\"inner\"/>" + b + "</g>";
  const std::string text_with_group = "<text>" + a + "<g id=\"in_text\"/></text>";
  // Only entry 0 is made even when it draws nothing. A later key whose slice is empty, whether
  // because its group was already used, lies inside an earlier key or comes before the position
  // reached, gets nullopt.
  const Case cases[] = {
      {"no keys: the whole text without the cut ranges",
       svg(a + "<g id=\"x\">" + b + "</g>" + c),
       {"x"},
       {},
       {without(svg(a + "<g id=\"x\">" + b + "</g>" + c), {"<g id=\"x\">", b, "</g>"})}},
      {"a first key that names nothing: entry 0 is still made, without any shape",
       svg(a + b),
       {},
       {{"missing"}},
       {svg(""), svg(a + b)}},
      {"two keys naming the same group: the second has nothing",
       svg(a + "<g id=\"g\"/>" + b),
       {"g"},
       {{"g"}, {"g"}},
       {svg(a), std::nullopt, svg(b)}},
      {"a key nested in the group of an earlier one: empty, the shapes between the ends go on",
       svg(outer + c),
       {},
       {{"outer"}, {"inner"}},
       {svg(without(outer, {a, b})), std::nullopt, svg(without(outer, {a, b}) + c)}},
      {"a shape that holds the group of a key lies in no slice",
       svg(b + text_with_group + c),
       {"in_text"},
       {{"in_text"}},
       {svg(b), svg(c)}},
      {"a key placed before the position reached gets an empty slice",
       svg("<g id=\"late\"/>" + a + "<g id=\"early\"/>" + b),
       {},
       {{"early"}, {"late"}},
       {svg("<g id=\"late\"/>" + a + "<g id=\"early\"/>"), std::nullopt, svg("<g id=\"late\"/><g id=\"early\"/>" + b)}},
  };
  // SCOPED_TRACE tags any failure with the case's description, since every case runs through the
  // same comparison.
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    EXPECT_EQ(split_ok(test.text, test.cut, {}, test.keys), test.expected);
  }
}

TEST(SplitSvg, CutsEveryMatchingElementButSlicesAtTheFirstDrawnOne) {
  const std::string text = read_fixture("svg/split_face.svg");
  // The second key has the frame flag, so it is found by the digit prefix, matching the first
  // drawn frame element rather than an exact id.
  const LayerList layers = split_ok(text, {"hand"}, {"digit"}, {{"hand"}, {"digit", true}});
  ASSERT_EQ(layers.size(), 3u);

  // Cut from every layer: the metadata's own element named hand, the outline
  // digit_5 inside <defs>, the hand group and both frame groups.
  const std::vector<std::string_view> cut = {
      "<rotate id=\"hand\" value=\"$second * 6\"/>",
      "<path id=\"digit_5\" d=\"M0 0h5\"/>",
      "<g id=\"hand\" transform=\"rotate(0 50 50)\"><path d=\"M50 50v-30\" stroke=\"url(#shine)\"/></g>",
      "<g id=\"digit_0\"><use xlink:href=\"#digit_5\"/></g>",
      "<g id=\"digit_1\"><path d=\"M1 1h2\"/></g>",
  };
  const std::string_view dial =
      "<rect id=\"dial\" width=\"100\" height=\"100\" fill=\"&ink;\" clip-path=\"url(#round)\"/>";
  const std::string_view circle = "<circle class=\"dim\" cx=\"50\" cy=\"50\" r=\"3\"/>";
  const std::string_view caption = "<text x=\"10\">caf&#xE9; &amp; cr&#232;me</text>";

  // Layer 0 keeps what lies below the hand, so it loses the circle and caption drawn after it;
  // layer 2 keeps what lies above, so it loses only the dial.
  auto layer_0 = cut;
  layer_0.insert(layer_0.end(), {circle, caption});
  EXPECT_EQ(layers[0], without(text, layer_0));
  // The frames are found by the outline in <defs>, which lies before the hand:
  // the sprite's slice is empty, and what follows the hand lies above it.
  EXPECT_EQ(layers[1], std::nullopt);
  auto layer_2 = cut;
  layer_2.push_back(dial);
  EXPECT_EQ(layers[2], without(text, layer_2));
}

// Each definition container and everything in it is copied whole into every layer. A group, link
// or switch around shapes stays in each layer as an empty element when its shapes belong to
// another layer. The use element inside the later g is dropped from layer 0, so it is treated as a
// shape.
TEST(SplitSvg, DefinitionsAndTheirShapesStayInEveryLayer) {
  const std::string definitions =
      "<defs><rect id=\"d\"/></defs><clipPath><circle/></clipPath><mask><path/></mask><symbol><line/></symbol>"
      "<marker><polygon/></marker><pattern><polyline/></pattern><filter><image/></filter><style>rect{}</style>"
      "<linearGradient><rect/></linearGradient><radialGradient><rect/></radialGradient>";
  // Shapes inside a shape go with their shape; groups and links are no shapes.
  const std::string before = "<a><text><rect/><tspan>t</tspan></text></a><switch><ellipse/></switch>";
  const std::string after = "<g><use/></g>";
  const std::string text = svg(definitions + before + "<g id=\"k\"/>" + after);
  const LayerList layers = split_ok(text, {"k"}, {}, {{"k"}});
  ASSERT_EQ(layers.size(), 2u);
  EXPECT_EQ(layers[0], svg(definitions + before + "<g></g>"));
  EXPECT_EQ(layers[1], svg(definitions + "<a></a><switch></switch>" + after));
}

// With no keys there is a single layer. A frame element is removed with its content (digit_12
// takes its rect along), and every near miss is kept.
TEST(SplitSvg, FramePrefixesCutOnlyFrameIds) {
  const std::string kept = "<g id=\"digit_\"/><g id=\"digit_7a\"/><g id=\"digit7\"/><g id=\"digit\"/>";
  const std::string text = svg("<g id=\"digit_0\"/>" + kept + "<g id=\"digit_12\"><rect/></g>");
  EXPECT_EQ(split_ok(text, {}, {"digit"}, {}), (LayerList{svg(kept)}));
}

// The key group exists only in the entity's replacement text. The split happens at the &hand;
// reference, which is removed from both layers, while the DOCTYPE is copied unchanged into each.
TEST(SplitSvg, ElementsFromEntitiesStandAtTheirReference) {
  const std::string text =
      "<!DOCTYPE svg [<!ENTITY hand \"<g id='hand'><path/></g>\">]><svg><rect/>&hand;<circle/></svg>";
  const LayerList layers = split_ok(text, {"hand"}, {}, {{"hand"}});
  ASSERT_EQ(layers.size(), 2u);
  EXPECT_EQ(layers[0], "<!DOCTYPE svg [<!ENTITY hand \"<g id='hand'><path/></g>\">]><svg><rect/></svg>");
  EXPECT_EQ(layers[1], "<!DOCTYPE svg [<!ENTITY hand \"<g id='hand'><path/></g>\">]><svg><circle/></svg>");
}

// The alpha of the pixel at (x, y) of the text fitted into `size`.
int alpha_at(std::string_view text, PixelSize size, std::uint32_t x, std::uint32_t y) {
  // -1 on a failed rasterisation can match neither 0 nor 255, so the pixel checks fail as well as
  // the expectation.
  auto pixmap = rasterize_to_fit(text, size);
  EXPECT_TRUE(pixmap.ok()) << pixmap.message();
  return pixmap.ok() ? pixmap->pixel(x, y)[3] : -1;
}

TEST(SplitSvg, ShapesBesideACutGroupInOneEntityStayInTheirLayers) {
  const std::string text = read_fixture("svg/entity_layers.svg");
  const LayerList layers = split_ok(text, {"og"}, {}, {{"og"}});
  ASSERT_EQ(layers.size(), 2u);
  ASSERT_TRUE(layers[0] && layers[1]);
  // The red rect under the group, the blue one above it; the group in neither.
  for (const auto& [layer, x, drawn] :
       {std::tuple{0, 5u, true}, {0, 15u, false}, {0, 25u, false}, {1, 5u, false}, {1, 15u, false}, {1, 25u, true}}) {
    EXPECT_EQ(alpha_at(*layers[layer], {30, 20}, x, 5), drawn ? 255 : 0) << "layer " << layer << " at " << x;
  }
  // What lies in no entity with a cut element passes through as written.
  EXPECT_NE(layers[0]->find("<!ENTITY both"), std::string::npos);
}

TEST(SplitSvg, ASwitchKeepsItsChoiceWhenItsChosenChildIsCut) {
  const std::string text = read_fixture("svg/switch_groups.svg");
  // Both the hand and its pivot are cut, while only the hand is a key.
  const LayerList layers = split_ok(text, {"hand", "hand_pivot"}, {}, {{"hand"}});
  ASSERT_EQ(layers.size(), 2u);
  ASSERT_TRUE(layers[0] && layers[1]);
  // Neither layer draws a branch that the whole drawing does not draw.
  for (const auto& layer : layers) {
    for (std::uint32_t x : {5u, 15u, 25u}) EXPECT_EQ(alpha_at(*layer, {40, 10}, x, 5), 0) << x;
  }
  EXPECT_EQ(alpha_at(*layers[0], {40, 10}, 35, 5), 255);  // the dial
  // Without a later branch that could be chosen, nothing stands in.
  const std::string alone = svg("<switch><g id=\"k\"/></switch><rect/>");
  // When the only child of a switch is cut, the switch stays as an empty element.
  EXPECT_EQ(split_ok(alone, {"k"}, {}, {{"k"}})[0], svg("<switch></switch>"));
}

// 100,000 nested groups would overflow the stack in a recursive walk. Both layers keep every
// wrapper group, open and closed, around their one shape.
TEST(SplitSvg, DeepNestingNeedsNoRecursion) {
  constexpr int kDepth = 100'000;
  std::string groups, ends;
  for (int i = 0; i < kDepth; ++i) groups += "<g>", ends += "</g>";
  const std::string text = svg(groups + "<rect/><g id=\"k\"/><circle/>" + ends);
  const LayerList layers = split_ok(text, {"k"}, {}, {{"k"}});
  ASSERT_EQ(layers.size(), 2u);
  EXPECT_EQ(layers[0], svg(groups + "<rect/>" + ends));
  EXPECT_EQ(layers[1], svg(groups + "<circle/>" + ends));
}

// An unclosed g fails with the parser's message and position, with no layers made.
TEST(SplitSvg, FailsOnTextThatDoesNotParse) {
  EXPECT_EQ(split_svg("<svg><g></svg>", {}, {}, {}).message(),
            "Failed to parse SVG: mismatched tag at line 1, column 11");
}

}  // namespace
}  // namespace quillmere::core::svg
