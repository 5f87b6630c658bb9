// The DTD object model: adding and finding declarations, content models and
// every declaration's written form, byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "common/SmallStackThread.h"
#include "common/TempDir.h"
#include "dtd_fixture.h"
#include "xml/model/CharacterData.h"
#include "xml/model/References.h"
#include "xml/text/Errors.h"
#include "xml/parse/XMLParser.h"

namespace {

using namespace icxml;
using dtd_testing::DTDTest;

// Ten is the distance from the declaration's own indent. Tests that write at indent 3 therefore
// can't use this constant and spell out 3 + 10 = 13 spaces.
const std::string Cont10 = "\r\n" + std::string(10, ' ');  // continuation line at indent 0

// The pointer returned has no owner until an Add call takes it. AddEntityDecl, AddAttListDecl and
// AddAttDef can refuse a node, which then stays with the caller, so tests that expect a refusal
// hold the node in a unique_ptr instead.
template <class T, class... Args>
T* Make(Args&&... args) {
  return new T(std::forward<Args>(args)...);
}

// ---------------------------------------------------------------------------
// Adding and finding

TEST_F(DTDTest, DeclarationsKeepTheirOrderAndHaveTheDocumentTypeAsParent) {
  auto* e = Make<TIcElementDecl>("a", &doc);
  auto* l = Make<TIcAttListDecl>("a", &doc);
  auto* n = Make<TIcNotation>("gif", &doc);
  auto* c = Make<TIcXMLComment>("note", &doc);
  auto* pi = Make<TIcXMLPi>("app", &doc, "x");
  dt->AddElementDecl(e);
  EXPECT_TRUE(dt->AddAttListDecl(l));
  auto* g = General("ent", "v");
  dt->AddNotation(n);
  dt->AddComment(c);
  dt->AddProcessingInstruction(pi);

  // Nodes are compared by address, so this checks that the list holds the very objects passed in
  // and not copies. The entity sits third because General() adds it between the attribute list and
  // the notation.
  TIcXMLNode* expected[] = {e, l, g, n, c, pi};
  TIcXMLNode* node = dt->Declarations().First();
  for (TIcXMLNode* want : expected) {
    ASSERT_EQ(node, want);
    EXPECT_EQ(node->ParentNode(), dt);
    EXPECT_EQ(node->OwnerDocument(), &doc);
    node = node->NextSibling();
  }
  // Reaching null after the last expected node shows that nothing extra was appended, for example
  // by General() or by one of the Add calls.
  EXPECT_EQ(node, nullptr);
  EXPECT_EQ(doc.DocType(), dt);
}

TEST_F(DTDTest, LookupsIgnoreLetterCaseAndTheFirstElementDeclarationIsFound) {
  auto* first = Make<TIcElementDecl>("Para", &doc);
  auto* second = Make<TIcElementDecl>("para", &doc);
  dt->AddElementDecl(first);
  dt->AddElementDecl(second);  // no duplicate check here
  // The query matches neither declaration's spelling, so both "Para" and "para" are candidates and
  // the earlier one in the list has to win.
  EXPECT_EQ(dt->FindElementDecl("PARA"), first);
  EXPECT_EQ(dt->FindElementDecl("other"), nullptr);
  dt->AddAttListDecl(Make<TIcAttListDecl>("para", &doc));
  EXPECT_NE(dt->FindAttListDecl("PaRa"), nullptr);
  EXPECT_EQ(dt->FindAttListDecl("x"), nullptr);
  General("Nbsp", " ");
  EXPECT_NE(dt->FindEntityDecl("NBSP"), nullptr);
}

// General and parameter entities share one set of names here: a parameter entity "x" is refused
// once a general "x" exists. A false result leaves the node with the caller, which is why both
// refused nodes are held by unique_ptr.
TEST_F(DTDTest, TheFirstEntityOfANameBindsWhetherGeneralOrParameter) {
  TIcGEntityDecl* general = General("x", "first");
  auto parameter = std::make_unique<TIcPEntityDecl>("x", &doc);
  EXPECT_FALSE(dt->AddEntityDecl(parameter.get()));
  auto again = std::make_unique<TIcGEntityDecl>("x", &doc);
  EXPECT_FALSE(dt->AddEntityDecl(again.get()));
  EXPECT_EQ(dt->FindEntityDecl("x"), general);
  EXPECT_EQ(parameter->ParentNode(), nullptr);  // still the caller's
}

// Entity names that differ in letter case name different entities, as DTD
// layers use them ("%inline;" inside "%Inline;"); a name declared in no
// letter case of its own finds the first that differs only in case. The
// list walk and the index agree.
TEST_F(DTDTest, EntityNamesInAnotherLetterCaseAreOtherEntities) {
  TIcPEntityDecl* lower = Parameter("inline", "a");
  TIcPEntityDecl* mixed = Parameter("Inline", "(#PCDATA | %inline;)*");
  TIcPEntityDecl* upper = Parameter("INLINE", "b");
  auto again = std::make_unique<TIcPEntityDecl>("Inline", &doc);
  // Only the exact spelling counts as a repeat. The three declarations above were accepted
  // although they differ in nothing but letter case.
  EXPECT_FALSE(dt->AddEntityDecl(again.get()));
  // The lookups are repeated so that answers come from the plain walk as well as from the index
  // that takes over after a number of them. A single round could miss a difference between the
  // two.
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(dt->FindEntityDecl("inline"), lower) << "lookup " << i;
    ASSERT_EQ(dt->FindEntityDecl("Inline"), mixed) << "lookup " << i;
    ASSERT_EQ(dt->FindEntityDecl("INLINE"), upper) << "lookup " << i;
    // "inLine" is declared in no such spelling, so the fallback applies and picks the earliest
    // declaration that matches without regard to case, which is "inline".
    ASSERT_EQ(dt->FindEntityDecl("inLine"), lower) << "lookup " << i;
  }
  // The literal of "Inline" refers to "inline". If the reference inside were matched without
  // regard to case first, it could lead back to the entity being expanded; with exact matching
  // first it yields "a", giving "(#PCDATA | a)*".
  TIcPEntityReference reference("Inline", &doc);
  ASSERT_TRUE(reference.Resolve());
  EXPECT_EQ(reference.NodeValue(), "(#PCDATA | a)*");
}

