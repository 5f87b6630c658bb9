// The document parser: small documents with the tree they give, or the exact
// message and line they fail with.
#include "xml/parse/XMLParser.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/SmallStackThread.h"
#include "common/TempDir.h"
#include "rtl/Stream.h"
#include "xml/model/DTDModel.h"
#include "xml/model/Document.h"
#include "xml/model/Entities.h"
#include "xml/text/Errors.h"

using namespace icxml;

namespace {

// A compact picture of a tree: element name[attr=value ...](children),
// text "…", CDATA {…}, comment <!--…-->, instruction <?target data?>.
std::string Dump(const TIcXMLNode* node);

std::string DumpMembers(const TIcNodeList& list) {
  std::string attrs, children;
  for (const TIcXMLNode* n = list.First(); n; n = n->NextSibling()) {
    if (n->NodeType() == ntAttribute) {
      attrs += (attrs.empty() ? "" : " ") + std::string(n->NodeName()) + "=" + std::string(n->NodeValue());
    } else {
      if (!children.empty()) children += ",";
      children += Dump(n);
    }
  }
  std::string s;
  if (!attrs.empty()) s += "[" + attrs + "]";
  if (!children.empty()) s += "(" + children + ")";
  return s;
}

std::string Dump(const TIcXMLNode* node) {
  switch (node->NodeType()) {
    case ntElement:
      return std::string(node->NodeName()) + DumpMembers(static_cast<const TIcXMLElement*>(node)->ChildNodes());
    case ntText: return "\"" + std::string(node->NodeValue()) + "\"";
    case ntCData: return "{" + std::string(node->NodeValue()) + "}";
    case ntComment: return "<!--" + std::string(node->NodeValue()) + "-->";
    case ntProcessingInstruction: return "<?" + std::string(node->NodeName()) + " " + std::string(node->NodeValue()) + "?>";
    case ntDocumentType: return "!DOCTYPE " + std::string(node->NodeName());
    default: return "#" + std::to_string(node->NodeType());
  }
}

struct Parsed {
  std::unique_ptr<TIcXMLDocument> Doc;
  std::string Error;  // message, empty on success
  int Line = 0;
  bool Result = false;
};

Parsed Parse(const std::string& text, TIcXMLParser& parser) {
  Parsed p;
  rtl::TStringStream stream(text);
  TIcXMLDocument* doc = nullptr;
  try {
    p.Result = parser.ParseStream(stream, doc);
  } catch (const EIcXMLParserError& e) {
    p.Error = e.message();
    p.Line = e.Line;
  } catch (const EIcDOMException& e) {
    p.Error = "DOM: " + e.message();
  }
  p.Doc.reset(doc);
  return p;
}

Parsed Parse(const std::string& text, bool standard = false) {
  TIcXMLParser parser;
  parser.StandardXML = standard;
  Parsed p = Parse(text, parser);
  if (p.Doc) p.Doc->AssignParser(nullptr);
  return p;
}

struct TreeCase {
  const char* Input;
  const char* Tree;  // Dump of the document's members
};

}  // namespace

TEST(XMLParser, DocumentsGiveTheirTrees) {
  const TreeCase cases[] = {
      {"<a/>", "[version=1.0](a)"},
      {"<?xml version='1.0'?><a/>", "[version=1.0](a)"},
      {"<?xml version=\"1.0\" encoding=\"US-ASCII\" standalone='yes' x='y'?>\n<a/>",
       "[version=1.0 encoding=US-ASCII standalone=yes x=y](a)"},
      {"<a x='1' y=\"2\"/>", "[version=1.0](a[x=1 y=2])"},
      {"<a x='1' x='2'/>", "[version=1.0](a[x=2])"},
      {"<a>  </a>", "[version=1.0](a)"},
      {"<a> t </a>", "[version=1.0](a(\" t \"))"},
      {"<a><![CDATA[ <x> ]]></a>", "[version=1.0](a({ <x> }))"},
      {"<a>x<b>y</b>z<c/></a>", "[version=1.0](a(\"x\",b(\"y\"),\"z\",c))"},
      {"<!--c--><a><!--d--><?p q?></a>", "[version=1.0](<!--c-->,a(<!--d-->,<?p q?>))"},
      {"<?pi  data?><a/>", "[version=1.0](<?pi  data?>,a)"},
      {"<a></>", "[version=1.0](a)"},
      // Content after the document element is not read ...
      {"<a/><b/>", "[version=1.0](a)"},
      {"<a/><!--c-->", "[version=1.0](a,<!--c-->)"},
      // ... and a line break there is character data, at which reading stops.
      {"<a/>\n<!--c-->", "[version=1.0](a)"},
      {"\n\n<a\n b = 'x'\n>\n</a\n>", "[version=1.0](a[b=x])"},
      {"<a>&lt;&#65;&amp;</a>", "[version=1.0](a(\"<A&\"))"},
      // A UTF-8 byte order mark is no part of the document.
      {"\xEF\xBB\xBF<?xml version='1.0'?><a/>", "[version=1.0](a)"},
      // A declared type other than CDATA drops leading and trailing spaces
      // and keeps one of each run (spaces from references too, a tab from a
      // character reference stays); CDATA keeps every space.
      {"<!DOCTYPE a [<!ATTLIST a t (x|y) #IMPLIED n NMTOKENS #IMPLIED c CDATA #IMPLIED>]>"
       "<a t=' x ' n=' p  q&#32; r&#9;' c=' a  b '/>",
       "[version=1.0](!DOCTYPE a,a[t=x n=p q r\t c= a  b ])"},
      // Values with nothing to change keep every byte; written tabs and a
      // trailing space still change.
      {"<!DOCTYPE a [<!ATTLIST a n NMTOKENS #IMPLIED m NMTOKENS #IMPLIED c CDATA #IMPLIED>]>"
       "<a n='p q' m='p\tq ' c='a\tb '/>",
       "[version=1.0](!DOCTYPE a,a[n=p q m=p q c=a b ])"},
      // Declared entities in content, the name's letter case ignored: plain
      // text, text with a "<" that is no markup, text with a tab.
      {"<!DOCTYPE a [<!ENTITY co 'Corvid and Ash'><!ENTITY lt2 'a &#60; b'><!ENTITY t 'x&#9;y'>]>"
       "<a>&co;/&CO;|&lt2;|&t;</a>",
       "[version=1.0](!DOCTYPE a,a(\"Corvid and Ash/Corvid and Ash|a < b|x y\"))"},
  };
  for (const TreeCase& c : cases) {
    SCOPED_TRACE(c.Input);
    Parsed p = Parse(c.Input);
    ASSERT_EQ(p.Error, "");
    EXPECT_TRUE(p.Result);
    EXPECT_EQ(DumpMembers(p.Doc->ChildNodes()), c.Tree);
  }
}

