/*
 * Builds exact transfers and block copying on the virtual Read, Write and Seek, and grows the heap
 * block behind the memory stream. Growth goes through Reserve, which may move the block, so a
 * pointer into it does not outlive a call that enlarges it.
 */
#include "rtl/Stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "rtl/Exceptions.h"

namespace rtl {

std::int64_t TStream::Size() {
  std::int64_t pos = Seek(0, SeekOrigin::Current);
  std::int64_t end = Seek(0, SeekOrigin::End);
  // Asking for the size leaves the stream where it was.
  Seek(pos, SeekOrigin::Beginning);
  return end;
}

void TStream::ReadBuffer(void* buffer, std::int64_t count) {
  if (count > 0 && Read(buffer, count) != count) throw EReadError(msg::StreamReadError);
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count) {
  if (count > 0 && Write(buffer, count) != count) throw EWriteError(msg::StreamWriteError);
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
  if (count <= 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  const std::int64_t total = count;
  const std::int64_t block = std::min(count, CopyBlockSize);
  // An empty source ends here, before a buffer is allocated.
  if (block <= 0) return 0;
  std::unique_ptr<char[]> buf(new char[static_cast<std::size_t>(block)]);
  while (count > 0) {
    std::int64_t n = std::min(count, block);
    source.ReadBuffer(buf.get(), n);
    WriteBuffer(buf.get(), n);
    count -= n;
  }
  return total;
}

TMemoryBlock::~TMemoryBlock() { std::free(FData); }

void TMemoryBlock::Reserve(std::size_t capacity) {
  if (capacity <= FCapacity) return;
  // With a capacity of 100, asking for 101 gives 200 and asking for 500 gives 500.
  capacity = std::max(capacity, FCapacity * 2);
  void* grown = std::realloc(FData, capacity);
  // A failed realloc leaves the old block valid, so FData still owns it.
  if (!grown) throw std::bad_alloc();
  FData = static_cast<char*>(grown);
  FCapacity = capacity;
}

void TMemoryBlock::resize(std::size_t newSize) {
  if (newSize > FSize) {
    Reserve(newSize);
    std::memset(FData + FSize, 0, newSize - FSize);
  }
  FSize = newSize;
}

void TMemoryBlock::Extend(std::size_t newSize) {
  if (newSize <= FSize) return;
  Reserve(newSize);
  FSize = newSize;
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  // At size 4 and Pos 10, this clears bytes 4 to 9.
  if (Pos > Size()) Data.resize(static_cast<std::size_t>(Pos));
  Data.Extend(static_cast<std::size_t>(Pos + count));
  std::memcpy(Data.data() + Pos, buffer, static_cast<std::size_t>(count));
  Pos += count;
  return count;
}

}  // namespace rtl
