/*
 * Hands out and takes back the memory of a document's nodes and texts, mostly from slabs the arena
 * holds. A freed node finds its arena through the owner recorded in its slab, and its block goes
 * on a free list for its size class; the longest texts live on the heap in a linked list instead.
 * Each slab counts its live blocks, texts included, while FLive follows node blocks only. After
 * Abandon the arena lasts until its last node is released, then deletes itself.
 */
#include "xml/model/NodeArena.h"

#include <new>

#include "xml/model/Node.h"

namespace icxml {

void* nodememory::Allocate(std::size_t size) { return nodepool::Allocate(size); }

void nodememory::Release(void* block, std::size_t size) noexcept {
  if (!block) return;
  // The size is tested first because only a block of pooled size lies in a slab whose owner can be
  // looked up.
  if (size <= nodepool::MaxPooledSize) {
    if (TNodeArena* arena = static_cast<TNodeArena*>(nodepool::SlabOwner(block))) {
      arena->Release(block, size);
      return;
    }
  }
  nodepool::Release(block, size);
}

// With the block's size unknown, it joins no free list and just one granule is marked, but both
// counts still drop.
void TNodeArena::Forget(void* block) noexcept {
  nodepool::MarkUnusable(block, Granule);
  --FLive;
  ReleasedFromSlab(block);
}

// A slab counts in the thread's pool figures as handed out whole while the
// arena holds it: blocks freed inside it stay the arena's.
void* TNodeArena::CarveFromNewSlab(Region& region, std::size_t classSize) {
  FSlabs.reserve(FSlabs.size() + 1);  // may raise before the slab is taken
  char* slab = static_cast<char*>(nodepool::TakeSlab(this));
  SlabOf(slab)->live = 0;
  FSlabs.push_back(slab);
  nodepool::CountHandedOut(SlabRoom);
  region.bump = slab + nodepool::SlabHeaderSize + classSize;
  region.end = slab + nodepool::SlabSize;
  nodepool::MarkUnusable(region.bump, static_cast<std::size_t>(region.end - region.bump));
  return slab + nodepool::SlabHeaderSize;
}

void TNodeArena::GiveBackSlab(void* slab) noexcept {
  nodepool::GiveBackSlab(slab);
  nodepool::CountTakenBack(SlabRoom);
}

void TNodeArena::Put(FreeBlock*& freeList, void* block, std::size_t classSize) noexcept {
  auto* freed = static_cast<FreeBlock*>(block);
  nodepool::MarkUnusable(freed, classSize);
  nodepool::SetNextFree(freed, freeList);
  freeList = freed;
}

void TNodeArena::Release(void* block, std::size_t size) noexcept {
  const std::size_t classSize = ClassSizeFor(size);
  Put(SmallFreeList(classSize), block, classSize);
  // Lowered before ReleasedFromSlab, which tests it for zero and may delete the arena, so that
  // call has to come last.
  --FLive;
  ReleasedFromSlab(block);
}

// FLive stays as it is here: a text leaves only its slab's count.
void TNodeArena::ReleaseText(char* text, std::size_t size) noexcept {
  if (size > MaxSlabText) {
    ReleaseHeapText(text);
    return;
  }
  if (size > nodepool::MaxPooledSize) {
    const std::size_t classSize = LongClassSize(size);
    Put(LongFreeList(classSize), text, classSize);
  } else {
    const std::size_t classSize = ClassSizeFor(size);
    Put(SmallFreeList(classSize), text, classSize);
  }
  ReleasedFromSlab(text);
}

char* TNodeArena::AllocateLongText(std::size_t size) {
  if (size > MaxSlabText) return AllocateHeapText(size);
  const std::size_t classSize = LongClassSize(size);
  return static_cast<char*>(Take(LongFreeList(classSize), FLong, classSize));
}

char* TNodeArena::AllocateHeapText(std::size_t size) {
  auto* header = static_cast<HeapText*>(::operator new(sizeof(HeapText) + size));
  header->previous = nullptr;
  header->next = FHeapTexts;
  if (FHeapTexts) FHeapTexts->previous = header;
  FHeapTexts = header;
  return reinterpret_cast<char*>(header + 1);
}

void TNodeArena::ReleaseHeapText(char* text) noexcept {
  // The header lies directly before the text, so stepping back one HeapText finds the links
  // without a search.
  HeapText* header = reinterpret_cast<HeapText*>(text) - 1;
  if (header->previous)
    header->previous->next = header->next;
  else
    FHeapTexts = header->next;
  if (header->next) header->next->previous = header->previous;
  ::operator delete(header);
}

void TNodeArena::FreeHeapTexts() noexcept {
  while (HeapText* header = FHeapTexts) {
    FHeapTexts = header->next;
    ::operator delete(header);
  }
}

// An abandoned arena makes no more blocks, so a slab whose last block went
// goes back at once; its free blocks on the lists are never used again.
void TNodeArena::ReleasedFromSlab(void* block) noexcept {
  SlabHeader* slab = SlabOf(block);
  --slab->live;
  if (!FAbandoned) return;
  if (FLive == 0) {
    delete this;
    return;
  }
  if (slab->live == 0) GiveBackEmptySlabs(slab);
}

// Null means every empty slab. With live counts 2, 0, 0 and the third slab passed, the first two
// stay; with null only the first does.
void TNodeArena::GiveBackEmptySlabs(void* only) noexcept {
  std::size_t kept = 0;
  for (void* slab : FSlabs) {
    if (SlabOf(slab)->live == 0 && (!only || slab == only))
      GiveBackSlab(slab);
    else
      FSlabs[kept++] = slab;
  }
  FSlabs.resize(kept);
}

TNodeArena::~TNodeArena() {
  for (void* slab : FSlabs) GiveBackSlab(slab);
  FreeHeapTexts();
}

void TNodeArena::DropAll() noexcept {
  for (void* slab : FSlabs) GiveBackSlab(slab);
  FreeHeapTexts();
  FSlabs.clear();
  FSmall = FLong = Region{};
  // These lists point into the slabs just given back, so a head left set would hand out memory the
  // arena no longer holds.
  for (FreeBlock*& head : FFree) head = nullptr;
  for (FreeBlock*& head : FLongFree) head = nullptr;
  FLive = 0;
  FTreeMembers = FForeignMembers = 0;
}

// The caller must not touch the arena afterwards, as it may already be gone.
void TNodeArena::Abandon() noexcept {
  FAbandoned = true;
  if (FLive == 0) {
    delete this;
    return;
  }
  GiveBackEmptySlabs(nullptr);
}

}  // namespace icxml
