/*
 * Checks the parser's error type, the list that collects errors, and the default settings. Errors
 * are built through each constructor form and then thrown and caught through the framework's base
 * class, to show that line, outer line and source name travel as fields beside the message. The
 * list test follows items from adding through clearing to destruction, with node pointers that are
 * only compared. The settings tests read a freshly constructed object, so they need no parser or
 * document.
 */
#include <gtest/gtest.h>

#include <string>

#include "xml/text/Errors.h"
#include "xml/model/Settings.h"

using namespace icxml;

TEST(ParserError, ConstructorsFillLineOuterLineAndSource) {
  struct Row {
    EIcXMLParserError error;
    std::int32_t line, outerLine;
    std::string source;
  };
  const Row rows[] = {
      {EIcXMLParserError("only a message."), 0, 0, ""},
      {EIcXMLParserError("with a line.", 12), 12, 0, ""},
      {EIcXMLParserError("Start-tag name \"a\" does not match end-tag name \"b\"", "a.xml", 7), 7, 0, "a.xml"},
      {EIcXMLParserError("nested.", "ext.dtd", 40, 3), 3, 40, "ext.dtd"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.error.Line, r.line) << r.error.what();
    EXPECT_EQ(r.error.OuterLine, r.outerLine) << r.error.what();
    EXPECT_EQ(r.error.SourceName, r.source) << r.error.what();
  }
  // The message holds neither the line nor the source name.
  EXPECT_STREQ(rows[2].error.what(), "Start-tag name \"a\" does not match end-tag name \"b\"");
  EXPECT_EQ(rows[3].error.message(), "nested.");
}

TEST(ParserError, CaughtAsFrameworkException) {
  try {
    throw EIcXMLParserError("Unexpected end of file.", "a.xml", 7);
  } catch (const rtl::Exception& e) {
    // The catch is by reference, so the derived object is not sliced and the cast can still reach
    // Line.
    auto* parserError = dynamic_cast<const EIcXMLParserError*>(&e);
    ASSERT_NE(parserError, nullptr);
    EXPECT_EQ(parserError->Line, 7);
    EXPECT_EQ(e.message(), "Unexpected end of file.");
  }
}

TEST(ErrorsList, KeepsOrderOwnsItemsAndLeavesNodesAlone) {
  int a = 0, b = 0;  // stand-ins for nodes; the list must never touch them
  auto* nodeA = reinterpret_cast<TIcXMLNode*>(&a);
  auto* nodeB = reinterpret_cast<TIcXMLNode*>(&b);
  {
    TIcErrorsList list;
    EXPECT_EQ(list.Count(), 0);
    list.Add("[XML]: first", nodeA);
    list.Add(std::make_unique<TIcError>("[DTD]: second", nullptr));
    list.Add("[Element \"x\"]: third", nodeB);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Item(0)->Message, "[XML]: first");
    EXPECT_EQ(list.Item(0)->Node, nodeA);
    EXPECT_EQ(list.Item(1)->Node, nullptr);
    EXPECT_EQ(list.Item(2)->Message, "[Element \"x\"]: third");
    // Valid indexes run from 0 to Count() - 1, so with three items index 3 is the first one
    // refused.
    EXPECT_THROW(list.Item(3), std::out_of_range);
    list.Clear();  // the leak checker of the sanitizer build proves the items are freed
    EXPECT_EQ(list.Count(), 0);
    list.Add("[XML]: after clear", nodeA);
    EXPECT_EQ(list.Count(), 1);
  }  // destroyed with one item still in it
  // Still zero after both Clear and the destructor ran, so neither wrote to the nodes.
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 0);
}

TEST(ParserSettings, Defaults) {
  TIcParserSettings s;
  EXPECT_FALSE(s.StandardXML);
  EXPECT_FALSE(s.ValidateDocument);
  EXPECT_TRUE(s.FormatedOutput);
  EXPECT_TRUE(s.RetrieveInternetURI);
  EXPECT_EQ(s.DefaultEncoding, TEncoding::n_sup);
  EXPECT_FALSE(static_cast<bool>(s.OnFileNotFound));
}

TEST(ParserSettings, VersionIsComputedNotReadBack) {
  TIcParserSettings s;
  // The setter accepts a value, but the getter does not return it.
  s.SetVersion("9.9");
  EXPECT_EQ(s.GetVersion(), "0.0.0.0");
}
