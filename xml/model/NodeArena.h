#pragma once
// Node memory that belongs to one document.
//
// Freeing a large tree node by node means visiting every node: for a
// million elements that is half a gigabyte of memory read and written just
// to give it back. A document therefore makes its nodes (the parser's, those
// of its create methods and copies) from an arena of its own, and when its
// tree goes it gives the arena's slabs back in one step, without visiting a
// node.
//
// That is only sound while the arena's nodes are exactly the document's
// tree. The arena keeps the count that proves it: how many of its nodes
// live, how many of them are linked into a list, and how many links cross
// between the arena and other memory (an arena node in a list of another
// owner, a node from elsewhere in a list of an arena node). Nodes linked
// directly into the document's own list are visited one by one anyway and
// count as the arena's. When the counts do not prove it, the tree is freed
// node by node as any other, and the arena lives on until its last node is
// gone, so nodes taken out of the tree stay valid after their document.
//
// Node text that outgrew a node's own storage lives on the general heap;
// the arena lists the nodes that hold such text and frees it when it drops
// the slabs.
//
// An arena, like its document, is used by one thread at a time.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "xml/model/NodePool.h"

// Sanitizer builds (of either compiler) give every node its own heap block.
#if defined(__SANITIZE_ADDRESS__)
#define ICXML_NODES_ON_PLAIN_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ICXML_NODES_ON_PLAIN_HEAP 1
#endif
#endif

namespace icxml {

class TIcXMLNode;

class TNodeArena {
public:
  TNodeArena() = default;
  TNodeArena(const TNodeArena&) = delete;
  TNodeArena& operator=(const TNodeArena&) = delete;

  // Whether blocks of the size come from arenas; larger nodes come from
  // the node pool as usual.
  static bool Keeps(std::size_t size) noexcept;
  // A block for a node of a size the arena keeps; raises std::bad_alloc.
  void* Allocate(std::size_t size);
  // Gives back a block of this arena; size is the size asked for.
  void Release(void* block, std::size_t size) noexcept;
  // Gives back a block whose size is unknown: it stays unused until the
  // arena's slabs go.
  void Forget(void* block) noexcept;
  // The arena a node's block came from, or nil.
  static TNodeArena* OfBlock(const void* block) noexcept;

  // Bookkeeping kept by the node model (Node.cpp).
  void NoteLinked(bool crossing) noexcept {
    ++FLinked;
    if (crossing) ++FCrossing;
  }
  void NoteUnlinked(bool crossing) noexcept {
    --FLinked;
    if (crossing) --FCrossing;
  }
  void NoteForeignMember(int delta) noexcept { FForeignMembers += delta; }
  bool HasForeignMembers() const noexcept { return FForeignMembers != 0; }
  // Lists or unlists a node whose text holds heap memory; the node keeps
  // its place in the list (1-based, 0 for none).
  void NoteHeapText(TIcXMLNode* node, std::uint32_t& slot, bool holdsHeap);

  // Whether every live node of the arena sits in the owning document's tree
  // and no node from elsewhere does.
  bool HoldsOnlyTheTree() const noexcept {
    return FLive == FLinked && FCrossing == 0 && FForeignMembers == 0;
  }
  // Ends every node at once: frees the listed heap text and gives the
  // slabs back. Only when HoldsOnlyTheTree, after the tree's links into
  // other memory are cut.
  void DropAll() noexcept;
  // The owning document is gone: the arena ends with its last node, or now
  // when none is left.
  void Abandon() noexcept;

  std::size_t LiveNodes() const noexcept { return FLive; }

  // A copy of text that lasts as long as the arena's nodes may use it:
  // until DropAll or the arena's end. Nodes read from markup keep their
  // values here until a value is first asked for (Node.h).
  const char* KeepText(std::string_view text);

#if defined(ICXML_NODES_ON_PLAIN_HEAP)
  // Sanitizer builds give every node its own heap block, so that the
  // sanitizer sees any use of a dropped node; the arena chains them.
  struct BlockHeader;
#endif

private:
  ~TNodeArena();

  // Blocks come in multiples of the pool's granule.
  static constexpr std::size_t ClassSizeFor(std::size_t size) {
    return size == 0 ? nodepool::Granule : (size + nodepool::Granule - 1) / nodepool::Granule * nodepool::Granule;
  }