// Many lookups go through an index of the entity declarations; every change
// of the declarations list, by any of its operations, must show at once.
TEST_F(DTDTest, EntityLookupsFollowEveryChangeOfTheDeclarations) {
  TIcGEntityDecl* a = General("a", "1");
  // An ASSERT in this lambda returns from the lambda only, so after a mismatch the test goes on to
  // its next step. The name in the message tells which call failed.
  auto lookupsAgree = [&](const char* name, TIcCustomEntityDecl* expected) {
    for (int i = 0; i < 20; ++i) ASSERT_EQ(dt->FindEntityDecl(name), expected) << name << " lookup " << i;
  };
  lookupsAgree("A", a);
  // A failed lookup matters here as much as a found one: "b" is asked for until the index serves
  // it, and the declaration added next must still be seen.
  lookupsAgree("b", nullptr);
  TIcGEntityDecl* b = General("b", "2");
  lookupsAgree("B", b);
  // A declaration of the same name put in front binds from then on.
  auto* front = new TIcGEntityDecl("a", &doc);
  // Inserting into the list directly is the way to get a second "a" in, since AddEntityDecl would
  // refuse it. The index has to notice this change too, although it did not go through the
  // document type.
  dt->Declarations().insertBefore(front, dt->Declarations().First());
  lookupsAgree("a", front);
  lookupsAgree("A", front);
  // RemoveChildNode hands the detached node back to the caller, who must delete it. Afterwards the
  // older "a" has to be found again, so the index can't simply forget the name.
  delete dt->Declarations().RemoveChildNode(front);
  lookupsAgree("a", a);
  delete dt->Declarations().RemoveChildNode(a);
  lookupsAgree("a", nullptr);
  auto* after = new TIcGEntityDecl("a", &doc);
  // The name "a" was just reported as missing twenty times. Adding it behind b checks that an
  // earlier miss isn't remembered and that insertAfter is noticed like insertBefore.
  dt->Declarations().insertAfter(after, b);
  lookupsAgree("a", after);
  // Entities added once the index serves lookups, with other declarations
  // between them, join it: a name in another letter case included, and a
  // repeated name is still refused.
  dt->AddElementDecl(Make<TIcElementDecl>("e", &doc));
  // "B" is accepted although "b" exists, because entity names that differ in case are separate.
  // Until now "B" fell back to b; from here it must give the new declaration, while "b" keeps its
  // own.
  TIcGEntityDecl* upper = General("B", "3");
  lookupsAgree("B", upper);
  lookupsAgree("b", b);
  auto repeated = std::make_unique<TIcGEntityDecl>("B", &doc);
  EXPECT_FALSE(dt->AddEntityDecl(repeated.get()));
  lookupsAgree("B", upper);
  dt->Declarations().Clear();
  lookupsAgree("b", nullptr);
}

// Attribute-list lookups go through an index as well: it takes lists as
// they are added and follows every other change of the declarations.
TEST_F(DTDTest, AttributeListLookupsFollowEveryChangeOfTheDeclarations) {
  auto* a = Make<TIcAttListDecl>("a", &doc);
  ASSERT_TRUE(dt->AddAttListDecl(a));
  // Asking for "A" finds the list for "a": attribute lists are matched without regard to case, and
  // unlike entities they have no exact spelling that takes precedence.
  EXPECT_EQ(dt->FindAttListDecl("A"), a);
  auto* b = Make<TIcAttListDecl>("b", &doc);
  ASSERT_TRUE(dt->AddAttListDecl(b));
  EXPECT_EQ(dt->FindAttListDecl("b"), b);
  auto* front = Make<TIcAttListDecl>("b", &doc);
  // AddAttListDecl would merge a second list for "b" into the first instead of keeping both, so
  // the duplicate is put in through the list itself. Being first, it must win over the indexed
  // one.
  dt->Declarations().insertBefore(front, dt->Declarations().First());
  EXPECT_EQ(dt->FindAttListDecl("b"), front);
  delete dt->Declarations().RemoveChildNode(front);
  EXPECT_EQ(dt->FindAttListDecl("B"), b);
  // This removes a list whose name has no other declaration, so the lookup must end in null and
  // not in the pointer that has just been deleted.
  delete dt->Declarations().RemoveChildNode(a);
  EXPECT_EQ(dt->FindAttListDecl("a"), nullptr);
  dt->Declarations().Clear();
  EXPECT_EQ(dt->FindAttListDecl("b"), nullptr);
}

TEST_F(DTDTest, TheFirstAttributeDefinitionBindsWithinADeclaration) {
  auto* list = Make<TIcAttListDecl>("e", &doc);
  dt->AddAttListDecl(list);
  auto* a = Make<TIcAttDef>("a", &doc, dkImplied, "", atCDATA);
  EXPECT_TRUE(list->AddAttDef(a));
  EXPECT_EQ(a->ParentNode(), list);
  // Attribute names that differ only in case count as repeats, so "A" is refused after "a". Entity
  // names follow the opposite rule. The length check below confirms that the refusal left the list
  // unchanged.
  auto repeated = std::make_unique<TIcAttDef>("A", &doc, dkRequired, "", atID);
  EXPECT_FALSE(list->AddAttDef(repeated.get()));
  EXPECT_EQ(list->FindAttDef("A"), a);
  EXPECT_EQ(list->AttDefs().getLength(), 1);
}

