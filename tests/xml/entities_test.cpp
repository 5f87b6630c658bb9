// Entity declarations: entity-value expansion and its errors, the writer in
// both forms, and the bounds on expansion (reference loops, amplification,
// nesting).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "common/TempDir.h"
#include "dtd_fixture.h"
#include "xml/model/References.h"
#include "xml/parse/XMLParser.h"

namespace {

using namespace icxml;
using dtd_testing::DTDTest;

// Settings of a parser that is reading line 7.
struct ParserAtLine7 : TIcParserSettings {
  std::int32_t CurrentLine() const override { return 7; }
};

class EntityTest : public DTDTest {
protected:
  EntityTest() { doc.AssignParser(&atLine7); }
  ParserAtLine7 atLine7;
};

// ---------------------------------------------------------------------------
// Entity-value expansion

TEST_F(EntityTest, LiteralsAreExpandedIntoTheirReplacementText) {
  Parameter("pe", "from pe");
  General("declared", "never expanded here");
  auto* unparsedNotYet = External("ext", "ext.ent");
  (void)unparsedNotYet;
  const struct {
    const char* Literal;
    std::string Stored;
  } cases[] = {
      {"a  b", "a b"},
      {"a\t\tb", "a  b"},  // a tab is dropped only after a space
      {"a \tb", "a b"},
      {"a\r\nb", "a b"},
      {"a\n\nb", "a  b"},
      {"\tx", " x"},
      {"\nx", " x"},
      {"&#65;", "A"},
      {"&#x41;&#X42;", "AB"},
      {"&#9;&#10;&#13;", "\t\n\r"},  // white space from references is not folded
      {"&#38;amp;", "&amp;"},
      {"x &declared; y", "x &declared; y"},
      {"x &undeclared; y", "x &undeclared; y"},
      {"&ext;", "&ext;"},
      {"&amp;&lt;", "&amp;&lt;"},
      {"%pe; stays", "%pe; stays"},
      {"&pe;", "from pe"},  // an ampersand naming a parameter entity is replaced
      {"", ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    TIcGEntityDecl* e = General("e" + std::to_string(n++), c.Literal);
    EXPECT_EQ(e->NodeValue(), c.Stored) << c.Literal;
  }
}

TEST_F(EntityTest, BadLiteralsRaiseParserErrors) {
  auto* picture = External("pic", "pic.gif");
  picture->SetIsUnparsed(true);
  const struct {
    const char* Literal;
    const char* Message;
    std::int32_t Line;
  } cases[] = {
      {"a &", msg::EntityValueAmpersandLast, 7},
      {"&", msg::EntityValueAmpersandLast, 7},
      {"a &b", msg::EntityValueUnterminated, 0},
      {"a & ;", msg::EmptyReferenceName, 7},
      {"&;", msg::EmptyReferenceName, 7},
      {"see &pic;", msg::UnparsedInEntityValue, 0},
      // A character reference must name a legal character.
      {"&#bad;", "Malformed character reference \"&#bad;\": \"&#\" must be followed by decimal digits, or by "
                 "\"x\" and hexadecimal digits, and then \";\".", 7},
      {"a&#0;b", "Character reference \"&#0;\" does not name a legal XML character.", 7},
  };
  for (const auto& c : cases) {
    TIcGEntityDecl entity("e", &doc);
    try {
      entity.SetValue(c.Literal);
      ADD_FAILURE() << c.Literal << " accepted";
    } catch (const EIcXMLParserError& e) {
      EXPECT_EQ(e.message(), c.Message) << c.Literal;
      EXPECT_EQ(e.Line, c.Line) << c.Literal;
    }
  }
}

TEST_F(EntityTest, ErrorsThatNeedALineNeedTheParser) {
  TIcXMLDocument orphan;
  TIcGEntityDecl entity("e", &orphan);
  try {
    entity.SetValue("a &");
    FAIL() << "no error";
  } catch (const EIcXMLParserError& e) {
    EXPECT_EQ(e.message(), msg::ParserNotAssigned);
  }
}

TEST_F(EntityTest, AnExternalEntityTakesNoLiteral) {
  TIcGEntityDecl* external = External("x", "x.ent");
  try {
    external->SetValue("text");
    FAIL() << "no error";
  } catch (const EIcXMLParserError& e) {
    EXPECT_EQ(e.message(), msg::SetValueOfExternalEntity);
    EXPECT_EQ(e.Line, 0);
  }
  TIcGEntityDecl fresh("g", &doc);
  EXPECT_TRUE(fresh.IsInternal());
  EXPECT_FALSE(fresh.IsUnparsed());
  EXPECT_EQ(fresh.NodeType(), ntEntityDecl);
  TIcPEntityDecl parameter("p", &doc);
  EXPECT_TRUE(parameter.IsInternal());
  EXPECT_TRUE(parameter.IsParameterEntity());
}

// ---------------------------------------------------------------------------
// Writer

TEST_F(EntityTest, InternalEntitiesAreWrittenAsLiterals) {
  EXPECT_EQ(Written(*General("g", "plain"), 3), "   <!ENTITY g \"plain\">\r\n");
  EXPECT_EQ(Written(*Parameter("p", "plain")), "<!ENTITY % p \"plain\">\r\n");
  // Mode 4 writes every entity as a reference, named after it when it has
  // no identifier.
  doc.SetDTDSaveMode(dtdsave::AllReferences);
  EXPECT_EQ(Written(*dt->FindEntityDecl("g")), "<!ENTITY g  SYSTEM \"g.ent\">\r\n");
}

TEST_F(EntityTest, AWrittenLiteralReadsBackAsTheSameReplacementText) {
  // Replacement text holding a general entity reference, an escaped
  // ampersand, a percent sign and a double quote.
  TIcGEntityDecl* original = General("o", "&#38;amp; &inner; 100&#37; \"q\" &#38;#38;&#9;&#10;&#13;");
  ASSERT_EQ(original->NodeValue(), "&amp; &inner; 100% \"q\" &#38;\t\n\r");
  std::string written = Written(*original);
  EXPECT_EQ(written, "<!ENTITY o \"&#38;amp; &#38;inner; 100&#37; &#34;q&#34; &#38;#38;&#9;&#10;&#13;\">\r\n");

  std::string literal = written.substr(written.find('"') + 1);
  literal.erase(literal.rfind('"'));
  TIcGEntityDecl* reread = General("r", literal);
  EXPECT_EQ(reread->NodeValue(), original->NodeValue());
}

TEST_F(EntityTest, ExternalEntitiesAreWrittenWithTheirIdentifiers) {
  TIcGEntityDecl* system = External("s", "s.ent");
  system->SetNodeValue("fetched");
  TIcGEntityDecl* pub = External("p", "p.ent", "-//P//E");
  TIcGEntityDecl* picture = External("pic", "pic.gif");
  picture->SetIsUnparsed(true);
  picture->SetNotationName("gif");

  EXPECT_EQ(Written(*system), "<!ENTITY s  SYSTEM \"s.ent\">\r\n");
  EXPECT_EQ(Written(*pub), "<!ENTITY p  PUBLIC \"-//P//E\" \"p.ent\">\r\n");
  EXPECT_EQ(Written(*picture, 3), "   <!ENTITY pic  SYSTEM \"pic.gif\"\r\n" + std::string(13, ' ') + "NDATA gif>\r\n");

  // Written inline, an external entity shows its fetched text; an unparsed
  // one has no text to show and keeps its identifier and notation.
  doc.SetDTDSaveMode(dtdsave::Inline);
  EXPECT_EQ(Written(*system), "<!ENTITY s \"fetched\">\r\n");
  EXPECT_EQ(Written(*picture), "<!ENTITY pic  SYSTEM \"pic.gif\"\r\n" + std::string(10, ' ') + "NDATA gif>\r\n");
  doc.SetDTDSaveMode(dtdsave::ReferenceOnly);
  EXPECT_EQ(Written(*pub), "<!ENTITY p \"\">\r\n");
  EXPECT_EQ(Written(*picture), "<!ENTITY pic  SYSTEM \"pic.gif\"\r\n" + std::string(10, ' ') + "NDATA gif>\r\n");
}

TEST_F(EntityTest, IdentifiersHoldingADoubleQuoteAreWrittenInSingleQuotes) {
  TIcGEntityDecl* quoted = External("q", "say \"hi\".ent", "-//Q//E");
  TIcGEntityDecl* picture = External("pic", "");  // an empty system literal stays one
  picture->SetIsUnparsed(true);
  picture->SetNotationName("gif");
  EXPECT_EQ(Written(*quoted), "<!ENTITY q  PUBLIC \"-//Q//E\" 'say \"hi\".ent'>\r\n");
  EXPECT_EQ(Written(*picture), "<!ENTITY pic  SYSTEM \"\"\r\n" + std::string(10, ' ') + "NDATA gif>\r\n");
  doc.SetDTDSaveMode(dtdsave::Inline);
  EXPECT_EQ(Written(*picture), "<!ENTITY pic  SYSTEM \"\"\r\n" + std::string(10, ' ') + "NDATA gif>\r\n");
  // Every entity written as a reference is named after itself when it has no identifier.
  doc.SetDTDSaveMode(dtdsave::AllReferences);
  EXPECT_EQ(Written(*picture), "<!ENTITY pic  SYSTEM \"pic.ent\"\r\n" + std::string(10, ' ') + "NDATA gif>\r\n");
}

TEST_F(EntityTest, SavingExternalFilesWritesTheReplacementTextUnchanged) {
  testing_support::TempDir folder;
  std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());
  doc.SetSaveExternalFiles(true);

  TIcGEntityDecl* system = External("s", "s.ent");
  system->SetNodeValue("a & \"b\" %c;");
  EXPECT_EQ(Written(*system), "<!ENTITY s  SYSTEM \"s.ent\">\r\n");
  // A public identifier that names no file falls back to the system one; an
  // unparsed entity writes no file.
  TIcGEntityDecl* pub = External("p", "p.ent", "-//P//E");
  pub->SetNodeValue("pub");
  Written(*pub);
  TIcGEntityDecl* picture = External("pic", "pic.gif");
  picture->SetIsUnparsed(true);
  Written(*picture);
  std::filesystem::current_path(previous);

  EXPECT_EQ(testing_support::ReadWholeFile(folder.file("s.ent")), "a & \"b\" %c;");
  EXPECT_EQ(testing_support::ReadWholeFile(folder.file("p.ent")), "pub");
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "pic.gif"));

  // Loading the written file again gives the same value.
  TIcGEntityDecl* back = External("back", folder.file("s.ent"));
  back->LoadExternal();
  EXPECT_EQ(back->NodeValue(), system->NodeValue());
}

