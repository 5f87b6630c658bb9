/*
 * Reads the declarations of a DTD, from a stream or from a lexer state handed over by another
 * parser, and adds them to the document type of the document. ParseDeclarations picks a method by
 * the current token, and that method consumes tokens and reports names and values to HandleValue
 * and HandlePair. These build the nodes and keep the open declaration on top of Stack, where a
 * null stands for a repeated definition that is read but discarded. Pushes and pops therefore have
 * to stay paired. Content models are read by TContentModelParser, which borrows the lexer state
 * meanwhile.
 */
#include "xml/parse/DTDParser.h"

#include <algorithm>
#include <memory>

#include "rtl/Format.h"
#include "xml/model/CharacterData.h"
#include "xml/parse/ContentModelParser.h"
#include "xml/model/DTDModel.h"
#include "xml/model/Document.h"
#include "xml/model/Entities.h"
#include "xml/text/Encodings.h"
#include "xml/text/Errors.h"
#include "xml/model/ParseState.h"
#include "xml/model/Settings.h"
#include "xml/model/ValueExpansion.h"
#include "xml/text/XMLStrings.h"

namespace icxml {

namespace {

struct TypeKeyword {
  const char* Text;
  std::uint8_t Code;
};
// NOTATION and "(" are not listed, because they need an enumeration besides the type code. The
// hkAttType case handles them after this table.
constexpr TypeKeyword AttributeTypes[] = {
    {"CDATA", atCDATA},       {"ID", atID},           {"IDREF", atIDREF},     {"IDREFS", atIDREFS},
    {"ENTITY", atENTITY},     {"ENTITIES", atENTITIES}, {"NMTOKEN", atNMTOKEN}, {"NMTOKENS", atNMTOKENS},
};

}  // namespace

// DeclarationBegun points at the member itself, so whoever reads through it sees the mark that
// ParseDeclarations renews.
TDTDParser::TDTDParser() { DeclarationBegun = &Declaration; }
TDTDParser::~TDTDParser() = default;

// ---------------------------------------------------------------------------
// Entries

void TDTDParser::ParseExternalSubset(rtl::TStream& stream, TIcXMLDocument* document) {
  Document = document;
  Internal = false;
  IncludeSections.clear();
  PEReferenceSeen = false;
  InitAnalyzer();
  // Runs DoneAnalyzer on every way out after InitAnalyzer, including the errors thrown by Fail.
  struct Done {
    TDTDParser* P;
    ~Done() { P->DoneAnalyzer(); }
  } done{this};
  // Without a document or its parser, Strict and KeepsLayout stay as they were.
  if (Document && Document->Parser()) {
    Strict = Document->Parser()->StandardXML;
    KeepsLayout = Document->Parser()->KeepLayout;
  }
  InternalSubset = false;
  Input->Start(stream);
  NextToken();
  const std::string encoding = ParseTextDecl();
  // The encoding is known only once the text declaration has been read, so the check cannot come
  // earlier.
  if (Strict && TTextEncoding::Named(encoding).IsUtf8()) Input->MainBuffer().CheckUtf8();
  ParseDeclarations();
  // An INCLUDE section still open at the end is an error in both readings, unlike other leftovers,
  // which only the strict reading refuses.
  if (!IncludeSections.empty() && Token->Code == tkEOF) Fail(msg::CondSectNoEnd);
  // The lenient reading stops at what it cannot read; the strict one
  // requires the whole subset to be declarations.
  if (Strict && Token->Code != tkEOF) FailUnexpectedToken();
}

void TDTDParser::ParseInternalSubset(const TAnalyzerState& state, TIcXMLDocument* document) {
  Document = document;
  Internal = true;
  IncludeSections.clear();
  PEReferenceSeen = false;
  // Token, Stack and Input come with the state. It is not saved back here, so the caller has to
  // fetch it when this returns.
  RestoreState(state);
  InternalSubset = true;
  // A text declaration belongs at the start of an external entity only.
  if (!Strict) ParseTextDecl();
  ParseDeclarations();
  InternalSubset = false;
}

// Reads declarations until a token that starts none, and leaves that token current for the caller
// to judge. INCLUDE sections do not recurse: they are entries in IncludeSections, and their
// content is read by this same loop.
void TDTDParser::ParseDeclarations() {
  for (;;) {
    Declaration = MarkText(TokenPlace);  // the token that starts the declaration
    switch (Token->Code) {
      case tkCommentStart: ParseComment(); break;
      case tkPIStart: ParsePI(); break;
      case tkElementDeclStart: ParseElementDecl(); break;
      case tkAttListDeclStart: ParseAttlistDecl(); break;
      case tkEntityDeclStart: ParseEntityDecl(); break;
      case tkNotationDeclStart: ParseNotationDecl(); break;
      case '%':
        PEReferenceSeen = true;
        if (Strict)
          ParseDeclarationsOfReference();
        else
          ExpandPEReference();
        break;
      case tkCondSectStart: ParseConditionalSection(); break;
      case tkCDataEnd: {
        // A "]]>" with no open section ends the loop unconsumed, so the strict entry for the
        // external subset reports it as unexpected.
        if (IncludeSections.empty()) return;
        const TOpenSection& section = IncludeSections.back();
        // The check has to come before Expect, which reads on and may leave the text holding the
        // "]]>". A split section was already checked at its "[".
        if (!section.Split) CheckSameText(section.Begun, TParseState::scConditionalSection, nullptr);
        Expect(tkCDataEnd);
        IncludeSections.pop_back();
        break;
      }
      default: return;
    }
  }
}

// A parameter-entity reference between declarations, in the strict reading:
// its text is read fenced and must hold whole declarations, comments and
// instructions, none of them begun before it or ended after it.
void TDTDParser::ParseDeclarationsOfReference() {
  const std::string name = ExpandPEReference();
  try {
    ParseDeclarations();
  } catch (const EIcXMLParserError& e) {
    // A construct that ran into the end of the text.
    const std::string_view what = e.message();
    // The messages tell these cases apart: the three that mean the text ended too early are
    // reported as a reference without whole declarations, and other errors pass through unchanged.
    if (what != msg::UnexpectedEndOfFile && what != msg::CommentNoEnd && what != msg::PINoEnd) throw;
    Fail(rtl::Format(msg::PEWholeDeclarations, {name}));
  }
  if (Token->Code != tkEOF) Fail(rtl::Format(msg::PEWholeDeclarations, {name}));
  // The tkEOF was the end of the reference's own text. Once that text is popped, the next token
  // comes from what follows the reference.
  Input->PopEntity();
  NextToken();
}

// ---------------------------------------------------------------------------
// The dispatcher

// Whether the "-" just read begins "-->". Any other "-" begins a name
// token, as in an enumeration such as (a|-b).
bool TDTDParser::CommentEndFollows() {
  // Both characters go back whatever they are, since the caller still has to scan them as a closer
  // or as part of a name.
  const std::string two = NextChars(2);
  UnreadChars(two);
  return two == "->";
}

void TDTDParser::NextToken() {
  *PrevToken = *Token;
  SpaceBefore = false;
  for (;;) {
    char c = NextChar();
    Ch = c;
    // This test and the next come before white space is skipped, because the data of an
    // instruction and the text of a comment are taken as written.
    if (InPI) {
      if (Strict) CheckPITargetEnd();
      SetTokenNew(ScanPIData(), tkText);
      return;
    }
    // PrevToken was copied from the current token above, so this holds for the text directly after
    // a comment's start.
    if (PrevToken->Code == tkCommentStart) {
      SetTokenNew(ScanComment(), tkText);
      return;
    }
    if (c == ' ' || c == '\t' || c == '\r') {
      SpaceBefore = true;
      continue;
    }
    if (c == '\n') {
      ++Line;
      SpaceBefore = true;
      continue;
    }
    if (c == '<') {
      // Taken before SetTokenMarkupOpen reads more characters. ParseDeclarations marks the start
      // of a declaration with this place.
      TokenPlace = {Line, Input->ColumnOfLastRead(Line)};
      SetTokenMarkupOpen();
      return;
    }
    if (IsCloserChar(c) && (c != '-' || CommentEndFollows())) {
      SetTokenMarkupClose();
      return;
    }
    if (c == '#') {
      SetTokenLookup(ScanHashKeyword(), tkOtherMarkup);
      return;
    }
    if (c == '\'' || c == '"') {
      SetTokenNew(ScanLiteral(), tkLiteral);
      return;
    }
    if (IsNameChar(c)) {
      std::string_view t = ScanName();
      // The first character decides the kind: "a1" becomes a tkName and "1a" a tkNmToken, which is
      // accepted in enumerations but not as the name of a declaration.
      SetTokenNew(t, IsNameStartChar(t[0]) ? tkName : tkNmToken);
      return;
    }
    if (c == 0) {
      *Token = TSTEntry{nullptr, tkEOF, -1};
      return;
    }
    // Any other character is a token whose code is the character itself, which is how "(", "|" and
    // "%" are tested elsewhere. The cast keeps codes above 127 from turning negative.
    SetTokenLookup(std::string_view(&c, 1), static_cast<unsigned char>(c));
    return;
  }
}

void TDTDParser::CheckPITargetEnd() {
  if (Ch == ' ' || Ch == '\t' || Ch == '\r' || Ch == '\n') return;
  // A "?" may follow the target only as part of "?>". One character is read ahead and put back, so
  // <?a?> passes and <?a?b?> fails.
  if (Ch == '?') {
    const char next = NextChar();
    UnreadChar(next);
    if (next == '>') return;
  }
  Fail(rtl::Format(msg::PITargetEnd, {std::string(1, Ch)}));
}

// ---------------------------------------------------------------------------
// Declarations

namespace {

// The text between "&#" and ";" names a character a document may hold.
bool IsCharReferenceBody(std::string_view digits) {
  std::uint32_t code = 0;
  // Both conditions must hold: "65" gives a character XML allows, while "0" does not.
  return ParseCharCode(digits, code, false) && IsXMLCharCode(code);
}

}  // namespace

// An undeclared entity is an error only where no declaration can have been missed: in a standalone
// document, or in an internal subset with no external identifier and no parameter-entity reference
// so far. Document must be set.
bool TDTDParser::UndeclaredEntityIsError() const {
  if (Document->Standalone()) return true;
  const TIcDocumentType* docType = Document->DocType();
  return InternalSubset && !PEReferenceSeen && docType && docType->SystemId().empty() && docType->PublicId().empty();
}

void TDTDParser::CheckDefaultValue(std::string_view value) {
  // The first list holds the entities being expanded, outermost first, and the set holds those
  // already found good.
  std::vector<std::string> open;
  std::unordered_set<std::string> checked;
  CheckDefaultText(value, open, checked);
}

// Walks the references in the text and, recursively, in the replacement text of the entities they
// name. An entity checked once is not walked again, so values that repeat references many times
// cost little.
void TDTDParser::CheckDefaultText(std::string_view text, std::vector<std::string>& open,
                                  std::unordered_set<std::string>& checked) {
  if (text.find('<') != std::string_view::npos) Fail(msg::AttributeLessThan);
  for (std::size_t i = text.find('&'); i != std::string_view::npos; i = text.find('&', i + 1)) {
    const std::size_t end = text.find(';', i + 1);
    // In "a&b;c" the "&" is at 1 and the ";" at 3, so the body is "b". Without a ";" the body is
    // empty, which is no name, and the reference is refused.
    const std::string_view body = end == std::string_view::npos ? std::string_view() : text.substr(i + 1, end - i - 1);
    const bool characterReference = !body.empty() && body[0] == '#';
    if (characterReference ? !IsCharReferenceBody(body.substr(1)) : !IsName(body))
      Fail(rtl::Format(msg::DefaultReference, {text.substr(i, std::min<std::size_t>(end - i + 1, 24))}));
    i = end;
    // Predefined entities are not expanded, so "&lt;" passes although a "<" written directly is
    // refused.
    if (characterReference || PredefinedEntityText(body)) continue;
    const std::string name(body);
    TIcCustomEntityDecl* declaration = EntityDeclarationOf(Document, name, TEntityKind::General);
    if (!declaration) {
      if (UndeclaredEntityIsError()) Fail(rtl::Format(msg::DefaultEntityNotDeclared, {name}));
      continue;
    }
    if (IsUnparsedEntity(declaration)) Fail(msg::AttributeUnparsedEntity);
    if (!declaration->IsInternal()) Fail(msg::AttributeExternalEntity);
    // With a holding "&b;" and b holding "&a;", the list is a, b when a turns up again, and the
    // check fails.
    if (std::find(open.begin(), open.end(), name) != open.end()) Fail(rtl::Format(msg::RecursiveEntity, {name}));
    if (checked.contains(name)) continue;
    const TEntityExpansionBudget* budget = ExpansionBudgetOf(Document);
    const int maxNesting = budget ? budget->MaxNesting : TEntityExpansionBudget::DefaultMaxNesting;
    // Limits how deep this method calls itself. A chain beyond the limit is reported like a
    // recursion.
    if (static_cast<int>(open.size()) >= maxNesting) Fail(rtl::Format(msg::RecursiveEntity, {name}));
    open.push_back(name);
    CheckDefaultText(declaration->NodeValue(), open, checked);
    open.pop_back();
    checked.insert(name);
  }
}

// Checks only the form of the references: the entities named need not be declared. A "%" that
// starts no reference is refused as well, so the value "50%" fails.
void TDTDParser::CheckEntityValue(std::string_view value) const {
  for (std::size_t i = value.find_first_of("%&"); i != std::string_view::npos; i = value.find_first_of("%&", i + 1)) {
    const std::size_t end = value.find(';', i + 1);
    const std::string_view body = end == std::string_view::npos ? std::string_view() : value.substr(i + 1, end - i - 1);
    // Only "&" can start a character reference. For "%#65;" the body "#65" is tested as a name and
    // refused.
    const bool characterReference = value[i] == '&' && !body.empty() && body[0] == '#';
    if (characterReference ? !IsCharReferenceBody(body.substr(1)) : !IsName(body))
      Fail(rtl::Format(msg::EntityValueReference, {value.substr(i, std::min<std::size_t>(end - i + 1, 24))}));
    if (value[i] == '%' && InternalSubset && !Input->InExternalEntity())
      Fail(rtl::Format(msg::PEInInternalMarkup, {body}));
    i = end;
  }
}

void TDTDParser::ParseElementDecl() {
  Expect(tkElementDeclStart);
  RequireSpaceBefore();
  ExpectAfterPE(tkName);
  HandleValue(hkElementDecl, PrevToken->View());
  // Remembered here because the entry is popped before ExpectDeclarationEnd needs it.
  const TIcXMLNode* declaration = Stack->Top();
  RequireSpaceBefore();
  {
    // The lexer state moves to the content parser and back, so that both read one token stream and
    // share one stack. Between SaveState and RestoreState this parser must not read tokens.
    TContentModelParser contentModel;
    TAnalyzerState state;
    SaveState(state);
    try {
      contentModel.Parse(state, Document);
    } catch (...) {
      // The state comes back on failure too, because the content parser ends with this block, and
      // the error then passes on unchanged.
      contentModel.SaveState(state);
      RestoreState(state);
      throw;
    }
    contentModel.SaveState(state);
    RestoreState(state);
  }
  // The empty value closes the declaration: BuildFromValue pops the entry that the name had
  // pushed.
  HandleValue(hkElementDecl, "");
  // A parameter entity may stand after the content model (one that is
  // empty in the XML form of a DTD written for both forms).
  ExpectDeclarationEnd(declaration, true);
}

void TDTDParser::ParseAttlistDecl() {
  Expect(tkAttListDeclStart);
  RequireSpaceBefore();
  ExpectAfterPE(tkName);
  HandleValue(hkAttListDecl, PrevToken->View());
  const TIcXMLNode* declaration = Stack->Top();
  for (;;) {
    // Asked for only when a name is current, so <!ATTLIST a> without definitions needs no space
    // before its ">".
    if (Token->Code == tkName) RequireSpaceBefore();
    if (!CheckAfterPE(Token->Code, tkName)) break;
    ExpectAfterPE(tkName);
    HandleValue(hkAttDef, PrevToken->View());
    RequireSpaceBefore();
    CheckAfterPE(Token->Code, tkName);  // expands a reference in type position
    // Reported before the type is consumed, because the handler creates the enumeration that the
    // values read below are added to. It also refuses unknown types.
    HandleValue(hkAttType, Token->View());
    if (CheckAfterPE(Token->Code, tkName)) {
      // The name in the other branch is one the handler let through. It is copied because the call
      // moves on from the token that holds it.
      if (CheckTextAfterPE(Token->View(), "NOTATION"))
        ParseNotationType();
      else
        ExpectTextAfterPE(std::string(Token->View()));
    } else {
      ParseEnumeratedType();
    }
    RequireSpaceBefore();
    if (CheckAfterPE(Token->Code, tkREQUIRED)) {
      ExpectAfterPE(tkREQUIRED);
      HandlePair(hkAttDef, PrevToken->View(), "");
    } else if (CheckAfterPE(Token->Code, tkIMPLIED)) {
      ExpectAfterPE(tkIMPLIED);
      HandlePair(hkAttDef, PrevToken->View(), "");
    } else if (CheckAfterPE(Token->Code, tkFIXED)) {
      ExpectAfterPE(tkFIXED);
      // Taken now, since PrevToken is the literal by the time the pair is reported.
      std::string_view keyword = PrevToken->View();
      RequireSpaceBefore();
      ExpectAfterPE(tkLiteral);
      if (Strict) CheckDefaultValue(PrevToken->View());
      HandlePair(hkAttDef, keyword, PrevToken->View());
    } else {
      if (!CheckAfterPE(Token->Code, tkLiteral)) Fail(msg::AttributeDefaultsRequired);
      ExpectAfterPE(tkLiteral);
      if (Strict) CheckDefaultValue(PrevToken->View());
      // An empty keyword means a plain default value. Like the other three hkAttDef pairs, this
      // one ends the definition and pops it from the stack.
      HandlePair(hkAttDef, "", PrevToken->View());
    }
  }
  ExpectDeclarationEnd(declaration);
  HandleValue(hkAttListEnd, "");
}

void TDTDParser::ParseEnumeratedType() {
  // A reference standing for the "(" was already expanded by ParseAttlistDecl, so plain ExpectText
  // is enough.
  ExpectText("(");
  ExpectEitherAfterPE(tkName, tkNmToken);
  HandleValue(hkEnumValue, PrevToken->View());
  while (CheckAfterPE(Token->Code, '|')) {
    ExpectTextAfterPE("|");
    ExpectEitherAfterPE(tkName, tkNmToken);
    HandleValue(hkEnumValue, PrevToken->View());
  }
  ExpectTextAfterPE(")");
}

// Differs from an enumeration in that the values must be names: (1|2) is accepted by
// ParseEnumeratedType but fails here.
void TDTDParser::ParseNotationType() {
  ExpectTextAfterPE("NOTATION");
  RequireSpaceBefore();
  ExpectTextAfterPE("(");
  ExpectAfterPE(tkName);
  HandleValue(hkEnumValue, PrevToken->View());
  while (CheckAfterPE(Token->Code, '|')) {
    ExpectTextAfterPE("|");
    ExpectAfterPE(tkName);
    HandleValue(hkEnumValue, PrevToken->View());
  }
  ExpectTextAfterPE(")");
}

void TDTDParser::ParseEntityDecl() {
  Expect(tkEntityDeclStart);
  const bool parameter = Token->Code == '%';
  if (parameter) {
    // This "%" marks the declaration, it is no reference: it needs white
    // space on either side.
    if (Strict && !SpaceBefore) Fail(rtl::Format(msg::SpaceRequired, {"%"}));
    ExpectText("%");
    if (Strict && !SpaceBefore) Fail(rtl::Format(msg::SpaceRequired, {Token->View()}));
    ExpectAfterPE(tkName);
    // The "%" passed as value makes BuildFromPair create a parameter entity instead of a general
    // one.
    HandlePair(hkEntityDecl, PrevToken->View(), "%");
  } else {
    RequireSpaceBefore();
    ExpectAfterPE(tkName);
    HandlePair(hkEntityDecl, PrevToken->View(), "");
  }
  // Null when the name was declared before. The rest is still read and checked, but the handlers
  // keep nothing of it.
  const TIcXMLNode* declaration = Stack->Top();
  RequireSpaceBefore();
  if (CheckAfterPE(Token->Code, tkLiteral)) {
    ExpectAfterPE(tkLiteral);
    if (Strict) CheckEntityValue(PrevToken->View());
    HandleValue(hkEntityValue, PrevToken->View());
  } else {
    if (Token->Code != tkName) Fail(rtl::Format(msg::IllegalOccurenceDot, {Token->View()}));
    ParseExternalID();
    // Asks for space only when NDATA itself is current. The next line also finds it behind a
    // reference.
    if (Token->Code == tkName && SameText(Token->View(), "NDATA")) RequireSpaceBefore();
    if (CheckTextAfterPE(Token->View(), "NDATA")) {
      // A parameter entity cannot be unparsed: it has no notation to name.
      if (parameter) Fail(rtl::Format(msg::IllegalOccurenceDot, {Token->View()}));
      ExpectTextAfterPE("NDATA");
      RequireSpaceBefore();
      ExpectAfterPE(tkName);
      HandleValue(hkNData, PrevToken->View());
    }
  }
  ExpectDeclarationEnd(declaration);
  // Comes after the ">" because the handler may now load the external entity, for which the whole
  // declaration must be known.
  HandleValue(hkEntityDeclEnd, "");
}

void TDTDParser::ParseNotationDecl() {
  Expect(tkNotationDeclStart);
  RequireSpaceBefore();
  ExpectAfterPE(tkName);
  // A name pushes the notation, and the empty value at the end pops it, as with element
  // declarations.
  HandleValue(hkNotation, PrevToken->View());
  const TIcXMLNode* declaration = Stack->Top();
  RequireSpaceBefore();
  ParseExternalID(true);
  ExpectDeclarationEnd(declaration);
  HandleValue(hkNotation, "");
}

void TDTDParser::ExpectDeclarationEnd(const TIcXMLNode* declaration, bool afterReference) {
  if (afterReference) CheckAfterPE(Token->Code, tkTagEnd);
  // Compares the text holding the ">" with the one where ParseDeclarations marked the start. With
  // another token current, Expect reports the error instead.
  if (Token->Code == tkTagEnd) CheckSameText(Declaration, TParseState::scDeclaration, declaration);
  Expect(tkTagEnd);
}

void TDTDParser::ParseConditionalSection() {
  // The internal subset may hold them only inside external parameter entities.
  if (Internal && !Input->InExternalEntity()) Fail(msg::CondSectInInternalSubset);
  const TTextMark begun = Declaration;
  Expect(tkCondSectStart);
  // The keyword may come from a parameter entity, as in <![%draft;[ with draft declared as
  // "INCLUDE".
  if (CheckTextAfterPE(Token->View(), "INCLUDE")) {
    ExpectTextAfterPE("INCLUDE");
    // Its "]]>" is taken by ParseDeclarations.
    const bool split = Token->View() == "[" && Input->TextSerial() != begun.Text;
    if (split) CheckSameText(begun, TParseState::scConditionalSection, nullptr);
    ExpectText("[");
    // The mark is stored because Declaration is overwritten at the next token that
    // ParseDeclarations handles.
    IncludeSections.push_back({begun, split});
    return;
  }
  // IGNORE is not consumed, since that would read the "[" as a token, while SkipIgnoredSection
  // expects it as the next character.
  if (CheckTextAfterPE(Token->View(), "IGNORE")) {
    // The content of an ignored section is not tokenised: it is skipped
    // character by character, nested sections included.
    SkipIgnoredSection(begun);
    NextToken();
    return;
  }
  Fail(rtl::Format(msg::CondSectKeyword, {Token->View()}));
}

void TDTDParser::SkipIgnoredSection(const TTextMark& begun) {
  char c = NextChar();
  while (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
    if (c == '\n') ++Line;
    c = NextChar();
  }
  if (c != '[') {
    if (c == 0) Fail(msg::UnexpectedEndOfFile);
    Fail(rtl::Format(msg::IllegalOccurence, {std::string(1, c)}));
  }
  // The section's "[" and its "]]>" (the character just read, at each
  // check) come from the text its "<![" came from.
  bool split = Input->TextSerial() != begun.Text;
  if (split) CheckSameText(begun, TParseState::scConditionalSection, nullptr);
  // Counts open sections, the outer one included. In <![IGNORE[ a <![INCLUDE[ b ]]> c ]]> it goes
  // 1, 2, 1, 0 and the skip ends at the second "]]>".
  int depth = 1;
  for (;;) {
    c = NextChar();
    if (c == 0) Fail(msg::CondSectNoEnd);
    if (c == '\n') {
      ++Line;
    } else if (c == '<') {
      char d = NextChar();
      if (d == '!') {
        char e = NextChar();
        if (e == '[')
          ++depth;
        else
          UnreadChar(e);
      } else {
        // The character goes back because it may matter itself, as another "<", a "]" or a line
        // end to be counted.
        UnreadChar(d);
      }
    } else if (c == ']') {
      char d = NextChar();
      char e = NextChar();
      if (d == ']' && e == '>') {
        if (--depth > 0) continue;
        if (!split) CheckSameText(begun, TParseState::scConditionalSection, nullptr);
        return;
      } else {
        // Put back in reverse order, so that they are read again as they stood. In "]]]>" the
        // first try sees "]]]" and fails, and the next one, a character later, finds the "]]>".
        UnreadChar(e);
        UnreadChar(d);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Handlers

void TDTDParser::RecordPlace(TIcXMLNode* declaration) const {
  // The first place recorded stays, so an attribute list extended by a later declaration keeps its
  // original position. Null is accepted, and nothing is recorded for it.
  if (!declaration || declaration->SourcePosition().Line != 0) return;
  declaration->SetSourcePosition(Declaration.Place);
  // The source name is recorded for external text only, not for declarations written in the
  // internal subset itself.
  if (TParseState* state = Document ? Document->ParseState() : nullptr; state && (!Internal || Input->InExternalEntity()))
    state->RecordDeclarationSource(declaration, SourceName);
}

// Does not return null: without a document or a document type it fails, so callers use the result
// directly.
TIcDocumentType* TDTDParser::DocType() const {
  TIcDocumentType* docType = Document ? Document->DocType() : nullptr;
  if (!docType) Fail(msg::NoDocumentTypeForDTD);
  return docType;
}

// The model raises its errors at the line of the document parser, or at
// none; while declarations are read the place is where this reader stands
// (in the file of an external parameter entity, within that file). An
// error that names its own file (one in the text of an external entity
// being loaded) keeps its place.
void TDTDParser::HandleValue(std::int32_t kind, std::string_view value) {
  try {
    BuildFromValue(kind, value);
  } catch (const EIcXMLParserError& e) {
    if (!e.SourceName.empty()) throw;
    Fail(e.message());
  }
}

void TDTDParser::HandlePair(std::int32_t kind, std::string_view name, std::string_view value) {
  try {
    BuildFromPair(kind, name, value);
  } catch (const EIcXMLParserError& e) {
    if (!e.SourceName.empty()) throw;
    Fail(e.message());
  }
}

// Builds or completes nodes from single values. The casts of top rest on the order in which the
// Parse methods report: an hkAttType, for example, arrives between the push and the pop of its
// attribute definition.
void TDTDParser::BuildFromValue(std::int32_t kind, std::string_view value) {
  TIcXMLNode* top = Stack->Top();
  switch (kind) {
    case hkComment: {
      auto comment = std::make_unique<TIcXMLComment>(std::string(value), Document);
      comment->SetSourcePosition(Place);
      DocType()->AddComment(comment.release());
      break;
    }
    case hkElementDecl:
      if (!value.empty()) {
        auto decl = std::make_unique<TIcElementDecl>(std::string(value), Document);
        TIcElementDecl* raw = decl.get();
        DocType()->AddElementDecl(decl.release());
        RecordPlace(raw);
        Stack->Push(raw);
      } else {
        Stack->Pop();
      }
      break;
    case hkAttDef: {
      auto* list = static_cast<TIcAttListDecl*>(top);
      std::string name(value);
      if (!list || list->FindAttDef(name)) {
        Stack->Push(nullptr);  // a repeated definition is read and discarded
      } else {
        auto def = std::make_unique<TIcAttDef>(name, Document);
        TIcAttDef* raw = def.get();
        // Ownership passes to the list only when it accepts the definition. Otherwise the node is
        // freed here and a null takes its place on the stack.
        if (list->AddAttDef(raw)) {
          def.release();
          RecordPlace(raw);
          Stack->Push(raw);
        } else {
          Stack->Push(nullptr);
        }
      }
      break;
    }
    case hkNotation:
      if (!value.empty()) {
        auto notation = std::make_unique<TIcNotation>(std::string(value), Document);
        TIcNotation* raw = notation.get();
        DocType()->AddNotation(notation.release());
        RecordPlace(raw);
        Stack->Push(raw);
      } else {
        Stack->Pop();
      }
      break;
    case hkAttListDecl: {
      std::string name(value);
      TIcDocumentType* docType = DocType();
      // Several declarations for one element share a list, which lets FindAttDef notice an
      // attribute defined in an earlier one.
      TIcAttListDecl* list = docType->FindAttListDecl(name);
      if (!list) {
        auto created = std::make_unique<TIcAttListDecl>(name, Document);
        list = created.get();
        if (docType->AddAttListDecl(list)) created.release();
      }
      RecordPlace(list);
      Stack->Push(list);
      break;
    }
    case hkEntityDeclEnd:
      if (top) {
        auto* entity = static_cast<TIcCustomEntityDecl*>(top);
        // Entities given by a literal were marked internal by hkEntityValue and have nothing to
        // load.
        if (!entity->IsInternal()) entity->LoadExternal();
      }
      Stack->Pop();
      break;
    case hkEnumValue:
      if (top) {
        auto* def = static_cast<TIcAttDef*>(top);
        // There is no enumeration unless the type was NOTATION or "(", so a value without one is
        // dropped.
        if (def->Enumeration()) RecordPlace(def->Enumeration()->AddValue(std::string(value)));
      }
      break;
    case hkAttType: {
      // The type of a repeated definition is discarded unread, except in
      // the strict reading, which checks it all the same.
      if (!top && !Strict) break;
      auto* def = static_cast<TIcAttDef*>(top);
      for (const TypeKeyword& k : AttributeTypes) {
        if (SameText(value, k.Text)) {
          KeywordAsWritten(value, k.Text);
          if (def) def->SetAttType(k.Code);
          return;
        }
      }
      if ((SameText(value, "NOTATION") && KeywordAsWritten(value, "NOTATION")) || value == "(") {
        if (def) {
          def->SetAttType(value == "(" ? atEnumerated : atNOTATION);
          // Starts out empty and is filled by the hkEnumValue reports that follow.
          def->SetEnumeration(std::make_unique<TIcEnumeration>(Document));
        }
        return;
      }
      Fail(rtl::Format(msg::UnknownAttributeType, {value}));
    }
    case hkAttListEnd:
      Stack->Pop();
      break;
    case hkEntityValue:
      if (top) {
        auto* entity = static_cast<TIcCustomEntityDecl*>(top);
        entity->SetValue(std::string(value));
        entity->SetIsInternal(true);
      }
      break;
    case hkSystemLiteral:
      // The literal of a discarded (repeated) declaration is not kept, and
      // as nothing of that declaration is kept it does not touch standalone.
      if (top) {
        // A notation brings its identifiers here too, and it has no internal flag to clear.
        if (top->NodeType() == ntEntityDecl) static_cast<TIcCustomEntityDecl*>(top)->SetIsInternal(false);
        static_cast<TIcExternalNode*>(top)->SetSystemId(std::string(value));
        Document->SetStandalone(false);
      }
      break;
    case hkPublicLiteral:
      if (top) {
        if (top->NodeType() == ntEntityDecl) static_cast<TIcCustomEntityDecl*>(top)->SetIsInternal(false);
        static_cast<TIcExternalNode*>(top)->SetPublicId(std::string(value));
      }
      break;
    case hkNData:
      if (top) {
        // This cast relies on ParseEntityDecl refusing NDATA for parameter entities.
        auto* entity = static_cast<TIcGEntityDecl*>(top);
        entity->SetIsUnparsed(true);
        entity->SetNotationName(std::string(value));
      }
      break;
    default:
      break;
  }
}

void TDTDParser::BuildFromPair(std::int32_t kind, std::string_view name, std::string_view value) {
  switch (kind) {
    case hkProcessingInstruction: {
      auto pi = std::make_unique<TIcXMLPi>(std::string(name), Document, std::string(value));
      if (KeepsLayout) pi->SetNodeValue(value);  // the data as written, white space and all
      pi->SetSourcePosition(Place);
      DocType()->AddProcessingInstruction(pi.release());
      break;
    }
    case hkAttDef:
      if (TIcXMLNode* top = Stack->Top()) {
        auto* def = static_cast<TIcAttDef*>(top);
        def->SetDefaultValue(std::string(value));
        // For "#FIXED" with the value "x" this gives dkFixed with default "x". The empty name sent
        // for a plain literal matches no keyword and gives dkDefault.
        def->SetDefaultKind(SameText(name, "#REQUIRED")  ? dkRequired
                            : SameText(name, "#IMPLIED") ? dkImplied
                            : SameText(name, "#FIXED")   ? dkFixed
                                                         : dkDefault);
      }
      // Outside the condition because the null of a discarded definition has to be popped as well.
      Stack->Pop();
      break;
    case hkEntityDecl: {
      std::unique_ptr<TIcCustomEntityDecl> entity;
      if (value == "%")
        entity = std::make_unique<TIcPEntityDecl>(std::string(name), Document);
      else
        entity = std::make_unique<TIcGEntityDecl>(std::string(name), Document);
      // A system identifier is relative to the file it is written in: an
      // entity declared in an external parameter entity's text takes that
      // entity's location as its base.
      if (const std::string_view file = Input->Mark().File; !file.empty()) entity->SetBaseURI(std::string(file));
      // When the document type refuses the entity, the pointer here still owns it and frees it at
      // the end of the case.
      if (DocType()->AddEntityDecl(entity.get())) {
        RecordPlace(entity.get());
        Stack->Push(entity.release());
      }
      else {
        Stack->Push(nullptr);  // the first declaration of a name binds
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace icxml
