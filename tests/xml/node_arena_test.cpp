// A document's own node memory: a tree made only of it is freed in one
// step, and every way of taking nodes out of that tree, or putting other
// nodes into it, falls back to freeing node by node while keeping the nodes
// that live on valid. The sanitizer build gives each node its own block,
// so any node dropped too early or never freed shows there.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "rtl/Stream.h"
#include "xml/DTDModel.h"
#include "xml/Document.h"
#include "xml/XMLParser.h"

namespace icxml {
namespace {

std::unique_ptr<TIcXMLDocument> Parse(const std::string& text) {
  TIcXMLParser parser;
  rtl::TStringStream stream(text);
  TIcXMLDocument* doc = nullptr;
  parser.ParseStream(stream, doc);
  std::unique_ptr<TIcXMLDocument> owned(doc);
  owned->AssignParser(nullptr);
  return owned;
}

const std::string LongText(200, 'x');  // beyond a string's own storage

const std::string Sample = "<!DOCTYPE r [<!ELEMENT r ANY>]>\n<?pi data?><r a='1'><e b='2'>text " + LongText +
                           "</e><!--c--><![CDATA[cd]]><e/></r>";

TEST(NodeArena, ParsedTreeIsTheArenaUntilNodesLeaveOrJoinIt) {
  std::unique_ptr<TIcXMLDocument> doc = Parse(Sample);
  TNodeArena& arena = *doc->NodeArena();
  EXPECT_GT(arena.LiveNodes(), 6u);
  EXPECT_TRUE(arena.HoldsOnlyTheTree());

  TIcXMLElement* root = doc->DocumentElement();
  TIcXMLElement* first = root->FirstChildElement();
  std::unique_ptr<TIcXMLNode> taken(root->RemoveChild(first));
  EXPECT_FALSE(arena.HoldsOnlyTheTree()) << "a detached node";
  root->appendChild(taken.release());
  EXPECT_TRUE(arena.HoldsOnlyTheTree());

  auto* plain = new TIcXMLElement("plain", doc.get());
  root->appendChild(plain);
  EXPECT_FALSE(arena.HoldsOnlyTheTree()) << "a node from elsewhere in the tree";
  delete root->RemoveChild(plain);
  EXPECT_TRUE(arena.HoldsOnlyTheTree());

  // Copies and created nodes belong to the document's memory too.
  root->appendChild(first->cloneNode().release());
  std::unique_ptr<TIcXMLElement> made = doc->createElement("made");
  made->setAttribute("k", LongText);
  made->appendChild(doc->createTextNode(LongText).release());
  root->appendChild(made.release());
  EXPECT_TRUE(arena.HoldsOnlyTheTree());

  // Text that outgrows and then fits the node again.
  first->setAttribute("b", LongText);
  first->setAttribute("b", "short");
  EXPECT_TRUE(arena.HoldsOnlyTheTree());
}

// Nodes still point to their document, so after it they can only be read
// and freed; their memory must stay theirs until then.
TEST(NodeArena, NodesTakenOutOutliveTheirDocument) {
  std::unique_ptr<TIcXMLNode> taken;
  std::unique_ptr<TIcXMLNode> copy;
  {
    std::unique_ptr<TIcXMLDocument> doc = Parse(Sample);
    TIcXMLElement* root = doc->DocumentElement();
    taken.reset(root->RemoveChild(root->FirstChildElement()));
    copy = root->cloneNode();
  }
  auto* element = static_cast<TIcXMLElement*>(taken.get());
  EXPECT_EQ(element->getAttribute("b"), "2");
  EXPECT_EQ(element->ChildNodes().FirstOfType(ntText)->NodeValue(), "text " + LongText);
  EXPECT_EQ(static_cast<TIcXMLElement*>(copy.get())->getAttribute("a"), "1");
}

TEST(NodeArena, NodesMovedBetweenDocumentsStayValidWhicheverGoesFirst) {
  for (bool sourceFirst : {true, false}) {
    std::unique_ptr<TIcXMLDocument> source = Parse(Sample);
    std::unique_ptr<TIcXMLDocument> target = Parse("<t/>");
    TIcXMLElement* moved = source->DocumentElement()->FirstChildElement();
    target->DocumentElement()->appendChild(source->DocumentElement()->RemoveChild(moved));
    EXPECT_FALSE(source->NodeArena()->HoldsOnlyTheTree());
    EXPECT_FALSE(target->NodeArena()->HoldsOnlyTheTree());
    if (sourceFirst) source.reset();
    EXPECT_EQ(target->DocumentElement()->FirstChildElement()->getAttribute("b"), "2");
    target.reset();
    source.reset();
  }
}

TEST(NodeArena, ClearKeepsDetachedNodesAndStartsAFreshTree) {
  std::unique_ptr<TIcXMLDocument> doc = Parse(Sample);
  std::unique_ptr<TIcXMLNode> taken(doc->DocumentElement()->RemoveChild(doc->DocumentElement()->FirstChildElement()));
  doc->Clear();
  EXPECT_EQ(doc->NodeArena()->LiveNodes(), 0u);
  EXPECT_EQ(static_cast<TIcXMLElement*>(taken.get())->getAttribute("b"), "2");
  doc->setDocumentElement(doc->createElement("again").release());
  EXPECT_TRUE(doc->NodeArena()->HoldsOnlyTheTree());
  taken.reset();
  doc->Clear();
  EXPECT_EQ(doc->NodeArena()->LiveNodes(), 0u);
}

TEST(NodeArena, ListsHandedToTheCallerMayOutliveTheDocument) {
  std::unique_ptr<TIcNodeList> copies;
  {
    std::unique_ptr<TIcXMLDocument> doc =
        Parse("<!DOCTYPE r [<!ATTLIST e id ID #IMPLIED>]><r><e id='a'/><e id='b'/></r>");
    copies = doc->DocumentElement()->getAttributesOfType(atID);
    EXPECT_EQ(copies->getLength(), 2);
  }
  EXPECT_EQ(copies->First()->NodeValue(), "a");
}

TEST(NodeArena, RefusedNamesLeaveNothingBehind) {
  TIcXMLDocument doc;
  EXPECT_THROW(doc.createElement("1bad"), EIcDOMException);
  EXPECT_THROW(doc.createAttribute("bad name", "v"), EIcDOMException);
  EXPECT_EQ(doc.NodeArena()->LiveNodes(), 0u);
  std::unique_ptr<TIcXMLElement> good = doc.createElement("good");
  EXPECT_EQ(doc.NodeArena()->LiveNodes(), 1u);
}

}  // namespace
}  // namespace icxml
