#include "xml/model/ValueExpansion.h"

#include <algorithm>

#include "rtl/Format.h"
#include "xml/model/DTDModel.h"
#include "xml/model/Document.h"
#include "xml/model/Entities.h"
#include "xml/text/Encodings.h"
#include "xml/text/Errors.h"
#include "xml/model/ParseState.h"
#include "xml/model/Settings.h"
#include "xml/text/XMLStrings.h"

namespace icxml {

// ---------------------------------------------------------------------------
// The walk

TValueExpansion::TValueExpansion(TIcXMLDocument* document, TSpaceRule spaces, std::string_view leads,
                                 bool lessThanIsError)
    : Document(document), Strict(StrictReading(document)), Spaces(spaces), LessThanIsError(lessThanIsError) {
  if (spaces == TSpaceRule::Keep && !lessThanIsError && leads.size() == 1 && leads[0] != '\0') {
    SoleSpecial = leads[0];
    return;
  }
  std::fill(std::begin(Special), std::end(Special), false);
  for (char c : leads) Special[static_cast<unsigned char>(c)] = true;
  if (lessThanIsError) Special[static_cast<unsigned char>('<')] = true;
  if (spaces != TSpaceRule::Keep) {
    for (char c : {'\t', '\n', '\r'}) Special[static_cast<unsigned char>(c)] = true;
    if (spaces != TSpaceRule::EachToSpace) Special[static_cast<unsigned char>(' ')] = true;
  }
}

bool TValueExpansion::Expand(std::string_view value, std::string& out) {
  // Character data has one special byte, "&": found with the library's
  // search, which is much faster over long text than a test per byte.
  auto nextSpecial = [&](std::size_t from) {
    if (SoleSpecial) return std::min(value.find(SoleSpecial, from), value.size());
    while (from < value.size() && !Special[static_cast<unsigned char>(value[from])]) ++from;
    return from;
  };
  std::size_t i = nextSpecial(0);
  if (i == value.size()) return false;
  out.append(value.data(), i);
  while (i < value.size()) {
    const char c = value[i];
    const char previous = i > 0 ? value[i - 1] : '\0';
    switch (c) {
      case ' ':
      case '\t':
      case '\r':
      case '\n':
        if (c == '\n' && previous == '\r') break;  // one space for the pair
        if (Spaces == TSpaceRule::CollapseRuns && IsSpace(previous)) break;
        if (Spaces == TSpaceRule::FoldAfterSpace && c != '\n' && previous == ' ') break;
        out.push_back(' ');
        break;
      case '<':
        if (LessThanIsError) throw EIcXMLParserError(msg::AttributeLessThan);
        out.push_back(c);
        break;
      default: {  // a lead
        // Names are short: the ";" is looked for byte by byte.
        const auto semicolon = std::find(value.begin() + static_cast<std::ptrdiff_t>(i) + 1, value.end(), ';');
        const std::size_t end = static_cast<std::size_t>(semicolon - value.begin());
        if (end == value.size()) {
          Unterminated(value, i);
          out.append(value.data() + i, value.size() - i);
          return true;
        }
        const std::string_view name(value.data() + i + 1, end - i - 1);
        if (TrimsToEmpty(name)) RaiseAtParserLine(msg::EmptyReferenceName);
        Reference(c, name, out);
        i = end;
      }
    }
    const std::size_t next = nextSpecial(i + 1);
    out.append(value.data() + i + 1, next - i - 1);
    i = next;
  }
  return true;
}

bool TValueExpansion::IsStrictName(std::string_view name) const {
  if (!IsName(name)) return false;
  return IsAscii(name) || !EncodingOf(Document).IsUtf8() || IsUtf8Name(name);
}

bool TValueExpansion::AppendKnownCharacter(std::string_view name, std::string& out) const {
  if (name[0] == '#') {
    AppendCharacter(name, Document, out);
    return true;
  }
  // Each predefined entity stands for one character.
  const char* text = PredefinedEntityText(name);
  if (text) out.push_back(*text);
  return text != nullptr;
}

void TValueExpansion::AppendAsWritten(char lead, std::string_view name, std::string& out) {
  out.push_back(lead);
  out.append(name);
  out.push_back(';');
}

void TValueExpansion::RaiseAtParserLine(const char* message) const {
  if (!Document) throw EIcXMLParserError(msg::ParserNotAssigned);
  throw EIcXMLParserError(message, Document->GetParser().CurrentLine());
}

void TValueExpansion::RaiseAtParserLine(const std::string& message) const { RaiseAtParserLine(message.c_str()); }

TIcCustomEntityDecl* TValueExpansion::GeneralEntityOf(std::string_view name) const {
  TIcCustomEntityDecl* declaration = EntityDeclarationOf(Document, name, TEntityKind::General);
  if (!Strict) return declaration;
  // The strict reading matches names exactly. A name declared as it stands
  // was checked where it was declared; any other must be a name right after
  // "&" and with ";" right after it ("& name;" and "&name ;" are no
  // references).
  if (declaration && declaration->NodeName() == name) return declaration;
  if (ChecksReferenceNames() && !IsStrictName(name))
    RaiseAtParserLine(rtl::Format(msg::MalformedEntityReference, {"&" + std::string(name) + ";"}));
  return nullptr;
}

TIcCustomEntityDecl* TValueExpansion::DeclarationOf(std::string_view name) const {
  TIcCustomEntityDecl* declaration = GeneralEntityOf(name);
  if (!Strict || !declaration) return declaration;
  TParseState* state = Document->Parser()->ParseState();
  // The document's own value turns "no" once its DTD names an external
  // subset; what its declaration said is what counts here.
  if (state && state->DeclaredStandalone(Document) && state->DeclarationSource(Document, declaration))
    RaiseAtParserLine(rtl::Format(msg::StandaloneExternalEntity, {name}));
  return declaration;
}

void TValueExpansion::CheckUndeclared(std::string_view name) const {
  if (!Strict) return;
  if (EntityDeclarationRequired(Document)) RaiseAtParserLine(rtl::Format(msg::UndeclaredEntity, {name}));
  if (TParseState* state = Document->Parser()->ParseState())
    state->NoteUndeclared({std::string(name), Document->GetParser().CurrentLine()});
}

// ---------------------------------------------------------------------------
// Names

bool StrictReading(const TIcXMLDocument* document) noexcept {
  const TIcParserSettings* settings = document ? document->Parser() : nullptr;
  return settings && settings->StandardXML;
}

bool EntityDeclarationRequired(TIcXMLDocument* document) {
  if (!StrictReading(document)) return false;
  // A fragment's references were checked in the document it came from.
  if (TParseState* state = document->Parser()->ParseState(); state && state->ReadsEntityText) return false;
  TIcDocumentType* docType = document->DocType();
  if (!docType || document->Standalone()) return true;
  if (!docType->SystemId().empty() || !docType->PublicId().empty()) return false;
  for (TIcXMLNode* node = docType->Declarations().First(); node; node = node->NextSibling()) {
    auto* entity = dynamic_cast<TIcCustomEntityDecl*>(node);
    if (entity && entity->IsParameterEntity()) return false;
  }
  return true;
}

bool ReplacementTextHoldsLessThan(TIcXMLDocument* document, const TIcCustomEntityDecl& declaration) {
  // The walk follows references as the expansion did, which has refused
  // entities that refer to themselves, so it ends.
  const std::string_view value = declaration.NodeValue();
  if (value.find('<') != std::string_view::npos) return true;
  for (std::size_t at = value.find('&'); at != std::string_view::npos; at = value.find('&', at + 1)) {
    const std::size_t end = value.find(';', at + 1);
    if (end == std::string_view::npos) break;
    const std::string_view name = value.substr(at + 1, end - at - 1);
    if (name.empty() || name[0] == '#' || PredefinedEntityText(name)) continue;
    if (const TIcCustomEntityDecl* inner = EntityDeclarationOf(document, name, TEntityKind::General);
        inner && ReplacementTextHoldsLessThan(document, *inner))
      return true;
  }
  return false;
}

const char* PredefinedEntityText(std::string_view name) noexcept {
  // By size, then byte by byte: every reference in content asks, most of
  // them with another name.
  const char* n = name.data();
  switch (name.size()) {
    case 2:
      if (n[1] != 't') return nullptr;
      return n[0] == 'l' ? "<" : n[0] == 'g' ? ">" : nullptr;
    case 3: return n[0] == 'a' && n[1] == 'm' && n[2] == 'p' ? "&" : nullptr;
    case 4:
      if (n[0] == 'a' && n[1] == 'p' && n[2] == 'o' && n[3] == 's') return "'";
      if (n[0] == 'q' && n[1] == 'u' && n[2] == 'o' && n[3] == 't') return "\"";
      return nullptr;
    default: return nullptr;
  }
}

TIcCustomEntityDecl* EntityDeclarationOf(TIcXMLDocument* document, std::string_view name, TEntityKind kind) {
  TIcDocumentType* docType = document ? document->DocType() : nullptr;
  return docType ? docType->FindEntityDecl(name, StrictReading(document) ? kind : TEntityKind::Any) : nullptr;
}

bool IsUnparsedEntity(const TIcCustomEntityDecl* declaration) noexcept {
  const TIcGEntityDecl* general = AsGeneralEntity(declaration);
  return general && general->IsUnparsed();
}

bool IsExternalEntity(const TIcCustomEntityDecl* declaration) noexcept {
  const TIcGEntityDecl* general = AsGeneralEntity(declaration);
  return general && !general->IsUnparsed() && !general->IsInternal();
}

// ---------------------------------------------------------------------------
// Replacement text

namespace {

// The value of a declared entity as the replacement text of a general
// reference: white space becomes spaces, and the references inside it are
// replaced in turn.
class TReplacementTextExpansion : public TValueExpansion {
public:
  TReplacementTextExpansion(TIcXMLDocument* document, std::string_view value)
      : TValueExpansion(document, TSpaceRule::EachToSpace, "&"), HoldsLessThan(value.find('<') != std::string_view::npos) {}

private:
  void Reference(char lead, std::string_view name, std::string& out) override {
    if (AppendKnownCharacter(name, out)) return;
    TIcCustomEntityDecl* declaration = DeclarationOf(name);
    if (IsUnparsedEntity(declaration)) throw EIcXMLParserError(msg::TextUnparsedEntity);
    if (declaration) {
      AppendReplacementText(Document, *declaration, out);
      return;
    }
    // Text with markup is read again as content, where an "&" may lie in
    // a CDATA section or a comment; only in plain text is every "&" a
    // reference.
    if (!HoldsLessThan) CheckUndeclared(name);
    AppendAsWritten(lead, name, out);
  }
  [[noreturn]] void Unterminated(std::string_view, std::size_t) override { RaiseAtParserLine(msg::TextAmpersand); }

