// The strict reading of document type declarations: each row is a document
// (or an external subset) that the strict reading refuses with a message on
// the line of the fault, and what the lenient reading does with it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "rtl/Stream.h"
#include "xml/model/DTDModel.h"
#include "xml/model/Document.h"
#include "xml/model/Entities.h"
#include "xml/parse/DTDParser.h"
#include "xml/parse/XMLParser.h"
#include "xml/text/Errors.h"

using namespace icxml;

namespace {

struct Outcome {
  std::string Error;  // empty when the text was read
  int Line = 0;
};

Outcome ParseDocument(const std::string& text, bool strict) {
  Outcome r;
  TIcXMLParser parser;
  parser.StandardXML = strict;
  parser.RetrieveInternetURI = false;
  rtl::TStringStream stream(text);
  TIcXMLDocument* doc = nullptr;
  try {
    parser.ParseStream(stream, doc);
  } catch (const EIcXMLParserError& e) {
    r.Error = e.message();
    r.Line = e.Line;
  }
  std::unique_ptr<TIcXMLDocument> owned(doc);
  if (doc) doc->AssignParser(nullptr);
  return r;
}

// An external subset read on its own, as the document parser reads one.
Outcome ParseExternalSubset(const std::string& text, bool strict) {
  Outcome r;
  TIcXMLParser settings;
  settings.StandardXML = strict;
  settings.RetrieveInternetURI = false;
  TIcXMLDocument doc;
  doc.AssignParser(&settings);
  doc.SetDocType(new TIcDocumentType("a", &doc));
  rtl::TStringStream stream(text);
  TDTDParser dtd;
  try {
    dtd.ParseExternalSubset(stream, &doc);
  } catch (const EIcXMLParserError& e) {
    r.Error = e.message();
    r.Line = e.Line;
  }
  doc.AssignParser(nullptr);
  return r;
}

struct Row {
  const char* Text;
  const char* Strict;   // a part of the strict reading's message
  int Line;             // where the strict reading reports it
  const char* Lenient;  // a part of the lenient reading's message; "" when it reads the text
};

void Check(const Row& row, Outcome (*parse)(const std::string&, bool)) {
  SCOPED_TRACE(row.Text);
  const Outcome strict = parse(row.Text, true);
  EXPECT_NE(strict.Error.find(row.Strict), std::string::npos) << strict.Error;
  EXPECT_EQ(strict.Line, row.Line);
  const Outcome lenient = parse(row.Text, false);
  if (*row.Lenient == 0)
    EXPECT_EQ(lenient.Error, "");
  else
    EXPECT_NE(lenient.Error.find(row.Lenient), std::string::npos) << lenient.Error;
}

}  // namespace

TEST(StrictDTD, KeywordsAreCaseSensitive) {
  const Row rows[] = {
      {"<!DOCtYPE a []><a/>", "Keyword \"<!DOCtYPE\" must be written \"<!DOCTYPE\"", 1, ""},
      {"<!DOCTYPE a [\n<!element a EMPTY>]><a/>", "\"<!element\" must be written \"<!ELEMENT\"", 2, ""},
      {"<!DOCTYPE a [<!ELEMENT a Empty>]><a/>", "Keyword \"Empty\" must be written \"EMPTY\"", 1, ""},
      {"<!DOCTYPE a [<!ELEMENT a (#pcdata)>]><a/>", "Keyword \"#pcdata\" must be written \"#PCDATA\"", 1, ""},
      {"<!DOCTYPE a [<!ATTLIST a b cdata #IMPLIED>]><a/>", "Keyword \"cdata\"", 1, ""},
      {"<!DOCTYPE a [<!ATTLIST a b CDATA #implied>]><a/>", "Keyword \"#implied\"", 1, ""},
      {"<!DOCTYPE a [<!NOTATION n SYSTEM 'n'><!ATTLIST a b notation (n) #IMPLIED>]><a/>", "Keyword \"notation\"", 1,
       ""},
      {"<!DOCTYPE a [<!ENTITY e system 'e.txt'>]><a/>", "Keyword \"system\"", 1, ""},
      // A repeated definition, which the lenient reading discards unread.
      {"<!DOCTYPE a [<!ATTLIST a b CDATA #IMPLIED b Id #IMPLIED>]><a/>", "Keyword \"Id\" must be written \"ID\"", 1,
       ""},
      {"<!DOCTYPE a [<!NOTATION n SYSTEM 'n'><!ENTITY e SYSTEM 'e' ndata n>]><a/>", "Keyword \"ndata\"", 1, ""},
  };
  for (const Row& row : rows) Check(row, ParseDocument);
}

