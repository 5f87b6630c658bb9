#pragma once
// The node model every tree of the library is made of: the base node class,
// the owning sibling list and the exception that reports misuse of the model.
//
// Ownership: a node list owns its first node, and every node owns the node
// after it (its NextSibling), so a list owns its whole chain. Parent, previous
// sibling and owner document are plain back-links. A node that is in no list
// belongs to whoever made it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "rtl/Exceptions.h"
#include "xml/model/NodeArena.h"
#include "xml/text/SourcePosition.h"

namespace rtl {
class TStream;
}

namespace icxml {

class TIcXMLDocument;
class TIcNodeList;
class TNodeArena;
class TIcXMLNode;

// Frees a detached node and the chain after it. Lists nested in the freed
// nodes are freed from a work list on this thread rather than by recursion,
// so trees of any depth and chains of any length can be freed on a small stack.
void FreeNodeChain(TIcXMLNode* first) noexcept;

// Node type codes. These are the library's own numbers, not the DOM's.
using TIcNodeType = std::uint8_t;
inline constexpr TIcNodeType ntAny = 0;  // list operations: any type
inline constexpr TIcNodeType ntElement = 1;
inline constexpr TIcNodeType ntAttribute = 2;
inline constexpr TIcNodeType ntText = 3;
inline constexpr TIcNodeType ntCData = 4;
inline constexpr TIcNodeType ntComment = 5;
inline constexpr TIcNodeType ntProcessingInstruction = 6;
inline constexpr TIcNodeType ntReference = 7;
inline constexpr TIcNodeType ntElementDecl = 8;
inline constexpr TIcNodeType ntAttDef = 9;
inline constexpr TIcNodeType ntEntityDecl = 10;
inline constexpr TIcNodeType ntNotation = 11;
inline constexpr TIcNodeType ntDocumentType = 12;
inline constexpr TIcNodeType ntDocument = 13;
inline constexpr TIcNodeType ntContentModel = 17;
inline constexpr TIcNodeType ntAttListDecl = 18;
inline constexpr TIcNodeType ntEnumeration = 23;
inline constexpr TIcNodeType ntEnumerationValue = 24;

// DOM error codes carried by EIcDOMException.
namespace dom {
inline constexpr std::uint8_t INDEX_SIZE_ERR = 1;
inline constexpr std::uint8_t DOMSTRING_SIZE_ERR = 2;
inline constexpr std::uint8_t HIERARCHY_REQUEST_ERR = 3;
inline constexpr std::uint8_t WRONG_DOCUMENT_ERR = 4;
inline constexpr std::uint8_t INVALID_CHARACTER_ERR = 5;
inline constexpr std::uint8_t NO_DATA_ALLOWED_ERR = 6;
inline constexpr std::uint8_t NO_MODIFICATION_ALLOWED_ERR = 7;
inline constexpr std::uint8_t NOT_FOUND_ERR = 8;
inline constexpr std::uint8_t NOT_SUPPORTED_ERR = 9;
inline constexpr std::uint8_t INUSE_ATTRIBUTE_ERR = 10;
inline constexpr std::uint8_t INVALID_POINTER_ERR = 12;
inline constexpr std::uint8_t DUPLICATE_MIXED_NAME = 14;  // has no code name
inline constexpr std::uint8_t DUPLICATE_ATTRIBUTE = 15;   // has no code name

// The name of a DOM error code; empty for codes without one.
const char* CodeName(std::uint8_t code);
}  // namespace dom

// Every message text of the document object model's exceptions. "%s" is
// filled with the name that the message mentions.
namespace dommsg {
inline constexpr const char* InvalidName =
    "TIcXMLDocument.TIcXMLNode.Create(\"%s\"): invalid character(s) for name";
inline constexpr const char* SetNamedItemInUse =
    "TNamedNodeMap.setNamedItem: attribute \"%s\" already in use (use clone)";
inline constexpr const char* InsertBeforeInUse = "TIcNodeList.insertBefore: attribute already in use (use clone)";
inline constexpr const char* InsertAfterInUse = "TIcNodeList.insertAfter: attribute already in use (use clone)";
inline constexpr const char* RemoveNotExisting =
    "TIcNodeList.RemoveChildNode: you are trying to remove not existing child";
inline constexpr const char* RemoveOutOfList =
    "TIcNodeList.RemoveChildNode: you are trying to remove child out of list.";
inline constexpr const char* AttributeExists =
    "TIcContainer.setAttributeNode: element already contains the attribute \"%s\"";
inline constexpr const char* AttributeInUse = "TIcContainer.setAttributeNode: attribute already in use";
inline constexpr const char* AttributeWrongDocument = "TIcContainer.setAttributeNode: wrong document in attribute node";
inline constexpr const char* DocumentElementExists =
    "TIcXMLDocument.setDocumentElement: DocumentElement alredy exists";
inline constexpr const char* InvalidPITarget = "TIcXMLDocument.createProcessingInstruction: invalid character for name";
inline constexpr const char* SubstringRange = "TIcCharacterData.substring: invalid offset/count values";
inline constexpr const char* InsertDataOffset = "TIcCharacterData.insertData: invalid offset value";
inline constexpr const char* DeleteDataRange = "TIcCharacterData.deleteData: invalid offset/count values";
inline constexpr const char* DuplicateMixedName = "Duplicate typesdeclaration is not allowed in mixed content.";

}  // namespace dommsg

// Misuse of the object model. message() is the plain text given to the
// constructor; FullMessage() adds the "XML-DOM [code name]: " prefix.
class EIcDOMException : public rtl::Exception {
public:
  EIcDOMException(std::uint8_t code, std::string message);

