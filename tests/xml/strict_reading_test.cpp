// The strict reading (StandardXML) of documents: each row is a document the
// strict reading refuses, with the message it gives and the line of the
// fault, and whether the lenient reading (the default) accepts it as it
// always has. Documents the strict reading must still accept guard against
// checks that refuse too much.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/TempDir.h"
#include "rtl/Stream.h"
#include "xml/model/Document.h"
#include "xml/parse/XMLParser.h"
#include "xml/text/Errors.h"

using namespace icxml;

namespace {

struct Outcome {
  bool Accepted = false;
  std::string Error;
  std::int32_t Line = 0;
};

// Reads text, or the file named when one is (its text then unused).
Outcome Read(const std::string& text, bool strict, const std::string& file = {}) {
  TIcXMLParser parser;
  parser.StandardXML = strict;
  rtl::TStringStream stream(text);
  TIcXMLDocument* doc = nullptr;
  Outcome outcome;
  try {
    if (file.empty())
      parser.ParseStream(stream, doc);
    else
      parser.ParseFile(file, doc);
    outcome.Accepted = true;
  } catch (const EIcXMLParserError& e) {
    outcome.Error = e.message();
    outcome.Line = e.Line;
  }
  std::unique_ptr<TIcXMLDocument> owned(doc);
  if (owned) owned->AssignParser(nullptr);
  return outcome;
}

struct RefusedCase {
  std::string Document;
  const char* Message;  // a part of the strict reading's message
  std::int32_t Line;
  bool LenientAccepts;
};

}  // namespace

TEST(StrictReading, RefusesWhatTheLenientReadingLetsThrough) {
  const RefusedCase cases[] = {
      // Tags: white space after "<" and "</", and between attributes.
      {"<doc>\n<a b='1'c='2'/></doc>", "White space required between attributes (before \"c\")", 2, true},
      {"<doc att=\"v\"att2=\"w\"></doc>", "before \"att2\"", 1, true},
      {"< doc/>", "Illegal white space after \"<\"", 1, true},
      {"<doc>\n</ doc>", "Illegal white space after \"</\"", 2, true},
      {"<doc a='1' b='2' a='3'/>", "Attribute \"a\" is given twice", 1, true},
      // Characters that are no characters of a document.
      {"<doc>\nform\x0C" "feed</doc>", "Illegal character #x0C in character data", 2, true},
      {"<doc><!-- \x01 --></doc>", "Illegal character #x01 in a comment", 1, true},
      {"<doc><?pi \x1F?></doc>", "Illegal character #x1F in a processing instruction", 1, true},
      {"<doc><![CDATA[\x0B]]></doc>", "Illegal character #x0B in a CDATA section", 1, true},
      {std::string("<doc/>\n\0<!-- hidden -->", 23), "Illegal character #x00 in the document", 2, true},
      {"<doc a='x\x02'/>", "control character) in the value of attribute \"a\"", 1, true},
      // "]]>" in character data, also as the text's first characters.
      {"<doc>a]]>b</doc>", "\"]]>\" in character data", 1, true},
      {"<doc>]]]></doc>", "\"]]>\" in character data", 1, true},
      // One document element, and nothing but comments, processing
      // instructions and white space after it.
      {"<doc/>\n<doc/>", "A second document element", 2, true},
      {"<doc/>\n<!-- ok -->\n<![CDATA[x]]>", "Illegal occurence of \"<![CDATA[\" after the document element", 3, true},
      {"<doc/><!-- c \x01 -->", "Illegal character #x01 in a comment", 1, true},
      // The XML declaration: first, exact, in order, separated.
      {"\n<?xml version='1.0'?><doc/>", "The XML declaration must begin the document", 2, true},
      {"<doc/>\n<?xml version='1.0'?>", "The XML declaration must begin the document", 2, true},
      {"<?XML version='1.0'?><doc/>", "Illegal processing instruction target \"XML\"", 1, true},
      {"<?xml version='1.0'encoding='UTF-8'?><doc/>", "white space required before \"encoding\"", 1, true},
      {"<?xml version='1.0' encoding=' utf-8'?><doc/>", "\" utf-8\" is no encoding name", 1, true},
      {"<?xml version='1.0' standalone='YES'?><doc/>", "Standalone declaration", 1, true},
      {"<?xml version='1.0' standalone='yes' encoding='UTF-8'?><doc/>", "Illegal occurence of \"encoding\"", 1, true},
      {"<?xml version='2.0'?><doc/>", "version \"2.0\" is not supported", 1, false},
      {"<?xml version='1.x'?><doc/>", "version \"1.x\" is not supported", 1, false},
      // Processing instruction targets.
      {"<doc><?xmL data?></doc>", "target \"xmL\" (reserved)", 1, false},
      {"<?target+data?><doc/>", "White space required after the processing instruction target \"target\"", 1, true},
      // References: the name right after "&", ";" right after the name,
      // declared where nothing else could declare it, "<" only as text.
      {"<!DOCTYPE doc [<!ENTITY e 'x'>]>\n<doc>& e;</doc>", "Malformed entity reference \"& e;\"", 2, true},
      {"<!DOCTYPE doc [<!ENTITY e 'x'>]>\n<doc>&e ;</doc>", "Malformed entity reference \"&e ;\"", 2, true},
      {"<doc>\n&undeclared;</doc>", "Entity \"undeclared\" is not declared", 2, true},
      {"<doc a='&undeclared;'/>", "Entity \"undeclared\" is not declared", 1, true},
      {"<?xml version='1.0' standalone='yes'?><!DOCTYPE doc [<!ENTITY e '&f;'>]><doc>&e;</doc>",
       "Entity \"f\" is not declared", 1, true},
      {"<!DOCTYPE doc [<!ENTITY aaa 'x'>]><doc>&aAa;</doc>", "Entity \"aAa\" is not declared", 1, true},
      // Only the text of an external entity may begin with a text declaration.
      {"<!DOCTYPE doc [<!ENTITY e \"<?xml encoding='UTF-8'?>x\">]><doc>&e;</doc>",
       "A text declaration may only begin the text of an external entity", 1, true},
      {"<doc>&#X58;</doc>", "Malformed character reference \"&#X58;\"", 1, true},
      {"<!DOCTYPE doc [<!ENTITY e 'a<b'>]><doc a='&e;'/>", "'<' (in the replacement text of entity \"e\")", 1, true},
      {"<!DOCTYPE doc [<!ENTITY i '&e;'><!ENTITY e 'a<b'>]><doc a='&i;'/>", "entity \"i\"", 1, true},
      // Replacement text that opens markup it does not close.
      {"<!DOCTYPE doc [<!ENTITY e '&#60;!--'>]><doc>&e;--></doc>", "Comment does not have a matching end-tag", 1, true},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.Document.c_str());
    const Outcome strict = Read(c.Document, true);
    EXPECT_FALSE(strict.Accepted);
    EXPECT_NE(strict.Error.find(c.Message), std::string::npos) << strict.Error;
    EXPECT_EQ(strict.Line, c.Line);
    EXPECT_EQ(Read(c.Document, false).Accepted, c.LenientAccepts);
  }
}