TEST(XMLParser, MalformedDocumentsFailWithMessageAndLine) {
  struct ErrorCase {
    const char* Input;
    const char* Message;
    int Line;
    bool Standard = false;
  };
  const ErrorCase cases[] = {
      {"", "Unexpected end of file.", 1},
      {"<?xml version='1.0'?>\n<!--c-->\n", "Unexpected end of file.", 3},
      {"<?xml version='1.1'?><a/>", "Version declaration: version \"1.1\" is not supported.", 1},
      {"<?xml version=' '?><a/>", "Version declaration: version number required", 1},
      {"<?xml encoding='UTF-8'?><a/>", "XML declaration: version declaration required", 1},
      {"<?xml version='1.0' standalone='maybe'?><a/>", "Standalone declaration: incorrect attribute value", 1, true},
      {"<?xml version='1.0' foo='x'?><a/>", "Illegal occurence of \"foo\"", 1, true},
      {"<a></b>", "Start-tag name \"a\" does not match end-tag name \"b\"", 1},
      {"<a>\n</A>", "Start-tag name \"a\" does not match end-tag name \"A\"", 2},
      {"<a></>", "Illegal occurence of \">\"", 1, true},
      {"<a/>x", "Unexpected end of file.", 1},
      {"<a>\n<b>\n</a>", "Start-tag name \"b\" does not match end-tag name \"a\"", 3},
      {"<a>\n<b>", "Unexpected end of file.", 2},
      {"<a x></a>", "Illegal occurence of \">\"", 1},
      {"<a x=1/>", "Attribute value required or incorrect", 1},
      {"<a b='1'c='2' d>", "Illegal occurence of \">\"", 1},
      {"<a>\n<!-- x -- y --></a>", "Comment contains wrong entry \"--\"", 2},
      {"<a><![CDATA[x</a>", "CDSection does not have a matching end-tag.", 1},
      {"<a><?\?></a>", "Illegal occurence of \"?>\"", 1},
      {"<!FOO>", "Wrong declaration: \"<!\".", 1},
      {"<a>\n\n<b x='1\n2'>", "Unexpected end of file.", 4},
      // Line feeds inside literals, PI data and comments count as well.
      {"<a x='\n\n'><b></a>", "Start-tag name \"b\" does not match end-tag name \"a\"", 3},
      {"<?pi a\nb?>\n<a></b>", "Start-tag name \"a\" does not match end-tag name \"b\"", 3},
      {"<a><!--\n\n--></b>", "Start-tag name \"a\" does not match end-tag name \"b\"", 3},
      {"<!DOCTYPE a [<!ENTITY e 'x\ny'>\n<!ATTLIST a b FOO #IMPLIED>]><a/>", "Unknown attribute type: \"FOO\".", 3},
      {"<!DOCTYPE a [<!NOTATION n PUBLIC 'p\nq'><?pi \n?>\n<!ATTLIST a b FOO #IMPLIED>]><a/>",
       "Unknown attribute type: \"FOO\".", 4},
      {"abc", "Illegal occurence of \"abc\"", 1},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.Input);
    Parsed p = Parse(c.Input, c.Standard);
    EXPECT_EQ(p.Error, c.Message);
    EXPECT_EQ(p.Line, c.Line);
  }
}

