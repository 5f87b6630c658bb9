// Character-data nodes: the DOM data operations and their limits, reference
// expansion in text, comments, processing instructions and their copies.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "xml/model/CharacterData.h"
#include "xml/model/DTDModel.h"
#include "xml/model/Document.h"
#include "xml/model/Entities.h"
#include "xml/text/Errors.h"
#include "xml/model/Settings.h"

namespace icxml {
namespace {

// A parser that reports a fixed current line.
struct ParserAtLine : TIcParserSettings {
  // A line number other than 0 lets the error rows tell messages that carry the parser's current
  // line (7) from those that carry none (0).
  std::int32_t CurrentLine() const override { return 7; }
};

// A document with a parser and a DTD declaring an internal entity "e",
// an unparsed entity "pic", an external entity "ext" and a markup entity "m".
class CharacterDataTest : public ::testing::Test {
protected:
  CharacterDataTest() {
    Doc.AssignParser(&Parser);
    auto* dtd = new TIcDocumentType("doc", &Doc);
    Doc.SetDocType(dtd);
    auto* e = new TIcGEntityDecl("e", &Doc);
    e->SetValue("entity text");
    dtd->AddEntityDecl(e);
    auto* pic = new TIcGEntityDecl("pic", &Doc);
    pic->SetIsInternal(false);
    // No value is set for this entity: a reference to it has to fail because it is unparsed,
    // before any replacement text matters.
    pic->SetIsUnparsed(true);
    dtd->AddEntityDecl(pic);
    auto* ext = new TIcGEntityDecl("ext", &Doc);
    ext->SetIsInternal(false);
    // The text is put in directly, so expanding "&ext;" in these tests depends on no file.
    ext->SetNodeValue("external text");
    dtd->AddEntityDecl(ext);
    auto* m = new TIcGEntityDecl("m", &Doc);
    m->SetValue("<b>x</b>");
    dtd->AddEntityDecl(m);
    Root = new TIcXMLElement("doc", &Doc);
    Doc.setDocumentElement(Root);
  }

  // The value of a text after its element expanded it; nullptr-free.
  std::string Expanded(const std::string& raw) {
    auto* text = new TIcXMLText(raw, &Doc);
    Root->appendChild(text);
    text->NormalizeValue();
    std::string value = std::string(text->NodeValue());
    delete Root->RemoveChild(text);
    return value;
  }
  // The same for a text made empty that the element gives the expansion of
  // the markup, as a parse does.
  std::string ExpandedFromMarkup(const std::string& raw) {
    auto* text = new TIcXMLText("", &Doc);
    Root->AddText(text, raw, nullptr);
    std::string value = std::string(text->NodeValue());
    delete Root->RemoveChild(text);
    return value;
  }