TEST_F(DTDTest, ASecondAttributeListForAnElementIsMergedIntoTheFirst) {
  auto* first = Make<TIcAttListDecl>("e", &doc);
  auto* a = Make<TIcAttDef>("a", &doc, dkImplied, "", atCDATA);
  first->AddAttDef(a);
  ASSERT_TRUE(dt->AddAttListDecl(first));

  // The element name is given as "E" on purpose: merging has to match it with "e" regardless of
  // letter case.
  auto second = std::make_unique<TIcAttListDecl>("E", &doc);
  auto* a2 = Make<TIcAttDef>("a", &doc, dkRequired, "", atID);
  auto* b = Make<TIcAttDef>("b", &doc, dkFixed, "1", atNMTOKEN);
  // The node value is set to something other than the default "1", so that the checks on the copy
  // can tell the two apart and show that both are carried over.
  b->SetNodeValue("value of b");
  second->AddAttDef(a2);
  second->AddAttDef(b);
  // False means that the passed list was not taken over, not that nothing happened: its new
  // definitions have been merged into the first list by the time the call returns.
  EXPECT_FALSE(dt->AddAttListDecl(second.get()));

  // The first definition of a binds; b arrives as a copy.
  EXPECT_EQ(first->FindAttDef("a"), a);
  // Had the second definition of a replaced the first, the type would now be atID.
  EXPECT_EQ(a->AttType(), atCDATA);
  TIcAttDef* copy = first->FindAttDef("b");
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, b);
  EXPECT_EQ(copy->ParentNode(), first);
  EXPECT_EQ(copy->AttType(), atNMTOKEN);
  EXPECT_EQ(copy->DefaultKind(), dkFixed);
  EXPECT_EQ(copy->DefaultValue(), "1");
  EXPECT_EQ(copy->NodeValue(), "value of b");
  // The passed declaration stays with the caller, its definitions detached.
  EXPECT_EQ(second->ParentNode(), nullptr);
  EXPECT_EQ(a2->ParentNode(), nullptr);
  EXPECT_EQ(b->ParentNode(), nullptr);
  EXPECT_EQ(dt->Declarations().getLength(), 1);
}

TEST_F(DTDTest, AnAttributeDefinitionCopiesEverythingButItsEnumeration) {
  TIcAttDef def("kind", &doc, dkDefault, "a", atEnumerated);
  auto enumeration = std::make_unique<TIcEnumeration>(&doc);
  enumeration->AddValue("a");
  def.SetEnumeration(std::move(enumeration));
  std::unique_ptr<TIcXMLNode> clone = def.cloneNode();
  auto* copy = dynamic_cast<TIcAttDef*>(clone.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->NodeName(), "kind");
  EXPECT_EQ(copy->NodeType(), ntAttDef);
  EXPECT_EQ(copy->AttType(), atEnumerated);
  EXPECT_EQ(copy->DefaultKind(), dkDefault);
  EXPECT_EQ(copy->DefaultValue(), "a");
  // A clone can thus have type atEnumerated and no enumeration at all. Code that works on a cloned
  // definition must allow for a null Enumeration() or set one first.
  EXPECT_EQ(copy->Enumeration(), nullptr);
}

TEST_F(DTDTest, DeclarationNamesMustBeXMLNamesButGroupsAndValuesNeedNone) {
  // Each case wraps a constructor call in a function, because it is the constructor that throws.
  // The objects are locals of the lambdas, so a constructor that wrongly succeeds leaves nothing
  // behind to free.
  struct Case {
    const char* Label;
    std::function<void()> Create;
  };
  const Case bad[] = {
      {"element", [&] { TIcElementDecl x("1a", &doc); }},
      {"attlist", [&] { TIcAttListDecl x("a b", &doc); }},
      {"attdef", [&] { TIcAttDef x("", &doc); }},
      {"notation", [&] { TIcNotation x("-n", &doc); }},
      {"doctype", [&] { TIcDocumentType x("9", &doc); }},
      {"entity", [&] { TIcGEntityDecl x("a&b", &doc); }},
      {"parameter entity", [&] { TIcPEntityDecl x("%p", &doc); }},
  };
  for (const Case& c : bad) {
    try {
      c.Create();
      // ADD_FAILURE records the problem and lets the loop go on, so one run reports each kind of
      // declaration that accepts a bad name.
      ADD_FAILURE() << c.Label << " accepted a bad name";
    } catch (const EIcDOMException& e) {
      EXPECT_EQ(e.Code(), dom::INVALID_CHARACTER_ERR) << c.Label;
    }
  }
  // A name starting with a digit is refused for declarations but passes here without an exception.
  // Enumeration values may be name tokens, which in XML can start with a digit.
  TIcContentModel particle("1abc", &doc, ckChildren);
  TIcEnumeration enumeration(&doc);
  EXPECT_EQ(enumeration.AddValue("1abc")->NodeType(), ntEnumerationValue);
  // The name starts with a colon and contains a dot, a hyphen and an underscore, all legal in
  // those places in an XML name. The test passes if this line doesn't throw.
  TIcElementDecl ok(":x.y-z_", &doc);
}

TEST_F(DTDTest, SettingAContentModelReplacesTheOldOneAndParentsTheNewOne) {
  TIcElementDecl decl("e", &doc);
  EXPECT_EQ(decl.ContentModel(), nullptr);
  decl.SetContentModel(std::make_unique<TIcContentModel>(ckEmpty, &doc));
  auto model = std::make_unique<TIcContentModel>(ckAny, &doc);
  // The plain pointer is kept because the move below empties model, and the test still needs the
  // address to compare with.
  TIcContentModel* raw = model.get();
  decl.SetContentModel(std::move(model));
  EXPECT_EQ(decl.ContentModel(), raw);
  EXPECT_EQ(raw->ParentNode(), &decl);
}

