#pragma once
// The symbol table of the lexer and the token record.
//
// Every markup keyword and the text of every name, literal and character-data
// token scanned during one parse is interned here; tokens then refer to the
// table's copy of their text, so copying a token never copies text. Nothing is
// removed until the table is destroyed at the end of the parse.
//
// Layout: 211 buckets, each an ordered list of entries; the table index of an
// entry packs its bucket (0..210) into the low 8 bits and its position in the
// bucket's list above them (index = bucket + 256 * position). Entry texts live
// in a chunked arena owned by the table (no allocation per entry), and the
// entries themselves, 8 bytes each, in blocks per bucket, so
// neither texts nor entries ever move while the table lives.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace icxml {

// Token codes. 0..255 stand for a single character of that byte value.
enum TTokenCode : std::int32_t {
  tkCommentStart = 256,       // "<!--"
  tkPIStart = 257,            // "<?"
  tkCDataStart = 258,         // "<![CDATA["
  tkXMLDeclStart = 259,       // "<?xml"
  tkDoctypeStart = 260,       // "<!DOCTYPE"
  tkTagStart = 261,           // "<"
  tkTagEnd = 262,             // ">"
  tkEmptyTagEnd = 263,        // "/>"
  tkEndTagStart = 264,        // "</"
  tkElementDeclStart = 265,   // "<!ELEMENT"
  tkAttListDeclStart = 266,   // "<!ATTLIST"
  tkCondSectStart = 267,      // "<!["
  tkEntityDeclStart = 268,    // "<!ENTITY"
  tkCommentEnd = 269,         // "-->"
  tkPIEnd = 270,              // "?>"
  tkCDataEnd = 271,           // "]]>"
  tkPCDATA = 272,             // "#PCDATA"
  tkREQUIRED = 273,           // "#REQUIRED"
  tkIMPLIED = 274,            // "#IMPLIED"
  tkFIXED = 275,              // "#FIXED"
  tkNotationDeclStart = 276,  // "<!NOTATION"
  tkName = 300,               // a name
  tkLiteral = 302,            // the content of a quoted literal, without the quotes
  tkText = 303,               // character data, or the content of a comment, CDATA section or PI
  tkNmToken = 307,            // a name token that does not begin with a name-start character
  tkEOF = 400,                // end of input: no text, index -1
  tkOtherMarkup = 401,        // markup beginning with "<" that is no keyword
};

// A token: code, the text (a pointer into the symbol table, or null for the
// end of input) and the table index of its entry (-1 when it has none).
// Copied field by field; the text stays valid until the table is destroyed.
struct TSTEntry {
  const char* Text = nullptr;
  std::int32_t Code = 0;
  std::int32_t Index = 0;

  std::string_view View() const { return Text ? std::string_view(Text) : std::string_view(); }
};

class TSymTab {
public:
  static constexpr int BucketCount = 211;
  // The index packs the position above 8 bits of bucket number, so one
  // bucket can hold at most this many entries before the index would
  // overflow its 32 bits.
  static constexpr std::int32_t MaxEntriesPerBucket = (INT32_MAX - (BucketCount - 1)) / 256 + 1;

  TSymTab();
  ~TSymTab();
  TSymTab(const TSymTab&) = delete;
  TSymTab& operator=(const TSymTab&) = delete;

  // The 16-bit hash: h = (h * 16 + upper-case byte) mod 65536 over the text.
  // Case is folded, so texts that differ only in ASCII letter case share a bucket.
  static std::uint16_t Hash(std::string_view text);
  static int BucketOf(std::string_view text) { return Hash(text) % BucketCount; }

  // Index of the first entry of the text's bucket whose text equals text
  // without regard to ASCII letter case, or -1.
  std::int32_t Lookup(std::string_view text) const;
  // Appends a new entry (a private copy of text, the code) to the text's
  // bucket and returns its index; never looks for an existing equal entry.
  // Raises EIcXMLParserError when the bucket is full (see MaxEntriesPerBucket).
  std::int32_t Add(std::string_view text, std::int32_t code);

  // The index of an entry with exactly this text (letter case included) and
  // code made by an earlier Intern, else Add's. Names repeat throughout a
  // document: one entry each keeps the table from growing with every tag.
  std::int32_t Intern(std::string_view text, std::int32_t code);

  // Takes text (leaving text with the storage of an older text) and keeps it
  // until two more texts have been held; returns its zero-terminated copy.
  // For token texts that a parser hands to a handler at once and never
  // looks up (character data, comments, CDATA, PI data and literals of a
  // document): interning each of them would keep the whole document's text
  // a second time until the parse ends.
  const char* Hold(std::string& text) {
    std::string& slot = Held[NextHeld];
    NextHeld ^= 1;
    slot.swap(text);
    return slot.c_str();
  }

