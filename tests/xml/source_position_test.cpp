// Where nodes begin: every node read from markup knows its line and column
// (bytes from 1), wherever it falls in the input buffer, and nodes made in
// code or copied from an entity's text know none.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "rtl/Stream.h"
#include "xml/model/Attr.h"
#include "xml/model/CharacterData.h"
#include "xml/model/DTDModel.h"
#include "xml/model/Document.h"
#include "xml/text/Errors.h"
#include "xml/text/InputBuffer.h"
#include "xml/parse/XMLParser.h"
#include "common/ParsedText.h"

using namespace icxml;

namespace {

using testing_support::ParsedText;

// "kind name @line:column" for every node under node, in document order
// (a node before its members; an element's attributes first, the
// declarations of a document type after it).
void Places(const TIcXMLNode* node, std::vector<std::string>& out) {
  auto add = [&](const TIcXMLNode* n) {
    const TSourcePosition& p = n->SourcePosition();
    std::string name = n->NodeType() == ntText || n->NodeType() == ntCData || n->NodeType() == ntComment
                           ? std::string(n->NodeValue()).substr(0, 4)
                           : std::string(n->NodeName());
    out.push_back(std::to_string(n->NodeType()) + " " + name + " @" + std::to_string(p.Line) + ":" +
                  std::to_string(p.Column));
  };
  const TIcNodeList* members = nullptr;
  if (node->NodeType() == ntElement || node->NodeType() == ntDocument)
    members = &static_cast<const TIcContainer*>(node)->ChildNodes();
  else if (node->NodeType() == ntDocumentType)
    members = &static_cast<const TIcDocumentType*>(node)->Declarations();
  if (!members) return;
  for (const TIcXMLNode* n = members->First(); n; n = n->NextSibling()) {
    // The XML declaration's pseudo-attributes are no nodes of the markup.
    if (node->NodeType() == ntDocument && n->NodeType() == ntAttribute) continue;
    add(n);
    Places(n, out);
  }
}

std::vector<std::string> PlacesOf(const std::string& text) {
  std::unique_ptr<TIcXMLDocument> doc = ParsedText(text);
  std::vector<std::string> out;
  Places(doc.get(), out);
  return out;
}

using Rows = std::vector<std::string>;

TEST(SourcePosition, EveryKindOfNodeKnowsWhereItBegins) {
  struct Row {
    const char* Name;
    std::string Text;
    Rows Expected;
  };
  const std::vector<Row> rows = {
      {"elements, attributes and text",
       "<?xml version='1.0'?>\n<r a='1'\n   bb=\"2\">\n  text<c/>\n\t<d  e='3'>x</d></r>",
       {"1 r @2:1", "2 a @2:4", "2 bb @3:4", "3 \n  t @3:11", "1 c @4:7", "1 d @5:2", "2 e @5:6", "3 x @5:12"}},
      {"comments, instructions and CDATA in and around the element",
       "<!-- c1 -->\n<?pi data?><r><![CDATA[cd]]>\n  <!--c2--><?q?></r>",
       {"5  c1  @1:1", "6 pi @2:1", "1 r @2:12", "4 cd @2:15", "5 c2 @3:3", "6 q @3:12"}},
      {"a byte-order mark is not counted; carriage returns are", "\xEF\xBB\xBF<r>\r\n <s/></r>",
       {"1 r @1:1", "1 s @2:2"}},
      {"declarations of the internal subset",
       "<!DOCTYPE r [\n  <!ELEMENT r (#PCDATA)>\n<!ATTLIST r a CDATA #IMPLIED>\t<!ENTITY e 'x'>\n"
       "<!NOTATION n SYSTEM 'n'><!-- dc --><?dp?>\n]><r/>",
       {"12 r @1:1", "8 r @2:3", "18 r @3:1", "10 e @3:31", "11 n @4:1", "5  dc  @4:25", "6 dp @4:36", "1 r @5:3"}},
      {"tags of lenient shapes", "<r\n><  s\n  t='1'/></r\n>", {"1 r @1:1", "1 s @2:2", "2 t @3:3"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(PlacesOf(row.Text), row.Expected);
  }
}

TEST(SourcePosition, NodesNotReadFromMarkupHaveNone) {
  std::unique_ptr<TIcXMLDocument> doc =
      ParsedText("<!DOCTYPE r [<!ENTITY e '<i>in</i>'>]>\n<r>\n <p>&e;</p></r>");
  TIcXMLElement* p = doc->DocumentElement()->FirstChildElement();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->SourcePosition().Line, 3);
  EXPECT_EQ(p->SourcePosition().Column, 2);
  // The element of the entity's text is a copy: it has no place of its own.
  const TIcXMLNode* fromEntity = p->ChildNodes().First();
  ASSERT_NE(fromEntity, nullptr);
  EXPECT_EQ(fromEntity->NodeName(), "i");
  EXPECT_EQ(fromEntity->SourcePosition().Line, 0);
  std::unique_ptr<TIcXMLNode> copy = p->cloneNode();
  EXPECT_EQ(copy->SourcePosition().Line, 0);
  EXPECT_EQ(doc->createElement("made")->SourcePosition().Line, 0);
}

// "id.attribute @line:column" (attribute empty for the element itself) and
// "text @line:column" for the elements, attributes and texts under node.
void KeyedPlaces(const TIcXMLNode* node, std::map<std::string, std::string>& out) {
  auto at = [](const TIcXMLNode* n) {
    return "@" + std::to_string(n->SourcePosition().Line) + ":" + std::to_string(n->SourcePosition().Column);
  };
  const auto* element = static_cast<const TIcXMLElement*>(node);
  const std::string id = element->getAttribute("id");
  out[id + "."] = at(node);
  for (const TIcXMLNode* n = element->ChildNodes().First(); n; n = n->NextSibling()) {
    if (n->NodeType() == ntAttribute) out[id + "." + std::string(n->NodeName())] = at(n);
    if (n->NodeType() == ntText) out[std::string(n->NodeValue()).substr(0, 12)] = at(n);
    if (n->NodeType() == ntElement) KeyedPlaces(n, out);
  }
}

// A document larger than the input buffer, with lines longer than its
// halves and tags that run past the bytes in memory: every element,
// attribute and text knows the place its writer recorded.
TEST(SourcePosition, PlacesHoldAcrossTheWholeBuffer) {
  std::mt19937 random(20261213);
  std::string text;
  std::int32_t line = 1;
  std::int32_t column = 1;
  std::map<std::string, std::string> expected;
  auto put = [&](const std::string& s) {
    for (char c : s) {
      text.push_back(c);
      column = c == '\n' ? 1 : column + 1;
      if (c == '\n') ++line;
    }
  };
  auto place = [&] { return "@" + std::to_string(line) + ":" + std::to_string(column); };
  auto blank = [&] {
    switch (random() % 6) {
      case 0: return std::string("\n");
      case 1: return std::string("\n    ");
      default: return std::string(random() % 3 + 1, ' ');
    }
  };
  int ids = 0;
  std::function<void(int)> element = [&](int depth) {
    const std::string id = std::to_string(ids++);
    expected[id + "."] = place();
    put("<e");
    put(blank());
    expected[id + ".id"] = place();
    put("id='" + id + "'");
    for (int a = static_cast<int>(random() % 3); a > 0; --a) {
      put(blank());
      const std::string name = "a" + std::to_string(a);
      expected[id + "." + name] = place();
      put(name + "='" + std::string(random() % 20, 'v') + "'");
    }
    if (depth > 4 || random() % 4 == 0) {
      put(blank() + "/>");
      return;
    }
    put(">");
    for (int c = static_cast<int>(random() % 5); c > 0; --c) {
      if (random() % 3 == 0) {
        // Now and then a text longer than a half of the buffer, its line
        // feed in a half that is refilled before the next node.
        std::string words = "t" + std::to_string(ids) + "-" + std::to_string(c) + ".";
        words.resize(12, '.');
        expected[words] = place();
        put(words);
        if (random() % 50 == 0)
          put(std::string(1000, 'w') + "\n" + std::string(150000, 'w'));
        else
          put(std::string(random() % 30, 'w'));
      }
      put(blank());
      element(depth + 1);
    }
    put("</e>");
  };
  put("<e id='root'>");
  while (text.size() < 4 * static_cast<std::size_t>(TInputBuffer::HalfSize)) {
    put(blank());
    element(0);
  }
  put("</e>");
  expected["root."] = "@1:1";
  expected["root.id"] = "@1:4";

  std::unique_ptr<TIcXMLDocument> doc = ParsedText(text);
  std::map<std::string, std::string> got;
  KeyedPlaces(doc->DocumentElement(), got);
  ASSERT_EQ(got.size(), expected.size());
  for (const auto& [key, where] : expected) EXPECT_EQ(got[key], where) << key;
}

}  // namespace
