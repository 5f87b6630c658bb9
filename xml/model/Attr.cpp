#include "xml/model/Attr.h"

#include <new>
#include <utility>

#include "rtl/Format.h"
#include "xml/model/DTDModel.h"
#include "xml/model/Document.h"
#include "xml/text/Errors.h"
#include "xml/model/Entities.h"
#include "xml/model/ParseState.h"
#include "xml/model/ValueExpansion.h"
#include "xml/text/XMLStrings.h"

namespace icxml {

TIcXMLAttr::TIcXMLAttr(std::string_view name, TIcXMLDocument* ownerDocument, const std::string& value)
    : TIcXMLAttr(name, ownerDocument, EscapeText(value), ValueForm::Plain, NameRule::XMLName) {}

TIcXMLAttr::TIcXMLAttr(std::string_view name, TIcXMLDocument* ownerDocument, std::string_view value, ValueForm form,
                       NameRule rule)
    : TIcXMLNode(name, ownerDocument, ntAttribute, rule, value) {
  if (form != ValueForm::Copy) NormalizeValue();
}

std::unique_ptr<TIcXMLAttr> TIcXMLAttr::FromMarkup(std::string_view name, TIcXMLDocument* ownerDocument,
                                                   std::string_view value, bool asWritten, TNodeArena* arena,
                                                   NameRule rule) {
  const ValueForm form = asWritten ? ValueForm::Copy : ValueForm::Source;
  return MakeNode<TIcXMLAttr>(arena, name, ownerDocument, value, form, rule);
}

bool TIcXMLAttr::StaysAsWritten(std::string_view value) noexcept {
  if (value.empty()) return true;
  if (value.front() == ' ' || value.back() == ' ') return false;
  static constexpr TByteSet changes("\t\n\r&<");
  char previous = 0;
  for (char c : value) {
    if (changes.Has(c) || (c == ' ' && previous == ' ')) return false;
    previous = c;
  }
  return true;
}

std::unique_ptr<TIcXMLNode> TIcXMLAttr::cloneNode() const {
  return MakeNode<TIcXMLAttr>(DocumentArena(), NodeName(), OwnerDocument(), NodeValue(), ValueForm::Copy,
                              NameRule::Any);
}

std::uint8_t TIcXMLAttr::AttributeType() const {
  TIcXMLNode* parent = ParentNode();
  TIcXMLDocument* document = OwnerDocument();
  if (!parent || !document) return atCDATA;
  TIcDocumentType* docType = document->DocType();
  if (!docType) return atCDATA;
  TIcAttListDecl* attList = docType->FindAttListDecl(parent->NodeName());
  if (!attList) return atCDATA;
  TIcAttDef* definition = attList->FindAttDef(NodeName());
  return definition ? definition->AttType() : atCDATA;
}

void TIcXMLAttr::ApplyDeclaredType() {
  std::string_view value = NodeValue();
  // The declaration is only looked up when the spaces would change: a
  // leading or trailing space, or a run of two.
  bool spacesChange = !value.empty() && (value.front() == ' ' || value.back() == ' ');
  for (std::size_t i = 1; !spacesChange && i < value.size(); ++i) spacesChange = value[i] == ' ' && value[i - 1] == ' ';
  if (!spacesChange || AttributeType() == atCDATA) return;
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out.push_back(c);
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  SetNodeValue(std::move(out));
  // Validation of a standalone document asks which values changed here.
  if (TParseState* state = OwnerDocument()->ParseState()) state->NoteUnseen(this, TParseState::unNormalisedValue);
}

namespace {

// An attribute value as written: white space becomes spaces (one for each
// run in values of types other than CDATA), references are replaced, and a
// "<" or a reference to an unparsed or external entity is an error.
class TAttributeValueExpansion : public TValueExpansion {
public:
  TAttributeValueExpansion(TIcXMLDocument* document, bool isCData)
      : TValueExpansion(document, isCData ? TSpaceRule::EachToSpace : TSpaceRule::CollapseRuns, "&", true) {}

private:
  void Reference(char lead, std::string_view name, std::string& out) override {
    const std::size_t before = out.size();
    TIcCustomEntityDecl* declaration =
        AppendKnownCharacter(name, out) ? nullptr : DeclarationOf(name);
    if (declaration) {
      if (IsUnparsedEntity(declaration)) throw EIcXMLParserError(msg::AttributeUnparsedEntity);
      if (IsExternalEntity(declaration)) throw EIcXMLParserError(msg::AttributeExternalEntity);
      AppendReplacementText(Document, *declaration, out);
      if (Strict && ReplacementTextHoldsLessThan(Document, *declaration))
        RaiseAtParserLine(rtl::Format(msg::AttributeLessThanInEntity, {name}));
    } else if (out.size() == before) {
      CheckUndeclared(name);
    }
    // Nothing to put in its place: the reference stays as written.
    if (out.size() == before) AppendAsWritten(lead, name, out);
  }
  [[noreturn]] void Unterminated(std::string_view, std::size_t) override {
    RaiseAtParserLine(msg::AttributeAmpersand);
  }
};

}  // namespace

void TIcXMLAttr::NormalizeValue() {
  const bool isCData = AttributeType() == atCDATA;
  // Values of every other type lose their leading and trailing blanks.
  std::string trimmed = isCData ? std::string() : TrimFunc(std::string(NodeValue()));
  const std::string_view value = isCData ? NodeValue() : std::string_view(trimmed);
  std::string out;
  if (TAttributeValueExpansion(OwnerDocument(), isCData).Expand(value, out))
    SetNodeValue(std::move(out));
  else if (!isCData)
    SetNodeValue(std::move(trimmed));
}

}  // namespace icxml