  std::uint8_t Code() const noexcept { return FCode; }
  const std::string& FullMessage() const noexcept { return FFullMessage; }

private:
  std::uint8_t FCode;
  std::string FFullMessage;
};

// The base of every node of a document or DTD tree.
class TIcXMLNode {
public:
  // A plain node: any name is accepted (enumeration values, clones of nodes
  // that have no copy of their own class).
  TIcXMLNode(std::string name, TIcXMLDocument* ownerDocument, TIcNodeType nodeType);
  // Destroys the node and every node after it in its chain.
  virtual ~TIcXMLNode();

  TIcXMLNode(const TIcXMLNode&) = delete;
  TIcXMLNode& operator=(const TIcXMLNode&) = delete;

  // Nodes of every class come from the node pool (NodePool.h), or with
  // new (arena) from a document's arena (NodeArena.h). The deleting
  // destructor passes the size of the node's own class back with it, and
  // the block tells where it came from.
  static void* operator new(std::size_t size);
  static void* operator new(std::size_t size, TNodeArena& arena);
  static void operator delete(void* block, std::size_t size) noexcept;
  // Gives the block back when a constructor called through new (arena) fails.
  static void operator delete(void* block, TNodeArena& arena) noexcept;

  // Writes the node as text; the base form is name, one space, value.
  virtual void WriteTo(rtl::TStream& stream, int indent);
  virtual void Validate();
  // White-space normalisation and reference expansion of NodeValue.
  virtual void NormalizeValue();
  virtual TIcXMLNode* PreviousSibling() const;
  virtual TIcXMLNode* NextSibling() const;
  // A detached copy owned by the caller. The base copy is a plain node with
  // the same name, owner document, type and value, whatever this node's class.
  virtual std::unique_ptr<TIcXMLNode> cloneNode() const;

  const std::string& NodeName() const noexcept { return FNodeName; }
  // A value read from markup may still lie in the arena's kept text; it
  // becomes a string the first time it is asked for, which is why reading
  // a document counts as using it (one thread at a time).
  const std::string& NodeValue() const {
    if (FArenaNode & ValueKeptInArena) const_cast<TIcXMLNode*>(this)->TakeKeptValue();
    return FNodeValue;
  }
  // The value without making a string of it; valid until the value changes.
  std::string_view NodeValueView() const noexcept {
    if (FArenaNode & ValueKeptInArena) return std::string_view(FKeptValue.Text, FKeptValue.Length);
    return FNodeValue;
  }
  // A plain assignment: nothing is normalised or escaped.
  void SetNodeValue(std::string&& value) {
    if (FArenaNode & ValueKeptInArena) DropKeptValue();
    FNodeValue = std::move(value);
    if (FArenaNode) NoteHeapText();
  }
  void SetNodeValue(const std::string& value) {
    if (FArenaNode & ValueKeptInArena) DropKeptValue();
    FNodeValue = value;
    if (FArenaNode) NoteHeapText();
  }
  // The same for a value that will not change often: a node made in an
  // arena keeps a copy in the arena's text (see NodeValue).
  void KeepNodeValue(std::string_view value);
  // The same, copying the text straight in.
  void AssignNodeValue(std::string_view value) {
    if (FArenaNode & ValueKeptInArena) DropKeptValue();
    FNodeValue.assign(value);
    if (FArenaNode) NoteHeapText();
  }
  TIcNodeType NodeType() const noexcept { return FNodeType; }
  // Where the node begins in the markup it was read from (see TSourcePosition).
  const TSourcePosition& SourcePosition() const noexcept { return FPosition; }
  void SetSourcePosition(const TSourcePosition& position) noexcept { FPosition = position; }
  // Content models keep their occurrence mark in the type byte.
  void SetNodeType(TIcNodeType nodeType) noexcept { FNodeType = nodeType; }
  TIcXMLDocument* OwnerDocument() const noexcept { return FOwnerDocument; }
  void SetOwnerDocument(TIcXMLDocument* document) noexcept { FOwnerDocument = document; }
  // The node owning the list this node is in; nil while it is in none and
  // for members of a list without an owner node.
  TIcXMLNode* ParentNode() const noexcept { return FParentNode; }
  // For owners that keep nodes in lists without an owner node (attribute
  // definitions, enumeration values) and set the parent themselves.
  void SetParentNode(TIcXMLNode* parent) noexcept { FParentNode = parent; }