TEST(StrictDTD, RequiredWhiteSpace) {
  const Row rows[] = {
      {"<!DOCTYPE a [<!ELEMENT a(#PCDATA)>]><a/>", "White space required before \"(\"", 1, ""},
      {"<!DOCTYPE a [<!ENTITY% e 'x'>]><a/>", "White space required before \"%\"", 1, ""},
      {"<!DOCTYPE a [<!ENTITY %e 'x'>]><a/>", "White space required before \"e\"", 1, ""},
      {"<!DOCTYPE a [<!ENTITY e'x'>]><a/>", "White space required before \"x\"", 1, ""},
      {"<!DOCTYPE a [<!ATTLIST a b(x|y) 'x'>]><a/>", "White space required before \"(\"", 1, ""},
      {"<!DOCTYPE a [<!ATTLIST a b CDATA #FIXED'x'>]><a/>", "White space required before \"x\"", 1, ""},
      {"<!DOCTYPE a [<!ATTLIST a b CDATA 'x'c CDATA #IMPLIED>]><a/>", "White space required before \"c\"", 1, ""},
      {"<!DOCTYPE a [<!ATTLIST a b NOTATION(n) #IMPLIED>]><a/>", "White space required before \"(\"", 1, ""},
      {"<!DOCTYPE a [<!NOTATION n SYSTEM 'n'>\n<!ENTITY e SYSTEM 'e'NDATA n>]><a/>",
       "White space required before \"NDATA\"", 2, ""},
      {"<!DOCTYPE a PUBLIC 'p''a.dtd'><a/>", "White space required before \"a.dtd\"", 1, ""},
      {"<!DOCTYPE a [<!NOTATION n PUBLIC'p'>]><a/>", "White space required before \"p\"", 1, ""},
  };
  for (const Row& row : rows) Check(row, ParseDocument);
}

TEST(StrictDTD, ContentModels) {
  const Row rows[] = {
      {"<!DOCTYPE a [<!ELEMENT a ()>]><a/>", "Illegal occurence of \")\"", 1, ""},
      {"<!DOCTYPE a [<!ELEMENT a (b,b,)>]><a/>", "Illegal occurence of \")\"", 1, ""},
      {"<!DOCTYPE a [<!ELEMENT a (b||c)*>]><a/>", "Illegal occurence of \"|\"", 1, ""},
      {"<!DOCTYPE a [<!ELEMENT a ((b) *)>]><a/>", "not allowed before the occurrence indicator \"*\"", 1, ""},
      {"<!DOCTYPE a [<!ELEMENT a (b +)>]><a/>", "not allowed before the occurrence indicator \"+\"", 1, ""},
      {"<!DOCTYPE a [<!ELEMENT a (#PCDATA|b)>]><a/>", "must end in \")*\"", 1, ""},
      {"<!DOCTYPE a [<!ELEMENT a (#PCDATA) *>]><a/>", "occurrence indicator \"*\"", 1, ""},
      // Refused in both readings.
      {"<!DOCTYPE a [<!ELEMENT a (b,c|d)>]><a/>", "Illegal occurence of \"|\"", 1, "Illegal occurence of \"|\""},
  };
  for (const Row& row : rows) Check(row, ParseDocument);
}

TEST(StrictDTD, ParameterEntitiesInTheInternalSubset) {
  const Row rows[] = {
      {"<!DOCTYPE a [<!ENTITY % m '(#PCDATA)'>\n<!ELEMENT a %m;>]><a/>",
       "Parameter-entity reference \"%m;\" inside a markup declaration of the internal subset", 2, ""},
      {"<!DOCTYPE a [<!ENTITY % p 'x'>\n<!ENTITY g '%p;'>]><a/>", "\"%p;\" inside a markup declaration", 2, ""},
      {"<!DOCTYPE a [<!ENTITY % d '<!ELEMENT a EMPTY>'>\n% d;]><a/>", "\"%d;\" must not hold white space", 2, ""},
      {"<!DOCTYPE a [<!ENTITY % d '<!ELEMENT a EMPTY>'>\n%d ;]><a/>", "\"%d;\" must not hold white space", 2, ""},
      // Between declarations, a parameter entity holds whole declarations.
      {"<!DOCTYPE a [<!ENTITY % d '<!ELEMENT a '>%d;EMPTY>]><a/>", "Parameter entity \"d\" is referenced between", 1,
       ""},
      {"<!DOCTYPE a [<!ENTITY % c '<!--'>%c; -->]><a/>", "Parameter entity \"c\" is referenced between", 1, ""},
  };
  for (const Row& row : rows) Check(row, ParseDocument);
}

