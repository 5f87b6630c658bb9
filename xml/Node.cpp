/*
 * Builds XML trees from nodes held in doubly linked sibling lists, and rewrites node text by
 * resolving the references in it. A list owns its nodes: the insert methods set a node's links and
 * keep the attribute count, RemoveChildNode undoes this and hands the node to the caller, and
 * clearing or destroying a list frees its chain through FreeNodeChain. Inserting refuses a node
 * whose parent pointer is set, so a node has to leave its old parent first. Attributes and other
 * children share one chain and are told apart by node type.
 */
#include "xml/Node.h"

#include <vector>

#include "rtl/Format.h"
#include "rtl/Stream.h"
#include "xml/Document.h"
#include "xml/Errors.h"
#include "xml/NodePool.h"
#include "xml/References.h"
#include "xml/Settings.h"
#include "xml/Writers.h"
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
    // An unknown code gives an empty string, not null, because the exception constructor joins the
    // result to a std::string; the text then starts with "XML-DOM []: ".
    default: return "";
  }
}

// The base class gets the bare message and FFullMessage the prefixed one, such as "XML-DOM
// [NOT_FOUND_ERR]: text".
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
// Points at the local work list of the outermost FreeNodeChain call on this thread, and is null
// while none runs.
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
    // The top entry moves on before the delete, because the destructor may push child chains that
    // must land above it. With siblings A and B and a child C of A, the entry becomes B, deleting
    // A pushes C, and C is freed before B.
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

// A refused name leaves no node: the exception unwinds the members made
// so far and gives the memory back.
TIcXMLNode::TIcXMLNode(std::string name, TIcXMLDocument* ownerDocument, TIcNodeType nodeType, NameRule rule)
    : FNodeName(std::move(name)), FNodeType(nodeType), FOwnerDocument(ownerDocument) {
  // Tests the member, since the parameter has already been moved from.
  if (rule == NameRule::XMLName && !IsName(FNodeName))
    throw EIcDOMException(dom::INVALID_CHARACTER_ERR, rtl::Format(dommsg::InvalidName, {FNodeName}));
}

// Sanitizer builds take nodes from the plain heap, whose checks then see
// every use of a freed node; the pool would hand the block out again.
#if defined(__SANITIZE_ADDRESS__)
void* TIcXMLNode::operator new(std::size_t size) { return ::operator new(size); }
void TIcXMLNode::operator delete(void* block, std::size_t size) noexcept { ::operator delete(block, size); }
#else
void* TIcXMLNode::operator new(std::size_t size) { return nodepool::Allocate(size); }
void TIcXMLNode::operator delete(void* block, std::size_t size) noexcept { nodepool::Release(block, size); }
#endif

// Deleting a node also frees every sibling after it. To delete one node alone, its next link must
// be null first, as RemoveChildNode leaves it.
TIcXMLNode::~TIcXMLNode() {
  TIcXMLNode* next = FNextSibling;
  FNextSibling = nullptr;
  FreeNodeChain(next);
}

void TIcXMLNode::WriteTo(rtl::TStream& stream, int /*indent*/) {
  writer::Put(stream, FNodeName);
  writer::Put(stream, " ");
  writer::Put(stream, FNodeValue);
}

void TIcXMLNode::Validate() {}

// Expects pos on the character that opens the reference and leaves it on the semicolon, so a
// caller's loop increment steps past it. In "a&lt;b" with pos 1 the semicolon is at 4, name
// becomes "lt" and pos 4. Without a semicolon it returns false and changes neither pos nor name.
bool TIcXMLNode::ScanReference(const std::string& value, std::size_t& pos, std::string& name) {
  const std::size_t end = value.find(';', pos + 1);
  if (end == std::string::npos) return false;
  name.assign(value, pos + 1, end - pos - 1);
  pos = end;
  return true;
}

// The line number comes from the document's parser, so a node without a document reports
// ParserNotAssigned in place of the given message.
void TIcXMLNode::RaiseAtParserLine(const char* message) const {
  if (!FOwnerDocument) throw EIcXMLParserError(msg::ParserNotAssigned);
  throw EIcXMLParserError(message, FOwnerDocument->GetParser().CurrentLine());
}

std::unique_ptr<TIcCustomReference> TIcXMLNode::MakeReference(const std::string& name, TIcXMLDocument* document) {
  if (!name.empty() && name[0] == '#') return std::make_unique<TIcCharReference>(name, document);
  return std::make_unique<TIcGEntityReference>(name, document);
}

