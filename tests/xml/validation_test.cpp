// Validation against the DTD: small documents parsed with ValidateDocument
// set, with the exact findings they give, in order.
#include "xml/validate/Validation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/SmallStackThread.h"
#include "common/TempDir.h"
#include "rtl/Stream.h"
#include "xml/model/DTDModel.h"
#include "xml/model/Document.h"
#include "xml/model/Entities.h"
#include "xml/text/Errors.h"
#include "xml/parse/XMLParser.h"

using namespace icxml;

namespace {

// Owns the parsed document together with copies of what its parse reported. Nodes runs parallel to
// Findings, so Nodes[i] is the node that Findings[i] concerns. The node pointers are borrowed from
// Doc's tree and from its DTD, so they must not be used once Doc is gone.
struct Validated {
  std::unique_ptr<TIcXMLDocument> Doc;
  bool Result = false;
  std::vector<std::string> Findings;
  std::vector<TIcXMLNode*> Nodes;
};

// Copies the message texts in list order. Because the strings are copies, a caller can compare
// them after the parser's list has been cleared or filled again by a later parse or validation.
std::vector<std::string> Messages(const TIcErrorsList& errors) {
  std::vector<std::string> messages;
  for (int i = 0; i < errors.Count(); ++i) messages.push_back(errors.Item(i)->Message);
  return messages;
}

// Parses with validation on; the parser stays assigned to the document.
Validated Validate(const std::string& text, TIcXMLParser& parser) {
  Validated v;
  parser.ValidateDocument = true;
  rtl::TStringStream stream(text);
  // ParseStream hands the document back through a raw pointer. It goes into v.Doc straight after
  // the call, so the caller's Validated frees it.
  TIcXMLDocument* doc = nullptr;
  v.Result = parser.ParseStream(stream, doc);
  v.Doc.reset(doc);
  v.Findings = Messages(parser.Errors);
  for (int i = 0; i < parser.Errors.Count(); ++i) v.Nodes.push_back(parser.Errors.Item(i)->Node);
  return v;
}

// One document and what validation must say about it. Name only labels a failure in the trace,
// Input is the whole document text, and Findings holds the full messages in the order they are
// reported. An empty Findings means that the document is valid.
struct Row {
  const char* Name;
  std::string Input;
  std::vector<std::string> Findings;
};

// A finding reduced to its text and place. The defaulted operator== compares all three members,
// which lets whole vectors of these be compared with EXPECT_EQ, so a finding with the right text
// in the wrong place still fails.
struct Placed {
  std::string Message;
  std::int32_t Line, Column;
  bool operator==(const Placed&) const = default;
};

std::vector<Placed> PlacedFindings(const TIcErrorsList& errors) {
  std::vector<Placed> placed;
  for (int i = 0; i < errors.Count(); ++i)
    placed.push_back({errors.Item(i)->Message, errors.Item(i)->Line, errors.Item(i)->Column});
  return placed;
}

// Every row is read twice: as the library reads by default, and keeping
// the layout (KeepLayout: white-space-only text stays in the tree), which
// must not change a finding. Each reading is also validated afterwards
// (ValidateDoc walks the finished tree, where the parse checks each element
// as it ends): the findings and their places must be the same.
void RunRows(const std::vector<Row>& rows) {
  for (const bool keepLayout : {false, true}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.Name) + (keepLayout ? " (layout kept)" : ""));
      TIcXMLParser parser;
      parser.KeepLayout = keepLayout;
      // A new parser is made for each row and each layout setting, so no findings or options carry
      // over. KeepLayout has to be set before this call, because the call already reads and
      // validates the document.
      Validated v = Validate(row.Input, parser);
      EXPECT_EQ(v.Findings, row.Findings);
      EXPECT_EQ(v.Result, row.Findings.empty());
      // This copy has to be taken before ValidateDoc runs, since that call puts its own findings
      // into the same parser.Errors. The two lists being equal also shows that ValidateDoc starts
      // from an empty list: if it appended, a row with one finding would end with two.
      const std::vector<Placed> whileReading = PlacedFindings(parser.Errors);
      EXPECT_EQ(parser.ValidateDoc(v.Doc.get()), row.Findings.empty());
      EXPECT_EQ(PlacedFindings(parser.Errors), whileReading);
      v.Doc->AssignParser(nullptr);
    }
  }
}

// A document whose DTD is the internal subset given.
std::string Doc(const std::string& root, const std::string& subset, const std::string& body) {
  return "<!DOCTYPE " + root + " [" + subset + "]>" + body;
}

// An unfinished opening: a row completes it with the element name and the rest, so El + "e\"]:
// ..." reads [Element "e"]: ... There is no colon after the word Element here, while messages that
// also name an attribute do have one.
const std::string El = "[Element \"";
// Builds the opening of a message about an attribute value: Prefix("e", "id", "x") gives [Element:
// "e" Attribute: "id" Value: "x"]: with a blank at the end, ready for the message text. Findings
// about a missing or undeclared attribute have no Value part, so the rows write those out in full.
std::string Prefix(const std::string& element, const std::string& attribute, const std::string& value) {
  return "[Element: \"" + element + "\" Attribute: \"" + attribute + "\" Value: \"" + value + "\"]: ";
}

TEST(Validation, DocumentTypeChecks) {
  // Each declaration of a repeated element name gets one finding for each other declaration of
  // that name. In the row with four declarations, three are named exactly "a", which gives 3 * 2 =
  // 6 findings; "A" counts as another name and adds none. Notation names are compared exactly too,
  // so GIF is undeclared although gif is declared.
  RunRows({
      {"valid", Doc("a", "<!ELEMENT a EMPTY>", "<a/>"), {}},
      {"root name compared exactly, declaration found ignoring case",
       Doc("Root", "<!ELEMENT Root EMPTY>", "<root/>"),
       {"[DTD]: Root name \"Root\" in declaration does not match root name \"root\" in document."}},
      {"an element declared twice: one finding per declaration",
       Doc("a", "<!ELEMENT a EMPTY><!ELEMENT b EMPTY><!ELEMENT a ANY>", "<a/>"),
       {"[DTD]: Element \"a\" is declared more than once.", "[DTD]: Element \"a\" is declared more than once."}},
      {"three times: k(k-1) findings, names compared exactly",
       Doc("a", "<!ELEMENT a EMPTY><!ELEMENT a ANY><!ELEMENT A ANY><!ELEMENT a EMPTY>", "<a/>"),
       std::vector<std::string>(6, "[DTD]: Element \"a\" is declared more than once.")},
      {"unparsed entity with an undeclared notation",
       Doc("a", "<!ELEMENT a EMPTY><!NOTATION gif SYSTEM 'viewer'><!ENTITY p SYSTEM 'p.gif' NDATA gif>"
                "<!ENTITY q SYSTEM 'q.png' NDATA png><!ENTITY r SYSTEM 'r.png' NDATA GIF>",
           "<a/>"),
       {"[Unparsed entity declaration: \"q\"]: Notation name \"png\" is not declared.",
        "[Unparsed entity declaration: \"r\"]: Notation name \"GIF\" is not declared."}},
  });
}