  std::size_t FLive = 0;            // blocks handed out and not given back
  std::size_t FLinked = 0;          // live nodes linked into some list
  std::size_t FCrossing = 0;        // of those, linked into a list of other memory
  std::ptrdiff_t FForeignMembers = 0;  // nodes of other memory in lists of this arena's nodes
  bool FAbandoned = false;
  std::vector<TIcXMLNode*> FHeapText;  // nodes whose text holds heap memory

  // Kept text: slabs of the node pool filled from the front, and texts
  // too long for a slab's share in blocks of their own.
  const char* KeepTextInNewPlace(std::string_view text);
  void ReleaseKeptText() noexcept;
  std::vector<void*> FTextSlabs;
  std::vector<std::unique_ptr<char[]>> FOwnTexts;
  char* FTextBump = nullptr;
  char* FTextEnd = nullptr;
  // The bytes of a pool slab after its header.
  static constexpr std::size_t SlabRoom = nodepool::SlabSize - nodepool::SlabHeaderSize;
#if defined(ICXML_NODES_ON_PLAIN_HEAP)
  void FreeAllBlocks() noexcept;

  BlockHeader* FBlocks = nullptr;
  std::size_t FLiveBytes = 0;
#else
  struct FreeBlock {
    FreeBlock* next;
  };
  // What follows the owner in the header of an arena's slab: how many of
  // its blocks are in use, so that an abandoned arena gives back every slab
  // as soon as its last node goes.
  struct SlabHeader {
    void* owner;
    std::uint32_t live;
  };
  static_assert(sizeof(SlabHeader) <= nodepool::SlabHeaderSize);
  static constexpr std::size_t ClassCount = nodepool::MaxPooledSize / nodepool::Granule;

  static SlabHeader* SlabOf(const void* block) noexcept {
    return reinterpret_cast<SlabHeader*>(reinterpret_cast<std::uintptr_t>(block) &
                                         ~static_cast<std::uintptr_t>(nodepool::SlabSize - 1));
  }
  void* CarveFromNewSlab(std::size_t classSize);
  void ReleasedFromSlab(void* block) noexcept;
  // Gives back the slabs without blocks in use: only that one, or all.
  void GiveBackEmptySlabs(void* only) noexcept;
  void GiveBackSlab(void* slab) noexcept;

  std::vector<void*> FSlabs;
  FreeBlock* FFree[ClassCount] = {};  // one list per size class
  char* FBump = nullptr;
  char* FBumpEnd = nullptr;
#endif
};

inline const char* TNodeArena::KeepText(std::string_view text) {
  if (text.empty()) return "";
  if (static_cast<std::size_t>(FTextEnd - FTextBump) < text.size()) return KeepTextInNewPlace(text);
  char* kept = FTextBump;
  std::memcpy(kept, text.data(), text.size());
  FTextBump += text.size();
  return kept;
}

#if !defined(ICXML_NODES_ON_PLAIN_HEAP)
// The hot paths of the slab arena, inline: every node the parser makes
// passes here.

inline bool TNodeArena::Keeps(std::size_t size) noexcept { return size <= nodepool::MaxPooledSize; }

// Only for blocks of pooled sizes: those lie in slabs with a header.
inline TNodeArena* TNodeArena::OfBlock(const void* block) noexcept {
  return static_cast<TNodeArena*>(nodepool::SlabOwner(block));
}

inline void* TNodeArena::Allocate(std::size_t size) {
  const std::size_t classSize = ClassSizeFor(size);
  FreeBlock*& head = FFree[classSize / nodepool::Granule - 1];
  void* block;
  if (head) {
    block = head;
    head = head->next;
  } else if (static_cast<std::size_t>(FBumpEnd - FBump) >= classSize) {
    block = FBump;
    FBump += classSize;
  } else {
    block = CarveFromNewSlab(classSize);
  }
  ++SlabOf(block)->live;
  ++FLive;
  return block;
}
#endif

// Node blocks outside any arena, with the same block layout, so that any
// node block tells its arena (Node.cpp's operator new and delete).
namespace nodememory {
void* Allocate(std::size_t size);
void Release(void* block, std::size_t size) noexcept;
}  // namespace nodememory

}  // namespace icxml
