#pragma once
// Streams over operating-system file handles. The handle type and the calls
// behind it are the platform's (Win32 handles on Windows, descriptors on
// POSIX); everything above this header is the same on both.
#include <cstdint>
#include <string>

#include "rtl/Stream.h"

namespace rtl {

#ifdef _WIN32
using FileHandle = void*;
#else
using FileHandle = int;
#endif

// The value a failed open returns (INVALID_HANDLE_VALUE, or -1).
FileHandle InvalidFileHandle();

// A stream over a handle that someone else opened and closes. Read and Write
// report failures as 0 bytes; Seek reports them as -1; SetSize raises EOSError.
class THandleStream : public TStream {
public:
  explicit THandleStream(FileHandle handle) : Handle(handle) {}

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
  void SetSize(std::int64_t newSize) override;
  // A file's size is asked of the system without moving the position.
  std::int64_t Size() override;

  FileHandle GetHandle() const { return Handle; }

protected:
  FileHandle Handle;
};

// A file opened by name and closed with the stream.
class TFileStream : public THandleStream {
public:
  enum class Mode {
    OpenRead,  // existing file, read-only; others may read and write it meanwhile
    Create,    // created or truncated, read-write; others may read it
    // A new file, read-write; others may read it. Whatever had the name
    // before (a file, a link, one of several names of a file) loses the
    // name and is never opened, so nothing is written through it.
    Replace,
  };
  // Raises EFileOpenError "Cannot open file %s" or EFileCreateError
  // "Cannot create file %s" with the file name.
  TFileStream(const std::string& fileName, Mode mode);
  ~TFileStream() override;

  const std::string& FileName() const { return Name; }

private:
  std::string Name;
};

// Closes a handle unless it is the invalid value.
void CloseFileHandle(FileHandle handle);

}  // namespace rtl
