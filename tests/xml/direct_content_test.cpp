// Content read straight from the input buffer must give exactly what reading
// it token by token gives: the same tree, the same validation findings, or
// the same error with the same line. Every case is parsed both ways and the
// outcomes compared.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "rtl/Stream.h"
#include "xml/Attr.h"
#include "xml/Document.h"
#include "xml/DocumentWriter.h"
#include "xml/Errors.h"
#include "xml/InputBuffer.h"
#include "xml/XMLParser.h"

using namespace icxml;

namespace {

struct Options {
  bool Standard = false;
  bool Validate = false;
  char Mode = 'd';
  std::int32_t MaxDepth = TIcXMLParser::DefaultMaxDepth;
};

// Everything a caller can observe of a parse, as one text.
std::string Outcome(const std::string& text, bool direct, const Options& o = {}) {
  TIcXMLParser parser;
  parser.DirectContent = direct;
  parser.RetrieveInternetURI = false;
  parser.StandardXML = o.Standard;
  parser.ValidateDocument = o.Validate;
  parser.MaxDepth = o.MaxDepth;
  parser.SetParseMode(o.Mode);
  rtl::TStringStream input(text);
  TIcXMLDocument* raw = nullptr;
  std::string outcome;
  try {
    const bool valid = parser.ParseStream(input, raw);
    rtl::TStringStream output;
    WriteDocument(*raw, output);
    outcome = std::string(valid ? "valid\n" : "invalid\n") + output.DataString();
    for (int i = 0; i < parser.Errors.Count(); ++i)
      outcome += "\nfinding: " + parser.Errors.Item(i)->Message + " @" + std::to_string(parser.Errors.Item(i)->Line);
  } catch (const EIcXMLParserError& e) {
    outcome = "error: " + e.message() + " @" + std::to_string(e.Line);
  } catch (const EIcDOMException& e) {
    outcome = "DOM error: " + e.message();
  }
  std::unique_ptr<TIcXMLDocument> doc(raw);
  if (doc) doc->AssignParser(nullptr);
  return outcome;
}

void ExpectSameBothWays(const std::string& text, const Options& o = {}) {
  EXPECT_EQ(Outcome(text, true, o), Outcome(text, false, o)) << text.substr(0, 400);
}

const char* const Dtd =
    "<!DOCTYPE r [\n"
    "<!ENTITY e 'entity text'>\n"
    "<!ENTITY m '<i>marked</i> up'>\n"
    "<!ELEMENT r (#PCDATA | a | b | i)*>\n"
    "<!ELEMENT a (#PCDATA | b | i)*>\n"
    "<!ELEMENT b EMPTY>\n"
    "<!ELEMENT i (#PCDATA)>\n"
    "<!ATTLIST a id ID #IMPLIED n NMTOKEN #IMPLIED t (x | y) 'x'>\n"
    "<!ATTLIST b ref IDREF #IMPLIED c CDATA #IMPLIED>\n"
    "]>\n";

}  // namespace