TEST(XMLParser, AReusedDocumentIsClearedFirst) {
  TIcXMLParser parser;
  rtl::TStringStream first("<a><b/></a>");
  TIcXMLDocument* doc = nullptr;
  ASSERT_TRUE(parser.ParseStream(first, doc));
  std::unique_ptr<TIcXMLDocument> owned(doc);
  rtl::TStringStream second("<c/>");
  ASSERT_TRUE(parser.ParseStream(second, doc));  // the document is cleared first
  EXPECT_EQ(DumpMembers(doc->ChildNodes()), "[version=1.0](c)");
}

TEST(XMLParser, ErrorsCarryTheFileNameAndLine) {
  testing_support::TempDir dir;
  std::string path = dir.write("a.xml", "<a>\n\n\n\n\n\n<b></c></a>");
  TIcXMLParser parser;
  TIcXMLDocument* doc = nullptr;
  try {
    parser.ParseFile(path, doc);
    FAIL();
  } catch (const EIcXMLParserError& e) {
    EXPECT_EQ(e.Line, 7);
    EXPECT_EQ(e.SourceName, path);
    EXPECT_EQ(e.message(), "Start-tag name \"b\" does not match end-tag name \"c\"");
  }
  delete doc;
}

TEST(XMLParser, ValidateDocumentRunsTheDocumentChecks) {
  TIcXMLParser parser;
  parser.ValidateDocument = true;
  Parsed p = Parse("<a/>", parser);
  ASSERT_EQ(p.Error, "");
  EXPECT_FALSE(p.Result);
  ASSERT_EQ(parser.Errors.Count(), 1);
  EXPECT_EQ(parser.Errors.Item(0)->Message, "[XML]: Document type declaration not found.");
  EXPECT_EQ(parser.Errors.Item(0)->Node, p.Doc.get());

  EXPECT_FALSE(parser.ValidateDoc(nullptr));
  EXPECT_EQ(parser.Errors.Item(parser.Errors.Count() - 1)->Message, "[XML]: The document is empty.");

  Parsed q = Parse("<!DOCTYPE a [<!ELEMENT a EMPTY>]><a/>", parser);
  ASSERT_EQ(q.Error, "");
  EXPECT_TRUE(q.Result);
  EXPECT_EQ(parser.Errors.Count(), 0);  // each parse starts with an empty list
}

TEST(XMLParser, EntityModeReadsContentUnderRoot) {
  struct Row {
    const char* Input;
    const char* Tree;
  };
  const Row rows[] = {
      {"<b>x</b>", "_root(b(\"x\"))"},
      {"lead <b/> tail", "_root(\"lead \",b,\" tail\")"},
      {"<?xml encoding='US-ASCII'?><b/><c/>", "_root(b,c)"},
      {"  ", "_root"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Input);
    TIcXMLParser parser;
    parser.SetParseMode('e');
    Parsed p = Parse(r.Input, parser);
    ASSERT_EQ(p.Error, "");
    ASSERT_NE(p.Doc->DocumentElement(), nullptr);
    EXPECT_EQ(Dump(p.Doc->DocumentElement()), r.Tree);
  }
  TIcXMLParser parser;
  parser.SetParseMode('e');
  EXPECT_EQ(Parse("<b>x</c>", parser).Error, "Start-tag name \"b\" does not match end-tag name \"c\"");
  EXPECT_EQ(Parse("a</b>", parser).Error, "Illegal occurence of \"</\"");
  EXPECT_EQ(Parse("<b/></c>", parser).Error, "Illegal occurence of \"</\"");
}

TEST(XMLParser, NestingIsLimitedByMaxDepthWithoutRecursion) {
  auto deep = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "<e>";
    for (int i = 0; i < n; ++i) s += "</e>";
    return s;
  };
  {
    Parsed p = Parse(deep(TIcXMLParser::DefaultMaxDepth));
    EXPECT_EQ(p.Error, "");
  }
  {
    Parsed p = Parse(deep(TIcXMLParser::DefaultMaxDepth + 1));
    EXPECT_EQ(p.Error, "Elements are nested deeper than the limit of 10000 levels (the parser's MaxDepth setting).");
  }
  {
    TIcXMLParser parser;
    parser.MaxDepth = 3;
    EXPECT_EQ(Parse("<a><b><c/></b></a>", parser).Error, "");
    EXPECT_NE(Parse("<a><b><c><d/></c></b></a>", parser).Error, "");
  }
  // 100,000 levels parse and free on a thread with a 1 MiB stack.
  std::string error = "not run";
  std::string doc = deep(100000);
  testing_support::RunOnSmallStack(testing_support::OneMebibyte, [&] {
    TIcXMLParser parser;
    parser.MaxDepth = 1000000;
    Parsed p = Parse(doc, parser);
    error = p.Error;
  });
  EXPECT_EQ(error, "");
}