TEST(Validation, ElementContent) {
  // The names are chosen for the rows: c is declared but listed in neither m nor s, so it can be
  // an unlisted child without also being undeclared. The names v, w, x, y and z are left
  // undeclared on purpose, and mi lists "B" in upper case so that a child <b/> has to match it
  // without regard to case.
  const std::string decls =
      "<!ELEMENT e EMPTY><!ELEMENT any ANY><!ELEMENT m (#PCDATA|b)*><!ELEMENT mi (#PCDATA|B)*>"
      "<!ELEMENT s (a,b)><!ELEMENT a (#PCDATA)><!ELEMENT b (#PCDATA)><!ELEMENT c EMPTY>";
  // Wraps the body in an r declared as ANY, so the wrapper accepts whatever it holds and the
  // findings come only from the elements inside it.
  auto doc = [&](const std::string& body) { return Doc("r", "<!ELEMENT r ANY>" + decls, "<r>" + body + "</r>"); };
  const std::string emptyContent = El + "e\"]: Element declared as EMPTY can not have a content.";
  // The two complaints about element content are independent. This one is for character data where
  // only elements may stand, the next one for child elements that do not fit the model.
  // <s><a/><b/>t</s> gives only this one, <s><a/></s> only the other, and <s><![CDATA[x]]><b/></s>
  // gives both, this one first.
  const std::string childrenImproper = El + "s\"]: Element declared as CHILDREN has improper content.";
  const std::string mismatch = El + "s\"]: Content of the element does not match its declaration.";
  // In the rows with sp and ws the difference is where the blank comes from. '&#38;#32;' leaves
  // the reference &#32; in the entity's text, and a character reference counts as character data,
  // so (a,b) refuses it. The entity ws holds a plain blank, which counts as white space between
  // children and is allowed. An EMPTY element accepts neither kind.
  RunRows({
      {"EMPTY with nothing", doc("<e></e><e/>"), {}},
      {"EMPTY with a comment or an instruction", doc("<e><!--c--></e><e><?p x?></e>"), {emptyContent, emptyContent}},
      {"EMPTY with white space or an empty entity, which the tree leaves out",
       Doc("r", "<!ELEMENT r ANY><!ENTITY none ''>" + decls, "<r><e> \n</e><e>&none;</e><e>&#32;</e></r>"),
       {emptyContent, emptyContent, emptyContent}},
      {"EMPTY with text", doc("<e>t</e>"), {emptyContent}},
      {"EMPTY with CDATA", doc("<e><![CDATA[x]]></e>"), {emptyContent}},
      {"EMPTY with a child, which is still validated", doc("<e><z/></e>"),
       {emptyContent, El + "z\"]: Element is not declared."}},
      {"ANY", doc("<any>t<a/><?p?><![CDATA[x]]><c/></any>"), {}},
      {"MIXED accepts text and listed children, names ignoring case",
       doc("<m>t<b/>u<![CDATA[v]]><b>w</b></m><mi><b/></mi>"), {}},
      {"MIXED with an unlisted child", doc("<m><b/><c/><b/></m>"),
       {El + "c\"]: Element is not declared as a child of \"m\"."}},
      {"MIXED with comments and instructions anywhere", doc("<m><?p?>t<!--c--><b/><?q?></m>"), {}},
      {"CHILDREN in order, comments allowed", doc("<s><a/><!--c--><b/></s>"), {}},
      {"CHILDREN with a wrong child", doc("<s><a/><c/></s>"), {mismatch}},
      {"CHILDREN with a left-over child", doc("<s><a/><b/><c/></s>"), {mismatch}},
      {"CHILDREN missing a child", doc("<s><a/></s>"), {mismatch}},
      {"CHILDREN with text but matching children", doc("<s><a/><b/>t</s>"), {childrenImproper}},
      {"CHILDREN with a character reference to white space, directly or through an entity",
       Doc("r", "<!ELEMENT r ANY><!ENTITY sp '&#38;#32;'>" + decls, "<r><s><a/>&#32;<b/></s><s><a/>&sp;<b/></s></r>"),
       {childrenImproper, childrenImproper}},
      {"CHILDREN with white space between children, also from an entity's text",
       Doc("r", "<!ELEMENT r ANY><!ENTITY ws ' '>" + decls, "<r><s>\n <a/>&ws;<b/>\n</s></r>"), {}},
      {"markup from an entity leaves no character data behind",
       Doc("r", "<!ELEMENT r ANY><!ENTITY ab '<a/><b/>'>" + decls, "<r><s>&ab;</s></r>"), {}},
      {"markup from an entity is checked where it stands, with everything in it",
       Doc("r", "<!ELEMENT r ANY><!ENTITY xy '<x><y/></x>t'>" + decls, "<r><s><a/>&xy;<b/></s><w/>&xy;<v/></r>"),
       {childrenImproper, mismatch, El + "x\"]: Element is not declared.", El + "y\"]: Element is not declared.",
        El + "w\"]: Element is not declared.", El + "x\"]: Element is not declared.",
        El + "y\"]: Element is not declared.", El + "v\"]: Element is not declared."}},
      {"CHILDREN with CDATA and a wrong child", doc("<s><![CDATA[x]]><b/></s>"), {childrenImproper, mismatch}},
      {"CHILDREN with an instruction between children", doc("<s><?p?><a/><?p?><b/><!--c--></s>"), {}},
      // The children of an element are matched as they come, while the
      // elements in it match their own.
      {"CHILDREN inside CHILDREN, each matched on its own",
       Doc("r", "<!ELEMENT r ANY><!ELEMENT o (s,c?)><!ENTITY sab '<s><a/><b/></s>'>" + decls,
           "<r><o><s><a/><b/></s><c/></o><o><s><a/></s><c/></o><o><s><a/><b/></s><s><a/><b/></s></o>"
           "<o>&sab;<c/></o><o><s>&sab;</s></o></r>"),
       {mismatch, El + "o\"]: Content of the element does not match its declaration.", mismatch}},
      {"undeclared elements: the walk goes on in document order", doc("<x><y/><a>t</a></x><z/>"),
       {El + "x\"]: Element is not declared.", El + "y\"]: Element is not declared.",
        El + "z\"]: Element is not declared."}},
  });
}

TEST(Validation, AttributePresenceAndDeclaration) {
  // The element n has no attribute list at all, while e has two required attributes with an
  // optional one between them. When both required ones are missing, the findings follow this
  // definition order: req, then id2.
  const std::string decls =
      "<!ELEMENT r ANY><!ELEMENT e EMPTY><!ELEMENT n EMPTY>"
      "<!ATTLIST e req CDATA #REQUIRED opt CDATA #IMPLIED id2 CDATA #REQUIRED>";
  auto doc = [&](const std::string& body) { return Doc("r", decls, "<r>" + body + "</r>"); };
  // Two different comparisons meet in the row with REQ='1'. The definition is looked up without
  // regard to case, so REQ is not reported as undeclared. The presence of a required attribute is
  // tested with the exact name, so req still counts as missing. That gives one finding, not two
  // and not none.
  RunRows({
      {"all there", doc("<e req='1' id2='2'/>"), {}},
      {"element without an attribute-list declaration: every attribute undeclared", doc("<n x='1' xml:lang='en'/>"),
       {"[Element: \"n\" Attribute: \"x\"]: Attribute is not declared.",
        "[Element: \"n\" Attribute: \"xml:lang\"]: Attribute is not declared."}},
      {"missing #REQUIRED, in definition order", doc("<e opt='1'/>"),
       {"[Element: \"e\" Attribute: \"req\"]: Element does not contain #REQUIRED attribute.",
        "[Element: \"e\" Attribute: \"id2\"]: Element does not contain #REQUIRED attribute."}},
      {"undeclared attribute", doc("<e req='1' zz='2' id2='3'/>"),
       {"[Element: \"e\" Attribute: \"zz\"]: Attribute is not declared."}},
      {"presence is exact, the definition is found ignoring case", doc("<e REQ='1' id2='2'/>"),
       {"[Element: \"e\" Attribute: \"req\"]: Element does not contain #REQUIRED attribute."}},
      {"on the root element, whose content is checked first",
       Doc("r", "<!ELEMENT r EMPTY><!ATTLIST r a CDATA #REQUIRED>", "<r>t</r>"),
       {El + "r\"]: Element declared as EMPTY can not have a content.",
        "[Element: \"r\" Attribute: \"a\"]: Element does not contain #REQUIRED attribute."}},
  });
}

TEST(Validation, AttributeValuesByType) {
  // The entities pic and pic2 are unparsed, while txt is an ordinary text entity, so an ENTITY
  // value naming txt must fail although the name is declared. The token "Three" has a capital so
  // that the exact comparison of enumerated values can be seen. The two #FIXED attributes may be
  // left out of the tag without a finding.
  const std::string decls =
      "<!ELEMENT r ANY><!ELEMENT e EMPTY>"
      "<!NOTATION gif SYSTEM 'v'><!NOTATION png SYSTEM 'w'>"
      "<!ENTITY pic SYSTEM 'p.gif' NDATA gif><!ENTITY pic2 SYSTEM 'q.png' NDATA png><!ENTITY txt 'text'>"
      "<!ATTLIST e nm NMTOKEN #IMPLIED nms NMTOKENS #IMPLIED en (one|two|Three) #IMPLIED"
      " no NOTATION (gif|png) #IMPLIED ent ENTITY #IMPLIED ents ENTITIES #IMPLIED"
      " ref IDREF #IMPLIED refs IDREFS #IMPLIED c CDATA #IMPLIED"
      " fx NMTOKEN #FIXED '1' fc CDATA #FIXED 'A b'>";
  auto doc = [&](const std::string& attrs) { return Doc("r", decls, "<r><e " + attrs + "/></r>"); };
  auto e = [](const std::string& attr, const std::string& value) { return Prefix("e", attr, value); };
  // The checks of one value add up. ent='1x' is reported once for its form and once because no
  // such entity exists. For ents='pic nope pic2 txt' the form is right, and the names nope and txt
  // each give a finding that quotes the whole value. The texts are compared character by
  // character, including the blank before the full stop in "production .", so changing a message
  // means changing it here too.
  RunRows({
      {"good values of every type",
       doc("nm='a-1' nms=' x  y.z ' en='Three' no='png' ent='pic' ents='pic pic2' c='&lt;any&gt;' fx='1' fc='A b'"),
       {}},
      {"NMTOKEN", doc("nm='a b'"), {e("nm", "a b") + "Attribute's value doesn't match NMTOKEN production ."}},
      {"NMTOKENS", doc("nms='a,b'"), {e("nms", "a,b") + "Attribute's value doesn't match TOKENS production ."}},
      {"enumerated values compare exactly", doc("en='three'"),
       {e("en", "three") + "Improper value of an enumerated attribute."}},
      {"NOTATION value not listed", doc("no='jpg'"), {e("no", "jpg") + "Improper value of an enumerated attribute."}},
      {"ENTITY naming a parsed entity", doc("ent='txt'"),
       {e("ent", "txt") + "The value of an ENTITY Attribute matches a nonexisting unparsed entity."}},
      {"ENTITY names compare exactly", doc("ent='Pic'"),
       {e("ent", "Pic") + "The value of an ENTITY Attribute matches a nonexisting unparsed entity."}},
      {"ENTITY not a name", doc("ent='1x'"),
       {e("ent", "1x") + "Attribute's value doesn't match NAME production .",
        e("ent", "1x") + "The value of an ENTITY Attribute matches a nonexisting unparsed entity."}},
      {"ENTITIES: one finding per missing name", doc("ents='pic nope pic2 txt'"),
       {e("ents", "pic nope pic2 txt") + "The value of an ENTITY Attribute matches a nonexisting unparsed entity.",
        e("ents", "pic nope pic2 txt") + "The value of an ENTITY Attribute matches a nonexisting unparsed entity."}},
      {"ENTITIES not names", doc("ents='pic 2'"),
       {e("ents", "pic 2") + "Attribute's value doesn't match NAMES production .",
        e("ents", "pic 2") + "The value of an ENTITY Attribute matches a nonexisting unparsed entity."}},
      {"#FIXED mismatch, then the type check", doc("fx='2 3'"),
       {e("fx", "2 3") + "Attribute's value doesn't match the default value \"1\".",
        e("fx", "2 3") + "Attribute's value doesn't match NMTOKEN production ."}},
      {"#FIXED compares exactly", doc("fc='a b'"), {e("fc", "a b") + "Attribute's value doesn't match the default value \"A b\"."}},
      {"findings follow the attributes' order", doc("nm='?' c='x' en='four'"),
       {e("nm", "?") + "Attribute's value doesn't match NMTOKEN production .",
        e("en", "four") + "Improper value of an enumerated attribute."}},
  });
}

