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

// Runs the tool with input as its standard input.
Outcome RunTool(const std::vector<std::string>& args, const std::string& input = "") {
  rtl::TStringStream in(input), out;
  std::ostringstream err;
  const int status = tool::Run(args, in, out, err);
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

  // A file that cannot be read is named with the system's reason, and the
  // other files are still checked.
  const Outcome gone = RunTool({"check", missing, ok});
  EXPECT_EQ(gone.status, tool::ExitError);
  EXPECT_EQ(gone.err, "icxml: cannot open " + missing + ": No such file or directory\n");
  const Outcome folder = RunTool({"check", dir.file("")});
  EXPECT_EQ(folder.status, tool::ExitError);
  EXPECT_EQ(folder.err.rfind("icxml: cannot open " + dir.file("") + ": ", 0), 0u) << folder.err;
}

TEST(IcxmlTool, StandardInputIsTheFileDash) {
  const struct {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string out;
    std::string err;
  } rows[] = {
      {{"check", "-"}, "<a>x</a>", tool::ExitOk, "", ""},
      {{"check", "-"}, "<a>\n<b></a>", tool::ExitError, "",
       "-:2: Start-tag name \"b\" does not match end-tag name \"a\"\n"},
      {{"validate", "-"}, "<a/>", tool::ExitFindings, "", "-: [XML]: Document type declaration not found.\n"},
      {{"format", "--lf", "-"}, "<a><b/></a>", tool::ExitOk, "<?xml version=\"1.0\"?>\n<a>\n   <b/>\n</a>\n", ""},
      {{"format", "--lf", "-o", "-", "-"}, "<a/>", tool::ExitOk, "<?xml version=\"1.0\"?>\n<a/>\n", ""},
      {{"dtd", "--lf", "-"}, "<!DOCTYPE a [<!ELEMENT a (#PCDATA)>]><a/>", tool::ExitOk, "<!ELEMENT a (#PCDATA)>\n", ""},
  };
  for (const auto& row : rows) {
    const Outcome outcome = RunTool(row.args, row.input);
    EXPECT_EQ(outcome.status, row.status) << row.input;
    EXPECT_EQ(outcome.out, row.out) << row.input;
    EXPECT_EQ(outcome.err, row.err) << row.input;
  }
}

TEST(IcxmlTool, TheStrictReadingIsTheDefault) {
  TempDir dir;
  const std::string unnamedEnd = dir.write("end.xml", "<a>x</>");
  const std::string standalone = dir.write("standalone.xml", "<?xml version=\"1.0\" standalone=\"maybe\"?><a/>");

  const struct {
    std::vector<std::string> args;
    int status;
  } rows[] = {
      {{"check", unnamedEnd}, tool::ExitError},
      {{"check", "--strict", unnamedEnd}, tool::ExitError},
      {{"check", "--lenient", unnamedEnd}, tool::ExitOk},
      {{"validate", standalone}, tool::ExitError},
      {{"validate", "--lenient", standalone}, tool::ExitFindings},  // no DTD to validate against
      {{"format", unnamedEnd}, tool::ExitError},
      {{"format", "--lenient", unnamedEnd}, tool::ExitOk},
      {{"check", "--lenient", "--strict", unnamedEnd}, tool::ExitError},  // the last one given counts
  };
  for (const auto& row : rows) EXPECT_EQ(RunTool(row.args).status, row.status) << testing::PrintToString(row.args);
  EXPECT_EQ(RunTool({"check", unnamedEnd}).err, unnamedEnd + ":1: Illegal occurence of \">\"\n");
  EXPECT_EQ(RunTool({"check", standalone}).err,
            standalone + ":1: Standalone declaration: incorrect attribute value\n");
}

TEST(IcxmlTool, MaxDepthReachesTheParser) {
  TempDir dir;
  const std::string deep = dir.write("deep.xml", "<a>\n<b>\n<c/></b></a>");

  EXPECT_EQ(RunTool({"check", deep, "--max-depth", "3"}).status, tool::ExitOk);
  const Outcome tooDeep = RunTool({"check", deep, "--max-depth", "2"});
  EXPECT_EQ(tooDeep.status, tool::ExitError);
  EXPECT_EQ(tooDeep.err,
            deep + ":3: Elements are nested deeper than the limit of 2 levels (the parser's MaxDepth setting).\n");
}