TEST(StrictReading, AcceptsWellFormedDocuments) {
  const char* const documents[] = {
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"no\"?>\n<doc/>",
      "<?xml version='1.0'\n encoding='UTF-8'?><doc/>",
      "\xEF\xBB\xBF<?xml version='1.0'?><doc/>",
      "<doc a='1'\tb='2'\nc='3' />",
      "<doc>a ] b ]] c ]>]</doc>",
      "<doc></doc >",
      "<doc><![CDATA[ ]] ]]></doc>",
      "<doc>\t\r\n</doc>\n<!-- after -->\n<?pi after?>\n",
      "<doc><?xml-stylesheet href='s'?><?pi?></doc>",
      "<doc>&lt;&#60;&#x3C;</doc>",
      "<!DOCTYPE doc [<!ENTITY lt2 '&#38;#60;'>]><doc a='&lt2;'/>",
      "<!DOCTYPE doc [<!ENTITY e '<a>x</a>'>]><doc>&e;</doc>",
      // A later 1.x version is read as 1.0.
      "<?xml version='1.7'?><doc/>",
      // An external subset, or a parameter entity, may declare what the
      // document refers to.
      "<!DOCTYPE doc SYSTEM 'missing.dtd'><doc>&declaredElsewhere;</doc>",
      "<!DOCTYPE doc [<!ENTITY % pe '<!ENTITY e \"x\">'>%pe;]><doc>&other;</doc>",
  };
  for (const char* document : documents) {
    SCOPED_TRACE(document);
    const Outcome strict = Read(document, true);
    EXPECT_TRUE(strict.Accepted) << strict.Error;
  }
}

// Text read in bulk from the input buffer, past its first half, still
// stops at a control character and at "]]>", on the right line.
TEST(StrictReading, ChecksTextReadInBulk) {
  std::string text = "<doc>";
  for (int i = 0; i < 4000; ++i) text += "line of plain character data ] with a bracket\n";
  const std::string controlDocument = text + "x\x01y</doc>";
  const Outcome control = Read(controlDocument, true);
  EXPECT_NE(control.Error.find("#x01"), std::string::npos) << control.Error;
  EXPECT_EQ(control.Line, 4001);
  const Outcome end = Read(text + "x]]>y</doc>", true);
  EXPECT_NE(end.Error.find("]]>"), std::string::npos) << end.Error;
  EXPECT_EQ(end.Line, 4001);
  EXPECT_TRUE(Read(controlDocument, false).Accepted);
}

// A document that declares itself standalone may not use an entity its
// external subset declares, in content or in an attribute value; without
// the declaration it may.
TEST(StrictReading, StandaloneDocumentsUseNoExternallyDeclaredEntity) {
  testing_support::TempDir dir;
  dir.write("ext.dtd", "<!ENTITY number '42'>");
  const auto read = [&](const char* standalone, const char* body) {
    const std::string file = dir.write("doc.xml", std::string("<?xml version='1.0' standalone='") + standalone +
                                                      "'?>\n<!DOCTYPE doc SYSTEM 'ext.dtd'>\n" + body);
    return Read({}, true, file);
  };
  for (const char* body : {"<doc>&number;</doc>", "<doc a='x-&number;'/>"}) {
    SCOPED_TRACE(body);
    const Outcome standalone = read("yes", body);
    EXPECT_EQ(standalone.Error, "Entity \"number\" is declared outside a document that declares itself standalone.");
    EXPECT_EQ(standalone.Line, 3);
    EXPECT_TRUE(read("no", body).Accepted);
  }
}
