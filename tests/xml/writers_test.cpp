// The document-side writers byte for byte: elements, attributes, character
// data, processing instructions, line breaks and indentation, and the
// document type declaration in its internal and external forms.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "common/TempDir.h"
#include "rtl/Stream.h"
#include "xml/model/DTDModel.h"
#include "xml/model/Document.h"
#include "xml/text/Errors.h"
#include "xml/model/Settings.h"

namespace icxml {
namespace {

// Builds small trees by hand and compares the text their writers produce with exact strings. The
// tests share one parser, which supplies the formatting setting, and one document, which remembers
// whether the last thing written was text. That record decides whether the next tag or comment
// starts a new line, and it outlives a single write, so the order of writes within a test matters.
// A derived fixture adds a temporary directory for the declaration forms that create files.
class WriterTest : public ::testing::Test {
protected:
  WriterTest() { Doc.AssignParser(&Parser); }

  // Without a parent the new element belongs to nobody: the test must delete it or hand it to the
  // document.
  TIcXMLElement* Element(const char* name, TIcXMLElement* parent = nullptr) {
    auto* e = new TIcXMLElement(name, &Doc);
    if (parent) parent->appendChild(e);
    return e;
  }
  void Text(TIcXMLElement* parent, const char* text) { parent->appendChild(new TIcXMLText(text, &Doc)); }

  // The stream is new on each call, but the document's text record carries over from the previous
  // write.
  std::string Write(TIcXMLNode& node, int indent = 0) {
    rtl::TStringStream out;
    node.WriteTo(out, indent);
    return out.DataString();
  }

  // doc(a="1") > [p > 'Hi & bye', comment c, e]
  TIcXMLElement* WorkedExample() {
    TIcXMLElement* doc = Element("doc");
    Doc.setDocumentElement(doc);
    doc->setAttribute("a", "1");
    Text(Element("p", doc), "Hi & bye");
    doc->appendComment(new TIcXMLComment("c", &Doc));
    Element("e", doc);
    return doc;
  }

