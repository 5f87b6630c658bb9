/*
 * Checks a document against its DTD and reports what breaks it to an error list. The declarations
 * are indexed once, on first need; RulesFor then joins the element and attribute-list declarations
 * for an element name, and the content, required-attribute and value checks work from that result.
 * Trees are walked with explicit work lists rather than recursion. IndexIds has to run before
 * attribute values are checked, since the duplicate ID and IDREF checks read only the counts it
 * leaves. The Validate-style methods at the end each run a check on a short-lived validator of
 * their own.
 */
#include "xml/Validation.h"

#include <algorithm>

#include "rtl/Format.h"
#include "xml/DTDModel.h"
#include "xml/Document.h"
#include "xml/Entities.h"
#include "xml/Errors.h"
#include "xml/ValidationMessages.h"
#include "xml/XMLParser.h"
#include "xml/XMLStrings.h"

namespace icxml {

namespace {

// The key under which a declaration name is looked up: the DTD's Find
// operations ignore ASCII letter case.
std::string Folded(const std::string& name) {
  // Only the bytes a to z change, by subtracting 32: 'b' (98) becomes 'B' (66). Digits,
  // punctuation and the bytes of non-ASCII characters stay as they are, so "item-1" gives
  // "ITEM-1".
  std::string key(name);
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return key;
}

// Applies the same folding as Folded, character by character and without building two keys. The
// two must agree, or a child could match a content model under one rule and its declaration under
// another.
bool SameTextAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// The attribute's element: the node whose list holds it.
const std::string& ElementNameOf(const TIcXMLAttr& attribute) {
  // Static because the function returns a reference: an attribute without a parent still needs a
  // string that outlives the call.
  static const std::string none;
  const TIcXMLNode* parent = attribute.ParentNode();
  return parent ? parent->NodeName() : none;
}

}  // namespace

// ---------------------------------------------------------------------------
// Set-up and findings

TValidator::TValidator(TIcXMLDocument* document)
    : Document(document), DocType(document ? document->DocType() : nullptr), Errors(nullptr) {}

TValidator::TValidator(TIcXMLDocument* document, TIcErrorsList& errors)
    : Document(document), DocType(document ? document->DocType() : nullptr), Errors(&errors) {}

TValidator::~TValidator() = default;

// Resolves the error list at the first finding and keeps it in Errors. A run that finds nothing
// therefore never asks the document for its parser and cannot fail for lack of one.
TIcErrorsList& TValidator::Findings() {
  if (!Errors) {
    if (!Document) throw EIcXMLParserError(msg::ParserNotAssigned);
    // Only the document parser keeps a list of findings.
    auto* parser = dynamic_cast<TIcXMLParser*>(&Document->GetParser());
    // A parser of another class makes the cast give null and ends in the same error as a missing
    // document.
    if (!parser) throw EIcXMLParserError(msg::ParserNotAssigned);
    Errors = &parser->Errors;
  }
  return *Errors;
}

void TValidator::Add(std::string message, TIcXMLNode* node) { Findings().Add(std::move(message), node); }

// Runs once per validator. The flag is set even when there is no document type, so DocType has to
// be settled before the first call; a later change would not reach the indexes.
void TValidator::BuildDeclarationIndexes() {
  if (DeclarationsIndexed) return;
  DeclarationsIndexed = true;
  if (!DocType) return;
  for (TIcXMLNode* n = DocType->Declarations().First(); n; n = n->NextSibling()) {
    switch (n->NodeType()) {
      // try_emplace leaves an existing entry alone, so of several declarations whose names fold to
      // the same key the first one in the DTD applies.
      case ntElementDecl: ElementDecls.try_emplace(Folded(n->NodeName()), static_cast<TIcElementDecl*>(n)); break;
      case ntAttListDecl: AttLists.try_emplace(Folded(n->NodeName()), static_cast<TIcAttListDecl*>(n)); break;
      case ntNotation: Notations.insert(n->NodeName()); break;
      case ntEntityDecl: {
        auto* entity = static_cast<TIcCustomEntityDecl*>(n);
        // The parameter-entity test has to come first: only a general entity may be cast to
        // TIcGEntityDecl and asked whether it is unparsed.
        if (!entity->IsParameterEntity() && static_cast<TIcGEntityDecl*>(entity)->IsUnparsed())
          UnparsedEntities.insert(n->NodeName());
        break;
      }
      default: break;
    }
  }
}

// Caches the rules by exact name, so repeated elements skip the folding. "Item" and "ITEM" get
// separate entries that point to the same declarations. The returned reference stays valid while
// further names are added, because unordered_map does not move its elements.
TValidator::TElementRules& TValidator::RulesFor(const std::string& elementName) {
  auto found = Rules.find(elementName);
  if (found != Rules.end()) return found->second;
  BuildDeclarationIndexes();
  TElementRules rules;
  const std::string key = Folded(elementName);
  if (auto d = ElementDecls.find(key); d != ElementDecls.end()) rules.Declaration = d->second;
  if (auto l = AttLists.find(key); l != AttLists.end()) {
    rules.AttList = l->second;
    auto& byName = AttDefs[rules.AttList];
    // The definitions are indexed per attribute list, not per element name, so spellings that
    // share a list also share this index. As with declarations, the first definition of a name is
    // the one kept.
    if (byName.empty()) {
      for (TIcXMLNode* n = rules.AttList->AttDefs().First(); n; n = n->NextSibling()) {
        if (n->NodeType() != ntAttDef) continue;
        byName.try_emplace(Folded(n->NodeName()), static_cast<TIcAttDef*>(n));
      }
    }
    // Lets IndexIds and IdAttributesOn skip attribute lookups for elements whose list defines no
    // ID, whichever attributes they carry.
    for (const auto& entry : byName)
      if (entry.second->AttType() == atID) rules.HasIdDefinition = true;
  }
  return Rules.emplace(elementName, std::move(rules)).first->second;
}

// Expects rules from RulesFor, which fills the folded index read here. Exact names met before are
// found by a short scan; a name that is not defined is cached too, as null, so it is not folded
// again.
TIcAttDef* TValidator::DefinitionFor(TElementRules& rules, const std::string& attributeName) {
  if (!rules.AttList) return nullptr;
  for (const auto& entry : rules.Definitions)
    if (entry.first == attributeName) return entry.second;
  const auto& byName = AttDefs[rules.AttList];
  auto found = byName.find(Folded(attributeName));
  TIcAttDef* definition = found != byName.end() ? found->second : nullptr;
  // Elements of one type carry few distinct attribute names; past a bound
  // the cache stops growing and each lookup goes through the folded index.
  if (rules.Definitions.size() < 64) rules.Definitions.emplace_back(attributeName, definition);
  return definition;
}

// ---------------------------------------------------------------------------
// IDs

void TValidator::IndexIds(const TIcXMLElement& root) {
  // Counts from an earlier call are dropped, so the ID checks see only the subtree indexed last.
  IdCounts.clear();
  if (!DocType) return;
  TMembers members;
  std::vector<const TIcXMLElement*> pending{&root};
  while (!pending.empty()) {
    const TIcXMLElement* element = pending.back();
    pending.pop_back();
    TElementRules& rules = RulesFor(element->NodeName());
    // Children go on the work list in reverse, so they come off in order.
    const TIcNodeList& list = element->ChildNodes();
    // Marks where this element's children begin, so that the reversal below leaves the elements
    // already waiting in place. With x waiting and children a, b, c, the list becomes x, c, b, a
    // and a comes off next.
    const std::size_t mark = pending.size();
    for (const TIcXMLNode* m = list.First(); m; m = m->NextSibling()) {
      if (m->NodeType() == ntElement) {
        pending.push_back(static_cast<const TIcXMLElement*>(m));
      } else if (m->NodeType() == ntAttribute && rules.HasIdDefinition) {
        TIcAttDef* definition = DefinitionFor(rules, m->NodeName());
        // The key is a view of the attribute's own value, not a copy, so the attribute must keep
        // its value for as long as the counts are used. Values are counted whether or not they are
        // valid names.
        if (definition && definition->AttType() == atID) ++IdCounts[m->NodeValue()];
      }
    }
    std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(mark), pending.end());
  }
}

