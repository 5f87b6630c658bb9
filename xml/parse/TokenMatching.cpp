// Token matching, parameter-entity expansion and the productions shared by
// the document, DTD and content-model parsers.
#include "rtl/Format.h"
#include "xml/model/DTDModel.h"
#include "xml/model/Document.h"
#include "xml/model/Entities.h"
#include "xml/model/ParseState.h"
#include "xml/text/Errors.h"
#include "xml/parse/Lexer.h"
#include "xml/model/References.h"
#include "xml/text/XMLStrings.h"

namespace icxml {

void TLexAnalyzer::FailUnexpectedToken() const {
  if (Token->Code == tkEOF) Fail(msg::UnexpectedEndOfFile);
  Fail(rtl::Format(msg::IllegalOccurence, {Token->View()}));
}

// ---------------------------------------------------------------------------
// Matching. A replacement text that ends flows on into the text after its
// reference (TLexInput), so the end of input is only ever met in the
// document itself and needs no switching back here.

void TLexAnalyzer::Expect(std::int32_t code) {
  if (Token->Code != code) FailUnexpectedToken();
  NextToken();
}

void TLexAnalyzer::ExpectText(std::string_view text) {
  if (!SameText(Token->View(), text)) FailUnexpectedToken();
  NextToken();
}

void TLexAnalyzer::ExpectEither(std::int32_t code1, std::int32_t code2) {
  if (Token->Code != code1 && Token->Code != code2) FailUnexpectedToken();
  NextToken();
}

void TLexAnalyzer::ExpectAfterPE(std::int32_t code) {
  if (Token->Code == code) {
    NextToken();
    return;
  }
  if (Token->Code != '%') FailUnexpectedToken();
  ExpandPEReferences();
  Expect(code);
}

void TLexAnalyzer::ExpectTextAfterPE(std::string_view text) {
  if (SameText(Token->View(), text) && KeywordAsWritten(Token->View(), text)) {
    NextToken();
    return;
  }
  if (Token->Code != '%') FailUnexpectedToken();
  ExpandPEReferences();
  if (SameText(Token->View(), text)) KeywordAsWritten(Token->View(), text);
  ExpectText(text);
}

void TLexAnalyzer::ExpectEitherAfterPE(std::int32_t code1, std::int32_t code2) {
  if (Token->Code == code1 || Token->Code == code2) {
    NextToken();
    return;
  }
  if (Token->Code != '%') FailUnexpectedToken();
  ExpandPEReferences();
  ExpectEither(code1, code2);
}

void TLexAnalyzer::ExpandPEReferences() {
  // References in a row: one whose text is empty leaves the next current.
  do {
    ExpandPEReference(true);
  } while (Token->Code == '%');
}

bool TLexAnalyzer::CheckAfterPE(std::int32_t actual, std::int32_t expected) {
  if (actual == expected) return true;
  if (actual != '%') return false;
  ExpandPEReferences();
  return Token->Code == expected;
}

bool TLexAnalyzer::CheckTextAfterPE(std::string_view actual, std::string_view expected) {
  if (SameText(actual, expected)) return KeywordAsWritten(actual, expected);
  if (actual != "%") return false;
  ExpandPEReferences();
  return SameText(Token->View(), expected) && KeywordAsWritten(Token->View(), expected);
}

bool TLexAnalyzer::KeywordAsWritten(std::string_view text, std::string_view keyword) const {
  if (Strict && text != keyword) Fail(rtl::Format(msg::KeywordLetterCase, {text, keyword}));
  return true;
}

void TLexAnalyzer::RequireSpaceBefore() const {
  if (Strict && !SpaceBefore && Token->Code != '%' && Token->Code != tkEOF)
    Fail(rtl::Format(msg::SpaceRequired, {Token->View()}));
}

std::string TLexAnalyzer::ExpandPEReference(bool inMarkup) {
  TSTEntry saved = *PrevToken;
  ExpectText("%");
  if (Strict && SpaceBefore && Token->Code == tkName) Fail(rtl::Format(msg::PEReferenceSpace, {Token->View()}));
  Expect(tkName);
  std::string name(PrevToken->View());
  if (Strict) {
    if (SpaceBefore) Fail(rtl::Format(msg::PEReferenceSpace, {name}));
    // Inside the internal subset's own text a reference may only stand
    // between declarations; external parameter entities are free of this.
    if (inMarkup && InternalSubset && !Input->InExternalEntity()) Fail(rtl::Format(msg::PEInInternalMarkup, {name}));
  }

  std::string text;
  bool declared = false;
  try {
    declared = ResolveParameterEntity(name, text);
  } catch (const EIcXMLParserError& e) {
    // An entity that refers to itself, a limit passed or a malformed
    // reference inside the replacement text: reported where the outermost
    // reference stands (the model knows no place in the DTD).
    Fail(e.message());
  }
  if (!declared) Fail(rtl::Format(msg::PENotDeclared, {name}));
  if (TEntityExpansionBudget* budget = ExpansionBudgetOf(Document)) {
    try {
      budget->ChargeParameterText(name, Input->EntityDepth(), static_cast<std::int64_t>(text.size()));
    } catch (const EIcXMLParserError& e) {
      Fail(e.message());
    }
  }

  // The token after the name was scanned from the old source and must be
  // ";"; the token read after it is the first of the replacement text.
  // An external parameter entity may begin with a text declaration, which
  // is not part of its replacement text. The text read in the declarations
  // is the replacement text with a space before and after it, so that it
  // never joins a token next to the reference.
  // The text of an external entity is read as its own file: what is read
  // from it is placed on that file's lines.
  const TIcCustomEntityDecl* declaration = ParameterEntityDeclaration(name);
  const bool external = declaration && !declaration->IsInternal();
  const std::string_view file = !external                                ? std::string_view()
                                : !declaration->ResolvedLocation().empty() ? declaration->ResolvedLocation()
                                                                           : declaration->SystemId();
  const bool textDecl = external && text.starts_with("<?xml");
  text.insert(text.begin(), ' ');
  text.push_back(' ');
  // Between declarations the strict reading reads the text fenced: it
  // must hold whole declarations (ParseDeclarations leaves it).
  Input->PushEntity(std::move(text), external, Strict && !inMarkup, file,
                    declaration ? declaration->NodeName() : std::string_view());
  ExpectText(";");
  if (textDecl && Token->Code == tkXMLDeclStart) ParseTextDecl();
  *PrevToken = saved;
  return name;
}

void TLexAnalyzer::NoteSplit(const TTextMark& begun, std::uint8_t construct, const TIcXMLNode* declaration,
                             std::string_view name) {
  TParseState* state = Document ? Document->ParseState() : nullptr;
  if (!state) return;
  // Either the text the construct began in has ended, so it holds the
  // beginning alone, or that text is still read beneath the current one,
  // which then holds the end alone.
  const bool beginsInText = !Input->Reads(begun.Text);
  const std::string_view entity = beginsInText ? begun.Entity : Input->Mark().Entity;
  // Declarations of the document's own text name no file.
  std::string sourceName = !begun.File.empty() ? std::string(begun.File)
                           : InternalSubset    ? std::string()
                                               : Input->BaseSourceName();
  state->NoteSplit({static_cast<TParseState::TSplitConstruct>(construct), beginsInText, std::string(entity),
                    std::string(name), declaration, begun.Place, std::move(sourceName)});
}

const TIcCustomEntityDecl* TLexAnalyzer::ParameterEntityDeclaration(const std::string& name) const {
  return EntityDeclarationOf(Document, name, TEntityKind::Parameter);
}

bool TLexAnalyzer::ResolveParameterEntity(const std::string& name, std::string& text) {
  if (!Document) return false;
  TIcPEntityReference reference(name, Document);
  if (!reference.Resolve()) return false;
  text = reference.NodeValue();
  return true;
}

// ---------------------------------------------------------------------------
// Shared productions

void TLexAnalyzer::ParseEnclosedText(std::int32_t open, std::int32_t kind, std::int32_t close) {
  Place = TokenPlace;
  Expect(open);
  Expect(tkText);
  HandleValue(kind, PrevToken->View());
  if (DeclarationBegun) [[unlikely]]
    CheckSameText(*DeclarationBegun, TParseState::scDeclaration, nullptr);
  Expect(close);
}

void TLexAnalyzer::ParseComment() { ParseEnclosedText(tkCommentStart, hkComment, tkCommentEnd); }

void TLexAnalyzer::ParsePI() {
  Place = TokenPlace;
  Expect(tkPIStart);
  InPI = true;
  Expect(tkName);  // scans the data as the next token
  InPI = false;
  std::string_view target = PrevToken->View();
  Expect(tkText);
  HandlePair(hkProcessingInstruction, target, PrevToken->View());
  if (DeclarationBegun) [[unlikely]]
    CheckSameText(*DeclarationBegun, TParseState::scDeclaration, nullptr);
  Expect(tkPIEnd);
}

namespace {

// The characters a public identifier may hold.
bool IsPubidChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case ' ': case '\r': case '\n': case '-': case '\'': case '(': case ')': case '+': case ',': case '.':
    case '/': case ':': case '=': case '?': case ';': case '!': case '*': case '#': case '@': case '$':
    case '_': case '%':
      return true;
    default:
      return false;
  }
}

}  // namespace

