#include "xml/model/Entities.h"

#include <algorithm>
#include <memory>

#include "rtl/Format.h"
#include "rtl/Stream.h"
#include "xml/model/Document.h"
#include "xml/text/Encodings.h"
#include "xml/text/Errors.h"
#include "xml/model/References.h"
#include "xml/model/ValueExpansion.h"
#include "xml/model/Settings.h"
#include "xml/text/XMLFileStream.h"
#include "xml/text/XMLStrings.h"

namespace icxml {



// ---------------------------------------------------------------------------
// Expansion bounds

TEntityExpansionBudget* ExpansionBudgetOf(TIcXMLDocument* document) {
  if (document == nullptr) return nullptr;
  if (document->Parser() != nullptr) return &document->Parser()->EntityExpansion;
  if (TIcDocumentType* docType = document->DocType()) return &docType->FallbackExpansionBudget();
  return nullptr;
}

TEntityExpansionScope::TEntityExpansionScope(TIcCustomEntityDecl& declaration, TEntityExpansionBudget* budget)
    : Declaration(declaration), Budget(budget) {
  if (declaration.FBeingExpanded) {
    throw EIcXMLParserError(rtl::Format(msg::RecursiveEntity, {declaration.NodeName()}));
  }
  if (Budget != nullptr) {
    Budget->Enter(declaration.NodeName());
    try {
      Budget->Charge(static_cast<std::int64_t>(declaration.NodeValue().size()), declaration.NodeName());
    } catch (...) {
      Budget->Leave();
      throw;
    }
  }
  declaration.FBeingExpanded = true;
}

TEntityExpansionScope::~TEntityExpansionScope() {
  Declaration.FBeingExpanded = false;
  if (Budget != nullptr) Budget->Leave();
}

// ---------------------------------------------------------------------------
// TIcCustomEntityDecl

TIcCustomEntityDecl::TIcCustomEntityDecl(std::string_view name, TIcXMLDocument* ownerDocument)
    : TIcExternalNode(name, ownerDocument, ntEntityDecl) {}

void TIcCustomEntityDecl::SetValue(const std::string& text) {
  if (!FIsInternal) throw EIcXMLParserError(msg::SetValueOfExternalEntity);
  SetNodeValue(text);
  NormalizeValue();
}

namespace {

// An entity literal: white space folds into spaces and character
// references are replaced (checked, and kept as written, in a parameter
// entity, whose character references are replaced where it is referenced:
// a "%" or "&" one stands for is then a plain character and never starts
// another reference). General entity references are expanded where the
// entity is used, not here; one to an unparsed entity is an error.
//
// The strict reading includes the text of each parameter entity a general
// entity's literal refers to, as declared at that point; the lenient
// reading keeps such a reference as written. A parameter entity's own
// literal keeps them for when it is referenced.
class TEntityLiteralExpansion : public TValueExpansion {
public:
  TEntityLiteralExpansion(TIcXMLDocument* document, bool parameter)
      : TValueExpansion(document, TSpaceRule::FoldAfterSpace, !parameter && StrictReading(document) ? "&%" : "&"),
        Parameter(parameter) {}

private:
  void Reference(char lead, std::string_view name, std::string& out) override {
    if (lead == '%') {
      AppendParameterText(name, out);
      return;
    }
    if (name[0] == '#') {
      // A character the document's encoding cannot hold stays a reference,
      // which is refused where the entity is used rather than here: a DTD
      // may declare entities for characters a document never uses.
      const std::uint32_t code = CharacterCode(name, Document);
      if (Parameter || !AppendEncodedCharacter(code, Document, out)) AppendAsWritten(lead, name, out);
      return;
    }
    TIcCustomEntityDecl* declaration =
        PredefinedEntityText(name) ? nullptr : GeneralEntityOf(name);
    if (IsUnparsedEntity(declaration)) throw EIcXMLParserError(msg::UnparsedInEntityValue);
    // A name that only a parameter entity has is expanded as that entity.
    if (declaration && declaration->IsParameterEntity())
      AppendReplacementText(Document, *declaration, out);
    else
      AppendAsWritten(lead, name, out);
  }
  [[noreturn]] void Unterminated(std::string_view value, std::size_t at) override {
    if (at + 1 == value.size()) RaiseAtParserLine(msg::EntityValueAmpersandLast);
    throw EIcXMLParserError(msg::EntityValueUnterminated);
  }
  void AppendParameterText(std::string_view name, std::string& out) {
    const TIcCustomEntityDecl* declaration = EntityDeclarationOf(Document, name, TEntityKind::Parameter);
    if (!declaration || declaration->NodeName() != name) {
      AppendAsWritten('%', name, out);
      return;
    }
    TIcPEntityReference reference(name, Document);
    reference.Resolve();
    out.append(reference.IncludedText());
  }

  const bool Parameter;
};

}  // namespace

void TIcCustomEntityDecl::NormalizeValue() {
  std::string_view value = NodeValue();
  const std::string_view counted = value.substr(0, static_cast<std::size_t>(TextLength(value)));
  std::string out;
  if (!TEntityLiteralExpansion(OwnerDocument(), IsParameterEntity()).Expand(counted, out)) out.assign(counted);
  SetNodeValue(std::move(out));
}

void TIcCustomEntityDecl::LoadExternal() {
  rtl::TStringStream content;
  if (!OpenExternal(content)) return;
  std::string text = content.TakeDataString();
  // A UTF-8 byte order mark is no part of the replacement text.
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  // The replacement text is taken as bytes. A 16-bit text (byte order mark
  // FE FF or FF FE) or any NUL byte would put NULs into the tree, and the
  // written document would end at the first of them: refused instead.
  const char* problem = nullptr;
  if (text.starts_with("\xFE\xFF") || text.starts_with("\xFF\xFE")) {
    problem = msg::SixteenBitEntity;
  } else if (text.find('\0') != std::string::npos) {
    problem = msg::NulInEntity;
  }
  TIcXMLDocument* document = OwnerDocument();
  // The strict reading holds a UTF-8 text (one without an encoding in its
  // text declaration, or one that names UTF-8) to well-formed UTF-8.
  std::size_t malformed = text.size();
  if (!problem && StrictReading(document) && TTextEncoding::Named(DeclaredEncoding(text)).IsUtf8())
    malformed = FirstMalformedUtf8(text);
  if (malformed < text.size()) {
    const auto line = static_cast<std::int32_t>(1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(malformed), '\n'));
    const std::int32_t outerLine = document->Parser() ? document->Parser()->CurrentLine() : 0;
    throw EIcXMLParserError(rtl::Format(msg::MalformedUtf8Entity, {NodeName()}), SystemId(), outerLine, line);
  }
  if (problem != nullptr) {
    const std::int32_t line =
        document != nullptr && document->Parser() != nullptr ? document->Parser()->CurrentLine() : 0;
    throw EIcXMLParserError(rtl::Format(problem, {NodeName()}), line);
  }
  SetNodeValue(std::move(text));
}

// ---------------------------------------------------------------------------
// TIcGEntityDecl, TIcPEntityDecl

TIcGEntityDecl::TIcGEntityDecl(std::string_view name, TIcXMLDocument* ownerDocument)
    : TIcCustomEntityDecl(name, ownerDocument) {}

void TIcGEntityDecl::LoadExternal() {
  if (!FIsUnparsed) TIcCustomEntityDecl::LoadExternal();
}

TIcPEntityDecl::TIcPEntityDecl(std::string_view name, TIcXMLDocument* ownerDocument)
    : TIcCustomEntityDecl(name, ownerDocument) {}

}  // namespace icxml