// Bytes of an external entity become its value as they are, save those
// that would put NULs into the tree: a 16-bit text and a NUL byte.
TEST_F(EntityTest, AnExternalEntityWithNulBytesIsRefused) {
  testing_support::TempDir folder;
  const std::string sixteenBit = " is a 16-bit text, which this 8-bit parser cannot read.";
  const struct {
    const char* Name;
    std::string Bytes;
    std::string Message;  // empty: loaded as it is
  } cases[] = {
      {"plain", "<?xml encoding='x'?>\xE9t\xE9\r\n", ""},
      {"be", std::string("\xFE\xFF\0d\0a", 6), "External entity \"be\"" + sixteenBit},
      {"le", std::string("\xFF\xFE" "d\0a\0", 6), "External entity \"le\"" + sixteenBit},
      {"zero", std::string("a\0b", 3), "External entity \"zero\" holds a NUL byte, which is no XML character."},
  };
  for (const auto& c : cases) {
    TIcGEntityDecl* entity = External(c.Name, folder.write(std::string(c.Name) + ".ent", c.Bytes));
    try {
      entity->LoadExternal();
      EXPECT_EQ(c.Message, "") << c.Name << " loaded";
      EXPECT_EQ(entity->NodeValue(), c.Bytes) << c.Name;
    } catch (const EIcXMLParserError& e) {
      EXPECT_EQ(e.message(), c.Message) << c.Name;
      EXPECT_EQ(e.Line, 7) << c.Name;
      EXPECT_EQ(entity->NodeValue(), "") << c.Name;
    }
  }
}