// Gives the number that ValidateValue turns into findings for more than one ID on an element;
// undefined attributes do not count.
int TValidator::IdAttributesOn(TElementRules& rules, const std::vector<TIcXMLAttr*>& attributes) {
  if (!rules.HasIdDefinition) return 0;
  int count = 0;
  for (const TIcXMLAttr* a : attributes) {
    const TIcAttDef* definition = DefinitionFor(rules, a->NodeName());
    if (definition && definition->AttType() == atID) ++count;
  }
  return count;
}

// ---------------------------------------------------------------------------
// The document type

void TValidator::ValidateDocumentType(TIcDocumentType& documentType) {
  // The declarations that count are this document type's, also when it is
  // not (or not yet) the one its document holds.
  if (!DeclarationsIndexed) DocType = &documentType;
  TIcXMLDocument* document = documentType.OwnerDocument();
  TIcXMLElement* root = document ? document->DocumentElement() : nullptr;
  // Without a root element the remaining document-level checks are skipped, those on declarations
  // and entities included.
  if (!root) {
    Add(msg::RootElementNotFound, document);
    return;
  }
  // Exact comparison, unlike the declaration lookups: a document type named "Doc" does not fit a
  // root named "doc".
  if (documentType.NodeName() != root->NodeName())
    Add(rtl::Format(msg::RootNameMismatch, {documentType.NodeName(), root->NodeName()}), &documentType);

  // A name declared k times gives each of its k declarations k - 1 findings.
  std::unordered_map<std::string_view, int> declared;
  const TIcNodeList& declarations = documentType.Declarations();
  for (const TIcXMLNode* n = declarations.First(); n; n = n->NextSibling())
    if (n->NodeType() == ntElementDecl) ++declared[n->NodeName()];
  for (TIcXMLNode* n = declarations.First(); n; n = n->NextSibling()) {
    if (n->NodeType() != ntElementDecl) continue;
    // For a name declared three times, i takes the values 3 and 2, so each declaration gets two
    // findings and the name six in all. Names are counted exactly here: "Item" and "ITEM" are not
    // duplicates of each other, although the index keeps only the first.
    for (int i = declared[n->NodeName()]; i > 1; --i)
      Add(rtl::Format(msg::ElementDeclaredTwice, {n->NodeName()}), n);
  }

  const bool standalone = document->Standalone();
  for (TIcXMLNode* n = declarations.First(); n; n = n->NextSibling()) {
    if (n->NodeType() != ntEntityDecl) continue;
    auto* entity = static_cast<TIcCustomEntityDecl*>(n);
    // Applies to parameter entities as well as general ones, and adds one finding per external
    // entity, placed on the standalone attribute rather than on the entity.
    if (!entity->IsInternal() && standalone) Add(msg::WrongStandalone, document->getAttributeNode("standalone"));
    if (!entity->IsParameterEntity()) ValidateEntity(*static_cast<TIcGEntityDecl*>(entity));
  }
}