TEST(Validation, IdsAndReferences) {
  // The element two is declared here, but its attributes are added only by badIdDecls below. That
  // keeps the rows made with doc free of findings about the DTD, while those made with badIdDoc
  // carry three of them.
  const std::string decls =
      "<!ELEMENT r ANY><!ELEMENT e ANY><!ELEMENT two EMPTY><!ELEMENT f EMPTY>"
      "<!ATTLIST e id ID #IMPLIED ref IDREF #IMPLIED refs IDREFS #IMPLIED>";
  auto doc = [&](const std::string& body) { return Doc("r", decls, "<r>" + body + "</r>"); };
  // Declarations that break the rules for ID attributes, each reported once
  // for the DTD and again for every attribute they apply to.
  const std::string badIdDecls = "<!ATTLIST two a ID #REQUIRED b ID #IMPLIED c ID #IMPLIED><!ATTLIST f id ID 'x'>";
  auto badIdDoc = [&](const std::string& body) { return Doc("r", decls + badIdDecls, "<r>" + body + "</r>"); };
  // The findings that badIdDecls gives before any element is looked at. On two, the first ID
  // attribute a is accepted, and b and c are each reported for coming after it. On f the ID
  // attribute has the default 'x', where only #IMPLIED or #REQUIRED is allowed.
  const std::vector<std::string> badIdFindings = {
      "[Element: \"two\" Attribute: \"b\"]: Element type already has an attribute of type ID.",
      "[Element: \"two\" Attribute: \"c\"]: Element type already has an attribute of type ID.",
      "[Element: \"f\" Attribute: \"id\"]: An ID attribute must have a declared default of #IMPLIED or #REQUIRED."};
  // Puts the three declaration findings in front of the row's own, since findings about the DTD
  // come before those about the body. The vector is taken by value, so the insertion changes only
  // this call's copy.
  auto withBadIds = [&](std::vector<std::string> findings) {
    findings.insert(findings.begin(), badIdFindings.begin(), badIdFindings.end());
    return findings;
  };
  auto e = [](const std::string& attr, const std::string& value) { return Prefix("e", attr, value); };
  const std::string dup = "Attribute's value of type ID appears more than once.";
  // This finding is given once for each ordered pair of ID attributes on one element. An element
  // with a, b and c all of type ID therefore gets 3 * 2 = 6 of them, and they name the element,
  // not the attributes.
  const std::string moreThanOne = "[Element: \"two\"]: Element has more than one attribute of type ID.";
  const std::string dangling = "The value of an IDREF Attribute matches the value of a nonexisting ID attribute.";
  // The row with the entity m shows the counting. &m; is expanded twice and the body has one more
  // id='m', so three attributes share the value and each is reported twice, 3 * 2 = 6. Each
  // expansion also brings a ref='n' that nothing answers, which makes 8 findings. They are listed
  // at their elements' places in the document, although a repeated ID is only known after the
  // later one has been read.
  RunRows({
      {"references forward and backward", doc("<e ref='b'/><e id='a'><e id='b' refs=' a  b '/></e><e ref='a'/>"), {}},
      {"two IDs with one value: one finding each", doc("<e id='x'/><e><e id='x'/></e><e id='y'/>"),
       {e("id", "x") + dup, e("id", "x") + dup}},
      {"three: two findings each", doc("<e id='x'/><e id='x'/><e id='x'/>"),
       std::vector<std::string>(6, e("id", "x") + dup)},
      {"a repeated ID's first finding stays ahead of a reference met in between",
       doc("<e id='x'/><e ref='nope'/><e id='x'/>"), {e("id", "x") + dup, e("ref", "nope") + dangling, e("id", "x") + dup}},
      {"an element's findings come before those of the elements in it",
       doc("<e id='x' ref='nope'><e id='x' ref='y'><e id='y' zz='1'/></e></e>"),
       {e("id", "x") + dup, e("ref", "nope") + dangling, e("id", "x") + dup,
        "[Element: \"e\" Attribute: \"zz\"]: Attribute is not declared."}},
      {"IDs and references in markup from an entity",
       Doc("r", decls + "<!ENTITY m \"<e id='m' ref='n'/>\">", "<r><e ref='m'/>&m;<e id='m'/>&m;</r>"),
       {e("id", "m") + dup, e("id", "m") + dup, e("ref", "n") + dangling, e("id", "m") + dup, e("id", "m") + dup,
        e("id", "m") + dup, e("id", "m") + dup, e("ref", "n") + dangling}},
      {"IDs compare exactly", doc("<e id='x'/><e id='X' ref='x'/>"), {}},
      {"ID not a name", doc("<e id='1a'/>"), {e("id", "1a") + "Attribute's value doesn't match NAME production ."}},
      {"dangling IDREF", doc("<e id='a' ref='b'/>"), {e("ref", "b") + dangling}},
      {"IDREF not a name", doc("<e ref='1a'/>"),
       {e("ref", "1a") + "Attribute's value doesn't match NAME production .", e("ref", "1a") + dangling}},
      {"IDREFS: one finding per missing name, each with the whole value", doc("<e id='x' refs='x y z'/>"),
       {e("refs", "x y z") + dangling, e("refs", "x y z") + dangling}},
      {"IDREFS not names", doc("<e id='x' refs='x 2'/>"),
       {e("refs", "x 2") + "Attribute value doesn't match NAMES production .", e("refs", "x 2") + dangling}},
      {"declarations alone", badIdDoc(""), badIdFindings},
      {"IDs of an element type with several ID attributes: k(k-1) findings",
       badIdDoc("<two a='p' b='q' c='s'/>"),
       withBadIds(std::vector<std::string>(6, moreThanOne))},
      {"an ID with a default value", badIdDoc("<f id='z'/>"), withBadIds({badIdFindings[2]})},
      {"an ID default is not an attribute", badIdDoc("<f/><e ref='x'/>"), withBadIds({e("ref", "x") + dangling})},
      {"findings that need every ID keep their place among the others",
       badIdDoc("<e ref='nope'/><zz/><two a='x' b='y' c='z'/><e id='x'/>"),
       withBadIds({e("ref", "nope") + dangling, El + "zz\"]: Element is not declared.", Prefix("two", "a", "x") + dup,
                   moreThanOne, moreThanOne, moreThanOne, moreThanOne, moreThanOne, moreThanOne,
                   e("id", "x") + dup})},
  });
}