// ---------------------------------------------------------------------------
// Bounds on expansion

std::string ResolveGeneral(TIcXMLDocument& doc, const std::string& name) {
  TIcGEntityReference reference(name, &doc);
  EXPECT_TRUE(reference.Resolve());
  return std::string(reference.NodeValue());
}

void ExpectParserError(const std::function<void()>& action, const std::string& message) {
  try {
    action();
    ADD_FAILURE() << "no error, expected: " << message;
  } catch (const EIcXMLParserError& e) {
    EXPECT_EQ(e.message(), message);
  }
}

TEST_F(EntityTest, AnEntityThatRefersToItselfIsAnErrorNamingIt) {
  General("self", "again &self;");
  General("a", "[&b;]");
  General("b", "(&c;)");
  General("c", "&a;");
  Parameter("p", "%p;");

  ExpectParserError([&] { ResolveGeneral(doc, "self"); },
                    "Entity \"self\" refers to itself, directly or through other entities.");
  ExpectParserError([&] { ResolveGeneral(doc, "b"); },
                    "Entity \"b\" refers to itself, directly or through other entities.");
  ExpectParserError(
      [&] {
        TIcPEntityReference reference("p", &doc);
        reference.Resolve();
      },
      "Entity \"p\" refers to itself, directly or through other entities.");
  // An ampersand naming a parameter entity in a literal expands it, so the
  // loop shows as soon as the literal is set.
  ExpectParserError([&] { Parameter("q", "&q;"); },
                    "Entity \"q\" refers to itself, directly or through other entities.");

  // Nothing stays marked after the errors: a repeated reference that is no
  // loop expands, and the nesting count is back to zero.
  General("leaf", "x");
  General("twice", "&leaf;&leaf;");
  EXPECT_EQ(ResolveGeneral(doc, "twice"), "xx");
  EXPECT_FALSE(dt->FindEntityDecl("a")->IsBeingExpanded());
  EXPECT_EQ(atLine7.EntityExpansion.Nesting(), 0);
}

