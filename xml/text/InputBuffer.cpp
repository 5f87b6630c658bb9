#include "xml/text/InputBuffer.h"

#include <algorithm>

#include "xml/text/Encodings.h"
#include "xml/text/Errors.h"

namespace icxml {

namespace {
constexpr std::int32_t BlockSize = 2 * (TInputBuffer::HalfSize + 1);
}

// The halves are not cleared: only the bytes a refill delivers and the
// terminators are ever used (bulk scans read whole blocks past a terminator
// but stop at it), and clearing 200 KiB per buffer would cost every short
// parse (an entity's replacement text) page faults it does not need.
TInputBuffer::TInputBuffer() : Data(new char[BlockSize + ScanSlack]) {
  Data[0] = Data[EndOfHalfA] = 0;
  Data[StartOfHalfB] = Data[EndOfHalfB] = 0;
  std::fill(&Data[BlockSize], &Data[BlockSize + ScanSlack], 0);
}

void TInputBuffer::Fill(std::int32_t offset) {
  // The bytes about to be overwritten are searched for their last line
  // feed first: a column asked for later may lie on the line it begins.
  const int half = offset == 0 ? 0 : 1;
  if (HalfStart[half] < HalfStart[1 - half]) {
    const std::int64_t at = LastLineFeed(half, std::max(DroppedLineStart, HalfStart[half]), HalfStart[1 - half]);
    if (at >= 0) DroppedLineStart = at + 1;
  }
  HalfStart[half] = NextFillStart;
  // A stream may deliver less than asked before its end; keep reading until
  // the half is full or a read delivers nothing (end of data or failure).
  std::int32_t count = 0;
  while (count < HalfSize) {
    std::int64_t n = Stream->Read(&Data[offset + count], HalfSize - count);
    if (n <= 0) break;
    count += static_cast<std::int32_t>(n);
  }
  FLastCount = count;
  NextFillStart += count;
  if (count < HalfSize) Data[offset + count] = 0;
  if (Utf8Checked) CheckUtf8Bytes(offset, count);
}

void TInputBuffer::CheckUtf8() {
  if (Utf8Checked) return;
  Utf8Checked = true;
  const std::int32_t half = Pos < StartOfHalfB ? 0 : StartOfHalfB;
  CheckUtf8Bytes(half, FLastCount);
}

namespace {

// Whether bytes, shorter than a whole sequence, may still become one.
bool BeginsUtf8(std::string_view bytes) {
  std::uint32_t code;
  std::string padded(bytes);
  const auto lead = static_cast<unsigned char>(bytes[0]);
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  if (bytes.size() >= length) return false;
  // The smallest continuation that keeps the lead's range well-formed.
  while (padded.size() < length) padded.push_back(static_cast<char>(lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80));
  return DecodeUtf8(padded, code) == length;
}

}  // namespace

void TInputBuffer::CheckUtf8Bytes(std::int32_t from, std::int32_t count) {
  if (FaultIndex >= 0) return;
  std::string_view bytes(&Data[from], static_cast<std::size_t>(count));
  std::size_t start = 0;
  if (!Utf8Carry.empty()) {
    // The sequence the last fill ended inside goes on here.
    const std::size_t missing = std::min<std::size_t>(4 - Utf8Carry.size(), bytes.size());
    const std::string joined = Utf8Carry + std::string(bytes.substr(0, missing));
    std::uint32_t code;
    const std::size_t length = DecodeUtf8(joined, code);
    if (length <= Utf8Carry.size()) {
      FaultBytes = ByteList(joined.substr(0, std::min<std::size_t>(joined.size(), Utf8Carry.size() + 1)));
      FaultIndex = from;
      Data[from] = 0;
      return;
    }
    start = length - Utf8Carry.size();
    Utf8Carry.clear();
  }
  const std::size_t bad = start + FirstMalformedUtf8(bytes.substr(start));
  if (bad == bytes.size()) return;
  const std::string_view rest = bytes.substr(bad, 4);
  // A sequence cut by the end of a full half goes on in the next fill.
  if (count == HalfSize && rest.size() < 4 && bad + rest.size() == bytes.size() && BeginsUtf8(rest)) {
    Utf8Carry.assign(rest);
    return;
  }
  FaultBytes = ByteList(MalformedUtf8Bytes(rest));
  FaultIndex = from + static_cast<std::int32_t>(bad);
  Data[FaultIndex] = 0;
}

std::string TInputBuffer::MalformedUtf8() const {
  const std::int32_t at = Pos + 1;
  return FaultIndex >= 0 && at == FaultIndex && Data[at] == 0 ? FaultBytes : std::string();
}

std::int64_t TInputBuffer::LastLineFeed(int half, std::int64_t from, std::int64_t to) const {
  const char* base = Data.get() + (half == 0 ? 0 : StartOfHalfB) - HalfStart[half];
  for (std::int64_t at = to - 1; at >= from; --at)
    if (base[at] == '\n') return at;
  return -1;
}

std::int32_t TInputBuffer::FindColumn(std::int32_t index, std::int64_t at, std::int32_t line) {
  const int half = index < StartOfHalfB ? 0 : 1;
  std::int64_t found = LastLineFeed(half, HalfStart[half], at);
  // The other half holds the bytes just before this one when it begins
  // earlier.
  if (found < 0 && HalfStart[1 - half] < HalfStart[half])
    found = LastLineFeed(1 - half, HalfStart[1 - half], HalfStart[half]);
  const std::int64_t lineStart = found >= 0 ? found + 1 : DroppedLineStart;
  if (line > LineOfStart && lineStart >= LineStart) {
    LineStart = lineStart;
    LineOfStart = line;
  }
  return static_cast<std::int32_t>(std::min<std::int64_t>(at - lineStart + 1, INT32_MAX));
}

void TInputBuffer::Start(rtl::TStream& stream) {
  Stream = &stream;
  Stream->Seek(0, rtl::SeekOrigin::Beginning);
  HalfStart[0] = HalfStart[1] = NextFillStart = DroppedLineStart = LineStart = 0;
  LineOfStart = 1;
  Utf8Checked = false;
  Utf8Carry.clear();
  FaultIndex = -1;
  Fill(0);
  Pos = -1;
  RefillNext = true;
  AtEnd = false;
  Wrapped = false;
  const auto b0 = static_cast<unsigned char>(Data[0]);
  const auto b1 = static_cast<unsigned char>(Data[1]);
  if ((b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF)) throw EIcXMLParserError(msg::SixteenBitDocument);
  // Without a byte order mark, a NUL among the first two bytes gives a
  // 16-bit text away ("<" is 3C 00 or 00 3C); no 8-bit document begins so.
  if (FLastCount >= 2 && (b0 == 0 || b1 == 0)) throw EIcXMLParserError(msg::SixteenBitDocument);
  // A UTF-8 byte order mark is no part of the text: reading starts after it.
  if (b0 == 0xEF && b1 == 0xBB && static_cast<unsigned char>(Data[2]) == 0xBF) {
    Pos = 2;
    DroppedLineStart = LineStart = 3;
  }
}

char TInputBuffer::ReadCharAtZero() {
  for (;;) {
    const std::int32_t next = Pos + 1;
    if (next == EndOfHalfA || next == EndOfHalfB) {
      // Entering the other half: read it from the stream unless a step back
      // across this boundary left it holding the bytes that follow.
      const std::int32_t other = next == EndOfHalfA ? StartOfHalfB : 0;
      if (RefillNext)
        Fill(other);
      else
        RefillNext = true;
      if (next == EndOfHalfB) Wrapped = true;
      Pos = other - 1;
      const char c = Data[other];
      if (c != 0) {
        Pos = other;
        AtEnd = false;
        return c;
      }
      continue;  // the new half is empty: the 0 there is the end of the data
    }
    // The end of the data. Pos stays in front of the 0, so that reading on
    // returns 0 again instead of running past the terminator.
    AtEnd = true;
    return 0;
  }
}

char TInputBuffer::ReadCharEx(bool& switched) {
  char c = ReadChar();
  if (c == 0 && OnEndOfData) OnEndOfData(this, c, switched);
  return c;
}

std::string TInputBuffer::ReadChars(std::int32_t count, bool& switched) {
  switched = false;
  std::string s;
  if (count <= 0) return s;
  s.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    bool one = false;
    s += ReadCharEx(one);
    switched = switched || one;
  }
  return s;
}

void TInputBuffer::UnreadChar() {
  if (AtEnd) {
    // The 0 returned last was never stepped over; the next read returns it.
    AtEnd = false;
    return;
  }
  if (Pos == 0 || (Pos == -1 && Wrapped)) {
    // Back from the start of half A into the end of half B: the next reads
    // run through B's end and wrap to A without refilling it.
    Pos = Pos == 0 ? EndOfHalfB - 1 : EndOfHalfB - 2;
    RefillNext = false;
  } else if (Pos == EndOfHalfA) {
    // Standing on A's terminator after stepping back from B's first byte.
    Pos = EndOfHalfA - 2;
    RefillNext = false;
  } else if (Pos > 0) {
    --Pos;
  }
}

void TInputBuffer::UnreadChars(std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) UnreadChar();
}

}  // namespace icxml