  // Told when a list this node owns gains or loses members; only document
  // types are told (they keep an index of their declarations).
  virtual void MembersChanged() noexcept {}

  // The first node after this one in its chain with the same type, or nil.
  TIcXMLNode* NextOfSameType() const noexcept;

  // The arena the node was made in (NodeArena.h), or nil.
  TNodeArena* Arena() const noexcept;
  // The arena of the owner document, where copies of the node are made;
  // nil without a document.
  TNodeArena* DocumentArena() const noexcept;

protected:
  // Classes whose names must be XML names pass NameRule::XMLName; the name
  // is checked before anything is set.
  enum class NameRule { Any, XMLName };
  TIcXMLNode(std::string&& name, TIcXMLDocument* ownerDocument, TIcNodeType nodeType, NameRule rule);
  // The same with the name copied once from where it was read.
  TIcXMLNode(std::string_view name, TIcXMLDocument* ownerDocument, TIcNodeType nodeType, NameRule rule);
  // The same for a name already found to be an XML name, in a block of an
  // arena, for a node that goes in as the last member of Parent, after
  // Previous (TIcNodeList::AppendMadeInArena): its links are written here.
  struct LinkedInArena {
    TIcXMLNode* Parent;
    TIcXMLNode* Previous;
    TIcXMLDocument* Document;
  };
  TIcXMLNode(std::string_view name, TIcNodeType nodeType, const LinkedInArena& links);
  // The same with a value that is already text the arena keeps
  // (TNodeArena::KeepText), or empty.
  TIcXMLNode(std::string_view name, std::string_view keptValue, TIcNodeType nodeType, const LinkedInArena& links);
  // The same with a value read from markup as well: a node made in an
  // arena keeps it in the arena's text until it is first asked for, so that
  // parsing and dropping a tree makes no string of a value nobody reads.
  struct KeepValue {};
  TIcXMLNode(std::string_view name, std::string_view value, KeepValue, TIcXMLDocument* ownerDocument,
             TIcNodeType nodeType, NameRule rule);

private:
  friend class TIcNodeList;
  friend class TNodeArena;
  friend void FreeNodeChain(TIcXMLNode* first) noexcept;

  // The rest of construction once the name is set: the name check the rule
  // asks for, and the arena's note of a node made in it.
  void Constructed(NameRule rule) {
    if (rule == NameRule::XMLName) CheckName();
    if (this == PendingArenaBlock) {
      PendingArenaBlock = nullptr;
      FArenaNode = 1;
      // A new node is in no list yet and keeps no value in the arena.
      if (FNodeName.capacity() > InlineTextCapacity || FNodeValue.capacity() > InlineTextCapacity) ListHeapText(true);
    }
  }
  // Raises INVALID_CHARACTER_ERR when the name is no XML name.
  void CheckName() const;
  // The block that new (arena) handed out last and no constructor has
  // claimed yet: a constructor that finds itself there is an arena node.
  inline static thread_local const void* PendingArenaBlock = nullptr;
  // Arena nodes: tells the arena whether the node's text holds heap memory.
  void NoteHeapText() {
    const bool holdsHeap = FNodeName.capacity() > InlineTextCapacity ||
                           (!(FArenaNode & ValueKeptInArena) && FNodeValue.capacity() > InlineTextCapacity);
    if (holdsHeap != (FHeapSlot != 0)) ListHeapText(holdsHeap);
  }
  // The kept value becomes the string, or gives way to one.
  void TakeKeptValue();
  void DropKeptValue() noexcept;
  void ListHeapText(bool holdsHeap);
  // Text up to this length lives inside the string object itself.
  inline static const std::size_t InlineTextCapacity = std::string().capacity();
  // Frees heap memory of the text when the arena drops the node unvisited.
  void FreeHeapText() noexcept;

