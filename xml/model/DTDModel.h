#pragma once
// The document type definition in memory: the document type node with its
// ordered list of declarations, and the declaration nodes below it (element
// declarations with their content models, attribute-list declarations with
// their attribute definitions, enumerations and notations). Entity
// declarations are in Entities.h.
//
// Ownership: the document type owns Declarations and through it every
// declaration; an element declaration owns its content model, a content model
// its particles, an attribute-list declaration its definitions, a definition
// its enumeration and an enumeration its values. Parent and document links
// are back-links. Add operations take a detached node: on success the DTD
// owns it; when an Add operation returns false, the caller keeps it.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "xml/model/ExpansionBudget.h"
#include "xml/model/Node.h"
#include "xml/model/Resolver.h"
#include "xml/text/XMLStrings.h"

namespace icxml {

class TIcCustomEntityDecl;

// Which entities a lookup by name considers.
enum class TEntityKind : std::uint8_t { Any, General, Parameter };
class TXMLFileStream;
class TIcXMLComment;
class TIcXMLPi;
class TIcXMLAttr;
class TIcXMLElement;

namespace detail {
// A literal as a declaration writes it (system and public identifiers,
// attribute defaults): in double quotes, or in single quotes when the text
// holds a double quote. A text holding both quotes (only an attribute
// default can, and only when built in code) keeps the double quotes and has
// each double quote inside written as "&#34;", which the default's
// normalisation turns back.
std::string QuotedLiteral(std::string_view text);
}  // namespace detail

// AttType: the declared type of an attribute.
inline constexpr std::uint8_t atID = 50;
inline constexpr std::uint8_t atIDREF = 51;
inline constexpr std::uint8_t atIDREFS = 52;
inline constexpr std::uint8_t atENTITY = 53;
inline constexpr std::uint8_t atENTITIES = 54;
inline constexpr std::uint8_t atNMTOKEN = 55;
inline constexpr std::uint8_t atNMTOKENS = 56;
inline constexpr std::uint8_t atNOTATION = 57;  // with the notation names in Enumeration
inline constexpr std::uint8_t atCDATA = 58;     // also the type of an undeclared attribute
inline constexpr std::uint8_t atEnumerated = 59;  // a list of name tokens in Enumeration

// DefaultKind: the default declaration of an attribute.
inline constexpr std::uint8_t dkRequired = 60;  // #REQUIRED
inline constexpr std::uint8_t dkImplied = 61;   // #IMPLIED
inline constexpr std::uint8_t dkFixed = 62;     // #FIXED "literal"
inline constexpr std::uint8_t dkDefault = 63;   // "literal"

// ContentKind: what an element's content specification allows.
inline constexpr std::uint8_t ckEmpty = 45;
inline constexpr std::uint8_t ckAny = 46;
inline constexpr std::uint8_t ckMixed = 47;
inline constexpr std::uint8_t ckChildren = 48;

// Occurrence marks, kept in the NodeType byte of particles and groups once
// set. A group whose mark was never set keeps ntContentModel (17) and counts
// as exactly once.
inline constexpr std::uint8_t ocOptional = 40;    // "?"
inline constexpr std::uint8_t ocOnce = 41;        // no mark
inline constexpr std::uint8_t ocOneOrMore = 42;   // "+"
inline constexpr std::uint8_t ocZeroOrMore = 43;  // "*"

// A group (empty name) or a named particle (an element type name) of a
// content model.
class TIcContentModel : public TIcXMLNode {
public:
  // A group, joining its particles with "," until Separator is changed.
  TIcContentModel(std::uint8_t contentKind, TIcXMLDocument* ownerDocument);
  // A named particle.
  TIcContentModel(std::string_view name, TIcXMLDocument* ownerDocument, std::uint8_t contentKind);

  void WriteTo(rtl::TStream& stream, int indent) override;

  bool IsNamedParticle() const noexcept { return !NodeName().empty(); }

  // Appends a named particle of this group's content kind. In a mixed group
  // a name already present with the same occurrence (ASCII case ignored)
  // raises EIcDOMException code 14.
  TIcContentModel* AddNamedParticle(const std::string& name, std::uint8_t occurrence);
  // Appends a named particle even when a mixed group already lists the name:
  // a repeated name makes a DTD invalid, not malformed, so the strict reader
  // keeps it for validation to report.
  TIcContentModel* AppendNamedParticle(const std::string& name, std::uint8_t occurrence);
  // Appends a nested group; the group owns it from then on.
  void AddParticle(TIcContentModel* group);

  TIcNodeList& Particles() noexcept { return FParticles; }
  const TIcNodeList& Particles() const noexcept { return FParticles; }
  std::uint8_t ContentKind() const noexcept { return FContentKind; }
  void SetContentKind(std::uint8_t kind) noexcept { FContentKind = kind; }
  char Separator() const noexcept { return FSeparator; }
  void SetSeparator(char separator) noexcept { FSeparator = separator; }
  // One of the oc codes, or ntContentModel for a group never marked.
  std::uint8_t Occurrence() const noexcept { return NodeType(); }
  void SetOccurrence(std::uint8_t occurrence) noexcept { SetNodeType(occurrence); }

private:
  void WriteChildren(rtl::TStream& stream, int indent) const;

