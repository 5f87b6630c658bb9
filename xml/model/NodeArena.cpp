#include "xml/model/NodeArena.h"

#include <new>

#include "xml/model/Node.h"

namespace icxml {

#if defined(ICXML_NODES_ON_PLAIN_HEAP)

struct TNodeArena::BlockHeader {
  TNodeArena* owner;
  BlockHeader* prev;
  BlockHeader* next;
  std::size_t size;
};
static_assert(sizeof(TNodeArena::BlockHeader) % nodepool::Granule == 0);

namespace {
using Header = TNodeArena::BlockHeader;
Header* HeaderOf(const void* block) {
  return reinterpret_cast<Header*>(const_cast<char*>(static_cast<const char*>(block)) - sizeof(Header));
}
}  // namespace

void* nodememory::Allocate(std::size_t size) {
  auto* header = static_cast<Header*>(::operator new(sizeof(Header) + size));
  *header = Header{nullptr, nullptr, nullptr, size};
  return header + 1;
}

void nodememory::Release(void* block, std::size_t size) noexcept {
  if (!block) return;
  if (TNodeArena* arena = TNodeArena::OfBlock(block)) {
    arena->Release(block, size);
    return;
  }
  ::operator delete(HeaderOf(block));
}

TNodeArena* TNodeArena::OfBlock(const void* block) noexcept { return HeaderOf(block)->owner; }

void* TNodeArena::Allocate(std::size_t size) {
  auto* header = static_cast<BlockHeader*>(::operator new(sizeof(BlockHeader) + size));
  *header = BlockHeader{this, nullptr, FBlocks, size};
  if (FBlocks) FBlocks->prev = header;
  FBlocks = header;
  ++FLive;
  FLiveBytes += ClassSizeFor(size);
  nodepool::CountHandedOut(ClassSizeFor(size));
  return header + 1;
}

void TNodeArena::Release(void* block, std::size_t size) noexcept {
  BlockHeader* header = HeaderOf(block);
  if (header->prev)
    header->prev->next = header->next;
  else
    FBlocks = header->next;
  if (header->next) header->next->prev = header->prev;
  ::operator delete(header);
  --FLive;
  FLiveBytes -= ClassSizeFor(size);
  nodepool::CountTakenBack(ClassSizeFor(size));
  if (FAbandoned && FLive == 0) delete this;
}

bool TNodeArena::Keeps(std::size_t) noexcept { return true; }

void TNodeArena::Forget(void* block) noexcept { Release(block, HeaderOf(block)->size); }

void TNodeArena::FreeAllBlocks() noexcept {
  ReleaseKeptText();
  for (BlockHeader* header = FBlocks; header;) {
    BlockHeader* next = header->next;
    ::operator delete(header);
    header = next;
  }
  FBlocks = nullptr;
}

TNodeArena::~TNodeArena() { FreeAllBlocks(); }

void TNodeArena::DropAll() noexcept {
  for (TIcXMLNode* node : FHeapText) node->FreeHeapText();
  FHeapText.clear();
  FreeAllBlocks();
  nodepool::CountTakenBack(FLiveBytes);
  FLive = FLinked = FCrossing = FLiveBytes = 0;
  FForeignMembers = 0;
}

#else

void* nodememory::Allocate(std::size_t size) { return nodepool::Allocate(size); }

void nodememory::Release(void* block, std::size_t size) noexcept {
  if (!block) return;
  if (size <= nodepool::MaxPooledSize) {
    if (TNodeArena* arena = TNodeArena::OfBlock(block)) {
      arena->Release(block, size);
      return;
    }
  }
  nodepool::Release(block, size);
}

void TNodeArena::Forget(void* block) noexcept {
  --FLive;
  ReleasedFromSlab(block);
}

// A slab counts in the thread's pool figures as handed out whole while the
// arena holds it: blocks freed inside it stay the arena's.
void* TNodeArena::CarveFromNewSlab(std::size_t classSize) {
  FSlabs.reserve(FSlabs.size() + 1);  // may raise before the slab is taken
  char* slab = static_cast<char*>(nodepool::TakeSlab(this));
  SlabOf(slab)->live = 0;
  FSlabs.push_back(slab);
  nodepool::CountHandedOut(SlabRoom);
  FBump = slab + nodepool::SlabHeaderSize + classSize;
  FBumpEnd = slab + nodepool::SlabSize;
  return slab + nodepool::SlabHeaderSize;
}

void TNodeArena::GiveBackSlab(void* slab) noexcept {
  nodepool::GiveBackSlab(slab);
  nodepool::CountTakenBack(SlabRoom);
}

void TNodeArena::Release(void* block, std::size_t size) noexcept {
  const std::size_t classSize = ClassSizeFor(size);
  FreeBlock*& head = FFree[classSize / nodepool::Granule - 1];
  auto* freed = static_cast<FreeBlock*>(block);
  freed->next = head;
  head = freed;
  --FLive;
  ReleasedFromSlab(block);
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
    if (SlabOf(slab)->live == 0 && (!only || slab == only))
      GiveBackSlab(slab);
    else
      FSlabs[kept++] = slab;
  }
  FSlabs.resize(kept);
}