TEST(Validation, DeclarationsKeepTheirOwnRules) {
  // The body is a bare <r/> without attributes, so what a row reports comes from the
  // attribute-list declaration itself. The notation gif and the unparsed entity pic are declared
  // because some of the defaults name them.
  auto doc = [](const std::string& attList) {
    return Doc("r", "<!ELEMENT r ANY><!NOTATION gif SYSTEM 'v'><!ENTITY pic SYSTEM 'p' NDATA gif>" + attList, "<r/>");
  };
  // Defaults are checked against the type when they are declared, not when they are used. An IDREF
  // default such as 'x' only has to be a name: the first row is valid although no element has that
  // ID. '34' fails because a name cannot begin with a digit.
  auto notOfType = [](const std::string& attr, const std::string& value) {
    return Prefix("r", attr, value) + "Default value doesn't match the declared type.";
  };
  auto repeated = [](const std::string& attr, const std::string& token) {
    return "[Element: \"r\" Attribute: \"" + attr + "\"]: Token \"" + token +
           "\" appears more than once in the enumeration.";
  };
  // A default gets one finding however many of its tokens are wrong: '1 2' for ENTITIES is
  // reported once, unlike a value written in an element, where each missing entity has its own
  // finding.
  RunRows({
      {"defaults of every type that fit it, blanks at the ends of tokens allowed",
       doc("<!ATTLIST r a IDREF 'x' b IDREFS ' x y ' c ENTITY 'pic' d NMTOKEN ' 1 ' e NMTOKENS '1 2'"
           " f (p|q) 'q' g NOTATION (gif) 'gif' h NMTOKEN #FIXED 'z' i CDATA '&lt;'>"),
       {}},
      {"defaults that do not fit, #FIXED ones included",
       doc("<!ATTLIST r a IDREF '34' b ENTITIES '1 2' c NMTOKEN 'a b' d (p|q) 'z' e NMTOKENS #FIXED ','>"),
       {notOfType("a", "34"), notOfType("b", "1 2"), notOfType("c", "a b"), notOfType("d", "z"),
        notOfType("e", ",")}},
      {"a token repeated in an enumeration or a notation list",
       doc("<!ATTLIST r a (one|two|one) #IMPLIED b NOTATION (gif|gif) #IMPLIED>"),
       {repeated("a", "one"), repeated("b", "gif")}},
  });
}

// A name repeated in a mixed-content list is a finding in the strict
// reading; the lenient one keeps refusing the declaration.
TEST(Validation, RepeatedMixedContentNames) {
  // The name a stands twice in the list with b between them, so the repetition has to be found
  // among all the names, not only among neighbours. The body <r><a/></r> fits the declaration and
  // adds no finding of its own.
  const std::string text = Doc("r", "<!ELEMENT r (#PCDATA|a|b|a)*><!ELEMENT a EMPTY><!ELEMENT b EMPTY>", "<r><a/></r>");
  TIcXMLParser strict;
  strict.StandardXML = true;
  Validated v = Validate(text, strict);
  EXPECT_EQ(v.Findings,
            std::vector<std::string>{El + "r\"]: Element \"a\" appears more than once in the mixed content declaration."});
  EXPECT_FALSE(v.Result);
  v.Doc->AssignParser(nullptr);

  // Validation is switched on here as well, which shows that the lenient reading throws instead of
  // recording a finding. The parser is used directly, without the helper, because the call is
  // expected not to return normally.
  TIcXMLParser lenient;
  lenient.ValidateDocument = true;
  rtl::TStringStream stream(text);
  TIcXMLDocument* doc = nullptr;
  EXPECT_THROW(lenient.ParseStream(stream, doc), EIcDOMException);
  // Deleting a null pointer does nothing, so this line is right whether or not ParseStream had
  // already set doc before it threw.
  delete doc;
}

// A standalone document must mean the same without its external subset.
TEST(Validation, StandaloneDocumentsDoNotLeanOnExternalDeclarations) {
  testing_support::TempDir dir;
  // The attributes cover the different external cases: d and f have defaults, t has no default but
  // its type NMTOKENS changes how blanks in a value are treated, and c is CDATA without a default,
  // so nothing about it depends on the declaration.
  dir.write("ext.dtd",
            "<!ELEMENT r (e*)><!ELEMENT e EMPTY>"
            "<!ATTLIST e d CDATA 'x' t NMTOKENS #IMPLIED f CDATA #FIXED 'y' c CDATA #IMPLIED>");
  // Numbers the files doc1.xml, doc2.xml and so on. The files of all rows are written while the
  // rows are built and read only later, twice each, so a shared name would leave every row with
  // the last text written.
  int files = 0;
  // Writes the document beside ext.dtd, so that the relative name 'ext.dtd' can be found, and
  // returns the path. The internal subset gives the attribute i its own default 'z'. No row writes
  // i in a tag, and none expects a finding for it, because a default declared inside the document
  // does not depend on another file.
  auto doc = [&](const char* standalone, const std::string& body) {
    return dir.write("doc" + std::to_string(++files) + ".xml",
                     std::string("<?xml version='1.0' standalone='") + standalone +
                         "'?><!DOCTYPE r SYSTEM 'ext.dtd' [<!ATTLIST e i NMTOKEN 'z'><!ENTITY ws ' '>]>" + body);
  };
  // Begins with the quote and bracket that close a prefix, so a row writes "[Element: \"e\"
  // Attribute: \"d" and appends this text.
  const std::string defaulted = "\"]: The document is standalone, but the attribute's default comes from an external declaration.";
  // Like Row, but File is the path of a document on disk and not its text, because the external
  // subset is found relative to the document.
  struct StandaloneRow {
    const char* Name;
    std::string File;
    std::vector<std::string> Findings;
  };
  // In the row with t=' a  b ' the type NMTOKENS reduces the value to "a b", so the external
  // declaration changes what is read, and the message quotes the reduced value. c=' c ' is CDATA
  // and keeps its blanks, so it is not reported. In the white-space row there is white space both
  // before and after e, yet the element r gets only one finding.
  const std::vector<StandaloneRow> rows = {
      {"every externally defaulted attribute given, values as normalised", doc("yes", "<r><e d='1' f='y' t='a b'/></r>"),
       {}},
      {"defaults taken from the external subset, not from the internal one", doc("yes", "<r><e/></r>"),
       {"[Element: \"e\" Attribute: \"d" + defaulted, "[Element: \"e\" Attribute: \"f" + defaulted}},
      {"a value the external declaration normalises",
       doc("yes", "<r><e d='1' f='y' t=' a  b ' c=' c '/></r>"),
       {Prefix("e", "t", "a b") +
        "The document is standalone, but an external declaration changes the value by normalisation."}},
      {"white space in element content declared externally", doc("yes", "<r>\n <e d='1' f='y'/>\n</r>"),
       {El + "r\"]: The document is standalone, but white space stands in element content declared externally."}},
      {"white space an internal entity gives is not written in the element",
       doc("yes", "<r>&ws;<e d='1' f='y'/>&ws;</r>"), {}},
      {"not standalone: all of it is fine", doc("no", "<r>\n <e t=' a  b '/>\n</r>"), {}},
  };
  // Each row also keeping the layout, which must not change a finding.
  for (const bool keepLayout : {false, true}) {
    for (const StandaloneRow& row : rows) {
      SCOPED_TRACE(std::string(row.Name) + (keepLayout ? " (layout kept)" : ""));
      TIcXMLParser parser;
      parser.KeepLayout = keepLayout;
      parser.ValidateDocument = true;
      TIcXMLDocument* document = nullptr;
      // Unlike RunRows, the rows are read with ParseFile. The document is put under a unique_ptr
      // right after the call, before the checks, so it is freed whichever of them fail.
      const bool result = parser.ParseFile(row.File, document);
      std::unique_ptr<TIcXMLDocument> owned(document);
      EXPECT_EQ(Messages(parser.Errors), row.Findings);
      EXPECT_EQ(result, row.Findings.empty());
      if (owned) owned->AssignParser(nullptr);
    }
  }
}

// White-space-only text in the tree (a reading that keeps the layout, or a
// tree built in code) is white space to validation: allowed in element
// content, content of an EMPTY element, also when the document is
// validated after it was read.
TEST(Validation, BlankTextInTheTreeIsWhiteSpace) {
  // ValidateDocument is left off, so ParseStream can succeed on this invalid document and the
  // findings come only from the later ValidateDoc call.
  TIcXMLParser parser;
  parser.KeepLayout = true;
  rtl::TStringStream stream(Doc("r", "<!ELEMENT r (s,e)><!ELEMENT s (a,b)><!ELEMENT a EMPTY><!ELEMENT b EMPTY>"
                                     "<!ELEMENT e EMPTY>",
                                "<r>\n <s>\n  <a/> <b/>\n </s>\n <e> </e>\n</r>"));
  TIcXMLDocument* document = nullptr;
  ASSERT_TRUE(parser.ParseStream(stream, document));
  std::unique_ptr<TIcXMLDocument> owned(document);
  // Only the blank in <e> </e> is reported. The line breaks and blanks in r and s, which are also
  // text nodes in this reading, stand between the children of element content and are allowed
  // there.
  EXPECT_FALSE(parser.ValidateDoc(document));
  EXPECT_EQ(Messages(parser.Errors),
            std::vector<std::string>{El + "e\"]: Element declared as EMPTY can not have a content."});

  // The same white space added in code.
  TIcXMLElement* s = document->DocumentElement()->FirstChildElement();
  ASSERT_EQ(s->NodeName(), "s");
  // release() gives up the unique_ptr's ownership, so the node belongs to the tree from here on.
  // Without it the node would be freed at the end of the statement while s still pointed to it.
  s->appendChild(document->createTextNode("\t").release());
  // e is emptied before the next check: RemoveChild hands back the detached node, and the loop
  // deletes it. With the blank gone the document is valid although s has just received a tab,
  // which shows that the added text does not disturb the model (a,b). Putting "\r\n" into e then
  // makes it invalid again.
  TIcXMLElement* e = s->NextSiblingElement();
  while (e->ChildNodes().First()) delete e->RemoveChild(e->ChildNodes().First());
  EXPECT_TRUE(parser.ValidateDoc(document));
  e->appendChild(document->createTextNode("\r\n").release());
  EXPECT_FALSE(parser.ValidateDoc(document));
  owned->AssignParser(nullptr);
}

