#pragma once
// Node memory that belongs to one document.
//
// Freeing a large tree node by node means running every node's destructor
// and writing every block onto a free list. A document therefore makes its
// nodes (the parser's, those of its create methods and copies) from an arena
// of its own, together with their names and values (NodeHeader.h), and when
// its tree goes it gives the arena's slabs and texts back in one step,
// without visiting a node.
//
// That is only sound while the arena's nodes are exactly the document's
// tree. The arena keeps the counts that prove it, and nothing in its nodes:
// how many of its nodes live, how many of them are members of a list of the
// tree (the members of its own nodes, and the document's own members), and
// how many nodes from other memory are members of its nodes. Every list
// works out which of these a member is from the two blocks alone (where the
// member and the list's owner lie), when it links, unlinks or frees one.
// When the counts do not prove it, the tree is freed node by node as any
// other, and the arena lives on until its last node is gone, so nodes taken
// out of the tree stay valid after their document.
//
// Only node classes whose only memory is their name and value are made in
// an arena (elements, attributes, character data, processing instructions).
//
// An arena, like its document, is used by one thread at a time while it
// changes; reading the nodes touches nothing of the arena.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "xml/model/NodePool.h"

namespace icxml {

class TIcXMLNode;

class TNodeArena {
public:
  TNodeArena() = default;
  TNodeArena(const TNodeArena&) = delete;
  TNodeArena& operator=(const TNodeArena&) = delete;

  // The step of the arena's block sizes, and so the alignment of its blocks.
  static constexpr std::size_t Granule = 8;
  static_assert(Granule >= sizeof(nodepool::FreeBlock) && nodepool::SlabHeaderSize % Granule == 0);

  // Whether blocks of the size come from arenas; larger nodes come from
  // the node pool as usual.
  static constexpr bool Keeps(std::size_t size) noexcept { return size <= nodepool::MaxPooledSize; }
  // A block for a node of a size the arena keeps; raises std::bad_alloc.
  void* Allocate(std::size_t size);
  // Gives back a block of this arena; size is the size asked for.
  void Release(void* block, std::size_t size) noexcept;
  // Gives back a block whose size is unknown (a constructor called through
  // new (arena) failed): it stays unused until the arena's slabs go.
  void Forget(void* block) noexcept;
  // Room for size bytes of node text (size above 0), and giving it back;
  // text is not counted among the nodes.
  char* AllocateText(std::size_t size);
  void ReleaseText(char* text, std::size_t size) noexcept;
  // Texts longer than the largest node block and up to this size come from
  // the arena's slabs as well (a paragraph, a long attribute value); longer
  // ones from the heap. Slab memory stays with the process, so a program
  // that reads one document after another finds its texts' pages present,
  // where the heap may have handed them back to the system in between.
  static constexpr std::size_t MaxSlabText = 32 * 1024;
  // The arena whose slab holds the address, or nil: any address may be
  // asked, a node on the stack or on the heap included.
  static TNodeArena* Of(const void* address) noexcept {
    return static_cast<TNodeArena*>(nodepool::OwnerOf(address));
  }

  // The node model's counts (Node.cpp): a node of this arena became or
  // stopped being a member of a list of its tree; a node from other memory
  // became or stopped being a member of one of its nodes.
  void CountTreeMember(std::ptrdiff_t delta) noexcept { FTreeMembers += delta; }
  void CountForeignMember(std::ptrdiff_t delta) noexcept { FForeignMembers += delta; }

  // Whether every live node of the arena sits in the owning document's tree
  // and no node from elsewhere does.
  bool HoldsOnlyTheTree() const noexcept {
    return static_cast<std::ptrdiff_t>(FLive) == FTreeMembers && FForeignMembers == 0;
  }
  // Ends every node and text at once by giving the slabs and long texts
  // back. Only when HoldsOnlyTheTree, after the tree's links into other
  // memory are cut.
  void DropAll() noexcept;
  // The owning document is gone: the arena ends with its last node, or now
  // when none is left.
  void Abandon() noexcept;

  std::size_t LiveNodes() const noexcept { return FLive; }

private:
  ~TNodeArena();

  // Blocks come in multiples of 8 bytes, finer than the pool's granule:
  // nodes need no more alignment than a pointer's, and most names and values
  // are a few bytes long, so a coarser step would waste a part of every block.
  static constexpr std::size_t ClassSizeFor(std::size_t size) {
    return size == 0 ? Granule : (size + Granule - 1) / Granule * Granule;
  }
  // The bytes of a pool slab after its header.
  static constexpr std::size_t SlabRoom = nodepool::SlabSize - nodepool::SlabHeaderSize;

