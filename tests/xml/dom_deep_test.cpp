// Trees as deep as the parser allows (10,000 levels) are built, copied,
// written, merged, searched and freed on a thread with a 1 MiB stack, the
// stack a Windows program's main thread has.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/SmallStackThread.h"
#include "rtl/Stream.h"
#include "xml/model/Document.h"
#include "xml/model/Settings.h"

namespace icxml {
namespace {

constexpr int Depth = 10000;

// A chain of Depth elements "e", each with an attribute and, at the bottom, a text.
TIcXMLElement* BuildDeep(TIcXMLDocument& doc) {
  auto* root = new TIcXMLElement("e", &doc);
  TIcXMLElement* e = root;
  for (int i = 1; i < Depth; ++i) {
    auto* child = new TIcXMLElement("e", &doc);
    e->appendChild(child);
    child->setAttribute("n", std::to_string(i));
    e = child;
  }
  e->appendChild(new TIcXMLText("bottom", &doc));
  return root;
}

int DepthOf(const TIcXMLElement& root) {
  int depth = 1;
  for (const TIcXMLElement* e = root.FirstChildElement(); e; e = e->FirstChildElement()) ++depth;
  return depth;
}

TEST(DeepTree, IsCopiedWrittenAndFreedOnASmallStack) {
  testing_support::RunOnSmallStack(testing_support::OneMebibyte, [] {
    TIcParserSettings parser;
    parser.FormatedOutput = false;
    TIcXMLDocument doc;
    doc.AssignParser(&parser);
    TIcXMLElement* root = BuildDeep(doc);
    doc.setDocumentElement(root);

    std::unique_ptr<TIcXMLNode> copy = root->cloneNode();
    EXPECT_EQ(DepthOf(static_cast<TIcXMLElement&>(*copy)), Depth);

    rtl::TStringStream out;
    copy->WriteTo(out, 0);
    const std::string& text = out.DataString();
    EXPECT_EQ(text.substr(0, 13), "\r\n<e>\r\n<e n =");
    EXPECT_NE(text.find("<e n = \"9999\">bottom</e>"), std::string::npos);
    std::size_t endTags = 0;
    for (std::size_t at = text.find("</e>"); at != std::string::npos; at = text.find("</e>", at + 1)) ++endTags;
    EXPECT_EQ(endTags, static_cast<std::size_t>(Depth));
    EXPECT_EQ(text.substr(text.size() - 10), "</e>\r\n</e>");

    std::unique_ptr<TIcNodeList> found = root->getAttributesOfType(58);
    EXPECT_EQ(found->getLength(), Depth - 1);
    EXPECT_EQ(found->Last()->NodeValue(), "9999");

    TIcXMLElement receiver("r", &doc);
    receiver.MergeContent(*root);
    EXPECT_EQ(DepthOf(receiver), Depth);

    copy.reset();
    doc.Clear();  // frees the original tree
    EXPECT_EQ(doc.DocumentElement(), nullptr);
  });
}

TEST(DeepTree, IsFreedWithItsDocumentOnASmallStack) {
  testing_support::RunOnSmallStack(testing_support::OneMebibyte, [] {
    auto doc = std::make_unique<TIcXMLDocument>();
    doc->setDocumentElement(BuildDeep(*doc));
    doc.reset();
  });
}

}  // namespace
}  // namespace icxml
