// The checks of the DTD's declarations themselves, independent of any
// element of the document: attribute definitions (one ID per element type,
// how an ID is defaulted, default values of the declared type, repeated
// enumeration tokens), names repeated in a mixed-content declaration, and
// declarations, groups and conditional sections that a parameter entity's
// text holds only in part.
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

#include "rtl/Format.h"
#include "xml/model/DTDModel.h"
#include "xml/model/ParseState.h"
#include "xml/validate/Validation.h"
#include "xml/validate/ValidationMessages.h"
#include "xml/text/XMLStrings.h"

namespace icxml {

namespace {

// A default value as a tokenized attribute's value is normalised: white
// space becomes single spaces between tokens, none at either end.
std::string TokenizedValue(std::string_view value) {
  std::string tokens;
  for (char c : value) {
    if (!IsSpace(c))
      tokens += c;
    else if (!tokens.empty() && tokens.back() != ' ')
      tokens += ' ';
  }
  if (!tokens.empty() && tokens.back() == ' ') tokens.pop_back();
  return tokens;
}

bool Enumerates(const TIcAttDef& definition, std::string_view token) {
  if (const TIcEnumeration* enumeration = definition.Enumeration())
    for (const TIcXMLNode* v = enumeration->Values().First(); v; v = v->NextSibling())
      if (v->NodeName() == token) return true;
  return false;
}

// Whether a default value meets the lexical rule of its attribute's type.
// ID definitions are left to the check of how they are defaulted.
bool DefaultFitsType(const TIcAttDef& definition) {
  const std::string value = TokenizedValue(definition.DefaultValue());
  switch (definition.AttType()) {
    case atIDREF:
    case atENTITY: return IsName(value);
    case atIDREFS:
    case atENTITIES: return IsNames(value);
    case atNMTOKEN: return IsNmtoken(value);
    case atNMTOKENS: return IsNmtokens(value);
    case atNOTATION:
    case atEnumerated: return Enumerates(definition, value);
    default: return true;
  }
}

}  // namespace

void TValidator::ValidateDeclarations(const TIcNodeList& declarations) {
  for (TIcXMLNode* n = declarations.First(); n; n = n->NextSibling()) {
    if (n->NodeType() == ntAttListDecl)
      ValidateAttList(*static_cast<TIcAttListDecl*>(n));
    else if (n->NodeType() == ntElementDecl)
      if (const TIcContentModel* model = static_cast<TIcElementDecl*>(n)->ContentModel())
        if (model->ContentKind() == ckMixed) ValidateMixedNames(*static_cast<TIcElementDecl*>(n), *model);
  }
  ReportSplits();
  ReportUndeclaredEntities();
}

void TValidator::ReportUndeclaredEntities() {
  if (!State || !DocType) return;
  for (const TParseState::TUndeclaredNote& note : State->Undeclared(Document)) {
    auto finding = std::make_unique<TIcError>(rtl::Format(msg::EntityNotDeclared, {note.Entity}), DocType);
    finding->Line = note.Line;
    Keep(NextPlace(), std::move(finding));
  }
}

void TValidator::ReportSplits() {
  if (!State || !DocType) return;
  for (const TParseState::TSplitNote& note : State->Splits(Document)) {
    std::string message;
    switch (note.Construct) {
      case TParseState::scGroup:
        message = rtl::Format(note.BeginsInText ? msg::GroupBeginsInEntity : msg::GroupEndsInEntity,
                              {note.Declaration, note.Entity});
        break;
      case TParseState::scDeclaration:
        message = rtl::Format(note.BeginsInText ? msg::DeclarationBeginsInEntity : msg::DeclarationEndsInEntity,
                              {note.Entity});
        break;
      case TParseState::scConditionalSection: message = rtl::Format(msg::ConditionalSectionSplit, {note.Entity}); break;
    }
    // The finding concerns the declaration while the document type still
    // holds it, else the document type.
    TIcXMLNode* node = DocType;
    if (note.Node)
      for (TIcXMLNode* n = DocType->Declarations().First(); n; n = n->NextSibling())
        if (n == note.Node) {
          node = n;
          break;
        }
    auto finding = std::make_unique<TIcError>(std::move(message), node);
    finding->Line = note.Place.Line;
    finding->Column = note.Place.Column;
    finding->SourceName = note.SourceName;
    Keep(NextPlace(), std::move(finding));
  }
}

void TValidator::ValidateAttList(TIcAttListDecl& attList) {
  const std::string_view element = attList.NodeName();
  bool idDefined = false;
  for (TIcXMLNode* n = attList.AttDefs().First(); n; n = n->NextSibling()) {
    if (n->NodeType() != ntAttDef) continue;
    auto& definition = *static_cast<TIcAttDef*>(n);
    const std::string_view name = definition.NodeName();
    const std::uint8_t kind = definition.DefaultKind();
    if (definition.AttType() == atID) {
      if (idDefined) Add(rtl::Format(msg::SecondIdDeclared, {element, name}), &definition);
      idDefined = true;
      if (kind != dkImplied && kind != dkRequired) Add(rtl::Format(msg::IdDefaultKind, {element, name}), &definition);
    } else if ((kind == dkDefault || kind == dkFixed) && !DefaultFitsType(definition)) {
      Add(rtl::Format(msg::DefaultValueNotOfType, {element, name, definition.DefaultValue()}), &definition);
    }
    if (const TIcEnumeration* enumeration = definition.Enumeration()) {
      std::unordered_set<std::string_view> seen;
      for (TIcXMLNode* v = enumeration->Values().First(); v; v = v->NextSibling())
        if (!seen.insert(v->NodeName()).second)
          Add(rtl::Format(msg::RepeatedEnumerationToken, {element, name, v->NodeName()}), v);
    }
  }
}

void TValidator::ValidateMixedNames(TIcElementDecl& declaration, const TIcContentModel& model) {
  std::unordered_set<std::string_view> seen;
  for (const TIcXMLNode* p = model.Particles().First(); p; p = p->NextSibling())
    if (!seen.insert(p->NodeName()).second)
      Add(rtl::Format(msg::RepeatedMixedName, {declaration.NodeName(), p->NodeName()}), &declaration);
}

}  // namespace icxml
