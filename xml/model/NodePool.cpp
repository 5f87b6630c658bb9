#include "xml/model/NodePool.h"

#include <atomic>
#include <iterator>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif
#endif

namespace icxml::nodepool {

std::atomic<slabmap::Leaf*> slabmap::Top[slabmap::TopSize] = {};

namespace {

constexpr std::size_t ClassCount = MaxPooledSize / Granule;

constexpr std::size_t ClassOf(std::size_t size) { return size == 0 ? 0 : (size - 1) / Granule; }
constexpr std::size_t ClassSize(std::size_t sizeClass) { return (sizeClass + 1) * Granule; }

// Slabs are carved from chunks taken from the heap a few megabytes at a
// time: one allocation for 32 slabs, without the heap's padding and
// bookkeeping around each. A large tree touches every page of its slabs,
// and on Linux the pages of a chunk after the first are made present 2 MB
// at a time (CarveSlab), which saves a page fault per 4 KB. The first
// chunk is left to faults, so a small document's process costs no more
// resident memory than the slabs it touches.
constexpr std::size_t ChunkSize = 8 * 1024 * 1024;
constexpr std::size_t LargePage = 2 * 1024 * 1024;
static_assert(ChunkSize % LargePage == 0 && LargePage % SlabSize == 0);

// What ended threads gave back, and every slab ever taken. Slabs stay
// listed here so that they remain reachable for the process's life.
struct Store {
  std::mutex lock;
  std::atomic<FreeBlock*> heads[ClassCount] = {};
  FreeBlock* tails[ClassCount] = {};  // valid while the list is not empty
  // Unused tails of slabs whose threads ended, for the next thread to carve.
  std::vector<std::pair<char*, std::size_t>> spareRegions;
  std::vector<void*> slabs;
  std::vector<void*> freeSlabs;  // given back whole, for the next taker
  char* chunkRest = nullptr;  // the part of the current chunk not yet carved
  char* chunkEnd = nullptr;
  std::size_t chunks = 0;
  std::atomic<std::size_t> slabBytes{0};
};

Store& TheStore() {
  // Never destroyed: static destructors that run later may still free nodes.
  static Store* store = new Store;
  return *store;
}

// Plain data, so it stays usable while the thread's other thread-local
// objects are destroyed.
struct ThreadLists {
  FreeBlock* heads[ClassCount];
  FreeBlock* tails[ClassCount];  // valid while the list is not empty
  std::ptrdiff_t balance;        // bytes handed out minus bytes taken back
  std::size_t handedOut;         // bytes handed out, ever
  char* bump;  // the unused rest of the thread's current slab
  char* bumpEnd;
  bool retired;  // the lists went to the store: work on the store from now on
};
thread_local ThreadLists Lists{};

// Hands the thread's lists and slab tail to the store when the thread ends.
struct Retirer {
  ~Retirer();
};

void EnsureRetirer() {
  thread_local Retirer retirer;
  (void)retirer;
}

void PushToStore(Store& store, std::size_t sizeClass, FreeBlock* first, FreeBlock* last) {
  FreeBlock* head = store.heads[sizeClass].load(std::memory_order_relaxed);
  SetNextFree(last, head);
  if (!head) store.tails[sizeClass] = last;
  store.heads[sizeClass].store(first, std::memory_order_relaxed);
}

Retirer::~Retirer() {
  Store& store = TheStore();
  std::lock_guard<std::mutex> guard(store.lock);
  for (std::size_t c = 0; c < ClassCount; ++c) {
    FreeBlock* first = Lists.heads[c];
    if (!first) continue;
    PushToStore(store, c, first, Lists.tails[c]);
    Lists.heads[c] = nullptr;
  }
  if (Lists.bumpEnd - Lists.bump >= static_cast<std::ptrdiff_t>(MaxPooledSize)) {
    try {
      store.spareRegions.emplace_back(Lists.bump, static_cast<std::size_t>(Lists.bumpEnd - Lists.bump));
    } catch (...) {
      // Without room to note it the tail stays unused; the slab is still listed.
    }
  }
  Lists.bump = Lists.bumpEnd = nullptr;
  Lists.retired = true;
}

// Notes a new slab in the map of slab addresses. The store's lock is held.
void NoteInMap(void* slab) {
  using namespace slabmap;
  const std::uintptr_t index = reinterpret_cast<std::uintptr_t>(slab) >> SlabShift;
  std::atomic<Leaf*>& top = Top[index >> LeafShift];
  Leaf* leaf = top.load(std::memory_order_relaxed);
  if (!leaf) {
    leaf = new Leaf{};  // kept for the process's life, like the slabs
    top.store(leaf, std::memory_order_release);
  }
  const std::uintptr_t bit = index & ((std::uintptr_t{1} << LeafShift) - 1);
  leaf->words[bit / 64].fetch_or(std::uint64_t{1} << (bit % 64), std::memory_order_release);
}

// A new slab from the current chunk, or from a new chunk when it is used
// up. The store's lock is held. Chunks are kept for the process's life,
// like the slabs carved from them.
void* CarveSlab(Store& store) {
  if (store.chunkRest == store.chunkEnd) {
    char* chunk = static_cast<char*>(::operator new(ChunkSize, std::align_val_t{LargePage}));
    ++store.chunks;
    store.chunkRest = chunk;
    store.chunkEnd = chunk + ChunkSize;
  }
  char* slab = store.chunkRest;
  store.chunkRest += SlabSize;
#if defined(__linux__)
  // Each large page's worth of slabs has its pages made present in one call
  // as its first slab is carved, rather than by a fault for every 4 KB.
  if (store.chunks > 1 && (reinterpret_cast<std::uintptr_t>(slab) & (LargePage - 1)) == 0)
    madvise(slab, LargePage, MADV_POPULATE_WRITE);  // only advice: may fail on older kernels
#endif
  return slab;
}

// A slab with its header naming the owner: one given back before, else a
// new one. The store's lock is held. The whole slab is the taker's to use.
void* TakeSlabLocked(Store& store, void* owner) {
  void* slab;
  if (!store.freeSlabs.empty()) {
    slab = store.freeSlabs.back();
    store.freeSlabs.pop_back();
  } else {
    store.slabs.reserve(store.slabs.size() + 1);  // may raise before the slab exists
    store.freeSlabs.reserve(store.slabs.size() + 1);  // so giving it back never allocates
    slab = CarveSlab(store);
    try {
      NoteInMap(slab);
    } catch (...) {
      store.chunkRest -= SlabSize;  // the slab goes back to its chunk
      throw;
    }
    store.slabs.push_back(slab);
    store.slabBytes.fetch_add(SlabSize, std::memory_order_relaxed);
  }
  MarkUsable(slab, SlabSize);
  *static_cast<void**>(slab) = owner;
  return slab;
}

// A fresh region of at least minSize bytes to carve blocks from: a spare
// tail that large, else a slab of the pool's own.
void NewRegion(Store& store, std::size_t minSize) {
  std::lock_guard<std::mutex> guard(store.lock);
  for (auto spare = store.spareRegions.rbegin(); spare != store.spareRegions.rend(); ++spare) {
    if (spare->second < minSize) continue;
    Lists.bump = spare->first;
    Lists.bumpEnd = spare->first + spare->second;
    store.spareRegions.erase(std::next(spare).base());
    return;
  }
  char* slab = static_cast<char*>(TakeSlabLocked(store, nullptr));
  Lists.bump = slab + SlabHeaderSize;
  Lists.bumpEnd = slab + SlabSize;
  MarkUnusable(Lists.bump, SlabSize - SlabHeaderSize);
}

// The thread has ended its use of the lists: every block goes through the
// store, and new blocks come from the heap.
void* AllocateRetired(std::size_t sizeClass) {
  Store& store = TheStore();
  {
    std::lock_guard<std::mutex> guard(store.lock);
    if (FreeBlock* block = store.heads[sizeClass].load(std::memory_order_relaxed)) {
      store.heads[sizeClass].store(NextFree(block), std::memory_order_relaxed);
      MarkUsable(block, ClassSize(sizeClass));
      return block;
    }
  }
  // A block of a slab of its own: released blocks must find a slab header.
  std::lock_guard<std::mutex> guard(store.lock);
  if (Lists.bumpEnd - Lists.bump < static_cast<std::ptrdiff_t>(ClassSize(sizeClass))) {
    char* slab = static_cast<char*>(TakeSlabLocked(store, nullptr));
    Lists.bump = slab + SlabHeaderSize;
    Lists.bumpEnd = slab + SlabSize;
    MarkUnusable(Lists.bump, SlabSize - SlabHeaderSize);
  }
  void* block = Lists.bump;
  Lists.bump += ClassSize(sizeClass);
  MarkUsable(block, ClassSize(sizeClass));
  return block;
}

// The thread's list for the class is empty: take what ended threads left,
// else carve a block from the current region.
void* Refill(std::size_t sizeClass) {
  if (Lists.retired) return AllocateRetired(sizeClass);
  EnsureRetirer();
  Store& store = TheStore();
  if (store.heads[sizeClass].load(std::memory_order_relaxed)) {
    std::lock_guard<std::mutex> guard(store.lock);
    if (FreeBlock* list = store.heads[sizeClass].load(std::memory_order_relaxed)) {
      store.heads[sizeClass].store(nullptr, std::memory_order_relaxed);
      Lists.heads[sizeClass] = NextFree(list);
      Lists.tails[sizeClass] = store.tails[sizeClass];
      MarkUsable(list, ClassSize(sizeClass));
      return list;
    }
  }
  const std::size_t size = ClassSize(sizeClass);
  if (static_cast<std::size_t>(Lists.bumpEnd - Lists.bump) < size) NewRegion(store, size);
  void* block = Lists.bump;
  Lists.bump += size;
  MarkUsable(block, size);
  return block;
}

}  // namespace

void* Allocate(std::size_t size) {
  if (size > MaxPooledSize) return ::operator new(size, std::align_val_t{Granule});
  const std::size_t sizeClass = ClassOf(size);
  void* block;
  if (FreeBlock* first = Lists.heads[sizeClass]) {
    Lists.heads[sizeClass] = NextFree(first);
    MarkUsable(first, ClassSize(sizeClass));
    block = first;
  } else {
    block = Refill(sizeClass);
  }
  Lists.balance += static_cast<std::ptrdiff_t>(ClassSize(sizeClass));
  Lists.handedOut += ClassSize(sizeClass);
  return block;
}

void Release(void* block, std::size_t size) noexcept {
  if (!block) return;
  if (size > MaxPooledSize) {
    ::operator delete(block, std::align_val_t{Granule});
    return;
  }
  const std::size_t sizeClass = ClassOf(size);
  auto* freed = static_cast<FreeBlock*>(block);
  MarkUnusable(freed, ClassSize(sizeClass));
  Lists.balance -= static_cast<std::ptrdiff_t>(ClassSize(sizeClass));
  if (Lists.retired) {
    Store& store = TheStore();
    std::lock_guard<std::mutex> guard(store.lock);
    PushToStore(store, sizeClass, freed, freed);
    return;
  }
  SetNextFree(freed, Lists.heads[sizeClass]);
  if (!Lists.heads[sizeClass]) {
    Lists.tails[sizeClass] = freed;
    // A thread that only frees must hand its lists over as well.
    EnsureRetirer();
  }
  Lists.heads[sizeClass] = freed;
}

std::ptrdiff_t ThreadBalance() noexcept { return Lists.balance; }

std::size_t ThreadHandedOut() noexcept { return Lists.handedOut; }

std::size_t SlabBytes() noexcept { return TheStore().slabBytes.load(std::memory_order_relaxed); }

void* TakeSlab(void* owner) {
  Store& store = TheStore();
  std::lock_guard<std::mutex> guard(store.lock);
  return TakeSlabLocked(store, owner);
}

void GiveBackSlab(void* slab) noexcept {
  MarkUnusable(static_cast<char*>(slab) + SlabHeaderSize, SlabSize - SlabHeaderSize);
  Store& store = TheStore();
  std::lock_guard<std::mutex> guard(store.lock);
  store.freeSlabs.push_back(slab);  // room was reserved when the slab was made
}

void CountHandedOut(std::size_t bytes) noexcept {
  Lists.balance += static_cast<std::ptrdiff_t>(bytes);
  Lists.handedOut += bytes;
}

void CountTakenBack(std::size_t bytes) noexcept { Lists.balance -= static_cast<std::ptrdiff_t>(bytes); }

}  // namespace icxml::nodepool
