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
#include "xml/model/NodeHeader.h"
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

// Node type codes (TIcNodeType, NodeHeader.h). These are the library's own
// numbers, not the DOM's.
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
  // Classes whose names must be XML names pass NameRule::XMLName, and the
  // name is checked before anything else is set; Any takes every name (also
  // one the caller has already found to be an XML name).
  enum class NameRule { Any, XMLName };
  // The value, when given, is set as SetNodeValue would.
  TIcXMLNode(std::string_view name, TIcXMLDocument* ownerDocument, TIcNodeType nodeType,
             NameRule rule = NameRule::Any, std::string_view value = {});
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

  // Name and value are views of the node's own text (NodeHeader.h): valid
  // until the text changes or the node goes.
  std::string_view NodeName() const noexcept { return FHeader.Name(); }
  std::string_view NodeValue() const noexcept { return FHeader.Value(); }
  // A plain assignment: nothing is normalised or escaped.
  void SetNodeValue(std::string_view value) { FHeader.AssignValue(value, Arena()); }
  TIcNodeType NodeType() const noexcept { return FHeader.Type(); }
  // Where the node begins in the markup it was read from (see TSourcePosition).
  const TSourcePosition& SourcePosition() const noexcept { return FPosition; }
  void SetSourcePosition(const TSourcePosition& position) noexcept { FPosition = position; }
  // Content models keep their occurrence mark in the type byte.
  void SetNodeType(TIcNodeType nodeType) noexcept { FHeader.SetType(nodeType); }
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
  virtual void MembersChanged(const TIcXMLNode* /*member*/) noexcept {}

  // The first node after this one in its chain with the same type, or nil.
  TIcXMLNode* NextOfSameType() const noexcept;

  // The arena the node was made in (NodeArena.h), or nil.
  TNodeArena* Arena() const noexcept { return TNodeArena::Of(this); }
  // The arena of the owner document, where copies of the node are made;
  // nil without a document.
  TNodeArena* DocumentArena() const noexcept;

private:
  friend class TIcNodeList;
  friend void FreeNodeChain(TIcXMLNode* first) noexcept;

  // The name; raises INVALID_CHARACTER_ERR when it is no XML name.
  static std::string_view CheckedName(std::string_view name);

  TNodeHeader FHeader;
  TIcXMLNode* FParentNode = nullptr;
  TIcXMLNode* FNextSibling = nullptr;  // owning
  TIcXMLNode* FPreviousSibling = nullptr;
  TIcXMLDocument* FOwnerDocument;
  TSourcePosition FPosition;
};

// A new node of class T made in the arena, or with plain new when arena is
// nil; args are the constructor's. Nodes that the library makes inside a
// node go where that node is, so a tree stays in one memory.
// Always inline, so that the constructor sits in its caller: for the
// parser's attributes, made in the arena it hands over, that saves a call
// and a look-up per node (7% of the instructions of reading a document of
// many attributes, 3% for one of elements and text).
template <class T, class... Args>
[[gnu::always_inline]] inline std::unique_ptr<T> MakeNode(TNodeArena* arena, Args&&... args) {
  static_assert(alignof(T) <= TNodeArena::Granule, "arena blocks are aligned to the arena's granule only");
  if (!arena) return std::unique_ptr<T>(new T(std::forward<Args>(args)...));
  return std::unique_ptr<T>(new (*arena) T(std::forward<Args>(args)...));
}

// A doubly linked chain of sibling nodes. The list owns its members; freeing
// it frees all of them, without recursion per sibling or per tree level.
class TIcNodeList {
public:
  explicit TIcNodeList(TIcXMLDocument* ownerDocument) : TIcNodeList(ownerDocument, nullptr) {}
  // A list with an owner node belongs to that node's document (ownerDocument
  // is the same one).
  TIcNodeList(TIcXMLDocument* ownerDocument, TIcXMLNode* ownerNode) : TIcNodeList(ownerDocument, ownerNode, false) {}
  // The list that holds a node's own members: the node's tree goes on
  // through it. Other lists with an owner node (results handed to a
  // caller) only point back to that node.
  struct MembersOf {};
  TIcNodeList(TIcXMLDocument* ownerDocument, TIcXMLNode* ownerNode, MembersOf)
      : TIcNodeList(ownerDocument, ownerNode, true) {}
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
  TIcXMLNode* OwnerNode() const noexcept { return FOwnerIsNode ? FOwner.Node : nullptr; }
  TIcXMLDocument* OwnerDocument() const noexcept { return FOwnerIsNode ? FOwner.Node->OwnerDocument() : FOwner.Document; }