// Settings of a parser that is reading line 3 of its document.
struct ParserAtLine3 : TIcParserSettings {
  std::int32_t CurrentLine() const override { return 3; }
};

TEST_F(DTDTest, TheExternalSubsetIsReadAfterTheDeclarationsAlreadyThere) {
  testing_support::TempDir files;
  // The entity file lies in a folder below the DTD, not below book.xml, so its relative identifier
  // can only be found from the subset's own location.
  files.write("dtd/chapters/one.ent", "chapter one");
  files.write("dtd/book.dtd",
              "<?xml encoding='UTF-8'?>\n<!ELEMENT book (title, chapter*)>\n"
              "<!ATTLIST book id ID #REQUIRED>\n<!ENTITY one SYSTEM 'chapters/one.ent'>\n"
              "<!ENTITY early 'from the subset'>\n");
  auto* internal = Make<TIcElementDecl>("title", &doc);
  dt->AddElementDecl(internal);
  General("early", "first binds");
  // The base must be set before LoadExternal, because the relative system identifier is resolved
  // against it: book.xml in the temporary folder plus "dtd/book.dtd" gives dtd/book.dtd in that
  // same folder.
  dt->SetBaseURI(files.file("book.xml"));
  dt->SetSystemId("dtd/book.dtd");
  dt->LoadExternal();

  EXPECT_EQ(dt->Declarations().First(), internal);
  TIcElementDecl* book = dt->FindElementDecl("book");
  ASSERT_NE(book, nullptr);
  // The space after the comma in the source is gone: the declaration is written from the parsed
  // content model and not from the text that was read.
  EXPECT_EQ(Written(*book), "<!ELEMENT book (title,chapter*)>\r\n");
  ASSERT_NE(dt->FindAttListDecl("book"), nullptr);
  EXPECT_EQ(dt->FindAttListDecl("book")->FindAttDef("id")->AttType(), atID);
  // An external entity declared in the subset is found next to the subset.
  TIcCustomEntityDecl* one = dt->FindEntityDecl("one");
  ASSERT_NE(one, nullptr);
  // "chapters/one.ent" resolves against dtd/book.dtd to dtd/chapters/one.ent. Resolved against
  // book.xml it would point to chapters/one.ent, which doesn't exist.
  EXPECT_EQ(one->NodeValue(), "chapter one");
  // The internal declaration was in the list before the subset was read, so the subset's "early"
  // is refused like any other repeated entity name.
  EXPECT_EQ(dt->FindEntityDecl("early")->NodeValue(), "first binds");
  EXPECT_EQ(dt->ResolvedLocation(), TIcExternalNode::ResolveLocation(files.file("book.xml"), "dtd/book.dtd"));
  // Declarations added afterwards belong to the document again.
  auto* later = new TIcGEntityDecl("later", &doc);
  dt->AddEntityDecl(later);
  EXPECT_EQ(later->BaseURI(), files.file("book.xml"));
}

TEST_F(DTDTest, AnErrorInTheExternalSubsetCarriesItsPlace) {
  testing_support::TempDir files;
  std::string subset = files.write("bad.dtd", "<!ELEMENT a EMPTY>\n\n<!ATTLIST a x BOGUS #IMPLIED>\n");
  ParserAtLine3 atLine3;
  doc.AssignParser(&atLine3);
  dt->SetSystemId(subset);
  try {
    dt->LoadExternal();
    FAIL() << "no error";
  } catch (const EIcXMLParserError& e) {
    EXPECT_EQ(e.message(), "Unknown attribute type: \"BOGUS\".");
    EXPECT_EQ(e.Line, 3);
    EXPECT_EQ(e.SourceName, subset);
    // OuterLine is the place in the document that refers to the subset. It comes from
    // CurrentLine() of the assigned settings, which ParserAtLine3 fixes at 3.
    EXPECT_EQ(e.OuterLine, 3);
  }
  // atLine3 is a local of this test while doc is a fixture member that outlives it, so doc is
  // given the fixture's settings again before atLine3 goes away.
  doc.AssignParser(&parser);
}

TEST_F(DTDTest, AMissingExternalSubsetLeavesTheDeclarationsAsTheyAre) {
  std::string missing;
  parser.OnFileNotFound = [&](TIcXMLNode* sender, std::string name) {
    EXPECT_EQ(sender, dt);
    missing = name;
  };
  dt->SetSystemId("No-Such.DTD");
  dt->LoadExternal();
  // The handler receives the identifier in lower case, "No-Such.DTD" having become "no-such.dtd".
  // With the handler set, the missing file raises no exception and loading simply ends.
  EXPECT_EQ(missing, "no-such.dtd");
  EXPECT_EQ(dt->Declarations().First(), nullptr);
}

// ---------------------------------------------------------------------------
// Content models

TEST_F(DTDTest, AMixedModelRefusesARepeatedNameInAnyLetterCase) {
  TIcContentModel mixed(ckMixed, &doc);
  mixed.AddNamedParticle("b", ocOnce);
  try {
    mixed.AddNamedParticle("B", ocOnce);
    FAIL() << "no error";
  } catch (const EIcDOMException& e) {
    EXPECT_EQ(e.Code(), dom::DUPLICATE_MIXED_NAME);
    EXPECT_EQ(e.message(), "Duplicate typesdeclaration is not allowed in mixed content.");
    EXPECT_EQ(e.FullMessage(), "XML-DOM []: Duplicate typesdeclaration is not allowed in mixed content.");
  }
  // The refused "B" must leave no trace: the exception comes without a second particle having been
  // added to the group.
  EXPECT_EQ(mixed.Particles().getLength(), 1);
  // A children group may repeat names.
  TIcContentModel children(ckChildren, &doc);
  children.AddNamedParticle("b", ocOnce);
  children.AddNamedParticle("b", ocOnce);
  EXPECT_EQ(children.Particles().getLength(), 2);
}

