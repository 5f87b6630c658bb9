#pragma once
// Memory for tree nodes.
//
// Trees are made of millions of small nodes that are made and freed in
// bulk. One heap allocation per node costs more than building the node, and
// the heap's bookkeeping adds to every node's size. The pool instead hands
// out blocks of a few fixed sizes, carved from large slabs, and keeps freed
// blocks on one free list per size, per thread, so making and freeing a node
// takes no lock and no search.
//
// A block may be freed on any thread: it joins that thread's list. When a
// thread ends, its lists go to a shared store that other threads draw from.
// Slabs are kept for the life of the process and their blocks are reused,
// the way a heap keeps what it was given back. Sizes above MaxPooledSize go
// to the general heap.
//
// Every slab is aligned to its size and begins with a header naming its
// owner: nil for the pool's own slabs, else the node arena (NodeArena.h)
// that took it. The pool also notes the address of every slab it ever took,
// so any address can be asked whether it lies in a slab: a node therefore
// finds its owner without any field of its own, wherever it was made (in a
// slab, on the heap, on the stack).
//
// In sanitizer builds the same code runs; memory that is not handed out (the
// untouched rest of a slab, freed blocks, slabs given back) is marked
// unusable, so any use of a freed node is reported.
#include <atomic>
#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define ICXML_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ICXML_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(ICXML_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif

namespace icxml::nodepool {

inline constexpr std::size_t Granule = 16;
// The largest block from slabs. Texts of up to this size (a paragraph of
// prose, most often) are node blocks too: from the heap, each would cost a
// heap allocation and a free apiece, as much as the rest of its node.
inline constexpr std::size_t MaxPooledSize = 768;
// Slabs are carved in this size from larger chunks of the heap, aligned to
// it (NodePool.cpp). The first Granule bytes are the slab's header.
inline constexpr std::size_t SlabSize = 256 * 1024;
inline constexpr std::size_t SlabHeaderSize = Granule;

// A block of at least size bytes, aligned for any node; raises
// std::bad_alloc like operator new.
void* Allocate(std::size_t size);
// Gives back a block from Allocate; size is the size it was asked for.
void Release(void* block, std::size_t size) noexcept;

// Bytes of pooled blocks this thread handed out minus those it took back
// (blocks freed by another thread count there). Sizes above MaxPooledSize
// are not counted.
std::ptrdiff_t ThreadBalance() noexcept;
// Bytes of pooled blocks this thread handed out so far, none taken back.
std::size_t ThreadHandedOut() noexcept;

// Bytes taken from the heap for slabs so far, by all threads together.
std::size_t SlabBytes() noexcept;

// Whole slabs for other owners. A slab given back is kept for the next
// taker, the pool included; its memory is already touched, so reusing it
// costs no page faults.
void* TakeSlab(void* owner);
void GiveBackSlab(void* slab) noexcept;
// The owner noted in the header of the slab that holds a pooled block.
inline void* SlabOwner(const void* block) noexcept {
  const auto slab = reinterpret_cast<std::uintptr_t>(block) & ~static_cast<std::uintptr_t>(SlabSize - 1);
  return *reinterpret_cast<void* const*>(slab);
}

// The map of slab addresses: one bit per possible slab of a 48-bit address
// space, in leaves made as slabs appear. Slabs are never given back to the
// heap, so a bit once set stays true.
namespace slabmap {
inline constexpr unsigned SlabShift = 18;  // log2(SlabSize)
inline constexpr unsigned LeafShift = 15;  // slabs per leaf: 2^15 bits
inline constexpr std::size_t LeafWords = (std::size_t{1} << LeafShift) / 64;
inline constexpr std::size_t TopSize = std::size_t{1} << (48 - SlabShift - LeafShift);
struct Leaf {
  std::atomic<std::uint64_t> words[LeafWords];
};
extern std::atomic<Leaf*> Top[TopSize];
}  // namespace slabmap
static_assert(SlabSize == std::size_t{1} << slabmap::SlabShift);

// Whether the address lies in a slab of the pool.
inline bool InSlab(const void* address) noexcept {
  using namespace slabmap;
  const std::uintptr_t slab = reinterpret_cast<std::uintptr_t>(address) >> SlabShift;
  const std::uintptr_t top = slab >> LeafShift;
  if (top >= TopSize) return false;
  const Leaf* leaf = Top[top].load(std::memory_order_acquire);
  if (!leaf) return false;
  const std::uintptr_t bit = slab & ((std::uintptr_t{1} << LeafShift) - 1);
  return (leaf->words[bit / 64].load(std::memory_order_relaxed) >> (bit % 64)) & 1;
}

// Whether two addresses lie in one slab-sized, slab-aligned region: when
// one of them is in a slab, so is the other, in the same slab.
inline bool SameSlabRegion(const void* a, const void* b) noexcept {
  return ((reinterpret_cast<std::uintptr_t>(a) ^ reinterpret_cast<std::uintptr_t>(b)) >> slabmap::SlabShift) == 0;
}

// The owner of the slab the address lies in; nil outside slabs.
inline void* OwnerOf(const void* address) noexcept { return InSlab(address) ? SlabOwner(address) : nullptr; }

// Sanitizer builds: marks memory that is not handed out, and memory handed
// out again. Nothing in other builds.
inline void MarkUnusable([[maybe_unused]] const void* memory, [[maybe_unused]] std::size_t size) noexcept {
#if defined(ICXML_ADDRESS_SANITIZER)
  ASAN_POISON_MEMORY_REGION(memory, size);
#endif
}
inline void MarkUsable([[maybe_unused]] const void* memory, [[maybe_unused]] std::size_t size) noexcept {
#if defined(ICXML_ADDRESS_SANITIZER)
  ASAN_UNPOISON_MEMORY_REGION(memory, size);
#endif
}

// The link of a free block, which is otherwise marked unusable.
struct FreeBlock {
  FreeBlock* next;
};
inline FreeBlock* NextFree(FreeBlock* block) noexcept {
  MarkUsable(block, sizeof(FreeBlock));
  FreeBlock* next = block->next;
  MarkUnusable(block, sizeof(FreeBlock));
  return next;
}
inline void SetNextFree(FreeBlock* block, FreeBlock* next) noexcept {
  MarkUsable(block, sizeof(FreeBlock));
  block->next = next;
  MarkUnusable(block, sizeof(FreeBlock));
}
// Counts blocks handed out and taken back by other owners of slabs in this
// thread's figures, so that ThreadBalance and ThreadHandedOut cover them.
void CountHandedOut(std::size_t bytes) noexcept;
void CountTakenBack(std::size_t bytes) noexcept;

}  // namespace icxml::nodepool