// lol0 = "lol", lolN = ten references to lol(N-1): lol9 would expand to
// 3 x 10^9 characters.
void DeclareLaughs(dtd_testing::DTDTest& test, int levels,
                   const std::function<void(const std::string&, const std::string&)>& declare) {
  (void)test;
  declare("lol0", "lol");
  for (int level = 1; level < levels; ++level) {
    std::string literal;
    for (int i = 0; i < 10; ++i) literal += "&lol" + std::to_string(level - 1) + ";";
    declare("lol" + std::to_string(level), literal);
  }
}

TEST_F(EntityTest, BillionLaughsStopAtTheExpansionLimit) {
  DeclareLaughs(*this, 10, [&](const std::string& n, const std::string& v) { General(n, v); });
  const std::int64_t limit = TEntityExpansionBudget::DefaultMinimumLimit;
  try {
    ResolveGeneral(doc, "lol9");
    FAIL() << "no error";
  } catch (const EIcXMLParserError& e) {
    EXPECT_EQ(e.message().rfind("Entity expansion limit exceeded while expanding \"lol", 0), 0u) << e.message();
    EXPECT_NE(e.message().find("more than " + std::to_string(limit) + " characters of replacement text."),
              std::string::npos);
  }
  EXPECT_LE(atLine7.EntityExpansion.Produced(), limit);
  EXPECT_EQ(atLine7.EntityExpansion.Nesting(), 0);
}