  std::string FNodeName;
  // The value: a string, or while FArenaNode has ValueKeptInArena, where
  // the arena keeps it.
  struct TKeptText {
    const char* Text;
    std::size_t Length;
  };
  union {
    std::string FNodeValue{};
    TKeptText FKeptValue;
  };
  TIcNodeType FNodeType;
  // The arena's bookkeeping, in what would be padding: whether the node
  // came from an arena (bit 0) and keeps its value there (ValueKeptInArena),
  // whether it is linked into a list, whether that link crosses into other
  // memory, and its place in the arena's list of nodes with heap text (0
  // for none).
  static constexpr std::uint8_t ValueKeptInArena = 2;
  std::uint8_t FArenaNode = 0;
  std::uint8_t FLinked = 0;
  std::uint8_t FCrossing = 0;
  std::uint32_t FHeapSlot = 0;
  TIcXMLNode* FParentNode = nullptr;
  TIcXMLNode* FNextSibling = nullptr;  // owning
  TIcXMLNode* FPreviousSibling = nullptr;
  TIcXMLDocument* FOwnerDocument;
  TSourcePosition FPosition;
};

// A new node of class T made in the arena, or with plain new when arena is
// nil; args are the constructor's. Nodes that the library makes inside a
// node go where that node is, so a tree stays in one memory.
template <class T, class... Args>
std::unique_ptr<T> MakeNode(TNodeArena* arena, Args&&... args) {
  if (!arena) return std::unique_ptr<T>(new T(std::forward<Args>(args)...));
  return std::unique_ptr<T>(new (*arena) T(std::forward<Args>(args)...));
}

// A doubly linked chain of sibling nodes. The list owns its members; freeing
// it frees all of them, without recursion per sibling or per tree level.
class TIcNodeList {
public:
  explicit TIcNodeList(TIcXMLDocument* ownerDocument) : TIcNodeList(ownerDocument, nullptr) {}
  TIcNodeList(TIcXMLDocument* ownerDocument, TIcXMLNode* ownerNode)
      : FOwnerNode(ownerNode), FOwnerDocument(ownerDocument) {}
  // The list that holds a node's own members: the node's tree goes on
  // through it. Other lists with an owner node (results handed to a
  // caller) only point back to that node.
  struct MembersOf {};
  TIcNodeList(TIcXMLDocument* ownerDocument, TIcXMLNode* ownerNode, MembersOf)
      : FOwnerNode(ownerNode), FOwnerDocument(ownerDocument), FMemberList(true) {}
  virtual ~TIcNodeList();

  TIcNodeList(const TIcNodeList&) = delete;
  TIcNodeList& operator=(const TIcNodeList&) = delete;

  // Unlinks the node and hands it back to the caller, who then owns it.
  virtual TIcXMLNode* RemoveChildNode(TIcXMLNode* node);
  virtual TIcXMLNode* removeNamedItem(const std::string& name, TIcNodeType nodeType);
  // The node at a 1-based position among the nodes of the type (type 0: of
  // the first node's type); an index of 1 or less gives the first one.
  virtual TIcXMLNode* item(int index, TIcNodeType nodeType) const;
  // The number of nodes that have the first node's type.
  virtual int getLength() const;

  TIcXMLNode* First() const noexcept { return FFirst; }
  TIcXMLNode* Last() const noexcept { return FLast; }
  TIcXMLNode* OwnerNode() const noexcept { return FOwnerNode; }
  TIcXMLDocument* OwnerDocument() const noexcept { return FOwnerDocument; }

