// POSIX side of the file stream: the Win32-style arguments mapped onto
// open(2). Share modes have no POSIX counterpart and are ignored.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "rtl/Exceptions.h"
#include "xml/text/Errors.h"
#include "xml/text/XMLFileStream.h"

namespace icxml {

namespace {
// Dispositions beyond the two the library uses, for completeness.
constexpr std::uint32_t CreateNew = 1;
constexpr std::uint32_t OpenAlways = 4;
constexpr std::uint32_t TruncateExisting = 5;

int OpenFlags(std::uint32_t access, std::uint32_t disposition) {
  const bool read = (access & fileopen::GenericRead) != 0;
  const bool write = (access & fileopen::GenericWrite) != 0;
  int flags = read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
  switch (disposition) {
    case CreateNew: flags |= O_CREAT | O_EXCL; break;
    case fileopen::CreateAlways: flags |= O_CREAT | O_TRUNC; break;
    case OpenAlways: flags |= O_CREAT; break;
    case TruncateExisting: flags |= O_TRUNC; break;
    default: break;  // OpenExisting
  }
  return flags | O_CLOEXEC;
}
}  // namespace

TXMLFileStream::TXMLFileStream(const std::string& fileName, std::uint32_t desiredAccess, std::uint32_t shareMode,
                               std::uint32_t creationDisposition, std::uint32_t flagsAndAttributes)
    : TXMLHandleStream(rtl::InvalidFileHandle()) {
  Handle = ::open(fileName.c_str(), OpenFlags(desiredAccess, creationDisposition), 0666);
  if (Handle == rtl::InvalidFileHandle()) throw rtl::EFileCreateError(msg::ErrorCreatingFileStream + fileName);
  // open(2) lets a directory be opened for reading, and every read of it then
  // fails; CreateFileA refuses a directory outright, and so does this stream.
  struct stat info {};
  if (::fstat(Handle, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(Handle);
    Handle = rtl::InvalidFileHandle();
    throw rtl::EFileCreateError(msg::ErrorCreatingFileStream + fileName);
  }
}

}  // namespace icxml
