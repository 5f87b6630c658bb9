#pragma once
// TInputBuffer: byte input for the lexers over any seekable stream, with a
// fixed memory cost and the ability to step back a few bytes.
//
// The input is held in two halves of HalfSize bytes, refilled alternately
// from the stream, so reading is sequential and stepping back across the
// boundary between the halves never re-reads the stream. Each half carries a
// 0 after its last byte; a 0 byte marks the end of the data, so a 0 inside a
// document also ends the input.
//
// Logical indexes: 0 .. HalfSize - 1 are the bytes of half A and HalfSize
// its terminating 0; HalfSize + 1 .. 2 * HalfSize the bytes of half B and
// 2 * HalfSize + 1 its terminating 0. Both halves live in one block, so a
// logical index is also the offset into that block. After half B the reader
// continues with half A at index 0 (a ring).
#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "rtl/Stream.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace icxml {

class TInputBuffer;

// Consulted when the data runs out: may replace the 0 character and set
// switched (the lexer falls back from an entity's buffer to the document's).
using TEndOfDataEvent = std::function<void(TInputBuffer* sender, char& c, bool& switched)>;

class TInputBuffer {
public:
  static constexpr std::int32_t HalfSize = 102401;           // data bytes per half
  static constexpr std::int32_t EndOfHalfA = HalfSize;       // logical index of A's terminator
  static constexpr std::int32_t StartOfHalfB = HalfSize + 1;
  static constexpr std::int32_t EndOfHalfB = 2 * HalfSize + 1;
  // Readable bytes kept after the last terminator, so that bulk scans may
  // read whole 16-byte blocks up to any terminator.
  static constexpr std::int32_t ScanSlack = 16;

  TInputBuffer();
  TInputBuffer(const TInputBuffer&) = delete;
  TInputBuffer& operator=(const TInputBuffer&) = delete;

  // Begins reading stream from its first byte. The stream is not owned and
  // must stay open while reading goes on. Raises EIcXMLParserError for a
  // document that starts with a 16-bit byte-order mark (FF FE or FE FF).
  void Start(rtl::TStream& stream);

  // The next byte, or 0 at the end of the data; once the end has been
  // reached, every further call returns 0 again.
  char ReadChar() {
    char c = Data[Pos + 1];
    if (c != 0) [[likely]] {
      ++Pos;
      return c;
    }
    return ReadCharAtZero();
  }
  // Bulk reading for the scanners: the bytes the next reads would return
  // without a refill, zero-terminated by the 0 that ends the current half or
  // the data. Advance(count) consumes count of them (none of them 0), as
  // count calls of ReadChar would.
  const char* Peek() const { return Data.get() + Pos + 1; }
  void Advance(std::int32_t count) { Pos += count; }
  // ReadChar; a 0 is handed to OnEndOfData (when set), which may replace it.
  char ReadCharEx(bool& switched);
  // count calls of ReadCharEx, a 0 result kept as a 0 character; switched is
  // true when any call set it. A count of 0 or less gives "" and false.
  std::string ReadChars(std::int32_t count, bool& switched);

  // Steps back one byte, so that the next read returns the byte returned
  // last (also when that was the end-of-data 0). Works across the boundary
  // between the halves in either direction, as far back as the start of the
  // half before the current one. Before the first read it does nothing.
  void UnreadChar();
  void UnreadChars(std::int32_t count);

  TEndOfDataEvent OnEndOfData;

  // The end of the data just read is a NUL byte of the stream, not its
  // end: the 0 lies before the last byte the current half was filled with.
  bool AtNulByte() const {
    const std::int32_t at = Pos + 1;
    const std::int32_t halfStart = at < StartOfHalfB ? 0 : StartOfHalfB;
    return AtEnd && at < halfStart + FLastCount;
  }

  // From now on every byte filled in, and those of the current fill, must
  // be well-formed UTF-8. The data ends at the first byte that is not (as
  // at a NUL byte); MalformedUtf8 then tells the reader why it ended.
  void CheckUtf8();
  bool ChecksUtf8() const noexcept { return Utf8Checked; }
  // The data ends at the current position because the bytes there are no
  // UTF-8; their text ("#xC3 #x28") for a message. Empty otherwise.
  std::string MalformedUtf8() const;

  // Logical index of the byte returned last; -1 before the first read.
  std::int32_t Position() const { return AtEnd ? Pos + 1 : Pos; }
  // Bytes the last refill took from the stream.
  std::int32_t LastCount() const { return FLastCount; }