  // Doc is given the address of this parser, so it is declared before Doc: members are destroyed
  // in reverse order, and the parser outlives the document.
  ParserAtLine Parser;
  TIcXMLDocument Doc;
  // Not deleted by the fixture, since the constructor hands it to Doc as the document element.
  TIcXMLElement* Root;
};

// Checks the code and the whole message, so a refusal from a different operation does not pass. An
// exception of another type is not caught here and fails the test that made the call.
void ExpectIndexError(const std::function<void()>& f, const char* message) {
  try {
    f();
    ADD_FAILURE() << "no exception, expected: " << message;
  } catch (const EIcDOMException& e) {
    EXPECT_EQ(e.Code(), dom::INDEX_SIZE_ERR);
    EXPECT_EQ(e.message(), message);
  }
}

// A valid offset runs from 0 to length - 1: in "ab" an insert at 1 works and one at 2 is refused.
// An empty value therefore has no valid offset, even for a count of 0, and only appendData can
// fill it. A count that runs past the end is cut, so deleteData(1, 100) on "abc" leaves "a", while
// a negative count is refused.
TEST_F(CharacterDataTest, DataOperationsAcceptOffsetsOfExistingCharactersOnly) {
  struct Case {
    const char* value;
    std::function<void(TIcCharacterData&)> operation;
    // Compared after a refusal too, because replaceData deletes first and inserts second. On
    // "abc", (1, 1, "X") goes through "ac" to "aXc", but (0, 3, "X") empties the value, so the
    // insert at 0 has no character to stand before. The error then names insertData, and the
    // deletion is not undone.
    const char* result;  // the value afterwards
    const char* error;   // nullptr: succeeds
  } cases[] = {
      {"ab", [](TIcCharacterData& d) { d.insertData(0, "x"); }, "xab", nullptr},
      {"ab", [](TIcCharacterData& d) { d.insertData(1, "x"); }, "axb", nullptr},
      {"ab", [](TIcCharacterData& d) { d.insertData(2, "x"); }, "ab", "TIcCharacterData.insertData: invalid offset value"},
      {"ab", [](TIcCharacterData& d) { d.insertData(-1, "x"); }, "ab", "TIcCharacterData.insertData: invalid offset value"},
      {"ab", [](TIcCharacterData& d) { d.appendData("x"); }, "abx", nullptr},
      {"", [](TIcCharacterData& d) { d.appendData("x"); }, "x", nullptr},
      {"abc", [](TIcCharacterData& d) { d.deleteData(1, 100); }, "a", nullptr},
      {"abc", [](TIcCharacterData& d) { d.deleteData(1, 1); }, "ac", nullptr},
      {"abc", [](TIcCharacterData& d) { d.deleteData(0, 0); }, "abc", nullptr},
      {"abc", [](TIcCharacterData& d) { d.deleteData(0, -1); }, "abc", "TIcCharacterData.deleteData: invalid offset/count values"},
      {"abc", [](TIcCharacterData& d) { d.deleteData(3, 1); }, "abc", "TIcCharacterData.deleteData: invalid offset/count values"},
      {"abc", [](TIcCharacterData& d) { d.replaceData(1, 1, "X"); }, "aXc", nullptr},
      {"abc", [](TIcCharacterData& d) { d.replaceData(0, 3, "X"); }, "", "TIcCharacterData.insertData: invalid offset value"},
      // The delete reached the end: the value is already cut when the insert refuses.
      {"abc", [](TIcCharacterData& d) { d.replaceData(2, 1, "X"); }, "ab", "TIcCharacterData.insertData: invalid offset value"},
      {"", [](TIcCharacterData& d) { d.insertData(0, "x"); }, "", "TIcCharacterData.insertData: invalid offset value"},
      {"", [](TIcCharacterData& d) { d.deleteData(0, 0); }, "", "TIcCharacterData.deleteData: invalid offset/count values"},
      {"", [](TIcCharacterData& d) { d.substring(0, 0); }, "", "TIcCharacterData.substring: invalid offset/count values"},
  };
  for (const Case& c : cases) {
    // Each row gets a fresh text, since the operations change the value in place.
    TIcXMLText text(c.value, &Doc);
    if (c.error)
      ExpectIndexError([&] { c.operation(text); }, c.error);
    else
      c.operation(text);
    EXPECT_EQ(text.getData(), c.result) << "from '" << c.value << "'";
  }
}

TEST_F(CharacterDataTest, SubstringCutsCountsAndLeavesTheValue) {
  TIcXMLText text("abcdef", &Doc);
  EXPECT_EQ(text.substring(0, 3), "abc");
  // Only two characters remain from offset 4, so the count of 10 is cut to 2.
  EXPECT_EQ(text.substring(4, 10), "ef");
  EXPECT_EQ(text.substring(0, 0), "");
  EXPECT_EQ(text.substring(5, 1), "f");
  // Offset 6 equals the length and is refused, although 5, the last character, is accepted.
  ExpectIndexError([&] { text.substring(6, 1); }, "TIcCharacterData.substring: invalid offset/count values");
  ExpectIndexError([&] { text.substring(0, -1); }, "TIcCharacterData.substring: invalid offset/count values");
  EXPECT_EQ(text.getData(), "abcdef");
  EXPECT_EQ(text.getLength(), 6);
  // The same operations work on the other character-data classes.
  TIcXMLComment comment("comment", &Doc);
  // Deleting one of several characters leaves "omment", which still has a character at offset 0,
  // so the insert that follows succeeds.
  comment.replaceData(0, 1, "C");
  EXPECT_EQ(comment.getData(), "Comment");
}

TEST_F(CharacterDataTest, TextExpandsReferencesAndKeepsWhiteSpace) {
  struct Case {
    const char* raw;
    const char* expanded;
  } cases[] = {
      {"a &lt; b", "a < b"},
      {"&amp;&quot;&apos;&gt;", "&\"'>"},
      {"x &foo; y", "x &foo; y"},  // undeclared: kept as written
      {"x &#65; y", "x A y"},
      {"&#x42;&#xE9;&#999;", "B\xC3\xA9\xCF\xA7"},  // UTF-8, the encoding of a document that names none
      {"say &e;!", "say entity text!"},
      {"&E;", "entity text"},       // declared names compare ignoring case
      {"&ext;", "external text"},   // external parsed entities are allowed in text
      {"a\tb\r\nc\nd  e", "a\tb\r\nc\nd  e"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Expanded(c.raw), c.expanded) << c.raw;
    EXPECT_EQ(ExpandedFromMarkup(c.raw), c.expanded) << c.raw;
  }
}

TEST_F(CharacterDataTest, TextReferenceErrorsNameTheProblem) {
  struct Case {
    const char* raw;
    const char* message;
    std::int32_t line;
  } cases[] = {
      {"a &", "Illegal character in the text value '&&'.", 7},
      {"a &b", "Illegal character in the text value '&&'.", 7},
      {"a & ;", "Illegal (empty) reference name.", 7},
      {"a &;", "Illegal (empty) reference name.", 7},
      {"see &pic;", "Reference to an unparsed entity is not allowed in the character data.", 0},
      {"a &#xFFFE;", "Character reference \"&#xFFFE;\" does not name a legal XML character.", 7},
  };
  for (const Case& c : cases) {
    auto* text = new TIcXMLText(c.raw, &Doc);
    Root->appendChild(text);
    try {
      text->NormalizeValue();
      ADD_FAILURE() << c.raw;
    } catch (const EIcXMLParserError& e) {
      EXPECT_EQ(e.message(), c.message) << c.raw;
      EXPECT_EQ(e.Line, c.line) << c.raw;
    }
    EXPECT_EQ(text->NodeValue(), c.raw);  // a failed expansion leaves the value
    delete Root->RemoveChild(text);

    // A text made empty for the markup keeps the markup.
    auto* fromMarkup = new TIcXMLText("", &Doc);
    EXPECT_THROW(Root->AddText(fromMarkup, c.raw, nullptr), EIcXMLParserError) << c.raw;
    EXPECT_EQ(fromMarkup->NodeValue(), c.raw);
    delete Root->RemoveChild(fromMarkup);
  }
}

TEST_F(CharacterDataTest, ErrorsThatNeedALineNeedAParser) {
  TIcXMLDocument bare;
  // The same raw value gives the illegal character message when a parser is assigned. Here the
  // line cannot be found, so the error about the missing parser takes its place.
  TIcXMLText text("a &", &bare);
  try {
    text.NormalizeValue();
    ADD_FAILURE();
  } catch (const EIcXMLParserError& e) {
    EXPECT_EQ(e.message(), "XMLParser component not assigned to XMLDocument. Use TIcXMLDocument.AssignParser method");
    EXPECT_EQ(e.Line, 0);
  }
}

TEST_F(CharacterDataTest, MarkupInReplacementTextJoinsTheElement) {
  // The parsed content follows the text before the reference, and the text
  // after it gets a node of its own: the document order stays.
  auto shapeOf = [](const TIcXMLElement& element) {
    std::string shape;
    for (TIcXMLNode* n = element.ChildNodes().First(); n; n = n->NextSibling())
      shape += "[" + std::to_string(n->NodeType()) + ":" + std::string(n->NodeName()) + ":" + std::string(n->NodeValue()) + "]";
    return shape;
  };
  Root->AddText(new TIcXMLText("a &m; b &m;", &Doc));
  EXPECT_EQ(shapeOf(*Root), "[3::a ][1:b:][3:: b ][1:b:]");
  // The same from markup, into a text made empty.
  auto* q = new TIcXMLElement("q", &Doc);
  Root->appendChild(q);
  q->AddText(new TIcXMLText("", &Doc), "a &m; b &m;", nullptr);
  EXPECT_EQ(shapeOf(*q), "[3::a ][1:b:][3:: b ][1:b:]");
  delete Root->RemoveChild(q);
  TIcXMLElement* b = Root->FirstChildElement();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->OwnerDocument(), &Doc);
  EXPECT_EQ(b->ChildNodes().First()->NodeValue(), "x");