  std::int32_t CodeOf(std::int32_t index) const { return At(index).Code; }
  const char* TextOf(std::int32_t index) const { return TextAt(At(index).Handle); }
  std::size_t LengthOf(std::int32_t index) const { return std::char_traits<char>::length(TextOf(index)); }

  // Number of entries in a bucket (for tests and diagnostics).
  std::int32_t BucketSize(int bucket) const { return Buckets[static_cast<std::size_t>(bucket)].Count; }
  // Bytes held by the table (arena, entry blocks, look-up cache).
  std::size_t MemoryUsed() const;

private:
  // An entry is 8 bytes: where its text lies in the arena (chunk number in
  // the high bits, offset in the low ChunkShift bits) and its code. One is
  // written for every token of a parse, so its size is the table's size.
  struct Entry {
    std::uint32_t Handle;
    std::int32_t Code;
  };
  // A bucket's first entries lie in the bucket itself, the later ones in
  // blocks of 512 (4 KiB): a short parse (a small document, an entity's
  // replacement text) touches a few dozen buckets and then asks the heap
  // for nothing.
  static constexpr std::int32_t HeadSize = 4;
  static constexpr std::int32_t BlockShift = 9;
  static constexpr std::int32_t BlockSize = 1 << BlockShift;
  struct Bucket {
    Entry Head[HeadSize];
    std::vector<std::unique_ptr<Entry[]>> Blocks;
    std::int32_t Count = 0;
  };
  static const Entry& EntryAt(const Bucket& b, std::int32_t pos) {
    if (pos < HeadSize) return b.Head[pos];
    const std::int32_t at = pos - HeadSize;
    return b.Blocks[static_cast<std::size_t>(at >> BlockShift)][at & (BlockSize - 1)];
  }
  static constexpr int ChunkShift = 18;  // arena chunks of up to 256 KiB
  static constexpr std::size_t ChunkSize = std::size_t{1} << ChunkShift;
  static constexpr std::size_t MaxChunks = std::size_t{1} << (32 - ChunkShift);

  const Entry& At(std::int32_t index) const {
    return EntryAt(Buckets[static_cast<std::size_t>(index & 0xFF)], index >> 8);
  }
  const char* TextAt(std::uint32_t handle) const {
    return Chunks[handle >> ChunkShift].get() + (handle & (ChunkSize - 1));
  }
  std::uint32_t CopyText(std::string_view text);
  std::uint32_t NewChunk(std::size_t size);
  std::int32_t ScanBucket(std::string_view text, int bucket) const;
  void Remember(std::size_t hash, std::int32_t index) const;
  bool EntryEquals(std::int32_t index, std::string_view text) const;

  Bucket Buckets[BucketCount];

  // Entries made by Intern, by a hash of their exact text (open
  // addressing; Text null = empty). The slot keeps what a probe compares.
  struct InternSlot {
    const char* Text = nullptr;
    std::uint32_t Size = 0;
    std::int32_t Code = 0;
    std::int32_t Index = -1;
  };
  std::vector<InternSlot> Interned;
  std::size_t InternedUsed = 0;

  std::string Held[2];  // the last two held texts
  int NextHeld = 0;

  // Texts: zero-terminated copies packed into chunks; a text longer than a
  // quarter chunk gets a chunk of its own.
  std::vector<std::unique_ptr<char[]>> Chunks;
  static constexpr std::size_t FirstChunkSize = 4096;
  std::uint32_t Current = 0;    // chunk being filled
  std::size_t CurrentSize = 0;  // its size
  std::size_t ChunkUsed = 0;
  std::size_t ArenaBytes = 0;

  // A bucket that is looked up while it holds many entries gets an index of
  // the first entry of each text, extended as the bucket grows, so that no
  // look-up scans a long bucket (names sharing their last four characters
  // share a bucket, and a DTD may hold very many of them).
  static constexpr std::int32_t IndexedBucketSize = 64;
  struct BucketIndex;
  mutable std::unique_ptr<BucketIndex> Indexes[BucketCount];

  // Look-ups are made for a small set of texts (keywords, closers, single
  // characters, names in content models) while the buckets fill with every
  // token. The first equal entry of a text never changes once it exists (the
  // table only appends), so a found index is remembered here, keyed by a
  // full hash of the folded text, and later look-ups skip the bucket scan.
  mutable std::vector<std::int32_t> Cache;  // open addressing; -1 = empty
  mutable std::size_t CacheUsed = 0;
  // The same for one-character texts (closers, punctuation), by folded byte.
  mutable std::int32_t SingleCache[256];
};

}  // namespace icxml