TEST_F(EntityTest, TheExpansionLimitGrowsWithTheInputRead) {
  DeclareLaughs(*this, 4, [&](const std::string& n, const std::string& v) { General(n, v); });
  // Expanding lol3 reads 60 + 10 x 60 + 100 x 60 + 1,000 x 3 = 9,660
  // characters of replacement text and produces 3,000.
  TEntityExpansionBudget& budget = atLine7.EntityExpansion;
  budget.MinimumLimit = 9000;
  ExpectParserError(
      [&] { ResolveGeneral(doc, "lol3"); },
      "Entity expansion limit exceeded while expanding \"lol0\": more than 9000 characters of replacement text.");
  budget.Reset();
  budget.AddInput(100);  // 100 x 100 = 10,000
  EXPECT_EQ(budget.Limit(), 10000);
  EXPECT_EQ(ResolveGeneral(doc, "lol3").size(), 3000u);
  EXPECT_EQ(budget.Produced(), 9660);
  // The whole document shares one budget.
  ExpectParserError(
      [&] { ResolveGeneral(doc, "lol3"); },
      "Entity expansion limit exceeded while expanding \"lol1\": more than 10000 characters of replacement text.");
}

TEST_F(EntityTest, ReferencesNestedTooDeeplyStopAtTheNestingLimit) {
  const int depth = TEntityExpansionBudget::DefaultMaxNesting + 1;
  General("n0", "end");
  for (int i = 1; i < depth; ++i) General("n" + std::to_string(i), "&n" + std::to_string(i - 1) + ";");
  EXPECT_EQ(ResolveGeneral(doc, "n" + std::to_string(depth - 2)), "end");
  ExpectParserError([&] { ResolveGeneral(doc, "n" + std::to_string(depth - 1)); },
                    "Entity nesting limit exceeded while expanding \"n0\": references nested deeper than " +
                        std::to_string(TEntityExpansionBudget::DefaultMaxNesting) + " levels.");
  atLine7.EntityExpansion.MaxNesting = depth;
  EXPECT_EQ(ResolveGeneral(doc, "n" + std::to_string(depth - 1)), "end");
}

TEST(EntityBudget, ALaughsDocumentFailsInEveryPlaceAReferenceExpands) {
  std::string dtd = "<!DOCTYPE d [<!ENTITY lol0 'lol'>";
  for (int level = 1; level < 10; ++level) {
    dtd += "<!ENTITY lol" + std::to_string(level) + " '";
    for (int i = 0; i < 10; ++i) dtd += "&lol" + std::to_string(level - 1) + ";";
    dtd += "'>";
  }
  dtd += "]>";
  const char* bodies[] = {"<d>&lol9;</d>", "<d a='&lol9;'/>"};
  for (const char* body : bodies) {
    TIcXMLParser parser;
    parser.EntityExpansion.MinimumLimit = 100000;  // input x 100 is less still
    rtl::TStringStream input(dtd + body);
    TIcXMLDocument* doc = nullptr;
    try {
      parser.ParseStream(input, doc);
      ADD_FAILURE() << body << " parsed";
    } catch (const EIcXMLParserError& e) {
      EXPECT_EQ(e.message().rfind("Entity expansion limit exceeded while expanding \"lol", 0), 0u) << e.message();
    }
    std::unique_ptr<TIcXMLDocument> owned(doc);
    EXPECT_LE(parser.EntityExpansion.Produced(), 100000) << body;
  }
}

// Parses text with a parser whose budget the caller set up, into doc; the
// parser error's message, or "" when the document parsed.
std::string ParseWith(TIcXMLParser& parser, const std::string& text, std::unique_ptr<TIcXMLDocument>& doc) {
  rtl::TStringStream input(text);
  TIcXMLDocument* parsed = nullptr;
  std::string error;
  try {
    parser.ParseStream(input, parsed);
  } catch (const EIcXMLParserError& e) {
    error = e.message();
  }
  doc.reset(parsed);
  return error;
}