TEST(DirectContent, SmallDocumentsGiveTheSameOutcome) {
  const std::string dtd = Dtd;
  const char* const bodies[] = {
      // Plain shapes.
      "<r/>", "<r></r>", "<r>text</r>", "<r><a/><b/></r>", "<r>\n  <a id='k1'>x</a>\n  <b ref=\"k1\"/>\n</r>",
      // Tags spread over lines, spaces around "=", no space between attributes.
      "<r>\n<a\n id\n =\n 'k1'\n n = \"t\"\n>\n</a\n>\n</r>", "<r><a id='k1'n='t'/></r>", "<r><a\tid='k1'\r\n/></r>",
      // Values with line breaks, references, "<" and the other quote.
      "<r><b c='a\nb\nc'/></r>", "<r><b c='&e; &#65; &lt;'/></r>", "<r><b c='a<b'/></r>", "<r><b c=\"it's\"/></r>",
      "<r><b c='&undeclared;'/></r>", "<r><b c='&'/></r>",
      // Values that a type other than CDATA changes or keeps: spaces first,
      // last, doubled (also across 16 bytes), a tab; 16 and 17 bytes long.
      "<r><a n=' t'/><a n='t '/><a n='t  u'/><a n='t\tu'/><b c=' x  y '/></r>",
      "<r><a n='0123456789abcde  x'/><a n='0123456789abcdef'/><a n='0123456789abcdefg'/></r>",
      "<r><a n='0123456789abcdef '/><a n='0123456789 bcdef u'/></r>",
      // Names longer than a string keeps inline, empty and long values.
      "<r><element-with-a-long-name attribute-with-a-long-name='' other=''>"
      "<nested-element-with-a-long-name a='a value longer than sixteen bytes'/>"
      "</element-with-a-long-name></r>",
      // Text with references, markup-bearing entities, undeclared ones.
      "<r>a &e; b &#66; &amp;</r>", "<r>x&m;y</r>", "<r>\n\n&nope;</r>", "<r>&#0;</r>",
      // Other constructs between plain ones.
      "<r><!-- c --><a>t<![CDATA[<x>]]>u</a><?pi data?></r>", "<r><a><!--c--></a>\n</r>",
      // Unusual but accepted shapes the token road reads.
      "<r>< a/></r>", "<r><a></ a ></r>", "<r><a></></r>", "<r><b/></r>\n<!--after-->",
      // Errors: mismatched, unclosed, bad attribute shapes, stray characters.
      "<r><a></b></r>", "<r><a>", "<r><a", "<r><a id></a></r>", "<r><a id=k1/></r>", "<r><a id='k1></r>",
      "<r><a / ></r>", "<r><a -x='1'/></r>", "<r><a></a\n\n  b></r>", "<r>\x01</r>", "<r><a>\n</a>\n\n</x>",
      "<r><b c='1' c='2'/></r>",
      // A faulty text followed by faulty markup: the markup's error comes first.
      "<r>a&b\n<!x></r>", "<r>a&b<!--x-></r>", "<r>a&b\n<a>&c<?x?></a></r>",
      // Findings of validation at the right lines.
      "<r>\n<a id='1'/>\n<a n='a b'/>\n<c/>\n<b ref='none'/></r>",
  };
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    for (bool validate : {false, true}) {
      Options o;
      o.Validate = validate;
      ExpectSameBothWays(dtd + body, o);
    }
    Options strict;
    strict.Standard = true;
    ExpectSameBothWays(dtd + body, strict);
    Options entity;
    entity.Mode = 'e';
    ExpectSameBothWays(body, entity);
  }
  // Entity mode: text before the first element, an end tag without a start.
  Options entity;
  entity.Mode = 'e';
  for (const char* text : {"lead <a>x</a> trail", "</a>", "<a/></a>", "a\n<b>\n</b>\nc"}) ExpectSameBothWays(text, entity);
}

TEST(DirectContent, NestingLimitIsReportedTheSame) {
  std::string deep;
  for (int i = 0; i < 12; ++i) deep += "<d>";
  for (int i = 0; i < 12; ++i) deep += "</d>";
  for (std::int32_t limit : {1, 5, 11, 12, 13}) {
    Options o;
    o.MaxDepth = limit;
    ExpectSameBothWays(deep, o);
    ExpectSameBothWays("<e/>" + deep, Options{false, false, 'e', limit});
  }
}

// A document several times the size of the input buffer, with every plain
// construct, line breaks inside tags and values, and the constructs the
// direct road leaves to the tokens, so that each kind meets the end of a
// buffer half somewhere. Then the same document cut short and with single
// faults put in at many places.
TEST(DirectContent, LargeDocumentsAcrossBufferBoundariesGiveTheSameOutcome) {
  std::mt19937 random(20261213);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const char* const names[] = {"a", "b", "i"};
  const char* const spaces[] = {"", " ", "\n", " \r\n\t"};
  std::string body = "<r>";
  int depth = 0;
  int id = 0;
  while (body.size() < 3 * TInputBuffer::HalfSize) {
    switch (pick(10)) {
      case 0:
      case 1:
        if (depth < 30) {
          body += "<a";
          if (pick(2)) body += std::string(" id") + spaces[pick(4)] + "=" + spaces[pick(4)] + "'k" + std::to_string(++id) + "'";
          if (pick(3) == 0) body += " n=\"t" + std::to_string(pick(100)) + "\"";
          body += std::string(spaces[pick(4)]) + ">";
          ++depth;
        }
        break;
      case 2:
        if (depth > 0) {
          body += std::string("</a") + spaces[pick(4)] + ">";
          --depth;
        }
        break;
      case 3: body += "<b c='v\nw &e; " + std::to_string(pick(1000)) + "'" + spaces[pick(4)] + "/>"; break;
      case 4: body += std::string("<i>") + names[pick(3)] + "</i>"; break;
      case 5: body += "text &e; &#65;\nmore " + std::string(static_cast<std::size_t>(pick(200)), 'x'); break;
      case 6: body += "\n" + std::string(static_cast<std::size_t>(pick(8)), ' '); break;
      case 7: body += pick(2) ? "<!-- note -->" : "<![CDATA[<raw>]]>"; break;
      case 8: body += pick(2) ? "x&m;y" : "<?pi some data?>"; break;
      default: body += "<b/>"; break;
    }
  }
  for (; depth > 0; --depth) body += "</a>";
  body += "</r>\n";
  const std::string document = std::string(Dtd) + body;

  Options validate;
  validate.Validate = true;
  ExpectSameBothWays(document);
  ExpectSameBothWays(document, validate);
  ExpectSameBothWays(body, Options{false, false, 'e'});

  const char* const faults[] = {"</x>", "<", "<a id=>", "&nope;", "<a '>", "\x02", "<b c='&'/>"};
  for (int i = 0; i < 40; ++i) {
    const std::size_t at = std::strlen(Dtd) + static_cast<std::size_t>(pick(static_cast<int>(body.size())));
    SCOPED_TRACE(at);
    ExpectSameBothWays(document.substr(0, at));
    std::string faulty = document;
    faulty.insert(at, faults[i % 7]);
    ExpectSameBothWays(faulty);
  }
}

