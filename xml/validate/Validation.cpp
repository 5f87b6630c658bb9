#include "xml/validate/Validation.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "rtl/Format.h"
#include "xml/model/DTDModel.h"
#include "xml/model/Document.h"
#include "xml/model/Entities.h"
#include "xml/validate/ValidationMessages.h"
#include "xml/model/ParseState.h"
#include "xml/model/Settings.h"
#include "xml/text/XMLStrings.h"

namespace icxml {

namespace {

// The key under which a declaration name is looked up: the DTD's Find
// operations ignore ASCII letter case.
std::string Folded(std::string_view name) {
  std::string key(name);
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return key;
}


// The attribute's element: the node whose list holds it.
std::string_view ElementNameOf(const TIcXMLAttr& attribute) {
  const TIcXMLNode* parent = attribute.ParentNode();
  return parent ? parent->NodeName() : std::string_view();
}

// The names of a NAMES value, as IsNames splits it: the value without
// leading and trailing blanks (bytes up to 32), cut at spaces; a blank value
// gives one empty name. Calls f(offset, size) per name, offsets into value.
template <typename F>
void ForEachName(std::string_view value, F f) {
  std::size_t first = 0, last = value.size();
  while (first < last && static_cast<unsigned char>(value[first]) <= 32) ++first;
  while (last > first && static_cast<unsigned char>(value[last - 1]) <= 32) --last;
  if (first == last) {
    f(first, std::size_t{0});
    return;
  }
  std::size_t start = first;
  for (std::size_t i = first; i <= last; ++i) {
    if (i == last || value[i] == ' ') {
      if (i > start) f(start, i - start);
      start = i + 1;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The ID table

std::uint32_t TValidator::TIdTable::TagOf(std::string_view value) {
  return static_cast<std::uint32_t>(HashOf(value) >> 32);
}

std::size_t TValidator::TIdTable::Find(std::uint32_t tag, std::string_view value) const {
  for (std::size_t i = Home(tag);; i = After(i)) {
    const TSlot& slot = Slots[i];
    if (slot.Entry == 0) return i;
    if (slot.Tag != tag) continue;
    if (Entries[slot.Entry - 1].Attribute->NodeValue() == value) return i;
  }
}

void TValidator::TIdTable::Grow() {
  std::vector<TSlot> old(Slots.empty() ? 1024 : Slots.size() + Slots.size() / 2);
  old.swap(Slots);
  for (const TSlot& slot : old) {
    if (slot.Entry == 0) continue;
    std::size_t i = Home(slot.Tag);
    while (Slots[i].Entry != 0) i = After(i);
    Slots[i] = slot;
  }
}

int TValidator::TIdTable::CountOf(std::uint32_t entry) const {
  if (Repeats.empty()) return 1;
  const auto repeated = Repeats.find(entry);
  return repeated == Repeats.end() ? 1 : repeated->second;
}

int TValidator::TIdTable::Add(TIcXMLAttr& attribute, std::uint32_t tag, const TOrder& place, const TFirst*& first) {
  first = nullptr;
  if ((Entries.size() + 1) * 4 > Slots.size() * 3) Grow();
  const std::string_view value = attribute.NodeValue();
  TSlot& slot = Slots[Find(tag, value)];
  if (slot.Entry == 0) {
    constexpr std::uint64_t largest = UINT32_MAX;
    Entries.push_back({&attribute, static_cast<std::uint32_t>(std::min(place.Element, largest)),
                       static_cast<std::uint32_t>(std::min(place.Step, largest))});
    slot = {tag, static_cast<std::uint32_t>(Entries.size())};
    return 1;
  }
  int& count = Repeats.try_emplace(slot.Entry, 1).first->second;
  if (++count == 2) first = &Entries[slot.Entry - 1];
  return count;
}

int TValidator::TIdTable::Count(std::string_view value, std::uint32_t tag) const {
  if (Entries.empty()) return 0;
  const TSlot& slot = Slots[Find(tag, value)];
  return slot.Entry == 0 ? 0 : CountOf(slot.Entry);
}

void TValidator::QueueIdCheck(const TIdCheck& check) {
  Ids.Prefetch(check.Tag);
  if (IdChecksQueued == IdChecksAhead) MakeOldestIdCheck();
  QueuedIdChecks[(FirstQueued + IdChecksQueued++) % IdChecksAhead] = check;
}

void TValidator::MakeQueuedIdChecks() {
  while (IdChecksQueued > 0) MakeOldestIdCheck();
}

void TValidator::MakeOldestIdCheck() {
  const TIdCheck& check = QueuedIdChecks[FirstQueued];
  FirstQueued = (FirstQueued + 1) % IdChecksAhead;
  --IdChecksQueued;
  MakeIdCheck(check);
}

void TValidator::MakeIdCheck(const TIdCheck& check) {
  TIcXMLAttr& attribute = *check.Attribute;
  if (check.IsId) {
    // Each occurrence of a repeated value is checked at the end, the first
    // one from the moment the value comes again.
    const TIdTable::TFirst* first;
    if (Ids.Add(attribute, check.Tag, check.Place, first) > 1) {
      if (first) Deferred.push_back({first->Attribute, 0, check.Size, first->Place(), TDeferredCheck::DuplicateId});
      Deferred.push_back({&attribute, 0, check.Size, check.Place, TDeferredCheck::DuplicateId});
    }
  } else if (Ids.Count(attribute.NodeValue().substr(check.Offset, check.Size), check.Tag) == 0) {
    // An ID met so far stays: only a reference ahead of its ID waits for the end.
    Deferred.push_back({&attribute, check.Offset, check.Size, check.Place, TDeferredCheck::DanglingIdref});
  }
}

// ---------------------------------------------------------------------------
// Set-up and findings

TValidator::TValidator(TIcXMLDocument* document) : TValidator(document, nullptr) {}

TValidator::TValidator(TIcXMLDocument* document, TIcErrorsList& errors) : TValidator(document, &errors) {}

TValidator::TValidator(TIcXMLDocument* document, TIcErrorsList* errors)
    : Document(document),
      DocType(document ? document->DocType() : nullptr),
      State(document ? document->ParseState() : nullptr),
      Standalone((document && document->Standalone()) || (State && State->DeclaredStandalone(document))),
      Errors(errors) {}

TValidator::~TValidator() = default;

TIcErrorsList& TValidator::Findings() {
  if (!Errors) {
    if (!Document) throw EIcXMLParserError(msg::ParserNotAssigned);
    // Only the document parser keeps a list of findings.
    TParseState* state = Document->GetParser().ParseState();
    if (!state) throw EIcXMLParserError(msg::ParserNotAssigned);
    Errors = &state->Errors;
  }
  return *Errors;
}

bool TValidator::Refused(const TOrder& place) {
  if (CollectingIds) {
    // A finding made now comes after every staged one with its place.
    if (Staged.size() < MaxFindings || place < Staged.front().Place) return false;
    LeftOut = true;
    return true;
  }
  if (Kept < MaxFindings) return false;
  LeftOut = true;
  // Without staging, the list is in its final order: it closes here.
  CloseFullList();
  return true;
}

void TValidator::Add(std::string message, TIcXMLNode* node) {
  Keep(NextPlace(), Finding(std::move(message), node));
}

void TValidator::Keep(const TOrder& place, std::unique_ptr<TIcError> finding) {
  if (Refused(place)) return;
  if (!CollectingIds) {
    ++Kept;
    Findings().Add(std::move(finding));
    return;
  }
  if (Staged.size() == MaxFindings) {
    // The one that comes last makes room.
    LeftOut = true;
    std::pop_heap(Staged.begin(), Staged.end());
    Staged.pop_back();
  }
  Staged.push_back({place, StagedMade++, std::move(finding)});
  std::push_heap(Staged.begin(), Staged.end());
}

void TValidator::CloseFullList() {
  if (!LeftOut || ClosedFull) return;
  ClosedFull = true;
  Findings().Add(Finding(rtl::Format(msg::FindingsLimitReached, {std::to_string(MaxFindings)}), nullptr));
}

std::unique_ptr<TIcError> TValidator::Finding(std::string message, TIcXMLNode* node) const {
  auto finding = std::make_unique<TIcError>(std::move(message), node);
  // Placed where the node begins; a node made in code, or copied from an
  // entity's text, takes the place of the nearest node holding it.
  const TIcXMLNode* placed = node;
  while (placed && placed->SourcePosition().Line == 0) placed = placed->ParentNode();
  if (placed) {
    finding->Line = placed->SourcePosition().Line;
    finding->Column = placed->SourcePosition().Column;
    const TParseState* state = Document ? Document->ParseState() : nullptr;
    if (state)
      if (const std::string* source = state->DeclarationSource(Document, placed)) finding->SourceName = *source;
  }
  return finding;
}

std::uint8_t TValidator::UnseenIn(const TIcXMLNode* node) const {
  return State ? State->Unseen(Document, node) : 0;
}

bool TValidator::DeclaredExternally(const TIcXMLNode* declaration) const {
  return State && State->DeclarationSource(Document, declaration) != nullptr;
}

void TValidator::BuildDeclarationIndexes() {
  if (DeclarationsIndexed) return;
  DeclarationsIndexed = true;
  if (!DocType) return;
  for (TIcXMLNode* n = DocType->Declarations().First(); n; n = n->NextSibling()) {
    switch (n->NodeType()) {
      case ntElementDecl: ElementDecls.try_emplace(Folded(n->NodeName()), static_cast<TIcElementDecl*>(n)); break;
      case ntAttListDecl: AttLists.try_emplace(Folded(n->NodeName()), static_cast<TIcAttListDecl*>(n)); break;
      case ntNotation: Notations.insert(n->NodeName()); break;
      case ntEntityDecl: {
        auto* entity = static_cast<TIcCustomEntityDecl*>(n);
        if (!entity->IsParameterEntity() && static_cast<TIcGEntityDecl*>(entity)->IsUnparsed())
          UnparsedEntities.insert(n->NodeName());
        break;
      }
      default: break;
    }
  }
}

TValidator::TElementRules& TValidator::RulesFor(std::string_view elementName) {
  const TNameKey key = TNameKey::Of(elementName);
  if (TElementRules* const* known = RulesByName.Find(key, elementName)) return **known;
  BuildDeclarationIndexes();
  TNamedRules& named = Rules.emplace_back();
  named.Name = elementName;
  TElementRules& rules = named.Rules;
  const std::string folded = Folded(elementName);
  if (auto d = ElementDecls.find(folded); d != ElementDecls.end()) rules.Declaration = d->second;
  rules.Compile();
  if (auto l = AttLists.find(folded); l != AttLists.end()) {
    rules.AttList = l->second;
    auto& byName = AttDefs[rules.AttList];
    for (TIcXMLNode* n = rules.AttList->AttDefs().First(); n; n = n->NextSibling()) {
      if (n->NodeType() != ntAttDef) continue;
      auto* definition = static_cast<TIcAttDef*>(n);
      const int index = static_cast<int>(rules.Definitions.size());
      rules.Definitions.push_back(definition);
      const bool anyValue = definition->AttType() == atCDATA && definition->DefaultKind() != dkFixed;
      byName.try_emplace(Folded(n->NodeName()), TDefinitionRef{definition, index, false, anyValue});
      if (definition->AttType() == atID) rules.HasIdDefinition = true;
      if (definition->DefaultKind() == dkRequired && index < 64) rules.RequiredMask |= std::uint64_t{1} << index;
    }
    rules.MaskUsable = rules.Definitions.size() <= 64;
  }
  RulesByName.Add(key, named.Name, &rules);
  return rules;
}

TValidator::TDefinitionRef TValidator::DefinitionFor(TElementRules& rules, std::string_view attributeName) {
  if (!rules.AttList) return {};
  const TNameKey key = TNameKey::Of(attributeName);
  if (const TDefinitionRef* known = rules.ByName.Find(key, attributeName)) return *known;
  const auto& byName = AttDefs[rules.AttList];
  auto found = byName.find(Folded(attributeName));
  TDefinitionRef ref;
  if (found != byName.end()) {
    ref = found->second;
    ref.SameName = ref.Definition->NodeName() == attributeName;
  }
  // Elements of one type carry few distinct attribute names; past a bound
  // the index stops growing and each lookup goes through the folded one.
  if (rules.ByName.Size() < TElementRules::MaxNamed) rules.ByName.Add(key, attributeName, ref);
  return ref;
}

// ---------------------------------------------------------------------------
// The document type

void TValidator::ValidateDocumentType(TIcDocumentType& documentType) {
  // The declarations that count are this document type's, also when it is
  // not (or not yet) the one its document holds.
  if (!DeclarationsIndexed) DocType = &documentType;
  TIcXMLDocument* document = documentType.OwnerDocument();
  // Without its external subset the DTD is incomplete: checking against it
  // would only report declarations it never got to read.
  if (documentType.ExternalSubsetMissing()) {
    const std::string& name = documentType.SystemId().empty() ? documentType.PublicId() : documentType.SystemId();
    Add(rtl::Format(msg::ExternalSubsetNotLoaded, {name}), &documentType);
    return;
  }
  TIcXMLElement* root = document ? document->DocumentElement() : nullptr;
  if (!root) {
    Add(msg::RootElementNotFound, document);
    return;
  }
  if (documentType.NodeName() != root->NodeName())
    Add(rtl::Format(msg::RootNameMismatch, {documentType.NodeName(), root->NodeName()}), &documentType);

  // A name declared k times gives each of its k declarations k - 1 findings.
  std::unordered_map<std::string_view, int> declared;
  const TIcNodeList& declarations = documentType.Declarations();
  for (const TIcXMLNode* n = declarations.First(); n; n = n->NextSibling())
    if (n->NodeType() == ntElementDecl) ++declared[n->NodeName()];
  for (TIcXMLNode* n = declarations.First(); n; n = n->NextSibling()) {
    if (n->NodeType() != ntElementDecl) continue;
    for (int i = declared[n->NodeName()]; i > 1 && !Refused(PlaceOfNext()); --i)
      Add(rtl::Format(msg::ElementDeclaredTwice, {n->NodeName()}), n);
  }

  const bool standalone = document->Standalone();
  for (TIcXMLNode* n = declarations.First(); n; n = n->NextSibling()) {
    if (n->NodeType() != ntEntityDecl) continue;
    auto* entity = static_cast<TIcCustomEntityDecl*>(n);
    if (!entity->IsInternal() && standalone) Add(msg::WrongStandalone, document->getAttributeNode("standalone"));
    if (!entity->IsParameterEntity()) ValidateEntity(*static_cast<TIcGEntityDecl*>(entity));
  }
  ValidateDeclarations(declarations);
}

void TValidator::ValidateEntity(TIcGEntityDecl& entity) {
  if (!entity.IsUnparsed()) return;
  TIcXMLNode* parent = entity.ParentNode();
  if (!DeclarationsIndexed && parent && parent->NodeType() == ntDocumentType)
    DocType = static_cast<TIcDocumentType*>(parent);
  BuildDeclarationIndexes();
  if (!Notations.count(entity.NotationName()))
    Add(rtl::Format(msg::UnparsedEntityNotation, {entity.NodeName(), entity.NotationName()}), &entity);
}

// ---------------------------------------------------------------------------
// Elements

void TValidator::TElementRules::Compile() {
  const TIcContentModel* model = Declaration ? Declaration->ContentModel() : nullptr;
  if (!model || (model->ContentKind() != ckChildren && model->ContentKind() != ckMixed)) return;
  Model = std::make_unique<TCompiledContentModel>(*model);
  ChildrenModel = model->ContentKind() == ckChildren;
}

TValidator::TContent TValidator::BeginContent(const TElementRules& rules) {
  TContent content;
  if (rules.ChildrenModel) {
    Analyzer.Begin(*rules.Model);
    content.Matching = true;
  }
  return content;
}

void TValidator::Gather(TIcXMLNode& member, const TElementRules& rules, TContent& content,
                        std::vector<TIcXMLAttr*>& attributes) {
  switch (member.NodeType()) {
    case ntAttribute: attributes.push_back(static_cast<TIcXMLAttr*>(&member)); break;
    case ntElement:
      content.HasElements = true;
      if (content.Matching)
        Analyzer.Feed(member);
      else if (rules.Model && !rules.Model->Lists(member.NodeName()))
        content.UnlistedChild = true;
      break;
    case ntText:
      if (IsBlank(member.NodeValue()))
        content.HasBlankText = true;
      else
        content.HasText = true;
      break;
    case ntCData: content.HasCData = true; break;
    case ntComment:
    case ntProcessingInstruction: content.HasMarkup = true; break;
    default: break;
  }
}

bool TValidator::EndContent(const TContent& content) { return !content.Matching || Analyzer.End(); }

TValidator::TMembers TValidator::Collect(const TIcXMLElement& element, const TElementRules& rules,
                                         std::vector<TIcXMLElement*>* children) {
  WalkedAttributes.clear();
  TContent content = BeginContent(rules);
  for (TIcXMLNode* m = element.ChildNodes().First(); m; m = m->NextSibling()) {
    // A finished tree's nodes are seldom in the cache: the next one is
    // asked for while this one is matched.
    __builtin_prefetch(m->NextSibling());
    Gather(*m, rules, content, WalkedAttributes);
    if (children && m->NodeType() == ntElement) children->push_back(static_cast<TIcXMLElement*>(m));
  }
  return {WalkedAttributes, content, EndContent(content)};
}

void TValidator::ValidateTree(TIcXMLElement& root, bool withIds) {
  // ValidateDocumentType has said that the document was not validated.
  if (DocType && DocType->ExternalSubsetMissing()) return;
  CollectingIds = withIds;
  WalkSubtree(root);
  if (withIds) ResolveDeferred();
}

void TValidator::WalkSubtree(TIcXMLElement& root) {
  std::vector<TIcXMLElement*> pending{&root};
  while (!pending.empty()) {
    TIcXMLElement* element = pending.back();
    pending.pop_back();
    CurrentElement = ++ElementsMet;
    TElementRules& rules = RulesFor(element->NodeName());
    // The children are validated after the element, in document order.
    const std::size_t children = pending.size();
    const TMembers members = Collect(*element, rules, &pending);
    std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(children), pending.end());
    ValidateElement(*element, rules, members);
  }
}

void TValidator::ElementStarted(TIcXMLElement& element) {
  if (!Frames.empty()) Gather(element, *Frames.back().Rules, Frames.back().Content, OpenAttributes);
  TElementRules& rules = RulesFor(element.NodeName());
  TFrame& frame = Frames.emplace_back(TFrame{++ElementsMet, OpenAttributes.size(), &rules, BeginContent(rules)});
  // Its attributes, just made.
  for (TIcXMLNode* m = element.ChildNodes().First(); m; m = m->NextSibling()) {
    if (m->NodeType() == ntAttribute)
      OpenAttributes.push_back(static_cast<TIcXMLAttr*>(m));
    else
      Gather(*m, rules, frame.Content, OpenAttributes);
  }
}

void TValidator::ContentAdded(TIcXMLElement& element, const TIcXMLNode* before) {
  for (TIcXMLNode* n = before ? before->NextSibling() : element.ChildNodes().First(); n; n = n->NextSibling()) {
    Gather(*n, *Frames.back().Rules, Frames.back().Content, OpenAttributes);
    if (n->NodeType() == ntElement) WalkSubtree(*static_cast<TIcXMLElement*>(n));
  }
}

void TValidator::ElementEnded(TIcXMLElement& element) {
  const TFrame frame = Frames.back();
  Frames.pop_back();
  CurrentElement = frame.Number;
  const bool matched = EndContent(frame.Content);
  const std::span<TIcXMLAttr* const> attributes(OpenAttributes);
  ValidateElement(element, *frame.Rules, {attributes.subspan(frame.AttributesFrom), frame.Content, matched});
  OpenAttributes.resize(frame.AttributesFrom);
}

void TValidator::EndStream(TIcDocumentType& documentType) {
  // The document-level findings come first, then the elements' ones.
  CollectingIds = false;
  ValidateDocumentType(documentType);
  ResolveDeferred();
}

void TValidator::ResolveDeferred() {
  MakeQueuedIdChecks();
  // The checks' findings are staged too, to be sorted with the others. In
  // document order, once one of them is refused, so are all after it.
  CollectingIds = true;
  std::sort(Deferred.begin(), Deferred.end(),
            [](const TDeferredCheck& a, const TDeferredCheck& b) { return a.Place < b.Place; });
  for (const TDeferredCheck& check : Deferred) {
    std::string_view value = check.Attribute->NodeValue();
    const std::string_view token(value.data() + check.Offset, check.Size);
    const int count = Ids.Count(token);
    const bool finds = check.What == TDeferredCheck::DuplicateId ? count > 1 : count == 0;
    if (!finds) continue;
    if (Refused(check.Place)) break;
    const std::string_view element = ElementNameOf(*check.Attribute);
    if (check.What == TDeferredCheck::DuplicateId) {
      const std::string message =
          rtl::Format(msg::DuplicateId, {element, check.Attribute->NodeName(), value});
      for (int i = count; i > 1 && !Refused(check.Place); --i) Keep(check.Place, Finding(message, check.Attribute));
    } else {
      Keep(check.Place, Finding(rtl::Format(msg::DanglingIdref, {element, check.Attribute->NodeName(), value}),
                                check.Attribute));
    }
  }
  Deferred.clear();
  CollectingIds = false;
  // Back to document order: a stream checks an element after the elements
  // in it, and the deferred checks join at the places they were made. The
  // findings handed on before (the document type's) leave less room.
  std::sort_heap(Staged.begin(), Staged.end());
  for (TStaged& staged : Staged) {
    if (Kept == MaxFindings) {
      LeftOut = true;
      break;
    }
    ++Kept;
    Findings().Add(std::move(staged.Finding));
  }
  Staged.clear();
  CloseFullList();
}

void TValidator::ValidateElement(TIcXMLElement& element, TElementRules& rules, const TMembers& members) {
  if (!DocType) return;
  std::string_view name = element.NodeName();
  if (rules.Declaration)
    ValidateContent(rules, element, members);
  else
    Add(rtl::Format(msg::ElementNotDeclared, {name}), &element);
  if (!rules.AttList) {
    // No attribute is declared for the element: each one it has is undeclared.
    for (TIcXMLAttr* attribute : members.Attributes)
      Add(rtl::Format(msg::AttributeNotDeclared, {name, attribute->NodeName()}), attribute);
    return;
  }

  // Each attribute's definition, looked up once for all the checks below.
  AttributeDefinitions.clear();
  int idAttributes = 0;
  std::uint64_t present = 0;
  for (const TIcXMLAttr* attribute : members.Attributes) {
    const TDefinitionRef ref = DefinitionFor(rules, attribute->NodeName());
    AttributeDefinitions.push_back(ref);
    if (!ref.Definition) continue;
    if (ref.Definition->AttType() == atID) ++idAttributes;
    if (ref.SameName && ref.Index < 64) present |= std::uint64_t{1} << ref.Index;
  }

  // #REQUIRED definitions, in order, that no attribute names exactly.
  if (rules.MaskUsable) {
    for (std::uint64_t missing = rules.RequiredMask & ~present; missing; missing &= missing - 1) {
      const TIcAttDef* definition = rules.Definitions[static_cast<std::size_t>(std::countr_zero(missing))];
      Add(rtl::Format(msg::RequiredAttributeMissing, {name, definition->NodeName()}), &element);
    }
  } else {
    CheckRequired(*rules.AttList, element);
  }

  if (Standalone) CheckStandaloneAttributes(rules, members);

  for (std::size_t i = 0; i < members.Attributes.size(); ++i) {
    const TDefinitionRef& ref = AttributeDefinitions[i];
    if (ref.AnyValue) continue;
    TIcXMLAttr& attribute = *members.Attributes[i];
    if (ref.Definition)
      ValidateValue(*ref.Definition, attribute, name, idAttributes);
    else
      Add(rtl::Format(msg::AttributeNotDeclared, {name, attribute.NodeName()}), &attribute);
  }
}

// A standalone document must mean the same to a reader that skips its
// external declarations: no attribute defaulted from one, no value they
// normalise differently.
void TValidator::CheckStandaloneAttributes(const TElementRules& rules, const TMembers& members) {
  std::string_view element = rules.AttList->NodeName();
  for (const TIcAttDef* definition : rules.Definitions) {
    const std::uint8_t kind = definition->DefaultKind();
    if ((kind != dkDefault && kind != dkFixed) || !DeclaredExternally(definition)) continue;
    bool given = false;
    for (const TIcXMLAttr* attribute : members.Attributes) given = given || attribute->NodeName() == definition->NodeName();
    if (!given)
      Add(rtl::Format(msg::StandaloneExternalDefault, {element, definition->NodeName()}),
          const_cast<TIcAttDef*>(definition));
  }
  for (std::size_t i = 0; i < members.Attributes.size(); ++i) {
    const TIcAttDef* definition = AttributeDefinitions[i].Definition;
    TIcXMLAttr* attribute = members.Attributes[i];
    if (definition && (UnseenIn(attribute) & TParseState::unNormalisedValue) && DeclaredExternally(definition))
      Add(rtl::Format(msg::StandaloneExternalNormalisation, {element, attribute->NodeName(), attribute->NodeValue()}),
          attribute);
  }
}

void TValidator::ValidateContent(TIcElementDecl& declaration, TIcXMLElement& element) {
  TElementRules rules;
  rules.Declaration = &declaration;
  rules.Compile();
  ValidateContent(rules, element, Collect(element, rules, nullptr));
}

void TValidator::ValidateContent(const TElementRules& rules, TIcXMLElement& element, const TMembers& members) {
  TIcElementDecl& declaration = *rules.Declaration;
  const TIcContentModel* model = declaration.ContentModel();
  // A declaration without a model (one built through the object model and
  // never completed) restricts nothing, as ANY.
  if (!model) return;
  std::string_view name = element.NodeName();
  const TContent& content = members.Content;
  switch (model->ContentKind()) {
    case ckEmpty:
      // Nothing at all: no comment or processing instruction either.
      if (content.HasElements || content.HasText || content.HasBlankText || content.HasCData || content.HasMarkup ||
          UnseenIn(&element) != 0)
        Add(rtl::Format(msg::EmptyHasContent, {name}), &element);
      break;
    case ckMixed:
      // The children were only told apart as they came; each one the model
      // does not list gives a finding, in order.
      if (!content.UnlistedChild) break;
      for (TIcXMLNode* child = element.ChildNodes().First(); child; child = child->NextSibling())
        if (child->NodeType() == ntElement && !rules.Model->Lists(child->NodeName()))
          Add(rtl::Format(msg::NotDeclaredAsChild, {child->NodeName(), name}), child);
      break;
    case ckChildren:
      // Comments and processing instructions may stand between the children,
      // and so may white space, whether the tree leaves it out or keeps it
      // as blank text (a reading that keeps the layout). Character
      // references to white space (directly or through an entity) are
      // character data, and in a standalone document white space written
      // in the element counts, not white space an entity gives: the parse
      // notes both, as a blank text node does not tell where it came from.
      if (content.HasText || content.HasCData || (UnseenIn(&element) & TParseState::unCharacterSpace))
        Add(rtl::Format(msg::ChildrenImproperContent, {name}), &element);
      else if (Standalone && (UnseenIn(&element) & TParseState::unBlankText) && DeclaredExternally(&declaration))
        Add(rtl::Format(msg::StandaloneBlankInElementContent, {name}), &element);
      // The element's own children, matched as they came.
      if (!members.Matched) Add(rtl::Format(msg::ContentMismatch, {name}), &element);
      break;
    default: break;  // ANY
  }
}

void TValidator::CheckRequired(TIcAttListDecl& attList, TIcXMLElement& element) {
  for (const TIcXMLNode* n = attList.AttDefs().First(); n; n = n->NextSibling()) {
    if (n->NodeType() != ntAttDef || static_cast<const TIcAttDef*>(n)->DefaultKind() != dkRequired) continue;
    bool present = false;
    for (const TIcXMLNode* a = element.FirstAttribute(); a && !present; a = a->NextOfSameType())
      present = a->NodeName() == n->NodeName();
    if (!present) Add(rtl::Format(msg::RequiredAttributeMissing, {element.NodeName(), n->NodeName()}), &element);
  }
}

// ---------------------------------------------------------------------------
// Attribute values

void TValidator::ValidateValue(TIcAttDef& definition, TIcXMLAttr& attribute) {
  int idAttributes = 0;
  const TIcXMLNode* parent = attribute.ParentNode();
  if (DocType && parent && parent->NodeType() == ntElement) {
    TElementRules& rules = RulesFor(parent->NodeName());
    for (const TIcXMLNode* a = static_cast<const TIcXMLElement*>(parent)->FirstAttribute(); a;
         a = a->NextOfSameType()) {
      const TDefinitionRef ref = DefinitionFor(rules, a->NodeName());
      if (ref.Definition && ref.Definition->AttType() == atID) ++idAttributes;
    }
  }
  ValidateValue(definition, attribute, ElementNameOf(attribute), idAttributes);
}

void TValidator::CheckIdref(TIcXMLAttr& attribute, std::string_view elementName, std::size_t offset,
                            std::size_t size) {
  std::string_view value = attribute.NodeValue();
  if (CollectingIds) {
    QueueIdCheck({&attribute, static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(size),
                  TIdTable::TagOf(value.substr(offset, size)), false, NextPlace()});
    return;
  }
  if (Ids.Count(value.substr(offset, size)) == 0)
    Add(rtl::Format(msg::DanglingIdref, {elementName, attribute.NodeName(), value}), &attribute);
}

// Kept out of line: most values give no finding, and the formatting would
// weigh on every check.
[[gnu::noinline, gnu::cold]] void TValidator::AddValueFinding(const char* format, std::string_view elementName,
                                                              TIcXMLAttr& attribute) {
  Add(rtl::Format(format, {elementName, attribute.NodeName(), attribute.NodeValue()}), &attribute);
}

void TValidator::ValidateValue(TIcAttDef& definition, TIcXMLAttr& attribute, std::string_view elementName,
                               int idAttributesOnElement) {
  const std::string_view value = attribute.NodeValue();
  const std::uint8_t type = definition.AttType();
  if (type == atNOTATION && definition.Enumeration()) {
    BuildDeclarationIndexes();
    for (TIcXMLNode* v = definition.Enumeration()->Values().First(); v; v = v->NextSibling())
      if (!Notations.count(v->NodeName())) Add(rtl::Format(msg::NotationNotDeclared, {v->NodeName()}), v);
  }
  if (definition.DefaultKind() == dkFixed && value != definition.DefaultValue())
    Add(rtl::Format(msg::FixedValueMismatch, {elementName, attribute.NodeName(), value, definition.DefaultValue()}),
        &attribute);

  switch (type) {
    case atID: {
      if (!IsName(value)) AddValueFinding(msg::ValueNotName, elementName, attribute);
      // Every ID attribute with this value, this one included, counts: n of
      // them give each n - 1 findings.
      if (CollectingIds) {
        QueueIdCheck({&attribute, 0, static_cast<std::uint32_t>(value.size()), TIdTable::TagOf(value), true, NextPlace()});
      } else {
        for (int i = Ids.Count(value); i > 1 && !Refused(PlaceOfNext()); --i)
          AddValueFinding(msg::DuplicateId, elementName, attribute);
      }
      for (int i = idAttributesOnElement; i > 1 && !Refused(PlaceOfNext()); --i)
        Add(rtl::Format(msg::MoreThanOneId, {elementName}), attribute.ParentNode());
      if (definition.DefaultKind() != dkImplied && definition.DefaultKind() != dkRequired)
        Add(rtl::Format(msg::IdDefaultKind, {elementName, attribute.NodeName()}), &attribute);
      break;
    }
    case atIDREF:
      if (!IsName(value)) AddValueFinding(msg::ValueNotName, elementName, attribute);
      CheckIdref(attribute, elementName, 0, value.size());
      break;
    case atIDREFS:
      if (!IsNames(value)) AddValueFinding(msg::IdrefsNotNames, elementName, attribute);
      ForEachName(value, [&](std::size_t offset, std::size_t size) { CheckIdref(attribute, elementName, offset, size); });
      break;
    case atENTITY:
      BuildDeclarationIndexes();
      if (!IsName(value)) AddValueFinding(msg::ValueNotName, elementName, attribute);
      if (!UnparsedEntities.count(value)) AddValueFinding(msg::NoSuchUnparsedEntity, elementName, attribute);
      break;
    case atENTITIES:
      BuildDeclarationIndexes();
      if (!IsNames(value)) AddValueFinding(msg::EntitiesNotNames, elementName, attribute);
      ForEachName(value, [&](std::size_t offset, std::size_t size) {
        if (!UnparsedEntities.count(value.substr(offset, size)))
          AddValueFinding(msg::NoSuchUnparsedEntity, elementName, attribute);
      });
      break;
    case atNMTOKEN:
      if (!IsNmtoken(value)) AddValueFinding(msg::ValueNotNmtoken, elementName, attribute);
      break;
    case atNMTOKENS:
      if (!IsNmtokens(value)) AddValueFinding(msg::ValueNotNmtokens, elementName, attribute);
      break;
    case atNOTATION:
    case atEnumerated: {
      const TIcEnumeration* enumeration = definition.Enumeration();
      // A definition without an enumeration (a copy) lists no names.
      bool listed = false;
      if (enumeration)
        for (const TIcXMLNode* v = enumeration->Values().First(); v && !listed; v = v->NextSibling())
          listed = v->NodeName() == value;
      if (!listed) AddValueFinding(msg::NotInEnumeration, elementName, attribute);
      break;
    }
    default: break;  // CDATA
  }
}

// ---------------------------------------------------------------------------
// The operations of the DTD classes and of the element

void TIcDocumentType::Validate() { TValidator(OwnerDocument()).ValidateDocumentType(*this); }

void TIcGEntityDecl::Validate() { TValidator(OwnerDocument()).ValidateEntity(*this); }

void TIcElementDecl::ValidateElement(TIcXMLElement& element) {
  TValidator(element.OwnerDocument()).ValidateContent(*this, element);
}

void TIcAttListDecl::CheckRequired(TIcXMLElement& element) {
  TValidator(element.OwnerDocument()).CheckRequired(*this, element);
}

void TIcAttDef::ValidateValue(TIcXMLAttr& attribute) {
  TValidator(attribute.OwnerDocument()).ValidateValue(*this, attribute);
}

void TIcXMLElement::Validate() { TValidator(OwnerDocument()).ValidateTree(*this); }

}  // namespace icxml
