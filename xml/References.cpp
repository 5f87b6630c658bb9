#include "xml/References.h"

#include <algorithm>
#include <memory>
#include <string_view>

#include "rtl/Format.h"
#include "rtl/Stream.h"
#include "xml/Document.h"
#include "xml/Entities.h"
#include "xml/Errors.h"
#include "xml/Writers.h"
#include "xml/XMLParser.h"
#include "xml/XMLStrings.h"

namespace icxml {

namespace {

std::uint8_t KindOf(const std::string& name, const TIcCustomEntityDecl* declaration) {
  if (!name.empty() && name[0] == '#') return rkCharacter;
  if (declaration == nullptr) return rkUndeclared;
  auto* general = dynamic_cast<const TIcGEntityDecl*>(declaration);
  if (general == nullptr) return rkParameterEntity;
  if (general->IsUnparsed()) return rkUnparsedEntity;
  return general->IsInternal() ? rkInternalEntity : rkExternalEntity;
}

// Codes past the last Unicode code point are all refused alike, so reading
// stops growing a code there and long digit strings cannot overflow.
constexpr std::uint32_t CodeCeiling = 0x110000;

// The code named by the text after "#": decimal digits, or "x" (or "X") and
// hexadecimal digits. False when the text is not of that form.
bool ParseCharCode(std::string_view text, std::uint32_t& code) {
  std::uint32_t base = 10;
  if (!text.empty() && (text[0] == 'x' || text[0] == 'X')) {
    base = 16;
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  std::uint32_t value = 0;
  for (char c : text) {
    std::uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return false;
    }
    value = std::min(value * base + digit, CodeCeiling);
  }
  code = value;
  return true;
}

// A character of XML that fits one byte: tab, line feed, carriage return
// and 32 to 255. NUL and the other control characters are no characters of
// a document, so a reference may not produce them either.
bool IsByteXMLChar(std::uint32_t code) {
  return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xFF);
}

// A character of XML beyond one byte (surrogates, U+FFFE and U+FFFF excluded).
bool IsWideXMLChar(std::uint32_t code) {
  return (code > 0xFF && code <= 0xD7FF) || (code >= 0xE000 && code <= 0xFFFD) ||
         (code >= 0x10000 && code < CodeCeiling);
}

}  // namespace

TIcCustomReference::TIcCustomReference(std::string name, TIcXMLDocument* ownerDocument)
    : TIcXMLNode(std::move(name), ownerDocument, ntReference) {
  FReferenceKind = KindOf(NodeName(), NodeName().starts_with('#') ? nullptr : FindDeclaration());
}

TIcCustomEntityDecl* TIcCustomReference::FindDeclaration() const {
  TIcXMLDocument* document = OwnerDocument();
  TIcDocumentType* docType = document != nullptr ? document->DocType() : nullptr;
  return docType != nullptr ? docType->FindEntityDecl(NodeName()) : nullptr;
}

// ---------------------------------------------------------------------------
// TIcGEntityReference

TIcGEntityReference::TIcGEntityReference(std::string name, TIcXMLDocument* ownerDocument)
    : TIcCustomReference(std::move(name), ownerDocument) {}

const char* PredefinedEntityText(std::string_view name) noexcept {
  struct Predefined {
    const char* Name;
    const char* Text;
  };
  static constexpr Predefined predefined[] = {
      {"amp", "&"}, {"apos", "'"}, {"quot", "\""}, {"lt", "<"}, {"gt", ">"}};
  for (const Predefined& entity : predefined)
    if (name == entity.Name) return entity.Text;
  return nullptr;
}

bool TIcGEntityReference::Resolve() {
  if (const char* text = PredefinedEntityText(NodeName())) {
    SetNodeValue(text);
    return true;
  }
  TIcCustomEntityDecl* declaration = FindDeclaration();
  if (declaration == nullptr) {
    NormalizeValue();
    return false;
  }
  TEntityExpansionScope scope(*declaration, ExpansionBudgetOf(OwnerDocument()));
  SetNodeValue(declaration->NodeValue());
  NormalizeValue();
  return true;
}