  // Columns: bytes from the start of the line, counted from 1 (a UTF-8
  // byte-order mark is not counted). ColumnAt takes the logical index of a
  // byte still in memory and the line it is on, as the reader has counted
  // the line feeds before it: while the line stays the one whose start was
  // found last, the column is a subtraction; on a new line the bytes before
  // the index are searched back to the line feed that begins it.
  std::int32_t ColumnAt(std::int32_t index, std::int32_t line) {
    const std::int64_t at = Offset(index);
    if (line == LineOfStart && at >= LineStart) [[likely]]
      return static_cast<std::int32_t>(std::min<std::int64_t>(at - LineStart + 1, INT32_MAX));
    return FindColumn(index, at, line);
  }
  std::int32_t ColumnOf(const char* p, std::int32_t line) {
    return ColumnAt(static_cast<std::int32_t>(p - Data.get()), line);
  }
  // The reader has found where a line begins (the byte after a line feed,
  // in the bytes Peek showed): later columns on that line count from it.
  void NoteLineStart(const char* p, std::int32_t line) {
    LineStart = Offset(static_cast<std::int32_t>(p - Data.get()));
    LineOfStart = line;
  }
  // The column of the byte returned last; 0 before the first read.
  std::int32_t ColumnOfLastRead(std::int32_t line) { return Pos < 0 || AtEnd ? 0 : ColumnAt(Pos, line); }

private:
  char ReadCharAtZero();
  void Fill(std::int32_t offset);
  // The stream offset of the byte at a logical index.
  std::int64_t Offset(std::int32_t index) const {
    return index < StartOfHalfB ? HalfStart[0] + index : HalfStart[1] + (index - StartOfHalfB);
  }
  std::int32_t FindColumn(std::int32_t index, std::int64_t at, std::int32_t line);
  // Checks the UTF-8 of the bytes [from, from + count) of a fill (the rest
  // of a sequence begun in the last fill first); ends the data at the first
  // malformed sequence.
  void CheckUtf8Bytes(std::int32_t from, std::int32_t count);
  // The last line feed among the bytes [from, to) of the stream, all of
  // which lie in the given half; -1 when there is none.
  std::int64_t LastLineFeed(int half, std::int64_t from, std::int64_t to) const;

  rtl::TStream* Stream = nullptr;    // not owned
  std::unique_ptr<char[]> Data;      // both halves with their terminators
  std::int32_t Pos = -1;             // see Position(); at the end it stays before the terminating 0
  std::int32_t FLastCount = 0;
  bool RefillNext = true;            // the half entered next must be read from the stream first
  bool AtEnd = false;                // the last read returned the end-of-data 0
  bool Wrapped = false;              // the reader has gone round from half B to half A
  bool Utf8Checked = false;          // see CheckUtf8
  std::string Utf8Carry;             // a sequence the last fill ended inside
  std::int32_t FaultIndex = -1;      // the 0 put where malformed UTF-8 begins
  std::string FaultBytes;            // those bytes

  // Stream offsets for the columns: where each half's bytes begin and
  // where the next refill's will; where the line after the last line feed
  // of the bytes refilled over begins (at first, where the first line
  // begins: after a byte-order mark); and where the line found last
  // begins, and its number.
  std::int64_t HalfStart[2] = {0, 0};
  std::int64_t NextFillStart = 0;
  std::int64_t DroppedLineStart = 0;
  std::int64_t LineStart = 0;
  std::int32_t LineOfStart = 1;
};

// A run of the input buffer's bytes up to a stop: its length, the line
// feeds in it and, when there are any, the index of the last one.
struct TByteRun {
  std::size_t Length;
  std::int32_t LineFeeds;
  std::size_t LastLineFeed;
};

// Set bits of a block's line-feed mask; there are few, so clearing them one
// by one beats a call to a population count the target may lack.
inline std::int32_t CountBits(unsigned bits) {
  std::int32_t n = 0;
  for (; bits != 0; bits &= bits - 1) ++n;
  return n;
}

// Scans from p for the first stop character (a or b; pass one twice for a
// single stop) or the 0 that ends the run. p must lie in the bytes Peek
// returned, whose runs all end with a 0 before the buffer's slack. With
// StopAtControls, a byte below a space other than tab, line feed and
// carriage return (no character of a document) stops the run too.
template <bool StopAtControls = false>
[[gnu::always_inline]] inline TByteRun ScanBufferRun(const char* p, char a, char b) {
  std::int32_t lineFeeds = 0;
  std::size_t lastLineFeed = 0;
#if defined(__SSE2__)
  const __m128i stopA = _mm_set1_epi8(a);
  const __m128i stopB = _mm_set1_epi8(b);
  const __m128i zero = _mm_setzero_si128();
  const __m128i lineFeed = _mm_set1_epi8('\n');
  for (std::size_t i = 0;; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i stopsAB = _mm_or_si128(_mm_cmpeq_epi8(block, stopA), _mm_cmpeq_epi8(block, stopB));
    unsigned lineFeedBits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, lineFeed)));
    unsigned stopBits;
    if constexpr (StopAtControls) {
      // Every byte below a space but a line feed stops the run (the 0
      // that ends it among them); tabs and carriage returns are let through
      // again, which needs a second look only when the first stop is one
      // (most runs end at a stop character).
      const __m128i belowSpace = _mm_set1_epi8(0x1F);
      const __m128i controls = _mm_cmpeq_epi8(_mm_max_epu8(block, belowSpace), belowSpace);
      stopBits = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(stopsAB, controls))) & ~lineFeedBits;
      if (stopBits != 0) {
        const char first = p[i + static_cast<unsigned>(__builtin_ctz(stopBits))];
        if (first == '\t' || first == '\r') {
          const __m128i allowed =
              _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('\t')), _mm_cmpeq_epi8(block, _mm_set1_epi8('\r')));
          stopBits &= ~static_cast<unsigned>(_mm_movemask_epi8(allowed));
        }
      }
    } else {
      stopBits = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(stopsAB, _mm_cmpeq_epi8(block, zero))));
    }
    if (stopBits != 0) {
      const unsigned at = static_cast<unsigned>(__builtin_ctz(stopBits));
      lineFeedBits &= (1u << at) - 1;
      if (lineFeedBits != 0) lastLineFeed = i + 31 - static_cast<unsigned>(__builtin_clz(lineFeedBits));
      return {i + at, lineFeeds + CountBits(lineFeedBits), lastLineFeed};
    }
    if (lineFeedBits != 0) {
      lineFeeds += CountBits(lineFeedBits);
      lastLineFeed = i + 31 - static_cast<unsigned>(__builtin_clz(lineFeedBits));
    }
  }