TEST(StrictDTD, LiteralsAndIdentifiers) {
  const Row rows[] = {
      {"<!DOCTYPE a [<!ENTITY e 'Snow%Man'>]><a/>", "Entity value: \"%Man\" must begin a reference", 1, ""},
      // Refused in both readings, in their own words.
      {"<!DOCTYPE a [<!ENTITY e 'a & b'>]><a/>", "Entity value: \"& b\" must begin a reference", 1,
       "Illegal character in the the entity value"},
      {"<!DOCTYPE a [<!ENTITY e '&#0;'>]><a/>", "Entity value: \"&#0;\" must begin a reference", 1,
       "does not name a legal XML character"},
      {"<!DOCTYPE a [<!ENTITY e PUBLIC '[x]' 'e.txt'>]><a/>", "holds the character \"[\"", 1, ""},
      {"<!DOCTYPE a PUBLIC '{x}' 'a.dtd'><a/>", "holds the character \"{\"", 1, ""},
      {"<!DOCTYPE a [<!ENTITY e PUBLIC 'p'>]><a/>", "System identifier required after public identifier \"p\"", 1,
       ""},
      {"<!DOCTYPE a [<!ENTITY e SYSTEM 'e.txt#part'>]><a/>", "must not hold a fragment", 1, ""},
  };
  for (const Row& row : rows) Check(row, ParseDocument);
}

TEST(StrictDTD, AttributeDefaults) {
  const Row rows[] = {
      {"<!DOCTYPE a [<!ATTLIST a b CDATA '&e;'>\n<!ENTITY e 'v'>]><a/>", "entity \"e\" is not declared before the default",
       1, ""},
      {"<!DOCTYPE a [<!ENTITY e1 '&e2;'><!ENTITY e2 '&e1;'>\n<!ATTLIST a b CDATA #FIXED '&e1;'>]><a/>",
       "Entity \"e1\" refers to itself", 2, ""},
      {"<!DOCTYPE a [<!ENTITY x SYSTEM 'x.txt'><!ATTLIST a b CDATA 'the &x;'>]><a/>",
       "Reference to an external entity is not allowed in the attribute value", 1, ""},
      {"<!DOCTYPE a [<!ENTITY lt2 '&#60;'><!ENTITY v '&lt2;'><!ATTLIST a b CDATA '&v;'>]><a/>",
       "Illegal character in the attribute value '<'", 1, ""},
  };
  for (const Row& row : rows) Check(row, ParseDocument);
  // Where an external subset or a parameter entity could declare the name,
  // an undeclared one is no fault of the document's form.
  EXPECT_EQ(ParseDocument("<!DOCTYPE a SYSTEM 'a.dtd' [<!ATTLIST a b CDATA '&e;'>]><a/>", true).Error, "");
  EXPECT_EQ(ParseDocument("<!DOCTYPE a [<!ATTLIST a b CDATA '&#60;&amp;'>]><a/>", true).Error, "");
}

TEST(StrictDTD, DocumentTypeAndSubsetStructure) {
  const Row rows[] = {
      {"<a/>\n<!DOCTYPE a []>", "Illegal occurence of \"<!DOCTYPE\"", 2, ""},
      {"<!DOCTYPE a [<?xml version='1.0' encoding='UTF-8'?>]><a/>", "Illegal occurence of \"<?xml\"", 1, ""},
      {"<!DOCTYPE a [\n<?pi+?>]><a/>", "White space or \"?>\" required after the instruction target, found \"+\"", 2,
       ""},
  };
  for (const Row& row : rows) Check(row, ParseDocument);
}