TEST(IcxmlTool, FormatWritesTheDocumentToStandardOutputOrAFile) {
  TempDir dir;
  const std::string file = dir.write("a.xml", "<r a='1'><p>t</p><e/></r>");
  const Outcome indented = RunTool({"format", "--crlf", file});
  EXPECT_EQ(indented.status, tool::ExitOk);
  EXPECT_EQ(indented.out, "<?xml version=\"1.0\"?>\r\n<r a = \"1\">\r\n   <p>t</p>\r\n   <e/>\r\n</r>\r\n");

  // Without --crlf or --lf, lines end as the platform's text files do.
#ifdef _WIN32
  EXPECT_EQ(RunTool({"format", file}).out, indented.out);
#else
  EXPECT_EQ(RunTool({"format", file}).out, RunTool({"format", "--lf", file}).out);
  EXPECT_EQ(RunTool({"format", "--lf", file}).out,
            "<?xml version=\"1.0\"?>\n<r a = \"1\">\n   <p>t</p>\n   <e/>\n</r>\n");
#endif

  const std::string out = dir.file("out.xml");
  const Outcome flat = RunTool({"format", "--no-indent", "--lf", file, "-o", out});
  EXPECT_EQ(flat.status, tool::ExitOk);
  EXPECT_EQ(flat.out, "");
  EXPECT_EQ(ReadWholeFile(out), "<?xml version=\"1.0\"?>\n<r a = \"1\"><p>t</p><e/></r>\n");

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

  const Outcome inlined = RunTool({"format", "--crlf", file, "--dtd", "inline"});
  EXPECT_EQ(inlined.status, tool::ExitOk);
  EXPECT_NE(inlined.out.find("<!DOCTYPE list [\r\n   <!ELEMENT list "), std::string::npos)
      << inlined.out;

  const Outcome reference = RunTool({"format", "--crlf", file, "--dtd", "reference"});
  EXPECT_EQ(reference.out, "<?xml version=\"1.0\"?>\r\n<!DOCTYPE list SYSTEM \"list.dtd\">\r\n" + body);

  // The DTD goes beside the output, named after it, and nowhere else.
  const std::string out = dir.file("formatted.xml");
  const Outcome external = RunTool({"format", "--crlf", file, "--dtd", "external", "-o", out});
  EXPECT_EQ(external.status, tool::ExitOk) << external.err;
  EXPECT_EQ(ReadWholeFile(out), "<?xml version=\"1.0\"?>\r\n<!DOCTYPE list SYSTEM \"formatted.dtd\">\r\n" + body);
  EXPECT_EQ(ReadWholeFile(dir.file("formatted.dtd")), declarations);
  EXPECT_FALSE(std::filesystem::exists(dir.file("list.dtd")));
  // Read back, the document finds its declarations in that file.
  const Outcome reread = RunTool({"format", "--crlf", out, "--dtd", "inline"});
  EXPECT_EQ(reread.status, tool::ExitOk) << reread.err;
  EXPECT_EQ(reread.err, "");
  EXPECT_EQ(reread.out, inlined.out);

  const Outcome dtd = RunTool({"dtd", "--crlf", file});
  EXPECT_EQ(dtd.status, tool::ExitOk);
  EXPECT_EQ(dtd.out, declarations);
  std::string lfDeclarations = declarations;
  std::erase(lfDeclarations, '\r');
  EXPECT_EQ(RunTool({"dtd", "--lf", file}).out, lfDeclarations);
}