TEST_F(DTDTest, ParticlesKeepTheirOccurrenceInTheTypeByteAndTheirGroupsKind) {
  TIcContentModel group(ckChildren, &doc);
  EXPECT_EQ(group.NodeType(), ntContentModel);
  EXPECT_EQ(group.Separator(), ',');
  EXPECT_TRUE(group.NodeName().empty());
  TIcContentModel* p = group.AddNamedParticle("x", ocZeroOrMore);
  // For a named particle NodeType() returns the occurrence and not ntContentModel, which only the
  // group reports. Code that sorts nodes by type must not expect ntContentModel for each
  // TIcContentModel.
  EXPECT_EQ(p->NodeType(), ocZeroOrMore);
  EXPECT_EQ(p->Occurrence(), ocZeroOrMore);
  EXPECT_EQ(p->ContentKind(), ckChildren);
  EXPECT_EQ(p->ParentNode(), &group);
  EXPECT_TRUE(p->IsNamedParticle());
}

// Builds a group from a compact description: names with an optional mark;
// "(" opens a nested group whose separator is its first separator met.
struct ModelCase {
  const char* Label;
  // The document is passed in rather than captured, so the table needs nothing from the fixture
  // and the loop can build each model for its own doc.
  std::function<std::unique_ptr<TIcContentModel>(TIcXMLDocument*)> Build;
  const char* Written;
};

std::unique_ptr<TIcContentModel> Group(TIcXMLDocument* d, std::uint8_t kind, char separator) {
  auto g = std::make_unique<TIcContentModel>(kind, d);
  g->SetSeparator(separator);
  return g;
}

TEST_F(DTDTest, ElementDeclarationsAreWrittenWithTheirContentModels) {
  // The expected texts fix the spacing exactly: EMPTY and ANY follow the element name after two
  // spaces, a parenthesised group after one.
  const ModelCase cases[] = {
      {"empty", [](TIcXMLDocument* d) { return Group(d, ckEmpty, ','); }, "<!ELEMENT e  EMPTY>\r\n"},
      {"any", [](TIcXMLDocument* d) { return Group(d, ckAny, ','); }, "<!ELEMENT e  ANY>\r\n"},
      {"mixed without names", [](TIcXMLDocument* d) { return Group(d, ckMixed, '|'); },
       "<!ELEMENT e (#PCDATA)>\r\n"},
      {"mixed with names",
       [](TIcXMLDocument* d) {
         // Only the element names are particles. "#PCDATA" is written because the kind is ckMixed,
         // so it also appears when the group has no particles, as in the case before.
         auto g = Group(d, ckMixed, '|');
         g->AddNamedParticle("b", ocOnce);
         g->AddNamedParticle("i", ocOnce);
         g->SetOccurrence(ocZeroOrMore);
         return g;
       },
       "<!ELEMENT e (#PCDATA|b|i)*>\r\n"},
      {"sequence with nested choice",
       [](TIcXMLDocument* d) {
         auto g = Group(d, ckChildren, ',');
         g->AddNamedParticle("a", ocOnce);
         auto inner = Group(d, ckChildren, '|');
         inner->AddNamedParticle("b", ocOnce);
         inner->AddNamedParticle("c", ocOnce);
         inner->SetOccurrence(ocOneOrMore);
         // AddParticle takes over the released group, which keeps its own separator and mark. That
         // is how "(b|c)+" can stand inside a group separated by commas.
         g->AddParticle(inner.release());
         g->AddNamedParticle("d", ocOptional);
         return g;
       },
       "<!ELEMENT e (a,(b|c)+,d?)>\r\n"},
      {"marks on names and on the group",
       [](TIcXMLDocument* d) {
         auto g = Group(d, ckChildren, '|');
         g->AddNamedParticle("a", ocZeroOrMore);
         g->AddNamedParticle("b", ocOneOrMore);
         g->SetOccurrence(ocOptional);
         return g;
       },
       "<!ELEMENT e (a*|b+)?>\r\n"},
      {"group marked once writes no mark",
       [](TIcXMLDocument* d) {
         auto g = Group(d, ckChildren, ',');
         g->AddNamedParticle("a", ocOnce);
         g->SetOccurrence(ocOnce);
         return g;
       },
       "<!ELEMENT e (a)>\r\n"},
      {"unmarked nested group",
       [](TIcXMLDocument* d) {
         auto g = Group(d, ckChildren, ',');
         auto inner = Group(d, ckChildren, ',');
         inner->AddNamedParticle("x", ocOnce);
         g->AddParticle(inner.release());
         return g;
       },
       "<!ELEMENT e ((x))>\r\n"},
  };
  for (const ModelCase& c : cases) {
    TIcElementDecl decl("e", &doc);
    decl.SetContentModel(c.Build(&doc));
    EXPECT_EQ(Written(decl), c.Written) << c.Label;
  }
  TIcElementDecl indented("e", &doc);
  indented.SetContentModel(Group(&doc, ckEmpty, ','));
  EXPECT_EQ(Written(indented, 3), "   <!ELEMENT e  EMPTY>\r\n");
  // An element declaration that never received a content model is written as ANY, so it still
  // yields a well-formed declaration.
  TIcElementDecl withoutModel("e", &doc);
  EXPECT_EQ(Written(withoutModel), "<!ELEMENT e  ANY>\r\n");
}

