#include "xml/parse/SymTab.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "rtl/Format.h"
#include "xml/text/Errors.h"

namespace icxml {

namespace {

inline unsigned char Fold(char c) {
  auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') ? static_cast<unsigned char>(u - 32) : u;
}

// Equal without regard to ASCII letter case, and of the same length (a is
// zero-terminated).
bool EqualFolded(const char* a, std::string_view b) {
  for (std::size_t i = 0; i < b.size(); ++i)
    if (a[i] == 0 || Fold(a[i]) != Fold(b[i])) return false;
  return a[b.size()] == 0;
}

// Hash and equality of texts without regard to ASCII letter case.
struct FoldHash {
  std::size_t operator()(std::string_view s) const noexcept {
    std::uint64_t h = 1469598103934665603ull;
    for (char c : s) h = (h ^ Fold(c)) * 1099511628211ull;
    return static_cast<std::size_t>(h);
  }
};
struct FoldEqual {
  bool operator()(std::string_view a, std::string_view b) const noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (Fold(a[i]) != Fold(b[i])) return false;
    return true;
  }
};

}  // namespace

struct TSymTab::BucketIndex {
  std::unordered_map<std::string_view, std::int32_t, FoldHash, FoldEqual> First;
  std::int32_t Covered = 0;  // entries 0 .. Covered - 1 are in First
};

TSymTab::TSymTab() : Cache(64, -1) {
  for (std::int32_t& i : SingleCache) i = -1;
}
TSymTab::~TSymTab() = default;

std::uint16_t TSymTab::Hash(std::string_view text) {
  // Each step shifts the hash by four bits, so in 16 bits only the last four
  // characters are left: the loop over the whole text reduces to them.
  std::size_t from = text.size() > 4 ? text.size() - 4 : 0;
  std::uint16_t h = 0;
  for (std::size_t i = from; i < text.size(); ++i) h = static_cast<std::uint16_t>(h * 16 + Fold(text[i]));
  return h;
}

bool TSymTab::EntryEquals(std::int32_t index, std::string_view text) const { return EqualFolded(TextOf(index), text); }

std::int32_t TSymTab::ScanBucket(std::string_view text, int bucket) const {
  const Bucket& b = Buckets[bucket];
  if (b.Count > IndexedBucketSize) {
    std::unique_ptr<BucketIndex>& index = Indexes[bucket];
    if (!index) index = std::make_unique<BucketIndex>();
    for (; index->Covered < b.Count; ++index->Covered) {
      const std::int32_t pos = index->Covered;
      const Entry& e = EntryAt(b, pos);
      index->First.try_emplace(std::string_view(TextAt(e.Handle)), bucket + 256 * pos);  // the first one stays
    }
    auto it = index->First.find(text);
    return it == index->First.end() ? -1 : it->second;
  }
  for (std::int32_t pos = 0; pos < b.Count; ++pos) {
    const Entry& e = EntryAt(b, pos);
    if (EqualFolded(TextAt(e.Handle), text)) return bucket + 256 * pos;
  }
  return -1;
}

std::int32_t TSymTab::Lookup(std::string_view text) const {
  if (text.size() == 1) {
    std::int32_t& single = SingleCache[Fold(text[0])];
    if (single < 0) single = ScanBucket(text, BucketOf(text));
    return single;
  }
  // The cache is keyed by a full hash of the folded text: the 16-bit table
  // hash keeps only four characters and would pile similar names into one
  // probe chain.
  std::size_t h = FoldHash{}(text);
  std::size_t mask = Cache.size() - 1;
  for (std::size_t slot = h & mask;; slot = (slot + 1) & mask) {
    std::int32_t idx = Cache[slot];
    if (idx < 0) break;
    if (EntryEquals(idx, text)) return idx;
  }
  std::int32_t found = ScanBucket(text, BucketOf(text));
  if (found >= 0) Remember(h, found);
  return found;
}