TEST(XMLParser, ExternalSubsetsEntitiesAndNotationsFromFiles) {
  testing_support::TempDir dir;
  dir.write("book.dtd",
            "<?xml encoding='US-ASCII'?>\n"
            "<!ENTITY % inline 'em | term'>\n"
            "<!ELEMENT book (title, p*)>\n"
            "<!ELEMENT title (#PCDATA)>\n"
            "<!ELEMENT p (#PCDATA | %inline;)*>\n"
            "<!NOTATION gif SYSTEM 'viewer.exe'>\n"
            "<!ATTLIST book cover ENTITY #IMPLIED>\n"
            "<![%draft;[ <!ELEMENT draft ANY> ]]>\n"
            "<![INCLUDE[ <!ELEMENT em (#PCDATA)> ]]>\n"
            "<![ IGNORE [ <!ELEMENT bad (#PCDATA)> <![INCLUDE[ ]]> ]]>\n"
            "<!ELEMENT term (#PCDATA)>\n");
  dir.write("chap.txt", "Chapter text");
  std::string path = dir.write("main.xml",
                               "<?xml version='1.0' encoding='US-ASCII'?>\n"
                               "<!DOCTYPE book SYSTEM 'book.dtd' [\n"
                               "  <!ENTITY chap SYSTEM 'chap.txt'>\n"
                               "  <!ENTITY cover SYSTEM 'cover.gif' NDATA gif>\n"
                               "]>\n"
                               "<book cover='cover'><title>T</title><p>&chap; <em>e</em></p></book>\n");
  // %draft; is declared nowhere: the external subset stops at the
  // undeclared reference, and the error names the subset's file and line and
  // the line of the document type declaration that names it.
  TIcXMLParser parser;
  TIcXMLDocument* raw = nullptr;
  try {
    parser.ParseFile(path, raw);
    ADD_FAILURE();
  } catch (const EIcXMLParserError& e) {
    EXPECT_EQ(e.message(), "Can't retrieve parameter entity value. Entity \"draft\" is not declared.");
    EXPECT_EQ(e.Line, 8);
    EXPECT_NE(e.SourceName.find("book.dtd"), std::string::npos);
    EXPECT_EQ(e.OuterLine, 2);  // the document type declaration
  }
  delete raw;
  raw = nullptr;

  // Declared in the subset itself, the keyword comes through the entity.
  std::string dtd = testing_support::ReadWholeFile(dir.file("book.dtd"));
  dtd.insert(dtd.find('\n') + 1, "<!ENTITY % draft 'IGNORE'>");  // after the text declaration
  dir.write("book.dtd", dtd);
  ASSERT_TRUE(parser.ParseFile(path, raw));
  std::unique_ptr<TIcXMLDocument> doc(raw);
  TIcDocumentType* dt = doc->DocType();
  ASSERT_NE(dt, nullptr);
  for (const char* name : {"book", "title", "p", "em", "term"}) EXPECT_NE(dt->FindElementDecl(name), nullptr) << name;
  EXPECT_EQ(dt->FindElementDecl("draft"), nullptr);
  EXPECT_EQ(dt->FindElementDecl("bad"), nullptr);
  EXPECT_NE(dt->FindEntityDecl("cover"), nullptr);
  EXPECT_EQ(Dump(doc->DocumentElement()), "book[cover=cover](title(\"T\"),p(\"Chapter text \",em(\"e\")))");
  EXPECT_EQ(doc->getAttribute("standalone"), "no");
  // Each declaration keeps where it begins, in the external subset or in the document.
  const TIcXMLNode* term = dt->FindElementDecl("term");
  EXPECT_EQ(term->SourcePosition().Line, 11);
  EXPECT_EQ(term->SourcePosition().Column, 1);
  const std::string* termSource = parser.DeclarationSource(doc.get(), term);
  ASSERT_NE(termSource, nullptr);
  EXPECT_NE(termSource->find("book.dtd"), std::string::npos);
  const TIcXMLNode* chap = dt->FindEntityDecl("chap");
  EXPECT_EQ(chap->SourcePosition().Line, 3);
  EXPECT_EQ(chap->SourcePosition().Column, 3);
  EXPECT_EQ(parser.DeclarationSource(doc.get(), chap), nullptr);  // the document itself

  // Written back with the writers (the whole DTD inline) and read again,
  // the document gives the same tree and declarations.
  doc->SetDTDSaveMode(dtdsave::Inline);
  rtl::TStringStream out;
  out.WriteString("<?xml version=\"1.0\"?>\r\n");
  dt->WriteTo(out, 0);
  doc->DocumentElement()->WriteTo(out, 0);
  std::string again = dir.write("again.xml", out.DataString());
  TIcXMLDocument* second = nullptr;
  ASSERT_TRUE(parser.ParseFile(again, second)) << out.DataString();
  std::unique_ptr<TIcXMLDocument> reread(second);
  EXPECT_EQ(Dump(reread->DocumentElement()), Dump(doc->DocumentElement())) << out.DataString();
  ASSERT_NE(reread->DocType(), nullptr);
  EXPECT_NE(reread->DocType()->FindElementDecl("term"), nullptr);
  EXPECT_NE(reread->DocType()->FindEntityDecl("chap"), nullptr) << out.DataString();
  reread->AssignParser(nullptr);

  doc->AssignParser(nullptr);
}

