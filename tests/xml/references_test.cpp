// References: the kind fixed from the declarations that exist, and what
// each kind of reference resolves to.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dtd_fixture.h"
#include "xml/model/Document.h"
#include "xml/model/References.h"

namespace {

using namespace icxml;
using dtd_testing::DTDTest;

// Builds references by name against a document type that holds an internal, an external, an
// unparsed and a parameter entity, then checks the kind each reference gets and the text it
// expands to. The kind is set by the constructor; the text appears in NodeValue only after
// Resolve, which ParseReplacementText needs as well. An unknown entity makes Resolve return false,
// while malformed input raises an EIcXMLParserError with a message and a line. The fixture's doc,
// dt and parser are shared by the helpers and the test bodies, so a test that assigns a local
// parser puts the fixture's back at its end.
class ReferenceTest : public DTDTest {
protected:
  ReferenceTest() {
    General("int", "internal");
    Parameter("pe", "parameter");
    External("ext", "ext.ent");
    // ext and pic come from the same helper; the flag and the notation name set below are what
    // separate rkUnparsedEntity from rkExternalEntity in the tests.
    TIcGEntityDecl* unparsed = External("pic", "pic.gif");
    unparsed->SetIsUnparsed(true);
    unparsed->SetNotationName("gif");
  }
};

// The three reference classes must agree on every row, so the kind comes from the name looked up
// and not from the class: pe is rkParameterEntity even behind an ampersand. A leading "#" alone
// decides rkCharacter, with or without digits, and INT finds int because the lookup ignores case.
// amp has no declaration here and counts as undeclared, although it can be resolved.
TEST_F(ReferenceTest, TheKindFollowsTheDeclarationFound) {
  const struct {
    const char* Name;
    std::uint8_t Kind;
  } cases[] = {
      {"#65", rkCharacter}, {"#x41", rkCharacter}, {"#", rkCharacter},          {"int", rkInternalEntity},
      {"INT", rkInternalEntity}, {"ext", rkExternalEntity}, {"pic", rkUnparsedEntity}, {"pe", rkParameterEntity},
      {"nothing", rkUndeclared}, {"amp", rkUndeclared},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TIcGEntityReference(c.Name, &doc).ReferenceKind(), c.Kind) << "&" << c.Name;
    EXPECT_EQ(TIcPEntityReference(c.Name, &doc).ReferenceKind(), c.Kind) << "%" << c.Name;
    EXPECT_EQ(TIcCharReference(c.Name, &doc).ReferenceKind(), c.Kind) << c.Name;
  }
  TIcGEntityReference reference("int", &doc);
  EXPECT_EQ(reference.NodeType(), ntReference);
  EXPECT_EQ(reference.NodeName(), "int");

  // An unparsed entity stays unparsed whatever its internal flag says.
  dynamic_cast<TIcGEntityDecl*>(dt->FindEntityDecl("pic"))->SetIsInternal(true);
  EXPECT_EQ(TIcGEntityReference("pic", &doc).ReferenceKind(), rkUnparsedEntity);
  // The kind is fixed when the reference is made.
  TIcGEntityReference early("later", &doc);
  // The order matters: early is built before this declaration and the reference checked last is
  // built after it.
  General("later", "x");
  EXPECT_EQ(early.ReferenceKind(), rkUndeclared);
  EXPECT_EQ(TIcGEntityReference("later", &doc).ReferenceKind(), rkInternalEntity);
}

TEST(References, WithoutADocumentTypeEveryEntityIsUndeclared) {
  // Declared before the document, so that it is destroyed after it; the document keeps a pointer
  // to its parser.
  TIcParserSettings parser;
  TIcXMLDocument doc;
  doc.AssignParser(&parser);
  // Kind and resolution are separate matters: x and amp both lack a declaration, yet amp resolves
  // to its predefined character while x returns false with an empty value.
  EXPECT_EQ(TIcGEntityReference("x", &doc).ReferenceKind(), rkUndeclared);
  TIcGEntityReference amp("amp", &doc);
  EXPECT_TRUE(amp.Resolve());
  EXPECT_EQ(amp.NodeValue(), "&");
  TIcGEntityReference other("x", &doc);
  EXPECT_FALSE(other.Resolve());
  EXPECT_EQ(other.NodeValue(), "");
}