void TSymTab::Remember(std::size_t hash, std::int32_t index) const {
  if ((CacheUsed + 1) * 2 > Cache.size()) {
    std::vector<std::int32_t> old(Cache.size() * 2, -1);
    old.swap(Cache);
    std::size_t mask = Cache.size() - 1;
    for (std::int32_t idx : old) {
      if (idx < 0) continue;
      std::size_t slot = FoldHash{}(TextOf(idx)) & mask;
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

std::uint32_t TSymTab::NewChunk(std::size_t size) {
  if (Chunks.size() >= MaxChunks)
    throw EIcXMLParserError(rtl::Format("Too much token text: the symbol table holds at most %d MiB of it.",
                                        {static_cast<int>((MaxChunks * ChunkSize) >> 20)}));
  Chunks.emplace_back(new char[size]);
  ArenaBytes += size;
  return static_cast<std::uint32_t>(Chunks.size() - 1);
}

std::uint32_t TSymTab::CopyText(std::string_view text) {
  std::size_t need = text.size() + 1;
  char* p;
  std::uint32_t handle;
  if (need > ChunkSize / 4) {
    // A long text gets a chunk of its own, so it never wastes the rest of
    // the current one.
    std::uint32_t chunk = NewChunk(need);
    p = Chunks[chunk].get();
    handle = chunk << ChunkShift;
  } else {
    if (need > CurrentSize - ChunkUsed) {
      // Chunks start small and double up to ChunkSize, so that a short parse
      // (an entity's replacement text) does not pay for a large block.
      CurrentSize = CurrentSize == 0 ? FirstChunkSize : std::min(ChunkSize, CurrentSize * 2);
      while (CurrentSize < need) CurrentSize *= 2;
      Current = NewChunk(CurrentSize);
      ChunkUsed = 0;
    }
    p = Chunks[Current].get() + ChunkUsed;
    handle = (Current << ChunkShift) | static_cast<std::uint32_t>(ChunkUsed);
    ChunkUsed += need;
  }
  std::memcpy(p, text.data(), text.size());
  p[text.size()] = 0;
  return handle;
}

std::int32_t TSymTab::Add(std::string_view text, std::int32_t code) {
  int bucket = BucketOf(text);
  Bucket& b = Buckets[bucket];
  if (b.Count >= MaxEntriesPerBucket)
    throw EIcXMLParserError(
        rtl::Format("Too many tokens: a symbol-table bucket holds at most %d entries.", {MaxEntriesPerBucket}));
  const std::uint32_t handle = CopyText(text);
  const std::int32_t pos = b.Count;
  Entry* e;
  if (pos < HeadSize) {
    e = &b.Head[pos];
  } else {
    const std::int32_t at = pos - HeadSize;
    if ((at & (BlockSize - 1)) == 0) {
      std::unique_ptr<Entry[]> block(new Entry[BlockSize]);
      b.Blocks.push_back(std::move(block));
    }
    e = &b.Blocks.back()[at & (BlockSize - 1)];
  }
  e->Handle = handle;
  e->Code = code;
  ++b.Count;
  return bucket + 256 * pos;
}

namespace {

// A hash of the exact bytes, eight at a time (names are mostly short).
std::size_t ExactHash(std::string_view s) {
  std::uint64_t h = s.size() * 0x9E3779B97F4A7C15ull;
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  if (i < s.size()) {
    // The last one to seven bytes, read in fixed-size pieces so that no
    // variable-length copy is called.
    const char* p = s.data() + i;
    const std::size_t rest = s.size() - i;
    std::uint64_t w = 0;
    int shift = 0;
    if (rest & 4) {
      std::uint32_t v;
      std::memcpy(&v, p, 4);
      w = v;
      p += 4;
      shift = 32;
    }
    if (rest & 2) {
      std::uint16_t v;
      std::memcpy(&v, p, 2);
      w |= static_cast<std::uint64_t>(v) << shift;
      p += 2;
      shift += 16;
    }
    if (rest & 1) w |= static_cast<std::uint64_t>(static_cast<unsigned char>(*p)) << shift;
    h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
  }
  h ^= h >> 29;
  return static_cast<std::size_t>(h);
}

}  // namespace

std::int32_t TSymTab::Intern(std::string_view text, std::int32_t code) {
  if ((InternedUsed + 1) * 2 > Interned.size()) {
    std::vector<InternSlot> old(Interned.empty() ? 256 : Interned.size() * 2);
    old.swap(Interned);
    const std::size_t mask = Interned.size() - 1;
    for (const InternSlot& e : old) {
      if (!e.Text) continue;
      std::size_t slot = ExactHash(std::string_view(e.Text, e.Size)) & mask;
      while (Interned[slot].Text) slot = (slot + 1) & mask;
      Interned[slot] = e;
    }
  }
  const std::size_t mask = Interned.size() - 1;
  std::size_t slot = ExactHash(text) & mask;
  for (; Interned[slot].Text; slot = (slot + 1) & mask) {
    const InternSlot& e = Interned[slot];
    if (e.Size == text.size() && e.Code == code && std::memcmp(e.Text, text.data(), text.size()) == 0) return e.Index;
  }
  const std::int32_t idx = Add(text, code);
  Interned[slot] = InternSlot{TextOf(idx), static_cast<std::uint32_t>(text.size()), code, idx};
  ++InternedUsed;
  return idx;
}

std::size_t TSymTab::MemoryUsed() const {
  std::size_t n = ArenaBytes + Cache.size() * sizeof(std::int32_t) + Interned.size() * sizeof(InternSlot);
  for (const Bucket& b : Buckets) n += b.Blocks.size() * (BlockSize * sizeof(Entry) + sizeof(void*));
  return n;
}

}  // namespace icxml