  TIcXMLNode* FirstOfType(TIcNodeType nodeType) const noexcept;
  // By name, ignoring ASCII letter case, among the nodes of the type.
  TIcXMLNode* getNamedItem(std::string_view name, TIcNodeType nodeType) const;
  // Append, insert before or after a node. On success the list owns the new
  // node; on failure nothing changes and the caller keeps it.
  TIcXMLNode* setNamedItem(TIcXMLNode* node);
  // setNamedItem for a node made a moment ago, which is in no list: the
  // way a parse builds its tree, without the in-use check. madeIn: the
  // arena the node was made in with new (*madeIn), when the caller has it
  // at hand; a node in its owner's slab then counts in that arena without
  // a look-up of where the owner lies.
  void AppendFresh(TIcXMLNode* node, TNodeArena* madeIn = nullptr) noexcept;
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
  TIcNodeList(TIcXMLDocument* ownerDocument, TIcXMLNode* ownerNode, bool memberList) noexcept
      : FMemberList(memberList), FOwnerIsNode(ownerNode != nullptr) {
    if (ownerNode)
      FOwner.Node = ownerNode;
    else
      FOwner.Document = ownerDocument;
  }

  // The arena whose tree this list is part of, if any: the arena of the
  // owner node for the list of its own members, the document's arena for
  // the document's own list. The document's members are freed one by one
  // anyway, so members from elsewhere do not count against its arena.
  struct TreeMemory {
    TNodeArena* Arena;
    bool DocumentList;
  };
  TreeMemory MemoryOfTree() const noexcept {
    if (!FMemberList) return {nullptr, false};
    // A member list has an owner node. A document is a node at its own
    // address (its classes derive singly) and its own document.
    const TIcXMLNode* owner = FOwner.Node;
    if (static_cast<const void*>(owner) != static_cast<const void*>(owner->FOwnerDocument))
      return {TNodeArena::Of(owner), false};
    return {ArenaOfDocument(owner->FOwnerDocument), true};
  }
  static TNodeArena* ArenaOfDocument(const TIcXMLDocument* document) noexcept;
  // Counts a member that joins (+1) or leaves (-1) the list in the arena's
  // figures, and tells the owner when it should be told.
  void CountMember(TIcXMLNode* node, std::ptrdiff_t delta) noexcept {
    NoteChanged(node);
    CountMember(MemoryOfTree(), node, delta);
  }
  void CountMember(const TreeMemory& tree, TIcXMLNode* node, std::ptrdiff_t delta) noexcept {
    if (!tree.Arena) return;
    // Outside the document's own list the arena is the owner node's: a
    // member in the owner's slab is the arena's without a look-up.
    const bool ownerSlab = !tree.DocumentList && nodepool::SameSlabRegion(node, FOwner.Node);
    CountMemberOf(tree, ownerSlab ? tree.Arena : TNodeArena::Of(node), delta);
  }
  // The same for a member whose arena (nil: none) is known.
  static void CountMemberOf(const TreeMemory& tree, const TNodeArena* memberArena, std::ptrdiff_t delta) noexcept {
    if (memberArena == tree.Arena)
      tree.Arena->CountTreeMember(delta);
    else if (!tree.DocumentList)
      tree.Arena->CountForeignMember(delta);
  }
  // Links the node after the last member.
  void LinkLast(TIcXMLNode* node) noexcept;
  // Only a node's own member list tells it: other lists may outlive the
  // node they point back to. No member: all of them changed.
  void NoteChanged(const TIcXMLNode* member) noexcept {
    if (FMemberList && FOwner.Node->NodeType() == ntDocumentType) FOwner.Node->MembersChanged(member);
  }

  TIcXMLNode* FFirst = nullptr;  // owning, and through it the whole chain
  TIcXMLNode* FLast = nullptr;
  // The owner node, or for a list without one the document it belongs to:
  // the owner node's document is the list's, also after the node moves to
  // another document.
  union {
    TIcXMLNode* Node;
    TIcXMLDocument* Document;
  } FOwner;
  int FAttributeCount = 0;
  bool FMemberList = false;
  bool FOwnerIsNode;
};

// Every node the parser makes passes here, so linking is inline.
inline void TIcNodeList::LinkLast(TIcXMLNode* node) noexcept {
  node->FPreviousSibling = FLast;
  node->FNextSibling = nullptr;
  if (FOwnerIsNode) {
    node->FParentNode = FOwner.Node;
    node->FOwnerDocument = FOwner.Node->FOwnerDocument;
  } else {
    node->FParentNode = nullptr;
    node->FOwnerDocument = FOwner.Document;
  }
  if (FLast)
    FLast->FNextSibling = node;
  else
    FFirst = node;
  FLast = node;
  if (node->NodeType() == ntAttribute) ++FAttributeCount;
}

inline void TIcNodeList::AppendFresh(TIcXMLNode* node, TNodeArena* madeIn) noexcept {
  LinkLast(node);
  if (!madeIn) {
    CountMember(node, 1);
    return;
  }
  // An owner in the node's slab is a node of the same arena (an element:
  // only those and leaves are made in arenas), and this is the list of its
  // members, which belongs to that arena's tree and tells the owner nothing.
  if (FMemberList && nodepool::SameSlabRegion(node, FOwner.Node)) {
    madeIn->CountTreeMember(1);
    return;
  }
  NoteChanged(node);
  if (const TreeMemory tree = MemoryOfTree(); tree.Arena) CountMemberOf(tree, madeIn, 1);
}

}  // namespace icxml