  const bool HoldsLessThan;
};

}  // namespace

bool ExpandReplacementText(TIcXMLDocument* document, std::string_view value, std::string& out) {
  return TReplacementTextExpansion(document, value).Expand(value, out);
}

void AppendReplacementText(TIcXMLDocument* document, TIcCustomEntityDecl& declaration, std::string& out) {
  TEntityExpansionScope scope(declaration, ExpansionBudgetOf(document));
  std::string_view value = declaration.NodeValue();
  if (!ExpandReplacementText(document, value, out)) out.append(value);
}

// ---------------------------------------------------------------------------
// Character references

namespace {

[[noreturn]] void RaiseCharacterProblem(const char* problem, std::string_view name, TIcXMLDocument* document,
                                        const std::string& encoding = {}) {
  // A wrong byte here would end up in the tree and in everything written
  // from it (a NUL cuts the written text short), so the reference is
  // refused instead.
  const std::int32_t line = document && document->Parser() ? document->Parser()->CurrentLine() : 0;
  throw EIcXMLParserError(rtl::Format(problem, {"&" + std::string(name) + ";", encoding}), line);
}

bool ByteReading(const TIcXMLDocument* document) {
  return document && document->Parser() && document->Parser()->ByteCharacterReferences;
}

}  // namespace

std::uint32_t CharacterCode(std::string_view name, TIcXMLDocument* document) {
  std::uint32_t code = 0;
  // The strict reading writes the hexadecimal form with a small "x" only.
  if (!name.starts_with('#') || !ParseCharCode(name.substr(1), code, !StrictReading(document)))
    RaiseCharacterProblem(msg::MalformedCharReference, name, document);
  if (!IsXMLCharCode(code)) RaiseCharacterProblem(msg::IllegalCharReference, name, document);
  if (code > 0xFF && ByteReading(document)) RaiseCharacterProblem(msg::WideCharReference, name, document);
  return code;
}

bool AppendEncodedCharacter(std::uint32_t code, TIcXMLDocument* document, std::string& out) {
  if (code < 0x80 || ByteReading(document)) {
    out.push_back(static_cast<char>(static_cast<unsigned char>(code)));
    return true;
  }
  return EncodingOf(document).Append(code, out);
}

TTextEncoding EncodingOf(TIcXMLDocument* document) {
  if (!document) return TTextEncoding();
  const TParseState* state = document->ParseState();
  const TTextEncoding* noted = state ? state->DocumentEncoding(document) : nullptr;
  return noted ? *noted : TTextEncoding::Named(document->Encoding());
}

void AppendCharacter(std::string_view name, TIcXMLDocument* document, std::string& out) {
  if (!AppendEncodedCharacter(CharacterCode(name, document), document, out))
    RaiseCharacterProblem(msg::UnencodableCharReference, name, document, document->Encoding());
}

}  // namespace icxml
