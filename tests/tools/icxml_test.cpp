// The icxml tool run in-process: exit statuses, the exact diagnostics, and
// what format and dtd write.
#include "IcxmlTool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/TempDir.h"
#include "rtl/Stream.h"
#include "xml/write/DocumentWriter.h"

using namespace icxml;
using testing_support::ReadWholeFile;
using testing_support::TempDir;

namespace {

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

Outcome RunTool(const std::vector<std::string>& args) {
  rtl::TStringStream out;
  std::ostringstream err;
  const int status = tool::Run(args, out, err);
  return {status, out.DataString(), err.str()};
}

const char* const ValidDocument =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE list [\n"
    "  <!ELEMENT list (item*)>\n"
    "  <!ELEMENT item (#PCDATA)>\n"
    "  <!ATTLIST item n CDATA #IMPLIED>\n"
    "]>\n"
    "<list><item n=\"1\">one &amp; two</item><!--c--></list>";

TEST(IcxmlTool, CheckAndValidateReportPerFileWithTheWorstStatus) {
  TempDir dir;
  const std::string ok = dir.write("ok.xml", ValidDocument);
  const std::string bad = dir.write("bad.xml", "<a>\n<b>\n</c>\n");
  const std::string noDtd = dir.write("nodtd.xml", "<a/>");
  const std::string invalid = dir.write(
      "invalid.xml",
      "<!DOCTYPE a [<!ELEMENT a (b)><!ELEMENT b EMPTY><!ATTLIST b n NMTOKEN #REQUIRED>]>\n<a>\n<b n='x y'/>\n<c/>\n</a>");
  const std::string twice = dir.write("twice.xml", "<!DOCTYPE a [\n<!ELEMENT a EMPTY>\n\n<!ELEMENT a ANY>\n]>\n<a/>\n");
  const std::string missing = dir.file("missing.xml");

  struct Row {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Row rows[] = {
      {{"check", ok, noDtd}, tool::ExitOk, ""},
      {{"check", bad}, tool::ExitError, bad + ":3: Start-tag name \"b\" does not match end-tag name \"c\"\n"},
      {{"validate", ok}, tool::ExitOk, ""},
      {{"validate", noDtd, ok}, tool::ExitFindings, noDtd + ": [XML]: Document type declaration not found.\n"},
      {{"validate", invalid},
       tool::ExitFindings,
       invalid + ":2: [Element \"a\"]: Content of the element does not match its declaration.\n" + invalid +
           ":3: [Element: \"b\" Attribute: \"n\" Value: \"x y\"]: Attribute's value doesn't match NMTOKEN "
           "production .\n" +
           invalid + ":4: [Element \"c\"]: Element is not declared.\n"},
      // Findings about declarations are placed where the declaration begins.
      {{"validate", twice},
       tool::ExitFindings,
       twice + ":2: [DTD]: Element \"a\" is declared more than once.\n" + twice +
           ":4: [DTD]: Element \"a\" is declared more than once.\n"},
      {{"validate", noDtd, bad},
       tool::ExitError,
       noDtd + ": [XML]: Document type declaration not found.\n" + bad +
           ":3: Start-tag name \"b\" does not match end-tag name \"c\"\n"},
  };
  for (const Row& row : rows) {
    const Outcome outcome = RunTool(row.args);
    EXPECT_EQ(outcome.status, row.status) << row.args[0] << " " << row.args[1];
    EXPECT_EQ(outcome.err, row.err);
    EXPECT_EQ(outcome.out, "");
  }

  const Outcome gone = RunTool({"check", missing, ok});
  EXPECT_EQ(gone.status, tool::ExitError);
  EXPECT_EQ(gone.err.rfind(missing + ": ", 0), 0u) << gone.err;
  EXPECT_EQ(gone.err.find('\n'), gone.err.size() - 1) << "one line for the missing file only";
}

TEST(IcxmlTool, ParserOptionsReachTheParser) {
  TempDir dir;
  const std::string unnamedEnd = dir.write("end.xml", "<a>x</>");
  const std::string deep = dir.write("deep.xml", "<a>\n<b>\n<c/></b></a>");

  EXPECT_EQ(RunTool({"check", unnamedEnd}).status, tool::ExitOk);
  const Outcome strict = RunTool({"--strict", "check", unnamedEnd});
  EXPECT_EQ(strict.status, tool::ExitError);
  EXPECT_EQ(strict.err, unnamedEnd + ":1: Illegal occurence of \">\"\n");

  EXPECT_EQ(RunTool({"check", deep, "--max-depth", "3"}).status, tool::ExitOk);
  const Outcome tooDeep = RunTool({"check", deep, "--max-depth", "2"});
  EXPECT_EQ(tooDeep.status, tool::ExitError);
  EXPECT_EQ(tooDeep.err,
            deep + ":3: Elements are nested deeper than the limit of 2 levels (the parser's MaxDepth setting).\n");
}

TEST(IcxmlTool, FormatWritesTheDocumentToStandardOutputOrAFile) {
  TempDir dir;
  const std::string file = dir.write("a.xml", "<r a='1'><p>t</p><e/></r>");
  const Outcome indented = RunTool({"format", file});
  EXPECT_EQ(indented.status, tool::ExitOk);
  EXPECT_EQ(indented.out, "<?xml version=\"1.0\"?>\r\n<r a = \"1\">\r\n   <p>t</p>\r\n   <e/>\r\n</r>\r\n");

  const std::string out = dir.file("out.xml");
  const Outcome flat = RunTool({"format", "--no-indent", file, "-o", out});
  EXPECT_EQ(flat.status, tool::ExitOk);
  EXPECT_EQ(flat.out, "");
  EXPECT_EQ(ReadWholeFile(out), "<?xml version=\"1.0\"?>\r\n<r a = \"1\">\r\n<p>t</p>\r\n<e/>\r\n</r>\r\n");

  const Outcome unwritable = RunTool({"format", file, "-o", dir.file("no/such/dir/out.xml")});
  EXPECT_EQ(unwritable.status, tool::ExitError);
  EXPECT_NE(unwritable.err.find("no/such/dir/out.xml"), std::string::npos) << unwritable.err;
}

TEST(IcxmlTool, FormatPlacesTheDTDAsAsked) {
  TempDir dir;
  const std::string file = dir.write("list.xml", ValidDocument);
  // The declarations as the library writes a DTD on its own.
  std::string declarations;
  {
    TXMLParser parser;
    TXMLDocument document;
    TXMLDocument* target = &document;
    parser.Parse(file, target);
    rtl::TStringStream text;
    WriteDTD(*document.DocType(), text);
    declarations = text.DataString();
  }
  ASSERT_EQ(declarations.rfind("<!ELEMENT list ", 0), 0u) << declarations;
  const std::string body = "\r\n<list>\r\n   <item n = \"1\">one &amp; two</item>\r\n      <!--c-->\r\n</list>\r\n";

  const Outcome inlined = RunTool({"format", file, "--dtd", "inline"});
  EXPECT_EQ(inlined.status, tool::ExitOk);
  EXPECT_NE(inlined.out.find("<!DOCTYPE list [\r\n   <!ELEMENT list "), std::string::npos)
      << inlined.out;

  const Outcome reference = RunTool({"format", file, "--dtd", "reference"});
  EXPECT_EQ(reference.out, "<?xml version=\"1.0\"?>\r\n<!DOCTYPE list SYSTEM \"list.dtd\" []>\r\n" + body);

  // The DTD goes beside the output, named after it, and nowhere else.
  const std::string out = dir.file("formatted.xml");
  const Outcome external = RunTool({"format", file, "--dtd", "external", "-o", out});
  EXPECT_EQ(external.status, tool::ExitOk) << external.err;
  EXPECT_EQ(ReadWholeFile(out), "<?xml version=\"1.0\"?>\r\n<!DOCTYPE list SYSTEM \"formatted.dtd\" []>\r\n" + body);
  EXPECT_EQ(ReadWholeFile(dir.file("formatted.dtd")), declarations);
  EXPECT_FALSE(std::filesystem::exists(dir.file("list.dtd")));
  // Read back, the document finds its declarations in that file.
  const Outcome reread = RunTool({"format", out, "--dtd", "inline"});
  EXPECT_EQ(reread.status, tool::ExitOk) << reread.err;
  EXPECT_EQ(reread.err, "");
  EXPECT_EQ(reread.out, inlined.out);

  const Outcome dtd = RunTool({"dtd", file});
  EXPECT_EQ(dtd.status, tool::ExitOk);
  EXPECT_EQ(dtd.out, declarations);
}

TEST(IcxmlTool, DtdOfADocumentWithoutOneIsAFinding) {
  TempDir dir;
  const std::string file = dir.write("a.xml", "<a/>");
  const Outcome outcome = RunTool({"dtd", file});
  EXPECT_EQ(outcome.status, tool::ExitFindings);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, file + ": [XML]: Document type declaration not found.\n");
}

TEST(IcxmlTool, UsageErrorsAndHelp) {
  const std::vector<std::vector<std::string>> wrong = {
      {},
      {"check"},
      {"frobnicate", "a.xml"},
      {"check", "a.xml", "--bogus"},
      {"check", "a.xml", "--max-depth"},
      {"check", "a.xml", "--max-depth", "0"},
      {"check", "a.xml", "--max-depth", "12x"},
      {"format", "a.xml", "--dtd", "sideways"},
      {"format", "a.xml", "--dtd", "external"},
      {"format", "a.xml", "b.xml"},
      {"check", "a.xml", "-o", "out.xml"},
      {"check", "a.xml", "--no-indent"},
  };
  for (const auto& args : wrong) {
    const Outcome outcome = RunTool(args);
    EXPECT_EQ(outcome.status, tool::ExitError) << testing::PrintToString(args);
    EXPECT_EQ(outcome.err.rfind("icxml: ", 0), 0u) << outcome.err;
    EXPECT_NE(outcome.err.find("Try 'icxml --help'."), std::string::npos);
  }
  const Outcome help = RunTool({"--help"});
  EXPECT_EQ(help.status, tool::ExitOk);
  EXPECT_EQ(help.out, tool::Usage);
}

}  // namespace
