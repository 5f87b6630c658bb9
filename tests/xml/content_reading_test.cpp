// Reading content: tags of every shape the parser accepts or refuses, the
// nesting limit, documents larger than the input buffer (whatever falls on
// the boundary between its halves reads the same), and the links of the
// tree that comes out.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "rtl/Stream.h"
#include "xml/model/Attr.h"
#include "xml/model/Document.h"
#include "xml/write/DocumentWriter.h"
#include "xml/text/Errors.h"
#include "xml/text/InputBuffer.h"
#include "xml/parse/XMLParser.h"

using namespace icxml;

namespace {

struct Options {
  bool Standard = false;
  bool Validate = false;
  char Mode = 'd';
  std::int32_t MaxDepth = TIcXMLParser::DefaultMaxDepth;
};

// Everything a caller can observe of a parse, as one text.
std::string Outcome(const std::string& text, const Options& o = {}) {
  TIcXMLParser parser;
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

// The error of a parse, or "" when it succeeds.
std::string ErrorOf(const std::string& text, const Options& o = {}) {
  const std::string outcome = Outcome(text, o);
  return outcome.starts_with("error: ") ? outcome.substr(7) : "";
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

TEST(ContentReading, TagShapes) {
  struct Row {
    const char* Input;
    const char* Error;  // "" when the document is read
    bool Standard = false;
  };
  const Row rows[] = {
      // White space anywhere between the parts of a tag, of every kind.
      {"<r>\n<a\n id\n =\n 'k1'\n n = \"t\"\n>\n</a\n>\n</r>", ""},
      {"<r><a\tid='k1'\r\n/></r>", ""},
      {"<r>< a/><a></ a ></r>", ""},
      {"<r><b c=\"it's\" d='say \"x\"'/></r>", ""},
      // Without a name an end tag closes the open element, unless strict.
      {"<r><a></></r>", ""},
      {"<r><a></></r>", "Illegal occurence of \">\" @1", true},
      // Faults: each at the token where it shows.
      {"<r><a", "Unexpected end of file. @1"},
      {"<r><a id></a></r>", "Illegal occurence of \">\" @1"},
      {"<r><a id=k1/></r>", "Attribute value required or incorrect @1"},
      {"<r><a id='k1></r>", "Unexpected end of file. @1"},
      {"<r><a id='k1\n\n></r>", "Unexpected end of file. @3"},
      {"<r><a / ></r>", "Illegal occurence of : \"/\". @1"},
      {"<r><a></a\n\n  b></r>", "Illegal occurence of \"b\" @3"},
      {"<r><a>\n</a>\n\n</x>", "Start-tag name \"r\" does not match end-tag name \"x\" @4"},
      {"<r><a x='1' x='2'/></r>", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Input);
    Options o;
    o.Standard = r.Standard;
    EXPECT_EQ(ErrorOf(r.Input, o), r.Error);
  }
  // The attributes as read: values with the other quote, white space between
  // the parts of a tag dropped.
  const std::string spread = Outcome("<r>\n<a\n id\n =\n 'k1'\n n = \"t\"\n/><b c=\"it's\"/></r>");
  EXPECT_NE(spread.find("<a id = \"k1\" n = \"t\"/>"), std::string::npos) << spread;
  EXPECT_NE(spread.find("<b c = \"it's\"/>"), std::string::npos) << spread;
}

TEST(ContentReading, NestingLimit) {
  std::string deep;
  for (int i = 0; i < 12; ++i) deep += "<d>";
  for (int i = 0; i < 12; ++i) deep += "</d>";
  const std::string tooDeep = "Elements are nested deeper than the limit of ";
  for (std::int32_t limit : {1, 5, 11, 12, 13}) {
    SCOPED_TRACE(limit);
    Options o;
    o.MaxDepth = limit;
    EXPECT_EQ(ErrorOf(deep, o).starts_with(tooDeep + std::to_string(limit) + " levels"), limit < 12);
    EXPECT_EQ(ErrorOf(deep, o).empty(), limit >= 12);
    // In entity mode the element around the content is one level more.
    Options entity = o;
    entity.Mode = 'e';
    EXPECT_EQ(ErrorOf("<e/>" + deep, entity).empty(), limit >= 13);
  }
}

// A document several times the size of the input buffer, with every kind of
// construct, line breaks inside tags and values, so that each kind meets the
// end of a buffer half somewhere. Moving the document along the buffer by a
// few bytes of white space before its first element must change nothing;
// the same holds for the document cut short and with single faults put in
// at many places.
TEST(ContentReading, LargeDocumentsReadTheSameWhereverTheBufferEnds) {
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

  // Every parse of a document this size is slow under the sanitizers: the
  // whole document moves three ways, the cut and faulty ones one way each.
  auto expectSameWhereverShifted = [](const std::string& text, const Options& o = {},
                                      std::vector<std::size_t> shifts = {1, 7, 16}) {
    const std::size_t at = o.Mode == 'e' ? 0 : std::strlen(Dtd);
    const std::string first = Outcome(text, o);
    for (std::size_t shift : shifts) {
      std::string shifted = text;
      shifted.insert(at, shift, ' ');
      EXPECT_EQ(Outcome(shifted, o), first) << "shifted by " << shift;
    }
    return first;
  };
  Options validate;
  validate.Validate = true;
  EXPECT_TRUE(expectSameWhereverShifted(document).starts_with("valid\n"));
  EXPECT_TRUE(expectSameWhereverShifted(document, validate).starts_with("invalid\n"));  // a holds no a
  EXPECT_TRUE(expectSameWhereverShifted(body, Options{false, false, 'e'}).starts_with("valid\n"));

  const char* const faults[] = {"</x>", "<", "<a id=>", "&nope;", "<a '>", "\x02", "<b c='&'/>"};
  for (int i = 0; i < 28; ++i) {
    const std::size_t at = std::strlen(Dtd) + static_cast<std::size_t>(pick(static_cast<int>(body.size())));
    SCOPED_TRACE(at);
    const std::size_t shift = 1 + static_cast<std::size_t>(pick(16));
    expectSameWhereverShifted(document.substr(0, at), {}, {shift});
    std::string faulty = document;
    faulty.insert(at, faults[i % 7]);
    expectSameWhereverShifted(faulty, {}, {shift});
  }
}

// What the parser makes is linked consistently: every member of a parsed tree
// names its container, its neighbours name each other, attribute counts are
// right, and parsed nodes can be taken out and freed one by one.
TEST(ContentReading, ParsedTreeIsLinkedConsistently) {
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
