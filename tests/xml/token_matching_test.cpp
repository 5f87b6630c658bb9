// Token matching and the shared productions, run through the DTD parser on
// external subsets (text declarations, external identifiers, parameter
// entities where a token is expected).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "rtl/Stream.h"
#include "xml/model/DTDModel.h"
#include "xml/parse/DTDParser.h"
#include "xml/model/Document.h"
#include "xml/text/Errors.h"
#include "xml/parse/XMLParser.h"

using namespace icxml;

namespace {

// Parses an external subset; returns the error message or "".
std::string ParseSubset(const std::string& text, int* line = nullptr, std::string* dtd = nullptr) {
  // Declared before the document so that it outlives it; the document is also detached from it
  // before returning.
  TIcXMLParser settings;
  TIcXMLDocument doc;
  doc.AssignParser(&settings);
  // The document type must be in place before parsing, because the names are read back from its
  // declarations afterwards.
  doc.SetDocType(new TIcDocumentType("a", &doc));
  rtl::TStringStream stream(text);
  TDTDParser parser;
  std::string error;
  try {
    parser.ParseExternalSubset(stream, &doc);
  } catch (const EIcXMLParserError& e) {
    // The first error ends the parse. On success the message stays empty and *line keeps the
    // caller's value.
    error = e.message();
    if (line) *line = e.Line;
  }
  if (dtd) {
    // Runs after an error too, so the list shows which declarations were already added when
    // parsing stopped. A comment has no name and adds a bare ";".
    for (TIcXMLNode* n = doc.DocType()->Declarations().First(); n; n = n->NextSibling())
      *dtd += std::string(n->NodeName()) + ";";
  }
  doc.AssignParser(nullptr);
  return error;
}

}  // namespace

TEST(TokenMatching, TextDeclarations) {
  struct Row {
    const char* Text;
    const char* Error;
  };
  // A text declaration needs an encoding and may leave out the version. The encoding "x" is
  // accepted without being looked up.
  const Row rows[] = {
      {"<?xml encoding='x'?>", ""},
      {"<?xml version='1.0' encoding='x'?>", ""},
      {"<?xml VERSION='1.0' Encoding='x'?>", ""},
      {"<?xml version='1.0'?>", "Encoding declaration required"},
      {"<?xml version='2.0' encoding='x'?>", "Version declaration: version \"2.0\" is not supported."},
      {"<?xml version='' encoding='x'?>", "Version declaration: version number required"},
      {"<?xml encoding='x' standalone='yes'?>", "Illegal occurence of \"standalone\""},
      {"<?xml encoding=x?>", "Attribute value required or incorrect"},
      {"<?xml encoding='x'", "Unexpected end of file."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Text);
    EXPECT_EQ(ParseSubset(r.Text), r.Error);
  }
}

TEST(TokenMatching, ParameterEntitiesWhereATokenIsExpected) {
  struct Row {
    const char* Text;
    const char* Error;
    const char* Names;
  };
  // In the failing rows the declared name is often listed: "<!ELEMENT x %undeclared;>" leaves
  // "x;", because the declaration is added before its content is read. With "%n;y" the padded text
  // ends the name at "x", and "y" then stands where the content should be.
  const Row rows[] = {
      {"<!ENTITY % m '(a|b)'><!ELEMENT x %m;>", "", "m;x;"},
      {"<!ENTITY % m '(a|b)'><!ELEMENT x % m;>", "", "m;x;"},  // the name may follow after a space
      // The reference's text is read with a space on either side: no name
      // runs on after it.
      {"<!ENTITY % n 'x'><!ELEMENT %n;y EMPTY>", "Illegal occurence of \"y\"", "n;x;"},
      {"<!ELEMENT x %undeclared;>", "Can't retrieve parameter entity value. Entity \"undeclared\" is not declared.", "x;"},
      {"<!ENTITY % m '(a|b)'><!ELEMENT x %m>", "Illegal occurence of \">\"", "m;x;"},
      {"<!NOTATION n PUBLIC 'p'><!NOTATION m SYSTEM>", "Illegal occurence of \">\"", "n;m;"},
      {"<!NOTATION n FOO 'p'>", "Illegal occurence of \"FOO\".", "n;"},
      {"<!-- c --><?pi x?><?t?>", "", ";pi;t;"},
      {"<?\?>", "Illegal occurence of \"?>\"", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Text);
    std::string names;
    EXPECT_EQ(ParseSubset(r.Text, nullptr, &names), r.Error);
    EXPECT_EQ(names, r.Names);
  }
}

TEST(TokenMatching, ErrorsInsideReplacementTextReportTheLineReached) {
  int line = 0;
  // The entity's text ends after "(a|", so reading goes on behind the reference and meets ">"
  // where a name is expected. Both stand on the third line, though the text itself was declared on
  // the first.
  EXPECT_EQ(ParseSubset("<!ENTITY % m '(a|'>\n\n<!ELEMENT x %m;>", &line), "Illegal occurence of \">\"");
  EXPECT_EQ(line, 3);
}
