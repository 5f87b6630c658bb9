/*
 * Locates and reads the book appended to a program image, judges the names it holds, and writes
 * such books. Reading works backwards from the end of the file: LocateSignature uses
 * FindCertificateTable to choose where the search ends, ScanForSignature finds the signature, and
 * ReadBookHeader steps back from there over the size field to the header. TBookWriter only writes
 * forward: the count, the entries, then in Finish the index, header, size field and signature.
 * Both sides move the position of the stream they are given, so callers must not count on it
 * afterwards.
 */
#include "launcher/BookFormat.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "rtl/Format.h"

namespace launcher {

namespace {

// Reads exactly `size` bytes at `pos`; false when the stream cannot deliver them.
bool ReadAt(rtl::TStream& stream, std::int64_t pos, void* buffer, std::int64_t size) {
  // Positions often come from fields of the file itself, so a negative one, a refused seek and a
  // short read all end as a plain false.
  if (pos < 0 || stream.Seek(pos, rtl::SeekOrigin::Beginning) != pos) return false;
  return stream.Read(buffer, size) == size;
}

std::uint32_t LoadU32(const unsigned char* p) {
  // Shifting bytes together makes the result independent of the host's byte order and of
  // alignment. The casts come first because a byte of 0x80 or more shifted by 24 would not fit a
  // signed int. Example: 50 45 00 00 gives 0x00004550.
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

bool ReadU16At(rtl::TStream& stream, std::int64_t pos, std::uint16_t& value) {
  unsigned char b[2];
  if (!ReadAt(stream, pos, b, 2)) return false;
  value = static_cast<std::uint16_t>(b[0] | b[1] << 8);
  return true;
}

bool ReadU32At(rtl::TStream& stream, std::int64_t pos, std::uint32_t& value) {
  unsigned char b[4];
  if (!ReadAt(stream, pos, b, 4)) return false;
  value = LoadU32(b);
  return true;
}

std::string FieldText(const char* field, std::size_t size) {
  // The bound matters for a field filled to its last byte, which has no NUL to stop at.
  return std::string(field, strnlen(field, size));
}

// Characters that Windows refuses in file names, and every control character.
bool IsForbiddenNameChar(unsigned char c) {
  // The parameter is unsigned so that bytes from 0x80 up are not taken for negative values below
  // 0x20. Separators are not in the list; callers deal with them.
  return c < 0x20 || std::strchr("<>:\"|?*", c) != nullptr;
}

bool IsDotsAndSpacesOnly(std::string_view s) {
  // An empty step, as between the separators of "a//b", does not count as dots and spaces.
  return !s.empty() && s.find_first_not_of(". ") == std::string_view::npos;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Windows opens a device instead of a file when the part of a name before
// its first "." (trailing spaces dropped) is a device name, in any letter
// case: "nul", "NUL.txt", "Com1 .log". The port digits include the
// superscripts 1, 2 and 3 of the ANSI code page.
bool IsReservedDeviceName(std::string_view step) {
  std::string_view stem = step.substr(0, step.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  // The shortest device name, "CON", has 3 characters and the longest, "CONOUT$", has 7.
  if (stem.size() < 3 || stem.size() > 7) return false;
  std::string upper(stem);
  for (char& c : upper) c = AsciiUpper(c);
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
    if (upper == device) return true;
  // The length test comes first, so the comparison and upper[3] below stay in range.
  if (upper.size() != 4 || (upper.compare(0, 3, "COM") != 0 && upper.compare(0, 3, "LPT") != 0)) return false;
  const unsigned char digit = static_cast<unsigned char>(upper[3]);
  return (digit >= '0' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

// Why one step of a path (a folder or file name) is refused, or "". A "."
// step between others stays allowed: it names the folder it is in.
std::string StepProblem(std::string_view step, bool last) {
  // In "a/./b" the "." passes, but "a/." is refused because the last step has to name a file. ".."
  // is refused in either place. This test runs before the next one so that ".." gets the more
  // fitting message.
  if (IsDotsAndSpacesOnly(step) && (last || step != "."))
    return "the name has a step of dots and spaces only (such as \"..\")";
  if (step != "." && !step.empty() && (step.back() == '.' || step.back() == ' '))
    return "the name has a step ending in \".\" or \" \", which Windows strips, so that it names another file";
  if (IsReservedDeviceName(step))
    return "the name has a step that Windows takes for a device (CON, PRN, AUX, NUL, COM0-9, LPT0-9, CONIN$, "
           "CONOUT$, with or without an extension)";
  return {};
}

}  // namespace

std::uint32_t ReadU32(rtl::TStream& stream) {
  unsigned char b[4];
  stream.ReadBuffer(b, 4);
  return LoadU32(b);
}

bool TryReadU32(rtl::TStream& stream, std::uint32_t& value) {
  unsigned char b[4];
  if (stream.Read(b, 4) != 4) return false;
  // `value` is assigned only after a full read; on false the caller's value is unchanged.
  value = LoadU32(b);
  return true;
}

std::int64_t ScanForSignature(rtl::TStream& stream, std::int64_t end) {
  if (end < BookSignatureSize) return -1;
  // One read covers every candidate: the lowest one starts 7,999 + 24 bytes
  // before `end`.
  const std::int64_t first = std::max<std::int64_t>(0, end - (TrailerScanWindow - 1) - BookSignatureSize);
  // At most 7,999 + 24 = 8,023 bytes, whatever the file size. For `end` = 10,000 the window starts
  // at 1,977, and the last end position tried is 2,001, whose signature would start at that first
  // byte.
  std::vector<unsigned char> window(static_cast<std::size_t>(end - first));
  if (!ReadAt(stream, first, window.data(), static_cast<std::int64_t>(window.size()))) return -1;
  // Counting down makes the match nearest to `end` win. The second condition matters for short
  // files: with `end` = 100 the window starts at 0 and the loop stops after e = 24.
  for (std::int64_t e = end; e > end - TrailerScanWindow && e - BookSignatureSize >= first; --e) {
    const unsigned char* p = window.data() + (e - BookSignatureSize - first);
    bool match = true;
    for (int w = 0; w < BookSignatureWords && match; ++w) match = LoadU32(p + 4 * w) == BookSignatureWord;
    if (match) return e - BookSignatureSize;
  }
  return -1;
}

std::int64_t FindCertificateTable(rtl::TStream& stream, std::int64_t fileSize) {
  // DOS header: "MZ", and at 0x3C the offset of the "PE\0\0" signature.
  std::uint16_t mz = 0;
  std::uint32_t peOffset = 0, peSig = 0;
  if (!ReadU16At(stream, 0, mz) || mz != 0x5A4D) return -1;
  if (!ReadU32At(stream, 0x3C, peOffset)) return -1;
  // The 32-bit offset is widened to 64 bits here and in the sums below, so a huge value cannot
  // wrap round to a position near the start.
  if (!ReadU32At(stream, peOffset, peSig) || peSig != 0x00004550) return -1;
  // COFF file header (20 bytes) follows; the optional header after it.
  const std::int64_t coff = std::int64_t{peOffset} + 4;
  std::uint16_t optSize = 0, magic = 0;
  if (!ReadU16At(stream, coff + 16, optSize)) return -1;
  const std::int64_t opt = coff + 20;
  if (!ReadU16At(stream, opt, magic)) return -1;
  // Both are offsets from the start of the optional header: the number of data directories, and
  // the first directory entry. They differ by 16 bytes between the two layouts.
  std::int64_t countField, dirs;
  if (magic == 0x10B) {  // PE32
    countField = 92;
    dirs = 96;
  } else if (magic == 0x20B) {  // PE32+
    countField = 108;
    dirs = 112;
  } else {
    return -1;
  }
  constexpr int SecurityDirectory = 4;
  constexpr std::int64_t DirectoryEntrySize = 8;
  // 96 + 4 * 8 = 128 for PE32, 112 + 4 * 8 = 144 for PE32+.
  const std::int64_t entry = dirs + SecurityDirectory * DirectoryEntrySize;
  std::uint32_t dirCount = 0, tableOffset = 0, tableSize = 0;
  // The optional header must reach past the whole entry (136 or 152 bytes); otherwise the bytes
  // read there would belong to whatever follows it.
  if (optSize < entry + DirectoryEntrySize) return -1;
  if (!ReadU32At(stream, opt + countField, dirCount) || dirCount <= SecurityDirectory) return -1;
  if (!ReadU32At(stream, opt + entry, tableOffset) || !ReadU32At(stream, opt + entry + 4, tableSize)) return -1;
  // The security directory holds a file offset (not an address). A table
  // needs at least one 8-byte certificate header and must end the file.
  if (tableOffset == 0 || tableSize < 8) return -1;
  // Added in 64 bits, so that offset and size cannot wrap to a matching sum. If bytes follow the
  // table, the result is -1 and LocateSignature searches from the real end of the file.
  if (std::int64_t{tableOffset} + tableSize != fileSize) return -1;
  return tableOffset;
}

std::int64_t LocateSignature(rtl::TStream& stream) {
  const std::int64_t size = stream.Size();
  // A signature does not cover its own certificate table, so bytes placed
  // there keep it valid: the table is never searched, only the 8,000 end
  // positions in front of it.
  const std::int64_t table = FindCertificateTable(stream, size);
  return ScanForSignature(stream, table > 0 ? table : size);
}

bool ReadBookHeader(rtl::TStream& stream, std::int64_t signaturePos, TBookHeader& header) {
  // This also catches the -1 that LocateSignature returns when there is no signature.
  if (signaturePos < 4) throw rtl::EReadError(rtl::msg::StreamReadError);
  stream.SetPosition(signaturePos - 4);
  if (ReadU32(stream) != BookHeaderSize) return false;
  // The smallest position that works is 4 + 1,024 = 1,028, where the header starts at byte 0.
  const std::int64_t start = signaturePos - 4 - BookHeaderSize;
  if (start < 0) throw rtl::EReadError(rtl::msg::StreamReadError);
  stream.SetPosition(start);
  // The struct is filled straight from the file, just as Finish writes it, so its memory layout is
  // the file format: moving or resizing a field breaks existing books.
  stream.ReadBuffer(&header, BookHeaderSize);
  return true;
}

std::string HeaderBookId(const TBookHeader& header) { return FieldText(header.BookId, BookIdSize); }
std::string HeaderMainFile(const TBookHeader& header) { return FieldText(header.MainFile, MainFileSize); }

std::string EntryNameText(std::string_view raw) { return std::string(raw.substr(0, raw.find('\0'))); }

bool IsSafeBookId(std::string_view id) {
  if (id.empty()) return false;
  for (unsigned char c : id)
    if (IsSeparator(static_cast<char>(c)) || IsForbiddenNameChar(c)) return false;
  // The identifier is a single step and therefore the last one, so "." is refused too.
  return StepProblem(id, true).empty();
}

std::string EntryNameProblem(std::string_view name) {
  // Must come first: front() and back() are undefined on an empty view.
  if (name.empty()) return "the name is empty";
  if (IsSeparator(name.front())) return "the name begins with a separator";
  if (IsSeparator(name.back())) return "the name ends with a separator";
  for (unsigned char c : name) {
    // Tested apart from the other forbidden characters only to give ":" its own message.
    if (c == ':') return "the name contains \":\"";
    if (IsForbiddenNameChar(c)) return "the name contains a character Windows does not allow in file names";
  }
  std::size_t start = 0;
  // Each pass takes one step: "data\.\a.txt" yields "data", "." and "a.txt", the last with `last`
  // true. After it, `start` is size() + 1, which ends the loop.
  while (start <= name.size()) {
    std::size_t stop = start;
    while (stop < name.size() && !IsSeparator(name[stop])) ++stop;
    std::string problem = StepProblem(name.substr(start, stop - start), stop == name.size());
    if (!problem.empty()) return problem;
    start = stop + 1;
  }
  return {};
}

bool IsSafeEntryName(std::string_view name) { return EntryNameProblem(name).empty(); }

// --- writing

TBookWriter::TBookWriter(rtl::TStream& out, std::uint32_t count, ContentObserver observer)
    : Out(out), Observer(std::move(observer)), Archive(out.Position()), Count(count) {
  // Checked before anything is written, which makes the later narrowing casts of Archive lossless.
  CheckedOffset(Archive);
  WriteU32(count);
}

std::uint32_t TBookWriter::CheckedOffset(std::int64_t offset) {
  if (offset < 0 || offset > 0xFFFFFFFFLL)
    throw EBookWriteError("the book would pass 4 GiB, beyond what its 32-bit offsets can address");
  return static_cast<std::uint32_t>(offset);
}

void TBookWriter::WriteU32(std::uint32_t value) {
  unsigned char b[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                        static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
  Out.WriteBuffer(b, 4);
}

void TBookWriter::WriteObserved(const void* data, std::size_t size) {
  // Length fields and the index bypass the observer, so an identifier derived through it depends
  // on names and data alone.
  if (Observer) Observer(data, size);
  Out.WriteBuffer(data, static_cast<std::int64_t>(size));
}

void TBookWriter::BeginEntry(std::string_view name, std::int32_t dataSize) {
  // The position is taken before the name length is written, so the index points at the start of
  // the entry. Offsets count from the start of the stream, not from the archive.
  Records.push_back({HexKey(name), CheckedOffset(Out.Position())});
  WriteU32(static_cast<std::uint32_t>(name.size()));
  WriteObserved(name.data(), name.size());
  WriteU32(static_cast<std::uint32_t>(dataSize));
}

void TBookWriter::AddEntry(std::string_view name, rtl::TStream& data, std::int64_t size) {
  const std::string shown(name);
  // Both size checks precede BeginEntry, so a refused entry leaves the stream and Records as they
  // were.
  if (size <= 0)
    throw EBookWriteError(rtl::Format("%s: empty file; a book cannot store an entry of zero bytes", {shown}));
  if (size > 0x7FFFFFFFLL)
    throw EBookWriteError(rtl::Format("%s: larger than 2 GiB - 1, the largest entry a book can store", {shown}));
  BeginEntry(name, static_cast<std::int32_t>(size));
  const std::int64_t block = std::min(size, rtl::TStream::CopyBlockSize);
  std::unique_ptr<char[]> buf(new char[static_cast<std::size_t>(block)]);
  for (std::int64_t left = size; left > 0;) {
    const std::int64_t n = std::min(left, block);
    // A source shorter than `size` raises here, after the entry's fields are already written; the
    // output is then incomplete and must be discarded.
    data.ReadBuffer(buf.get(), n);
    WriteObserved(buf.get(), static_cast<std::size_t>(n));
    left -= n;
  }
  // BeginEntry checks only where an entry starts; this checks where it ends.
  CheckedOffset(Out.Position());
}

void TBookWriter::AddEntry(std::string_view name, std::string_view data) {
  rtl::TStringStream source{std::string(data)};
  AddEntry(name, source, static_cast<std::int64_t>(data.size()));
}

void TBookWriter::AddRawEntry(std::string_view name, std::int32_t dataSize, std::string_view data) {
  BeginEntry(name, dataSize);
  WriteObserved(data.data(), data.size());
}

void TBookWriter::Finish(TBookHeader header) {
  // The count was already written by the constructor and is never patched, so a mismatch can only
  // be refused.
  if (Records.size() != Count)
    throw EBookWriteError(rtl::Format("%d entries written, %d announced", {Records.size(), Count}));
  // Taken before the index is written, so ArchiveEnd is also where the index begins.
  const std::uint32_t archiveEnd = CheckedOffset(Out.Position());
  for (const Record& r : Records) {
    Out.WriteBuffer(r.Key.data(), EntryKeySize);
    WriteU32(r.Offset);
  }
  header.FileCount = Count;
  header.ArchiveOffset = static_cast<std::uint32_t>(Archive);
  header.ArchiveEnd = archiveEnd;
  std::memset(header.Reserved, 0, sizeof header.Reserved);
  Out.WriteBuffer(&header, BookHeaderSize);
  // The size field and signature must come last and in this order, because ReadBookHeader expects
  // the size in the 4 bytes just before the signature.
  WriteU32(BookHeaderSize);
  for (int i = 0; i < BookSignatureWords; ++i) WriteU32(BookSignatureWord);
}

TBookHeader MakeHeader(std::string_view bookId, std::string_view mainFile, std::uint8_t openWithShell) {
  TBookHeader h;
  // Zeroing the whole struct pads short text fields with NULs, where FieldText stops.
  std::memset(&h, 0, sizeof h);
  h.Tag = BookTag;
  std::memcpy(h.BookId, bookId.data(), std::min(bookId.size(), BookIdSize));
  std::memcpy(h.MainFile, mainFile.data(), std::min(mainFile.size(), MainFileSize));
  h.OpenWithShell = openWithShell;
  return h;
}

// --- hashing

void TContentHash::Add(const void* data, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    // Works byte by byte with wrapping 64-bit arithmetic, so splitting the same bytes over several
    // calls gives the same hash. The constant added to B keeps the two halves from following the
    // same recurrence.
    A = (A ^ p[i]) * 0x100000001b3ULL;
    B = (B ^ p[i]) * 0x100000001b3ULL + 0x9e3779b97f4a7c15ULL;
  }
}

std::string TContentHash::Hex() const {
  // A final mix so that every input bit reaches every output digit.
  auto mix = [](std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
  };
  static const char digits[] = "0123456789abcdef";
  std::string out;
  // Two 64-bit values of 16 digits each, highest digit first. Neither A nor B is changed, so more
  // bytes can be added afterwards.
  for (std::uint64_t v : {mix(A), mix(B ^ A)})
    for (int shift = 60; shift >= 0; shift -= 4) out += digits[(v >> shift) & 0xF];
  return out;
}

std::string HexKey(std::string_view bytes) {
  TContentHash h;
  h.Add(bytes.data(), bytes.size());
  return h.Hex();
}

}  // namespace launcher