void TValidator::ValidateEntity(TIcGEntityDecl& entity) {
  if (!entity.IsUnparsed()) return;
  TIcXMLNode* parent = entity.ParentNode();
  // Takes the document type that holds the entity, so that its notations are the ones searched.
  // This must precede the indexing below, which happens only once.
  if (!DeclarationsIndexed && parent && parent->NodeType() == ntDocumentType)
    DocType = static_cast<TIcDocumentType*>(parent);
  BuildDeclarationIndexes();
  if (!Notations.count(entity.NotationName()))
    Add(rtl::Format(msg::UnparsedEntityNotation, {entity.NodeName(), entity.NotationName()}), &entity);
}

// ---------------------------------------------------------------------------
// Elements

void TValidator::TMembers::Collect(const TIcXMLElement& element) {
  // Clearing first lets ValidateTree use one TMembers for all its elements; the vectors keep their
  // storage from one element to the next.
  Attributes.clear();
  Elements.clear();
  HasText = HasCData = HasPI = false;
  for (TIcXMLNode* m = element.ChildNodes().First(); m; m = m->NextSibling()) {
    switch (m->NodeType()) {
      case ntAttribute: Attributes.push_back(static_cast<TIcXMLAttr*>(m)); break;
      case ntElement: Elements.push_back(m); break;
      // Any text node counts, whatever its value; node types not listed here, such as comments,
      // leave no trace and so never break a content model.
      case ntText: HasText = true; break;
      case ntCData: HasCData = true; break;
      case ntProcessingInstruction: HasPI = true; break;
      default: break;
    }
  }
}