TEST(Validation, NotationListsAreCheckedForEveryAttribute) {
  TIcXMLParser parser;
  Validated v = Validate(Doc("r",
                             "<!ELEMENT r ANY><!ELEMENT e EMPTY><!NOTATION gif SYSTEM 'v'>"
                             "<!ATTLIST e no NOTATION (gif|svg) #IMPLIED>",
                             "<r><e no='gif'/><e/><e no='svg'/></r>"),
                         parser);
  // The finding concerns the declaration's list, not the value chosen. It is reported once for
  // each attribute of this type that stands in the body: no='gif' gives one although gif is
  // declared, no='svg' gives one, and the e without the attribute gives none.
  const std::string undeclared = "[DTD]: Notation name \"svg\" is not declared.";
  EXPECT_EQ(v.Findings, (std::vector<std::string>{undeclared, undeclared}));
  // An assertion that ends the test, since the lines below index into Nodes and would read past
  // its end if there were fewer than two findings.
  ASSERT_EQ(v.Nodes.size(), 2u);
  // The finding concerns the value in the declaration's list.
  EXPECT_EQ(v.Nodes[0]->NodeType(), ntEnumerationValue);
  EXPECT_EQ(v.Nodes[0]->NodeName(), "svg");
  // Both findings point to the same node, the one in the declaration, and not to the two
  // attributes that led to them.
  EXPECT_EQ(v.Nodes[0], v.Nodes[1]);
}

TEST(Validation, FindingsCarryWhereTheirNodeBegins) {
  // Places holds one line and column pair per finding, in the order of the findings. Both numbers
  // count from 1. The messages themselves are left to the other tests.
  struct PlaceRow {
    const char* Name;
    std::string Input;
    std::vector<std::pair<int, int>> Places;  // line and column per finding
  };
  const std::vector<PlaceRow> rows = {
      {"document type", "\n<!DOCTYPE R [\n<!ELEMENT r EMPTY>]><r/>", {{2, 1}}},
      {"element declared twice", "<!DOCTYPE a [\n<!ELEMENT a EMPTY>\n\n  <!ELEMENT\na ANY>]><a/>", {{2, 1}, {4, 3}}},
      {"unparsed entity", "<!DOCTYPE a [<!ELEMENT a EMPTY>\n<!ENTITY e 'x\ny'>\n<!ENTITY q SYSTEM 'q' NDATA png>]><a/>",
       {{4, 1}}},
      {"notation list value, and an element of the body",
       "<!DOCTYPE r [<!ELEMENT r ANY>\n<!ATTLIST r\n n NOTATION (svg) #IMPLIED>]>\n<r n='svg'><x/></r>",
       {{2, 1}, {4, 12}}},
      {"attribute values, the second on its own line",
       "<!DOCTYPE r [<!ELEMENT r EMPTY><!ATTLIST r a (x) #IMPLIED b (y) #IMPLIED>]>\n<r a='z'\n   b='w'/>",
       {{2, 4}, {3, 4}}},
      {"checks that wait for every ID: a repeated ID and a dangling reference",
       "<!DOCTYPE r [<!ELEMENT r ANY><!ATTLIST r i ID #IMPLIED f IDREF #IMPLIED>]>\n<r i='a'>\n <r i='a' f='b'/></r>",
       {{2, 4}, {3, 5}, {3, 11}}},
  };
  for (const PlaceRow& row : rows) {
    SCOPED_TRACE(row.Name);
    TIcXMLParser parser;
    // Giving the document a name makes the check of an empty SourceName below meaningful: findings
    // in the document's own text stay unnamed even when the parser knows what the document is
    // called.
    parser.SourceName = "doc.xml";
    Validated v = Validate(row.Input, parser);
    std::vector<std::pair<int, int>> places;
    for (int i = 0; i < parser.Errors.Count(); ++i) {
      const TIcError* finding = parser.Errors.Item(i);
      places.emplace_back(finding->Line, finding->Column);
      // Only declarations read from another file name it.
      EXPECT_EQ(finding->SourceName, "");
    }
    EXPECT_EQ(places, row.Places);
    v.Doc->AssignParser(nullptr);
  }
}

TEST(Validation, FindingsNameTheNodesOfTheDocument) {
  TIcXMLParser parser;
  Validated v = Validate(Doc("R",
                             "<!ELEMENT r (#PCDATA)><!ELEMENT r EMPTY><!ATTLIST r a ID #IMPLIED b ID #IMPLIED>",
                             "<r a='x' b='y'><c/>t</r>"),
                         parser);
  // The eight are: the root name, two for the repeated declaration of r, one for the second ID
  // attribute, c as a child that r does not allow, two for r having two ID attributes (2 * 1), and
  // c itself being undeclared. The test stops here on another count, because fixed positions are
  // read below.
  ASSERT_EQ(v.Findings.size(), 8u);
  TIcDocumentType* dtd = v.Doc->DocType();
  TIcXMLElement* r = v.Doc->DocumentElement();
  TIcXMLNode* firstDecl = dtd->Declarations().First();
  // The cast relies on the order of the subset given above: two <!ELEMENT declarations and then
  // the <!ATTLIST, so the third declaration is the attribute list. Adding a declaration in front
  // of it would make this cast wrong.
  auto* attList = static_cast<TIcAttListDecl*>(firstDecl->NextSibling()->NextSibling());
  TIcXMLNode* secondId = attList->AttDefs().First()->NextSibling();
  TIcXMLNode* c = r->FirstChildElement();
  // The declarations' own findings come first; an element's content and
  // attributes come before its children.
  const std::vector<TIcXMLNode*> nodes = {dtd, firstDecl, firstDecl->NextSibling(), secondId, c, r, r, c};
  // Compares pointers, so a finding has to name the very node in the tree and not one that looks
  // the same. The node c appears twice: first for the content of its parent, where only the first
  // declaration of r, (#PCDATA), is used, and at the end for its own missing declaration.
  EXPECT_EQ(v.Nodes, nodes);
  EXPECT_EQ(v.Findings[3], "[Element: \"r\" Attribute: \"b\"]: Element type already has an attribute of type ID.");
  EXPECT_EQ(v.Findings[4], El + "c\"]: Element is not declared as a child of \"r\".");
  EXPECT_EQ(v.Findings[5], "[Element: \"r\"]: Element has more than one attribute of type ID.");
  EXPECT_EQ(v.Findings[7], El + "c\"]: Element is not declared.");
}

TEST(Validation, DocumentsBuiltThroughTheObjectModel) {
  TIcXMLParser parser;
  // The document is a local object declared after the parser, so it is destroyed first. The nodes
  // made with new below are handed over to it and must not be deleted here.
  TIcXMLDocument doc;
  doc.AssignParser(&parser);
  doc.SetDocType(new TIcDocumentType("a", &doc));
  EXPECT_FALSE(parser.ValidateDoc(&doc));
  EXPECT_EQ(Messages(parser.Errors), std::vector<std::string>{"[XML]: Root element not found."});
  EXPECT_EQ(parser.Errors.Item(0)->Node, &doc);

  // A standalone document with external entities: one finding per entity,
  // on the "standalone" attribute.
  doc.setDocumentElement(new TIcXMLElement("a", &doc));
  // Declares a as an EMPTY element, which the root a fits. Without this declaration the check
  // further down that expects a valid document would report an undeclared element.
  auto* decl = new TIcElementDecl("a", &doc);
  decl->SetContentModel(std::make_unique<TIcContentModel>(ckEmpty, &doc));
  doc.DocType()->AddElementDecl(decl);
  // x1 and x2 are marked as external and "in" as internal. Only the external ones conflict with a
  // standalone document, which is where the count of 2 further down comes from.
  for (const char* name : {"x1", "in", "x2"}) {
    auto* entity = new TIcGEntityDecl(name, &doc);
    entity->SetIsInternal(std::string(name) == "in");
    ASSERT_TRUE(doc.DocType()->AddEntityDecl(entity));
  }
  EXPECT_TRUE(parser.ValidateDoc(&doc));
  // The same tree was valid just before, so this setting alone causes the findings. They are
  // placed on the document's "standalone" attribute node and not on the entities.
  doc.SetStandalone(true);
  EXPECT_FALSE(parser.ValidateDoc(&doc));
  EXPECT_EQ(Messages(parser.Errors), std::vector<std::string>(2, "[XML]: Wrong document standalone declaration."));
  EXPECT_EQ(parser.Errors.Item(0)->Node, doc.getAttributeNode("standalone"));
  doc.AssignParser(nullptr);
}