  TIcNodeList FParticles;  // owner node: this group
  std::uint8_t FContentKind;
  char FSeparator = ',';
};

class TIcElementDecl : public TIcXMLNode {
public:
  TIcElementDecl(std::string_view name, TIcXMLDocument* ownerDocument);
  ~TIcElementDecl() override;

  // "<!ELEMENT name model>" and a line break. A declaration without a content
  // model is written as ANY: nothing restricts its content.
  void WriteTo(rtl::TStream& stream, int indent) override;

  TIcContentModel* ContentModel() const noexcept { return FContentModel.get(); }
  // Checks the element's content against the content model (Validation.h).
  void ValidateElement(TIcXMLElement& element);
  // Frees the previous model and takes the new one, becoming its parent.
  void SetContentModel(std::unique_ptr<TIcContentModel> model);

private:
  std::unique_ptr<TIcContentModel> FContentModel;
};

// The values of an enumerated or NOTATION attribute type: plain nodes of
// type ntEnumerationValue named by the values.
class TIcEnumeration : public TIcXMLNode {
public:
  explicit TIcEnumeration(TIcXMLDocument* ownerDocument);

  // " (a |b )": each value through the plain node writer (name, a space).
  void WriteTo(rtl::TStream& stream, int indent) override;

  TIcXMLNode* AddValue(const std::string& name);
  TIcNodeList& Values() noexcept { return FValues; }
  const TIcNodeList& Values() const noexcept { return FValues; }

private:
  TIcNodeList FValues;  // no owner node
};

class TIcAttDef : public TIcXMLNode {
public:
  // A definition to be completed by its reader: CDATA and #IMPLIED until set.
  TIcAttDef(std::string_view name, TIcXMLDocument* ownerDocument);
  TIcAttDef(std::string_view name, TIcXMLDocument* ownerDocument, std::uint8_t defaultKind, std::string defaultValue,
            std::uint8_t attType);

  void WriteTo(rtl::TStream& stream, int indent) override;
  // Same name, document, type, default kind, default value and value; the
  // enumeration is not copied.
  std::unique_ptr<TIcXMLNode> cloneNode() const override;
  // Checks one attribute value against the definition (Validation.h).
  void ValidateValue(TIcXMLAttr& attribute);

  const std::string& DefaultValue() const noexcept { return FDefaultValue; }
  void SetDefaultValue(std::string value) { FDefaultValue = std::move(value); }
  std::uint8_t AttType() const noexcept { return FAttType; }
  void SetAttType(std::uint8_t type) noexcept { FAttType = type; }
  std::uint8_t DefaultKind() const noexcept { return FDefaultKind; }
  void SetDefaultKind(std::uint8_t kind) noexcept { FDefaultKind = kind; }
  // Present for the NOTATION and enumerated types only.
  TIcEnumeration* Enumeration() const noexcept { return FEnumeration.get(); }
  void SetEnumeration(std::unique_ptr<TIcEnumeration> enumeration) noexcept { FEnumeration = std::move(enumeration); }

private:
  std::string FDefaultValue;
  std::uint8_t FAttType = atCDATA;
  std::uint8_t FDefaultKind = dkImplied;
  std::unique_ptr<TIcEnumeration> FEnumeration;
};

class TIcAttListDecl : public TIcXMLNode {
public:
  // name: the element type the attributes belong to.
  TIcAttListDecl(std::string_view name, TIcXMLDocument* ownerDocument);

  void WriteTo(rtl::TStream& stream, int indent) override;

  // False, leaving the definition with the caller, when one of that name
  // exists (ASCII case ignored): the first definition binds.
  bool AddAttDef(TIcAttDef* definition);
  TIcAttDef* FindAttDef(std::string_view name) const;
  // Reports each #REQUIRED attribute the element lacks (Validation.h).
  void CheckRequired(TIcXMLElement& element);
  TIcNodeList& AttDefs() noexcept { return FAttDefs; }
  const TIcNodeList& AttDefs() const noexcept { return FAttDefs; }

private:
  TIcNodeList FAttDefs;  // no owner node; AddAttDef sets each parent
};

class TIcNotation : public TIcExternalNode {
public:
  TIcNotation(std::string_view name, TIcXMLDocument* ownerDocument);

  void WriteTo(rtl::TStream& stream, int indent) override;
  // A notation names its resource without fetching it.
  void LoadExternal() override {}
};

// The document type declaration: the root element's name, the external
// subset's identifiers and the declarations of both subsets in the order
// they were read.
class TIcDocumentType : public TIcExternalNode {
public:
  TIcDocumentType(std::string_view name, TIcXMLDocument* ownerDocument);