// The direct road links what it makes itself: every member of a parsed tree
// names its container, its neighbours name each other, attribute counts are
// right, and parsed nodes can be taken out and freed one by one.
TEST(DirectContent, ParsedTreeIsLinkedConsistently) {
  const std::string text =
      "<r><a x='1' long-attribute-name='' y='two'><b/>t<long-element-name-here z='3'/></a><c/></r>";
  TIcXMLParser parser;
  parser.RetrieveInternetURI = false;
  rtl::TStringStream input(text);
  TIcXMLDocument* raw = nullptr;
  ASSERT_TRUE(parser.ParseStream(input, raw));
  std::unique_ptr<TIcXMLDocument> doc(raw);

  int elements = 0;
  std::vector<TIcContainer*> work{doc->DocumentElement()};
  while (!work.empty()) {
    TIcContainer* container = work.back();
    work.pop_back();
    ++elements;
    const TIcNodeList& members = container->ChildNodes();
    int attributes = 0;
    TIcXMLNode* previous = nullptr;
    for (TIcXMLNode* n = members.First(); n; n = n->NextSibling()) {
      EXPECT_EQ(n->ParentNode(), container) << n->NodeName();
      EXPECT_EQ(n->PreviousSibling(), previous) << n->NodeName();
      EXPECT_EQ(n->OwnerDocument(), doc.get()) << n->NodeName();
      if (n->NodeType() == ntAttribute) ++attributes;
      if (n->NodeType() == ntElement) work.push_back(static_cast<TIcContainer*>(n));
      previous = n;
    }
    EXPECT_EQ(members.Last(), previous) << container->NodeName();
    EXPECT_EQ(members.AttributeCount(), attributes) << container->NodeName();
  }
  EXPECT_EQ(elements, 5);

  auto* a = static_cast<TIcContainer*>(doc->DocumentElement()->ChildNodes().First());
  ASSERT_EQ(a->NodeName(), "a");
  TIcXMLAttr* empty = a->getAttributeNode("long-attribute-name");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->NodeValue(), "");
  EXPECT_EQ(a->getAttributeNode("y")->NodeValue(), "two");
  // Taken out, a parsed attribute and a parsed element with members are the
  // caller's, and freeing them leaves the rest of the tree whole.
  std::unique_ptr<TIcXMLNode> taken(a->ChildNodes().RemoveChildNode(empty));
  EXPECT_EQ(a->ChildNodes().AttributeCount(), 2);
  TIcXMLNode* longElement = a->ChildNodes().Last();
  ASSERT_EQ(longElement->NodeName(), "long-element-name-here");
  std::unique_ptr<TIcXMLNode> takenElement(a->ChildNodes().RemoveChildNode(longElement));
  taken.reset();
  takenElement.reset();
  rtl::TStringStream output;
  WriteDocument(*doc, output);
  EXPECT_EQ(output.DataString(),
            "<?xml version=\"1.0\"?>\r\n<r>\r\n   <a x = \"1\" y = \"two\">\r\n      <b/>t</a>\r\n   <c/>\r\n</r>\r\n");
  doc->AssignParser(nullptr);
}