TEST_F(DTDTest, DeeplyNestedGroupsAreWrittenAndFreedOnASmallStack) {
  // One mebibyte shared by 100000 levels leaves about 10 bytes for each (1048576 / 100000), far
  // less than a stack frame. Writing or freeing the model with one call per level would overflow,
  // so both have to work without such recursion.
  constexpr int depth = 100000;
  testing_support::RunOnSmallStack(testing_support::OneMebibyte, [&] {
    auto decl = std::make_unique<TIcElementDecl>("e", &doc);
    auto top = std::make_unique<TIcContentModel>(ckChildren, &doc);
    TIcContentModel* group = top.get();
    // The count starts at 1 because top is already the first group. This makes exactly depth
    // groups, matching the number of parentheses expected below.
    for (int i = 1; i < depth; ++i) {
      auto inner = std::make_unique<TIcContentModel>(ckChildren, &doc);
      // The address is taken before release() gives up the pointer; group then moves down to the
      // new innermost level.
      TIcContentModel* next = inner.get();
      group->AddParticle(inner.release());
      group = next;
    }
    group->AddNamedParticle("x", ocZeroOrMore);
    group->AddNamedParticle("y", ocOnce);
    decl->SetContentModel(std::move(top));
    std::string written = Written(*decl);
    EXPECT_EQ(written, "<!ELEMENT e " + std::string(depth, '(') + "x*,y" + std::string(depth, ')') + ">\r\n");
    // The tree is freed explicitly here so that its destruction is seen to happen on the small
    // stack as part of what is tested.
    decl.reset();
  });
}

// ---------------------------------------------------------------------------
// Attribute lists, notations

TEST_F(DTDTest, AttributeListsAreWrittenOneDefinitionPerLine) {
  TIcAttListDecl list("e", &doc);
  list.AddAttDef(Make<TIcAttDef>("id", &doc, dkRequired, "", atID));
  auto* kind = Make<TIcAttDef>("kind", &doc, dkImplied, "", atEnumerated);
  auto values = std::make_unique<TIcEnumeration>(&doc);
  values->AddValue("a");
  values->AddValue("b");
  kind->SetEnumeration(std::move(values));
  list.AddAttDef(kind);
  auto* format = Make<TIcAttDef>("fmt", &doc, dkDefault, "gif", atNOTATION);
  auto notations = std::make_unique<TIcEnumeration>(&doc);
  notations->AddValue("gif");
  format->SetEnumeration(std::move(notations));
  list.AddAttDef(format);
  list.AddAttDef(Make<TIcAttDef>("v", &doc, dkFixed, "1 & <2>", atCDATA));
  list.AddAttDef(Make<TIcAttDef>("later", &doc));  // completed by nobody: CDATA #IMPLIED

  // Each definition starts on a new line at column 10. One with a value list breaks the line again
  // after its name, and each value is followed by a space, giving "(a |b )". The default "1 & <2>"
  // is written as it stands, without escaping.
  EXPECT_EQ(Written(list), "<!ATTLIST e" + Cont10 + "id ID #REQUIRED" + Cont10 + "kind" + Cont10 +
                               " (a |b ) #IMPLIED" + Cont10 + "fmt" + Cont10 + " NOTATION (gif ) \"gif\"" +
                               Cont10 + "v CDATA #FIXED \"1 & <2>\"" + Cont10 + "later CDATA #IMPLIED>\r\n");
}

TEST_F(DTDTest, DefaultsAreQuotedSoThatTheyReadBack) {
  const struct {
    const char* Default;
    const char* Written;
  } cases[] = {
      {"it's", " \"it's\""},
      {"say \"hi\"", " 'say \"hi\"'"},
      {"it's \"x\"", " \"it's &#34;x&#34;\""},  // both quotes: only an attribute value can say so
  };
  for (const auto& c : cases) {
    TIcAttDef plain("a", &doc, dkDefault, c.Default, atCDATA);
    // A plain default has no keyword before it, while a fixed one adds " #FIXED". The quoting that
    // follows must be the same for both.
    EXPECT_EQ(Written(plain), Cont10 + "a CDATA" + c.Written) << c.Default;
    TIcAttDef fixed("a", &doc, dkFixed, c.Default, atCDATA);
    EXPECT_EQ(Written(fixed), Cont10 + "a CDATA #FIXED" + c.Written) << c.Default;
  }
}

TEST_F(DTDTest, EveryAttributeTypeHasItsWord) {
  // atEnumerated and atNOTATION are left out because they are written with a value list and not as
  // a single word. The attribute list test above covers them.
  const std::pair<std::uint8_t, const char*> types[] = {
      {atID, " ID"},       {atIDREF, " IDREF"},       {atIDREFS, " IDREFS"},   {atENTITY, " ENTITY"},
      {atENTITIES, " ENTITIES"}, {atNMTOKEN, " NMTOKEN"}, {atNMTOKENS, " NMTOKENS"}, {atCDATA, " CDATA"}};
  for (auto [type, word] : types) {
    TIcAttDef def("a", &doc, dkImplied, "", type);
    EXPECT_EQ(Written(def, 3), "\r\n" + std::string(13, ' ') + "a" + word + " #IMPLIED") << word;
  }
}

