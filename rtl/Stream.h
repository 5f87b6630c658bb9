#pragma once
// Byte streams: the abstract stream every reader and writer of the project
// talks to, and the two in-memory streams.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace rtl {

enum class SeekOrigin { Beginning, Current, End };

class TStream {
public:
  virtual ~TStream() = default;
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  // Transfers up to count bytes; returns how many moved (0 at the end or on failure).
  virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
  virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
  // Returns the new position, or -1 when the stream cannot move there.
  virtual std::int64_t Seek(std::int64_t offset, SeekOrigin origin) = 0;
  virtual void SetSize(std::int64_t newSize) = 0;

  virtual std::int64_t Size();
  std::int64_t Position() { return Seek(0, SeekOrigin::Current); }
  void SetPosition(std::int64_t pos) { Seek(pos, SeekOrigin::Beginning); }

  // Exact transfers: raise EReadError / EWriteError when fewer bytes move.
  void ReadBuffer(void* buffer, std::int64_t count);
  void WriteBuffer(const void* buffer, std::int64_t count);
  void WriteString(std::string_view s) { WriteBuffer(s.data(), static_cast<std::int64_t>(s.size())); }

  // Copies count bytes from source's current position in blocks; a count of
  // 0 or less copies the whole source from its beginning. Raises EReadError
  // ("Stream read error") when the source runs short. Returns the count copied.
  std::int64_t CopyFrom(TStream& source, std::int64_t count);

  static constexpr std::int64_t CopyBlockSize = 1 << 20;
};

// The in-memory streams share one implementation over their storage.
template <class Storage>
class TContainerStream : public TStream {
public:
  TContainerStream() = default;
  explicit TContainerStream(Storage initial) : Data(std::move(initial)) {}

  std::int64_t Read(void* buffer, std::int64_t count) override {
    std::int64_t n = std::min(count, Size() - Pos);
    if (n <= 0) return 0;
    std::memcpy(buffer, Data.data() + Pos, static_cast<std::size_t>(n));
    Pos += n;
    return n;
  }
  std::int64_t Write(const void* buffer, std::int64_t count) override {
    if (count <= 0) return 0;
    if (Pos + count > Size()) Data.resize(static_cast<std::size_t>(Pos + count));
    std::memcpy(Data.data() + Pos, buffer, static_cast<std::size_t>(count));
    Pos += count;
    return count;
  }
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
    std::int64_t base = origin == SeekOrigin::Beginning ? 0 : origin == SeekOrigin::Current ? Pos : Size();
    if (base + offset < 0) return -1;
    Pos = base + offset;
    return Pos;
  }
  void SetSize(std::int64_t newSize) override {
    Data.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, newSize)));
    Pos = std::min(Pos, Size());
  }
  std::int64_t Size() override { return static_cast<std::int64_t>(Data.size()); }
  void Clear() { Data.clear(); Pos = 0; }

protected:
  Storage Data;
  std::int64_t Pos = 0;
};

// The storage of TMemoryStream: one heap block that grows with realloc, so
// that the heap can extend it where it lies (large blocks are remapped, not
// copied) instead of copying everything into a new block and touching fresh
// pages at each growth. Capacity at least doubles. Growing through resize
// clears the new bytes; Extend leaves them for the caller to fill.
// Raises std::bad_alloc when memory runs out.
class TMemoryBlock {
public:
  TMemoryBlock() = default;
  ~TMemoryBlock();
  TMemoryBlock(const TMemoryBlock&) = delete;
  TMemoryBlock& operator=(const TMemoryBlock&) = delete;

  char* data() noexcept { return FData; }
  const char* data() const noexcept { return FData; }
  std::size_t size() const noexcept { return FSize; }
  void resize(std::size_t newSize);
  // Sets the size to newSize (not less than the size) without clearing.
  void Extend(std::size_t newSize);
  void clear() noexcept { FSize = 0; }

private:
  void Reserve(std::size_t capacity);

  char* FData = nullptr;  // owned, from malloc
  std::size_t FSize = 0;
  std::size_t FCapacity = 0;
};

// A growable block of memory.
class TMemoryStream : public TContainerStream<TMemoryBlock> {
public:
  const char* Memory() const { return Data.data(); }
  char* Memory() { return Data.data(); }

  // The bytes go straight into the block; a gap left by a seek past the end
  // reads as zero bytes.
  std::int64_t Write(const void* buffer, std::int64_t count) override;
};

// A stream over a byte string, readable and writable.
class TStringStream : public TContainerStream<std::string> {
public:
  TStringStream() = default;
  explicit TStringStream(std::string initial) : TContainerStream(std::move(initial)) {}
  const std::string& DataString() const { return Data; }
  std::string TakeDataString() { Pos = 0; return std::move(Data); }
};

}  // namespace rtl
