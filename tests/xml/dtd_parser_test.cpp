// The DTD parser: internal subsets read through the document parser and
// external subsets read on their own, checked against the DTD model built.
#include "xml/parse/DTDParser.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/TempDir.h"
#include "rtl/Stream.h"
#include "xml/model/DTDModel.h"
#include "xml/model/Document.h"
#include "xml/model/Entities.h"
#include "xml/text/Errors.h"
#include "xml/parse/XMLParser.h"

using namespace icxml;

namespace {

std::string Mark(std::uint8_t occurrence) {
  switch (occurrence) {
    case ocOptional: return "?";
    case ocOneOrMore: return "+";
    case ocZeroOrMore: return "*";
    default: return "";
  }
}

std::string DumpModel(const TIcContentModel& m) {
  if (m.IsNamedParticle()) return std::string(m.NodeName()) + Mark(m.Occurrence());
  switch (m.ContentKind()) {
    case ckEmpty: return "EMPTY";
    case ckAny: return "ANY";
    default: break;
  }
  std::string s = m.ContentKind() == ckMixed ? "(#PCDATA" : "(";
  bool first = m.ContentKind() != ckMixed;
  for (const TIcXMLNode* n = m.Particles().First(); n; n = n->NextSibling()) {
    if (!first) s += m.Separator();
    first = false;
    s += DumpModel(*static_cast<const TIcContentModel*>(n));
  }
  return s + ")" + Mark(m.Occurrence());
}

std::string DefaultText(const TIcAttDef& d) {
  switch (d.DefaultKind()) {
    case dkRequired: return "#REQUIRED";
    case dkImplied: return "#IMPLIED";
    case dkFixed: return "#FIXED '" + d.DefaultValue() + "'";
    default: return "'" + d.DefaultValue() + "'";
  }
}

// One line per declaration, in document order.
std::string DumpDTD(const TIcDocumentType& dt) {
  std::string s;
  for (const TIcXMLNode* n = dt.Declarations().First(); n; n = n->NextSibling()) {
    switch (n->NodeType()) {
      case ntElementDecl: {
        auto* e = static_cast<const TIcElementDecl*>(n);
        s += "E " + std::string(e->NodeName()) + " " + (e->ContentModel() ? DumpModel(*e->ContentModel()) : "?");
        break;
      }
      case ntAttListDecl: {
        s += "A " + std::string(n->NodeName()) + ":";
        auto* l = static_cast<const TIcAttListDecl*>(n);
        for (const TIcXMLNode* a = l->AttDefs().First(); a; a = a->NextSibling()) {
          auto* d = static_cast<const TIcAttDef*>(a);
          s += " " + std::string(d->NodeName()) + " " + std::to_string(d->AttType());
          if (d->Enumeration()) {
            s += "(";
            for (const TIcXMLNode* v = d->Enumeration()->Values().First(); v; v = v->NextSibling())
              s += (v == d->Enumeration()->Values().First() ? "" : "|") + std::string(v->NodeName());
            s += ")";
          }
          s += " " + DefaultText(*d) + ";";
        }
        break;
      }
      case ntEntityDecl: {
        auto* e = static_cast<const TIcCustomEntityDecl*>(n);
        s += std::string(e->IsParameterEntity() ? "P " : "G ") + std::string(e->NodeName());
        if (e->IsInternal()) s += " '" + std::string(e->NodeValue()) + "'";
        if (!e->PublicId().empty()) s += " PUBLIC '" + e->PublicId() + "'";
        if (!e->SystemId().empty()) s += " SYSTEM '" + e->SystemId() + "'";
        if (!e->IsParameterEntity() && static_cast<const TIcGEntityDecl*>(e)->IsUnparsed())
          s += " NDATA " + static_cast<const TIcGEntityDecl*>(e)->NotationName();
        break;
      }
      case ntNotation: {
        auto* t = static_cast<const TIcNotation*>(n);
        s += "N " + std::string(t->NodeName()) + " '" + t->PublicId() + "' '" + t->SystemId() + "'";
        break;
      }
      case ntComment: s += "C " + std::string(n->NodeValue()); break;
      case ntProcessingInstruction: s += "I " + std::string(n->NodeName()) + " " + std::string(n->NodeValue()); break;
      default: s += "#" + std::to_string(n->NodeType()); break;
    }
    s += "\n";
  }
  return s;
}

struct Result {
  std::unique_ptr<TIcXMLDocument> Doc;
  std::string Dtd;
  std::string Error;
  int Line = 0;
};

Result ParseInternal(const std::string& subset) {
  Result r;
  TIcXMLParser parser;
  parser.RetrieveInternetURI = false;
  rtl::TStringStream stream("<!DOCTYPE a [" + subset + "]><a/>");
  TIcXMLDocument* doc = nullptr;
  try {
    parser.ParseStream(stream, doc);
  } catch (const EIcXMLParserError& e) {
    r.Error = e.message();
    r.Line = e.Line;
  } catch (const EIcDOMException& e) {
    r.Error = "DOM: " + e.message();
  }
  r.Doc.reset(doc);
  if (doc && doc->DocType()) r.Dtd = DumpDTD(*doc->DocType());
  if (doc) doc->AssignParser(nullptr);
  return r;
}

// An external subset read directly into a document with a document type.
Result ParseExternal(const std::string& text) {
  Result r;
  TIcXMLParser settings;
  r.Doc = std::make_unique<TIcXMLDocument>();
  r.Doc->AssignParser(&settings);
  r.Doc->SetDocType(new TIcDocumentType("a", r.Doc.get()));
  rtl::TStringStream stream(text);
  TDTDParser dtd;
  try {
    dtd.ParseExternalSubset(stream, r.Doc.get());
  } catch (const EIcXMLParserError& e) {
    r.Error = e.message();
    r.Line = e.Line;
  }
  r.Dtd = DumpDTD(*r.Doc->DocType());
  r.Doc->AssignParser(nullptr);
  return r;
}

}  // namespace

