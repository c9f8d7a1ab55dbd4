/*
 * Tests the text rewriting that lets one group be drawn alone by id. When an earlier element, in
 * defs or metadata for instance, carries the same id as a drawn group, that group gets a new id,
 * and style sheets are extended so it keeps its rules. It also checks which switch child counts as
 * drawn, judged in English whatever the process locale, and the language-tag rule behind that
 * choice. Results are read through rgba_at from fixtures drawn both whole and one group at a time.
 */
#include "svg/raster_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "support/files.h"
#include "support/whole_picture.h"
#include "svg/raster.h"
#include "svg/stylesheet_ids.h"

namespace quillmere::core::svg {
namespace {

using testing::read_fixture;

// Records a failure rather than asserting, since gtest's ASSERT macros need a function returning
// void.
RenderTree parse(std::string_view text) {
  auto tree = parse_svg_tree(text);
  if (!tree) ADD_FAILURE() << tree.message();
  return std::move(*tree);
}

// Packs a pixel's bytes as 0xRRGGBBAA so a colour compares as one integer; opaque red is
// 0xff0000ff.
std::uint32_t rgba_at(const Pixmap& pixmap, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = pixmap.pixel(x, y);
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Opaque colours in that packing; kNothing is a fully transparent pixel.
constexpr std::uint32_t kRed = 0xff0000ff, kGreen = 0x00ff00ff, kBlue = 0x0000ffff, kYellow = 0xffff00ff,
                        kMagenta = 0xff00ffff, kNothing = 0;

// ---------------------------------------------------------------------------
// Drawn groups whose ids earlier elements carry

TEST(ShadowedIds, DrawnGroupsKeepTheStyleRulesOfTheirIds) {
  const std::string text = read_fixture("svg/shadowed_ids.svg");
  RenderTree tree = parse(text);
  struct Case {
    const char* id;
    std::uint32_t x, y;
    std::uint32_t colour;
  } cases[] = {
      {"hand", 5, 5, kRed},                                  // shadowed by a metadata element
      {"tile", 25, 5, kBlue},                                // by the outline in defs that it draws
      {"plate", 45, 5, kYellow},                             // g:not(#plate) must still leave it out
      {"other", 45, 15, kGreen}, {"dial", 65, 5, kMagenta},  // by a metadata element that a use refers to
  };
  // Each group must show the same colour at its point whether drawn alone or in the whole drawing.
  auto whole = rasterize_to_fit(text, {100, 20});
  ASSERT_TRUE(whole) << whole.message();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto alone = rasterize_element(tree, c.id, {100, 20});
    ASSERT_TRUE(alone) << alone.message();
    EXPECT_EQ(rgba_at(testing::whole_picture(*alone), c.x, c.y), c.colour);
    EXPECT_EQ(rgba_at(*whole, c.x, c.y), c.colour);
  }
  // References reach the first element with the id: the tile draws the
  // outline, and the use of the metadata element draws nothing.
  EXPECT_EQ(tree.bounding_box(*tree.find_node("tile")), (BoundingBox{20, 0, 30, 10}));
  EXPECT_EQ(rgba_at(*whole, 85, 5), kNothing);
}

// Groups that come from entity expansion must give the same bounding boxes and colours as groups
// written out.
TEST(ShadowedIds, GroupsWrittenThroughEntitiesAreFoundAsIfWrittenOut) {
  const std::string text = read_fixture("svg/entity_groups.svg");
  RenderTree tree = parse(text);
  struct Case {
    const char* id;
    BoundingBox box;
    std::uint32_t colour;
  } cases[] = {
      {"hand", {0, 0, 10, 10}, kBlue},  // shadowed by the metadata, styled by its id
      {"tile", {20, 0, 30, 10}, kRed},  // nested in another entity, shadowed by a rect in defs
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const RenderNode* node = tree.find_node(c.id);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(tree.bounding_box(*node), c.box);
    auto alone = rasterize_element(tree, c.id, {60, 10});
    ASSERT_TRUE(alone) << alone.message();
    // Samples 5 units right of each box's left edge, on its middle row.
    EXPECT_EQ(rgba_at(testing::whole_picture(*alone), static_cast<std::uint32_t>(c.box.left) + 5, 5), c.colour);
  }
  // The switch's child from an entity is decided for English too.
  auto whole = rasterize_to_fit(text, {60, 10});
  ASSERT_TRUE(whole) << whole.message();
  EXPECT_EQ(rgba_at(*whole, 45, 5), kGreen);
}

TEST(ShadowedIds, TheTextChangesOnlyWhereLibrsvgNeedsIt) {
  const std::string text = read_fixture("raster_frames.svg");
  auto document = XmlDocument::parse(text);
  ASSERT_TRUE(document) << document.message();
  const DrawnElements drawn = find_drawn_elements(*document);
  RasterText raster = make_raster_text(text, *document, drawn);
  ASSERT_TRUE(raster.text);  // digit_0 and digit_1 are shadowed by defs
  // Only the two id values change.
  EXPECT_EQ(raster.text->size(), text.size() + 2 * (std::string_view("quillmere-id-0").size() - 7));

  const std::string plain =
      R"(<svg xmlns="http://www.w3.org/2000/svg"><g id="a"><rect width="1" height="1"/></g></svg>)";
  auto plain_document = XmlDocument::parse(plain);
  // With no shadowed id, the text stays null and the handle names the group as #a directly.
  raster = make_raster_text(plain, *plain_document, find_drawn_elements(*plain_document));
  EXPECT_FALSE(raster.text);
  EXPECT_EQ(raster.handle_ids, std::vector<std::string>{"#a"});
}

// ---------------------------------------------------------------------------
// Style sheets carried over

TEST(CarryIdSelectors, NamesTheNewIdWhereverASelectorNamesTheOld) {
  // Old ids mapped to new ones; the second old id holds a '#', which the CSS must escape.
  const IdRenames renames{{"hand", "q0"}, {"b#c", "q1"}};
  struct Case {
    std::string_view css;
    std::string_view carried;
  } cases[] = {
      {"#hand{fill:#f00}", "#hand, #q0{fill:#f00}"},
      {"#a, g #hand > path , rect { fill: red }", "#a, g #hand > path, g #q0 > path , rect { fill: red }"},
      {"g:not(#hand) { opacity: 0.5 }", "g:not(#hand):not(#q0) { opacity: 0.5 }"},
      {"#hand :not(g#hand, .x) {}", "#hand :not(g#hand, .x):not(g#q0, .x), #q0 :not(g#hand, .x):not(g#q0, .x) {}"},
      {"#hand > #hand {}", "#hand > #hand, #q0 > #hand, #hand > #q0, #q0 > #q0 {}"},
      {"#b\\#c {}", "#b\\#c, #q1 {}"},
      // Escapes, comments and strings as CSS reads them.
      {"#h\\61nd {}", "#h\\61nd, #q0 {}"},
      {"#h\\61 nd {}", "#h\\61 nd, #q0 {}"},
      {"/* #hand */ [title='#hand,'], #hand {}", "/* #hand */ [title='#hand,'], #hand, #q0 {}"},
      {"<!-- #hand {} -->", "<!-- #hand, #q0 {} -->"},
      // What names no renamed id stays: declarations, other ids, at-rules.
      {"g { fill: #hand }", "g { fill: #hand }"},
      {"#handle, #HAND, .hand {}", "#handle, #HAND, .hand {}"},
      {"@media screen { #hand {} } @import 'x.css'; #hand {}",
       "@media screen { #hand {} } @import 'x.css'; #hand, #q0 {}"},
      // Rules that never close: the carried text is as broken as the old.
      {"#hand {", "#hand, #q0 {"},
      {"#hand", "#hand"},
      {"g:not(#hand {}", "g:not(#hand {}"},
  };
  // A selector naming an old id is followed by a copy naming the new one, and one naming it twice
  // gets every combination: four for #hand > #hand. Inside :not, a second :not with the new id is
  // added instead, so the excluded set grows rather than the matched one.
  for (const Case& c : cases) EXPECT_EQ(carry_id_selectors(c.css, renames), c.carried) << c.css;
}

// ---------------------------------------------------------------------------
// Language

TEST(SystemLanguage, HoldsForEnglishTagsInAWellFormedList) {
  struct Case {
    std::string_view value;
    bool holds;
  } cases[] = {
      {"en", true},   {"EN-gb", true},          {"fr, en-US", true}, {" en ", true},   {"en-US-u-ca-gregory", true},
      {"de", false},  {"eng", false},           {"", false},         {"en,", false},   {"en_US", false},
      {"en-", false}, {"en-toolongsub", false}, {"1en", false},      {"fr,de", false},
  };
  // A comma-separated list holds if any tag's first subtag is en, in any case, with spaces allowed
  // around it. An empty entry, an underscore, a trailing hyphen, a ten-letter subtag or a leading
  // digit makes the whole list fail.
  for (const Case& c : cases) EXPECT_EQ(system_language_holds_for_english(c.value), c.holds) << c.value;
}

// Sets the language variables of the environment for as long as it lives.
class LanguageEnvironment {
 public:
  // Saves and then unsets all four variables, so the given LANG is the only one left set; nullptr
  // leaves none set.
  explicit LanguageEnvironment(const char* lang) {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
    if (lang) setenv("LANG", lang, 1);
  }
  // Restores each variable to its saved value, or unsets it, matching saved_ to kNames by index.
  ~LanguageEnvironment() {
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
      if (saved_[i])
        setenv(kNames[i], saved_[i]->c_str(), 1);
      else
        unsetenv(kNames[i]);
    }
  }

