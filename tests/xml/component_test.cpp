// The component classes: Parse, the forwarding functions and Version.
#include "xml/Component.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/TempDir.h"
#include "rtl/Exceptions.h"

using namespace icxml;

namespace {

// The file has no document type declaration, which validation records as a finding. Parse still
// returns normally and builds the tree, so a caller has to look at Errors.
TEST(Component, ParseKeepsValidationFindingsInErrors) {
  testing_support::TempDir dir;
  const std::string file = dir.write("a.xml", "<a/>");
  TXMLParser parser;
  parser.ValidateDocument = true;
  TXMLDocument document;
  // Parse takes the pointer by reference and may set it, hence a variable rather than &document. A
  // document passed in is filled and not replaced.
  TXMLDocument* target = &document;
  parser.Parse(file, target);  // findings are no failure
  EXPECT_EQ(target, &document);
  ASSERT_EQ(parser.Errors.Count(), 1);
  EXPECT_EQ(parser.Errors.Item(0)->Message, "[XML]: Document type declaration not found.");
  EXPECT_EQ(document.DocumentElement()->NodeName(), "a");
}

TEST(Component, ParseCreatesADocumentComponentWhenGivenNone) {
  testing_support::TempDir dir;
  const std::string file = dir.write("a.xml", "<a><b/></a>");
  TXMLParser parser;
  TXMLDocument* created = nullptr;
  parser.Parse(file, created);
  // The caller owns a document that Parse created. Declared after the parser, it is destroyed
  // first, while the parser it refers to still exists.
  std::unique_ptr<TXMLDocument> owned(created);
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->Parser(), &parser);
  EXPECT_EQ(DocumentElement(created)->NodeName(), "a");
}

TEST(Component, ParseRaisesSyntaxErrorsAndMissingFiles) {
  testing_support::TempDir dir;
  TXMLParser parser;
  TXMLDocument document;
  TXMLDocument* target = &document;
  const std::string bad = dir.write("bad.xml", "<a>\n\n</b>");
  try {
    parser.Parse(bad, target);
    FAIL() << "no error raised";
  } catch (const EIcXMLParserError& e) {
    EXPECT_EQ(e.message(), "Start-tag name \"a\" does not match end-tag name \"b\"");
    EXPECT_EQ(e.Line, 3);
    EXPECT_EQ(e.SourceName, bad);
  }
  EXPECT_THROW(parser.Parse(dir.file("missing.xml"), target), rtl::Exception);
}

TEST(Component, ForwardingFunctionsWalkElementsAndGiveNullAtTheEnd) {
  testing_support::TempDir dir;
  const std::string file = dir.write("a.xml", "<r>t<x/><!--c--><y>u</y><?p d?><z/></r>");
  TXMLParser parser;
  TXMLDocument document;
  TXMLDocument* target = &document;
  parser.Parse(file, target);

  std::string names;
  for (TIcXMLElement* e = FirstChildElement(DocumentElement(&document)); e; e = NextSiblingElement(e))
    names += e->NodeName();
  // The text, the comment and the processing instruction between the elements are skipped.
  EXPECT_EQ(names, "xyz");
  EXPECT_EQ(FirstChildElement(FirstChildElement(DocumentElement(&document))), nullptr);

  TXMLDocument empty;
  EXPECT_EQ(DocumentElement(&empty), nullptr);
  // Null is accepted and gives null, so calls can be nested without checking each result.
  EXPECT_EQ(DocumentElement(nullptr), nullptr);
  EXPECT_EQ(FirstChildElement(nullptr), nullptr);
  EXPECT_EQ(NextSiblingElement(nullptr), nullptr);
}

TEST(Component, VersionIsAlwaysZeroes) {
  TXMLParser parser;
  EXPECT_EQ(parser.GetVersion(), "0.0.0.0");
  // The setter accepts a value but has no effect on what GetVersion returns.
  parser.SetVersion("9.9.9.9");
  EXPECT_EQ(parser.GetVersion(), "0.0.0.0");
}

}  // namespace
