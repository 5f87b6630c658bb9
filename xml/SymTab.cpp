/*
 * Stores texts with a code and finds them again by number, ignoring the case of ASCII letters. Add
 * copies the text into a chunk and appends an entry to its hash bucket; the index it returns
 * encodes bucket and position and stays valid, since entries do not move. Lookup tries a cache
 * before it scans the bucket, and returns -1 for an unknown text. Lookups fill the caches although
 * they are const, so concurrent ones need a lock.
 */
#include "xml/SymTab.h"

#include <cstring>

#include "rtl/Format.h"
#include "xml/Errors.h"

namespace icxml {

namespace {

constexpr std::size_t ChunkSize = 256 * 1024;

inline unsigned char Fold(char c) {
  auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') ? static_cast<unsigned char>(u - 32) : u;
}

// The caller must have compared the lengths, as b.size() characters are read from a.
bool EqualFolded(const char* a, std::string_view b) {
  for (std::size_t i = 0; i < b.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

}  // namespace

TSymTab::TSymTab() : Cache(64, -1) {
  for (std::int32_t& i : SingleCache) i = -1;
}
TSymTab::~TSymTab() = default;

std::uint16_t TSymTab::Hash(std::string_view text) {
  // Each step shifts the hash by four bits, so in 16 bits only the last four
  // characters are left: the loop over the whole text reduces to them.
  std::size_t from = text.size() > 4 ? text.size() - 4 : 0;
  // "ab" and "AB" both give 65 * 16 + 66 = 1106. Long texts with the same ending collide, so a
  // match is always confirmed by length and text.
  std::uint16_t h = 0;
  for (std::size_t i = from; i < text.size(); ++i) h = static_cast<std::uint16_t>(h * 16 + Fold(text[i]));
  return h;
}

std::int32_t TSymTab::ScanBucket(std::string_view text, int bucket) const {
  const Bucket& b = Buckets[bucket];
  for (std::int32_t pos = 0; pos < b.Count; ++pos) {
    const Entry& e = b.Blocks[static_cast<std::size_t>(pos >> BlockShift)][pos & (BlockSize - 1)];
    // Position 2 in bucket 82 gives 82 + 512 = 594. Scanning upwards makes the earliest of equal
    // texts win.
    if (e.Length == text.size() && EqualFolded(e.Text, text)) return bucket + 256 * pos;
  }
  return -1;
}

std::int32_t TSymTab::Lookup(std::string_view text) const {
  if (text.size() == 1) {
    std::int32_t& single = SingleCache[Fold(text[0])];
    // A miss leaves -1 here, so a text added later is still found.
    if (single < 0) single = ScanBucket(text, BucketOf(text));
    return single;
  }
  std::uint16_t h = Hash(text);
  std::size_t mask = Cache.size() - 1;
  // Ends at an empty slot, which exists because Remember keeps at least half the slots free.
  for (std::size_t slot = h & mask;; slot = (slot + 1) & mask) {
    std::int32_t idx = Cache[slot];
    if (idx < 0) break;
    const Entry& e = At(idx);
    if (e.Length == text.size() && EqualFolded(e.Text, text)) return idx;
  }
  std::int32_t found = ScanBucket(text, h % BucketCount);
  if (found >= 0) Remember(h, found);
  return found;
}

void TSymTab::Remember(std::uint16_t hash, std::int32_t index) const {
  // With 64 slots the 33rd entry doubles the table. The mask then changes, so each index is placed
  // anew by the hash of its text.
  if ((CacheUsed + 1) * 2 > Cache.size()) {
    std::vector<std::int32_t> old(Cache.size() * 2, -1);
    old.swap(Cache);
    std::size_t mask = Cache.size() - 1;
    for (std::int32_t idx : old) {
      if (idx < 0) continue;
      const Entry& e = At(idx);
      std::size_t slot = Hash(std::string_view(e.Text, e.Length)) & mask;
      while (Cache[slot] >= 0) slot = (slot + 1) & mask;
      Cache[slot] = idx;
    }
  }
  std::size_t mask = Cache.size() - 1;
  std::size_t slot = hash & mask;
  while (Cache[slot] >= 0) slot = (slot + 1) & mask;
  Cache[slot] = index;
  ++CacheUsed;
}

const char* TSymTab::CopyText(std::string_view text) {
  std::size_t need = text.size() + 1;
  if (need > ChunkLeft) {
    // Texts longer than a quarter chunk get a block of their own, so a long
    // text never wastes the rest of the current chunk.
    if (need > ChunkSize / 4) {
      // ChunkPos still points into the earlier chunk, which goes on being filled.
      Chunks.emplace_back(new char[need]);
      char* p = Chunks.back().get();
      std::memcpy(p, text.data(), text.size());
      p[text.size()] = 0;
      ArenaBytes += need;
      return p;
    }
    Chunks.emplace_back(new char[ChunkSize]);
    ChunkPos = Chunks.back().get();
    ChunkLeft = ChunkSize;
    ArenaBytes += ChunkSize;
  }
  char* p = ChunkPos;
  std::memcpy(p, text.data(), text.size());
  p[text.size()] = 0;
  ChunkPos += need;
  ChunkLeft -= need;
  return p;
}

std::int32_t TSymTab::Add(std::string_view text, std::int32_t code) {
  int bucket = BucketOf(text);
  Bucket& b = Buckets[bucket];
  // Checked before any change, so a refused text leaves the table as it was.
  if (b.Count >= MaxEntriesPerBucket)
    throw EIcXMLParserError(rtl::Format("Too many tokens: a symbol-table bucket holds at most %d entries.",
                                        {MaxEntriesPerBucket}));
  std::int32_t pos = b.Count;
  // A block is added whenever the position reaches a multiple of BlockSize, so the last block is
  // the one to fill.
  if ((pos & (BlockSize - 1)) == 0) b.Blocks.emplace_back(new Entry[BlockSize]);
  Entry& e = b.Blocks.back()[pos & (BlockSize - 1)];
  e.Text = CopyText(text);
  e.Length = static_cast<std::uint32_t>(text.size());
  e.Code = code;
  ++b.Count;
  return bucket + 256 * pos;
}

std::size_t TSymTab::MemoryUsed() const {
  std::size_t n = ArenaBytes + Cache.size() * sizeof(std::int32_t);
  for (const Bucket& b : Buckets) n += b.Blocks.size() * (BlockSize * sizeof(Entry) + sizeof(void*));
  return n;
}

}  // namespace icxml
