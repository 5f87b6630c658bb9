// POSIX side of the handle streams: descriptors, read/write/lseek.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "rtl/Exceptions.h"
#include "rtl/Format.h"
#include "rtl/HandleStream.h"

namespace rtl {

FileHandle InvalidFileHandle() { return -1; }

void CloseFileHandle(FileHandle handle) {
  if (handle != InvalidFileHandle()) ::close(handle);
}

// Repeats the system call until count bytes have arrived, since one read may deliver less. End of
// file or an error stops it with what was read so far: asking for 100 bytes with 30 left returns
// 30.
std::int64_t THandleStream::Read(void* buffer, std::int64_t count) {
  std::int64_t done = 0;
  auto* p = static_cast<char*>(buffer);
  while (done < count) {
    ssize_t n = ::read(Handle, p + done, static_cast<std::size_t>(count - done));
    // A signal interrupted the call before any byte was transferred, so it is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

// Returns less than count when an error stops it part-way, so callers must compare the two.
std::int64_t THandleStream::Write(const void* buffer, std::int64_t count) {
  std::int64_t done = 0;
  const auto* p = static_cast<const char*>(buffer);
  while (done < count) {
    ssize_t n = ::write(Handle, p + done, static_cast<std::size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

std::int64_t THandleStream::Seek(std::int64_t offset, SeekOrigin origin) {
  int whence = origin == SeekOrigin::Beginning ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(Handle, static_cast<off_t>(offset), whence);
  return r < 0 ? -1 : static_cast<std::int64_t>(r);
}

std::int64_t THandleStream::Size() {
  struct stat info {};
  // st_size is the content length only for a regular file; anything else takes the base class's
  // way.
  if (::fstat(Handle, &info) == 0 && S_ISREG(info.st_mode)) return static_cast<std::int64_t>(info.st_size);
  return TStream::Size();
}

void THandleStream::SetSize(std::int64_t newSize) {
  // The position ends at the new size. Either call failing leaves its reason in errno for
  // RaiseLastOSError.
  if (Seek(newSize, SeekOrigin::Beginning) < 0 || ::ftruncate(Handle, static_cast<off_t>(newSize)) != 0)
    RaiseLastOSError();
}

[[noreturn]] void RaiseLastOSError() {
  // Saved first, because the calls that build the message may change errno.
  int code = errno;
  throw EOSError(Format(msg::OSError, {code, std::strerror(code)}), static_cast<unsigned long>(code));
}

TFileStream::TFileStream(const std::string& fileName, Mode mode)
    : THandleStream(InvalidFileHandle()), Name(fileName) {
  if (mode == Mode::OpenRead) {
    Handle = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (Handle < 0) throw EFileOpenError(Format(msg::CannotOpenFile, {fileName}));
  } else if (mode == Mode::Create) {
    Handle = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (Handle < 0) throw EFileCreateError(Format(msg::CannotCreateFile, {fileName}));
  } else {
    // unlink removes the name itself, never what a link points to.
    const int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    Handle = ::open(fileName.c_str(), flags, 0644);
    // O_EXCL makes the open fail on any existing name, even a dangling link. The name is then
    // removed and the open tried once more, still exclusive: if another process takes the name in
    // between, this raises instead of opening that file.
    if (Handle < 0 && errno == EEXIST && ::unlink(fileName.c_str()) == 0) Handle = ::open(fileName.c_str(), flags, 0644);
    if (Handle < 0) throw EFileCreateError(Format(msg::CannotCreateFile, {fileName}));
  }
}

TFileStream::~TFileStream() { CloseFileHandle(Handle); }

}  // namespace rtl
