#include "xml/model/Node.h"

#include <new>
#include <vector>

#include "rtl/Format.h"
#include "rtl/Stream.h"
#include "xml/model/Document.h"
#include "xml/text/Errors.h"
#include "xml/model/ValueExpansion.h"
#include "xml/model/NodeArena.h"
#include "xml/model/Settings.h"
#include "xml/text/XMLStrings.h"

namespace icxml {

// ---------------------------------------------------------------------------
// EIcDOMException

const char* dom::CodeName(std::uint8_t code) {
  switch (code) {
    case INDEX_SIZE_ERR: return "INDEX_SIZE_ERR";
    case DOMSTRING_SIZE_ERR: return "DOMSTRING_SIZE_ERR";
    case HIERARCHY_REQUEST_ERR: return "HIERARCHY_REQUEST_ERR";
    case WRONG_DOCUMENT_ERR: return "WRONG_DOCUMENT_ERR";
    case INVALID_CHARACTER_ERR: return "INVALID_CHARACTER_ERR";
    case NO_DATA_ALLOWED_ERR: return "NO_DATA_ALLOWED_ERR";
    case NO_MODIFICATION_ALLOWED_ERR: return "NO_MODIFICATION_ALLOWED_ERR";
    case NOT_FOUND_ERR: return "NOT_FOUND_ERR";
    case NOT_SUPPORTED_ERR: return "NOT_SUPPORTED_ERR";
    case INUSE_ATTRIBUTE_ERR: return "INUSE_ATTRIBUTE_ERR";
    case INVALID_POINTER_ERR: return "INVALID_POINTER_ERR";
    default: return "";
  }
}

EIcDOMException::EIcDOMException(std::uint8_t code, std::string message)
    : rtl::Exception(message),
      FCode(code),
      FFullMessage(std::string("XML-DOM [") + dom::CodeName(code) + "]: " + message) {}

// ---------------------------------------------------------------------------
// Freeing chains and trees.
//
// Every list frees its chain through FreeNodeChain. The outermost call on a
// thread drains a work list; a list freed while that runs (the child list of
// an element being freed) only adds its chain to the work list. So freeing
// never recurses deeper than one node, whatever the length or depth.

namespace {
thread_local std::vector<TIcXMLNode*>* PendingChains = nullptr;

}  // namespace

void FreeNodeChain(TIcXMLNode* first) noexcept {
  if (!first) return;
  if (PendingChains) {
    PendingChains->push_back(first);
    return;
  }
  // The chains still to free, the one to continue with on top. Freeing a
  // node puts the chains of its lists on top, so the tree goes depth first,
  // in the order it was built, and the work list holds one entry per level.
  std::vector<TIcXMLNode*> pending;
  PendingChains = &pending;
  pending.push_back(first);
  while (!pending.empty()) {
    TIcXMLNode* node = pending.back();
    if (node->FNextSibling)
      pending.back() = node->FNextSibling;
    else
      pending.pop_back();
    // Unlinked first, so its destructor finds no chain of its own to free.
    node->FNextSibling = nullptr;
    delete node;
  }
  PendingChains = nullptr;
}

// ---------------------------------------------------------------------------
// TIcXMLNode

TIcXMLNode::TIcXMLNode(std::string name, TIcXMLDocument* ownerDocument, TIcNodeType nodeType)
    : TIcXMLNode(std::move(name), ownerDocument, nodeType, NameRule::Any) {}

namespace {

// The block that new (arena) handed out last and its size, for giving the
// block back when a constructor fails.
thread_local const void* LastArenaBlock = nullptr;
thread_local std::size_t LastArenaSize = 0;

}  // namespace

// A refused name leaves no node: the exception unwinds the members made
// so far and gives the memory back.
TIcXMLNode::TIcXMLNode(std::string&& name, TIcXMLDocument* ownerDocument, TIcNodeType nodeType, NameRule rule)
    : FNodeName(std::move(name)), FNodeType(nodeType), FOwnerDocument(ownerDocument) {
  Constructed(rule);
}

TIcXMLNode::TIcXMLNode(std::string_view name, TIcXMLDocument* ownerDocument, TIcNodeType nodeType, NameRule rule)
    : FNodeName(name), FNodeType(nodeType), FOwnerDocument(ownerDocument) {
  Constructed(rule);
}

TIcXMLNode::TIcXMLNode(std::string_view name, TIcNodeType nodeType, const LinkedInArena& links)
    : FNodeName(name),
      FNodeType(nodeType),
      FArenaNode(1),
      FLinked(1),
      FParentNode(links.Parent),
      FPreviousSibling(links.Previous),
      FOwnerDocument(links.Document) {
  if (FNodeName.capacity() > InlineTextCapacity) ListHeapText(true);
}

TIcXMLNode::TIcXMLNode(std::string_view name, std::string_view keptValue, TIcNodeType nodeType,
                       const LinkedInArena& links)
    : TIcXMLNode(name, nodeType, links) {
  if (!keptValue.empty()) {
    FNodeValue.~basic_string();  // empty: holds no memory
    FKeptValue = TKeptText{keptValue.data(), keptValue.size()};
    FArenaNode |= ValueKeptInArena;
  }
}

TIcXMLNode::TIcXMLNode(std::string_view name, std::string_view value, KeepValue, TIcXMLDocument* ownerDocument,
                       TIcNodeType nodeType, NameRule rule)
    : FNodeName(name), FNodeType(nodeType), FOwnerDocument(ownerDocument) {
  // The value goes in once the name has passed: it is no member that would
  // be freed if the check raised.
  Constructed(rule);
  KeepNodeValue(value);
}

void TIcXMLNode::KeepNodeValue(std::string_view value) {
  if (!FArenaNode || value.empty()) {
    AssignNodeValue(value);
    return;
  }
  const char* kept = TNodeArena::OfBlock(this)->KeepText(value);  // may raise; the node is unchanged then
  if (!(FArenaNode & ValueKeptInArena)) FNodeValue.~basic_string();
  FKeptValue = TKeptText{kept, value.size()};
  FArenaNode |= ValueKeptInArena;
  NoteHeapText();
}

void TIcXMLNode::TakeKeptValue() {
  std::string value(FKeptValue.Text, FKeptValue.Length);  // may raise; the node is unchanged then
  new (&FNodeValue) std::string(std::move(value));
  FArenaNode &= static_cast<std::uint8_t>(~ValueKeptInArena);
  NoteHeapText();
}

void TIcXMLNode::DropKeptValue() noexcept {
  new (&FNodeValue) std::string();
  FArenaNode &= static_cast<std::uint8_t>(~ValueKeptInArena);
}

void TIcXMLNode::CheckName() const {
  if (!IsName(FNodeName))
    throw EIcDOMException(dom::INVALID_CHARACTER_ERR, rtl::Format(dommsg::InvalidName, {FNodeName}));
}

void* TIcXMLNode::operator new(std::size_t size) { return nodememory::Allocate(size); }

void* TIcXMLNode::operator new(std::size_t size, TNodeArena& arena) {
  if (!TNodeArena::Keeps(size)) return nodememory::Allocate(size);
  void* block = arena.Allocate(size);
  PendingArenaBlock = LastArenaBlock = block;
  LastArenaSize = size;
  return block;
}

void TIcXMLNode::operator delete(void* block, std::size_t size) noexcept { nodememory::Release(block, size); }

void TIcXMLNode::operator delete(void* block, TNodeArena& arena) noexcept {
  if (block == PendingArenaBlock) PendingArenaBlock = nullptr;
  if (block == LastArenaBlock)
    arena.Release(block, LastArenaSize);
  else
    arena.Forget(block);
}

TIcXMLNode::~TIcXMLNode() {
  if (FArenaNode) {
    TNodeArena* arena = TNodeArena::OfBlock(this);
    if (FHeapSlot) arena->NoteHeapText(this, FHeapSlot, false);
    if (FLinked) arena->NoteUnlinked(FCrossing);
  }
  TIcXMLNode* next = FNextSibling;
  FNextSibling = nullptr;
  if (!(FArenaNode & ValueKeptInArena)) FNodeValue.~basic_string();
  FreeNodeChain(next);
}

TNodeArena* TIcXMLNode::Arena() const noexcept { return FArenaNode ? TNodeArena::OfBlock(this) : nullptr; }

TNodeArena* TIcXMLNode::DocumentArena() const noexcept {
  return FOwnerDocument ? FOwnerDocument->NodeArena() : nullptr;
}

void TIcXMLNode::ListHeapText(bool holdsHeap) { TNodeArena::OfBlock(this)->NoteHeapText(this, FHeapSlot, holdsHeap); }

void TIcXMLNode::FreeHeapText() noexcept {
  std::string().swap(FNodeName);
  if (!(FArenaNode & ValueKeptInArena)) std::string().swap(FNodeValue);
  FHeapSlot = 0;
}

void TIcXMLNode::Validate() {}

void TIcXMLNode::NormalizeValue() {
  std::string out;
  if (ExpandReplacementText(FOwnerDocument, NodeValueView(), out)) SetNodeValue(std::move(out));
}

TIcXMLNode* TIcXMLNode::PreviousSibling() const { return FPreviousSibling; }

TIcXMLNode* TIcXMLNode::NextSibling() const { return FNextSibling; }

std::unique_ptr<TIcXMLNode> TIcXMLNode::cloneNode() const {
  auto copy = std::make_unique<TIcXMLNode>(FNodeName, FOwnerDocument, FNodeType);
  copy->SetNodeValue(NodeValue());
  return copy;
}

TIcXMLNode* TIcXMLNode::NextOfSameType() const noexcept {
  for (TIcXMLNode* n = FNextSibling; n; n = n->FNextSibling)
    if (n->FNodeType == FNodeType) return n;
  return nullptr;
}

// ---------------------------------------------------------------------------
// TIcNodeList

TIcNodeList::~TIcNodeList() { Clear(); }

// Only a node's own member list carries its tree on; the owner is whole
// while its member list is in use, its destructor included.
TNodeArena* TIcNodeList::TreeArena(bool& documentList) const noexcept {
  documentList = false;
  if (!FMemberList) return nullptr;
  if (FOwnerNode->FArenaNode) return TNodeArena::OfBlock(FOwnerNode);
  if (FOwnerNode != FOwnerDocument) return nullptr;
  documentList = true;
  return FOwnerDocument->NodeArena();
}

void TIcNodeList::NoteLinked(TIcXMLNode* node) noexcept {
  NoteChanged();
  bool documentList;
  TNodeArena* listArena = TreeArena(documentList);
  TNodeArena* nodeArena = node->FArenaNode ? TNodeArena::OfBlock(node) : nullptr;
  const bool crossing = nodeArena != listArena;
  node->FCrossing = crossing;
  if (nodeArena) {
    node->FLinked = 1;
    nodeArena->NoteLinked(crossing);
  }
  if (crossing && listArena && !documentList) listArena->NoteForeignMember(1);
}

void TIcNodeList::NoteUnlinked(TIcXMLNode* node) noexcept {
  NoteChanged();
  bool documentList;
  TNodeArena* listArena = TreeArena(documentList);
  if (node->FArenaNode) {
    node->FLinked = 0;
    TNodeArena::OfBlock(node)->NoteUnlinked(node->FCrossing);
  }
  if (node->FCrossing && listArena && !documentList) listArena->NoteForeignMember(-1);
  node->FCrossing = 0;
}

void TIcNodeList::ClearWithArena(TNodeArena& arena) noexcept {
  TIcXMLNode* member = FFirst;
  FFirst = nullptr;
  FLast = nullptr;
  FAttributeCount = 0;
  while (member) {
    TIcXMLNode* next = member->FNextSibling;
    if (!member->FArenaNode || TNodeArena::OfBlock(member) != &arena) {
      member->FNextSibling = nullptr;
      delete member;
    }
    member = next;
  }
  arena.DropAll();
}

void TIcNodeList::Clear() noexcept {
  if (!FFirst) return;
  NoteChanged();
  // Members from other memory leave this list's arena; the arena's own
  // members note it as they are freed.
  bool documentList;
  if (TNodeArena* listArena = TreeArena(documentList); listArena && !documentList && listArena->HasForeignMembers())
    for (TIcXMLNode* n = FFirst; n; n = n->FNextSibling)
      if (n->FCrossing) listArena->NoteForeignMember(-1);
  TIcXMLNode* first = FFirst;
  FFirst = nullptr;
  FLast = nullptr;
  FAttributeCount = 0;
  FreeNodeChain(first);
}

TIcXMLNode* TIcNodeList::FirstOfType(TIcNodeType nodeType) const noexcept {
  if (nodeType == ntAny) return FFirst;
  if (nodeType == ntAttribute && FAttributeCount == 0) return nullptr;
  for (TIcXMLNode* n = FFirst; n; n = n->FNextSibling)
    if (n->FNodeType == nodeType) return n;
  return nullptr;
}

TIcXMLNode* TIcNodeList::item(int index, TIcNodeType nodeType) const {
  TIcXMLNode* n = FirstOfType(nodeType);
  for (int i = 1; n && i < index; ++i) n = n->NextOfSameType();
  return n;
}

int TIcNodeList::getLength() const {
  int count = 0;
  for (TIcXMLNode* n = FFirst; n; n = n->NextOfSameType()) ++count;
  return count;
}

TIcXMLNode* TIcNodeList::getNamedItem(std::string_view name, TIcNodeType nodeType) const {
  TIcXMLNode* n = FirstOfType(nodeType);
  // Among attributes the search ends with the last one, not the last member.
  int attributesLeft = n && n->FNodeType == ntAttribute ? FAttributeCount : -1;
  for (; n && attributesLeft != 0; n = n->NextOfSameType()) {
    if (TextEquals(n->FNodeName, name)) return n;
    if (attributesLeft > 0) --attributesLeft;
  }
  return nullptr;
}

TIcXMLNode* TIcNodeList::setNamedItem(TIcXMLNode* node) {
  if (node->FParentNode)
    throw EIcDOMException(dom::INUSE_ATTRIBUTE_ERR, rtl::Format(dommsg::SetNamedItemInUse, {node->FNodeName}));
  LinkLast(node);
  NoteLinked(node);
  return node;
}

TIcXMLNode* TIcNodeList::insertBefore(TIcXMLNode* newNode, TIcXMLNode* refNode) {
  if (newNode->FParentNode) throw EIcDOMException(dom::INUSE_ATTRIBUTE_ERR, dommsg::InsertBeforeInUse);
  if (!refNode) return setNamedItem(newNode);
  if (refNode->FPreviousSibling)
    refNode->FPreviousSibling->FNextSibling = newNode;
  else
    FFirst = newNode;
  newNode->FPreviousSibling = refNode->FPreviousSibling;
  newNode->FNextSibling = refNode;
  refNode->FPreviousSibling = newNode;
  newNode->FParentNode = FOwnerNode;
  if (newNode->FNodeType == ntAttribute) ++FAttributeCount;
  NoteLinked(newNode);
  return newNode;
}

TIcXMLNode* TIcNodeList::insertAfter(TIcXMLNode* newNode, TIcXMLNode* refNode) {
  if (newNode->FParentNode) throw EIcDOMException(dom::INUSE_ATTRIBUTE_ERR, dommsg::InsertAfterInUse);
  if (!refNode) return setNamedItem(newNode);
  TIcXMLNode* oldNext = refNode->FNextSibling;
  newNode->FNextSibling = oldNext;
  refNode->FNextSibling = newNode;
  newNode->FPreviousSibling = refNode;
  if (oldNext)
    oldNext->FPreviousSibling = newNode;
  else
    FLast = newNode;
  newNode->FParentNode = FOwnerNode;
  if (newNode->FNodeType == ntAttribute) ++FAttributeCount;
  NoteLinked(newNode);
  return newNode;
}

TIcXMLNode* TIcNodeList::RemoveChildNode(TIcXMLNode* node) {
  if (!node) throw EIcDOMException(dom::INVALID_POINTER_ERR, dommsg::RemoveNotExisting);
  if (!node->FParentNode) throw EIcDOMException(dom::INVALID_POINTER_ERR, dommsg::RemoveOutOfList);
  if (node->FNextSibling)
    node->FNextSibling->FPreviousSibling = node->FPreviousSibling;
  else
    FLast = node->FPreviousSibling;
  if (node->FPreviousSibling)
    node->FPreviousSibling->FNextSibling = node->FNextSibling;
  else
    FFirst = node->FNextSibling;
  node->FNextSibling = nullptr;
  node->FPreviousSibling = nullptr;
  node->FParentNode = nullptr;
  if (node->FNodeType == ntAttribute && FAttributeCount > 0) --FAttributeCount;
  NoteUnlinked(node);
  return node;
}

TIcXMLNode* TIcNodeList::removeNamedItem(const std::string& name, TIcNodeType nodeType) {
  return RemoveChildNode(getNamedItem(name, nodeType));
}

}  // namespace icxml
