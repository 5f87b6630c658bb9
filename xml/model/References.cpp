#include "xml/model/References.h"

#include <algorithm>
#include <memory>
#include <string_view>

#include "rtl/Format.h"
#include "rtl/Stream.h"
#include "xml/model/Document.h"
#include "xml/model/Entities.h"
#include "xml/model/Settings.h"
#include "xml/text/Errors.h"
#include "xml/model/ValueExpansion.h"
#include "xml/text/XMLStrings.h"

namespace icxml {

namespace {

std::uint8_t KindOf(std::string_view name, const TIcCustomEntityDecl* declaration) {
  if (!name.empty() && name[0] == '#') return rkCharacter;
  if (declaration == nullptr) return rkUndeclared;
  const TIcGEntityDecl* general = AsGeneralEntity(declaration);
  if (general == nullptr) return rkParameterEntity;
  if (general->IsUnparsed()) return rkUnparsedEntity;
  return general->IsInternal() ? rkInternalEntity : rkExternalEntity;
}

}  // namespace

TIcCustomReference::TIcCustomReference(std::string_view name, TIcXMLDocument* ownerDocument, TEntityKind entityKind)
    : TIcXMLNode(name, ownerDocument, ntReference), FEntityKind(entityKind) {
  FReferenceKind = KindOf(NodeName(), NodeName().starts_with('#') ? nullptr : FindDeclaration());
}

TIcCustomEntityDecl* TIcCustomReference::FindDeclaration() const {
  return EntityDeclarationOf(OwnerDocument(), NodeName(), FEntityKind);
}

// ---------------------------------------------------------------------------
// TIcGEntityReference

TIcGEntityReference::TIcGEntityReference(std::string_view name, TIcXMLDocument* ownerDocument)
    : TIcCustomReference(name, ownerDocument) {}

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
  std::string text;
  AppendReplacementText(OwnerDocument(), *declaration, text);
  SetNodeValue(std::move(text));
  return true;
}

namespace {

// Replacement text to parse as element content: references to declared
// entities give way to those entities' own text in turn; character
// references and predefined entities stay as written, for the parse to
// make character data of them. A malformed reference is left to the parse,
// which reports it. Only the guard against entities that refer to
// themselves applies: the budget was charged when the text was resolved.
class TMarkupTextExpansion : public TValueExpansion {
public:
  explicit TMarkupTextExpansion(TIcXMLDocument* document) : TValueExpansion(document, TSpaceRule::Keep, "&") {}

  void AppendEntityText(TIcCustomEntityDecl& declaration, std::string& out) {
    TEntityExpansionScope scope(declaration, nullptr);
    std::string_view value = declaration.NodeValue();
    if (!Expand(value, out)) out.append(value);
  }

private:
  void Reference(char lead, std::string_view name, std::string& out) override {
    TIcCustomEntityDecl* declaration =
        name[0] == '#' || PredefinedEntityText(name) ? nullptr : GeneralEntityOf(name);
    if (IsUnparsedEntity(declaration)) throw EIcXMLParserError(msg::TextUnparsedEntity);
    if (declaration)
      AppendEntityText(*declaration, out);
    else
      AppendAsWritten(lead, name, out);
  }
  void Unterminated(std::string_view, std::size_t) override {}
};

}  // namespace

std::optional<std::string_view> TIcGEntityReference::MarkupText(std::string& scratch) const {
  if (PredefinedEntityText(NodeName())) return std::nullopt;
  TIcCustomEntityDecl* declaration = FindDeclaration();
  if (declaration == nullptr) return std::nullopt;
  std::string_view value = declaration->NodeValue();
  if (value.find('&') == std::string_view::npos) return value;
  scratch.clear();
  TMarkupTextExpansion(OwnerDocument()).AppendEntityText(*declaration, scratch);
  return std::string_view(scratch);
}

// ---------------------------------------------------------------------------
// TIcPEntityReference

TIcPEntityReference::TIcPEntityReference(std::string_view name, TIcXMLDocument* ownerDocument)
    : TIcCustomReference(name, ownerDocument, TEntityKind::Parameter) {}

bool TIcPEntityReference::Resolve() {
  TIcCustomEntityDecl* declaration = FindDeclaration();
  if (declaration == nullptr) {
    NormalizeValue();
    return false;
  }
  TEntityExpansionScope scope(*declaration, ExpansionBudgetOf(OwnerDocument()));
  SetNodeValue(declaration->NodeValue());
  FFileText = !declaration->IsInternal();
  NormalizeValue();
  return true;
}