  // A text that is only such a reference leaves the element and no text.
  auto* p = new TIcXMLElement("p", &Doc);
  Root->appendChild(p);
  p->AddText(new TIcXMLText("&m;", &Doc));
  EXPECT_FALSE(p->HasText());
  ASSERT_NE(p->FirstChildElement(), nullptr);
  EXPECT_EQ(p->FirstChildElement()->NodeName(), "b");
  EXPECT_EQ(p->FirstChildElement()->ChildNodes().First()->NodeValue(), "x");

  // A text outside any element keeps the replacement text as character data.
  TIcXMLText loose("a &m; b", &Doc);
  loose.NormalizeValue();
  EXPECT_EQ(loose.NodeValue(), "a <b>x</b> b");
}

TEST_F(CharacterDataTest, CDataAndCommentsKeepTheirText) {
  // Holds tags, a reference, both kinds of quote, a tab and a CR LF, so that any escaping,
  // expansion or folding of line breaks would show.
  const std::string specials = "<a href=\"x\">&amp; 'q'</a>\t\r\n";
  TIcXMLComment comment(specials, &Doc);
  EXPECT_EQ(comment.NodeValue(), specials);
  EXPECT_EQ(comment.NodeType(), ntComment);
  TIcXMLCData cdata(specials, &Doc);
  EXPECT_EQ(cdata.NodeValue(), specials);
  EXPECT_EQ(cdata.NodeType(), ntCData);
  EXPECT_EQ(cdata.NodeName(), "");
}

TEST_F(CharacterDataTest, ProcessingInstructionsCheckTheTargetAndFoldLineBreaks) {
  struct Case {
    const char* target;
    // The name "xml" is refused in any mix of case, but only as the whole target: "xml-stylesheet"
    // passes.
    bool valid;
  } cases[] = {
      {"xml", false}, {"XmL", false}, {"1x", false}, {"", false}, {" pi", false}, {"a b", false},
      {"xml-stylesheet", true}, {"pi", true}, {"_x:y", true},
  };
  for (const Case& c : cases) {
    if (c.valid) {
      EXPECT_NO_THROW(TIcXMLPi(c.target, &Doc, "")) << c.target;
      continue;
    }
    try {
      // The check is in the constructor, so a refused target never yields a node.
      TIcXMLPi pi(c.target, &Doc, "");
      ADD_FAILURE() << c.target;
    } catch (const EIcDOMException& e) {
      EXPECT_EQ(e.Code(), dom::INVALID_CHARACTER_ERR) << c.target;
      EXPECT_EQ(e.message(), "TIcXMLDocument.createProcessingInstruction: invalid character for name") << c.target;
    }
  }
  TIcXMLPi pi("pi", &Doc, "a\tb\r\nc\nd\re  f &amp; <x>");
  EXPECT_EQ(pi.NodeName(), "pi");
  // Tab, CR LF, LF and a lone CR each become one space, with the CR LF pair counted once. Runs are
  // not collapsed, so the two spaces before "f" stay, and references and markup are left as
  // written.
  EXPECT_EQ(pi.NodeValue(), "a b c d e  f &amp; <x>");
  EXPECT_EQ(pi.NodeType(), ntProcessingInstruction);
}

TEST_F(CharacterDataTest, CopiesKeepClassTypeAndValueWithoutExpandingAgain) {
  // Expanding this value again would turn it into "&lt;", so the comparison of values below would
  // catch a copy that did so.
  TIcXMLText text("&amp;lt;", &Doc);  // as if already expanded once
  TIcXMLCData cdata("<c>", &Doc);
  TIcXMLComment comment("-c-", &Doc);
  TIcXMLPi pi("pi", &Doc, "d a t a");
  struct Case {
    const TIcXMLNode& original;
    const std::type_info& type;
  } cases[] = {
      {text, typeid(TIcXMLText)}, {cdata, typeid(TIcXMLCData)}, {comment, typeid(TIcXMLComment)}, {pi, typeid(TIcXMLPi)}};
  for (const Case& c : cases) {
    std::unique_ptr<TIcXMLNode> copy = c.original.cloneNode();
    // Applied to a dereferenced polymorphic pointer, typeid gives the class of the object itself,
    // so a copy made as a base class would fail.
    EXPECT_EQ(typeid(*copy), c.type);
    EXPECT_EQ(copy->NodeValue(), c.original.NodeValue());
    EXPECT_EQ(copy->NodeName(), c.original.NodeName());
    EXPECT_EQ(copy->NodeType(), c.original.NodeType());
    EXPECT_EQ(copy->OwnerDocument(), &Doc);
  }
}

}  // namespace
}  // namespace icxml
