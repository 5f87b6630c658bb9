/*
 * Builds and searches the declarations of a DTD: content models, element and attribute-list
 * declarations, enumerations, notations and entities. The document type keeps them in one list,
 * FDeclarations, and finds them by name and node type. Attribute lists and entities also have
 * lazily filled indexes of plain pointers into that list, so each change to the list must either
 * reach MembersChanged, which drops the affected index, or be entered in the index by the adding
 * method under FAddingIndexed. For attribute definitions and entities the first declaration
 * stands, and the Add methods return false for a later one, which they do not insert.
 */
#include "xml/model/DTDModel.h"

#include "rtl/Stream.h"
#include "xml/model/CharacterData.h"
#include "xml/model/Entities.h"
#include "xml/text/Errors.h"
#include "xml/model/Settings.h"
#include "xml/model/ValueExpansion.h"
#include "xml/text/XMLStrings.h"

namespace icxml {

// ---------------------------------------------------------------------------
// TIcContentModel

TIcContentModel::TIcContentModel(std::uint8_t contentKind, TIcXMLDocument* ownerDocument)
    : TIcXMLNode(std::string(), ownerDocument, ntContentModel),
      FParticles(ownerDocument, this),
      FContentKind(contentKind) {}

TIcContentModel::TIcContentModel(std::string_view name, TIcXMLDocument* ownerDocument, std::uint8_t contentKind)
    : TIcXMLNode(name, ownerDocument, ntContentModel),
      FParticles(ownerDocument, this),
      FContentKind(contentKind) {}

TIcContentModel* TIcContentModel::AddNamedParticle(const std::string& name, std::uint8_t occurrence) {
  if (FContentKind == ckMixed && FParticles.getNamedItem(name, occurrence) != nullptr) {
    throw EIcDOMException(dom::DUPLICATE_MIXED_NAME, dommsg::DuplicateMixedName);
  }
  return AppendNamedParticle(name, occurrence);
}

// Inserts without looking for an earlier particle of that name, as a sequence or choice may name
// an element twice. The new particle takes over this group's content kind. The unique_ptr lets go
// only after the insert has returned, so an exception before that frees the particle.
TIcContentModel* TIcContentModel::AppendNamedParticle(const std::string& name, std::uint8_t occurrence) {
  auto particle = std::make_unique<TIcContentModel>(name, OwnerDocument(), FContentKind);
  particle->SetOccurrence(occurrence);
  FParticles.setNamedItem(particle.get());
  return particle.release();
}

void TIcContentModel::AddParticle(TIcContentModel* group) { FParticles.setNamedItem(group); }

// ---------------------------------------------------------------------------
// TIcElementDecl

TIcElementDecl::TIcElementDecl(std::string_view name, TIcXMLDocument* ownerDocument)
    : TIcXMLNode(name, ownerDocument, ntElementDecl, NameRule::XMLName) {}

TIcElementDecl::~TIcElementDecl() = default;

// Destroys the model held before, so pointers into it end here. A null model just clears the
// field, hence the test before the parent is set.
void TIcElementDecl::SetContentModel(std::unique_ptr<TIcContentModel> model) {
  FContentModel = std::move(model);
  if (FContentModel) FContentModel->SetParentNode(this);
}

// ---------------------------------------------------------------------------
// TIcEnumeration

TIcEnumeration::TIcEnumeration(TIcXMLDocument* ownerDocument)
    : TIcXMLNode(std::string(), ownerDocument, ntEnumeration), FValues(ownerDocument) {}

// The returned pointer is for further use by the caller; the node itself has been handed to
// FValues. Names are not checked for duplicates here.
TIcXMLNode* TIcEnumeration::AddValue(const std::string& name) {
  auto value = std::make_unique<TIcXMLNode>(name, OwnerDocument(), ntEnumerationValue);
  FValues.setNamedItem(value.get());
  return value.release();
}

// ---------------------------------------------------------------------------
// TIcAttDef

TIcAttDef::TIcAttDef(std::string_view name, TIcXMLDocument* ownerDocument)
    : TIcXMLNode(name, ownerDocument, ntAttDef, NameRule::XMLName) {}

TIcAttDef::TIcAttDef(std::string_view name, TIcXMLDocument* ownerDocument, std::uint8_t defaultKind,
                     std::string defaultValue, std::uint8_t attType)
    : TIcXMLNode(name, ownerDocument, ntAttDef, NameRule::XMLName),
      FDefaultValue(std::move(defaultValue)),
      FAttType(attType),
      FDefaultKind(defaultKind) {}

// The constructor takes the default and the type but not the node value, which therefore has to be
// copied separately.
std::unique_ptr<TIcXMLNode> TIcAttDef::cloneNode() const {
  auto copy = std::make_unique<TIcAttDef>(NodeName(), OwnerDocument(), FDefaultKind, FDefaultValue, FAttType);
  copy->SetNodeValue(NodeValue());
  return copy;
}

// ---------------------------------------------------------------------------
// TIcAttListDecl

TIcAttListDecl::TIcAttListDecl(std::string_view name, TIcXMLDocument* ownerDocument)
    : TIcXMLNode(name, ownerDocument, ntAttListDecl, NameRule::XMLName), FAttDefs(ownerDocument) {}

// On false the definition was not inserted and stays with the caller; AddAttListDecl relies on
// this to free its unused copy.
bool TIcAttListDecl::AddAttDef(TIcAttDef* definition) {
  if (FindAttDef(definition->NodeName()) != nullptr) return false;
  FAttDefs.setNamedItem(definition);
  // FAttDefs is constructed without this node, unlike a content model's FParticles, so the parent
  // is set by hand.
  definition->SetParentNode(this);
  return true;
}

TIcAttDef* TIcAttListDecl::FindAttDef(std::string_view name) const {
  return dynamic_cast<TIcAttDef*>(FAttDefs.getNamedItem(name, ntAttDef));
}

// ---------------------------------------------------------------------------
// TIcNotation

TIcNotation::TIcNotation(std::string_view name, TIcXMLDocument* ownerDocument)
    : TIcExternalNode(name, ownerDocument, ntNotation) {}

// ---------------------------------------------------------------------------
// TIcDocumentType

TIcDocumentType::TIcDocumentType(std::string_view name, TIcXMLDocument* ownerDocument)
    : TIcExternalNode(name, ownerDocument, ntDocumentType), FDeclarations(ownerDocument, this, TIcNodeList::MembersOf{}) {}

// Does not look for an earlier declaration of the same element; a caller that cares has to ask
// FindElementDecl first.
void TIcDocumentType::AddElementDecl(TIcElementDecl* declaration) { FDeclarations.setNamedItem(declaration); }

TIcElementDecl* TIcDocumentType::FindElementDecl(const std::string& name) const {
  return dynamic_cast<TIcElementDecl*>(FDeclarations.getNamedItem(name, ntElementDecl));
}

// True means the declaration itself joined the list. False means the element already had one: the
// definitions it lacked were copied into it, and the declaration passed in remains outside the
// list. With a and b present, a second list declaring b and c adds only c, and b keeps its first
// definition.
bool TIcDocumentType::AddAttListDecl(TIcAttListDecl* declaration) {
  TIcAttListDecl* existing = FindAttListDecl(declaration->NodeName());
  if (existing == nullptr) {
    const bool keepIndex = FAttListIndexBuilt;
    FAddingIndexed = keepIndex;
    FDeclarations.setNamedItem(declaration);
    FAddingIndexed = false;
    if (keepIndex) FAttListIndex.try_emplace(std::string(declaration->NodeName()), declaration);
    return true;
  }
  for (TIcXMLNode* node = declaration->AttDefs().First(); node != nullptr; node = node->NextSibling()) {
    node->SetParentNode(nullptr);
    auto* definition = dynamic_cast<TIcAttDef*>(node);
    if (definition == nullptr || existing->FindAttDef(definition->NodeName()) != nullptr) continue;
    // A copy is inserted because the original is still linked into the list being walked; putting
    // it into another list would disturb the sibling links the loop follows.
    std::unique_ptr<TIcXMLNode> copy = definition->cloneNode();
    if (existing->AddAttDef(static_cast<TIcAttDef*>(copy.get()))) copy.release();
  }
  return false;
}

TIcAttListDecl* TIcDocumentType::FindAttListDecl(std::string_view elementName) const {
  // A replaced comparison always walks.
  if (CompareTextFunc != &DefaultCompareText)
    return dynamic_cast<TIcAttListDecl*>(FDeclarations.getNamedItem(elementName, ntAttListDecl));
  // The first lookup after a change fills the index in list order, and try_emplace keeps the
  // earliest declaration of a name.
  if (!FAttListIndexBuilt) {
    for (TIcXMLNode* n = FDeclarations.FirstOfType(ntAttListDecl); n; n = n->NextOfSameType())
      FAttListIndex.try_emplace(std::string(n->NodeName()), static_cast<TIcAttListDecl*>(n));
    FAttListIndexBuilt = true;
  }
  auto found = FAttListIndex.find(elementName);
  return found == FAttListIndex.end() ? nullptr : found->second;
}

// Refuses a name already declared in exactly the same spelling, so "Foo" and "foo" can both be
// declared. In the strict reading a parameter and a general entity may share a name; otherwise
// either kind blocks the other.
bool TIcDocumentType::AddEntityDecl(TIcCustomEntityDecl* declaration) {
  const std::string_view name = declaration->NodeName();
  // The strict reading gives each kind its own names.
  const TEntityKind kind = !StrictReading(OwnerDocument())       ? TEntityKind::Any
                           : declaration->IsParameterEntity() ? TEntityKind::Parameter
                                                              : TEntityKind::General;
  if (UseEntityIndex() ? IndexedEntity(name, kind, true) != nullptr : WalkForEntity(name, kind, true) != nullptr)
    return false;
  // A DTD declares its entities one after another: an index already built
  // takes the new one instead of being dropped by the change.
  const bool keepIndex = FEntityIndexBuilt;
  // With no index the flag stays false, so MembersChanged sees the addition and restarts the
  // lookup count.
  FAddingIndexed = keepIndex;
  FDeclarations.setNamedItem(declaration);
  FAddingIndexed = false;
  if (keepIndex) IndexEntity(declaration);
  // A base set earlier by the caller is kept; only an empty one is filled in.
  if (declaration->BaseURI().empty()) declaration->SetBaseURI(DeclarationBase());
  return true;
}

TIcCustomEntityDecl* TIcDocumentType::FindEntityDecl(std::string_view name, TEntityKind kind) const {
  if (UseEntityIndex()) return IndexedEntity(name, kind, false);
  // Two passes, so that an exact spelling declared late still wins over an earlier one that only
  // TextEquals accepts.
  if (TIcCustomEntityDecl* exact = WalkForEntity(name, kind, true)) return exact;
  return WalkForEntity(name, kind, false);
}

TIcCustomEntityDecl* TIcDocumentType::WalkForEntity(std::string_view name, TEntityKind kind, bool exactOnly) const {
  for (TIcXMLNode* n = FDeclarations.FirstOfType(ntEntityDecl); n; n = n->NextOfSameType()) {
    if (exactOnly ? n->NodeName() != name : !TextEquals(n->NodeName(), name)) continue;
    // The result is used unchecked: every node of type ntEntityDecl in the list must be a
    // TIcCustomEntityDecl.
    auto* declaration = dynamic_cast<TIcCustomEntityDecl*>(n);
    if (kind == TEntityKind::Any || declaration->IsParameterEntity() == (kind == TEntityKind::Parameter))
      return declaration;
  }
  return nullptr;
}

// Although const, this counts the lookup and may fill the index. Calls one to eight after a change
// return false and the ninth builds it.
bool TIcDocumentType::UseEntityIndex() const {
  // A few lookups walk the list; many (a large DTD's declarations, the
  // references of a document's content) use the index. A replaced
  // comparison always walks.
  constexpr int LookupsBeforeIndex = 8;
  if (CompareTextFunc != &DefaultCompareText) return false;
  if (FEntityIndexBuilt) return true;
  if (++FLookupsSinceChange <= LookupsBeforeIndex) return false;
  for (TIcXMLNode* n = FDeclarations.FirstOfType(ntEntityDecl); n; n = n->NextOfSameType())
    IndexEntity(dynamic_cast<TIcCustomEntityDecl*>(n));
  FEntityIndexBuilt = true;
  return true;
}

// Must be called in declaration order, since the first declaration of each kind keeps its slot.
// After "Foo" and then "foo", the folded index has one entry, keyed "Foo", and "foo" goes to
// FExactEntityIndex.
void TIcDocumentType::IndexEntity(TIcCustomEntityDecl* declaration) const {
  const std::string_view name = declaration->NodeName();
  auto folded = FEntityIndex.try_emplace(std::string(name)).first;
  // The folded index holds the first spelling of a folded name; those that
  // differ from it only in letter case have entries of their own.
  TEntityEntry& entry =
      folded->first == name ? folded->second : FExactEntityIndex.try_emplace(std::string(name)).first->second;
  if (!entry.First) entry.First = declaration;
  TIcCustomEntityDecl*& ofKind = declaration->IsParameterEntity() ? entry.Parameter : entry.General;
  if (!ofKind) ofKind = declaration;
}

// With "Foo" general and "foo" parameter declared, asking for a general "foo" finds the exact
// entry without that kind and falls back to "Foo"; with exactOnly the answer is null.
TIcCustomEntityDecl* TIcDocumentType::IndexedEntity(std::string_view name, TEntityKind kind, bool exactOnly) const {
  auto found = FEntityIndex.find(name);
  if (found == FEntityIndex.end()) return nullptr;
  // The name as first spelt has no entry of its own: most look-ups end here,
  // and all of them when no name is declared in two spellings.
  if ((exactOnly || !FExactEntityIndex.empty()) && found->first != name) {
    auto exact = FExactEntityIndex.find(std::string(name));
    if (exact != FExactEntityIndex.end()) {
      if (TIcCustomEntityDecl* declaration = exact->second.Of(kind); declaration || exactOnly) return declaration;
    }
    if (exactOnly) return nullptr;
  }
  return found->second.Of(kind);
}

// A null member stands for a change of unknown extent and drops both indexes. Otherwise only the
// index of the member's own type goes, so comments, notations and element declarations cost
// nothing. The indexes hold raw pointers, and keeping them past a removal could leave them
// dangling.
void TIcDocumentType::MembersChanged(const TIcXMLNode* member) noexcept {
  // An addition the index takes in itself changes nothing here.
  if (FAddingIndexed) return;
  if (member == nullptr || member->NodeType() == ntAttListDecl) {
    FAttListIndex.clear();
    FAttListIndexBuilt = false;
  }
  // Other declarations leave the entity index as it is.
  if (member != nullptr && member->NodeType() != ntEntityDecl) return;
  // Reset even when no index exists, so that the count covers only lookups since the latest entity
  // change.
  FLookupsSinceChange = 0;
  if (!FEntityIndexBuilt) return;
  FEntityIndex.clear();
  FExactEntityIndex.clear();
  FEntityIndexBuilt = false;
}

void TIcDocumentType::AddNotation(TIcNotation* notation) {
  FDeclarations.setNamedItem(notation);
  if (notation->BaseURI().empty()) notation->SetBaseURI(DeclarationBase());
}

void TIcDocumentType::AddComment(TIcXMLComment* comment) { FDeclarations.setNamedItem(comment); }

void TIcDocumentType::AddProcessingInstruction(TIcXMLPi* instruction) { FDeclarations.setNamedItem(instruction); }

}  // namespace icxml