// Takes the next element from the end of the list and pushes its children last to first, so a
// whole subtree is finished before the next sibling. For a holding b and c, with d inside b, the
// order is a, b, d, c.
void TValidator::ValidateTree(TIcXMLElement& root) {
  TMembers members;
  std::vector<TIcXMLElement*> pending{&root};
  while (!pending.empty()) {
    TIcXMLElement* element = pending.back();
    pending.pop_back();
    members.Collect(*element);
    ValidateElement(*element, members);
    // The children are validated after the element, in document order.
    for (auto it = members.Elements.rbegin(); it != members.Elements.rend(); ++it)
      pending.push_back(static_cast<TIcXMLElement*>(const_cast<TIcXMLNode*>(*it)));
  }
}

// Findings come in a fixed order: content, missing required attributes, then each attribute in
// list order. An undeclared element still has its attributes checked if an attribute list exists
// for its name. Without a document type nothing is checked.
void TValidator::ValidateElement(TIcXMLElement& element, const TMembers& members) {
  if (!DocType) return;
  const std::string& name = element.NodeName();
  TElementRules& rules = RulesFor(name);
  if (rules.Declaration)
    ValidateContent(*rules.Declaration, element, members);
  else
    Add(rtl::Format(msg::ElementNotDeclared, {name}), &element);
  if (!rules.AttList) return;
  CheckRequired(*rules.AttList, element, members);
  // Counted once per element and handed to each value check, so the attributes are not counted
  // again for every ID among them.
  const int idAttributes = IdAttributesOn(rules, members.Attributes);
  for (TIcXMLAttr* attribute : members.Attributes) {
    if (TIcAttDef* definition = DefinitionFor(rules, attribute->NodeName()))
      ValidateValue(*definition, *attribute, name, idAttributes);
    else
      Add(rtl::Format(msg::AttributeNotDeclared, {name, attribute->NodeName()}), attribute);
  }
}

void TValidator::ValidateContent(TIcElementDecl& declaration, TIcXMLElement& element) {
  TMembers members;
  members.Collect(element);
  ValidateContent(declaration, element, members);
}

void TValidator::ValidateContent(TIcElementDecl& declaration, TIcXMLElement& element, const TMembers& members) {
  const TIcContentModel* model = declaration.ContentModel();
  // A declaration without a model (one built through the object model and
  // never completed) restricts nothing, as ANY.
  if (!model) return;
  const std::string& name = element.NodeName();
  switch (model->ContentKind()) {
    case ckEmpty:
      if (!members.Elements.empty() || members.HasText || members.HasCData || members.HasPI)
        Add(rtl::Format(msg::EmptyHasContent, {name}), &element);
      break;
    case ckMixed:
      if (members.HasPI) Add(rtl::Format(msg::MixedImproperContent, {name}), &element);
      // Mixed content limits only which elements may appear, not their order or number. Each child
      // that is not listed gets a finding of its own, placed on that child.
      for (const TIcXMLNode* child : members.Elements) {
        bool listed = false;
        for (const TIcXMLNode* p = model->Particles().First(); p && !listed; p = p->NextSibling())
          listed = SameTextAscii(p->NodeName(), child->NodeName());
        if (!listed)
          Add(rtl::Format(msg::NotDeclaredAsChild, {child->NodeName(), name}), const_cast<TIcXMLNode*>(child));
      }
      break;
    case ckChildren:
      // Independent of the match below, which sees elements only: an element with stray text and
      // wrong children gets both findings.
      if (members.HasText || members.HasCData || members.HasPI)
        Add(rtl::Format(msg::ChildrenImproperContent, {name}), &element);
      // The element's own children, matched where they stand.
      if (!Analyzer.Match(members.Elements, *model)) Add(rtl::Format(msg::ContentMismatch, {name}), &element);
      break;
    default: break;  // ANY
  }
}