// The internal subset is read before the external one: where both declare
// an entity or an attribute, the internal declaration binds, and its
// parameter entities steer the conditional sections of the external subset.
TEST(XMLParser, TheInternalSubsetBindsBeforeTheExternalOne) {
  testing_support::TempDir dir;
  dir.write("shared.dtd",
            "<!ENTITY % draft 'INCLUDE'>\n"
            "<!ENTITY who 'the shared DTD'>\n"
            "<![%draft;[ <!ELEMENT note (#PCDATA | draft)*> <!ELEMENT draft ANY> ]]>\n"
            "<!ELEMENT note (#PCDATA)>\n"
            "<!ATTLIST note kind CDATA 'plain' size CDATA 'big'>\n");
  std::string path = dir.write("note.xml",
                               "<?xml version='1.0'?>\n"
                               "<!DOCTYPE note SYSTEM 'shared.dtd' [\n"
                               "<!ENTITY % draft 'IGNORE'>\n"
                               "<!ENTITY who 'the document'>\n"
                               "<!ATTLIST note kind CDATA 'custom'>\n"
                               "]>\n"
                               "<note>&who;</note>\n");
  TIcXMLParser parser;
  parser.ValidateDocument = true;
  TIcXMLDocument* raw = nullptr;
  ASSERT_TRUE(parser.ParseFile(path, raw));
  std::unique_ptr<TIcXMLDocument> doc(raw);
  EXPECT_EQ(Dump(doc->DocumentElement()), "note(\"the document\")");
  TIcDocumentType* dt = doc->DocType();
  ASSERT_NE(dt, nullptr);
  EXPECT_EQ(dt->FindElementDecl("draft"), nullptr);
  // The external list adds the definitions the internal one lacks.
  TIcAttListDecl* list = dt->FindAttListDecl("note");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->FindAttDef("kind")->DefaultValue(), "custom");
  EXPECT_EQ(list->FindAttDef("size")->DefaultValue(), "big");
  // The model holds the declarations as read: the internal ones first, and
  // of the external ones those that bound.
  std::string order;
  for (const TIcXMLNode* n = dt->Declarations().First(); n; n = n->NextSibling())
    order += (n->NodeType() == ntEntityDecl ? "ENTITY " : n->NodeType() == ntAttListDecl ? "ATTLIST " : "ELEMENT ") +
             std::string(n->NodeName()) + "; ";
  EXPECT_EQ(order, "ENTITY draft; ENTITY who; ATTLIST note; ELEMENT note; ");
  // Each keeps its place: the internal attribute list in the document, the
  // element declaration in the external subset, whose file it names.
  EXPECT_EQ(list->SourcePosition().Line, 5);
  EXPECT_EQ(parser.DeclarationSource(doc.get(), list), nullptr);
  const TIcXMLNode* element = dt->FindElementDecl("note");
  EXPECT_EQ(element->SourcePosition().Line, 4);
  const std::string* source = parser.DeclarationSource(doc.get(), element);
  ASSERT_NE(source, nullptr);
  EXPECT_NE(source->find("shared.dtd"), std::string::npos);

  // Written inline and read again, the same declarations bind.
  doc->SetDTDSaveMode(dtdsave::Inline);
  rtl::TStringStream out;
  dt->WriteTo(out, 0);
  doc->DocumentElement()->WriteTo(out, 0);
  TIcXMLDocument* second = nullptr;
  ASSERT_TRUE(parser.ParseFile(dir.write("again.xml", out.DataString()), second)) << out.DataString();
  std::unique_ptr<TIcXMLDocument> reread(second);
  EXPECT_EQ(Dump(reread->DocumentElement()), Dump(doc->DocumentElement())) << out.DataString();
  reread->AssignParser(nullptr);
  doc->AssignParser(nullptr);

  // Read first, the internal subset cannot use a parameter entity that only
  // the external subset declares.
  path = dir.write("early.xml",
                   "<!DOCTYPE note SYSTEM 'shared.dtd' [\n%draft;\n]>\n<note/>\n");
  raw = nullptr;
  try {
    parser.ParseFile(path, raw);
    ADD_FAILURE();
  } catch (const EIcXMLParserError& e) {
    EXPECT_EQ(e.message(), "Can't retrieve parameter entity value. Entity \"draft\" is not declared.");
    EXPECT_EQ(e.Line, 2);
  }
  delete raw;
}