TEST(StrictDTD, ExternalSubsets) {
  const Row rows[] = {
      // What the lenient reading cannot read ends the subset there.
      {"<!ELEMENT a EMPTY>\n<?xml version='1.0' encoding='UTF-8'?>", "Illegal occurence of \"<?xml\"", 2, ""},
      {"<!ELEMENT a EMPTY>\n]]>", "Illegal occurence of \"]]>\"", 2, ""},
      {"<![ include [<!ELEMENT a EMPTY>]]>", "Keyword \"include\" must be written \"INCLUDE\"", 1, ""},
      {"<!ENTITY % e '<!ELEMENT a '>\n%e;ANY>", "Parameter entity \"e\" is referenced between", 2, ""},
  };
  for (const Row& row : rows) Check(row, ParseExternalSubset);
}

// What the strict reading must go on reading: parameter entities inside
// declarations of the external subset, nested references between
// declarations, and conditional sections switched by parameter entities.
TEST(StrictDTD, ExternalSubsetIdiomsStayReadable) {
  const char* subsets[] = {
      "<!ENTITY % inline '#PCDATA|b|i'>\n<!ELEMENT p (%inline;)*>\n<!ELEMENT b EMPTY>",
      "<!ENTITY % attrs 'id ID #IMPLIED class CDATA #IMPLIED'>\n<!ATTLIST p %attrs;>",
      "<!ENTITY % name 'p'>\n<!ELEMENT %name; EMPTY>",
      "<!ENTITY % one '<!ELEMENT q ANY>'>\n<!ENTITY % two '%one;<!ELEMENT r ANY>'>\n%two;",
      "<!ENTITY % on 'INCLUDE'>\n<!ENTITY % off 'IGNORE'>\n<![%on;[<!ELEMENT s ANY>]]>\n<![%off;[<!ELEMENT t (((>]]>",
      "<?xml version='1.0' encoding='UTF-8'?>\n<!ENTITY % m '(a|b)'>\n<!ELEMENT c %m;>",
      "<!ENTITY % ref '&#37;x;'>\n<!ENTITY % x 'y'>\n<!ENTITY v \"a &#38; b %x;\">",
  };
  for (const char* subset : subsets) {
    SCOPED_TRACE(subset);
    EXPECT_EQ(ParseExternalSubset(subset, true).Error, "");
  }
}

// The strict reading gives general and parameter entities names of their
// own, and a general entity's literal takes in the text of the parameter
// entities it refers to; the lenient reading lets the first entity of a
// name bind and keeps such references as written.
TEST(StrictDTD, GeneralAndParameterEntitiesAreApart) {
  struct Result {
    std::string General;    // the general entity "e"'s value
    std::string Parameter;  // the parameter entity "e"'s value, or "(none)"
  };
  const auto read = [](bool strict) {
    TIcXMLParser settings;
    settings.StandardXML = strict;
    TIcXMLDocument doc;
    doc.AssignParser(&settings);
    doc.SetDocType(new TIcDocumentType("a", &doc));
    rtl::TStringStream stream("<!ENTITY % e '<foo>'>\n<!ENTITY % q 'a\"b'>\n<!ENTITY e \"x%q;y\">");
    TDTDParser dtd;
    dtd.ParseExternalSubset(stream, &doc);
    const TIcCustomEntityDecl* general = doc.DocType()->FindEntityDecl("e", TEntityKind::General);
    const TIcCustomEntityDecl* parameter = doc.DocType()->FindEntityDecl("e", TEntityKind::Parameter);
    Result result{general ? std::string(general->NodeValue()) : "(none)",
                  parameter ? std::string(parameter->NodeValue()) : "(none)"};
    doc.AssignParser(nullptr);
    return result;
  };
  const Result strict = read(true);
  EXPECT_EQ(strict.General, "xa\"by");
  EXPECT_EQ(strict.Parameter, "<foo>");
  // Lenient: the parameter entity "e" binds the name, and the general one
  // is dropped.
  const Result lenient = read(false);
  EXPECT_EQ(lenient.General, "(none)");
  EXPECT_EQ(lenient.Parameter, "<foo>");

  // In a document: "&e;" is the general entity.
  TIcXMLParser parser;
  parser.StandardXML = true;
  rtl::TStringStream text("<!DOCTYPE doc [<!ENTITY % e '<foo>'><!ENTITY e 'x'>]><doc>&e;</doc>");
  TIcXMLDocument* document = nullptr;
  parser.ParseStream(text, document);
  std::unique_ptr<TIcXMLDocument> owned(document);
  EXPECT_EQ(owned->DocumentElement()->ChildNodes().First()->NodeValue(), "x");
  owned->AssignParser(nullptr);
}