TEST_F(ReferenceTest, GeneralReferencesResolveToPredefinedOrDeclaredText) {
  // Differs from the predefined amp only in case. Since declared names match in any case, the rows
  // amp and AMP show that the exact predefined name is tried first and the declarations after it.
  General("AMP", "declared amp");
  // Each part takes another route: &int; gives "internal", &#66; gives "B" (decimal 66), &amp;
  // gives "&", &pe; gives the parameter entity's text, and &unknown; stays as written instead of
  // failing the whole reference.
  General("nested", "[&int;|&#66;|&amp;|&pe;|&unknown;]");
  TIcGEntityDecl* spaced = General("spaced", "");
  // The tab turns into one space and the CR LF pair into a single one, so six characters come out
  // as the five of "a b c".
  spaced->SetNodeValue("a\tb\r\nc");  // replacement text as fetched, not yet folded
  const struct {
    const char* Name;
    bool Resolved;
    const char* Value;
  } cases[] = {
      {"amp", true, "&"},
      {"apos", true, "'"},
      {"quot", true, "\""},
      {"lt", true, "<"},
      {"gt", true, ">"},
      {"AMP", true, "declared amp"},  // predefined names are case-sensitive
      {"Lt", false, ""},
      {"int", true, "internal"},
      {"INT", true, "internal"},
      {"pe", true, "parameter"},  // an ampersand naming a parameter entity
      {"nested", true, "[internal|B|&|parameter|&unknown;]"},
      {"spaced", true, "a b c"},
      {"pic", true, ""},
      {"unknown", false, ""},
  };
  // pic and unknown both end with an empty value; only the result of Resolve tells an entity
  // without usable text from a name that was not found.
  for (const auto& c : cases) {
    TIcGEntityReference reference(c.Name, &doc);
    EXPECT_EQ(reference.Resolve(), c.Resolved) << c.Name;
    EXPECT_EQ(reference.NodeValue(), c.Value) << c.Name;
  }
}