// Also: an external parameter entity referenced from the internal subset may
// hold conditional sections, which the internal subset itself may not.
TEST(XMLParser, ExternalEntitiesMayBeginWithAMarkAndATextDeclaration) {
  testing_support::TempDir dir;
  dir.write("decls.ent",
            "\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-8'?>\n"
            "<![INCLUDE[<!ELEMENT a (#PCDATA)>]]><![IGNORE[<!ELEMENT b ANY>]]>\n");
  dir.write("late.ent", "\n<?xml version='1.0' encoding='UTF-8'?><!ELEMENT a (#PCDATA)>\n");
  dir.write("chap.txt", "\xEF\xBB\xBF" "Chapter");
  std::string path = dir.write("main.xml",
                               "<!DOCTYPE a [\n<!ENTITY % decls SYSTEM 'decls.ent'>\n%decls;\n"
                               "<!ENTITY chap SYSTEM 'chap.txt'>\n]>\n<a>&chap;</a>\n");
  TIcXMLParser parser;
  TIcXMLDocument* raw = nullptr;
  ASSERT_TRUE(parser.ParseFile(path, raw));
  std::unique_ptr<TIcXMLDocument> doc(raw);
  ASSERT_NE(doc->DocType(), nullptr);
  EXPECT_NE(doc->DocType()->FindElementDecl("a"), nullptr);
  EXPECT_EQ(doc->DocType()->FindElementDecl("b"), nullptr);
  EXPECT_EQ(Dump(doc->DocumentElement()), "a(\"Chapter\")");
  doc->AssignParser(nullptr);

  // Referenced inside another entity's value, such an entity gives its text
  // without the text declaration.
  dir.write("names.ent", "<?xml version='1.0' encoding='UTF-8'?>b | c");
  dir.write("layer.dtd",
            "<!ENTITY % names SYSTEM 'names.ent'>\n<!ENTITY % model '(#PCDATA | %names;)*'>\n"
            "<!ELEMENT a %model;>\n<!ELEMENT b EMPTY>\n<!ELEMENT c EMPTY>\n");
  path = dir.write("layer.xml", "<!DOCTYPE a SYSTEM 'layer.dtd'>\n<a><b/>x<c/></a>\n");
  raw = nullptr;
  parser.ValidateDocument = true;
  ASSERT_TRUE(parser.ParseFile(path, raw));
  parser.ValidateDocument = false;
  doc.reset(raw);
  EXPECT_EQ(Dump(doc->DocumentElement()), "a(b,\"x\",c)");
  doc->AssignParser(nullptr);

  // A text declaration only counts at the very start of the entity.
  path = dir.write("late.xml", "<!DOCTYPE a [\n<!ENTITY % decls SYSTEM 'late.ent'>\n%decls;\n]>\n<a/>\n");
  raw = nullptr;
  try {
    parser.ParseFile(path, raw);
    ADD_FAILURE();
  } catch (const EIcXMLParserError& e) {
    EXPECT_EQ(e.message(), "Illegal occurence of \"<?xml\"");
  }
  delete raw;
}