TEST_F(DTDTest, NotationsWriteTheirIdentifiersOnAContinuationLine) {
  const struct {
    const char* PublicId;
    const char* SystemId;
    std::string Written;
  } cases[] = {
      {"-//G//F", "g.exe", "   <!NOTATION n\r\n" + std::string(13, ' ') + "PUBLIC \"-//G//F\" \"g.exe\">\r\n"},
      {"-//G//F", "", "   <!NOTATION n\r\n" + std::string(13, ' ') + "PUBLIC \"-//G//F\">\r\n"},
      {"", "v.exe", "   <!NOTATION n\r\n" + std::string(13, ' ') + "SYSTEM \"v.exe\">\r\n"},
      // A notation always has an identifier: neither means an empty system literal.
      {"", "", "   <!NOTATION n\r\n" + std::string(13, ' ') + "SYSTEM \"\">\r\n"},
      {"\"", "a\"b", "   <!NOTATION n\r\n" + std::string(13, ' ') + "PUBLIC '\"' 'a\"b'>\r\n"},
      {"", "'a'", "   <!NOTATION n\r\n" + std::string(13, ' ') + "SYSTEM \"'a'\">\r\n"},
  };
  // A public identifier alone is complete for a notation, so no system literal is added in the
  // second case. Each literal chooses its quotes by itself: a double quote inside switches it to
  // single quotes.
  for (const auto& c : cases) {
    TIcNotation notation("n", &doc);
    notation.SetPublicId(c.PublicId);
    notation.SetSystemId(c.SystemId);
    EXPECT_EQ(Written(notation, 3), c.Written);
  }
}

// ---------------------------------------------------------------------------
// The document type declaration

class DocTypeWriterTest : public DTDTest {
protected:
  // The tests use relative names such as "a.dtd", so the process works inside the temporary
  // folder. folder is declared before previous, so it exists by the time the body makes it the
  // current directory.
  DocTypeWriterTest() : previous(std::filesystem::current_path()) {
    std::filesystem::current_path(folder.path());
    auto* decl = Make<TIcElementDecl>("a", &doc);
    decl->SetContentModel(std::make_unique<TIcContentModel>(ckEmpty, &doc));
    dt->AddElementDecl(decl);
  }
  // The destructor body runs before the members are destroyed, so the process has left the
  // temporary folder by the time folder goes. On Windows a directory that is the current one can't
  // be removed.
  ~DocTypeWriterTest() override { std::filesystem::current_path(previous); }

  bool Exists(const std::string& name) const { return std::filesystem::exists(folder.path() / name); }
  std::string Read(const std::string& name) const { return testing_support::ReadWholeFile(folder.file(name)); }

  testing_support::TempDir folder;  // the current directory during the test
  std::filesystem::path previous;
};

TEST_F(DocTypeWriterTest, WithoutAnExternalIdentifierTheDTDIsWrittenInline) {
  EXPECT_EQ(Written(*dt), "<!DOCTYPE root [\r\n   <!ELEMENT a  EMPTY>\r\n]>\r\n");
  TIcDocumentType empty("root", &doc);
  EXPECT_EQ(Written(empty), "<!DOCTYPE root []>\r\n");
}

TEST_F(DocTypeWriterTest, CommentsInTheDTDUseTheirOwnWriter) {
  dt->AddComment(Make<TIcXMLComment>("c", &doc));
  // The comment brings its own line break and six spaces of indent but no line break after itself,
  // so "]>" follows it directly.
  EXPECT_EQ(Written(*dt), "<!DOCTYPE root [\r\n   <!ELEMENT a  EMPTY>\r\n\r\n      <!--c-->]>\r\n");
}

TEST_F(DocTypeWriterTest, ASystemIdentifierIsWrittenAsAReference) {
  dt->SetSystemId("a.dtd");
  // With a system identifier the declarations are left out of the text and the brackets stay
  // empty. As saving external files is off, they aren't written to disk either.
  EXPECT_EQ(Written(*dt), "<!DOCTYPE root SYSTEM \"a.dtd\" []>\r\n");
  EXPECT_FALSE(Exists("a.dtd"));

  doc.SetSaveExternalFiles(true);
  // Turning on saving doesn't change the text. The difference is a side effect of WriteTo: the
  // declarations go into the named file, at indent 0.
  EXPECT_EQ(Written(*dt), "<!DOCTYPE root SYSTEM \"a.dtd\" []>\r\n");
  EXPECT_EQ(Read("a.dtd"), "<!ELEMENT a  EMPTY>\r\n");
}

TEST_F(DocTypeWriterTest, APublicIdentifierIsWrittenWithTheSystemOne) {
  dt->SetPublicId("-//P//D");
  dt->SetSystemId("p.dtd");
  EXPECT_EQ(Written(*dt), "<!DOCTYPE root PUBLIC \"-//P//D\" \"p.dtd\" []>\r\n");
  // The public identifier names no file that can be made here, so the
  // external subset goes to the system identifier instead.
  doc.SetSaveExternalFiles(true);
  EXPECT_EQ(Written(*dt), "<!DOCTYPE root PUBLIC \"-//P//D\" \"p.dtd\" []>\r\n");
  EXPECT_EQ(Read("p.dtd"), "<!ELEMENT a  EMPTY>\r\n");

  // A literal holding a double quote goes in single quotes.
  doc.SetSaveExternalFiles(false);
  dt->SetSystemId("say \"p\".dtd");
  EXPECT_EQ(Written(*dt), "<!DOCTYPE root PUBLIC \"-//P//D\" 'say \"p\".dtd' []>\r\n");
  // Emptying the public identifier changes the keyword from PUBLIC to SYSTEM, while the system
  // literal and its quotes stay the same.
  dt->SetPublicId("");
  EXPECT_EQ(Written(*dt), "<!DOCTYPE root SYSTEM 'say \"p\".dtd' []>\r\n");
}