// A document that declares no encoding is in UTF-8.
TEST_F(ReferenceTest, CharacterReferencesGiveTheirUtf8Bytes) {
  // The x may be in either case and leading zeros do not count, even beyond eight digits. The
  // length of the result follows the code: #x41 is one byte, #xe9 two, #x20AC three and #x10FFFF
  // four. The carriage return from #13 is kept, whereas line breaks in an entity's text become
  // spaces.
  const struct {
    const char* Name;
    std::string Value;
  } cases[] = {
      {"#65", "A"},          {"#0065", "A"},           {"#x41", "A"},   {"#X41", "A"},
      {"#xe9", "\xC3\xA9"}, {"#255", "\xC3\xBF"},      {"#9", "\t"},    {"#xA", "\n"},
      {"#13", "\r"},         {"#32", " "},              {"#x7F", "\x7F"}, {"#x0000000041", "A"},
      {"#x20AC", "\xE2\x82\xAC"}, {"#x10FFFF", "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    TIcCharReference reference(c.Name, &doc);
    EXPECT_TRUE(reference.Resolve()) << c.Name;
    EXPECT_EQ(reference.NodeValue(), c.Value) << c.Name;
  }
}

// A reference that would put a wrong byte into the tree (a NUL, a control
// character, the low byte of a wider code when references are read as
// bytes, a character made of garbage digits) is refused, naming the
// reference as written.
TEST_F(ReferenceTest, CharacterReferencesOutsideTheByteCharactersAreRefused) {
  // A fixed CurrentLine lets the test check the line in the error without parsing a document.
  struct AtLine4 : TIcParserSettings {
    std::int32_t CurrentLine() const override { return 4; }
  } atLine4;
  // This setting brings in the limit of 255; #x10FFFF, refused below, resolves to four bytes in
  // the test above.
  atLine4.ByteCharacterReferences = true;
  doc.AssignParser(&atLine4);
  // Each of these tails begins with the closing quote, so a row supplies the message up to the
  // semicolon of the reference and the two halves join into the full text.
  const std::string malformed =
      "\": \"&#\" must be followed by decimal digits, or by \"x\" and hexadecimal digits, and then \";\".";
  const std::string illegal = "\" does not name a legal XML character.";
  const std::string wide = "\" names a character above 255, which this 8-bit parser cannot represent.";
  // The rows fix the order of the checks: bad digits come first, then legality, then width. #xFFFE
  // and #x110000 are above 255 too, yet they are reported as illegal and not as too wide.
  // #x100000041 would become 0x41, the letter A, if only its low 32 bits were kept.
  const struct {
    const char* Name;
    std::string Message;
  } cases[] = {
      {"#0", "Character reference \"&#0;" + illegal},
      {"#x0000", "Character reference \"&#x0000;" + illegal},
      {"#1", "Character reference \"&#1;" + illegal},
      {"#x1F", "Character reference \"&#x1F;" + illegal},
      {"#xD800", "Character reference \"&#xD800;" + illegal},
      {"#xFFFE", "Character reference \"&#xFFFE;" + illegal},
      {"#x110000", "Character reference \"&#x110000;" + illegal},
      {"#99999999999", "Character reference \"&#99999999999;" + illegal},
      {"#x100000041", "Character reference \"&#x100000041;" + illegal},  // no wrapping at 32 bits
      {"#256", "Character reference \"&#256;" + wide},
      {"#999", "Character reference \"&#999;" + wide},
      {"#x10000", "Character reference \"&#x10000;" + wide},
      {"#x10FFFF", "Character reference \"&#x10FFFF;" + wide},
      {"#5~0", "Malformed character reference \"&#5~0;" + malformed},
      {"#", "Malformed character reference \"&#;" + malformed},
      {"#x", "Malformed character reference \"&#x;" + malformed},
      {"#6a", "Malformed character reference \"&#6a;" + malformed},
      {"#xG1", "Malformed character reference \"&#xG1;" + malformed},
      {"#-1", "Malformed character reference \"&#-1;" + malformed},
      {"# 65", "Malformed character reference \"&# 65;" + malformed},
      {"65", "Malformed character reference \"&65;" + malformed},
  };
  for (const auto& c : cases) {
    TIcCharReference reference(c.Name, &doc);
    try {
      reference.Resolve();
      // ADD_FAILURE does not leave the test, so the remaining rows still run.
      ADD_FAILURE() << c.Name << " accepted";
    } catch (const EIcXMLParserError& e) {
      EXPECT_EQ(e.message(), c.Message) << c.Name;
      EXPECT_EQ(e.Line, 4) << c.Name;
    }
  }
  // atLine4 ends with this test body while doc lives on in the fixture, so doc must not keep
  // pointing at it.
  doc.AssignParser(&parser);

  // Without a parser there is no line to give, and the reference is refused all the same.
  TIcXMLDocument bare;
  TIcCharReference orphan("#0", &bare);
  try {
    orphan.Resolve();
    ADD_FAILURE() << "&#0; accepted";
  } catch (const EIcXMLParserError& e) {
    EXPECT_EQ(e.Line, 0);
  }
}

TEST_F(ReferenceTest, ParameterReferencesExpandTheirReplacementText) {
  auto raw = [&](const std::string& name, const std::string& text) {
    TIcPEntityDecl* entity = Parameter(name, "");
    entity->SetNodeValue(text);  // replacement text set as it is
  };
  raw("inner", "in");
  raw("spaces", "a  \tb\r\nc\n");
  // Parameter text expands less than general text: %inner;, &#66; and &pe; are replaced, while
  // &int; and &ext; stay as references. %int; is turned into &int; here, although a parameter
  // reference made directly to int resolves to "internal". Names that are not found keep their own
  // sign.
  raw("mix", "%inner;|&#66;|&int;|%int;|&ext;|%nope;|&nope;|&pe;");
  const struct {
    const char* Name;
    bool Resolved;
    const char* Value;
  } cases[] = {
      {"spaces", true, "a   b c "},  // no run folding, CR LF counts once
      {"mix", true, "in|B|&int;|&int;|&ext;|%nope;|&nope;|parameter"},
      {"int", true, "internal"},  // a percent sign naming a general entity
      {"nope", false, ""},
  };
  for (const auto& c : cases) {
    TIcPEntityReference reference(c.Name, &doc);
    EXPECT_EQ(reference.Resolve(), c.Resolved) << c.Name;
    EXPECT_EQ(reference.NodeValue(), c.Value) << c.Name;
  }
}

TEST_F(ReferenceTest, BadParameterReplacementTextRaisesParserErrors) {
  // The first two rows lack the semicolon, and "% ;" has only a space for a name. An unparsed
  // entity is an error behind either sign, unlike &ext;, which is simply kept.
  const struct {
    const char* Text;
    const char* Message;
  } cases[] = {
      {"a %b", msg::EntityValueUnterminated},
      {"a &", msg::EntityValueUnterminated},
      {"% ;", msg::EmptyReferenceName},
      {"&pic;", msg::UnparsedInEntityValue},
      {"%pic;", msg::UnparsedInEntityValue},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Gives each row an entity of its own (bad0, bad1 and so on), because the rows share one
    // document type.
    std::string name = "bad" + std::to_string(n++);
    Parameter(name, "")->SetNodeValue(c.Text);
    TIcPEntityReference reference(name, &doc);
    try {
      reference.Resolve();
      ADD_FAILURE() << c.Text << " accepted";
    } catch (const EIcXMLParserError& e) {
      EXPECT_EQ(e.message(), c.Message) << c.Text;
    }
  }
}

TEST_F(ReferenceTest, MarkupInReplacementTextIsParsedIntoAFragment) {
  General("rich", "lead <b>bold &int;</b> tail");
  TIcGEntityReference reference("rich", &doc);
  ASSERT_TRUE(reference.Resolve());
  ASSERT_EQ(reference.NodeValue(), "lead <b>bold internal</b> tail");
  // Read after Resolve, so the comparison at the end shows that parsing text already expanded adds
  // nothing to the count.
  const std::int64_t charged = parser.EntityExpansion.Produced();

  auto fragment = std::make_unique<TIcXMLDocument>();
  // A document that already has a root is passed in; finding _root afterwards shows that the old
  // content is gone.
  fragment->setDocumentElement(new TIcXMLElement("old", fragment.get()));
  reference.ParseReplacementText(fragment);
  ASSERT_NE(fragment, nullptr);
  EXPECT_EQ(fragment->Parser(), &parser);
  TIcXMLElement* root = fragment->DocumentElement();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->NodeName(), "_root");
  std::string members;
  for (TIcXMLNode* n = root->ChildNodes().First(); n != nullptr; n = n->NextSibling()) {
    // Writes each child as [type:name:value], which makes an extra, missing or misplaced node
    // visible in one comparison. Text is type 3 with no name and an element is type 1 with no
    // value.
    members += "[" + std::to_string(n->NodeType()) + ":" + std::string(n->NodeName()) + ":" + std::string(n->NodeValue()) + "]";
  }
  EXPECT_EQ(members, "[3::lead ][1:b:][3:: tail]");
  TIcXMLElement* bold = root->FirstChildElement();
  ASSERT_NE(bold, nullptr);
  EXPECT_EQ(bold->ChildNodes().First()->NodeValue(), "bold internal");
  EXPECT_EQ(parser.EntityExpansion.Produced(), charged);
}