  // The document type declaration in the form the owner document's
  // DTDSaveMode and SaveExternalFiles ask for (the indent is not used).
  void WriteTo(rtl::TStream& stream, int indent) override;
  // Reads the external subset named by the identifiers into Declarations,
  // after those already there; when it cannot be found nothing is read
  // (OnFileNotFound has been told) and ExternalSubsetMissing says so. A
  // parser error inside is raised again with its message, line and source
  // name (the subset's location).
  void LoadExternal() override;
  // The last LoadExternal found no external subset: the declarations are
  // incomplete, and validation reports that instead of checking elements.
  bool ExternalSubsetMissing() const noexcept { return FExternalSubsetMissing; }
  // The document-level checks (Validation.h).
  void Validate() override;

  void AddElementDecl(TIcElementDecl* declaration);
  TIcElementDecl* FindElementDecl(const std::string& name) const;
  // True when appended. Otherwise the definitions are merged into the
  // existing declaration for the element (copies of those whose names are
  // new there), the result is false and the caller keeps the declaration.
  bool AddAttListDecl(TIcAttListDecl* declaration);
  TIcAttListDecl* FindAttListDecl(std::string_view elementName) const;
  // False, adding nothing, when an entity of exactly that name is declared:
  // the first one binds. Names that differ in letter case are different
  // entities ("%inline;" beside "%Inline;"). General and parameter entities
  // share their names, except in the strict reading, where each kind has
  // its names of its own (a parameter entity "e" beside a general one). An
  // added declaration without a BaseURI takes DeclarationBase().
  bool AddEntityDecl(TIcCustomEntityDecl* declaration);
  // The declaration of exactly that name, of the kind asked for (Any: the
  // first of either); when there is none, the first whose name differs
  // from it only in ASCII letter case.
  TIcCustomEntityDecl* FindEntityDecl(std::string_view name, TEntityKind kind = TEntityKind::Any) const;
  // A notation without a BaseURI takes DeclarationBase().
  void AddNotation(TIcNotation* notation);
  void AddComment(TIcXMLComment* comment);
  void AddProcessingInstruction(TIcXMLPi* instruction);

  TIcNodeList& Declarations() noexcept { return FDeclarations; }
  const TIcNodeList& Declarations() const noexcept { return FDeclarations; }

  // The location that relative system identifiers of the declarations
  // being added resolve against: the external subset's location while it
  // is read, the document type's own BaseURI (the document's location)
  // otherwise.
  const std::string& DeclarationBase() const noexcept { return FReadingExternalSubset ? ResolvedLocation() : BaseURI(); }

  void MembersChanged(const TIcXMLNode* member) noexcept override;

  // The expansion budget for a document that has no parser to keep one.
  TEntityExpansionBudget& FallbackExpansionBudget() noexcept { return FFallbackBudget; }

private:
  // True once the index serves lookups (building it when lookups have
  // come to outnumber changes).
  bool UseEntityIndex() const;
  void IndexEntity(TIcCustomEntityDecl* declaration) const;
  TIcCustomEntityDecl* IndexedEntity(std::string_view name, TEntityKind kind, bool exactOnly) const;
  TIcCustomEntityDecl* WalkForEntity(std::string_view name, TEntityKind kind, bool exactOnly) const;
  std::unique_ptr<TXMLFileStream> CreateExternalFile(const std::string& externalName) const;

  // The first declaration of a name, and the first of each kind.
  struct TEntityEntry {
    TIcCustomEntityDecl* First = nullptr;
    TIcCustomEntityDecl* General = nullptr;
    TIcCustomEntityDecl* Parameter = nullptr;
    TIcCustomEntityDecl* Of(TEntityKind kind) const noexcept {
      return kind == TEntityKind::Any ? First : kind == TEntityKind::General ? General : Parameter;
    }
  };
  // Entity declarations by name: built once lookups outnumber changes, kept
  // up to date as entities are added and dropped at every other change of
  // the declarations. Declared before the list, whose clearing reaches it.
  mutable std::unordered_map<std::string, TEntityEntry, TFoldedNameHash, TFoldedNameEqual> FEntityIndex;
  // Declarations whose names the folded index holds in another letter case.
  mutable std::unordered_map<std::string, TEntityEntry> FExactEntityIndex;
  mutable bool FEntityIndexBuilt = false;
  // Attribute-list declarations by folded name, the first of each: built
  // at the first lookup, kept up to date as lists are added, dropped at
  // every other change of them (a DTD declares hundreds, each looked up
  // when the next is added).
  mutable std::unordered_map<std::string, TIcAttListDecl*, TFoldedNameHash, TFoldedNameEqual> FAttListIndex;
  mutable bool FAttListIndexBuilt = false;
  mutable int FLookupsSinceChange = 0;
  // An entity or attribute-list declaration is being added to an index
  // already built, which takes it in (MembersChanged keeps the index).
  bool FAddingIndexed = false;
  TIcNodeList FDeclarations;  // owner node: this document type
  bool FReadingExternalSubset = false;
  bool FExternalSubsetMissing = false;
  TEntityExpansionBudget FFallbackBudget;
};

}  // namespace icxml
