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

// A refused name leaves no node: the exception unwinds the members made
// so far and gives the memory back. The name is checked before anything
// else. Only a text too long for the header takes memory, and only then is
// the node's own memory looked up: with both texts in place the arena is
// never used.
TIcXMLNode::TIcXMLNode(std::string_view name, TIcXMLDocument* ownerDocument, TIcNodeType nodeType, NameRule rule,
                       std::string_view value)
    : FHeader(rule == NameRule::XMLName ? CheckedName(name) : name, value, nodeType,
              TNodeHeader::StaysInPlace(name.size()) && TNodeHeader::StaysInPlace(value.size()) ? nullptr : Arena()),
      FOwnerDocument(ownerDocument) {}

std::string_view TIcXMLNode::CheckedName(std::string_view name) {
  if (!IsName(name))
    throw EIcDOMException(dom::INVALID_CHARACTER_ERR, rtl::Format(dommsg::InvalidName, {name}));
  return name;
}

void* TIcXMLNode::operator new(std::size_t size) { return nodememory::Allocate(size); }

void* TIcXMLNode::operator new(std::size_t size, TNodeArena& arena) {
  return TNodeArena::Keeps(size) ? arena.Allocate(size) : nodememory::Allocate(size);
}

void TIcXMLNode::operator delete(void* block, std::size_t size) noexcept { nodememory::Release(block, size); }

// The size is not known here: an arena block stays unused until its slabs
// go; a larger block came from the heap.
void TIcXMLNode::operator delete(void* block, TNodeArena& arena) noexcept {
  if (TNodeArena::Of(block) == &arena)
    arena.Forget(block);
  else
    ::operator delete(block, std::align_val_t{nodepool::Granule});
}

TIcXMLNode::~TIcXMLNode() {
  TNodeArena* arena = Arena();
  FHeader.Free(arena);
  TIcXMLNode* next = FNextSibling;
  FNextSibling = nullptr;
  FreeNodeChain(next);
}

TNodeArena* TIcXMLNode::DocumentArena() const noexcept {
  return FOwnerDocument ? FOwnerDocument->NodeArena() : nullptr;
}

void TIcXMLNode::Validate() {}

void TIcXMLNode::NormalizeValue() {
  std::string out;
  if (ExpandReplacementText(FOwnerDocument, NodeValue(), out)) SetNodeValue(std::move(out));
}

TIcXMLNode* TIcXMLNode::PreviousSibling() const { return FPreviousSibling; }

TIcXMLNode* TIcXMLNode::NextSibling() const { return FNextSibling; }

std::unique_ptr<TIcXMLNode> TIcXMLNode::cloneNode() const {
  auto copy = std::make_unique<TIcXMLNode>(NodeName(), FOwnerDocument, NodeType());
  copy->SetNodeValue(NodeValue());
  return copy;
}

TIcXMLNode* TIcXMLNode::NextOfSameType() const noexcept {
  for (TIcXMLNode* n = FNextSibling; n; n = n->FNextSibling)
    if (n->NodeType() == NodeType()) return n;
  return nullptr;
}

// ---------------------------------------------------------------------------
// TIcNodeList

TIcNodeList::~TIcNodeList() { Clear(); }

TNodeArena* TIcNodeList::ArenaOfDocument(const TIcXMLDocument* document) noexcept {
  return document->NodeArena();
}

void TIcNodeList::ClearWithArena(TNodeArena& arena) noexcept {
  TIcXMLNode* member = FFirst;
  FFirst = nullptr;
  FLast = nullptr;
  FAttributeCount = 0;
  // Members of other memory are freed one by one; the arena's go with
  // their whole trees when the arena drops its slabs.
  while (member) {
    TIcXMLNode* next = member->FNextSibling;
    if (TNodeArena::Of(member) != &arena) {
      member->FNextSibling = nullptr;
      delete member;
    }
    member = next;
  }
  arena.DropAll();
}

void TIcNodeList::Clear() noexcept {
  if (!FFirst) return;
  NoteChanged(nullptr);
  // The members leave the arena's figures before they are freed.
  if (const TreeMemory tree = MemoryOfTree(); tree.Arena)
    for (TIcXMLNode* n = FFirst; n; n = n->FNextSibling) CountMember(tree, n, -1);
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
    if (n->NodeType() == nodeType) return n;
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
  int attributesLeft = n && n->NodeType() == ntAttribute ? FAttributeCount : -1;
  for (; n && attributesLeft != 0; n = n->NextOfSameType()) {
    if (TextEquals(n->NodeName(), name)) return n;
    if (attributesLeft > 0) --attributesLeft;
  }
  return nullptr;
}

TIcXMLNode* TIcNodeList::setNamedItem(TIcXMLNode* node) {
  if (node->FParentNode)
    throw EIcDOMException(dom::INUSE_ATTRIBUTE_ERR, rtl::Format(dommsg::SetNamedItemInUse, {node->NodeName()}));
  LinkLast(node);
  CountMember(node, 1);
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
  newNode->FParentNode = OwnerNode();
  if (newNode->NodeType() == ntAttribute) ++FAttributeCount;
  CountMember(newNode, 1);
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
  newNode->FParentNode = OwnerNode();
  if (newNode->NodeType() == ntAttribute) ++FAttributeCount;
  CountMember(newNode, 1);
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
  if (node->NodeType() == ntAttribute && FAttributeCount > 0) --FAttributeCount;
  CountMember(node, -1);
  return node;
}

TIcXMLNode* TIcNodeList::removeNamedItem(const std::string& name, TIcNodeType nodeType) {
  return RemoveChildNode(getNamedItem(name, nodeType));
}

}  // namespace icxml