TEST(DTDParser, DeclarationsBuildTheModel) {
  struct Row {
    const char* Subset;
    const char* Dtd;
  };
  const Row rows[] = {
      {"<!ELEMENT a (b,(c|d)*,e?)+>", "E a (b,(c|d)*,e?)+\n"},
      {"<!ELEMENT a (#PCDATA|x|y)*><!element b (#pcdata)>", "E a (#PCDATA|x|y)\nE b (#PCDATA)\n"},
      {"<!ELEMENT a EMPTY><!ELEMENT b any>", "E a EMPTY\nE b ANY\n"},
      {"<!ATTLIST a b cdata #IMPLIED c ID #REQUIRED d NMTOKENS #FIXED 'x y' e (1|2|x) '1'>",
       "A a: b 58 #IMPLIED; c 50 #REQUIRED; d 56 #FIXED 'x y'; e 59(1|2|x) '1';\n"},
      // Name tokens may begin with "-" or "."; only "-->" ends a comment.
      {"<!-- c --><!ATTLIST a e (-a|.b|c-) '-a'>", "C  c \nA a: e 59(-a|.b|c-) '-a';\n"},
      {"<!NOTATION gif SYSTEM 'g'><!ATTLIST a n NOTATION (gif|png) #IMPLIED>",
       "N gif '' 'g'\nA a: n 57(gif|png) #IMPLIED;\n"},
      // Two lists for one element fill one declaration; the first definition binds.
      {"<!ATTLIST a x CDATA 'one'><!ATTLIST a x (p|q) 'p' y IDREF #IMPLIED>",
       "A a: x 58 'one'; y 51 #IMPLIED;\n"},
      {"<!ENTITY e 'text'><!ENTITY % p 'x'><!ENTITY e 'again'>", "G e 'text'\nP p 'x'\n"},
      {"<!NOTATION gif PUBLIC 'pub'><!ENTITY u SYSTEM 'u.gif' NDATA gif>",
       "N gif 'pub' ''\nG u SYSTEM 'u.gif' NDATA gif\n"},
      {"<!-- one --><?pi data?><!ELEMENT a EMPTY>", "C  one \nI pi data\nE a EMPTY\n"},
      // Parameter entities in declarations.
      {"<!ENTITY % m '(b|c)'><!ELEMENT a %m;>", "P m '(b|c)'\nE a (b|c)\n"},
      {"<!ENTITY % n 'a'><!ELEMENT %n; EMPTY>", "P n 'a'\nE a EMPTY\n"},
      {"<!ENTITY % t 'CDATA'><!ATTLIST a x %t; #IMPLIED>", "P t 'CDATA'\nA a: x 58 #IMPLIED;\n"},
      {"<!ENTITY % d '<!ELEMENT z EMPTY>'>%d;<!ELEMENT y EMPTY>", "P d '<!ELEMENT z EMPTY>'\nE z EMPTY\nE y EMPTY\n"},
      {"<!ENTITY % e '<!ELEMENT q ANY>'><!ENTITY % d '%e;<!ELEMENT r ANY>'>%d;",
       "P e '<!ELEMENT q ANY>'\nP d '%e;<!ELEMENT r ANY>'\nE q ANY\nE r ANY\n"},
      {"<!ENTITY % d 'ELEMENT'><!ELEMENT x (a,b)><!ENTITY % k 'b'><!ELEMENT y (a,%k;)>",
       "P d 'ELEMENT'\nE x (a,b)\nP k 'b'\nE y (a,b)\n"},
      // "&#37;" in a parameter entity is a plain "%" of its replacement text:
      // here the one that declares another parameter entity, or the start of
      // a reference once that text is read as declarations.
      {"<!ENTITY % e \"<!ENTITY &#37; x '(c)'>\">%e;<!ELEMENT a %x;>",
       "P e '<!ENTITY &#37; x '(c)'>'\nP x '(c)'\nE a (c)\n"},
      {"<!ENTITY % m '(b)'><!ENTITY % e '<!ELEMENT a &#37;m;>'>%e;",
       "P m '(b)'\nP e '<!ELEMENT a &#37;m;>'\nE a (b)\n"},
      // Character references of a general entity are replaced at once.
      {"<!ENTITY g 'a&#37;b&#x26;c'>", "G g 'a%b&c'\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Subset);
    Result res = ParseInternal(r.Subset);
    EXPECT_EQ(res.Error, "");
    EXPECT_EQ(res.Dtd, r.Dtd);
  }
}

TEST(DTDParser, ErrorsGiveMessageAndLine) {
  struct Row {
    const char* Subset;
    const char* Message;
    int Line;
  };
  const Row rows[] = {
      {"<!ATTLIST a b FOO #IMPLIED>", "Unknown attribute type: \"FOO\".", 1},
      {"\n<!ATTLIST a b CDATA>", "Attribute defaults required or incorrect.", 2},
      {"<!ENTITY e>", "Illegal occurence of \">\".", 1},
      {"<!NOTATION n PUBLIC 'p'><!ATTLIST a x NOTATION (n|1x) #IMPLIED>", "Illegal occurence of \"1x\"", 1},
      {"<!ELEMENT a (b,c|d)>", "Illegal occurence of \"|\"", 1},
      {"<!ELEMENT a (b|c>", "Illegal occurence of \">\"", 1},
      {"<!ELEMENT a FOO>", "Illegal occurence of \"FOO\"", 1},
      {"<!ELEMENT a (#PCDATA|b|b)*>", "DOM: Duplicate typesdeclaration is not allowed in mixed content.", 0},
      {"\n\n%undeclared;", "Can't retrieve parameter entity value. Entity \"undeclared\" is not declared.", 3},
      {"<![INCLUDE[<!ELEMENT a EMPTY>]]>",
       "Conditional sections are not allowed in the internal subset of a document type declaration.", 1},
      {"<!ENTITY % c '<![INCLUDE[<!ELEMENT a EMPTY>]]>'>\n%c;",
       "Conditional sections are not allowed in the internal subset of a document type declaration.", 2},
      {"<!ENTITY % p SYSTEM 'p.dtd' NDATA n>", "Illegal occurence of \"NDATA\".", 1},
      {"<!ELEMENT a (#FOO)>", "Unsupported keyword: \"#FOO)>\".", 1},
      {"<!ELEMENT a (b", "Illegal occurence of \"]\"", 1},
      // An entity that refers to itself through another one stops at the
      // reference that began the expansion.
      {"<!ENTITY % a '%b;'><!ENTITY % b '(%a;)'>\n<!ELEMENT x %b;>",
       "Entity \"b\" refers to itself, directly or through other entities.", 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Subset);
    Result res = ParseInternal(r.Subset);
    EXPECT_EQ(res.Error, r.Message);
    EXPECT_EQ(res.Line, r.Line);
  }
}

TEST(DTDParser, DeclarationsBeforeAnErrorStay) {
  Result r = ParseInternal("<!ELEMENT a EMPTY>\n<!ATTLIST a b FOO #IMPLIED>");
  EXPECT_EQ(r.Error, "Unknown attribute type: \"FOO\".");
  EXPECT_EQ(r.Line, 2);
  EXPECT_EQ(r.Dtd, "E a EMPTY\nA a: b 58 #IMPLIED;\n");
}

TEST(DTDParser, ExternalSubsetsReadConditionalSections) {
  struct Row {
    const char* Text;
    const char* Dtd;
    const char* Error;
  };
  const Row rows[] = {
      {"<?xml encoding='US-ASCII'?>\n<!ELEMENT a EMPTY>", "E a EMPTY\n", ""},
      {"<![INCLUDE[<!ELEMENT a EMPTY>]]><!ELEMENT b ANY>", "E a EMPTY\nE b ANY\n", ""},
      {"<![ IGNORE [<!ELEMENT a EMPTY> <![INCLUDE[ <!ELEMENT x ANY> ]]> ]]]><!ELEMENT b ANY>", "E b ANY\n", ""},
      {"<!ENTITY % draft 'INCLUDE'><!ENTITY % final 'IGNORE'>"
       "<![%draft;[<!ELEMENT d EMPTY>]]><![%final;[<!ELEMENT f EMPTY>]]>",
       "P draft 'INCLUDE'\nP final 'IGNORE'\nE d EMPTY\n", ""},
      {"<![INCLUDE[<![INCLUDE[<!ELEMENT a EMPTY>]]><!ELEMENT b EMPTY>]]>", "E a EMPTY\nE b EMPTY\n", ""},
      {"<![INCLUDE[<!ELEMENT a EMPTY>", "E a EMPTY\n", "Conditional section does not have a matching end \"]]>\"."},
      {"<![IGNORE[<!ELEMENT a EMPTY>", "", "Conditional section does not have a matching end \"]]>\"."},
      {"<![MAYBE[<!ELEMENT a EMPTY>]]>", "", "Conditional section: \"INCLUDE\" or \"IGNORE\" expected, found \"MAYBE\"."},
      // A content-model layer: references inside replacement text expand in
      // turn, and names in another letter case are other entities.
      {"<!ENTITY % i 'a'><!ENTITY % I '(#PCDATA | %i;)*'><!ELEMENT p %I;>",
       "P i 'a'\nP I '(#PCDATA | %i;)*'\nE p (#PCDATA|a)\n", ""},
      {"<!ENTITY % t 'x | y'><!ENTITY % c '%t; | z'><!ATTLIST p v (%c;) 'z'>",
       "P t 'x | y'\nP c '%t; | z'\nA p: v 59(x|y|z) 'z';\n", ""},
      // The text of a reference is read with a space on either side, so a
      // declaration may close up to it.
      {"<!ENTITY % e 'doc'><!ATTLIST%e;a1 CDATA 'v1'>", "P e 'doc'\nA doc: a1 58 'v1';\n", ""},
      // A token that starts no declaration ends the subset.
      {"<!ELEMENT a EMPTY> junk <!ELEMENT b EMPTY>", "E a EMPTY\n", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Text);
    Result res = ParseExternal(r.Text);
    EXPECT_EQ(res.Error, r.Error);
    EXPECT_EQ(res.Dtd, r.Dtd);
  }
}

namespace {

// A document file whose internal subset is given, parsed from the folder
// that holds the files it names, in the lenient or the strict reading.
Result ParseFileIn(const testing_support::TempDir& dir, const std::string& subset, bool strict,
                   std::string* errorSource = nullptr) {
  Result r;
  TIcXMLParser parser;
  parser.RetrieveInternetURI = false;
  parser.StandardXML = strict;
  TIcXMLDocument* doc = nullptr;
  try {
    parser.ParseFile(dir.write("doc.xml", "<!DOCTYPE a [" + subset + "]><a/>"), doc);
  } catch (const EIcXMLParserError& e) {
    r.Error = e.message();
    r.Line = e.Line;
    if (errorSource) *errorSource = e.SourceName;
  }
  r.Doc.reset(doc);
  if (doc && doc->DocType()) r.Dtd = DumpDTD(*doc->DocType());
  if (doc) doc->AssignParser(nullptr);
  return r;
}

}  // namespace

// A module's text: a "%" that begins a declaration after the module's last
// ";", a parameter entity after a content model (one that is empty in the
// XML form of a DTD written for both forms) and references in a row, some
// empty, inside an attribute-list declaration, as DocBook's modules have.
TEST(DTDParser, ModulesDeclareParameterEntitiesAndReferThemAfterContentModels) {
  testing_support::TempDir dir;
  dir.write("m.mod",
            "<!-- a comment; & more -->\n<!ENTITY % none ''>\n<!ELEMENT a (#PCDATA) %none;>\n"
            "<!ELEMENT b %none; (a)+\n %none;>\n<!ENTITY % att 'c CDATA #IMPLIED'>\n"
            "<!ATTLIST b\n %none;\n %att;\n %none;\n %none;\n>\n<!ENTITY % last 'x'>\n");
  for (bool strict : {false, true}) {
    Result r = ParseFileIn(dir, "<!ENTITY % m SYSTEM 'm.mod'>\n%m;", strict);
    EXPECT_EQ(r.Error, "") << strict;
    EXPECT_NE(r.Dtd.find("last"), std::string::npos) << r.Dtd;
    EXPECT_NE(r.Dtd.find("(a)+"), std::string::npos) << r.Dtd;
    ASSERT_TRUE(r.Doc && r.Doc->DocType());
    EXPECT_NE(r.Doc->DocType()->FindAttListDecl("b"), nullptr);
  }
}

// A reference to a quote inside a literal of an external parameter entity's
// text belongs to the literal: it is expanded into the value and never ends
// the literal, in either reading.
TEST(DTDParser, QuoteReferencesInExternalEntityTextStayInTheirLiteral) {
  testing_support::TempDir dir;
  dir.write("special.ent",
            "<!ENTITY quot \"&#x0022;\">\n<!-- next -->\n<!ENTITY apos '&#39;'>\n"
            "<!ENTITY said \"a &quot;b&quot;\">\n<!ENTITY lt \"&#38;#60;\">\n");
  const std::string subset = "<!ENTITY % s SYSTEM 'special.ent'> %s;";
  const std::string common = "G quot '\"'\nC  next \nG apos '''\nG said 'a &quot;b&quot;'\n";
  // The lenient reading replaces the other character references of the
  // text where it is referenced; the strict one leaves them to the literal.
  const struct {
    bool Strict;
    const char* Lt;
  } rows[] = {{false, "<"}, {true, "&#60;"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Strict ? "strict" : "lenient");
    Result r = ParseFileIn(dir, subset, row.Strict);
    EXPECT_EQ(r.Error, "");
    EXPECT_EQ(r.Dtd, "P s SYSTEM 'special.ent'\n" + common + "G lt '" + row.Lt + "'\n");
  }
}

// An error in the text of an external parameter entity names that file and
// the line within it; after the text, places are the referring file's
// again; an error in an internal entity's text is placed at its reference.
TEST(DTDParser, ErrorsInEntityTextNameTheirFileAndLine) {
  testing_support::TempDir dir;
  dir.write("bad.mod", "<!ELEMENT x EMPTY>\n\n<!ELEMENT y FOO>\n");
  dir.write("good.mod", "<!ELEMENT x EMPTY>\n\n\n\n<!ELEMENT y ANY>\n");
  dir.write("sub.dtd", "<!ENTITY % good SYSTEM 'good.mod'>\n%good;\n<!ELEMENT z BAR>\n");
  const struct {
    const char* Name;
    std::string Subset;
    std::string Source;
    int Line;
    const char* Error;
  } rows[] = {
      {"in a module", "\n<!ENTITY % m SYSTEM 'bad.mod'>\n%m;", dir.file("bad.mod"), 3, "Illegal occurence of \"FOO\""},
      {"after a module", "<!ENTITY % m SYSTEM 'good.mod'>\n%m;\n\n<!ELEMENT z BAR>", dir.file("doc.xml"), 4,
       "Illegal occurence of \"BAR\""},
      {"after a module read from a module", "<!ENTITY % s SYSTEM 'sub.dtd'>\n%s;", dir.file("sub.dtd"), 3,
       "Illegal occurence of \"BAR\""},
      {"in an internal entity's text", "<!ENTITY % i '<!ELEMENT q \n FOO>'>\n\n%i;", dir.file("doc.xml"), 4,
       "Illegal occurence of \"FOO\""},
  };
  for (bool strict : {false, true}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(row.Name) + (strict ? ", strict" : ", lenient"));
      std::string source;
      Result r = ParseFileIn(dir, row.Subset, strict, &source);
      EXPECT_EQ(r.Error, row.Error);
      EXPECT_EQ(source, row.Source);
      EXPECT_EQ(r.Line, row.Line);
    }
  }
  // An error the entity model raises (here a reference to a character no
  // document may hold) is placed where the reader stands: the strict
  // reading meets it in the module's literal, the lenient one where it
  // replaces the module's character references, at the reference.
  dir.write("chars.ent", "<!ENTITY a 'x'>\n\n<!ENTITY bad '&#xFFFE;'>\n");
  const std::string subset = "<!ENTITY % c SYSTEM 'chars.ent'>\n%c;";
  for (bool strict : {false, true}) {
    SCOPED_TRACE(strict ? "strict" : "lenient");
    std::string source;
    Result r = ParseFileIn(dir, subset, strict, &source);
    EXPECT_EQ(r.Error, strict ? "Entity value: \"&#xFFFE;\" must begin a reference."
                              : "Character reference \"&#xFFFE;\" does not name a legal XML character.");
    EXPECT_EQ(source, dir.file(strict ? "chars.ent" : "doc.xml"));
    EXPECT_EQ(r.Line, strict ? 3 : 2);
  }
}