void TIcGEntityReference::ParseReplacementText(std::unique_ptr<TIcXMLDocument>& document) {
  document = std::make_unique<TIcXMLDocument>();
  TIcParserSettings* outer = OwnerDocument() != nullptr ? OwnerDocument()->Parser() : nullptr;
  TIcXMLParser inner;
  if (outer != nullptr) {
    static_cast<TIcParserSettings&>(inner) = *outer;
    if (auto* outerParser = dynamic_cast<TIcXMLParser*>(outer)) inner.MaxDepth = outerParser->MaxDepth;
  }
  inner.ValidateDocument = false;  // a fragment has no document type to check
  inner.SetParseMode('e');

  rtl::TStringStream text(NodeValue());
  TIcXMLDocument* target = document.get();
  // Entity mode does not reset the budget, so the inner parse goes on
  // charging the outer one, which gets the total back whatever happens; and
  // the fragment must not keep pointing at the inner parser, which ends here.
  struct HandBack {
    TIcXMLParser& Inner;
    TIcParserSettings* Outer;
    TIcXMLDocument* Fragment;
    ~HandBack() {
      if (Outer != nullptr) Outer->EntityExpansion = Inner.EntityExpansion;
      Fragment->AssignParser(Outer);
    }
  } handBack{inner, outer, target};
  try {
    inner.ParseStream(text, target);
  } catch (const EIcXMLParserError& e) {
    throw EIcXMLParserError(e.message(), e.SourceName, outer != nullptr ? outer->CurrentLine() : 0, e.Line);
  }
}

const std::string* TIcGEntityReference::MarkupText(std::string& scratch) const {
  if (PredefinedEntityText(NodeName())) return nullptr;
  TIcCustomEntityDecl* declaration = FindDeclaration();
  if (declaration == nullptr) return nullptr;
  const std::string& value = declaration->NodeValue();
  if (value.find('&') == std::string::npos) return &value;
  scratch.clear();
  TEntityExpansionScope scope(*declaration, nullptr);
  AppendMarkupText(value, scratch);
  return &scratch;
}

void TIcGEntityReference::AppendMarkupText(const std::string& value, std::string& out) const {
  TIcXMLDocument* document = OwnerDocument();
  TIcDocumentType* docType = document != nullptr ? document->DocType() : nullptr;
  std::size_t from = 0;
  std::string name;
  for (std::size_t amp = value.find('&'); amp != std::string::npos; amp = value.find('&', from)) {
    std::size_t end = amp;
    // A malformed reference is left to the parse, which reports it.
    if (!ScanReference(value, end, name)) break;
    out.append(value, from, end + 1 - from);
    from = end + 1;
    if (name.empty() || name[0] == '#' || PredefinedEntityText(name) || docType == nullptr) continue;
    TIcCustomEntityDecl* declaration = docType->FindEntityDecl(name);
    if (declaration == nullptr) continue;
    auto* general = dynamic_cast<TIcGEntityDecl*>(declaration);
    if (general != nullptr && general->IsUnparsed()) throw EIcXMLParserError(msg::TextUnparsedEntity);
    // The reference gives way to the entity's own text.
    out.resize(out.size() - (end + 1 - amp));
    TEntityExpansionScope scope(*declaration, nullptr);
    AppendMarkupText(declaration->NodeValue(), out);
  }
  out.append(value, from, std::string::npos);
}

// ---------------------------------------------------------------------------
// TIcPEntityReference

TIcPEntityReference::TIcPEntityReference(std::string name, TIcXMLDocument* ownerDocument)
    : TIcCustomReference(std::move(name), ownerDocument) {}

bool TIcPEntityReference::Resolve() {
  TIcCustomEntityDecl* declaration = FindDeclaration();
  if (declaration == nullptr) {
    NormalizeValue();
    return false;
  }
  TEntityExpansionScope scope(*declaration, ExpansionBudgetOf(OwnerDocument()));
  SetNodeValue(declaration->NodeValue());
  NormalizeValue();
  return true;
}

