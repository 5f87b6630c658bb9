// The whole-document writer: exact output for small documents, and round
// trips (parse, write, parse again) over real-looking documents that must
// give the same tree, DTD included.
#include "xml/write/DocumentWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>

#include "common/TempDir.h"
#include "rtl/Stream.h"
#include "xml/Component.h"
#include "xml/model/DTDModel.h"
#include "xml/model/Document.h"
#include "xml/model/Entities.h"
#include "xml/text/Errors.h"

using namespace icxml;

namespace {

// A canonical picture of a tree: every node with its type, name and value,
// members of containers in order, and the DTD with its declarations down to
// content models, attribute definitions and entity details.
void Dump(const TIcXMLNode* node, std::string& out);

void DumpList(const TIcNodeList& list, std::string& out) {
  out += "(";
  for (const TIcXMLNode* n = list.First(); n; n = n->NextSibling()) {
    Dump(n, out);
    if (n->NextSibling()) out += ",";
  }
  out += ")";
}

void Dump(const TIcXMLNode* node, std::string& out) {
  out += std::to_string(node->NodeType()) + ":" + std::string(node->NodeName()) + "=" + std::string(node->NodeValue());
  switch (node->NodeType()) {
    case ntElement: DumpList(static_cast<const TIcContainer*>(node)->ChildNodes(), out); break;
    case ntDocument: {
      // The pseudo-attributes in the order they are written: "version",
      // "encoding", "standalone", then the others; where the document keeps
      // them among its members does not matter.
      const TIcNodeList& members = static_cast<const TIcContainer*>(node)->ChildNodes();
      const std::string leading[] = {"version", "encoding", "standalone"};
      out += "[";
      for (const std::string& name : leading)
        if (const TIcXMLNode* a = members.getNamedItem(name, ntAttribute)) out += name + "=" + std::string(a->NodeValue()) + " ";
      for (const TIcXMLNode* n = members.First(); n; n = n->NextSibling())
        if (n->NodeType() == ntAttribute && std::find(std::begin(leading), std::end(leading), n->NodeName()) ==
                                                std::end(leading))
          out += std::string(n->NodeName()) + "=" + std::string(n->NodeValue()) + " ";
      out += "](";
      for (const TIcXMLNode* n = members.First(); n; n = n->NextSibling())
        if (n->NodeType() != ntAttribute) {
          Dump(n, out);
          out += ",";
        }
      out += ")";
      break;
    }
    case ntDocumentType: {
      const auto* dt = static_cast<const TIcDocumentType*>(node);
      DumpList(dt->Declarations(), out);
      break;
    }
    case ntElementDecl: {
      const auto* decl = static_cast<const TIcElementDecl*>(node);
      if (decl->ContentModel()) Dump(decl->ContentModel(), out);
      break;
    }
    case ntAttListDecl: DumpList(static_cast<const TIcAttListDecl*>(node)->AttDefs(), out); break;
    case ntAttDef: {
      const auto* def = static_cast<const TIcAttDef*>(node);
      out += "{" + std::to_string(def->AttType()) + "," + std::to_string(def->DefaultKind()) + "," +
             def->DefaultValue() + "}";
      if (def->Enumeration()) DumpList(def->Enumeration()->Values(), out);
      break;
    }
    case ntEntityDecl: {
      const auto* e = static_cast<const TIcCustomEntityDecl*>(node);
      out += "{" + std::string(e->IsParameterEntity() ? "%" : "&") + (e->IsInternal() ? "int" : "ext") + "," +
             e->PublicId() + "," + e->SystemId();
      if (!e->IsParameterEntity()) out += "," + static_cast<const TIcGEntityDecl*>(e)->NotationName();
      out += "}";
      break;
    }
    case ntNotation: {
      const auto* n = static_cast<const TIcNotation*>(node);
      out += "{" + n->PublicId() + "," + n->SystemId() + "}";
      break;
    }
    default:
      if (node->NodeType() == ntContentModel || (node->NodeType() >= 40 && node->NodeType() <= 43)) {
        const auto* cm = static_cast<const TIcContentModel*>(node);
        out += "{" + std::to_string(cm->ContentKind()) + std::string(1, cm->Separator()) + "}";
        DumpList(cm->Particles(), out);
      }
      break;
  }
}

std::string Dump(const TIcXMLDocument& document) {
  std::string out;
  Dump(&document, out);
  return out;
}

std::unique_ptr<TIcXMLDocument> Parse(TXMLParser& parser, const std::string& text) {
  auto document = std::make_unique<TIcXMLDocument>();
  TIcXMLDocument* target = document.get();
  rtl::TStringStream stream(text);
  parser.ParseStream(stream, target);
  return document;
}

std::string Write(TIcXMLDocument& document) {
  rtl::TStringStream out;
  WriteDocument(document, out);
  return out.DataString();
}

TEST(DocumentWriter, WritesDeclarationThenMembersAtTheMargin) {
  TXMLParser parser;
  auto document = Parse(parser,
                        "<?xml version='1.0' standalone='yes' encoding='ISO-8859-1'?>"
                        "<!--head--><?app go?><!DOCTYPE d [<!ELEMENT d ANY>]><d a='1'><e>t</e><!--c--></d>");
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>\r\n"
      "<!--head-->\r\n"
      "<?app go?>\r\n"
      "<!DOCTYPE d [\r\n"
      "   <!ELEMENT d  ANY>\r\n"
      "]>\r\n"
      "\r\n"
      "<d a = \"1\">\r\n"
      "   <e>t</e>\r\n"
      "      <!--c-->\r\n"
      "</d>\r\n";
  EXPECT_EQ(Write(*document), expected);

  parser.FormatedOutput = false;
  const std::string flat =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>\r\n"
      "<!--head-->\r\n"
      "<?app go?>\r\n"
      "<!DOCTYPE d [\r\n"
      "   <!ELEMENT d  ANY>\r\n"
      "]>\r\n"
      "\r\n"
      "<d a = \"1\">\r\n"
      "<e>t</e>\r\n"
      "<!--c-->\r\n"
      "</d>\r\n";
  EXPECT_EQ(Write(*document), flat);
}

TEST(DocumentWriter, DeclarationKeepsOtherPseudoAttributesInOrderAndEscapesValues) {
  TXMLParser parser;
  auto document = Parse(parser, "<?xml version='1.0' zeta='z' standalone='no' alpha='a &amp; &lt; \"q\"'?><r/>");
  EXPECT_EQ(Write(*document), "<?xml version=\"1.0\" standalone=\"no\" zeta=\"z\" alpha=\"a &amp; &lt; &quot;q&quot;\"?>\r\n<r/>\r\n");

  TIcXMLDocument fresh;  // a document built in code has only the version
  rtl::TStringStream out;
  WriteXMLDeclaration(fresh, out);
  EXPECT_EQ(out.DataString(), "<?xml version=\"1.0\"?>");
}

TEST(DocumentWriter, WriteRestartsLineStateAndNeedsAParserOnlyForContent) {
  TIcXMLDocument document;
  document.SetLastWasText(true);
  document.setDocumentElement(new TIcXMLElement("r", &document));
  EXPECT_EQ(Write(document), "<?xml version=\"1.0\"?>\r\n<r/>\r\n");

  document.DocumentElement()->appendChild(new TIcXMLElement("c", &document));
  rtl::TStringStream out;
  EXPECT_THROW(WriteDocument(document, out), EIcXMLParserError);
  // What was written before the error reached the stream.
  EXPECT_EQ(out.DataString().substr(0, 21), "<?xml version=\"1.0\"?>");
}

// Documents that must come back as the same tree after writing and reading.
const char* const RoundTripDocuments[] = {
    // Declaration, comments and instructions around the document element.
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"no\"?>\n"
    "<!-- catalogue export -->\n<?xml-stylesheet type=\"text/xsl\" href=\"cat.xsl\"?>\n"
    "<catalogue><!--first--><book id=\"b1\"><title>Tides</title></book></catalogue><!--end--><?done?>",

    // Internal subset: every kind of declaration, with comments and
    // instructions kept in the DTD.
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE library [\n"
    "  <!-- structure -->\n"
    "  <!ELEMENT library (shelf+, note?)>\n"
    "  <!ELEMENT shelf ((book | journal)*, (label, code?))>\n"
    "  <!ELEMENT book (#PCDATA | em | ref)*>\n"
    "  <!ELEMENT journal EMPTY>\n"
    "  <!ELEMENT label (#PCDATA)>\n"
    "  <!ELEMENT code ANY>\n"
    "  <!ELEMENT note (#PCDATA)>\n"
    "  <!ELEMENT em (#PCDATA)>\n"
    "  <!ELEMENT ref EMPTY>\n"
    "  <?tool check?>\n"
    "  <!ATTLIST book id ID #REQUIRED lang NMTOKEN 'en' kind (novel|essay|poem) #IMPLIED>\n"
    "  <!ATTLIST ref to IDREF #REQUIRED all IDREFS #IMPLIED fmt NOTATION (gif|png) #IMPLIED>\n"
    "  <!ATTLIST journal cover ENTITY #IMPLIED issues ENTITIES #IMPLIED tags NMTOKENS #IMPLIED>\n"
    "  <!ATTLIST library version CDATA #FIXED '2.1'>\n"
    "  <!NOTATION gif SYSTEM 'image/gif'>\n"
    "  <!NOTATION png PUBLIC '-//PNG//EN' 'png.txt'>\n"
    "  <!ENTITY pic SYSTEM 'pic.gif' NDATA gif>\n"
    "  <!ENTITY publisher 'Harbour &amp; Sons'>\n"
    "  <!ENTITY % local 'IGNORE'>\n"
    "]>\n"
    "<library version=\"2.1\"><shelf><book id=\"b1\" kind=\"novel\">A <em>fine</em> tale by &publisher;<ref to=\"b1\" "
    "fmt=\"gif\"/></book><journal cover=\"pic\"/><label>North</label></shelf></library>",

    // Character references, and entities that expand to references.
    "<!DOCTYPE page [\n"
    "  <!ENTITY amp2 '&#38;#38;'>\n"
    "  <!ENTITY who 'Ann &amp2; Bo'>\n"
    "]>\n"
    "<page><p>Dear &#66;ob &#x26; co,</p><p t='&who;'>&amp2; &lt;tag&gt; &who;</p></page>",

    // Entities whose replacement text holds markup.
    "<!DOCTYPE page [\n"
    "  <!ENTITY sig '<p class=\"sig\">Yours, <b>Ann</b></p>'>\n"
    "]>\n"
    "<page><p>Dear Bob,</p>&sig;</page>",

    // System literals holding a double quote or nothing, unparsed entities,
    // and white space that only character references put into an entity value.
    "<!DOCTYPE doc [\n"
    "  <!NOTATION quoted SYSTEM 'say \"cheese\"'>\n"
    "  <!NOTATION blank SYSTEM ''>\n"
    "  <!ENTITY pic PUBLIC '-//PIC//EN' 'pic \"1\".gif' NDATA quoted>\n"
    "  <!ENTITY nil SYSTEM '' NDATA blank>\n"
    "  <!ENTITY ws 'a&#9;b&#10;c&#13;d'>\n"
    "  <!ATTLIST doc note CDATA 'a \"b\"' img ENTITY #FIXED \"nil\">\n"
    "]>\n"
    "<doc img='nil'>&ws;</doc>",

    // Line ends and tabs in text, written as they are; in attribute values,
    // where only character references put them, written as references.
    "<log><line>a&#13;b&#10;c\td</line>\r\n<line>\n  indented\n</line>"
    "<entry at='a&#9;b&#10;c&#13;d&#13;&#10;' raw='x\ty\r\nz'/></log>",

    // CDATA sections, and text and attribute values that need escaping.
    "<code lang='c&amp;c' q='say \"hi\"' apos=\"it's\" lt='a&lt;b'>"
    "<![CDATA[if (a < b && c > d) { x = \"<y>\"; }]]>"
    "<line>a &lt; b &amp;&amp; c &gt; d</line>"
    "<line>  leading and trailing  </line>"
    "<![CDATA[]]></code>",

    // Mixed content, empty elements, instructions with and without data.
    "<doc><p>one <i>two</i> three<br/>four</p><?pi?><?pi   spaced data ?><empty/><e a='1' b=''/>"
    "<q>x<!--between-->y</q></doc>",
};

class RoundTrip : public testing::TestWithParam<std::tuple<const char*, bool>> {};

TEST_P(RoundTrip, WrittenDocumentReadsBackAsTheSameTree) {
  const auto [source, formatted] = GetParam();
  TXMLParser parser;
  parser.FormatedOutput = formatted;
  std::unique_ptr<TIcXMLDocument> first;
  try {
    first = Parse(parser, source);
  } catch (const EIcXMLParserError& e) {
    // Entities with markup need the parser connected to the document model.
    if (std::string(e.message()).find("this build has no") != std::string::npos) GTEST_SKIP() << e.message();
    throw;
  }
  const std::string written = Write(*first);

  TXMLParser reparser;
  reparser.FormatedOutput = formatted;
  std::unique_ptr<TIcXMLDocument> second;
  try {
    second = Parse(reparser, written);
  } catch (const std::exception& e) {
    FAIL() << "written document does not parse: " << e.what() << "\n" << written;
  }
  EXPECT_EQ(Dump(*second), Dump(*first)) << written;
  // Writing is stable: the second tree writes the same bytes.
  EXPECT_EQ(Write(*second), written);
}

INSTANTIATE_TEST_SUITE_P(Documents, RoundTrip,
                         testing::Combine(testing::ValuesIn(RoundTripDocuments), testing::Bool()));

// Attribute values hold tabs and line ends only when character references
// gave them; written as they are, reading the output back would fold them
// into spaces.
TEST(DocumentWriter, WhiteSpaceFromCharacterReferencesInAttributesSurvives) {
  TXMLParser parser;
  auto first = Parse(parser, "<a v='x&#10;y&#9;z&#13;'/>");
  const std::string written = Write(*first);
  auto second = Parse(parser, written);
  EXPECT_EQ(Dump(*second), Dump(*first)) << written;
}

TEST(DocumentWriter, ExternalSubsetWrittenInlineReadsBackAsTheSameDeclarations) {
  testing_support::TempDir dir;
  dir.write("memo.dtd",
            "<!ENTITY % text '#PCDATA'>\n"
            "<!ELEMENT memo (to+, body)>\n"
            "<!ELEMENT to (%text;)>\n"
            "<!ELEMENT body (%text; | em)*>\n"
            "<![ IGNORE [ <!ELEMENT ignored ANY> ]]>\n"
            "<!ENTITY sender 'The Office'>\n");
  const std::string file = dir.write("memo.xml",
                                     "<!DOCTYPE memo SYSTEM 'memo.dtd' [\n"
                                     "  <!ELEMENT em (#PCDATA)>\n"
                                     "  <!ATTLIST memo urgent (yes|no) 'no'>\n"
                                     "]>\n"
                                     "<memo urgent='yes'><to>All</to><body>From &sender;, <em>now</em>.</body></memo>");
  TXMLParser parser;
  TXMLDocument first;
  TXMLDocument* target = &first;
  parser.Parse(file, target);
  ASSERT_NE(first.DocType()->Declarations().getNamedItem("sender", ntEntityDecl), nullptr);

  first.SetDTDSaveMode(dtdsave::Inline);
  const std::string written = Write(first);
  TXMLParser reparser;
  auto second = Parse(reparser, written);
  EXPECT_EQ(Dump(*second), Dump(first)) << written;
}

TEST(DocumentWriter, DTDAloneIsTheDeclarationsAtTheMargin) {
  TXMLParser parser;
  auto document = Parse(parser,
                        "<!DOCTYPE r [<!ELEMENT r (a)*><!--c--><!ATTLIST r x CDATA #IMPLIED><!ENTITY e 'v'>]><r/>");
  rtl::TStringStream out;
  WriteDTD(*document->DocType(), out);
  EXPECT_EQ(out.DataString(),
            "<!ELEMENT r (a)*>\r\n"
            "\r\n<!--c-->\r\n"
            "<!ATTLIST r\r\n"
            "          x CDATA #IMPLIED>\r\n"
            "<!ENTITY e \"v\">\r\n");
}

// A document read keeping its layout (KeepLayout: white-space-only text
// stays in the tree) and written with the options icxml format uses.
std::string WriteKept(const std::string& text, writer::TWriteOptions::TContent content) {
  TXMLParser parser;
  parser.KeepLayout = true;
  auto document = Parse(parser, text);
  writer::TWriteOptions options;
  options.LineBreak = writer::TWriteOptions::TLineBreak::Lf;
  options.Content = content;
  options.EmptySubsetBrackets = false;
  rtl::TStringStream out;
  WriteDocument(*document, out, options);
  return out.DataString();
}

// KeepMixed writes white-space-only text where it is content: in an element
// with text of its own, in one the DTD declares with other than element
// content, under xml:space="preserve", and in an element holding nothing
// else. Elsewhere the indentation takes its place. AsItStands writes every
// text as read.
TEST(DocumentWriter, KeepMixedWritesBlankTextWhereItIsContent) {
  using Content = writer::TWriteOptions::TContent;
  const struct {
    const char* Input;
    const char* KeepMixed;  // from the line break before the document element
  } rows[] = {
      {"<r>\n  <a>\n    <b/>\n  </a>\n  <?p?>\n</r>", "\n<r>\n   <a>\n      <b/>\n   </a>\n      <?p?>\n</r>\n"},
      {"<r>\n <p>Tea <b>x</b> <i>y</i>\n</p>\n</r>", "\n<r>\n   <p>Tea <b>x</b> <i>y</i>\n</p>\n</r>\n"},
      {"<r>\n <p>\n  <b>x</b>\n  <c><![CDATA[ ]]></c>\n </p>\n</r>",
       "\n<r>\n   <p>\n      <b>x</b>\n      <c><![CDATA[ ]]></c>\n   </p>\n</r>\n"},
      {"<r> <e>  </e> <f>\n</f> </r>", "\n<r>\n   <e>  </e>\n   <f>\n</f>\n</r>\n"},
      // Without a declaration, mixed content with no text of its own looks
      // like element content.
      {"<r><p><b>x</b> <i>y</i></p></r>", "\n<r>\n   <p>\n      <b>x</b>\n      <i>y</i>\n   </p>\n</r>\n"},
      {"<!DOCTYPE r [<!ELEMENT r (p)*><!ELEMENT p (#PCDATA|b|i)*>]><r> <p><b>x</b> <i>y</i></p> </r>",
       "\n<r>\n   <p><b>x</b> <i>y</i></p>\n</r>\n"},
      {"<!DOCTYPE r [<!ELEMENT r ANY>]><r> <a/> </r>", "\n<r> <a/> </r>\n"},
      {"<r xml:space='preserve'> <a> <b/> </a> </r>", "\n<r xml:space = \"preserve\"> <a> <b/> </a> </r>\n"},
      {"<r><a xml:space='default'> <b/> </a></r>",
       "\n<r>\n   <a xml:space = \"default\">\n      <b/>\n   </a>\n</r>\n"},
      {"<!DOCTYPE r [<!ATTLIST a xml:space (default|preserve) 'preserve'>]><r> <a> <b/> </a> <c> <b/> </c> </r>",
       "\n<r>\n   <a> <b/> </a>\n   <c>\n      <b/>\n   </c>\n</r>\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Input);
    const std::string written = WriteKept(row.Input, Content::KeepMixed);
    EXPECT_EQ(written.substr(std::min(written.find("\n<r"), written.size())), row.KeepMixed) << written;
  }
  const std::string declaration = "<?xml version=\"1.0\"?>";
  // AsItStands: every text as read, nothing added inside the document element.
  EXPECT_EQ(WriteKept("<r>\n  <a>\n    <b/>\n  </a>\n  <!--  c  -->\n</r>", Content::AsItStands),
            declaration + "\n<r>\n  <a>\n    <b/>\n  </a>\n  <!--  c  -->\n</r>\n");
  EXPECT_EQ(WriteKept("<r><p><b>x</b> <i>y</i></p> <?p a\tb?></r>", Content::AsItStands),
            declaration + "\n<r><p><b>x</b> <i>y</i></p> <?p a\tb?></r>\n");
}

// Blank text made in code: the default layout writes it as any text, as it
// always has; KeepMixed leaves it out where it indents.
TEST(DocumentWriter, BlankTextMadeInCode) {
  TXMLParser parser;
  auto document = Parse(parser, "<r><a/></r>");
  TIcXMLElement* root = document->DocumentElement();
  root->ChildNodes().insertBefore(document->createTextNode("\n ").release(), root->FirstChildElement());
  EXPECT_EQ(Write(*document), "<?xml version=\"1.0\"?>\r\n<r>\n <a/>\r\n</r>\r\n");
  writer::TWriteOptions options;
  options.Content = writer::TWriteOptions::TContent::KeepMixed;
  rtl::TStringStream out;
  WriteDocument(*document, out, options);
  EXPECT_EQ(out.DataString(), "<?xml version=\"1.0\"?>\r\n<r>\r\n   <a/>\r\n</r>\r\n");
}

// Read keeping the layout and written with KeepMixed, every document of the
// round trips reads back (in the default reading) as the same tree, and
// writes the same bytes again; written with AsItStands it reads back, layout
// kept, as the same tree, white-space-only text included.
TEST(DocumentWriter, KeptLayoutRoundTrips) {
  using Content = writer::TWriteOptions::TContent;
  for (const char* source : RoundTripDocuments) {
    SCOPED_TRACE(source);
    std::string original;
    {
      TXMLParser parser;
      try {
        original = Dump(*Parse(parser, source));
      } catch (const EIcXMLParserError& e) {
        if (std::string(e.message()).find("this build has no") != std::string::npos) GTEST_SKIP() << e.message();
        throw;
      }
    }
    const std::string mixed = WriteKept(source, Content::KeepMixed);
    TXMLParser reparser;
    EXPECT_EQ(Dump(*Parse(reparser, mixed)), original) << mixed;
    EXPECT_EQ(WriteKept(mixed, Content::KeepMixed), mixed);

    TXMLParser kept;
    kept.KeepLayout = true;
    const std::string keptTree = Dump(*Parse(kept, source));
    const std::string asItStands = WriteKept(source, Content::AsItStands);
    TXMLParser keptAgain;
    keptAgain.KeepLayout = true;
    EXPECT_EQ(Dump(*Parse(keptAgain, asItStands)), keptTree) << asItStands;
  }
}

// ---------------------------------------------------------------------------
// Writing in another encoding than the document's

std::string WriteIn(TIcXMLDocument& document, const std::string& encoding) {
  writer::TWriteOptions options;
  options.LineBreak = writer::TWriteOptions::TLineBreak::Lf;
  options.Encoding = encoding;
  rtl::TStringStream out;
  WriteDocument(document, out, options);
  return out.DataString();
}

// The same text in an attribute value and in character data, from a
// document in one encoding to another: a byte of the target where it has
// one, a reference where it has none, and the bytes as they are where no
// encoding is named.
TEST(DocumentWriter, TextIsWrittenInTheEncodingNamed) {
  const struct {
    const char* Source;  // the document's declared encoding ("": none)
    const char* Text;    // in the document's bytes
    const char* Target;
    const char* Declared;  // the encoding the output declares
    const char* Written;
  } rows[] = {
      {"", "caf\xC3\xA9 \xE2\x82\xAC", "ISO-8859-1", "ISO-8859-1", "caf\xE9 &#x20AC;"},
      {"", "caf\xC3\xA9 \xE2\x82\xAC", "us-ascii", "US-ASCII", "caf&#xE9; &#x20AC;"},
      {"", "caf\xC3\xA9 \xE2\x82\xAC", "cp1252", "windows-1252", "caf\xE9 \x80"},
      {"", "caf\xC3\xA9 \xF0\x9F\x98\x80", "ISO-8859-15", "ISO-8859-15", "caf\xE9 &#x1F600;"},
      {"", "caf\xC3\xA9", "UTF-8", "UTF-8", "caf\xC3\xA9"},
      {"ISO-8859-1", "caf\xE9 \xA4", "UTF-8", "UTF-8", "caf\xC3\xA9 \xC2\xA4"},
      {"ISO-8859-15", "caf\xE9 \xA4", "latin1", "ISO-8859-1", "caf\xE9 &#x20AC;"},
      {"windows-1252", "\x80 \x9C", "KOI8-R", "KOI8-R", "&#x20AC; &#x153;"},
      // No encoding named: the bytes as read, even those that are no
      // character of the document's encoding.
      {"", "caf\xC3\xA9 \xFF", "", "", "caf\xC3\xA9 \xFF"},
      {"ISO-8859-1", "caf\xE9", "", "ISO-8859-1", "caf\xE9"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.Source) + " to " + row.Target);
    const std::string declaration =
        *row.Source ? std::string("<?xml version=\"1.0\" encoding=\"") + row.Source + "\"?>" : "";
    TXMLParser parser;
    auto document = Parse(parser, declaration + "<r a='" + row.Text + " &amp;'>" + row.Text + " &lt;</r>");
    const std::string written = WriteIn(*document, row.Target);
    const std::string declared = *row.Declared ? std::string(" encoding=\"") + row.Declared + "\"" : "";
    EXPECT_EQ(written, "<?xml version=\"1.0\"" + declared + "?>\n<r a = \"" + row.Written + " &amp;\">" +
                           row.Written + " &lt;</r>\n");
    // Where the target holds every character, the output reads back as the
    // same text: written in the document's own encoding, it gives the same
    // bytes as the document does.
    if (std::string(row.Written).find("&#") != std::string::npos) continue;
    TXMLParser reparser;
    auto again = Parse(reparser, written);
    const std::string own = *row.Source ? row.Source : "UTF-8";
    EXPECT_EQ(WriteIn(*again, own), WriteIn(*document, own));
  }
}

// Escaping comes before the references, which are not escaped again; the
// DTD's entity values and attribute defaults take references too, and a
// DTD written on its own names its encoding in a text declaration.
TEST(DocumentWriter, TheDTDTakesReferencesWhereLiteralsExpandThem) {
  TXMLParser parser;
  auto document = Parse(parser,
                        "<!DOCTYPE r [<!ENTITY e '\xE2\x82\xAC &#38;#38;'><!ENTITY % p '\xC3\xA9'>"
                        "<!ATTLIST r d CDATA '\xC3\xA9'>]>"
                        "<r a='\xE2\x82\xAC&quot;'>]]&gt;\xE2\x82\xAC&amp;</r>");
  const std::string subset =
      "   <!ENTITY e \"&#x20AC; &#38;#38;\">\n"
      "   <!ENTITY % p \"&#xE9;\">\n"
      "   <!ATTLIST r\n"
      "             d CDATA \"&#xE9;\">\n";
  EXPECT_EQ(WriteIn(*document, "US-ASCII"),
            "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>\n<!DOCTYPE r [\n" + subset +
                "]>\n\n<r a = \"&#x20AC;&quot;\">]]&gt;&#x20AC;&amp;</r>\n");

  writer::TWriteOptions options;
  options.LineBreak = writer::TWriteOptions::TLineBreak::Lf;
  options.Encoding = "ascii";
  rtl::TStringStream dtd;
  WriteDTD(*document->DocType(), dtd, options);
  EXPECT_EQ(dtd.DataString(),
            "<?xml encoding=\"US-ASCII\"?>\n"
            "<!ENTITY e \"&#x20AC; &#38;#38;\">\n"
            "<!ENTITY % p \"&#xE9;\">\n"
            "<!ATTLIST r\n"
            "          d CDATA \"&#xE9;\">\n");
}

// Long texts go in slices: none may cut a character in two, and an error
// still names the line of the fault.
TEST(DocumentWriter, LongTextsAreTranscodedWhole) {
  std::string text, expected;
  for (int i = 0; i < 10000; ++i) {
    text += "\nabcd\xC3\xA9\xE2\x82\xAC";
    expected += "\nabcd\xE9&#x20AC;";
  }
  TXMLParser parser;
  auto document = Parse(parser, "<r>" + text + "</r>");
  EXPECT_EQ(WriteIn(*document, "ISO-8859-1"),
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<r>" + expected + "</r>\n");

  auto malformed = Parse(parser, "<r>" + text + "\xFF</r>");
  try {
    WriteIn(*malformed, "ISO-8859-1");
    ADD_FAILURE() << "written";
  } catch (const EIcXMLParserError& e) {
    EXPECT_EQ(e.Line, 10001) << e.message();
  }
}

// Where no reference can stand, a character the target cannot hold ends
// the write, naming the character, the place and the line; so do bytes
// that are no character of the document's encoding, and an encoding the
// library does not know.
TEST(DocumentWriter, WhatCannotBeWrittenInTheEncodingIsRefused) {
  const struct {
    const char* Document;
    const char* Target;
    const char* Message;
    std::int32_t Line;
  } rows[] = {
      {"<r>\n<caf\xC3\xA9/></r>", "US-ASCII",
       "Character U+00E9 in the element name \"caf\xC3\xA9\" cannot be written in US-ASCII, and no character "
       "reference can stand there.",
       2},
      {"<r\n\xC3\xB1='1'/>", "ISO-8859-2", "Character U+00F1 in the attribute name \"\xC3\xB1\" cannot", 2},
      {"<r>\n<!-- one\ntwo \xE2\x82\xAC -->\n</r>", "ISO-8859-1", "Character U+20AC in a comment cannot", 3},
      {"<r>\n<?pi \xE2\x82\xAC?></r>", "latin1", "Character U+20AC in processing instruction \"pi\" cannot", 2},
      {"<r><?\xE2\x82\xAC?></r>", "latin1", "in the processing instruction target \"\xE2\x82\xAC\" cannot", 1},
      {"<r>\n<![CDATA[\n\xC3\xA9]]></r>", "US-ASCII", "Character U+00E9 in a CDATA section cannot", 3},
      {"<!DOCTYPE r [\n<!ELEMENT r (\xC3\xA9)>]><r/>", "US-ASCII", "in the name \"\xC3\xA9\" cannot", 2},
      {"<!DOCTYPE r [\n\n<!NOTATION n SYSTEM '\xC3\xA9'>]><r/>", "US-ASCII",
       "Character U+00E9 in the literal \"\xC3\xA9\" cannot", 3},
      {"<r>\n<p>\xC3\xA9 \xFF</p></r>", "ISO-8859-1",
       "Bytes #xFF in character data in element \"p\" are no character of the document's encoding \"UTF-8\", so "
       "they cannot be written in another.",
       2},
      {"<r a='\xE2\x82'/>", "ISO-8859-1", "Bytes #xE2 #x82 in the value of attribute \"a\" are no character", 1},
      {"<?xml version='1.0' encoding='windows-1252'?><r>\x81</r>", "UTF-8", "Bytes #x81 in character data", 1},
      {"<?xml version='1.0' encoding='Shift_JIS'?><r>\x82\xA0</r>", "UTF-8",
       "of the document's encoding \"Shift_JIS\"", 1},
      {"<r/>", "EBCDIC-037", "Cannot write in the encoding \"EBCDIC-037\": it is not one this library knows.", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Document);
    TXMLParser parser;
    auto document = Parse(parser, row.Document);
    try {
      WriteIn(*document, row.Target);
      ADD_FAILURE() << "written";
    } catch (const EIcXMLParserError& e) {
      EXPECT_NE(e.message().find(row.Message), std::string::npos) << e.message();
      EXPECT_EQ(e.Line, row.Line);
    }
  }
}

TEST(DocumentWriter, SaveToFileWritesTheSameBytes) {
  testing_support::TempDir dir;
  TXMLParser parser;
  auto document = Parse(parser, "<r><c>x</c></r>");
  const std::string file = dir.file("out.xml");
  SaveDocumentToFile(*document, file);
  EXPECT_EQ(testing_support::ReadWholeFile(file), Write(*document));
  EXPECT_THROW(SaveDocumentToFile(*document, dir.file("no/such/folder/out.xml")), rtl::Exception);
}

}  // namespace
