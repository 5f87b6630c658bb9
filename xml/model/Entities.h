#pragma once
// Entity declarations: general entities (internal, external parsed and
// unparsed) and parameter entities. The value of a declaration is its
// replacement text: the literal after entity-value expansion for an internal
// entity, the fetched bytes for an external parsed one, empty for an
// unparsed one.
//
// An entity whose replacement text refers to itself, directly or through
// other entities, would expand without end: each declaration knows while it
// is being expanded, and a reference met during that time raises a parser
// error naming the entity (TEntityExpansionScope). The same scope charges
// the expansion budget of the document (ExpansionBudget.h).
#include <cstdint>
#include <memory>
#include <string>

#include "xml/model/DTDModel.h"
#include "xml/model/Resolver.h"

namespace icxml {

class TIcCustomEntityDecl : public TIcExternalNode {
public:
  // Internal until a SYSTEM or PUBLIC literal is read for it.
  TIcCustomEntityDecl(std::string_view name, TIcXMLDocument* ownerDocument);

  // "<!ENTITY name ...>" in the internal form (the value as a literal) or
  // the external form (the identifiers), as the owner document's DTDSaveMode
  // asks; the external form may also write the value into its own file.
  void WriteTo(rtl::TStream& stream, int indent) override;
  // Entity-value expansion of the value: white space folded, character
  // references replaced, general entity references kept as written. In a
  // parameter entity character references are kept as well (checked, and
  // replaced when the entity is referenced; see TIcPEntityReference).
  void NormalizeValue() override;
  // Fetches an external entity's resource; its bytes become the value as
  // they are. When nothing is found the value stays as it was. A resource
  // that is a 16-bit text or holds a NUL byte raises EIcXMLParserError (at
  // the parser's current line) and leaves the value as it was.
  void LoadExternal() override;

  virtual bool IsParameterEntity() const noexcept = 0;

  // Stores the literal of an internal entity and expands it; an external
  // entity raises EIcXMLParserError.
  void SetValue(const std::string& text);

  bool IsInternal() const noexcept { return FIsInternal; }
  void SetIsInternal(bool value) noexcept { FIsInternal = value; }

  // Whether the value is being expanded right now.
  bool IsBeingExpanded() const noexcept { return FBeingExpanded; }

private:
  friend class TEntityExpansionScope;

  bool FIsInternal = true;
  bool FBeingExpanded = false;
};

class TIcGEntityDecl : public TIcCustomEntityDecl {
public:
  TIcGEntityDecl(std::string_view name, TIcXMLDocument* ownerDocument);

  // Unparsed entities are never fetched.
  void LoadExternal() override;
  // An unparsed entity's notation must be declared (Validation.h).
  void Validate() override;
  bool IsParameterEntity() const noexcept override { return false; }

  const std::string& NotationName() const noexcept { return FNotationName; }
  void SetNotationName(std::string name) { FNotationName = std::move(name); }
  bool IsUnparsed() const noexcept { return FIsUnparsed; }
  void SetIsUnparsed(bool value) noexcept { FIsUnparsed = value; }

private:
  std::string FNotationName;
  bool FIsUnparsed = false;
};

class TIcPEntityDecl : public TIcCustomEntityDecl {
public:
  TIcPEntityDecl(std::string_view name, TIcXMLDocument* ownerDocument);

  bool IsParameterEntity() const noexcept override { return true; }
};

// The declaration as a general entity; nil for a parameter entity or no
// declaration. Every entity declaration is one of the two classes above, so
// IsParameterEntity tells which without a dynamic cast: references in
// content ask this for every entity they name.
inline const TIcGEntityDecl* AsGeneralEntity(const TIcCustomEntityDecl* declaration) noexcept {
  return declaration && !declaration->IsParameterEntity() ? static_cast<const TIcGEntityDecl*>(declaration) : nullptr;
}

// The budget that expansion within the document charges: the parser's when
// the document has one, else the fallback its document type keeps; nil for
// a document without either.
TEntityExpansionBudget* ExpansionBudgetOf(TIcXMLDocument* document);

// Marks one entity as being expanded for the lifetime of the scope, charges
// the characters of its value to the budget and counts one nesting level.
// Raises EIcXMLParserError when the entity is already being expanded (a
// reference loop), or when a limit of the budget is passed. Whatever expands
// a declaration's value holds one of these while it does.
class TEntityExpansionScope {
public:
  TEntityExpansionScope(TIcCustomEntityDecl& declaration, TEntityExpansionBudget* budget);
  ~TEntityExpansionScope();
  TEntityExpansionScope(const TEntityExpansionScope&) = delete;
  TEntityExpansionScope& operator=(const TEntityExpansionScope&) = delete;

private:
  TIcCustomEntityDecl& Declaration;
  TEntityExpansionBudget* Budget;
};

}  // namespace icxml