TEST(XMLParser, EntitiesWithMarkupJoinTheElement) {
  struct Row {
    const char* Input;
    const char* Tree;  // Dump of the document element, or the error message
  };
  const Row rows[] = {
      // Text before and after the reference keeps its place around the markup.
      {"<!DOCTYPE a [<!ENTITY e '<b>x</b><c/>'>]><a>1&e;2</a>", "a(\"1\",b(\"x\"),c,\"2\")"},
      {"<!DOCTYPE a [<!ENTITY e '<b/>'>]><a>1&e;2&e; &e;3&amp;</a>", "a(\"1\",b,\"2\",b,b,\"3&\")"},
      // Text around the markup of the replacement keeps its place.
      {"<!DOCTYPE a [<!ENTITY e 'lead <b/> tail'>]><a>&e;&e;</a>", "a(\"lead \",b,\" tail\",\"lead \",b,\" tail\")"},
      {"<!DOCTYPE a [<!ENTITY e '<b>x</b>'><!ENTITY f '<c>&e;</c>'>]><a>&f;</a>", "a(c(b(\"x\")))"},
      // A text of the replacement expands while the text around it is being
      // expanded: each keeps its own characters.
      {"<!DOCTYPE a [<!ENTITY e '<c>p&#38;amp;q</c>'>]><a>x&amp;y&e;z&amp;w&e;</a>",
       "a(\"x&y\",c(\"p&q\"),\"z&w\",c(\"p&q\"))"},
      // Every reference gets nodes of its own, in whichever element it is.
      {"<!DOCTYPE a [<!ENTITY e '<b k=\"v\">x</b>'><!ENTITY f '<c>&e;</c>'>]><a><d>&e;&f;</d>&e;&f;</a>",
       "a(d(b[k=v](\"x\"),c(b[k=v](\"x\"))),b[k=v](\"x\"),c(b[k=v](\"x\")))"},
      // Predefined entities and character references in the replacement
      // text are character data of the parse, not markup.
      {"<!DOCTYPE a [<!ENTITY e '&lt;b&gt;x&lt;/b&gt;'>]><a>1&e;2</a>", "a(\"1<b>x</b>2\")"},
      {"<!DOCTYPE a [<!ENTITY e '<c>&lt;d&gt;</c>'>]><a>&e;</a>", "a(c(\"<d>\"))"},
      {"<!DOCTYPE a [<!ENTITY e '<c>x&#38;#60;y</c>'>]><a>&e;</a>", "a(c(\"x<y\"))"},
      {"<!DOCTYPE a [<!ENTITY e '<b>'>]><a>&e;</a>", "Unexpected end of file."},
      {"<!DOCTYPE a [<!ENTITY e '<b></c>'>]><a>&e;</a>", "Start-tag name \"b\" does not match end-tag name \"c\""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Input);
    Parsed p = Parse(r.Input);
    if (!p.Error.empty()) {
      EXPECT_EQ(p.Error, r.Tree);
      continue;
    }
    ASSERT_NE(p.Doc->DocumentElement(), nullptr);
    EXPECT_EQ(Dump(p.Doc->DocumentElement()), r.Tree);
  }
  // Markup multiplied through nested entities stops at the expansion limit.
  std::string laughs = "<!DOCTYPE a [<!ENTITY l0 '<x>ha</x>'>";
  for (int i = 1; i <= 8; ++i) {
    laughs += "<!ENTITY l" + std::to_string(i) + " '";
    for (int k = 0; k < 10; ++k) laughs += "<y>&l" + std::to_string(i - 1) + ";</y>";
    laughs += "'>";
  }
  laughs += "]><a>&l8;</a>";
  Parsed p = Parse(laughs);
  EXPECT_NE(p.Error.find("limit"), std::string::npos) << p.Error;
  // Every reference charges the budget with its nested references, the
  // first of a text as every later one: each "&f;" costs its 10 characters
  // and the 17 of the "&e;" inside, so the limit leaves room for five.
  for (int references : {5, 6}) {
    TIcXMLParser parser;
    parser.EntityExpansion.MinimumLimit = 140;
    parser.EntityExpansion.InputFactor = 0;
    std::string text = "<!DOCTYPE a [<!ENTITY e '<b>0123456789</b>'><!ENTITY f '<c>&e;</c>'>]><a>";
    for (int i = 0; i < references; ++i) text += "&f;";
    Parsed q = Parse(text + "</a>", parser);
    if (q.Doc) q.Doc->AssignParser(nullptr);
    SCOPED_TRACE(references);
    EXPECT_EQ(q.Error.find("limit") != std::string::npos, references > 5) << q.Error;
  }
}

TEST(XMLParser, PredefinedEntitiesAreMatchedByTheirExactNames) {
  // A declaration whose name differs from a predefined entity only in letter
  // case is an ordinary entity: it never replaces the predefined one.
  const char* dtd = "<!DOCTYPE d [<!ENTITY AMP 'Z'><!ENTITY Lt 'Y'>";
  const struct {
    const char* Declarations;  // more of the internal subset
    const char* Body;
    const char* Tree;  // Dump of the document element
  } rows[] = {
      {"", "<d>&amp;&AMP;&lt;&Lt;</d>", "d(\"&Z<Y\")"},
      {"", "<d a='&amp;&AMP;&lt;&Lt;'/>", "d[a=&Z<Y]"},
      {"<!ENTITY e '&amp;&AMP;&lt;&Lt;'>", "<d>&e;</d>", "d(\"&Z<Y\")"},
      {"<!ENTITY e '&amp;&AMP;&lt;&Lt;'>", "<d a='&e;'/>", "d[a=&Z<Y]"},
      {"<!ENTITY e '<b>&amp;&AMP;&lt;&Lt;</b>'>", "<d>&e;</d>", "d(b(\"&Z<Y\"))"},
  };
  for (bool standard : {false, true}) {
    for (const auto& r : rows) {
      const std::string input = std::string(dtd) + r.Declarations + "]>" + r.Body;
      SCOPED_TRACE(input);
      Parsed p = Parse(input, standard);
      ASSERT_EQ(p.Error, "");
      EXPECT_EQ(Dump(p.Doc->DocumentElement()), r.Tree);
    }
  }
}

