// A document's own node memory: a tree made only of it is freed in one
// step, and every way of taking nodes out of that tree, or putting other
// nodes into it, falls back to freeing node by node while keeping the nodes
// that live on valid. The sanitizer build runs the same arena with freed
// blocks marked unusable, so any node used after it was dropped shows there.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "rtl/Stream.h"
#include "xml/model/DTDModel.h"
#include "xml/model/Document.h"
#include "xml/parse/XMLParser.h"
#include "common/ParsedText.h"

namespace icxml {
namespace {

using testing_support::ParsedText;

const std::string LongText(1000, 'x');  // longer than the largest node block: a long text

const std::string Sample = "<!DOCTYPE r [<!ELEMENT r ANY>]>\n<?pi data?><r a='1'><e b='2'>text " + LongText +
                           "</e><!--c--><![CDATA[cd]]><e/></r>";

TEST(NodeArena, ParsedTreeIsTheArenaUntilNodesLeaveOrJoinIt) {
  std::unique_ptr<TIcXMLDocument> doc = ParsedText(Sample);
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

// A large tree lies in many slabs: children, attributes and texts often sit
// in another slab than the element that holds them, and still count as the
// tree's, so the tree is still the arena and goes with it in one step.
TEST(NodeArena, ParsedTreeAcrossManySlabsIsTheArena) {
  std::string text = "<r>";
  for (int i = 0; i < 20000; ++i)
    text += "<e a='" + std::to_string(i) + "' b='a longer value'><f>text " + std::to_string(i) + "</f>&amp;</e>";
  text += "</r>";
  std::unique_ptr<TIcXMLDocument> doc = ParsedText(text);
  TNodeArena& arena = *doc->NodeArena();
  EXPECT_GT(arena.LiveNodes(), 100000u);
  EXPECT_TRUE(arena.HoldsOnlyTheTree());

  TIcXMLElement* root = doc->DocumentElement();
  std::unique_ptr<TIcXMLNode> last(root->RemoveChild(root->ChildNodes().Last()));
  EXPECT_FALSE(arena.HoldsOnlyTheTree()) << "a detached node";
  root->appendChild(last.release());
  EXPECT_TRUE(arena.HoldsOnlyTheTree());
}

// Nodes still point to their document, so after it they can only be read
// and freed; their memory must stay theirs until then.
TEST(NodeArena, NodesTakenOutOutliveTheirDocument) {
  std::unique_ptr<TIcXMLNode> taken;
  std::unique_ptr<TIcXMLNode> copy;
  {
    std::unique_ptr<TIcXMLDocument> doc = ParsedText(Sample);
    TIcXMLElement* root = doc->DocumentElement();
    taken.reset(root->RemoveChild(root->FirstChildElement()));
    copy = root->cloneNode();
  }
  auto* element = static_cast<TIcXMLElement*>(taken.get());
  EXPECT_EQ(element->getAttribute("b"), "2");
  EXPECT_EQ(element->ChildNodes().FirstOfType(ntText)->NodeValue(), "text " + LongText);
  EXPECT_EQ(static_cast<TIcXMLElement*>(copy.get())->getAttribute("a"), "1");
}

// Names and values live in the arena beside their nodes, short ones in
// blocks and long ones on their own; every way of reading or changing them
// must see the same text.
TEST(NodeArena, ValuesReadFromMarkupReadAndChangeLikeAnyOther) {
  const std::string longName(40, 'n');
  std::unique_ptr<TIcXMLDocument> doc = ParsedText("<r><" + longName + " v='" + LongText + "' w='kept' u='x'>" + LongText +
                                              "</" + longName + "><s>short</s><t>" + LongText + " &amp; &#65;</t></r>");
  TIcXMLElement* element = doc->DocumentElement()->FirstChildElement();
  TIcXMLAttr* v = element->getAttributeNode("v");
  EXPECT_EQ(v->NodeValue(), LongText);
  EXPECT_EQ(v->NodeValue(), LongText);
  EXPECT_EQ(v->NodeValue(), LongText);

  element->getAttributeNode("w")->SetNodeValue(std::string("changed"));
  EXPECT_EQ(element->getAttribute("w"), "changed");
  element->getAttributeNode("u")->SetNodeValue(LongText);
  EXPECT_EQ(element->getAttribute("u"), LongText);

  auto* text = static_cast<TIcXMLText*>(element->ChildNodes().FirstOfType(ntText));
  text->appendData("!");
  EXPECT_EQ(text->NodeValue(), LongText + "!");

  TIcXMLElement* s = element->NextSiblingElement();
  std::unique_ptr<TIcXMLNode> copy = s->ChildNodes().First()->cloneNode();
  EXPECT_EQ(copy->NodeValue(), "short");
  EXPECT_EQ(s->ChildNodes().First()->NodeValue(), "short");
  copy.reset();

  // Text whose references were expanded is kept as well.
  TIcXMLNode* expanded = s->NextSiblingElement()->ChildNodes().First();
  EXPECT_EQ(expanded->NodeValue(), LongText + " & A");
  expanded->SetNodeValue(std::string(expanded->NodeValue()) + "!");
  EXPECT_EQ(expanded->NodeValue(), LongText + " & A!");
  EXPECT_TRUE(doc->NodeArena()->HoldsOnlyTheTree());
}

TEST(NodeArena, NodesMovedBetweenDocumentsStayValidWhicheverGoesFirst) {
  for (bool sourceFirst : {true, false}) {
    std::unique_ptr<TIcXMLDocument> source = ParsedText(Sample);
    std::unique_ptr<TIcXMLDocument> target = ParsedText("<t/>");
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
  std::unique_ptr<TIcXMLDocument> doc = ParsedText(Sample);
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
        ParsedText("<!DOCTYPE r [<!ATTLIST e id ID #IMPLIED>]><r><e id='a'/><e id='b'/></r>");
    copies = doc->DocumentElement()->getAttributesOfType(atID);
    EXPECT_EQ(copies->getLength(), 2);
  }
  EXPECT_EQ(copies->First()->NodeValue(), "a");
}

// A name or value of up to 8 bytes is kept in the node, a longer one in a
// block of its memory, and a name too long for its size field keeps its
// size in that block. Every length around those bounds, made from a view of
// the node's own text (which the assignment replaces), in an arena node and
// in a pool node; the sanitizer build sees a read of freed bytes.
TEST(NodeArena, TextsMadeFromThemselvesAtEveryLength) {
  TIcXMLDocument doc;
  auto text = [](std::size_t length) {
    std::string t;
    for (std::size_t i = 0; i < length; ++i) t += static_cast<char>('a' + i % 26);
    return t;
  };
  for (TNodeArena* arena : {doc.NodeArena(), static_cast<TNodeArena*>(nullptr)}) {
    for (std::size_t length : {0u, 1u, 7u, 8u, 9u, 16u, 17u, 300u, 768u, 769u, 1025u, 6500u, 32768u, 32769u, 65534u,
                               65535u, 65536u, 70000u}) {
      const std::string full = text(length);
      for (std::size_t cut : {std::size_t{0}, std::size_t{1}, length / 2, length}) {
        if (cut > length) continue;
        std::unique_ptr<TIcXMLNode> node = MakeNode<TIcXMLNode>(arena, full, &doc, ntText);
        node->SetNodeValue(full);
        node->SetNodeValue(node->NodeValue().substr(cut));
        EXPECT_EQ(node->NodeValue(), full.substr(cut)) << "length " << length << ", cut " << cut;
        EXPECT_EQ(node->NodeName(), full);
        EXPECT_EQ(node->NodeType(), ntText);
        node->SetNodeValue(node->NodeName());
        EXPECT_EQ(node->NodeValue(), full);
      }
    }
  }
  EXPECT_EQ(doc.NodeArena()->LiveNodes(), 0u);
}

// A long text given back is taken again by the next text of its size
// class, so values rewritten over and over stay in the memory they had.
TEST(NodeArena, RewrittenLongTextsReuseTheirMemory) {
  std::unique_ptr<TIcXMLDocument> doc = ParsedText(Sample);
  TIcXMLElement* root = doc->DocumentElement();
  auto rewrite = [&](int times) {
    for (int i = 0; i < times; ++i)
      for (std::size_t length : {800u, 1500u, 6000u, 6500u, 32000u})
        root->setAttribute("v" + std::to_string(length), std::string(length - i % 7, 'x'));
  };
  rewrite(10);
  const std::size_t slabBytes = nodepool::SlabBytes();
  rewrite(300);
  EXPECT_EQ(nodepool::SlabBytes(), slabBytes);
  EXPECT_EQ(root->getAttribute("v6500"), std::string(6500 - 299 % 7, 'x'));
}

TEST(NodeArena, RefusedNamesLeaveNothingBehind) {
  TIcXMLDocument doc;
  EXPECT_THROW(doc.createElement("1bad"), EIcDOMException);
  EXPECT_THROW(doc.createAttribute("bad name", "v"), EIcDOMException);
  EXPECT_EQ(doc.NodeArena()->LiveNodes(), 0u);
  std::unique_ptr<TIcXMLElement> good = doc.createElement("good");
  EXPECT_EQ(doc.NodeArena()->LiveNodes(), 1u);
}

// The arena's claim checked by walking: when it says it holds only the
// tree, every node below the document's arena members is the arena's, and
// the arena has exactly as many live nodes as the tree has of its own.
void ExpectClaimHolds(TIcXMLDocument& doc) {
  TNodeArena* arena = doc.NodeArena();
  if (!arena->HoldsOnlyTheTree()) return;
  std::size_t own = 0;
  std::vector<std::pair<TIcXMLNode*, bool>> pending;  // node, below an arena member
  for (TIcXMLNode* n = doc.ChildNodes().First(); n; n = n->NextSibling()) pending.push_back({n, false});
  while (!pending.empty()) {
    auto [node, below] = pending.back();
    pending.pop_back();
    const bool mine = node->Arena() == arena;
    if (mine) ++own;
    if (below) {
      ASSERT_TRUE(mine) << "a node from elsewhere below " << node->NodeName();
    }
    if (auto* container = dynamic_cast<TIcContainer*>(node))
      for (TIcXMLNode* n = container->ChildNodes().First(); n; n = n->NextSibling())
        pending.push_back({n, below || mine});
  }
  EXPECT_EQ(own, arena->LiveNodes());
}

std::vector<TIcXMLElement*> ElementsOf(TIcXMLDocument& doc) {
  std::vector<TIcXMLElement*> all;
  std::vector<TIcXMLElement*> pending{doc.DocumentElement()};
  while (!pending.empty()) {
    TIcXMLElement* e = pending.back();
    pending.pop_back();
    all.push_back(e);
    for (TIcXMLElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) pending.push_back(c);
  }
  return all;
}

// Nodes taken out, copied, made, moved between two documents, put back and
// freed in a fixed random order, with documents parsed again on the way;
// the sanitizer build sees every node freed too early or never. Nodes keep
// pointing to the document they were made for, so both documents stay.
TEST(NodeArena, RandomEditsKeepTheClaimTrueAndEveryNodeValid) {
  std::mt19937 random(20261213);
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  std::unique_ptr<TIcXMLDocument> docs[2] = {ParsedText(Sample), ParsedText(Sample)};
  std::vector<std::unique_ptr<TIcXMLElement>> loose;  // detached, whose document is alive
  for (int step = 0; step < 3000; ++step) {
    TIcXMLDocument& doc = *docs[pick(2)];
    std::vector<TIcXMLElement*> elements = ElementsOf(doc);
    TIcXMLElement* element = elements[pick(elements.size())];
    switch (pick(10)) {
      case 0:
        if (element != doc.DocumentElement()) {
          auto* parent = static_cast<TIcXMLElement*>(element->ParentNode());
          loose.emplace_back(static_cast<TIcXMLElement*>(parent->RemoveChild(element)));
        }
        break;
      case 1:
      case 2:
      case 8:
        if (!loose.empty()) {
          const std::size_t i = pick(loose.size());
          element->appendChild(loose[i].release());
          loose.erase(loose.begin() + static_cast<std::ptrdiff_t>(i));
        }
        break;
      case 3:
        if (elements.size() < 200) loose.emplace_back(static_cast<TIcXMLElement*>(element->cloneNode().release()));
        break;
      case 4: loose.push_back(pick(4) ? doc.createElement("made") : std::make_unique<TIcXMLElement>("plain", &doc)); break;
      case 5:
      case 9:
        if (!loose.empty()) loose.erase(loose.begin() + static_cast<std::ptrdiff_t>(pick(loose.size())));
        break;
      case 6: element->setAttribute("v", pick(2) ? LongText : "short"); break;
      case 7:
        // The document starts again; what was taken out of it lives on.
        if (pick(10) == 0) {
          TIcXMLParser parser;
          rtl::TStringStream text(Sample);
          TIcXMLDocument* target = &doc;
          parser.ParseStream(text, target);
          doc.AssignParser(nullptr);
        }
        break;
    }
    // Now and then everything taken out goes, and so do the nodes from
    // elsewhere in the trees, so that the claim becomes true again.
    if (step % 40 == 39) {
      loose.clear();
      for (auto& d : docs) {
        for (;;) {
          std::vector<TIcXMLElement*> all = ElementsOf(*d);
          auto foreign = std::find_if(all.begin() + 1, all.end(),
                                      [&](TIcXMLElement* e) { return e->Arena() != d->NodeArena(); });
          if (foreign == all.end()) break;
          delete static_cast<TIcXMLElement*>((*foreign)->ParentNode())->RemoveChild(*foreign);
        }
      }
    }
    ExpectClaimHolds(*docs[0]);
    ExpectClaimHolds(*docs[1]);
    if (HasFatalFailure()) return;
  }
}

// Every name and value of the tree below the node, in document order.
std::string ReadAll(const TIcXMLNode* top) {
  std::string seen;
  std::vector<const TIcXMLNode*> pending{top};
  while (!pending.empty()) {
    const TIcXMLNode* node = pending.back();
    pending.pop_back();
    seen += std::string(node->NodeName()) + '=' + std::string(node->NodeValue()) + ';';
    if (auto* container = dynamic_cast<const TIcContainer*>(node)) {
      std::vector<const TIcXMLNode*> members;
      for (TIcXMLNode* n = container->ChildNodes().First(); n; n = n->NextSibling()) members.push_back(n);
      pending.insert(pending.end(), members.rbegin(), members.rend());
    }
  }
  return seen;
}

// Reading changes nothing, so threads may read one document together.
TEST(NodeArena, TwoThreadsReadOneDocument) {
  std::string text = "<r>";
  for (int i = 0; i < 300; ++i)
    text += "<e a='" + std::to_string(i) + " " + LongText + "'>t" + std::to_string(i) + " &amp; " + LongText + "</e>";
  text += "</r>";
  const std::unique_ptr<TIcXMLDocument> doc = ParsedText(text);
  const TIcXMLDocument& shared = *doc;
  std::string seen[2];
  std::thread first([&] { seen[0] = ReadAll(&shared); });
  std::thread second([&] { seen[1] = ReadAll(&shared); });
  first.join();
  second.join();
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(seen[0], ReadAll(&shared));
  EXPECT_NE(seen[0].find("a=299 " + LongText + ";"), std::string::npos);
}

#if defined(ICXML_ADDRESS_SANITIZER)
// A node used after its tree was dropped at once, or after it was freed on
// its own, is reported by the sanitizer.
TEST(NodeArenaDeathTest, UseOfAFreedNodeIsReported) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto readAfterDrop = [] {
    std::unique_ptr<TIcXMLDocument> doc = ParsedText(Sample);
    const TIcXMLNode* element = doc->DocumentElement()->FirstChildElement();
    doc.reset();
    return static_cast<int>(element->NodeType());
  };
  EXPECT_DEATH(readAfterDrop(), "use-after-poison");
  auto readAfterDelete = [] {
    std::unique_ptr<TIcXMLDocument> doc = ParsedText(Sample);
    TIcXMLElement* root = doc->DocumentElement();
    TIcXMLNode* element = root->RemoveChild(root->FirstChildElement());
    delete element;
    return static_cast<int>(element->NodeType());
  };
  EXPECT_DEATH(readAfterDelete(), "use-after-poison");
}
#endif

}  // namespace
}  // namespace icxml