TEST(Validation, OperationsOutsideValidateDocSeeNoIds) {
  TIcXMLParser parser;
  Validated v = Validate(Doc("r",
                             "<!ELEMENT r ANY><!ATTLIST r id ID #IMPLIED ref IDREF #IMPLIED"
                             " en (a|b) #IMPLIED>",
                             "<r id='x' ref='x' en='a'><r id='x'/></r>"),
                         parser);
  // While the whole document is validated its IDs are known: ref='x' is accepted and only the
  // repeated ID is reported, once for each of the two elements. The checks below call single
  // operations on the same tree and get a different answer.
  EXPECT_EQ(v.Findings, std::vector<std::string>(2, Prefix("r", "id", "x") +
                                                        "Attribute's value of type ID appears more than once."));

  // The element's own Validate: the ID values of the tree are not known.
  parser.Errors.Clear();
  TIcXMLElement* root = v.Doc->DocumentElement();
  // Checks only this element. The repeated ID is not reported now, and ref='x' is, although the
  // tree holds that ID twice, because outside a validation of the document no table of IDs exists.
  // The errors are cleared before this call so that only its own findings are compared.
  root->Validate();
  EXPECT_EQ(Messages(parser.Errors),
            std::vector<std::string>{Prefix("r", "ref", "x") +
                                     "The value of an IDREF Attribute matches the value of a nonexisting ID attribute."});

  // The DTD classes' operations, one at a time.
  parser.Errors.Clear();
  TIcAttListDecl* list = v.Doc->DocType()->FindAttListDecl("r");
  TIcAttDef* en = list->FindAttDef("en");
  // The value a is listed in (a|b), so nothing may be reported. The same value is checked against
  // the copy afterwards, which leaves the missing enumeration as the only difference between the
  // two calls.
  en->ValidateValue(*root->getAttributeNode("en"));
  EXPECT_EQ(parser.Errors.Count(), 0);
  // A copy of an enumerated definition has no enumeration: no value fits.
  std::unique_ptr<TIcXMLNode> copy = en->cloneNode();
  static_cast<TIcAttDef&>(*copy).ValidateValue(*root->getAttributeNode("en"));
  EXPECT_EQ(Messages(parser.Errors),
            std::vector<std::string>{Prefix("r", "en", "a") + "Improper value of an enumerated attribute."});

  parser.Errors.Clear();
  // Adds a required attribute to the list after the document was read, so the root, which was
  // complete until now, lacks it. The list takes over the new definition, which is why nothing
  // deletes it here.
  auto* required = new TIcAttDef("must", v.Doc.get(), dkRequired, "", atCDATA);
  ASSERT_TRUE(list->AddAttDef(required));
  list->CheckRequired(*root);
  // This call and the one before it together give a single finding. The element r is declared as
  // ANY, so its content cannot add another, and the missing attribute is not reported twice.
  v.Doc->DocType()->FindElementDecl("r")->ValidateElement(*root);
  EXPECT_EQ(Messages(parser.Errors),
            std::vector<std::string>{"[Element: \"r\" Attribute: \"must\"]: Element does not contain #REQUIRED attribute."});
  v.Doc->AssignParser(nullptr);
}

TEST(Validation, FindingsNeedTheDocumentsParser) {
  TIcXMLParser parser;
  Validated v = Validate(Doc("r", "<!ELEMENT r EMPTY>", "<r/>"), parser);
  EXPECT_TRUE(v.Result);
  // From here on the document has nowhere to record a finding. That matters only when there is
  // one: the valid root can still be checked without a parser, and only after the undeclared
  // content has been added to the EMPTY element does the check throw.
  v.Doc->AssignParser(nullptr);
  TIcXMLElement* root = v.Doc->DocumentElement();
  root->Validate();  // nothing to report, nothing needed
  root->appendChild(new TIcXMLElement("x", v.Doc.get()));
  try {
    root->Validate();
    // Reached only when Validate returns normally, which would mean that a finding was dropped in
    // silence. An exception of another type is not caught here and fails the test as well.
    FAIL() << "no error for a document without a parser";
  } catch (const EIcXMLParserError& e) {
    EXPECT_EQ(e.message(), msg::ParserNotAssigned);
  }
}

TEST(Validation, EachParseReportsOnlyItsOwnFindings) {
  TIcXMLParser parser;
  // The same parser reads both documents. The first leaves a finding behind, so the second, valid
  // document would show it if the list were not started afresh for each parse. Both documents stay
  // assigned to the parser until the end, so both are detached.
  Validated bad = Validate(Doc("r", "<!ELEMENT r EMPTY>", "<r>t</r>"), parser);
  EXPECT_FALSE(bad.Result);
  Validated good = Validate(Doc("r", "<!ELEMENT r EMPTY>", "<r/>"), parser);
  EXPECT_TRUE(good.Result);
  EXPECT_TRUE(good.Findings.empty());
  bad.Doc->AssignParser(nullptr);
  good.Doc->AssignParser(nullptr);
}

// Enough ID values that their table grows several times: a value repeated
// far apart and a reference to a missing one are found, and nothing else.
TEST(Validation, ManyIdsFindTheirDuplicateAndTheirReferences) {
  std::string body = "<r>";
  // 7919 has no factor in common with 5000, so (i * 7919) % 5000 takes each value from 0 to 4999
  // exactly once. Each ID is therefore referenced once, in a scattered order with references both
  // forward and backward. The largest product, 4999 * 7919, is below 40 million and fits an int.
  for (int i = 0; i < 5000; ++i)
    body += "<e id='n" + std::to_string(i) + "' ref='n" + std::to_string((i * 7919) % 5000) + "'/>";
  body += "<e id='n17' ref='gone'/></r>";
  TIcXMLParser parser;
  Validated v = Validate(Doc("r", "<!ELEMENT r (e*)><!ELEMENT e EMPTY><!ATTLIST e id ID #REQUIRED ref IDREF #REQUIRED>",
                             body),
                         parser);
  // The value n17 is used by the element made for i = 17 and by the last one, which gives two
  // findings far apart in the document. The dangling reference comes last because it stands after
  // the ID on that last element.
  const std::string duplicate = Prefix("e", "id", "n17") + "Attribute's value of type ID appears more than once.";
  EXPECT_EQ(v.Findings,
            (std::vector<std::string>{duplicate, duplicate,
                                      Prefix("e", "ref", "gone") +
                                          "The value of an IDREF Attribute matches the value of a nonexisting ID attribute."}));
  v.Doc->AssignParser(nullptr);
}

// n attributes with one ID value ask for n × (n - 1) findings: a small
// document must not fill the memory with them. The findings kept are the
// first in document order, also when the elements are checked as they end
// (an inner element before the one around it).
TEST(Validation, AValidationKeepsABoundedNumberOfFindings) {
  // 500 attributes with one value ask for 500 * 499 = 249,500 findings, from a body of only a few
  // kilobytes.
  const std::string flat = [] {
    std::string body;
    for (int i = 0; i < 500; ++i) body += "<e id='x'/>";
    return body;
  }();
  // Holds 500 equal IDs as well, but in pairs of an outer and an inner element, with an undeclared
  // u between them that adds findings of another kind. The inner e ends before the outer one, so
  // keeping findings in the order in which elements end would keep a different set from the one
  // that document order asks for.
  const std::string nested = [] {
    std::string body;
    for (int i = 0; i < 250; ++i) body += "<e id='x'><u/><e id='x'/></e>";
    return body;
  }();
  const std::string dup = Prefix("e", "id", "x") + "Attribute's value of type ID appears more than once.";
  // The text of the extra entry that ends a shortened list. It is built from
  // TValidator::MaxFindings, so the test still fits when that limit changes, as long as the limit
  // stays below the number of findings the two bodies ask for.
  const std::string closing = "[XML]: Validation stopped keeping findings after the first " +
                              std::to_string(TValidator::MaxFindings) + "; the document has more.";
  for (const std::string& body : {flat, nested}) {
    const std::string text =
        Doc("r", "<!ELEMENT r ANY><!ELEMENT e ANY><!ATTLIST e id ID #REQUIRED>", "<r>" + body + "</r>");
    TIcXMLParser parser;
    Validated v = Validate(text, parser);
    EXPECT_FALSE(v.Result);
    const std::vector<Placed> whileReading = PlacedFindings(parser.Errors);
    // The kept findings plus the closing one. An assertion that ends the test is used because
    // front() and back() below need a list that is not empty.
    ASSERT_EQ(whileReading.size(), TValidator::MaxFindings + 1);
    EXPECT_EQ(whileReading.front().Message, dup);
    EXPECT_EQ(whileReading.back().Message, closing);
    // Walking the finished tree has to stop at the same finding as the parse did. Comparing
    // messages and places for the whole list shows that both ways keep the same ones in the same
    // order.
    EXPECT_FALSE(parser.ValidateDoc(v.Doc.get()));
    EXPECT_EQ(PlacedFindings(parser.Errors), whileReading);
    v.Doc->AssignParser(nullptr);
  }
}