#else
  std::size_t i = 0;
  for (;; ++i) {
    const char c = p[i];
    if (c == 0 || c == a || c == b) return {i, lineFeeds, lastLineFeed};
    if constexpr (StopAtControls) {
      if (static_cast<unsigned char>(c) < ' ' && c != '\t' && c != '\n' && c != '\r') return {i, lineFeeds, lastLineFeed};
    }
    if (c == '\n') {
      ++lineFeeds;
      lastLineFeed = i;
    }
  }
#endif
}

// An attribute value's run up to its closing quote (or the 0 that ends the
// run), as ScanBufferRun reads it, and whether the value stays as written
// whatever the attribute's type: no tab, line feed, carriage return, "&"
// or "<", no space first or last and no two spaces in a row. Other bytes
// below a space may count as changing too: normalising leaves them as
// they are.
struct TValueRun {
  std::size_t Length;
  std::int32_t LineFeeds;
  bool AsWritten;
};

inline TValueRun ScanAttributeValue(const char* p, char quote) {
  std::int32_t lineFeeds = 0;
  bool asWritten = true;
  std::size_t length;
#if defined(__SSE2__)
  const __m128i stop = _mm_set1_epi8(quote);
  const __m128i zero = _mm_setzero_si128();
  const __m128i lineFeed = _mm_set1_epi8('\n');
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i belowSpace = _mm_set1_epi8(0x1F);
  const __m128i ampersand = _mm_set1_epi8('&');
  const __m128i lessThan = _mm_set1_epi8('<');
  // Most values are short and plain: the first byte that is no letter,
  // digit or punctuation other than "&" and "<" is the closing quote.
  {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i special = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(_mm_max_epu8(block, space), space), _mm_cmpeq_epi8(block, stop)),
        _mm_or_si128(_mm_cmpeq_epi8(block, ampersand), _mm_cmpeq_epi8(block, lessThan)));
    const unsigned specialBits = static_cast<unsigned>(_mm_movemask_epi8(special));
    if (specialBits != 0) {
      const unsigned first = static_cast<unsigned>(__builtin_ctz(specialBits));
      if (p[first] == quote) return {first, 0, true};
    }
  }
  unsigned spaceBefore = 0;  // the last byte of the previous block was a space
  for (std::size_t i = 0;; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const unsigned stopBits = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, stop), _mm_cmpeq_epi8(block, zero))));
    const unsigned within = stopBits != 0 ? (1u << __builtin_ctz(stopBits)) - 1 : 0xFFFFu;
    const unsigned lineFeedBits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, lineFeed))) & within;
    // Tab, carriage return and the other bytes below a space (line feeds
    // among them), "&" and "<".
    const __m128i controls = _mm_cmpeq_epi8(_mm_max_epu8(block, belowSpace), belowSpace);
    const __m128i others =
        _mm_or_si128(controls, _mm_or_si128(_mm_cmpeq_epi8(block, ampersand), _mm_cmpeq_epi8(block, lessThan)));
    const unsigned otherBits = static_cast<unsigned>(_mm_movemask_epi8(others)) & within;
    const unsigned spaceBits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, space))) & within;
    if (otherBits != 0 || (spaceBits & ((spaceBits << 1) | spaceBefore)) != 0) asWritten = false;
    spaceBefore = (spaceBits >> 15) & 1u;
    lineFeeds += CountBits(lineFeedBits);
    if (stopBits != 0) {
      length = i + static_cast<unsigned>(__builtin_ctz(stopBits));
      break;
    }
  }
#else
  char previous = 0;
  for (length = 0;; ++length) {
    const char c = p[length];
    if (c == 0 || c == quote) break;
    if (c == '\n') ++lineFeeds;
    if (static_cast<unsigned char>(c) < ' ' || c == '&' || c == '<' || (c == ' ' && previous == ' ')) asWritten = false;
    previous = c;
  }
#endif
  if (length > 0 && (p[0] == ' ' || p[length - 1] == ' ')) asWritten = false;
  return {length, lineFeeds, asWritten};
}

}  // namespace icxml