// KeepLayout keeps what the default reading leaves out or changes, for a
// caller that writes the document back: white-space-only text as text
// nodes, comments and instruction data as written. Each document read
// with the setting off gives the tree it always has.
TEST(XMLParser, KeepLayoutKeepsBlankTextCommentsAndInstructionData) {
  const struct {
    const char* Input;
    const char* Kept;     // Dump of the document's members, KeepLayout on
    const char* Default;  // ... off
  } rows[] = {
      // Blank text between inline elements, in element content, alone in
      // an element, with carriage returns; none after the document element.
      {"<p><b>x</b> <i>y</i></p>", "[version=1.0](p(b(\"x\"),\" \",i(\"y\")))", "[version=1.0](p(b(\"x\"),i(\"y\")))"},
      {"<r>\n <a/>\n\t<b/>\n</r>\n", "[version=1.0](r(\"\n \",a,\"\n\t\",b,\"\n\"))", "[version=1.0](r(a,b))"},
      {"<a>  </a>", "[version=1.0](a(\"  \"))", "[version=1.0](a)"},
      {"<a>\r\n<b/>\r\n</a>", "[version=1.0](a(\"\r\n\",b,\"\r\n\"))", "[version=1.0](a(b))"},
      {"<a> t </a>", "[version=1.0](a(\" t \"))", "[version=1.0](a(\" t \"))"},
      // Blank text beside comments, instructions and CDATA sections.
      {"<a> <!--c--> <?p q?> <![CDATA[x]]> </a>", "[version=1.0](a(\" \",<!--c-->,\" \",<?p q?>,\" \",{x},\" \"))",
       "[version=1.0](a(<!--c-->,<?p q?>,{x}))"},
      // White space from references and from an entity's markup; nothing
      // stays of a reference that gives nothing.
      {"<!DOCTYPE a [<!ENTITY sp ' '><!ENTITY none ''>]><a><b/>&sp;<c/>&#32;&none;<d/>&none;</a>",
       "[version=1.0](!DOCTYPE a,a(b,\" \",c,\" \",d))", "[version=1.0](!DOCTYPE a,a(b,c,d))"},
      {"<!DOCTYPE a [<!ENTITY bc '<b/> <c/> '>]><a>&bc;</a>", "[version=1.0](!DOCTYPE a,a(b,\" \",c,\" \"))",
       "[version=1.0](!DOCTYPE a,a(b,c))"},
      // Comments: runs of spaces stay, tabs and line breaks stay either way.
      {"<a><!--  two  spaces\tand\n  lines --></a>", "[version=1.0](a(<!--  two  spaces\tand\n  lines -->))",
       "[version=1.0](a(<!-- two spaces\tand\n lines -->))"},
      {"<!--   --><a/>", "[version=1.0](<!--   -->,a)", "[version=1.0](<!-- -->,a)"},
      // Instruction data: tabs and line breaks stay; one white-space
      // character of any kind ends the target.
      {"<a><?pi a\tb\r\n  c  ?></a>", "[version=1.0](a(<?pi a\tb\r\n  c  ?>))", "[version=1.0](a(<?pi a b   c  ?>))"},
      {"<?pi\tdata?><a/>", "[version=1.0](<?pi data?>,a)", "[version=1.0](<?pi  data?>,a)"},
      {"<?pi\n\ndata?><a/>", "[version=1.0](<?pi \ndata?>,a)", "[version=1.0](<?pi   data?>,a)"},
      {"<?pi  data?><a/>", "[version=1.0](<?pi  data?>,a)", "[version=1.0](<?pi  data?>,a)"},
  };
  for (const bool standard : {false, true}) {
    for (const auto& row : rows) {
      for (const bool keep : {true, false}) {
        SCOPED_TRACE(std::string(row.Input) + (standard ? " (strict)" : "") + (keep ? " (kept)" : ""));
        TIcXMLParser parser;
        parser.StandardXML = standard;
        parser.KeepLayout = keep;
        Parsed p = Parse(row.Input, parser);
        ASSERT_EQ(p.Error, "");
        EXPECT_EQ(DumpMembers(p.Doc->ChildNodes()), keep ? row.Kept : row.Default);
        p.Doc->AssignParser(nullptr);
      }
    }
  }
}

// The DTD's comments and instructions are kept as written too, in the
// internal subset and in an external one, and a line break in the data of
// an instruction is counted.
TEST(XMLParser, KeepLayoutKeepsTheDTDsCommentsAndInstructions) {
  testing_support::TempDir dir;
  dir.write("ext.dtd", "<!--  theirs\t -->\n<?ext a\n  b?>\n<!ELEMENT r ANY>");
  const std::string file =
      dir.write("doc.xml", "<!DOCTYPE r SYSTEM 'ext.dtd' [<!--  mine  --><?int x\ty\n?>]>\n<r>\n<x/>\n</r>");
  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "kept" : "default");
    TIcXMLParser parser;
    parser.KeepLayout = keep;
    TIcXMLDocument* document = nullptr;
    ASSERT_TRUE(parser.ParseFile(file, document));
    std::unique_ptr<TIcXMLDocument> owned(document);
    std::string markup;
    for (const TIcXMLNode* d = document->DocType()->Declarations().First(); d; d = d->NextSibling())
      if (d->NodeType() == ntComment || d->NodeType() == ntProcessingInstruction) markup += Dump(d);
    EXPECT_EQ(markup, keep ? "<!--  mine  --><?int x\ty\n?><!--  theirs\t --><?ext a\n  b?>"
                           : "<!-- mine --><?int x y ?><!-- theirs\t --><?ext a   b?>");
    // The element after the DTD is on the line it is written on.
    const TIcXMLElement* x = document->DocumentElement()->FirstChildElement();
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->SourcePosition().Line, 4);
    owned->AssignParser(nullptr);
  }
}