void TIcPEntityReference::WriteTo(rtl::TStream& stream, int indent) {
  writer::Put(stream, Indent(indent));
  writer::Put(stream, NodeName());
  writer::Put(stream, "\r\n");
}

void TIcPEntityReference::NormalizeValue() {
  const std::string& value = NodeValue();
  const std::size_t length = static_cast<std::size_t>(LengthFunc(value));
  TStringBuffer out(100);
  auto keepReference = [&out](char lead, const std::string& name) {
    out.AppendChar(lead);
    out.AppendString(name);
    out.AppendChar(';');
  };
  for (std::size_t i = 0; i < length; ++i) {
    // Characters that stay as they are go across in one run.
    static constexpr TByteSet specials("\t\n\r%&");
    const std::size_t special = std::min(specials.FindIn(value, i), length);
    if (special > i) {
      out.AppendString(std::string_view(value).substr(i, special - i));
      i = special;
      if (i == length) break;
    }
    const char c = value[i];
    switch (c) {
      case '\t':
      case '\r':
      case ' ': out.AppendChar(' '); break;
      case '\n':
        if (i == 0 || value[i - 1] != '\r') out.AppendChar(' ');
        break;
      case '%':
      case '&': {
        const std::size_t semicolon = value.find(';', i + 1);
        if (semicolon == std::string::npos || semicolon >= length) {
          throw EIcXMLParserError(msg::EntityValueUnterminated);
        }
        const std::string name = value.substr(i + 1, semicolon - i - 1);
        if (TrimsToEmpty(name)) {
          throw EIcXMLParserError(msg::EmptyReferenceName, detail::CurrentParserLine(OwnerDocument()));
        }
        std::unique_ptr<TIcCustomReference> reference =
            c == '%' ? std::make_unique<TIcPEntityReference>(name, OwnerDocument())
                     : detail::MakeAmpersandReference(name, OwnerDocument());
        switch (reference->ReferenceKind()) {
          case rkUnparsedEntity: throw EIcXMLParserError(msg::UnparsedInEntityValue);
          case rkInternalEntity:
          case rkExternalEntity: keepReference('&', name); break;
          default:
            if (reference->Resolve()) {
              out.AppendString(reference->NodeValue());
            } else {
              keepReference(c, name);
            }
        }
        i = semicolon;
        break;
      }
      default: out.AppendChar(c);
    }
  }
  SetNodeValue(out.GetText());
}

// ---------------------------------------------------------------------------
// TIcCharReference

TIcCharReference::TIcCharReference(std::string name, TIcXMLDocument* ownerDocument)
    : TIcCustomReference(std::move(name), ownerDocument) {}

bool TIcCharReference::Resolve() {
  SetNodeValue(std::string(1, CharacterOf(NodeName(), OwnerDocument())));
  return true;
}

char TIcCharReference::CharacterOf(std::string_view name, TIcXMLDocument* ownerDocument) {
  std::uint32_t code = 0;
  const char* problem = nullptr;
  if (!name.starts_with('#') || !ParseCharCode(name.substr(1), code)) {
    problem = msg::MalformedCharReference;
  } else if (IsWideXMLChar(code)) {
    problem = msg::WideCharReference;
  } else if (!IsByteXMLChar(code)) {
    problem = msg::IllegalCharReference;
  }
  if (problem != nullptr) {
    // A wrong byte here would end up in the tree and in everything written
    // from it (a NUL cuts the written text short), so the reference is
    // refused instead.
    const std::int32_t line =
        ownerDocument != nullptr && ownerDocument->Parser() != nullptr ? ownerDocument->Parser()->CurrentLine() : 0;
    throw EIcXMLParserError(rtl::Format(problem, {"&" + std::string(name) + ";"}), line);
  }
  return static_cast<char>(code);
}

}  // namespace icxml