TEST(Validation, DeepTreesValidateOnASmallStack) {
  // MaxDepth levels of one nesting element type, each with an ID and a
  // reference to the deepest one.
  const int depth = TIcXMLParser::DefaultMaxDepth;
  std::string text = Doc("d", "<!ELEMENT d (d?)><!ATTLIST d id ID #REQUIRED ref IDREF #IMPLIED>", "");
  // Each level refers to the deepest ID, n(depth - 1). All of these references except the last
  // point forward to an element not yet read, and the last element refers to itself, so none is
  // dangling.
  for (int i = 0; i < depth; ++i) text += "<d id='n" + std::to_string(i) + "' ref='n" + std::to_string(depth - 1) + "'>";
  text += "text";  // one finding, at the bottom
  for (int i = 0; i < depth; ++i) text += "</d>";

  // Declared outside the function that runs on the small stack, because the parser and the
  // document exist only inside it. The findings are copied out and compared afterwards. A check
  // that used a stack frame for each level of the tree could run out of stack here.
  std::vector<std::string> findings;
  testing_support::RunOnSmallStack(testing_support::OneMebibyte, [&] {
    TIcXMLParser parser;
    Validated v = Validate(text, parser);
    findings = v.Findings;
    v.Doc->AssignParser(nullptr);
  });
  EXPECT_EQ(findings, std::vector<std::string>{El + "d\"]: Element declared as CHILDREN has improper content."});
}

}  // namespace

