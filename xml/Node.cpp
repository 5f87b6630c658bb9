#include "xml/Node.h"

#include <vector>

#include "rtl/Format.h"
#include "rtl/Stream.h"
#include "xml/XMLStrings.h"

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
  std::vector<TIcXMLNode*> pending;
  PendingChains = &pending;
  pending.push_back(first);
  while (!pending.empty()) {
    TIcXMLNode* chain = pending.back();
    pending.pop_back();
    // Unlink each node before freeing it, so its destructor finds no chain.
    while (chain) {
      TIcXMLNode* next = chain->FNextSibling;
      chain->FNextSibling = nullptr;
      delete chain;
      chain = next;
    }
  }
  PendingChains = nullptr;
}

// ---------------------------------------------------------------------------
// TIcXMLNode

TIcXMLNode::TIcXMLNode(std::string name, TIcXMLDocument* ownerDocument, TIcNodeType nodeType)
    : TIcXMLNode(std::move(name), ownerDocument, nodeType, NameRule::Any) {}

namespace {
// Runs before any member is initialised, so a refused name leaves no node.
std::string CheckedName(std::string name, bool mustBeName) {
  if (mustBeName && !IsName(name))
    throw EIcDOMException(dom::INVALID_CHARACTER_ERR, rtl::Format(dommsg::InvalidName, {name}));
  return name;
}
}  // namespace

TIcXMLNode::TIcXMLNode(std::string name, TIcXMLDocument* ownerDocument, TIcNodeType nodeType, NameRule rule)
    : FNodeName(CheckedName(std::move(name), rule == NameRule::XMLName)),
      FNodeType(nodeType),
      FOwnerDocument(ownerDocument) {}

TIcXMLNode::~TIcXMLNode() {
  TIcXMLNode* next = FNextSibling;
  FNextSibling = nullptr;
  FreeNodeChain(next);
}

void TIcXMLNode::Put(rtl::TStream& stream, const std::string& text) {
  stream.Write(text.data(), static_cast<std::int64_t>(LengthFunc(text)));
}

void TIcXMLNode::WriteTo(rtl::TStream& stream, int /*indent*/) {
  Put(stream, FNodeName);
  Put(stream, " ");
  Put(stream, FNodeValue);
}

void TIcXMLNode::Validate() {}

void TIcXMLNode::NormalizeValue() {
  const std::string& value = FNodeValue;
  const int length = LengthFunc(value);
  TStringBuffer out(100);
  for (int i = 0; i < length; ++i) {
    const char c = value[static_cast<std::size_t>(i)];
    switch (c) {
      case '\t':
      case '\r':
      case ' ': out.AppendChar(' '); break;
      case '\n':
        if (i == 0 || value[static_cast<std::size_t>(i - 1)] != '\r') out.AppendChar(' ');
        break;
      case '&':
        // Reference expansion arrives with the reference classes.
        throw rtl::Exception("reference expansion is not available yet");
      default: out.AppendChar(c);
    }
  }
  FNodeValue = out.GetText();
}

TIcXMLNode* TIcXMLNode::PreviousSibling() const { return FPreviousSibling; }

TIcXMLNode* TIcXMLNode::NextSibling() const { return FNextSibling; }

std::unique_ptr<TIcXMLNode> TIcXMLNode::cloneNode() const {
  auto copy = std::make_unique<TIcXMLNode>(FNodeName, FOwnerDocument, FNodeType);
  copy->FNodeValue = FNodeValue;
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

void TIcNodeList::Clear() noexcept {
  TIcXMLNode* first = FFirst;
  FFirst = nullptr;
  FLast = nullptr;
  FreeNodeChain(first);
}

TIcXMLNode* TIcNodeList::FirstOfType(TIcNodeType nodeType) const noexcept {
  if (nodeType == ntAny) return FFirst;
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

TIcXMLNode* TIcNodeList::getNamedItem(const std::string& name, TIcNodeType nodeType) const {
  for (TIcXMLNode* n = FirstOfType(nodeType); n; n = n->NextOfSameType())
    if (CompareTextFunc(n->FNodeName, name) == 0) return n;
  return nullptr;
}

TIcXMLNode* TIcNodeList::setNamedItem(TIcXMLNode* node) {
  if (node->FParentNode)
    throw EIcDOMException(dom::INUSE_ATTRIBUTE_ERR, rtl::Format(dommsg::SetNamedItemInUse, {node->FNodeName}));
  if (FLast)
    FLast->FNextSibling = node;
  else
    FFirst = node;
  node->FPreviousSibling = FLast;
  node->FNextSibling = nullptr;
  node->FParentNode = FOwnerNode;
  node->FOwnerDocument = FOwnerDocument;
  FLast = node;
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
  return node;
}

TIcXMLNode* TIcNodeList::removeNamedItem(const std::string& name, TIcNodeType nodeType) {
  return RemoveChildNode(getNamedItem(name, nodeType));
}

}  // namespace icxml