TEST_F(ReferenceTest, AnErrorInReplacementTextCarriesItsOwnLine) {
  struct AtLine9 : TIcParserSettings {
    std::int32_t CurrentLine() const override { return 9; }
  } atLine9;
  doc.AssignParser(&atLine9);
  General("broken", "<a>\n<b></a>");
  TIcGEntityReference reference("broken", &doc);
  ASSERT_TRUE(reference.Resolve());
  reference.SetNodeValue("<a>\n<b></a>");  // keep the line break the normaliser folds
  std::unique_ptr<TIcXMLDocument> fragment;
  try {
    reference.ParseReplacementText(fragment);
    FAIL() << "no error";
  } catch (const EIcXMLParserError& e) {
    EXPECT_EQ(e.message(), "Start-tag name \"b\" does not match end-tag name \"a\"");
    // Line counts from the start of the replacement text, where the tags that do not match stand
    // on the second line; OuterLine is the document's line, taken from atLine9.
    EXPECT_EQ(e.Line, 2);
    EXPECT_EQ(e.OuterLine, 9);
  }
  // The fragment was null before the call, so it is created and given its parser before the
  // parsing fails, and the caller holds it even after the exception.
  ASSERT_NE(fragment, nullptr);
  EXPECT_EQ(fragment->Parser(), &atLine9);
  doc.AssignParser(&parser);
}

TEST_F(ReferenceTest, WritersOfReferences) {
  TIcPEntityReference parameter("pe", &doc);
  EXPECT_EQ(Written(parameter, 3), "   pe\r\n");
  TIcGEntityReference general("int", &doc);
  // The value is part of what a general reference writes, so it is resolved first. The parameter
  // reference above writes only its name, with the indent and a line end, and the general one uses
  // neither.
  general.Resolve();
  EXPECT_EQ(Written(general, 3), "int internal");
}

}  // namespace