TEST_F(DocTypeWriterTest, SaveModesDecideTheForm) {
  dt->SetSystemId("a.dtd");
  // Inline takes precedence over the system identifier, which disappears from the text.
  doc.SetDTDSaveMode(dtdsave::Inline);
  EXPECT_EQ(Written(*dt), "<!DOCTYPE root [\r\n   <!ELEMENT a  EMPTY>\r\n]>\r\n");

  // This type has no identifier of its own, so when a reference is demanded a name is made from
  // the root name: "root" becomes "root.dtd".
  TIcDocumentType anonymous("root", &doc);
  anonymous.AddElementDecl(Make<TIcElementDecl>("x", &doc));
  doc.SetSaveExternalFiles(true);
  doc.SetDTDSaveMode(dtdsave::ReferenceOnly);
  EXPECT_EQ(Written(anonymous), "<!DOCTYPE root SYSTEM \"root.dtd\" []>\r\n");
  // ReferenceOnly keeps the file from being written although saving external files is on.
  // AllReferences below produces the same text and does write it.
  EXPECT_FALSE(Exists("root.dtd"));

  doc.SetDTDSaveMode(dtdsave::AllReferences);
  EXPECT_EQ(Written(anonymous), "<!DOCTYPE root SYSTEM \"root.dtd\" []>\r\n");
  EXPECT_EQ(Read("root.dtd"), "<!ELEMENT x  ANY>\r\n");
}

TEST_F(DocTypeWriterTest, WhenTheSystemIdentifierCannotBeMadeTheRootNameIsUsed) {
  dt->SetSystemId("missing-folder/a.dtd");
  doc.SetSaveExternalFiles(true);
  // The text still names the original identifier even though the declarations end up in root.dtd,
  // so the fallback can't be seen in the written document.
  EXPECT_EQ(Written(*dt), "<!DOCTYPE root SYSTEM \"missing-folder/a.dtd\" []>\r\n");
  EXPECT_EQ(Read("root.dtd"), "<!ELEMENT a  EMPTY>\r\n");
}

TEST_F(DocTypeWriterTest, WhenNoFileCanBeMadeTheErrorFollowsTheIdentifiers) {
  dt->SetSystemId("missing-folder/a.dtd");
  std::filesystem::create_directory(folder.path() / "root.dtd");  // blocks the second name too
  doc.SetSaveExternalFiles(true);
  // The stream is held here instead of calling Written(), because the text produced before the
  // exception is checked afterwards and Written() would lose it.
  rtl::TStringStream out;
  EXPECT_ANY_THROW(dt->WriteTo(out, 0));
  // The output stops before " []>": the identifiers are written first, then the external file is
  // attempted, and only after that would the brackets follow.
  EXPECT_EQ(out.DataString(), "<!DOCTYPE root SYSTEM \"missing-folder/a.dtd\"");
}

// ---------------------------------------------------------------------------
// Written DTDs read back the same

std::string ParseAndWriteDocType(const std::string& text) {
  TIcXMLParser parser;
  rtl::TStringStream input(text);
  TIcXMLDocument* doc = nullptr;
  parser.ParseStream(input, doc);
  // ParseStream hands the document back through its reference parameter and the caller has to free
  // it. Being declared after parser, owned is destroyed first, so the document never outlives the
  // parser.
  std::unique_ptr<TIcXMLDocument> owned(doc);
  rtl::TStringStream out;
  doc->DocType()->WriteTo(out, 0);
  return out.DataString();
}

TEST(DTDRoundTrip, AWrittenInternalSubsetParsesToTheSameDeclarations) {
  const char* subsets[] = {
      "<!ELEMENT doc (head?,(p|list)+,foot*)><!ELEMENT p (#PCDATA|b|i)*><!ELEMENT b (#PCDATA)>"
      "<!ELEMENT br EMPTY><!ELEMENT any ANY>",
      "<!ATTLIST p id ID #REQUIRED ref IDREF #IMPLIED refs IDREFS #IMPLIED kind (a|b|c) 'a'"
      " pic ENTITY #IMPLIED pics ENTITIES #IMPLIED tok NMTOKEN #IMPLIED toks NMTOKENS #IMPLIED"
      " fmt NOTATION (gif|png) #IMPLIED ver CDATA #FIXED '1.0'>",
      "<!NOTATION gif PUBLIC '-//G//N' 'viewer.exe'><!NOTATION png SYSTEM 'png.exe'>"
      "<!ENTITY pic SYSTEM 'pic.gif' NDATA gif><!ENTITY ext SYSTEM 'missing.ent'>",
      "<!ENTITY amp2 '&#38;amp;'><!ENTITY refs 'see &amp2; and &#60;here&#62;'>"
      "<!ENTITY % pe 'x &#37; y'><!ENTITY quote '&#34;q&#34; and &#39;'><!ENTITY nested 'a &refs; b'>",
      "<!--a comment--><?app data?><!ELEMENT doc EMPTY>",
      // Literals holding a double quote, an empty system literal, an
      // unparsed entity without a system identifier, white space from
      // character references.
      "<!NOTATION q PUBLIC '-//Q//N' 'q\"n'><!NOTATION e SYSTEM ''><!NOTATION s SYSTEM 'a\"b'>"
      "<!ENTITY pq PUBLIC '-//Q//E' 'x\"y' NDATA q><!ENTITY pe SYSTEM '' NDATA e>"
      "<!ATTLIST doc v CDATA 'say \"hi\"' w CDATA #FIXED 'x\"'>",
      "<!ENTITY ws 'a&#9;b&#10;c&#13;d&#13;&#10;e'><!ENTITY % pws '&#9;&#10;'>",
  };
  for (const char* subset : subsets) {
    // The first pass turns the subset into the writer's own form, which differs from the source in
    // spacing and quotes. That is why the results of two passes are compared, and not the result
    // with the subset.
    std::string first = ParseAndWriteDocType(std::string("<!DOCTYPE doc [") + subset + "]><doc/>");
    // The first result is already a complete DOCTYPE declaration, so adding the root element makes
    // it a document again. Anything lost or altered in reading back the written form shows up as a
    // difference.
    std::string second = ParseAndWriteDocType(first + "<doc/>");
    EXPECT_EQ(second, first) << subset;
  }
}

}  // namespace