TEST(EntityBudget, PlainTextReferencesInContentAreChargedEveryTime) {
  // 200 references to 1,000 characters each: 200,000 characters.
  std::string document = "<!DOCTYPE d [<!ENTITY big '" + std::string(1000, 'a') + "'>]><d>";
  for (int i = 0; i < 200; ++i) document += "&big;";
  document += "</d>";
  for (const std::int64_t limit : {100000, 300000}) {
    TIcXMLParser parser;
    parser.EntityExpansion.MinimumLimit = limit;
    parser.EntityExpansion.InputFactor = 0;  // the limit is the minimum alone
    std::unique_ptr<TIcXMLDocument> doc;
    const std::string error = ParseWith(parser, document, doc);
    if (limit < 200000) {
      EXPECT_EQ(error, "Entity expansion limit exceeded while expanding \"big\": more than 100000 characters of "
                       "replacement text.");
    } else {
      ASSERT_EQ(error, "");
      EXPECT_EQ(doc->DocumentElement()->ChildNodes().First()->NodeValue(), std::string(200000, 'a'));
      EXPECT_EQ(parser.EntityExpansion.Produced(), 200000);
    }
  }
}

TEST(EntityBudget, ADocumentWithoutAParserUsesTheBudgetOfItsDocumentType) {
  TIcXMLDocument doc;
  auto docType = std::make_unique<TIcDocumentType>("r", &doc);
  TIcDocumentType* dt = docType.get();
  doc.SetDocType(docType.release());
  auto declare = [&](const std::string& name, const std::string& value) {
    auto entity = std::make_unique<TIcGEntityDecl>(name, &doc);
    entity->SetNodeValue(value);  // already expanded text, set directly
    dt->AddEntityDecl(entity.release());
  };
  declare("lol0", "lol");
  for (int level = 1; level < 10; ++level) {
    std::string value;
    for (int i = 0; i < 10; ++i) value += "&lol" + std::to_string(level - 1) + ";";
    declare("lol" + std::to_string(level), value);
  }
  EXPECT_EQ(ExpansionBudgetOf(&doc), &dt->FallbackExpansionBudget());
  dt->FallbackExpansionBudget().MinimumLimit = 100000;
  TIcGEntityReference reference("lol9", &doc);
  EXPECT_THROW(reference.Resolve(), EIcXMLParserError);
  EXPECT_LE(dt->FallbackExpansionBudget().Produced(), 100000);
}

}  // namespace

TEST(EntityBudget, ParameterEntityTextIsBoundedByTheBudget) {
  // The text of a declares b and then refers to it: reading it opens b's
  // text inside a's, 35 + 15 bytes in all.
  const std::string document =
      "<!DOCTYPE d [<!ENTITY % a '<!ENTITY &#37; b \"<!ENTITY e &#39;x&#39;>\"> &#37;b;'>%a;]><d>&e;</d>";
  const struct {
    int MaxNesting;
    std::int64_t MaxText;
    const char* Error;
  } rows[] = {
      {2, 50, ""},
      {1, 50, "Parameter entity \"b\" is nested too deeply: at most 1 references may be open at once."},
      {2, 49, "Parameter entity \"b\" expands the input beyond the limit of 49 bytes of replacement text."},
      {2, 34, "Parameter entity \"a\" expands the input beyond the limit of 34 bytes of replacement text."},
  };
  for (const auto& r : rows) {
    TIcXMLParser parser;
    parser.EntityExpansion.MaxParameterNesting = r.MaxNesting;
    parser.EntityExpansion.MaxParameterText = r.MaxText;
    std::unique_ptr<TIcXMLDocument> doc;
    EXPECT_EQ(ParseWith(parser, document, doc), r.Error) << r.MaxNesting << " " << r.MaxText;
  }
}