  using FreeBlock = nodepool::FreeBlock;
  // Where new blocks are carved: the rest of the slab taken last for them.
  struct Region {
    char* bump = nullptr;
    char* end = nullptr;
  };
  // What follows the owner in the header of an arena's slab: how many of
  // its blocks are in use, so that an abandoned arena gives back every slab
  // as soon as its last node goes.
  struct SlabHeader {
    void* owner;
    std::uint32_t live;
  };
  static_assert(sizeof(SlabHeader) <= nodepool::SlabHeaderSize);
  static constexpr std::size_t ClassCount = nodepool::MaxPooledSize / Granule;

  static SlabHeader* SlabOf(const void* block) noexcept {
    return reinterpret_cast<SlabHeader*>(reinterpret_cast<std::uintptr_t>(block) &
                                         ~static_cast<std::uintptr_t>(nodepool::SlabSize - 1));
  }
  // Texts above MaxPooledSize come in classes an eighth of a power of two
  // apart (at most an eighth more than asked), each with a free list, and
  // are carved from slabs of their own, so that a long text does not end
  // the region small blocks are carved from.
  static std::size_t LongClassSize(std::size_t size) noexcept {
    const std::size_t step = std::bit_floor(size - 1) / 8;
    return (size + step - 1) / step * step;
  }
  static std::size_t LongClassIndex(std::size_t classSize) noexcept {
    // An octave (512, 1024] holds the classes of step 64 from 576 to 1024.
    const std::size_t step = std::bit_floor(classSize - 1) / 8;
    const std::size_t octave = static_cast<std::size_t>(std::countr_zero(step)) - 6;
    return octave * 8 + classSize / step - 9;
  }
  static constexpr std::size_t LongClassCount = 6 * 8;  // octaves from (512, 1024] to (16 KB, 32 KB]
  static_assert(MaxSlabText == 32 * 1024 && nodepool::MaxPooledSize >= 512);

  // A block of a size class from its free list, the region or a new slab
  // for the region; counted in its slab.
  void* Take(FreeBlock*& freeList, Region& region, std::size_t classSize);
  void* TakeBlock(std::size_t classSize) { return Take(SmallFreeList(classSize), FSmall, classSize); }
  // The free list of a size class of node blocks, or of long texts.
  FreeBlock*& SmallFreeList(std::size_t classSize) noexcept { return FFree[classSize / Granule - 1]; }
  FreeBlock*& LongFreeList(std::size_t classSize) noexcept { return FLongFree[LongClassIndex(classSize)]; }
  static void Put(FreeBlock*& freeList, void* block, std::size_t classSize) noexcept;
  void* CarveFromNewSlab(Region& region, std::size_t classSize);
  // A text longer than the largest node block: from the long classes, or
  // above MaxSlabText on the heap.
  char* AllocateLongText(std::size_t size);
  // Texts longer than MaxSlabText, each on the heap behind a header that
  // links it into the arena's list of them.
  struct HeapText {
    HeapText* previous;
    HeapText* next;
  };
  char* AllocateHeapText(std::size_t size);
  void ReleaseHeapText(char* text) noexcept;
  void FreeHeapTexts() noexcept;
  HeapText* FHeapTexts = nullptr;
  void ReleasedFromSlab(void* block) noexcept;
  // Gives back the slabs without blocks in use: only that one, or all.
  void GiveBackEmptySlabs(void* only) noexcept;
  void GiveBackSlab(void* slab) noexcept;

  std::size_t FLive = 0;                // node blocks handed out and not given back
  std::ptrdiff_t FTreeMembers = 0;      // live nodes that are members of lists of the tree
  std::ptrdiff_t FForeignMembers = 0;   // nodes of other memory that are members of this arena's nodes
  bool FAbandoned = false;
  std::vector<void*> FSlabs;
  FreeBlock* FFree[ClassCount] = {};  // one list per size class
  Region FSmall;
  FreeBlock* FLongFree[LongClassCount] = {};
  Region FLong;
};

// Every node and text the parser makes passes here, so it is inline.
inline void* TNodeArena::Take(FreeBlock*& freeList, Region& region, std::size_t classSize) {
  void* block;
  if (freeList) {
    block = freeList;
    freeList = nodepool::NextFree(freeList);
    nodepool::MarkUsable(block, classSize);
  } else if (static_cast<std::size_t>(region.end - region.bump) >= classSize) {
    block = region.bump;
    region.bump += classSize;
    nodepool::MarkUsable(block, classSize);
  } else {
    block = CarveFromNewSlab(region, classSize);
  }
  ++SlabOf(block)->live;
  return block;
}

inline void* TNodeArena::Allocate(std::size_t size) {
  void* block = TakeBlock(ClassSizeFor(size));
  ++FLive;
  return block;
}

inline char* TNodeArena::AllocateText(std::size_t size) {
  if (size > nodepool::MaxPooledSize) return AllocateLongText(size);
  return static_cast<char*>(TakeBlock(ClassSizeFor(size)));
}

// Node blocks outside any arena: pooled sizes from the node pool, larger
// ones from the heap.
namespace nodememory {
void* Allocate(std::size_t size);
void Release(void* block, std::size_t size) noexcept;
}  // namespace nodememory

}  // namespace icxml
