#include "xml/model/Entities.h"

#include <algorithm>
#include <memory>

#include "rtl/Format.h"
#include "rtl/Stream.h"
#include "xml/model/Document.h"
#include "xml/text/Errors.h"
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
class TEntityLiteralExpansion : public TValueExpansion {
public:
  TEntityLiteralExpansion(TIcXMLDocument* document, bool parameter)
      : TValueExpansion(document, TSpaceRule::FoldAfterSpace, "&"), Parameter(parameter) {}

private:
  void Reference(char lead, std::string_view name, std::string& out) override {
    if (name[0] == '#') {
      const char c = ResolveCharacter(name, Document);
      if (Parameter)
        AppendAsWritten(lead, name, out);
      else
        out.push_back(c);
      return;
    }
    TIcCustomEntityDecl* declaration = PredefinedEntityText(name) ? nullptr : EntityDeclarationOf(Document, name);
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
  if (problem != nullptr) {
    TIcXMLDocument* document = OwnerDocument();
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