  TIcXMLNode* FirstOfType(TIcNodeType nodeType) const noexcept;
  // By name, ignoring ASCII letter case, among the nodes of the type.
  TIcXMLNode* getNamedItem(std::string_view name, TIcNodeType nodeType) const;
  // Append, insert before or after a node. On success the list owns the new
  // node; on failure nothing changes and the caller keeps it.
  TIcXMLNode* setNamedItem(TIcXMLNode* node);
  // setNamedItem for a node made a moment ago, which is in no list: the
  // way a parse builds its tree, without the in-use check.
  void AppendFresh(TIcXMLNode* node) noexcept;
  // A node of class T made by make(block, links) in a block of the arena,
  // with its links to this list already set, then appended; the node whose
  // members these are is one of the arena's. The way a parse grows its tree
  // fastest: each field of the new node is written once. If make raises,
  // the block goes back and nothing changes.
  template <class T, class Make>
  T* AppendMadeInArena(TNodeArena& arena, Make make);
  TIcXMLNode* insertBefore(TIcXMLNode* newNode, TIcXMLNode* refNode);
  TIcXMLNode* insertAfter(TIcXMLNode* newNode, TIcXMLNode* refNode);

  // Frees every member and leaves the list empty.
  void Clear() noexcept;

  // How many members were of type ntAttribute when they were linked in.
  // Lets attribute lookups and writers stop early in lists with many
  // children; a member's type must not change to or from ntAttribute while
  // it is linked.
  int AttributeCount() const noexcept { return FAttributeCount; }

  // Frees the members when the document's whole tree comes from the arena:
  // members from other memory one by one, the arena's at once with it.
  void ClearWithArena(TNodeArena& arena) noexcept;

private:
  // The arena whose tree this list is part of, if any; documentList tells
  // that the list is a document's own, whose members are freed one by one.
  TNodeArena* TreeArena(bool& documentList) const noexcept;
  // Links the node after the last member; the arena's counts are the
  // caller's to keep.
  void LinkLast(TIcXMLNode* node) noexcept;
  // The list's side of that: the node's own links are already set.
  void TakeLast(TIcXMLNode* node) noexcept;
  void NoteLinked(TIcXMLNode* node) noexcept;
  void NoteUnlinked(TIcXMLNode* node) noexcept;
  // Only a node's own member list tells it: other lists may outlive the
  // node they point back to.
  void NoteChanged() noexcept {
    if (FMemberList && FOwnerNode->FNodeType == ntDocumentType) FOwnerNode->MembersChanged();
  }

  TIcXMLNode* FFirst = nullptr;  // owning, and through it the whole chain
  TIcXMLNode* FLast = nullptr;
  TIcXMLNode* FOwnerNode;
  TIcXMLDocument* FOwnerDocument;
  int FAttributeCount = 0;
  bool FMemberList = false;
};

// Every node the parser makes passes here, so linking is inline.
inline void TIcNodeList::LinkLast(TIcXMLNode* node) noexcept {
  node->FPreviousSibling = FLast;
  node->FNextSibling = nullptr;
  node->FParentNode = FOwnerNode;
  node->FOwnerDocument = FOwnerDocument;
  TakeLast(node);
}

inline void TIcNodeList::TakeLast(TIcXMLNode* node) noexcept {
  if (FLast)
    FLast->FNextSibling = node;
  else
    FFirst = node;
  FLast = node;
  if (node->FNodeType == ntAttribute) ++FAttributeCount;
}

template <class T, class Make>
T* TIcNodeList::AppendMadeInArena(TNodeArena& arena, Make make) {
  static_assert(sizeof(T) <= nodepool::MaxPooledSize);
  void* block = arena.Allocate(sizeof(T));
  T* node;
  try {
    node = make(block, TIcXMLNode::LinkedInArena{FOwnerNode, FLast, FOwnerDocument});
  } catch (...) {
    arena.Release(block, sizeof(T));
    throw;
  }
  TakeLast(node);
  // What AppendFresh counts for a member of the same arena.
  arena.NoteLinked(false);
  return node;
}

inline void TIcNodeList::AppendFresh(TIcXMLNode* node) noexcept {
  LinkLast(node);
  // Most often the node and the node whose members these are come from one
  // arena, and that owner keeps no index of its members: the link is
  // counted without working out which memory each side is in.
  if (node->FArenaNode && FMemberList && FOwnerNode->FArenaNode && FOwnerNode->FNodeType != ntDocumentType) {
    TNodeArena* arena = TNodeArena::OfBlock(node);
    if (arena == TNodeArena::OfBlock(FOwnerNode)) {
      node->FCrossing = 0;
      node->FLinked = 1;
      arena->NoteLinked(false);
      return;
    }
  }
  NoteLinked(node);
}

}  // namespace icxml
