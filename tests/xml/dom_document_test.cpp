// Documents, containers, elements and attributes: the document's members
// and their order, attribute values and their normalisation by declared
// type, the attribute checks, copies, merging and collecting attributes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "xml/model/DTDModel.h"
#include "xml/model/Document.h"
#include "xml/model/Entities.h"
#include "xml/text/Errors.h"
#include "xml/model/Settings.h"

namespace icxml {
namespace {

struct ParserAtLine : TIcParserSettings {
  std::int32_t CurrentLine() const override { return 12; }
};

// "name=value" for attributes, the name (or "#type") for other members.
std::vector<std::string> Members(const TIcContainer& container) {
  // Goes by the sibling links, so the result also shows the order. The type is tested before the
  // name: a comment, which has no name, comes out as "#5", while a document type and an element
  // both appear as a bare name.
  std::vector<std::string> out;
  for (TIcXMLNode* n = container.ChildNodes().First(); n; n = n->NextSibling()) {
    if (n->NodeType() == ntAttribute)
      out.push_back(std::string(n->NodeName()) + "=" + std::string(n->NodeValue()));
    else if (n->NodeName().empty())
      out.push_back("#" + std::to_string(n->NodeType()));
    else
      out.push_back(std::string(n->NodeName()));
  }
  return out;
}

// E is the exact class under test. An exception that is not an E passes through to the test
// framework and fails the test there, and the message must match in full, not just in part.
template <class E>
void ExpectError(const std::function<void()>& f, const std::string& message) {
  try {
    f();
    ADD_FAILURE() << "no exception, expected: " << message;
  } catch (const E& e) {
    EXPECT_EQ(e.message(), message);
  }
}

// The DOM counterpart of ExpectError: it also compares the numeric error code, since callers may
// branch on the code rather than on the text.
void ExpectDOMError(const std::function<void()>& f, std::uint8_t code, const std::string& message) {
  try {
    f();
    ADD_FAILURE() << "no exception, expected: " << message;
  } catch (const EIcDOMException& e) {
    EXPECT_EQ(e.Code(), code);
    EXPECT_EQ(e.message(), message);
  }
}

using Strings = std::vector<std::string>;

TEST(Document, StartsWithTheVersionAttributeOnly) {
  TIcXMLDocument doc;
  // The version is held as an ordinary attribute member of the document, so a new document's
  // member list already has one entry.
  EXPECT_EQ(Members(doc), Strings{"version=1.0"});
  EXPECT_EQ(doc.XMLVersion(), "1.0");
  EXPECT_EQ(doc.DocumentElement(), nullptr);
  EXPECT_EQ(doc.DocType(), nullptr);
  EXPECT_EQ(doc.OwnerDocument(), &doc);
  EXPECT_EQ(doc.NodeType(), ntDocument);
  EXPECT_EQ(doc.NodeName(), "");
  EXPECT_FALSE(doc.LastWasText());
  EXPECT_FALSE(doc.SaveExternalFiles());
  EXPECT_EQ(doc.DTDSaveMode(), 0);
  EXPECT_EQ(doc.Parser(), nullptr);
  EXPECT_EQ(doc.IdAttributes(), nullptr);
  // Parser() may be called without a parser and returns null, while GetParser() throws. Code that
  // can run before AssignParser has to use the former.
  ExpectError<EIcXMLParserError>(
      [&] { doc.GetParser(); },
      "XMLParser component not assigned to XMLDocument. Use TIcXMLDocument.AssignParser method");
  TIcParserSettings parser;
  doc.AssignParser(&parser);
  EXPECT_EQ(&doc.GetParser(), &parser);
}

TEST(Document, KeepsTheDeclarationAttributesDocTypeAndElementInOrder) {
  TIcXMLDocument doc;
  // Standalone is set before the encoding on purpose: the member list below still shows version,
  // encoding, standalone, so the order does not depend on the order of the calls.
  doc.SetStandalone(false);
  EXPECT_EQ(doc.getAttribute("standalone"), "no");
  EXPECT_FALSE(doc.Standalone());
  doc.SetEncoding("ISO-8859-1");
  doc.SetEncoding("a&b");  // replaced as given, not escaped
  doc.appendComment(new TIcXMLComment("before", &doc));
  doc.setDocumentElement(new TIcXMLElement("root", &doc));
  doc.appendProcessingInstruction(new TIcXMLPi("after", &doc, ""));
  auto* dtd = new TIcDocumentType("root", &doc);
  // The document element is already present, so the document type has to go in directly before it,
  // after the comment. In the list below the first "root" is the document type and the second the
  // element.
  doc.SetDocType(dtd);
  EXPECT_EQ(Members(doc), (Strings{"version=1.0", "encoding=a&b", "standalone=no", "#5", "root", "root", "after"}));
  EXPECT_EQ(doc.ChildNodes().item(6, ntAny), nullptr);
  EXPECT_EQ(doc.DocType(), dtd);
  EXPECT_EQ(doc.DocumentElement()->NodeName(), "root");
  EXPECT_EQ(doc.DocumentElement()->PreviousSibling(), dtd);
  EXPECT_EQ(doc.Encoding(), "a&b");

  // The flag is derived from the attribute's text, so changing the attribute changes Standalone()
  // too. The upper-case spelling counts as true.
  doc.setAttributeSource("standalone", "YES");
  EXPECT_TRUE(doc.Standalone());
  // This element lives on the stack, so the refusal must come before the document takes it over. A
  // document that kept it would later free memory it does not own.
  TIcXMLElement second("second", &doc);
  ExpectDOMError([&] { doc.setDocumentElement(&second); }, dom::INVALID_CHARACTER_ERR,
                 "TIcXMLDocument.setDocumentElement: DocumentElement alredy exists");
}

TEST(Document, SetsTheDocTypeAtTheEndWithoutADocumentElement) {
  TIcXMLDocument doc;
  // With no element to stand in front of, the document type is appended after the version
  // attribute. The element set afterwards then follows it, so the order is right in both sequences
  // of calls.
  doc.SetDocType(new TIcDocumentType("r", &doc));
  doc.setDocumentElement(new TIcXMLElement("r", &doc));
  EXPECT_EQ(Members(doc), (Strings{"version=1.0", "r", "r"}));
  EXPECT_EQ(doc.DocType()->NextSibling(), doc.DocumentElement());
}

TEST(Document, ClearLeavesAFreshTreeAndKeepsTheSettings) {
  TIcXMLDocument doc;
  TIcParserSettings parser;
  doc.AssignParser(&parser);
  doc.SetDTDSaveMode(dtdsave::Inline);
  doc.SetSaveExternalFiles(true);
  doc.SetEncoding("x");
  doc.setDocumentElement(new TIcXMLElement("r", &doc));
  // Only the tree is reset: the encoding, the element and its members go and the version attribute
  // is there again. The parser, the save mode and the external-files flag survive, so a document
  // can be reused without being set up again.
  doc.Clear();
  EXPECT_EQ(Members(doc), Strings{"version=1.0"});
  EXPECT_EQ(doc.Parser(), &parser);
  EXPECT_EQ(doc.DTDSaveMode(), dtdsave::Inline);
  EXPECT_TRUE(doc.SaveExternalFiles());
  EXPECT_EQ(doc.Implementation().Document(), &doc);
}

TEST(Document, ImplementationKnowsCoreAndXMLOfVersionOne) {
  TIcXMLDocument doc;
  // The feature name ignores case but is not trimmed, so "xml " fails. An empty version matches,
  // and otherwise the text must be "1.0": "1.00" is refused, although it is equal as a number.
  struct Case {
    const char* feature;
    const char* version;
    bool expected;
  } cases[] = {
      {"xml", "", true},     {"CORE", "1.0", true}, {"Core", "", true},  {"XML", "2.0", false},
      {"HTML", "1.0", false}, {"XML", "1.00", false}, {"", "", false}, {"xml ", "1.0", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(doc.Implementation().hasFeature(c.feature, c.version), c.expected) << c.feature << "/" << c.version;
}

// A document whose DTD declares attributes of element "e": "id" as ID,
// "tok" as NMTOKENS and "c" as CDATA; entity "ent" internal, "pic" unparsed,
// "ext" external.
class AttributeTest : public ::testing::Test {
protected:
  // The document type is attached to Doc before it is filled, and Doc frees it together with what
  // it holds. The attribute list is tied to elements by the name "e", so an element of another
  // name gets no declared types from it.
  AttributeTest() {
    Doc.AssignParser(&Parser);
    auto* dtd = new TIcDocumentType("e", &Doc);
    Doc.SetDocType(dtd);
    auto* list = new TIcAttListDecl("e", &Doc);
    list->AddAttDef(new TIcAttDef("id", &Doc, dkImplied, "", atID));
    list->AddAttDef(new TIcAttDef("tok", &Doc, dkImplied, "", atNMTOKENS));
    list->AddAttDef(new TIcAttDef("c", &Doc, dkImplied, "", atCDATA));
    dtd->AddAttListDecl(list);
    auto* ent = new TIcGEntityDecl("ent", &Doc);
    ent->SetValue("E  V");
    dtd->AddEntityDecl(ent);
    // The entity "pic" is both external and unparsed. The error test below expects the unparsed
    // message for it, which pins down that this check comes before the one for external entities.
    auto* pic = new TIcGEntityDecl("pic", &Doc);
    pic->SetIsInternal(false);
    pic->SetIsUnparsed(true);
    dtd->AddEntityDecl(pic);
    auto* ext = new TIcGEntityDecl("ext", &Doc);
    ext->SetIsInternal(false);
    dtd->AddEntityDecl(ext);
    Element = new TIcXMLElement("e", &Doc);
    Doc.setDocumentElement(Element);
  }

  // Parser is declared before Doc because Doc keeps a pointer to it: members are destroyed in
  // reverse order, so the parser outlives the document. Element is owned by Doc and must not be
  // deleted here.
  ParserAtLine Parser;
  TIcXMLDocument Doc;
  TIcXMLElement* Element;
};

TEST_F(AttributeTest, PlainValuesStayDataAndSourceValuesExpand) {
  // setAttribute takes the value as finished data, so "<" and "&" are allowed and nothing is
  // expanded. setAttributeSource takes text as written in a file and expands the references in it.
  Element->setAttribute("a", "a<b & c");
  EXPECT_EQ(Element->getAttribute("a"), "a<b & c");
  Element->setAttribute("A", "x&amp;y");  // the same attribute, updated as plain text
  EXPECT_EQ(Element->getAttribute("a"), "x&amp;y");
  // The character reference &#65; becomes "A" and the declared entity its value. A reference to an
  // undeclared entity is no error here and stays in the value as it was written.
  Element->setAttributeSource("s", "a &amp; b &#65; &ent; &undeclared;");
  EXPECT_EQ(Element->getAttribute("s"), "a & b A E V &undeclared;");
  Element->setAttributeSource("s", "again");  // a second occurrence replaces the value
  EXPECT_EQ(Members(*Element), (Strings{"a=x&amp;y", "s=again"}));
  EXPECT_EQ(Element->getAttribute("missing"), "");
  // getAttribute gives an empty string for a missing attribute as well as for an empty one. Only
  // getAttributeNode can tell the two apart.
  EXPECT_EQ(Element->getAttributeNode("missing"), nullptr);
}

TEST_F(AttributeTest, NormalisesWhiteSpaceByTheDeclaredType) {
  // A CR LF pair counts as one character: "\ta\r\nb\nc\rd  " becomes " a b c d  ", with one space
  // between a and b. For the types other than CDATA a value of white space alone ends up empty.
  struct Case {
    const char* name;
    const char* value;
    const char* normalised;
  } cases[] = {
      {"c", "\ta\r\nb\nc\rd  ", " a b c d  "},     // CDATA: each white-space character one space
      {"undeclared", " a\t\tb ", " a  b "},         // no definition: CDATA
      {"id", "  a \t\n b  ", "a b"},                 // other types: trimmed, runs folded
      {"tok", "x\r\n\r\ny", "x y"},
      {"tok", " \t ", ""},
  };
  for (const Case& c : cases) {
    // The first call creates the attribute and the second updates it. Without the first, the value
    // would be normalised while the attribute has no element, and "id" would be treated as CDATA.
    Element->setAttribute(c.name, "placeholder");  // in the element, so its type counts
    Element->setAttribute(c.name, c.value);
    EXPECT_EQ(Element->getAttribute(c.name), c.normalised) << c.name << ": '" << c.value << "'";
  }
  // A new attribute is not yet in an element: always CDATA.
  TIcXMLAttr fresh("id", &Doc, " a  b ");
  EXPECT_EQ(fresh.NodeValue(), " a  b ");
  EXPECT_EQ(fresh.AttributeType(), atCDATA);
  EXPECT_EQ(Element->getAttributeNode("ID")->AttributeType(), atID);
}

TEST_F(AttributeTest, RefusesBadReferencesAndLessThan) {
  // The first three errors carry the parser's line, 12, and the others leave Line at 0. A "&" with
  // no ";" after it is an illegal character, while "& ;" has its ";" but only a blank as name,
  // which counts as empty.
  struct Case {
    const char* value;
    const char* message;
    std::int32_t line;
  } cases[] = {
      {"a &", "Illegal character in the attribute value '&'.", 12},
      {"a &b", "Illegal character in the attribute value '&'.", 12},
      {"a & ;", "Illegal (empty) reference name.", 12},
      {"&pic;", "Reference to an unparsed entity is not allowed in the attribute value.", 0},
      {"&ext;", "Reference to an external entity is not allowed in the attribute value.", 0},
      {"a<b", "Illegal character in the attribute value '<'.", 0},
  };
  for (const Case& c : cases) {
    try {
      Element->setAttributeSource("x", c.value);
      ADD_FAILURE() << c.value;
    } catch (const EIcXMLParserError& e) {
      EXPECT_EQ(e.message(), c.message) << c.value;
      EXPECT_EQ(e.Line, c.line) << c.value;
    }
    // A failed constructor leaves no attribute.
    EXPECT_EQ(Element->getAttributeNode("x"), nullptr);
  }
  // A failing update leaves the new, unnormalised text in the attribute.
  Element->setAttribute("x", "ok");
  // The old value "ok" is lost by the time the exception arrives. A caller that catches it cannot
  // rely on the attribute being unchanged.
  EXPECT_THROW(Element->setAttributeSource("x", "a<b"), EIcXMLParserError);
  EXPECT_EQ(Element->getAttribute("x"), "a<b");
}

TEST_F(AttributeTest, SetAttributeNodeChecksNameThenUseThenDocument) {
  TIcXMLDocument other;
  Element->setAttribute("id", "1");
  auto inUse = std::make_unique<TIcXMLElement>("holder", &Doc);
  inUse->setAttribute("b", "1");
  TIcXMLAttr* used = inUse->getAttributeNode("b");

  // The name is tested first, whatever else is wrong with the attribute.
  for (TIcXMLAttr* attr : {new TIcXMLAttr("ID", &Doc, "2"), new TIcXMLAttr("Id", &other, "2")}) {
    // The second attribute has two faults, a duplicate name and a foreign document, and the name
    // is the one reported. Names are compared without regard to case, but the message quotes the
    // name as the new attribute spells it.
    ExpectDOMError([&] { Element->setAttributeNode(attr); }, dom::DUPLICATE_ATTRIBUTE,
                   "TIcContainer.setAttributeNode: element already contains the attribute \"" + std::string(attr->NodeName()) + "\"");
    // A refused attribute still belongs to the caller, who has to free it. Only a successful call
    // hands it over to the element.
    delete attr;
  }
  ExpectDOMError([&] { Element->setAttributeNode(used); }, dom::INUSE_ATTRIBUTE_ERR,
                 "TIcContainer.setAttributeNode: attribute already in use");
  auto foreign = std::make_unique<TIcXMLAttr>("f", &other, "1");
  ExpectDOMError([&] { Element->setAttributeNode(foreign.get()); }, dom::WRONG_DOCUMENT_ERR,
                 "TIcContainer.setAttributeNode: wrong document in attribute node");
  TIcXMLAttr* added = Element->setAttributeNode(new TIcXMLAttr("n", &Doc, "v"));
  EXPECT_EQ(added->ParentNode(), Element);
  EXPECT_EQ(Members(*Element), (Strings{"id=1", "n=v"}));
}

TEST_F(AttributeTest, AttributesOfATypeAreCollectedInDocumentOrder) {
  // e(id=r) > [e(id=a) > e(id=a1), x(id=undeclared), e(id=b)]
  Element->setAttribute("id", "r");
  // Only elements named "e" have a declared "id". The one on "x" therefore counts as CDATA and
  // must not turn up in the search below, despite its name.
  auto add = [&](TIcXMLElement* parent, const char* name, const char* id) {
    auto* child = new TIcXMLElement(name, &Doc);
    parent->appendChild(child);
    child->setAttribute("id", id);
    return child;
  };
  TIcXMLElement* a = add(Element, "e", "a");
  add(a, "e", "a1");
  add(Element, "x", "not-an-id");
  add(Element, "e", "b");

  // The search includes the element's own attributes and goes into each child before its next
  // sibling, hence r, a, a1, b. The caller owns the returned list.
  std::unique_ptr<TIcNodeList> ids = Element->getAttributesOfType(atID);
  std::vector<std::string> values;
  for (TIcXMLNode* n = ids->First(); n; n = n->NextSibling()) {
    values.push_back(std::string(n->NodeValue()));
    // Each copy has as parent the element the search was started on, even the copy of "a1", which
    // comes from a grandchild. The parent cannot be used to find where an attribute was declared.
    EXPECT_EQ(n->ParentNode(), Element);
    EXPECT_NE(n, Element->getAttributeNode("id"));  // copies
  }
  EXPECT_EQ(values, (Strings{"r", "a", "a1", "b"}));
  std::unique_ptr<TIcNodeList> plain = a->getAttributesOfType(atCDATA);
  EXPECT_EQ(plain->getLength(), 0);
}

TEST(Element, AddTextDropsBlankTextAndKeepsTheRest) {
  TIcXMLDocument doc;
  TIcParserSettings parser;
  doc.AssignParser(&parser);
  TIcXMLElement e("e", &doc);
  e.AddText(new TIcXMLText(" \r\n\t ", &doc));
  EXPECT_FALSE(e.HasText());
  EXPECT_EQ(e.ChildNodes().First(), nullptr);
  e.AddText(new TIcXMLText(" a &amp; b ", &doc));
  EXPECT_TRUE(e.HasText());
  EXPECT_EQ(e.ChildNodes().First()->NodeValue(), " a & b ");
  // The reference stands for a space, so the blank test has to run on the expanded text. Testing
  // the raw text would let this node in and the count would be 2.
  e.AddText(new TIcXMLText("&#32;", &doc));  // blank after expansion
  EXPECT_EQ(e.ChildNodes().getLength(), 1);
}

TEST(Element, ReportsItsMembersByType) {
  TIcXMLDocument doc;
  TIcXMLElement e("e", &doc);
  e.setAttribute("a", "1");
  // An attribute is a member like the others, but none of these queries counts it. An element with
  // attributes alone still reports no content.
  EXPECT_FALSE(e.HasChildElements() || e.HasText() || e.HasCData() || e.HasComments() || e.HasProcessingInstructions());
  auto* c1 = new TIcXMLElement("c1", &doc);
  e.appendChild(c1);
  e.appendCData(new TIcXMLCData("d", &doc));
  e.appendComment(new TIcXMLComment("c", &doc));
  e.appendProcessingInstruction(new TIcXMLPi("p", &doc, ""));
  auto* c2 = new TIcXMLElement("c2", &doc);
  e.appendChild(c2);
  EXPECT_TRUE(e.HasChildElements() && e.HasCData() && e.HasComments() && e.HasProcessingInstructions());
  EXPECT_EQ(e.FirstChildElement(), c1);
  EXPECT_EQ(c1->NextSiblingElement(), c2);
  EXPECT_EQ(c2->NextSiblingElement(), nullptr);
  EXPECT_EQ(e.FirstAttribute()->NodeName(), "a");

  TIcNodeList copies(&doc);
  // The list receives copies of the direct child elements, so freeing it leaves the tree intact
  // and changes made to its nodes do not reach the element.
  e.getChildElements(copies);
  EXPECT_EQ(copies.getLength(), 2);
  EXPECT_NE(copies.First(), c1);
  EXPECT_EQ(copies.Last()->NodeName(), "c2");

  // RemoveChild unlinks the node without freeing it. The caller becomes the owner, hence the
  // unique_ptr.
  std::unique_ptr<TIcXMLNode> removed(e.RemoveChild(c1));
  EXPECT_EQ(removed->ParentNode(), nullptr);
  EXPECT_EQ(e.FirstChildElement(), c2);
}

// The tree as text: name(attr=value ...)[members], text as 'value'.
std::string Shape(const TIcXMLNode& node) {
  switch (node.NodeType()) {
    case ntText: return "'" + std::string(node.NodeValue()) + "'";
    case ntAttribute: return std::string(node.NodeName()) + "=" + std::string(node.NodeValue());
    case ntElement: {
      std::string out = std::string(node.NodeName()) + "[";
      const auto& e = static_cast<const TIcXMLElement&>(node);
      for (TIcXMLNode* n = e.ChildNodes().First(); n; n = n->NextSibling()) {
        // The parent link of each member is checked on the way, so a comparison of shapes also
        // catches a copy or merge that leaves nodes pointing to their old parent.
        EXPECT_EQ(n->ParentNode(), &e);
        out += Shape(*n) + (n->NextSibling() ? " " : "");
      }
      return out + "]";
    }
    default: return "#" + std::to_string(node.NodeType()) + ":" + std::string(node.NodeValue());
  }
}

TEST(Element, CloneCopiesAttributesAndTheWholeSubtree) {
  TIcXMLDocument doc;
  TIcParserSettings parser;
  doc.AssignParser(&parser);
  TIcXMLElement root("root", &doc);
  // Shape does not print an element's own value, so the test compares it separately after the
  // copy.
  root.SetNodeValue("kept");
  root.setAttribute("a", "x&y");
  auto* child = new TIcXMLElement("child", &doc);
  root.appendChild(child);
  child->AddText(new TIcXMLText("t &amp;amp;", &doc));  // expands once to 't &amp;'
  child->appendComment(new TIcXMLComment("c", &doc));
  root.appendCData(new TIcXMLCData("<d>", &doc));
  root.appendProcessingInstruction(new TIcXMLPi("p", &doc, "q"));

  // The copy has to take over stored values as data. Reading them as source again would turn 't
  // &amp;' into 't &' and refuse the attribute value "x&y", whose "&" starts no complete
  // reference.
  std::unique_ptr<TIcXMLNode> copy = root.cloneNode();
  EXPECT_EQ(typeid(*copy), typeid(TIcXMLElement));
  EXPECT_EQ(copy->NodeValue(), "kept");
  EXPECT_EQ(Shape(*copy), "root[a=x&y child['t &amp;' #5:c] #4:<d> #6:q]");
  EXPECT_EQ(Shape(*copy), Shape(root));
  auto& copied = static_cast<TIcXMLElement&>(*copy);
  EXPECT_EQ(typeid(*copied.FirstAttribute()), typeid(TIcXMLAttr));
  EXPECT_NE(copied.FirstChildElement(), child);

  // The document and other node classes copy to a plain node.
  std::unique_ptr<TIcXMLNode> docCopy = doc.cloneNode();
  // The copy still reports ntDocument as its type although it is a plain TIcXMLNode. Casting such
  // a copy by its NodeType would therefore be undefined behaviour.
  EXPECT_EQ(typeid(*docCopy), typeid(TIcXMLNode));
  EXPECT_EQ(docCopy->NodeType(), ntDocument);
}

TEST(Element, MergeContentAppendsCopiesInThisDocument) {
  // Locals are destroyed in reverse order, so both trees go before the documents they refer to.
  // That matters here because the merge leaves nodes of the source tree referring to the target.
  TIcXMLDocument target;
  TIcXMLDocument source;
  TIcXMLElement receiver("p", &target);
  receiver.appendChild(new TIcXMLText("before", &target));

  TIcXMLElement root("_root", &source);
  root.setAttribute("skipped", "1");
  auto* b = new TIcXMLElement("b", &source);
  root.appendChild(b);
  b->appendChild(new TIcXMLText("x", &source));
  auto* inner = new TIcXMLElement("i", &source);
  b->appendChild(inner);
  root.appendChild(new TIcXMLText("tail", &source));

  // Only the members of the given element are merged, not the element itself or its attributes:
  // "_root" and "skipped" do not appear, and the copies follow the text already in the receiver.
  receiver.MergeContent(root);
  EXPECT_EQ(Shape(receiver), "p['before' b['x' i[]] 'tail']");
  EXPECT_EQ(Shape(root), "_root[skipped=1 b['x' i[]] 'tail']");  // the source keeps its nodes
  auto* merged = receiver.FirstChildElement();
  EXPECT_NE(merged, b);
  EXPECT_EQ(merged->OwnerDocument(), &target);
  EXPECT_EQ(merged->FirstChildElement()->OwnerDocument(), &target);
  EXPECT_EQ(receiver.ChildNodes().Last()->OwnerDocument(), &target);
  EXPECT_EQ(inner->OwnerDocument(), &target);  // the source nodes were moved first
  // A moved element's list belongs to its new document, and so does what
  // joins it.
  EXPECT_EQ(inner->ChildNodes().OwnerDocument(), &target);
  // The text is created for the source document but takes on the owner of the list it joins. The
  // list's owner decides, so a moved element whose list kept its old document would give later
  // children the wrong one.
  inner->appendChild(new TIcXMLText("later", &source));
  EXPECT_EQ(inner->ChildNodes().Last()->OwnerDocument(), &target);
}

}  // namespace
}  // namespace icxml
