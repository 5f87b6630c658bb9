#pragma once
// Reading and writing the book payload (layout in InfoDef.h). The reader
// trusts nothing it reads: every offset and length is checked against the
// file's real size before it is used. The writer is what the book builder
// and the tests use to make books.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/InfoDef.h"
#include "rtl/Exceptions.h"
#include "rtl/Stream.h"

namespace launcher {

// --- reading

// Reads one little-endian u32; raises rtl::EReadError when the stream runs short.
std::uint32_t ReadU32(rtl::TStream& stream);
// Reads one u32 without raising; false when fewer than 4 bytes arrived.
bool TryReadU32(rtl::TStream& stream, std::uint32_t& value);

// Scans the end positions E from `end` down to `end` - 7,999 for the
// signature occupying [E - 24, E); returns the first byte of the signature
// nearest to `end`, or -1.
std::int64_t ScanForSignature(rtl::TStream& stream, std::int64_t end);

// When the file is a PE image whose security directory (data directory 4)
// locates an attribute-certificate table that ends the file, returns the
// table's file offset; otherwise -1. Every field is checked against the file
// size before it is used.
std::int64_t FindCertificateTable(rtl::TStream& stream, std::int64_t fileSize);

// The whole trailer search: the last 8,000 end positions of the file; for a
// signed file (a certificate table ends it), only the 8,000 end positions in
// front of the table, whose bytes are never a book. Returns the signature's
// first byte, or -1.
std::int64_t LocateSignature(rtl::TStream& stream);

// Reads the header in front of the signature at `signaturePos`. False when
// the header size in front of the signature is not 1024. Raises
// rtl::EReadError when the file is too short to hold the header.
bool ReadBookHeader(rtl::TStream& stream, std::int64_t signaturePos, TBookHeader& header);

// Header text fields, up to the first NUL or over the whole field.
std::string HeaderBookId(const TBookHeader& header);
std::string HeaderMainFile(const TBookHeader& header);
inline bool HeaderOpenWithShell(const TBookHeader& header) { return header.OpenWithShell == 1; }

// The name of an archive entry: the bytes up to the first NUL.
std::string EntryNameText(std::string_view raw);

// --- names that stay inside the book folder

// A book identifier that names one folder below the books root: not empty,
// no separator ("\" or "/"), no ":", no character Windows forbids in names,
// no control character, not made of dots and spaces only ("." and ".."
// among them), not ending in "." or " " (Windows strips them), and no
// device name (CON, NUL, COM1, ... with or without an extension).
bool IsSafeBookId(std::string_view id);
// A relative path that stays inside the book folder and names a file: not
// empty, no leading or trailing separator, no ":" (drives, streams), no
// character Windows forbids in names, no control character, and no step made
// of dots and spaces only other than "." itself (so no ".." step). No step
// ends in "." or " " (Windows strips them, so the step would name another
// file) or is a device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9, the
// superscript-digit ports, CONIN$, CONOUT$; any letter case, any extension).
// Both "\" and "/" count as separators, as they do for Windows.
bool IsSafeEntryName(std::string_view name);
// Why IsSafeEntryName refuses a name, or "" when it accepts it.
std::string EntryNameProblem(std::string_view name);

// --- writing

class EBookWriteError : public rtl::Exception {
public:
  using rtl::Exception::Exception;
};

// Appends a book to `out` from its current position (behind the program
// image). Call AddEntry per file, then Finish. Entry data is copied in
// blocks, never held whole. Raises EBookWriteError for what the format cannot
// hold: a data size outside 1 .. 2^31-1, or any offset past 4 GiB.
class TBookWriter {
public:
  // Observes every byte of entry names and data as it is written, e.g. to
  // derive the book identifier from the content.
  using ContentObserver = std::function<void(const void* data, std::size_t size)>;

  TBookWriter(rtl::TStream& out, std::uint32_t count, ContentObserver observer = {});

  // Writes NameLength, the name bytes as given, DataSize and `size` bytes
  // copied from `data`'s current position.
  void AddEntry(std::string_view name, rtl::TStream& data, std::int64_t size);
  // The same from bytes in memory.
  void AddEntry(std::string_view name, std::string_view data);
  // Writes an entry whose DataSize field is `dataSize` and whose data are
  // `data` (tests use it for entries the writer would refuse).
  void AddRawEntry(std::string_view name, std::int32_t dataSize, std::string_view data);

  // Writes EntryIndex, the header (FileCount, ArchiveOffset and ArchiveEnd
  // filled in; the other fields as given, reserved bytes zero), the header
  // size and the signature.
  void Finish(TBookHeader header);

  std::uint32_t ArchiveOffset() const { return static_cast<std::uint32_t>(Archive); }

private:
  void WriteU32(std::uint32_t value);
  void WriteObserved(const void* data, std::size_t size);
  void BeginEntry(std::string_view name, std::int32_t dataSize);
  static std::uint32_t CheckedOffset(std::int64_t offset);

  rtl::TStream& Out;
  ContentObserver Observer;
  std::int64_t Archive;
  std::uint32_t Count;
  struct Record {
    std::string Key;
    std::uint32_t Offset;
  };
  std::vector<Record> Records;
};

// A header with the fields of a book as built: Tag 1000, the identifier and
// main file copied in (cut to their field sizes), the flag, reserved zero.
TBookHeader MakeHeader(std::string_view bookId, std::string_view mainFile, std::uint8_t openWithShell);

// 32 lower-case hex digits derived from the bytes given (a 128-bit
// non-cryptographic hash, stable across platforms). Entry keys use the
// entry's name; the book builder's default book identifier uses the content.
class TContentHash {
public:
  void Add(const void* data, std::size_t size);
  std::string Hex() const;

private:
  std::uint64_t A = 0xcbf29ce484222325ULL;
  std::uint64_t B = 0x84222325cbf29ce4ULL;
};
std::string HexKey(std::string_view bytes);

}  // namespace launcher
