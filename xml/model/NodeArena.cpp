/*
 * Hands out and takes back the memory of one document's nodes and their texts. Freed blocks go
 * onto a free list for their size class, while two counts decide when memory leaves the arena:
 * live nodes in FLive and blocks in use in each slab's header. Until Abandon, emptied slabs are
 * kept for reuse. After it, the release that brings FLive to 0 deletes the arena, so the arena
 * must come from new, and no member may be touched after such a call.
 */
#include "xml/model/NodeArena.h"

#include <new>

#include "xml/model/Node.h"

namespace icxml {

void* nodememory::Allocate(std::size_t size) { return nodepool::Allocate(size); }

void nodememory::Release(void* block, std::size_t size) noexcept {
  if (!block) return;
  if (size <= nodepool::MaxPooledSize) {
    if (TNodeArena* arena = static_cast<TNodeArena*>(nodepool::SlabOwner(block))) {
      arena->Release(block, size);
      return;
    }
  }
  nodepool::Release(block, size);
}

void TNodeArena::Forget(void* block) noexcept {
  // With the size unknown, only the first Granule bytes, the smallest possible block, surely
  // belong to this one.
  nodepool::MarkUnusable(block, Granule);
  --FLive;
  ReleasedFromSlab(block);
}

// A slab counts in the thread's pool figures as handed out whole while the
// arena holds it: blocks freed inside it stay the arena's.
void* TNodeArena::CarveFromNewSlab(std::size_t classSize) {
  FSlabs.reserve(FSlabs.size() + 1);  // may raise before the slab is taken
  char* slab = static_cast<char*>(nodepool::TakeSlab(this));
  // The block returned below is not counted yet; TakeBlock raises this to 1.
  SlabOf(slab)->live = 0;
  FSlabs.push_back(slab);
  nodepool::CountHandedOut(SlabRoom);
  FBump = slab + nodepool::SlabHeaderSize + classSize;
  FBumpEnd = slab + nodepool::SlabSize;
  nodepool::MarkUnusable(FBump, static_cast<std::size_t>(FBumpEnd - FBump));
  return slab + nodepool::SlabHeaderSize;
}

void TNodeArena::GiveBackSlab(void* slab) noexcept {
  nodepool::GiveBackSlab(slab);
  nodepool::CountTakenBack(SlabRoom);
}

void TNodeArena::PutBlock(void* block, std::size_t classSize) noexcept {
  // A size of 20 rounds up to class 24, which is list 24 / 8 - 1 = 2.
  FreeBlock*& head = FFree[classSize / Granule - 1];
  auto* freed = static_cast<FreeBlock*>(block);
  nodepool::MarkUnusable(freed, classSize);
  nodepool::SetNextFree(freed, head);
  head = freed;
}

void TNodeArena::Release(void* block, std::size_t size) noexcept {
  PutBlock(block, ClassSizeFor(size));
  // Must come before ReleasedFromSlab, which tests FLive and may delete the arena.
  --FLive;
  ReleasedFromSlab(block);
}

// FLive stays as it is: a node frees its text in its destructor, before its own block, so that
// node still keeps an abandoned arena alive.
void TNodeArena::ReleaseText(char* text, std::size_t size) noexcept {
  if (size > nodepool::MaxPooledSize) {
    ReleaseLongText(text);
    return;
  }
  PutBlock(text, ClassSizeFor(size));
  ReleasedFromSlab(text);
}

char* TNodeArena::AllocateLongText(std::size_t size) {
  auto* header = static_cast<LongText*>(::operator new(sizeof(LongText) + size));
  header->previous = nullptr;
  header->next = FLongTexts;
  if (FLongTexts) FLongTexts->previous = header;
  FLongTexts = header;
  return reinterpret_cast<char*>(header + 1);
}

void TNodeArena::ReleaseLongText(char* text) noexcept {
  LongText* header = reinterpret_cast<LongText*>(text) - 1;
  // Without a previous entry the text is the list's head, so the head moves on.
  if (header->previous)
    header->previous->next = header->next;
  else
    FLongTexts = header->next;
  if (header->next) header->next->previous = header->previous;
  ::operator delete(header);
}

void TNodeArena::FreeLongTexts() noexcept {
  while (LongText* header = FLongTexts) {
    FLongTexts = header->next;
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

void TNodeArena::GiveBackEmptySlabs(void* only) noexcept {
  std::size_t kept = 0;
  for (void* slab : FSlabs) {
    // Kept slabs slide down in place: with live counts 2, 0, 1 and only null, the second goes back
    // and the third moves to index 1.
    if (SlabOf(slab)->live == 0 && (!only || slab == only))
      GiveBackSlab(slab);
    else
      FSlabs[kept++] = slab;
  }
  FSlabs.resize(kept);
}

TNodeArena::~TNodeArena() {
  for (void* slab : FSlabs) GiveBackSlab(slab);
  FreeLongTexts();
}

void TNodeArena::DropAll() noexcept {
  for (void* slab : FSlabs) GiveBackSlab(slab);
  FreeLongTexts();
  FSlabs.clear();
  // Bump range and free lists point into the returned slabs; once cleared, the next block takes a
  // new slab.
  FBump = FBumpEnd = nullptr;
  for (FreeBlock*& head : FFree) head = nullptr;
  FLive = 0;
  FTreeMembers = FForeignMembers = 0;
}

void TNodeArena::Abandon() noexcept {
  FAbandoned = true;
  if (FLive == 0) {
    delete this;
    return;
  }
  // Slabs that emptied before FAbandoned was set were kept, and no later release would return them
  // singly.
  GiveBackEmptySlabs(nullptr);
}

}  // namespace icxml