// Format adds white space only where it changes no content, and writes
// comments, instructions and CDATA sections as they were read.
TEST(IcxmlTool, FormatKeepsContent) {
  TempDir dir;
  dir.write("ext.dtd", "<!-- theirs --><!ELEMENT r (#PCDATA)>");
  const struct {
    const char* input;
    std::vector<std::string> options;
    std::string body;  // after the XML declaration and its line break
  } rows[] = {
      // An element with text of its own is written as it stands, inner
      // elements without text included; its element siblings are indented.
      {"<r><p>See <c><t>xyzzy</t><m>1</m></c>.</p><c><t>x</t></c></r>",
       {},
       "<r>\n   <p>See <c><t>xyzzy</t><m>1</m></c>.</p>\n   <c>\n      <t>x</t>\n   </c>\n</r>\n"},
      {"<r><p>a<!--\tc -\nd--><?pi  x   y ?><![CDATA[ <&> ]]>b</p></r>",
       {},
       "<r>\n   <p>a<!--\tc -\nd--><?pi  x   y ?><![CDATA[ <&> ]]>b</p>\n</r>\n"},
      // A CDATA section is character data too.
      {"<r><c><![CDATA[ x ]]></c></r>", {}, "<r>\n   <c><![CDATA[ x ]]></c>\n</r>\n"},
      // Comments and instructions outside the document element.
      {"<!-- a\tb --><?pi x  y?><r/><!--z-->", {}, "<!-- a\tb -->\n<?pi x  y?>\n<r/><!--z-->\n"},
      // --no-indent adds nothing inside the document element and keeps its
      // white space as read; without it the white space between tags of
      // element content gives way to the indentation.
      {"<r>\n  <a>\n    <b/>\n  </a>\n  <!--c-->\n</r>",
       {"--no-indent"},
       "<r>\n  <a>\n    <b/>\n  </a>\n  <!--c-->\n</r>\n"},
      {"<r>\n  <a>\n    <b/>\n  </a>\n  <!--c-->\n</r>",
       {},
       "<r>\n   <a>\n      <b/>\n   </a>\n      <!--c-->\n</r>\n"},
      {"<r><a>\n</a>\t<b/></r>", {"--no-indent"}, "<r><a>\n</a>\t<b/></r>\n"},
      // White space between the children of mixed content is content, and
      // so are runs of spaces in comments, tabs and line breaks in
      // instructions; an element holding only white space keeps it.
      {"<r><p>Tea <b>x</b> <i>y</i>\n<!--  two  spaces\t--></p>  <e>\t</e> <?pi a\tb\n c?></r>",
       {},
       "<r>\n   <p>Tea <b>x</b> <i>y</i>\n<!--  two  spaces\t--></p>\n   <e>\t</e>\n      <?pi a\tb\n c?>\n</r>\n"},
      // Mixed content without text of its own is known by its declaration,
      // or by xml:space="preserve"; otherwise its white space is taken for
      // indentation, as other formatters take it.
      {"<!DOCTYPE r [<!ELEMENT r (p)*><!ELEMENT p (#PCDATA|b|i)*>]><r>\n <p><b>x</b> <i>y</i></p>\n</r>",
       {},
       "<!DOCTYPE r [\n   <!ELEMENT r (p)*>\n   <!ELEMENT p (#PCDATA|b|i)*>\n]>\n\n"
       "<r>\n   <p><b>x</b> <i>y</i></p>\n</r>\n"},
      {"<r><p xml:space='preserve'><b>x</b> <i>y</i></p></r>",
       {},
       "<r>\n   <p xml:space = \"preserve\"><b>x</b> <i>y</i></p>\n</r>\n"},
      {"<r><p><b>x</b> <i>y</i></p></r>", {}, "<r>\n   <p>\n      <b>x</b>\n      <i>y</i>\n   </p>\n</r>\n"},
      // No empty internal subset; an external reference stays as written.
      {"<!DOCTYPE r><r/>", {}, "<!DOCTYPE r>\n\n<r/>\n"},
      {"<!DOCTYPE r []><r/>", {}, "<!DOCTYPE r>\n\n<r/>\n"},
      {"<!DOCTYPE r [<!ELEMENT r (#PCDATA)>]><r/>", {}, "<!DOCTYPE r [\n   <!ELEMENT r (#PCDATA)>\n]>\n\n<r/>\n"},
      {"<!DOCTYPE r SYSTEM 'Missing.dtd'><r/>", {}, "<!DOCTYPE r SYSTEM \"Missing.dtd\">\n\n<r/>\n"},
      {"<!DOCTYPE r PUBLIC '-//Ic//Test//EN' 'Missing.dtd'><r/>",
       {},
       "<!DOCTYPE r PUBLIC \"-//Ic//Test//EN\" \"Missing.dtd\">\n\n<r/>\n"},
      // Beside the reference, the internal subset keeps what the document
      // declares itself, and only that.
      {"<!DOCTYPE r SYSTEM 'ext.dtd' [<!ENTITY i 'in'>]><r>&i;</r>",
       {},
       "<!DOCTYPE r SYSTEM \"ext.dtd\" [\n   <!ENTITY i \"in\">\n]>\n\n<r>in</r>\n"},
      {"<!DOCTYPE r SYSTEM 'ext.dtd'><r/>", {}, "<!DOCTYPE r SYSTEM \"ext.dtd\">\n\n<r/>\n"},
  };
  for (const auto& row : rows) {
    const std::string file = dir.write("doc.xml", row.input);
    std::vector<std::string> args = {"format", "--lf", file};
    args.insert(args.end(), row.options.begin(), row.options.end());
    const Outcome outcome = RunTool(args);
    EXPECT_EQ(outcome.status, tool::ExitOk) << row.input << "\n" << outcome.err;
    EXPECT_EQ(outcome.out, "<?xml version=\"1.0\"?>\n" + row.body) << row.input;
  }

  // Comments of the internal subset stay in it; those of the external
  // subset stay there.
  const std::string commented =
      dir.write("commented.xml", "<!DOCTYPE r SYSTEM 'ext.dtd' [<!--mine--><!ENTITY i 'in'>]><r/>");
  const Outcome outcome = RunTool({"format", "--lf", commented});
  EXPECT_EQ(outcome.status, tool::ExitOk) << outcome.err;
  EXPECT_NE(outcome.out.find("<!DOCTYPE r SYSTEM \"ext.dtd\" [\n"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("<!--mine-->"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("<!ENTITY i \"in\">"), std::string::npos) << outcome.out;
  EXPECT_EQ(outcome.out.find("theirs"), std::string::npos) << outcome.out;
}

// --encoding writes the document in another encoding: what it cannot hold
// becomes a character reference in text, and is an error in a name.
TEST(IcxmlTool, FormatWritesInTheEncodingAsked) {
  TempDir dir;
  const std::string file = dir.write("a.xml", "<r a='\xE2\x82\xAC'>caf\xC3\xA9 \xE2\x82\xAC</r>");
  const Outcome ascii = RunTool({"format", "--lf", "--encoding", "US-ASCII", file});
  EXPECT_EQ(ascii.status, tool::ExitOk) << ascii.err;
  EXPECT_EQ(ascii.out,
            "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>\n<r a = \"&#x20AC;\">caf&#xE9; &#x20AC;</r>\n");
  EXPECT_EQ(RunTool({"format", "--lf", "--encoding", "cp1252", file}).out,
            "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<r a = \"\x80\">caf\xE9 \x80</r>\n");

  const std::string name = dir.write("name.xml", "<r>\n<ma\xC3\xB1" "ana/></r>");
  const Outcome refused = RunTool({"format", "--encoding", "ISO-8859-2", name, "-o", dir.file("out.xml")});
  EXPECT_EQ(refused.status, tool::ExitError);
  EXPECT_EQ(refused.err, name +
                             ":2: Character U+00F1 in the element name \"ma\xC3\xB1" "ana\" cannot be written in "
                             "ISO-8859-2, and no character reference can stand there.\n");

  const Outcome unknown = RunTool({"format", "--encoding", "EBCDIC-037", file});
  EXPECT_EQ(unknown.status, tool::ExitError);
  EXPECT_EQ(unknown.err, "icxml: --encoding: unknown encoding \"EBCDIC-037\"\nTry 'icxml --help'.\n");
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
      {"format", "a.xml", "--dtd", "external", "-o", "-"},
      {"format", "a.xml", "b.xml"},
      {"check", "a.xml", "-o", "out.xml"},
      {"check", "a.xml", "--no-indent"},
      {"validate", "a.xml", "--lf"},
      {"format", "a.xml", "--encoding"},
      {"format", "a.xml", "--encoding", ""},
      {"dtd", "a.xml", "--encoding", "UTF-8"},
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
