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
// that took it. A pooled block therefore finds its owner without any field
// of its own.
#include <cstddef>
#include <cstdint>

namespace icxml::nodepool {

inline constexpr std::size_t Granule = 16;
inline constexpr std::size_t MaxPooledSize = 256;
// Slabs are taken from the heap in this size, aligned to it. The first
// Granule bytes are the slab's header.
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
// Counts blocks handed out and taken back by other owners of slabs in this
// thread's figures, so that ThreadBalance and ThreadHandedOut cover them.
void CountHandedOut(std::size_t bytes) noexcept;
void CountTakenBack(std::size_t bytes) noexcept;

}  // namespace icxml::nodepool