  // Declared before the document so that it is destroyed after it, since the document is assigned
  // this parser.
  TIcParserSettings Parser;
  TIcXMLDocument Doc;
};

TEST_F(WriterTest, WritesTheWorkedExampleWithAndWithoutFormatting) {
  TIcXMLElement* doc = WorkedExample();
  // Children sit three columns deeper than their parent. The comment lands at six because its
  // writer adds three more to the indent it is given.
  EXPECT_EQ(Write(*doc),
            "\r\n"
            "<doc a = \"1\">\r\n"
            "   <p>Hi &amp; bye</p>\r\n"
            "      <!--c-->\r\n"
            "   <e/>\r\n"
            "</doc>");
  EXPECT_FALSE(Doc.LastWasText());
  // Switching formatting off removes only the indentation; the line breaks stay.
  Parser.FormatedOutput = false;
  EXPECT_EQ(Write(*doc),
            "\r\n"
            "<doc a = \"1\">\r\n"
            "<p>Hi &amp; bye</p>\r\n"
            "<!--c-->\r\n"
            "<e/>\r\n"
            "</doc>");
}

TEST_F(WriterTest, TagsAfterTextStayOnTheTextsLine) {
  TIcXMLElement* p = Element("p");
  Text(p, "a");
  Text(Element("b", p), "x");
  Text(p, "c");
  // Both tags of b and the end tag of p directly follow text, so none of them gets a line break.
  EXPECT_EQ(Write(*p, 3), "\r\n   <p>a<b>x</b>c</p>");
  delete p;

  p = Element("p");
  Text(Element("b", p), "x");
  Text(p, "c");
  // Here b comes first and gets its own line at 3 + 3 = 6 columns. The text c then joins that
  // line, and the end tag of p stays with it.
  EXPECT_EQ(Write(*p, 3), "\r\n   <p>\r\n      <b>x</b>c</p>");
  EXPECT_FALSE(Doc.LastWasText());
  delete p;

  // The start tag leaves the record alone: after text, an element without
  // attributes passes "text" on to its first child.
  p = Element("p");
  Element("q", p);
  Doc.SetLastWasText(true);
  // Neither start tag breaks the line, because the record still says text. Finishing q clears it,
  // so the end tag of p moves to a new line.
  EXPECT_EQ(Write(*p), "<p><q/>\r\n</p>");
  delete p;
}

TEST_F(WriterTest, WritesEmptyElementsAttributesAndEscapes) {
  struct Case {
    // A factory rather than a node, so each case builds its tree inside the loop, where a
    // unique_ptr frees it.
    std::function<TIcXMLNode*()> make;
    int indent;
    const char* written;
  } cases[] = {
      {[&] { return Element("e"); }, 3, "\r\n   <e/>"},
      {[&] {
         TIcXMLElement* e = Element("e");
         e->setAttribute("x", "1");
         // setAttribute turns white space into spaces before the writer sees it: the space, tab,
         // carriage return and line feed at the end come out as three spaces.
         e->setAttribute("y", "say \"a\" & 'b' <c> \t\r\n");
         return e;
       },
       0, "\r\n<e x = \"1\" y = \"say &quot;a&quot; &amp; 'b' &lt;c>   \"/>"},
      {[&] {
         // Tab, carriage return and line feed as character references (a
         // reader would turn them into spaces), ">" and apostrophes unchanged.
         TIcXMLElement* e = Element("e");
         e->setAttribute("x", "");
         // Setting the node value directly keeps the tab and line break that setAttribute would
         // have changed, so the writer has something to turn into references.
         e->getAttributeNode("x")->SetNodeValue("a\tb\r\n>'");
         return e;
       },
       0, "\r\n<e x = \"a&#9;b&#13;&#10;>'\"/>"},
      {[&] {
         TIcXMLElement* e = Element("p");
         Text(e, "1 < 2 & 3 > \"0\"");
         return e;
       },
       0, "\r\n<p>1 &lt; 2 &amp; 3 > \"0\"</p>"},
      {[&] {
         // Character data may not hold "]]>": only that ">" is escaped.
         TIcXMLElement* e = Element("p");
         // Two brackets must stand immediately before the sign: one bracket is too few, a third
         // does no harm, and a space in between breaks the sequence.
         Text(e, "]]>a]>]]]>]] >");
         return e;
       },
       0, "\r\n<p>]]&gt;a]>]]]&gt;]] ></p>"},
      {[&] { return new TIcXMLPi("pi", &Doc, "  "); }, 0, "\r\n   <?pi?>"},
      {[&] { return new TIcXMLPi("pi", &Doc, " x "); }, 0, "\r\n   <?pi  x ?>"},
      {[&] { return new TIcXMLCData("a]]>b<&", &Doc); }, 3, "\r\n      <![CDATA[a]]>b<&]]>"},
      {[&] { return new TIcXMLComment("a--b<&", &Doc); }, 0, "\r\n   <!--a--b<&-->"},
      {[&] { return new TIcXMLNode("n", &Doc, ntEnumerationValue); }, 3, "n "},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TIcXMLNode> node(c.make());
    // Gives every case the same start; a record left at text would suppress the leading line
    // break.
    Doc.SetLastWasText(false);
    EXPECT_EQ(Write(*node, c.indent), c.written);
  }
  // Text is the one writer that leaves the record set.
  TIcXMLText text("t", &Doc);
  EXPECT_EQ(Write(text, 9), "t");
  EXPECT_TRUE(Doc.LastWasText());
  TIcXMLComment afterText("c", &Doc);
  EXPECT_EQ(Write(afterText, 9), "<!--c-->");
  EXPECT_FALSE(Doc.LastWasText());
}

TEST_F(WriterTest, AttributeValuesAreWrittenAsStored) {
  TIcXMLElement* e = Element("e");
  // The value is given in source form. Its less-than and tab references come out once, without
  // their ampersands being escaped again, while the apostrophe reference comes out as the plain
  // character.
  e->setAttributeSource("v", "&lt;&#9;&apos;");
  EXPECT_EQ(Write(*e), "\r\n<e v = \"&lt;&#9;'\"/>");
  delete e;
}

TEST_F(WriterTest, ContentNeedsAParserButAttributesDoNot) {
  TIcXMLDocument bare;
  TIcXMLElement e("e", &bare);
  e.setAttribute("a", "1");
  rtl::TStringStream out;
  e.WriteTo(out, 0);
  EXPECT_EQ(out.DataString(), "\r\n<e a = \"1\"/>");

  e.appendChild(new TIcXMLElement("c", &bare));
  rtl::TStringStream partial;
  try {
    // The missing parser matters only once content is reached, so the start tag is already
    // complete by then and must still arrive in the stream.
    e.WriteTo(partial, 0);
    ADD_FAILURE();
  } catch (const EIcXMLParserError& error) {
    EXPECT_EQ(error.message(),
              "XMLParser component not assigned to XMLDocument. Use TIcXMLDocument.AssignParser method");
  }
  EXPECT_EQ(partial.DataString(), "\r\n<e a = \"1\">");  // what was written stays
  TIcXMLComment comment("c", &bare);
  EXPECT_THROW(comment.WriteTo(partial, 0), EIcXMLParserError);
}

// A stream that takes a number of bytes and then fails every write.
class FailingStream : public rtl::TStringStream {
public:
  explicit FailingStream(std::int64_t room) : Room(room) {}
  std::int64_t Write(const void* buffer, std::int64_t count) override {
    // A write that exactly fills the remaining room succeeds; one that is too large is refused
    // whole.
    if (count > Room) throw rtl::EWriteError("Stream write error");
    Room -= count;
    return rtl::TStringStream::Write(buffer, count);
  }

private:
  std::int64_t Room;
};

TEST_F(WriterTest, LargeTreesReachTheStreamWholeAndStreamErrorsPropagate) {
  TIcXMLElement* root = Element("root");
  Doc.setDocumentElement(root);
  std::string expected = "\r\n<root>";
  // Each child adds 13 bytes, so with the root's tags the output comes to 260,017 bytes.
  for (int i = 0; i < 20000; ++i) {
    Text(Element("c", root), "t");
    expected += "\r\n   <c>t</c>";
  }
  expected += "\r\n</root>";
  EXPECT_EQ(Write(*root), expected);  // several blocks of the write buffer

  FailingStream small(100);
  EXPECT_THROW(root->WriteTo(small, 0), rtl::EWriteError);
  // Room for exactly the expected size, so a single surplus byte would throw. It also shows that
  // the failed write before it leaves the tree writable with the same result.
  FailingStream roomy(static_cast<std::int64_t>(expected.size()));
  root->WriteTo(roomy, 0);
  EXPECT_EQ(roomy.DataString(), expected);
}

// Values and indents larger than the write buffer, with escapes falling on
// its block boundaries (a nine-byte pattern puts "]]>" across them).
TEST_F(WriterTest, LongValuesAndDeepIndentsArriveWhole) {
  std::string text, textWritten, value, valueWritten;
  for (int i = 0; i < 30000; ++i) {
    text += "b&c<]]>xa";
    textWritten += "b&amp;c&lt;]]&gt;xa";
    value += "\"\t\r\n>";
    valueWritten += "&quot;&#9;&#13;&#10;>";
  }
  TIcXMLElement* e = Element("e");
  e->setAttribute("v", "");
  // Set on the node because setAttribute would replace the tabs and line breaks with spaces.
  e->getAttributeNode("v")->SetNodeValue(value);
  Text(e, text.c_str());
  EXPECT_EQ(Write(*e, 70000), "\r\n" + std::string(70000, ' ') + "<e v = \"" + valueWritten + "\">" + textWritten +
                                  "</e>");
  delete e;
}

TEST_F(WriterTest, ADocumentWritesItsMembersInTheBaseForm) {
  EXPECT_EQ(Write(Doc), " ");
}

// The document type declaration: every form of it, and the external file.
class DocTypeWriterTest : public WriterTest {
protected:
  // Registers the declaration with the document, whose save settings then choose the form written.
  TIcDocumentType* DocType(const char* systemId, const char* publicId, bool withDeclarations) {
    auto* dtd = new TIcDocumentType("root", &Doc);
    dtd->SetSystemId(systemId);
    dtd->SetPublicId(publicId);
    if (withDeclarations) {
      dtd->AddElementDecl(new TIcElementDecl("root", &Doc));
      dtd->AddComment(new TIcXMLComment(" c ", &Doc));
    }
    Doc.SetDocType(dtd);
    return dtd;
  }