void TValidator::CheckRequired(TIcAttListDecl& attList, TIcXMLElement& element) {
  TMembers members;
  members.Collect(element);
  CheckRequired(attList, element, members);
}

// Walks the definitions rather than the attributes, so findings follow the order of the attribute
// list. Names are compared exactly here, without the folding that DefinitionFor applies.
void TValidator::CheckRequired(TIcAttListDecl& attList, TIcXMLElement& element, const TMembers& members) {
  for (const TIcXMLNode* n = attList.AttDefs().First(); n; n = n->NextSibling()) {
    if (n->NodeType() != ntAttDef || static_cast<const TIcAttDef*>(n)->DefaultKind() != dkRequired) continue;
    bool present = false;
    for (const TIcXMLAttr* a : members.Attributes)
      if (a->NodeName() == n->NodeName()) {
        present = true;
        break;
      }
    if (!present) Add(rtl::Format(msg::RequiredAttributeMissing, {element.NodeName(), n->NodeName()}), &element);
  }
}

// ---------------------------------------------------------------------------
// Attribute values

void TValidator::ValidateValue(TIcAttDef& definition, TIcXMLAttr& attribute) {
  int idAttributes = 0;
  const TIcXMLNode* parent = attribute.ParentNode();
  // Only an attribute that sits on an element, in a document with a DTD, has siblings to count;
  // otherwise the count stays 0 and the check for more than one ID adds nothing.
  if (DocType && parent && parent->NodeType() == ntElement) {
    TMembers members;
    members.Collect(*static_cast<const TIcXMLElement*>(parent));
    idAttributes = IdAttributesOn(RulesFor(parent->NodeName()), members.Attributes);
  }
  ValidateValue(definition, attribute, ElementNameOf(attribute), idAttributes);
}