// Turns tabs and line ends into spaces and replaces references: "a\r\nb&lt;c" becomes "a b<c". The
// result is collected in a buffer and stored last, because value refers to FNodeValue itself; an
// exception on the way leaves the old text in place.
void TIcXMLNode::NormalizeValue() {
  const std::string& value = FNodeValue;
  static constexpr TByteSet changes("\t\n\r&");
  if (changes.FindIn(value) == std::string::npos) return;  // nothing changes
  TStringBuffer out(100);
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    switch (c) {
      case '\t':
      case '\r':
      case ' ': out.AppendChar(' '); break;
      case '\n':
        // The carriage return of a CR LF pair has already given the space for both.
        if (i == 0 || value[i - 1] != '\r') out.AppendChar(' ');
        break;
      case '&': {
        std::string name;
        if (!ScanReference(value, i, name)) RaiseAtParserLine(msg::TextAmpersand);
        if (TrimsToEmpty(name)) RaiseAtParserLine(msg::EmptyReferenceName);
        std::unique_ptr<TIcCustomReference> reference = MakeReference(name, FOwnerDocument);
        // The kind is set when the reference is constructed, so it can be tested before anything
        // is expanded.
        if (reference->ReferenceKind() == rkUnparsedEntity) throw EIcXMLParserError(msg::TextUnparsedEntity);
        if (reference->Resolve()) {
          // The replacement is appended without being scanned again by this loop: "&amp;lt;" gives
          // "&lt;", not "<".
          out.AppendString(reference->NodeValue());
        } else {
          out.AppendChar('&');
          out.AppendString(name);
          out.AppendChar(';');
        }
        break;
      }
      default: out.AppendChar(c);
    }
  }
  FNodeValue = out.GetText();
}

TIcXMLNode* TIcXMLNode::PreviousSibling() const { return FPreviousSibling; }

TIcXMLNode* TIcXMLNode::NextSibling() const { return FNextSibling; }

// Copies name, type, document and value but no links, so the copy belongs to no list and can be
// inserted elsewhere.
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

// The members are reset before the chain is freed, so the list is already empty when the node
// destructors run.
void TIcNodeList::Clear() noexcept {
  TIcXMLNode* first = FFirst;
  FFirst = nullptr;
  FLast = nullptr;
  FAttributeCount = 0;
  FreeNodeChain(first);
}

TIcXMLNode* TIcNodeList::FirstOfType(TIcNodeType nodeType) const noexcept {
  if (nodeType == ntAny) return FFirst;
  // The count spares a walk over all children when there are no attributes. It holds only while
  // every method that links or unlinks a node keeps it up to date.
  if (nodeType == ntAttribute && FAttributeCount == 0) return nullptr;
  for (TIcXMLNode* n = FFirst; n; n = n->FNextSibling)
    if (n->FNodeType == nodeType) return n;
  return nullptr;
}

// Positions count from 1: index 3 takes two steps from the first match, an index below 2 gives the
// first match itself, and one past the end gives null.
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
  TIcXMLNode* n = FirstOfType(nodeType);
  // Among attributes the search ends with the last one, not the last member.
  int attributesLeft = n && n->FNodeType == ntAttribute ? FAttributeCount : -1;
  for (; n && attributesLeft != 0; n = n->NextOfSameType()) {
    if (TextEquals(n->FNodeName, name)) return n;
    if (attributesLeft > 0) --attributesLeft;
  }
  return nullptr;
}

// Appends at the end without looking for a node of the same name, so keeping names unique is up to
// the caller. The list owns the node from here on; after an exception it is still the caller's.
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
  if (node->FNodeType == ntAttribute) ++FAttributeCount;
  return node;
}

TIcXMLNode* TIcNodeList::insertBefore(TIcXMLNode* newNode, TIcXMLNode* refNode) {
  if (newNode->FParentNode) throw EIcDOMException(dom::INUSE_ATTRIBUTE_ERR, dommsg::InsertBeforeInUse);
  if (!refNode) return setNamedItem(newNode);
  // refNode must be in this list. This is not checked, and a node from another list would tie the
  // two chains together.
  if (refNode->FPreviousSibling)
    refNode->FPreviousSibling->FNextSibling = newNode;
  else
    FFirst = newNode;
  newNode->FPreviousSibling = refNode->FPreviousSibling;
  newNode->FNextSibling = refNode;
  refNode->FPreviousSibling = newNode;
  newNode->FParentNode = FOwnerNode;
  if (newNode->FNodeType == ntAttribute) ++FAttributeCount;
  return newNode;
}

TIcXMLNode* TIcNodeList::insertAfter(TIcXMLNode* newNode, TIcXMLNode* refNode) {
  if (newNode->FParentNode) throw EIcDOMException(dom::INUSE_ATTRIBUTE_ERR, dommsg::InsertAfterInUse);
  if (!refNode) return setNamedItem(newNode);
  // Kept aside because the link is overwritten before the old neighbour is updated.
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
  // Cleared only after the neighbours have been joined through these links. The caller now owns
  // the node, can insert it again, and deletes it without taking former siblings along.
  node->FNextSibling = nullptr;
  node->FPreviousSibling = nullptr;
  node->FParentNode = nullptr;
  if (node->FNodeType == ntAttribute && FAttributeCount > 0) --FAttributeCount;
  return node;
}

TIcXMLNode* TIcNodeList::removeNamedItem(const std::string& name, TIcNodeType nodeType) {
  // A name that is not found arrives as null and raises INVALID_POINTER_ERR.
  return RemoveChildNode(getNamedItem(name, nodeType));
}

}  // namespace icxml