  testing_support::TempDir Dir;
};

TEST_F(DocTypeWriterTest, WritesTheInternalForm) {
  TIcDocumentType* dtd = DocType("", "", false);
  EXPECT_EQ(Write(*dtd), "<!DOCTYPE root []>\r\n");
  dtd->AddElementDecl(new TIcElementDecl("root", &Doc));
  dtd->AddComment(new TIcXMLComment(" c ", &Doc));
  const std::string inline_ = "<!DOCTYPE root [\r\n   <!ELEMENT root  ANY>\r\n\r\n      <!-- c -->]>\r\n";
  EXPECT_EQ(Write(*dtd), inline_);
  // An identifier alone would select the external form; the inline mode overrides it and leaves
  // the output unchanged.
  dtd->SetSystemId("a.dtd");
  Doc.SetDTDSaveMode(dtdsave::Inline);
  EXPECT_EQ(Write(*dtd), inline_);  // mode 1: inline, no identifier
}

TEST_F(DocTypeWriterTest, WritesTheExternalFormAndItsFile) {
  // The system identifier is a relative name, so the file appears in the working directory. That
  // directory is process-wide and has to be restored for later tests.
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(Dir.path());
  TIcDocumentType* dtd = DocType("a.dtd", "", true);

  // With an identifier the brackets stay empty, and the declarations go nowhere until saving
  // external files is switched on.
  EXPECT_EQ(Write(*dtd), "<!DOCTYPE root SYSTEM \"a.dtd\" []>\r\n");
  EXPECT_FALSE(std::filesystem::exists("a.dtd"));

  Doc.SetSaveExternalFiles(true);
  EXPECT_EQ(Write(*dtd), "<!DOCTYPE root SYSTEM \"a.dtd\" []>\r\n");
  // The file holds the declarations three columns further left than the internal form: 0 and 3
  // instead of 3 and 6.
  EXPECT_EQ(testing_support::ReadWholeFile("a.dtd"), "<!ELEMENT root  ANY>\r\n\r\n   <!-- c -->");

  dtd->SetPublicId("-//P//EN");
  // Removed so that the check below can tell whether this write created the file again.
  std::filesystem::remove("a.dtd");
  Doc.SetDTDSaveMode(dtdsave::ReferenceOnly);
  EXPECT_EQ(Write(*dtd), "<!DOCTYPE root PUBLIC \"-//P//EN\" \"a.dtd\" []>\r\n");
  EXPECT_FALSE(std::filesystem::exists("a.dtd"));

  // Mode 2 without identifiers names the file after the root, writing none.
  dtd->SetPublicId("");
  dtd->SetSystemId("");
  EXPECT_EQ(Write(*dtd), "<!DOCTYPE root SYSTEM \"root.dtd\" []>\r\n");
  EXPECT_FALSE(std::filesystem::exists("root.dtd"));
  // Mode 4 writes it.
  Doc.SetDTDSaveMode(dtdsave::AllReferences);
  EXPECT_EQ(Write(*dtd), "<!DOCTYPE root SYSTEM \"root.dtd\" []>\r\n");
  // Saving external files is still on from above, so only the mode differs from the previous
  // write, which gave the same text but no file.
  EXPECT_TRUE(std::filesystem::exists("root.dtd"));
  std::filesystem::current_path(previous);
}

TEST_F(WriterTest, WritesADocumentTreeAfterItsDocType) {
  auto* dtd = new TIcDocumentType("doc", &Doc);
  Doc.SetDocType(dtd);
  TIcXMLElement* doc = WorkedExample();
  rtl::TStringStream out;
  dtd->WriteTo(out, 0);
  doc->WriteTo(out, 0);
  // The blank line comes from two breaks: one ends the declaration, the other begins the document
  // element.
  EXPECT_EQ(out.DataString(),
            "<!DOCTYPE doc []>\r\n"
            "\r\n"
            "<doc a = \"1\">\r\n"
            "   <p>Hi &amp; bye</p>\r\n"
            "      <!--c-->\r\n"
            "   <e/>\r\n"
            "</doc>");
}

}  // namespace
}  // namespace icxml