void TLexAnalyzer::ParseExternalID(bool notation) {
  const auto systemLiteral = [this] {
    RequireSpaceBefore();
    Expect(tkLiteral);
    const std::string_view literal = PrevToken->View();
    if (Strict && literal.find('#') != std::string_view::npos)
      Fail(rtl::Format(msg::SystemLiteralFragment, {literal}));
    HandleValue(hkSystemLiteral, literal);
  };
  if (SameText(Token->View(), "SYSTEM") && KeywordAsWritten(Token->View(), "SYSTEM")) {
    ExpectText("SYSTEM");
    systemLiteral();
  } else if (SameText(Token->View(), "PUBLIC") && KeywordAsWritten(Token->View(), "PUBLIC")) {
    ExpectText("PUBLIC");
    RequireSpaceBefore();
    Expect(tkLiteral);
    const std::string_view publicId = PrevToken->View();
    if (Strict) {
      for (char c : publicId)
        if (!IsPubidChar(c)) Fail(rtl::Format(msg::PublicIdChar, {publicId, std::string(1, c)}));
    }
    HandleValue(hkPublicLiteral, publicId);
    if (Token->Code == tkLiteral)
      systemLiteral();
    else if (Strict && !notation)
      Fail(rtl::Format(msg::SystemLiteralRequired, {publicId}));
  } else {
    Fail(rtl::Format(msg::IllegalOccurenceDot, {Token->View()}));
  }
}

bool TLexAnalyzer::ParsePseudoAttribute(std::string_view name) {
  if (Token->Code != tkName || !SameText(Token->View(), name)) return false;
  Expect(tkName);
  std::string_view attrName = PrevToken->View();
  Expect('=');
  if (Token->Code != tkLiteral) Fail(msg::AttributeValueRequired);
  Expect(tkLiteral);
  HandlePair(hkAttribute, attrName, PrevToken->View());
  return true;
}

std::string TLexAnalyzer::ParseTextDecl() {
  if (Token->Code != tkXMLDeclStart) return {};
  Expect(tkXMLDeclStart);
  if (ParsePseudoAttribute("version")) {
    std::string_view version = PrevToken->View();
    if (IsBlank(version)) Fail(msg::VersionNumberRequired);
    // An entity of a later version cannot be part of a 1.0 document.
    if (version != "1.0") Fail(rtl::Format(msg::VersionNotSupported, {version}));
  }
  if (!ParsePseudoAttribute("encoding")) Fail(msg::EncodingRequired);
  std::string encoding(PrevToken->View());
  Expect(tkPIEnd);
  return encoding;
}

}  // namespace icxml
