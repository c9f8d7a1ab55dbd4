/*
 * Tests XmlDocument, a flat array of element and text nodes in document order, parsed from SVG
 * text, whose nodes keep byte ranges into the source. The tests pin down how ranges cover tags,
 * attributes and inner content, and how namespaces resolve. They also cover how parent links and
 * subtree ends describe the tree, and how internal entities are expanded and can be written out.
 * Finally they cover the bounds on entity growth, expat's error messages, and parsing of very deep
 * nesting.
 */
#include "svg/xml.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quillmere::core::svg {
namespace {

constexpr std::string_view kSvgNs = "http://www.w3.org/2000/svg";
constexpr std::string_view kXlinkNs = "http://www.w3.org/1999/xlink";

// Parses, recording any failure with the parser's message.
XmlDocument parse_ok(std::string_view text) {
  auto document = XmlDocument::parse(text);
  EXPECT_TRUE(document.ok()) << document.message();
  return std::move(document).value();
}

// Cuts a byte range out of the source.
std::string_view slice(std::string_view text, ByteRange range) { return text.substr(range.start, range.size()); }

// The first element with this local name.
NodeId find(const XmlDocument& document, std::string_view name) {
  // Ids run in document order, so this is the earliest such element in the text.
  for (NodeId id = 0; id < document.size(); ++id)
    if (document[id].is_element() && document[id].name == name) return id;
  // Falls back to node 0, the root, once the failure is recorded.
  ADD_FAILURE() << "no <" << name << ">";
  return 0;
}

TEST(XmlDocument, ElementRangesCoverStartToEndTag) {
  // The byte-order mark, XML declaration and comment come before the root. The UTF-8 id, blanks
  // before > in an end tag, and an entity reference in text must not shift any range.
  const std::string_view text =
      "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- face -->\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\">\n"
      "  <g id=\"caf\xC3\xA9\">\n    <rect width=\"1\"/>\n    <path d=\"M0 0\" ></path >\n  </g>\n"
      "  <g/><text>h&amp;i</text>\n"
      "</svg>\n";
  const XmlDocument document = parse_ok(text);
  struct Case {
    std::string_view name;
    std::string_view source;
  };
  const Case cases[] = {
      {"rect", "<rect width=\"1\"/>"},
      {"path", "<path d=\"M0 0\" ></path >"},
      {"text", "<text>h&amp;i</text>"},
      {"g", "<g id=\"caf\xC3\xA9\">\n    <rect width=\"1\"/>\n    <path d=\"M0 0\" ></path >\n  </g>"},
  };
  // Each element's range runs from its start tag's < through its end tag's >, or through /> for an
  // empty element.
  for (const Case& c : cases) EXPECT_EQ(slice(text, document[find(document, c.name)].range), c.source) << c.name;
  EXPECT_EQ(slice(text, document[XmlDocument::root()].range).substr(0, 5), "<svg ");
  EXPECT_TRUE(slice(text, document[XmlDocument::root()].range).ends_with("</svg>"));
  EXPECT_EQ(document[XmlDocument::root()].name, "svg");
  EXPECT_EQ(document[XmlDocument::root()].namespace_uri, kSvgNs);
}

TEST(XmlDocument, AttributesInSourceOrderWithRawAndWholeRanges) {
  const std::string_view text =
      "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink'>"
      "<use  fill = '#A&#66;C'\tstyle=\"a:&quot;x&quot;\" xlink:href=\"#g\"\n"
      "  d=\"a\tb\nc\" e=''/></svg>";
  const XmlDocument document = parse_ok(text);
  const NodeId use = find(document, "use");
  const auto attributes = document.attributes(use);
  ASSERT_EQ(attributes.size(), 5u);
  struct Expected {
    std::string_view name, namespace_uri, value, whole, raw;
  };
  // value is decoded and normalised, range spans the name through the closing quote including
  // blanks around =, and value_range is the raw text between the quotes. d's tab and newline
  // become blanks in value only, as XML attribute normalisation does.
  const Expected expected[] = {
      {"fill", "", "#ABC", "fill = '#A&#66;C'", "#A&#66;C"},
      {"style", "", "a:\"x\"", "style=\"a:&quot;x&quot;\"", "a:&quot;x&quot;"},
      {"href", kXlinkNs, "#g", "xlink:href=\"#g\"", "#g"},
      {"d", "", "a b c", "d=\"a\tb\nc\"", "a\tb\nc"},  // white space normalised in the value only
      {"e", "", "", "e=''", ""},
  };
  for (std::size_t i = 0; i < attributes.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(attributes[i].name, expected[i].name);
    EXPECT_EQ(attributes[i].namespace_uri, expected[i].namespace_uri);
    EXPECT_EQ(attributes[i].value, expected[i].value);
    EXPECT_EQ(slice(text, attributes[i].range), expected[i].whole);
    EXPECT_EQ(slice(text, attributes[i].value_range), expected[i].raw);
  }
  // Namespace declarations bind prefixes; they are no attributes of the element.
  EXPECT_TRUE(document.attributes(XmlDocument::root()).empty());
  EXPECT_NE(document.attribute(use, "href", kXlinkNs), nullptr);
  EXPECT_EQ(document.attribute(use, "href"), nullptr);  // a prefixed attribute is not the unprefixed one
}

TEST(XmlDocument, NamespaceDeclarationsBetweenAttributesKeepThePairing) {
  const std::string_view text = "<a x='1' xmlns:p='urn:p' p:y='2' xmlns='urn:d' z='3'/>";
  const XmlDocument document = parse_ok(text);
  // Only x, p:y and z remain, each still paired with its own range and namespace.
  const auto attributes = document.attributes(0);
  ASSERT_EQ(attributes.size(), 3u);
  EXPECT_EQ(slice(text, attributes[0].range), "x='1'");
  EXPECT_EQ(slice(text, attributes[1].range), "p:y='2'");
  EXPECT_EQ(attributes[1].namespace_uri, "urn:p");
  EXPECT_EQ(slice(text, attributes[2].range), "z='3'");
  EXPECT_EQ(attributes[2].namespace_uri, "");  // the default namespace does not reach attributes
  EXPECT_EQ(document[0].namespace_uri, "urn:d");
}

TEST(XmlDocument, ElementNamesAreLocalWhateverThePrefix) {
  const XmlDocument document = parse_ok(
      "<s:svg xmlns:s='http://www.w3.org/2000/svg'><s:metadata><q:quillmere xmlns:q='urn:q'/>"
      "</s:metadata><plain/></s:svg>");
  EXPECT_EQ(document[0].name, "svg");
  EXPECT_EQ(document[0].namespace_uri, kSvgNs);
  // The q prefix is declared on that element itself and still resolves; plain has no prefix and no
  // default namespace is in force, so its URI is empty.
  EXPECT_EQ(document[find(document, "quillmere")].namespace_uri, "urn:q");
  EXPECT_EQ(document[find(document, "plain")].namespace_uri, "");
}

TEST(XmlDocument, TreeLinksAndDocumentOrder) {
  const XmlDocument document = parse_ok("<r>a<b><c/>x<![CDATA[<y>]]>&#x7A;</b><d/></r>");
  // r, "a", b, c, "x<y>z", d
  ASSERT_EQ(document.size(), 6u);
  const std::vector<std::string_view> names = {"r", "", "b", "c", "", "d"};
  for (NodeId id = 0; id < document.size(); ++id) EXPECT_EQ(document[id].name, names[id]) << id;
  EXPECT_EQ(document[1].kind, XmlNodeKind::Text);
  EXPECT_EQ(document[1].text, "a");
  EXPECT_EQ(document[4].text, "x<y>z");  // one run of character data is one node

  std::vector<NodeId> children;
  for (NodeId child : document.children(0)) children.push_back(child);
  // children skips descendants, so c and the text inside b do not appear, and d follows at id 5.
  EXPECT_EQ(children, (std::vector<NodeId>{1, 2, 5}));
  EXPECT_EQ(document[3].parent, 2u);
  EXPECT_EQ(document[0].parent, kNoNode);
  // subtree_end is one past the last descendant's id: b holds 3 and 4, so its end is 5.
  EXPECT_EQ(document[0].subtree_end, 6u);
  EXPECT_EQ(document[2].subtree_end, 5u);
  EXPECT_EQ(document[3].subtree_end, 4u);
  // is_inside is strict: a node is inside another only when its id comes after that node's and
  // before its subtree_end, so b is not inside itself.
  EXPECT_TRUE(document.is_inside(4, 2));
  EXPECT_FALSE(document.is_inside(5, 2));
  EXPECT_FALSE(document.is_inside(2, 2));
}

TEST(XmlDocument, InternalEntitiesAreExpanded) {
  const std::string_view text =
      "<!DOCTYPE svg [<!ENTITY c \"#f00\"><!ENTITY shape \"<rect id='r' fill='&c;'/>\">]>"
      "<svg fill=\"&c;\">&shape;<g/></svg>";
  const XmlDocument document = parse_ok(text);
  // The value is decoded through the entity, while value_range still shows the reference.
  EXPECT_EQ(document.attributes(0)[0].value, "#f00");
  EXPECT_EQ(slice(text, document.attributes(0)[0].value_range), "&c;");

  // The rect has no text of its own: it stands at its reference, flagged.
  const NodeId rect = find(document, "rect");
  EXPECT_TRUE(document[rect].from_entity);
  EXPECT_EQ(slice(text, document[rect].range), "&shape;");
  EXPECT_EQ(document.attribute(rect, "fill")->value, "#f00");
  // Attributes of an element made by an entity have no source text of their own, so their value
  // ranges are empty.
  EXPECT_EQ(document.attribute(rect, "fill")->value_range.size(), 0u);
  const NodeId g = find(document, "g");
  EXPECT_FALSE(document[g].from_entity);
  EXPECT_EQ(slice(text, document[g].range), "<g/>");
}

TEST(XmlDocument, InnerRangesHoldTheContentAsWritten) {
  const std::string_view text =
      "<svg><style type='a>b'><![CDATA[#a{}]]></style><g/><p:g xmlns:p='urn:p'>x<y/></p:g ></svg>";
  const XmlDocument document = parse_ok(text);
  // inner runs from just after the start tag to just before the end tag, as written, so the CDATA
  // markers stay; the quoted > in type does not end the start tag.
  EXPECT_EQ(slice(text, document[find(document, "style")].inner), "<![CDATA[#a{}]]>");
  EXPECT_EQ(document[find(document, "g")].inner.size(), 0u);
  EXPECT_EQ(slice(text, document[find(document, "g")].range), "<g/>");
  // Node 4 is p:g: svg, style, the style's text and g come before it.
  EXPECT_EQ(document[4].namespace_uri, "urn:p");
  EXPECT_EQ(slice(text, document[4].inner), "x<y/>");
}

TEST(XmlDocument, EntitiesWrittenOutGiveTheSameDocumentWithTextForEveryElement) {
  struct Case {
    std::string_view name;
    std::string_view body;     // after the document type declaration
    std::string_view written;  // the same written out
  } cases[] = {
      {"an element", "<svg>&shape;<g/></svg>", "<svg><rect id='r' fill='&c;'/><g/></svg>"},
      {"nested entities", "<svg>&shapes;</svg>", "<svg><g><!-- two --><rect id='r' fill='&c;'/>#f00</g></svg>"},
      {"attribute values keep their references", "<svg fill='&c;'>&c;</svg>", "<svg fill='&c;'>#f00</svg>"},
      {"character references and predefined entities stay", "<svg>&#65;&amp;&lt;&less;</svg>",
       "<svg>&#65;&amp;&lt;&#60;</svg>"},
      {"comments, sections and instructions stay", "<svg><!--&c;--><![CDATA[&c;]]><?p &c;?></svg>",
       "<svg><!--&c;--><![CDATA[&c;]]><?p &c;?></svg>"},
      {"a quoted > in a tag", "<svg><g title='a>&amp;'>&c;</g></svg>", "<svg><g title='a>&amp;'>#f00</g></svg>"},
  };
  const std::string_view declaration =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [<!ENTITY c \"#f00\"><!ENTITY shape \"<rect id='r' fill='&c;'/>\">"
      "<!ENTITY shapes \"<g><!-- two -->&shape;&c;</g>\"><!ENTITY less \"&#38;#60;\"><!ENTITY c \"#0f0\">]>\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = std::string(declaration) + std::string(c.body);
    const XmlDocument document = parse_ok(text);
    // Only references in content are replaced; the declaration stays, so references left in
    // attribute values still resolve when the written text is reread.
    const std::string written = document.with_entities_written_out(text);
    EXPECT_EQ(written, std::string(declaration) + std::string(c.written));
    const XmlDocument reread = parse_ok(written);
    // Rereading must give the same nodes in the same order, none of them now from an entity.
    ASSERT_EQ(reread.size(), document.size());
    for (NodeId id = 0; id < reread.size(); ++id) {
      EXPECT_FALSE(reread[id].from_entity);
      EXPECT_EQ(reread[id].name, document[id].name);
      EXPECT_EQ(reread[id].text, document[id].text);
    }
  }
}

TEST(XmlDocument, RefusesEntityAmplification) {
  // Ten levels of ten references each: 10^10 copies of the first entity.
  std::string text = "<!DOCTYPE lolz [<!ENTITY lol0 \"lollollollollollollollollollol\">";
  for (int level = 1; level <= 9; ++level) {
    text += fmt::format("<!ENTITY lol{} \"", level);
    for (int k = 0; k < 10; ++k) text += fmt::format("&lol{};", level - 1);
    text += "\">";
  }
  text += "]><lolz>&lol9;</lolz>";
  // Parsing must stop with expat's amplification limit instead of expanding.
  const auto document = XmlDocument::parse(text);
  ASSERT_FALSE(document.ok());
  EXPECT_TRUE(document.message().starts_with("limit on input amplification factor (from DTD and entities) breached"))
      << document.message();
}

// Entities may enlarge a document up to a megabyte freely, beyond that only
// tenfold, and never beyond 64 MB: every parse of a face works on the text as
// expanded. A document past a bound is refused while it is read, before it
// has grown much beyond the free megabyte.
TEST(XmlDocument, BoundsWhatEntitiesExpandTo) {
  // `count` references to an entity of `size` bytes (a run of rectangles),
  // each followed by `gap` blanks, after a comment of `lead` bytes.
  const auto references = [](std::size_t size, std::size_t count, std::size_t gap, std::size_t lead) {
    // The entity is whole rects padded with blanks to exactly size bytes; for 250 that is eight
    // 28-byte rects and 26 blanks.
    const std::string rect = "<rect width='3' height='4'/>";
    std::string entity;
    while (entity.size() + rect.size() <= size) entity += rect;
    entity.append(size - entity.size(), ' ');
    // The comment of lead dots adds plain source bytes before the first reference.
    std::string text = "<!DOCTYPE svg [<!ENTITY e \"" + entity + "\">]><svg><!--" + std::string(lead, '.') + "--><g>";
    const std::string reference = "&e;" + std::string(gap, ' ');
    text.reserve(text.size() + count * reference.size() + 16);
    for (std::size_t i = 0; i < count; ++i) text += reference;
    return text + "</g></svg>";
  };
  // Ten references a level down to a rectangle of 50 bytes.
  const auto nested = [](std::size_t levels) {
    // a0 is one rect padded with blanks; each level holds ten references to the one below, so
    // level n expands to 10^n copies of a0.
    std::string text = "<!DOCTYPE svg [<!ENTITY a0 \"<rect width='3' height='4' fill='#123456'/>      \">";
    for (std::size_t level = 1; level <= levels; ++level) {
      text += fmt::format("<!ENTITY a{} \"", level);
      for (int k = 0; k < 10; ++k) text += fmt::format("&a{};", level - 1);
      text += "\">";
    }
    return text + fmt::format("]><svg><g>&a{};</g></svg>", levels);
  };
  struct Case {
    const char* label;
    std::string text;
    bool refused;
  };
  constexpr std::size_t kilobyte = 1024, megabyte = 1024 * kilobyte;
  // 3 bytes of reference and 29 blanks stand for 256 + 29 bytes: ninefold.
  const Case cases[] = {
      {"200 KB of references to a 250-byte entity, 12.5 MB expanded", references(250, 50'000, 1, 0), true},
      {"500 bytes nested to 5 MB, less than expat itself lets grow freely", nested(5), true},
      {"10 MB enlarged ninefold throughout, beyond 64 MB", references(256, 10 * megabyte / 32, 29, 0), true},
      {"500 KB enlarged ninefold throughout", references(256, 500 * kilobyte / 32, 29, 0), false},
      {"500 bytes nested to 500 KB", nested(4), false},
      {"1 MB, then references that make it five times as much", references(250, 16'000, 0, megabyte), false},
  };
  // 50,000 references of 4 bytes are 200,000 bytes of source and about 12.5 million expanded,
  // about sixty-fold. 327,680 ninefold groups reach about 93 million bytes, and 16,000 reach about
  // 4.5 million. The last case adds 4 million bytes from 48,000 bytes of references after a 1 MB
  // lead.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto document = XmlDocument::parse(c.text);
    if (!c.refused) {
      EXPECT_TRUE(document.ok()) << document.message();
      continue;
    }
    // Refusals must come from the amplification limit, not from another parse error.
    ASSERT_FALSE(document.ok());
    EXPECT_TRUE(document.message().starts_with("limit on input amplification factor (from DTD and entities) breached"))
        << document.message();
  }
}

TEST(XmlDocument, NotWellFormedGivesExpatsDescriptionAndPosition) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  const Case cases[] = {
      {"", "no element found at line 1, column 1"},
      {"<svg><g></svg>", "mismatched tag at line 1, column 11"},
      {"<svg>\n  <rect x='1' x='2'/></svg>", "duplicate attribute at line 2, column 15"},
      {"<svg a=1/>", "not well-formed (invalid token) at line 1, column 8"},
      {"<svg>&nope;</svg>", "undefined entity at line 1, column 6"},
      {"<svg><p:g/></svg>", "unbound prefix at line 1, column 6"},
      {"<svg/><svg/>", "junk after document element at line 1, column 7"},
  };
  for (const Case& c : cases) {
    const auto document = XmlDocument::parse(c.text);
    ASSERT_FALSE(document.ok()) << c.text;
    EXPECT_EQ(document.message(), c.message);
  }
}

TEST(XmlDocument, DeepNestingNeedsNoRecursion) {
  constexpr std::size_t kDepth = 100'000;
  std::string text;
  for (std::size_t i = 0; i < kDepth; ++i) text += "<g>";
  text += "<rect/>";
  for (std::size_t i = 0; i < kDepth; ++i) text += "</g>";
  const XmlDocument document = parse_ok(text);
  // With no blanks between tags there are no text nodes: 100,000 groups plus the rect.
  ASSERT_EQ(document.size(), kDepth + 1);
  // The rect is the last node, a child of the innermost group.
  EXPECT_EQ(document[kDepth].parent, kDepth - 1);
  EXPECT_EQ(slice(text, document[kDepth].range), "<rect/>");
  // The root's range spans the whole text.
  EXPECT_EQ(document[0].range, (ByteRange{0, text.size()}));
}

}  // namespace
}  // namespace quillmere::core::svg