// Without its external subset the DTD says nothing reliable: one finding
// names the subset and no element is checked, whatever the internal
// subset declares; the missing file is told once.
TEST(Validation, AnExternalSubsetThatCannotBeLoadedIsOneFinding) {
  testing_support::TempDir dir;
  // Finding is the name the message must quote, which is the system identifier exactly as the
  // document writes it, including its letter case. Told is how often OnFileNotFound must be
  // called: once for a missing file, and not at all when the network is simply not allowed.
  const struct {
    const char* Name;
    std::string Doctype;
    std::string Finding;
    int Told;
  } rows[] = {
      {"missing file", "<!DOCTYPE r SYSTEM 'Missing.dtd'>", "Missing.dtd", 1},
      {"missing file beside an internal subset", "<!DOCTYPE r SYSTEM 'missing.dtd' [<!ELEMENT e ANY>]>", "missing.dtd",
       1},
      {"network not allowed", "<!DOCTYPE r PUBLIC '-//X//DTD R//EN' 'http://example.invalid/r.dtd'>",
       "http://example.invalid/r.dtd", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    TIcXMLParser parser;
    parser.ValidateDocument = true;
    // Keeps the row with an http address from reaching the network. Its subset then counts as not
    // loaded, but not as a file that was not found.
    parser.RetrieveInternetURI = false;
    int told = 0;
    parser.OnFileNotFound = [&told](TIcXMLNode*, std::string) { ++told; };
    TIcXMLDocument* document = nullptr;
    // The body would give findings if it were checked: no row declares x or its attribute. The
    // single expected finding shows that the elements are left alone when the subset is missing.
    // The file doc.xml is written anew for each row.
    const bool result = parser.ParseFile(dir.write("doc.xml", row.Doctype + "\n<r><e/><x a='1'/></r>"), document);
    std::unique_ptr<TIcXMLDocument> owned(document);
    EXPECT_FALSE(result);
    EXPECT_EQ(Messages(parser.Errors),
              (std::vector<std::string>{"[DTD]: DTD \"" + row.Finding +
                                        "\" could not be loaded; the document was not validated."}));
    EXPECT_EQ(parser.Errors.Item(0)->Node, owned->DocType());
    EXPECT_EQ(told, row.Told);
    owned->AssignParser(nullptr);
  }
}

// A finding about a declaration read from an external parameter entity
// names that file and the declaration's line in it, also when the entity is
// referenced from the internal subset.
TEST(Validation, FindingsAboutDeclarationsOfAModuleNameIt) {
  testing_support::TempDir dir;
  dir.write("part.mod", "<!-- a module -->\n\n<!ELEMENT r ANY>\n");
  TIcXMLParser parser;
  parser.ValidateDocument = true;
  TIcXMLDocument* document = nullptr;
  parser.ParseFile(dir.write("doc.xml", "<!DOCTYPE r [\n<!ELEMENT r EMPTY>\n<!ENTITY % p SYSTEM 'part.mod'>\n%p;\n]><r/>"),
                   document);
  std::unique_ptr<TIcXMLDocument> owned(document);
  // Two declarations of r give 2 * 1 = 2 findings, the document's own first. Their messages are
  // the same, so only the file name and the line tell them apart. The test stops on another count
  // because both entries are read below.
  ASSERT_EQ(parser.Errors.Count(), 2);
  const TIcError* internal = parser.Errors.Item(0);
  const TIcError* module = parser.Errors.Item(1);
  EXPECT_EQ(internal->Message, "[DTD]: Element \"r\" is declared more than once.");
  EXPECT_EQ(internal->SourceName, "");
  EXPECT_EQ(internal->Line, 2);
  EXPECT_EQ(module->Message, internal->Message);
  EXPECT_EQ(module->SourceName, dir.file("part.mod"));
  EXPECT_EQ(module->Line, 3);
  owned->AssignParser(nullptr);
}

// A parameter entity's text must hold whole what it begins or ends of a
// markup declaration, a parenthesized group of a content model or a
// conditional section. The external subset ext.dtd (and the module
// part.ent) of each row split one or several of them; the findings give
// the file and line where each split construct begins.
TEST(Validation, ParameterEntityTextsHoldWholeDeclarationsAndGroups) {
  const std::string groupBegins = "A parenthesized group begins in the text of parameter entity \"";
  const std::string groupEnds = "A parenthesized group ends in the text of parameter entity \"";
  // Chooses the end of the sentence from its beginning: a text with "begins" is followed by "and
  // ends outside it.", one with "ends" by "but begins outside it.". A new wording passed as what
  // has to keep the word "begins" for the first case.
  auto inElement = [](const std::string& element, const std::string& what, const std::string& entity) {
    return El + element + "\"]: " + what + entity + "\" " +
           (what.find("begins") != std::string::npos ? "and ends outside it." : "but begins outside it.");
  };
  auto declaration = [](const std::string& entity, const char* where) {
    return "[Parameter entity \"" + entity + "\"]: A markup declaration " + where;
  };
  const char* beginsIn = "begins in the entity's text and ends outside it.";
  const char* endsIn = "ends in the entity's text but begins outside it.";
  auto section = [](const std::string& entity) {
    return "[Parameter entity \"" + entity +
           "\"]: The entity's text holds some but not all of a conditional section's \"<![\", \"[\" and \"]]>\".";
  };
  const std::string leaves = "<!ELEMENT a EMPTY><!ELEMENT b EMPTY><!ELEMENT c EMPTY>\n";
  // Subset and Module are the texts of two files. Module is written only when it is not empty.
  // Findings combine file name, line and message into one string, so a wrong place fails as
  // clearly as a wrong text.
  struct SplitRow {
    const char* Name;
    std::string Subset;  // ext.dtd
    std::string Module;  // part.ent, when not empty
    std::vector<std::string> Findings;  // FILE:LINE: message
  };
  // With e as 'a)|(b', the model ((%e;|c|%e;))* reads ((a)|(b|c|a)|(b))*. The first ")" closes a
  // group opened outside the text: "ends". The next "(" is closed by the second reading of e,
  // which is another text: "begins". The last "(" is closed in the declaration: "begins" again. A
  // construct that starts in an internal entity's text is placed on the line of the declaration
  // using it, not on the entity's.
  const std::vector<SplitRow> rows = {
      {"properly nested: whole groups, whole declarations, keywords and empty texts",
       leaves +
           "<!ENTITY % mixed '(#PCDATA|a)*'><!ENTITY % names 'a|b'><!ENTITY % none ''>\n"
           "<!ENTITY % decl '<!ELEMENT d (%names;)>'><!ENTITY % atts 'x CDATA #IMPLIED'><!ENTITY % on 'INCLUDE'>\n"
           "<!ELEMENT r %mixed;>%decl;<!ATTLIST r %atts; %none;>\n"
           "<![%on;[<!ELEMENT e ((%names;),(c|%names;)) %none;>]]><![ %on; [<!-- %none; -->]]>\n"
           "<!ENTITY % x SYSTEM 'part.ent'>%x;<!ELEMENT g %group;>",
       "<!ENTITY % group '(a,b)'>\n<!ELEMENT f (a|(b,c))>", {}},
      {"a group begins in a text", leaves + "<!ENTITY % e '(#PCDATA'>\n<!ELEMENT r %e;)>", "",
       {"ext.dtd:3: " + inElement("r", groupBegins, "e")}},
      {"a group ends in a text", leaves + "<!ENTITY % e 'a|b)'>\n<!ELEMENT r (c|(%e;)*>", "",
       {"ext.dtd:3: " + inElement("r", groupEnds, "e")}},
      {"a group begins in one text and ends in the next: one finding",
       leaves + "<!ENTITY % e '(a|b'><!ENTITY % f '|c)*'>\n\n<!ELEMENT r %e;%f;>", "",
       {"ext.dtd:4: " + inElement("r", groupBegins, "e")}},
      {"every reference reads a text of its own",
       leaves + "<!ENTITY % e 'a)|(b'>\n<!ELEMENT r ((%e;|c|%e;))*>", "",
       {"ext.dtd:3: " + inElement("r", groupEnds, "e"), "ext.dtd:3: " + inElement("r", groupBegins, "e"),
        "ext.dtd:3: " + inElement("r", groupBegins, "e")}},
      {"a declaration ends in a text, the next one begins there",
       leaves + "<!ENTITY % e 'ANY> <!ELEMENT d EMPTY'>\n<!ELEMENT r %e;>", "",
       {"ext.dtd:3: " + declaration("e", endsIn), "ext.dtd:3: " + declaration("e", beginsIn)}},
      {"attribute list, entity and notation declarations",
       "<!ELEMENT r ANY><!ENTITY % e '#IMPLIED>'><!ENTITY % v '\"v\">'><!ENTITY % s 'n SYSTEM \"n.txt\">'>\n"
       "<!ATTLIST r x CDATA %e;\n<!ENTITY g %v;\n<!NOTATION %s;",
       "",
       {"ext.dtd:2: " + declaration("e", endsIn), "ext.dtd:3: " + declaration("v", endsIn),
        "ext.dtd:4: " + declaration("s", endsIn)}},
      {"conditional sections whose \"[\" or \"]]>\" is in another text",
       "<!ELEMENT r ANY><!ENTITY % i 'INCLUDE ['><!ENTITY % g 'IGNORE ['><!ENTITY % in 'INCLUDE'>\n"
       "<![ %i; <!ELEMENT a ANY> ]]>\n<![ %g; <!ELEMENT b ANY> ]]>\n<![%in;[<!ELEMENT c ANY> ]]>",
       "", {"ext.dtd:2: " + section("i"), "ext.dtd:3: " + section("g")}},
      {"a group split in an external entity: its file and line",
       leaves + "<!ENTITY % x SYSTEM 'part.ent'>\n<!ELEMENT r %x;)*>", "\n\n(a|b", {"part.ent:3: " + inElement("r", groupBegins, "x")}},
      {"a module whose own declarations split a group", leaves + "<!ENTITY % x SYSTEM 'part.ent'>%x;",
       "<!ENTITY % e '(a'>\n<!ELEMENT r %e;|b)*>", {"part.ent:2: " + inElement("r", groupBegins, "e")}},
  };
  for (const SplitRow& row : rows) {
    // Both readings must give the same findings, so a split inside a declaration of the external
    // subset is a matter for validation and not an error of the strict reading.
    for (const bool strict : {true, false}) {
      SCOPED_TRACE(std::string(row.Name) + (strict ? " (strict)" : " (lenient)"));
      // A new directory for each run, so a part.ent from an earlier row cannot be picked up by a
      // row that has no module.
      testing_support::TempDir dir;
      dir.write("ext.dtd", row.Subset);
      if (!row.Module.empty()) dir.write("part.ent", row.Module);
      TIcXMLParser parser;
      parser.StandardXML = strict;
      parser.ValidateDocument = true;
      TIcXMLDocument* document = nullptr;
      const bool result = parser.ParseFile(dir.write("doc.xml", "<!DOCTYPE r SYSTEM 'ext.dtd'>\n<r/>"), document);
      std::unique_ptr<TIcXMLDocument> owned(document);
      std::vector<std::string> findings;
      for (int i = 0; i < parser.Errors.Count(); ++i) {
        const TIcError* finding = parser.Errors.Item(i);
        // Only the file name is kept, because the directory is temporary and its path differs from
        // run to run.
        const std::string file = std::filesystem::path(finding->SourceName).filename().string();
        findings.push_back(file + ":" + std::to_string(finding->Line) + ": " + finding->Message);
        // A group's finding concerns its element declaration.
        if (finding->Message.starts_with(El)) EXPECT_EQ(finding->Node->NodeType(), ntElementDecl);
      }
      EXPECT_EQ(findings, row.Findings);
      EXPECT_EQ(result, row.Findings.empty());
      owned->AssignParser(nullptr);
    }
  }
}

// Between declarations the strict reading requires a parameter entity's
// text to hold whole declarations; the lenient one reads on and reports
// a declaration or comment left open at the text's end when validating.
TEST(Validation, DeclarationsLeftOpenByATextBetweenDeclarations) {
  testing_support::TempDir dir;
  dir.write("ext.dtd",
            "<!ELEMENT r ANY><!ENTITY % d '<!ELEMENT a EMPTY'><!ENTITY % c '<!-- open'>\n%d;>\n%c; -->");
  const std::string file = dir.write("doc.xml", "<!DOCTYPE r SYSTEM 'ext.dtd'>\n<r/>");
  // Reads the same file with the given settings and appends to findings, so the caller clears the
  // list between calls. A thrown error is recorded with "error: " in front of it, which puts
  // refusals and findings into one list that can be compared as a whole.
  auto parse = [&](bool strict, bool validate, std::vector<std::string>& findings) {
    TIcXMLParser parser;
    parser.StandardXML = strict;
    parser.ValidateDocument = validate;
    TIcXMLDocument* document = nullptr;
    bool result = false;
    try {
      result = parser.ParseFile(file, document);
    } catch (const EIcXMLParserError& e) {
      findings.push_back(std::string("error: ") + e.message());
    }
    std::unique_ptr<TIcXMLDocument> owned(document);
    for (int i = 0; i < parser.Errors.Count(); ++i)
      findings.push_back(std::to_string(parser.Errors.Item(i)->Line) + ": " + parser.Errors.Item(i)->Message);
    // The pointer may be null when the parse threw, so it is tested before the document is
    // detached from the parser that is about to be destroyed.
    if (owned) owned->AssignParser(nullptr);
    return result;
  };
  std::vector<std::string> findings;
  EXPECT_FALSE(parse(false, true, findings));
  const std::string left = "\"]: A markup declaration begins in the entity's text and ends outside it.";
  EXPECT_EQ(findings, (std::vector<std::string>{"2: [Parameter entity \"d" + left, "3: [Parameter entity \"c" + left}));

  findings.clear();
  EXPECT_TRUE(parse(false, false, findings));
  EXPECT_EQ(findings, std::vector<std::string>{});

  findings.clear();
  parse(true, true, findings);
  EXPECT_EQ(findings, (std::vector<std::string>{
                          "error: Parameter entity \"d\" is referenced between declarations, so its text must hold "
                          "whole declarations."}));

  // The lenient reading also lets a reference stand inside a declaration of
  // the internal subset: the finding is placed in the document itself.
  TIcXMLParser lenient;
  Validated v = Validate("<!DOCTYPE r [<!ENTITY % e '(#PCDATA'>\n<!ELEMENT r %e;)>]><r/>", lenient);
  EXPECT_EQ(v.Findings, std::vector<std::string>{El + "r\"]: A parenthesized group begins in the text of parameter "
                                                       "entity \"e\" and ends outside it."});
  ASSERT_EQ(lenient.Errors.Count(), 1);
  EXPECT_EQ(lenient.Errors.Item(0)->Line, 2);
  EXPECT_EQ(lenient.Errors.Item(0)->SourceName, "");
  v.Doc->AssignParser(nullptr);
}

// An entity the document could have declared where the strict reading does
// not look (a parameter entity's text, here) is no error while reading, but
// a reference to one no declaration gives is a finding of validation, on
// its line. The lenient reading keeps such a reference as written.
TEST(Validation, StrictReadingFindsReferencesToUndeclaredEntities) {
  // The entity known is declared only by the text of %pe;, so it exists once that text has been
  // read, while unknown is declared nowhere. The two references are on separate lines, which lets
  // the line number in the finding show which one is meant.
  const std::string text =
      "<!DOCTYPE r [<!ENTITY % pe '<!ENTITY known \"k\">'>%pe;<!ELEMENT r ANY>]>\n<r>&known;\n&unknown;</r>";
  for (const bool validate : {true, false}) {
    SCOPED_TRACE(validate ? "validated" : "read only");
    TIcXMLParser parser;
    parser.StandardXML = true;
    parser.ValidateDocument = validate;
    rtl::TStringStream stream(text);
    TIcXMLDocument* doc = nullptr;
    // The result differs between the two passes only through validation: without it the reference
    // to unknown leaves no trace in the errors and the parse succeeds, with it the one finding
    // turns the result to false.
    const bool result = parser.ParseStream(stream, doc);
    std::unique_ptr<TIcXMLDocument> owned(doc);
    std::vector<std::string> findings;
    for (int i = 0; i < parser.Errors.Count(); ++i)
      findings.push_back(std::to_string(parser.Errors.Item(i)->Line) + ": " + parser.Errors.Item(i)->Message);
    if (validate)
      EXPECT_EQ(findings,
                std::vector<std::string>{"3: [Entity \"unknown\"]: Entity is referenced but not declared."});
    else
      EXPECT_EQ(findings, std::vector<std::string>{});
    EXPECT_EQ(result, !validate);
    owned->AssignParser(nullptr);
  }
  TIcXMLParser lenient;
  EXPECT_TRUE(Validate(text, lenient).Findings.empty());
}
