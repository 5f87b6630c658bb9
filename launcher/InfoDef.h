#pragma once
// The book payload appended behind the launcher's program image, from the
// end of the file backwards: trailing bytes (fewer than the scan window), the
// 24-byte signature, the header size, the 1024-byte header, the entry index
// and the archive. All integers are little-endian.
#include <bit>
#include <cstddef>
#include <cstdint>

namespace launcher {

static_assert(std::endian::native == std::endian::little,
              "the header is read and written by copying its bytes");

// Six words of this value end every book: the bytes E5 E5 2A 02, six times.
inline constexpr std::uint32_t BookSignatureWord = 0x022AE5E5;
inline constexpr int BookSignatureWords = 6;
inline constexpr std::int64_t BookSignatureSize = BookSignatureWords * 4;
// The value of the u32 in front of the signature, and the header's length.
inline constexpr std::uint32_t BookHeaderSize = 1024;
// How many end positions the backward scan for the signature tries.
inline constexpr std::int64_t TrailerScanWindow = 8000;
// The header's Tag in books as built (the reader ignores it).
inline constexpr std::uint32_t BookTag = 1000;
// One EntryIndex record: a 32-character key and the entry's absolute offset.
inline constexpr std::int64_t EntryKeySize = 32;
inline constexpr std::int64_t EntryIndexRecordSize = EntryKeySize + 4;
inline constexpr std::size_t BookIdSize = 32;
inline constexpr std::size_t MainFileSize = 256;

#pragma pack(push, 1)
struct TBookHeader {
  std::uint32_t Tag;
  // Runs to the first NUL or over all 32 bytes; names the book folder.
  char BookId[BookIdSize];
  // Compared with the archive's own count, for equality only.
  std::uint32_t FileCount;
  // Absolute offset of the archive's count: the program image's length.
  std::uint32_t ArchiveOffset;
  // Absolute offset just past the last entry, where EntryIndex starts.
  std::uint32_t ArchiveEnd;
  // 1 hands a main file that is not a package to the shell; any other value
  // means clear.
  std::uint8_t OpenWithShell;
  // The main file relative to the book folder, NUL-padded.
  char MainFile[MainFileSize];
  std::uint8_t Reserved[719];
};
#pragma pack(pop)

static_assert(sizeof(TBookHeader) == BookHeaderSize);
static_assert(offsetof(TBookHeader, FileCount) == 36);
static_assert(offsetof(TBookHeader, OpenWithShell) == 48);
static_assert(offsetof(TBookHeader, MainFile) == 49);
static_assert(offsetof(TBookHeader, Reserved) == 305);

}  // namespace launcher