namespace {

// The text of an external entity without the text declaration it may begin
// with, which is no part of its replacement text.
std::string_view AfterTextDeclaration(std::string_view text) {
  if (text.size() > 5 && text.starts_with("<?xml") && IsSpace(text[5])) {
    const std::size_t end = text.find("?>");
    if (end != std::string_view::npos) return text.substr(end + 2);
  }
  return text;
}

// A parameter entity's replacement text where it is referenced: white
// space becomes spaces; parameter-entity references, character references
// and the predefined entities are replaced; references to declared general
// entities stay as written (they expand where that text is used), and one
// to an unparsed entity is an error.
//
// The text of an external entity is markup read from a file, not a stored
// literal: it keeps its line breaks, so that what is read from it is placed
// on the file's lines, and a reference that gives a quote stays as written,
// so that it cannot end the literal it stands in (the literal's own
// expansion replaces it). The strict reading keeps every character
// reference and predefined entity of such a text as written: they belong to
// the literals that hold them.
class TParameterTextExpansion : public TValueExpansion {
public:
  TParameterTextExpansion(TIcXMLDocument* document, bool fileText)
      : TValueExpansion(document, fileText ? TSpaceRule::Keep : TSpaceRule::EachToSpace, "&%"),
        FileText(fileText),
        Strict(fileText && document != nullptr && document->Parser() != nullptr && document->Parser()->StandardXML) {}

private:
  void Reference(char lead, std::string_view name, std::string& out) override {
    if (lead == '&' && KnownCharacter(name, out)) return;
    TIcCustomEntityDecl* declaration =
        EntityDeclarationOf(Document, name, lead == '%' ? TEntityKind::Parameter : TEntityKind::General);
    if (IsUnparsedEntity(declaration)) throw EIcXMLParserError(msg::UnparsedInEntityValue);
    if (!declaration) {
      AppendAsWritten(lead, name, out);
    } else if (!declaration->IsParameterEntity()) {
      AppendAsWritten('&', name, out);
    } else if (lead == '%') {
      TIcPEntityReference reference(name, Document);
      reference.Resolve();
      out.append(reference.IncludedText());
    } else {
      AppendReplacementText(Document, *declaration, out);
    }
  }
  // In the text of a file a "%" also begins a declaration ("<!ENTITY % n")
  // and a "&" may stand in a comment: the rest stays as written.
  void Unterminated(std::string_view, std::size_t) override {
    if (!FileText) throw EIcXMLParserError(msg::EntityValueUnterminated);
  }
  // Its references are checked where the DTD reader meets them, inside
  // literals; a "&" in a comment begins none.
  bool ChecksReferenceNames() const override { return false; }

  // A character reference or predefined entity: appended, replaced or as
  // written, and true; false for any other name.
  bool KnownCharacter(std::string_view name, std::string& out) const {
    if (name[0] != '#' && !PredefinedEntityText(name)) return false;
    if (Strict) {
      AppendAsWritten('&', name, out);
      return true;
    }
    const std::size_t at = out.size();
    AppendKnownCharacter(name, out);
    if (FileText && (out.back() == '"' || out.back() == '\'')) {
      out.resize(at);
      AppendAsWritten('&', name, out);
    }
    return true;
  }

  const bool FileText;
  const bool Strict;
};

}  // namespace

void TIcPEntityReference::NormalizeValue() {
  std::string_view value = NodeValue();
  const std::string_view counted = value.substr(0, static_cast<std::size_t>(TextLength(value)));
  std::string out;
  if (!TParameterTextExpansion(OwnerDocument(), FFileText).Expand(counted, out)) out.assign(counted);
  SetNodeValue(std::move(out));
}

std::string_view TIcPEntityReference::IncludedText() const {
  return FFileText ? AfterTextDeclaration(NodeValue()) : NodeValue();
}

// ---------------------------------------------------------------------------
// TIcCharReference

TIcCharReference::TIcCharReference(std::string_view name, TIcXMLDocument* ownerDocument)
    : TIcCustomReference(name, ownerDocument) {}

bool TIcCharReference::Resolve() {
  std::string bytes;
  AppendCharacter(NodeName(), OwnerDocument(), bytes);
  SetNodeValue(std::move(bytes));
  return true;
}

}  // namespace icxml