void TValidator::ValidateValue(TIcAttDef& definition, TIcXMLAttr& attribute, const std::string& elementName,
                               int idAttributesOnElement) {
  // Needed because the public overload can get here without RulesFor having run, and the notation
  // and entity checks below read the indexes.
  BuildDeclarationIndexes();
  const std::string& value = attribute.NodeValue();
  const std::string& name = attribute.NodeName();
  auto finding = [&](const char* format) {
    Add(rtl::Format(format, {elementName, name, value}), &attribute);
  };
  const std::uint8_t type = definition.AttType();

  // Checks the definition rather than the value: each notation name it lists must be declared. The
  // finding goes to the listed name and is repeated for every attribute checked against this
  // definition.
  if (type == atNOTATION && definition.Enumeration()) {
    for (TIcXMLNode* v = definition.Enumeration()->Values().First(); v; v = v->NextSibling())
      if (!Notations.count(v->NodeName())) Add(rtl::Format(msg::NotationNotDeclared, {v->NodeName()}), v);
  }
  if (definition.DefaultKind() == dkFixed && value != definition.DefaultValue())
    Add(rtl::Format(msg::FixedValueMismatch, {elementName, name, value, definition.DefaultValue()}), &attribute);

  auto isId = [&](const std::string& v) { return IdCounts.count(v) != 0; };
  switch (type) {
    case atID: {
      if (!IsName(value)) finding(msg::ValueNotName);
      // Every ID attribute with this value, this one included, is counted.
      auto found = IdCounts.find(value);
      // If three attributes share the value, i runs through 3 and 2 and each of them reports
      // twice, six findings in all. A value that was never indexed counts as 0 and reports
      // nothing.
      for (int i = found != IdCounts.end() ? found->second : 0; i > 1; --i) finding(msg::DuplicateId);
      // Runs for each ID attribute of the element, so two of them give one finding each, both
      // placed on the element.
      for (int i = idAttributesOnElement; i > 1; --i)
        Add(rtl::Format(msg::MoreThanOneId, {elementName}), attribute.ParentNode());
      if (definition.DefaultKind() != dkImplied && definition.DefaultKind() != dkRequired)
        Add(rtl::Format(msg::IdDefaultKind, {elementName, name}), &attribute);
      break;
    }
    case atIDREF:
      // The two checks are independent: a value that is no name and matches no ID gets both
      // findings.
      if (!IsName(value)) finding(msg::ValueNotName);
      if (!isId(value)) finding(msg::DanglingIdref);
      break;
    case atIDREFS:
      // Tokens is shared with the ENTITIES case and kept between calls, so names left from an
      // earlier value must go first.
      Tokens.clear();
      if (!IsNames(value, &Tokens)) finding(msg::IdrefsNotNames);
      // One finding per unmatched name, but its text carries the whole attribute value: in "a b c"
      // with only b known, the same message appears twice.
      for (const std::string& token : Tokens)
        if (!isId(token)) finding(msg::DanglingIdref);
      break;
    case atENTITY:
      if (!IsName(value)) finding(msg::ValueNotName);
      if (!UnparsedEntities.count(value)) finding(msg::NoSuchUnparsedEntity);
      break;
    case atENTITIES:
      Tokens.clear();
      if (!IsNames(value, &Tokens)) finding(msg::EntitiesNotNames);
      for (const std::string& token : Tokens)
        if (!UnparsedEntities.count(token)) finding(msg::NoSuchUnparsedEntity);
      break;
    case atNMTOKEN:
      if (!IsNmtoken(value)) finding(msg::ValueNotNmtoken);
      break;
    case atNMTOKENS:
      if (!IsNmtokens(value)) finding(msg::ValueNotNmtokens);
      break;
    case atNOTATION:
    // A NOTATION value must be among the listed names just like an enumerated one; the comparison
    // is exact, letter case included.
    case atEnumerated: {
      // A definition without an enumeration (a copy) lists no names.
      bool listed = false;
      if (const TIcEnumeration* enumeration = definition.Enumeration())
        for (const TIcXMLNode* v = enumeration->Values().First(); v && !listed; v = v->NextSibling())
          listed = v->NodeName() == value;
      if (!listed) finding(msg::NotInEnumeration);
      break;
    }
    default: break;  // CDATA
  }
}

// ---------------------------------------------------------------------------
// The operations of the DTD classes and of the element

void TIcDocumentType::Validate() { TValidator(OwnerDocument()).ValidateDocumentType(*this); }

void TIcGEntityDecl::Validate() { TValidator(OwnerDocument()).ValidateEntity(*this); }

// Checks this element's content only; its attributes and the content of its children are left to
// TIcXMLElement::Validate.
void TIcElementDecl::ValidateElement(TIcXMLElement& element) {
  TValidator(element.OwnerDocument()).ValidateContent(*this, element);
}

void TIcAttListDecl::CheckRequired(TIcXMLElement& element) {
  TValidator(element.OwnerDocument()).CheckRequired(*this, element);
}

// Each call builds the declaration indexes anew for a single value. To check many attributes, one
// TValidator for all of them avoids that cost.
void TIcAttDef::ValidateValue(TIcXMLAttr& attribute) {
  TValidator(attribute.OwnerDocument()).ValidateValue(*this, attribute);
}

void TIcXMLElement::Validate() { TValidator(OwnerDocument()).ValidateTree(*this); }

}  // namespace icxml