TNodeArena::~TNodeArena() {
  for (void* slab : FSlabs) GiveBackSlab(slab);
  ReleaseKeptText();
}

void TNodeArena::DropAll() noexcept {
  // The listed nodes lie all over the slabs: each is fetched a few nodes
  // ahead, so that the misses overlap instead of coming one by one.
  constexpr std::size_t Ahead = 8;
  const std::size_t count = FHeapText.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (i + Ahead < count) __builtin_prefetch(FHeapText[i + Ahead], 1);
    FHeapText[i]->FreeHeapText();
  }
  FHeapText.clear();
  ReleaseKeptText();
  for (void* slab : FSlabs) GiveBackSlab(slab);
  FSlabs.clear();
  FBump = FBumpEnd = nullptr;
  for (FreeBlock*& head : FFree) head = nullptr;
  FLive = FLinked = FCrossing = 0;
  FForeignMembers = 0;
}

#endif

// Sanitizer builds give every kept text a block of its own, so that reads
// past its end are seen; otherwise a text longer than a quarter of a slab
// gets one, and the rest fill slabs taken from the node pool, whose memory
// has been touched before. Such a slab counts in the thread's pool figures
// as handed out whole, as the arena's node slabs do.

const char* TNodeArena::KeepTextInNewPlace(std::string_view text) {
#if !defined(ICXML_NODES_ON_PLAIN_HEAP)
  if (text.size() <= SlabRoom / 4) {
    FTextSlabs.reserve(FTextSlabs.size() + 1);  // may raise before the slab is taken
    char* slab = static_cast<char*>(nodepool::TakeSlab(this));
    FTextSlabs.push_back(slab);
    nodepool::CountHandedOut(SlabRoom);
    FTextBump = slab + nodepool::SlabHeaderSize;
    FTextEnd = slab + nodepool::SlabSize;
    return KeepText(text);
  }
#endif
  FOwnTexts.reserve(FOwnTexts.size() + 1);
  FOwnTexts.push_back(std::make_unique_for_overwrite<char[]>(text.size()));
  std::memcpy(FOwnTexts.back().get(), text.data(), text.size());
  return FOwnTexts.back().get();
}

void TNodeArena::ReleaseKeptText() noexcept {
  for (void* slab : FTextSlabs) {
    nodepool::GiveBackSlab(slab);
    nodepool::CountTakenBack(SlabRoom);
  }
  FTextSlabs.clear();
  FOwnTexts.clear();
  FTextBump = FTextEnd = nullptr;
}

void TNodeArena::NoteHeapText(TIcXMLNode* node, std::uint32_t& slot, bool holdsHeap) {
  if (holdsHeap) {
    FHeapText.push_back(node);
    slot = static_cast<std::uint32_t>(FHeapText.size());
    return;
  }
  // Swap the last listed node into the place being emptied.
  TIcXMLNode* last = FHeapText.back();
  FHeapText[slot - 1] = last;
  last->FHeapSlot = slot;
  FHeapText.pop_back();
  slot = 0;
}

void TNodeArena::Abandon() noexcept {
  FAbandoned = true;
  if (FLive == 0) {
    delete this;
    return;
  }
#if !defined(ICXML_NODES_ON_PLAIN_HEAP)
  GiveBackEmptySlabs(nullptr);
#endif
}

}  // namespace icxml