 private:
  static constexpr const char* kNames[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  // One entry per name in kNames, at the same index; nullopt means the variable was unset.
  std::vector<std::optional<std::string>> saved_;
};

TEST(SystemLanguage, SwitchesDrawTheirEnglishBranchInEveryEnvironment) {
  const std::string text = read_fixture("svg/switch_language.svg");
  // nullptr runs the drawing with no locale variable set at all.
  for (const char* lang : {"de_DE.UTF-8", "en_US.UTF-8", "C", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(lang ? lang : "no LANG");
    LanguageEnvironment environment(lang);
    auto pixmap = rasterize_to_fit(text, {30, 10});
    ASSERT_TRUE(pixmap) << pixmap.message();
    for (std::uint32_t x : {5u, 15u, 25u}) EXPECT_EQ(rgba_at(*pixmap, x, 5), kGreen) << x;
  }
}

TEST(Switch, TheChosenChildAndWhatIsBelowItAreDrawnNodes) {
  const std::string text = read_fixture("svg/switch_groups.svg");
  for (const char* lang : {"de_DE.UTF-8", "en_US.UTF-8"}) {
    SCOPED_TRACE(lang);
    LanguageEnvironment environment(lang);
    // Parsed inside the environment, so the tree's switch choices are made under that locale.
    RenderTree tree = parse(text);
    const RenderNode* hand = tree.find_node("hand");
    ASSERT_NE(hand, nullptr);
    EXPECT_EQ(tree.bounding_box(*hand), (BoundingBox{10, 0, 20, 10}));
    const RenderNode* pivot = tree.find_node("hand_pivot");
    ASSERT_NE(pivot, nullptr);
    EXPECT_EQ(tree.bounding_box(*pivot), (BoundingBox{12, 2, 14, 4}));
    auto frame = rasterize_frame(tree, "hand", 1.0f);
    ASSERT_TRUE(frame) << frame.message();
    EXPECT_EQ(frame->pixmap.width, 10u);
    EXPECT_EQ(rgba_at(frame->pixmap, 5, 5), kGreen);

    // The branches it does not choose draw nothing and are not found.
    for (const char* id : {"german", "german_pivot", "fallback", "fallback_pivot"}) {
      EXPECT_EQ(tree.find_node(id), nullptr) << id;
      EXPECT_EQ(rasterize_frame(tree, id, 1.0f).message(), fmt::format("Element '{}' not found in SVG", id));
    }
    // In the whole picture only the chosen child at x 15 and the yellow shape at x 35 draw.
    auto whole = rasterize_to_fit(text, {40, 10});
    ASSERT_TRUE(whole) << whole.message();
    EXPECT_EQ(rgba_at(*whole, 5, 5), kNothing);
    EXPECT_EQ(rgba_at(*whole, 15, 5), kGreen);
    EXPECT_EQ(rgba_at(*whole, 25, 5), kNothing);
    EXPECT_EQ(rgba_at(*whole, 35, 5), kYellow);
  }
}

TEST(Switch, ChoosesTheFirstChildWhoseConditionsHoldInEnglish) {
  struct Case {
    std::string_view children;
    int chosen;  // the index among the element children; -1 for none
  } cases[] = {
      {"<g systemLanguage='de'/><g systemLanguage='en-GB'/><g/>", 1},
      {"<g systemLanguage=''/><g/>", 1},
      {"<g requiredExtensions='http://example.org/x'/><g requiredExtensions=' '/>", 1},
      {"<g requiredFeatures='http://example.org/anything'/><g/>", 0},
      // Whatever element comes first, text aside.
      {"text<title>t</title><g/>", 0},
      {"<g systemLanguage='fr'/>", -1},
  };
  for (const Case& c : cases) {
    const std::string text = fmt::format("<svg><switch>{}</switch></svg>", c.children);
    auto document = XmlDocument::parse(text);
    ASSERT_TRUE(document) << document.message();
    std::vector<NodeId> elements;
    // elements keeps only the element children of node 1, in order, so chosen indexes skip text.
    for (const NodeId child : document->children(1))
      if ((*document)[child].is_element()) elements.push_back(child);
    // An empty systemLanguage and a non-empty requiredExtensions fail, while a blank
    // requiredExtensions and any requiredFeatures hold. With no child holding, the result is
    // kNoNode.
    EXPECT_EQ(chosen_switch_child(*document, 1), c.chosen < 0 ? kNoNode : elements[c.chosen]) << c.children;
  }
}

}  // namespace
}  // namespace quillmere::core::svg
