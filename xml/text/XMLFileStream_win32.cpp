// Windows side of the file stream: CreateFileA with the caller's arguments.
#include <windows.h>

#include "rtl/Exceptions.h"
#include "xml/text/Errors.h"
#include "xml/text/XMLFileStream.h"

namespace icxml {

// The constants go to CreateFileA unchanged, so a value that differed from the Windows header
// would open files with other rights or another disposition; the build stops instead.
static_assert(fileopen::GenericRead == GENERIC_READ && fileopen::GenericWrite == GENERIC_WRITE);
static_assert(fileopen::FileShareRead == FILE_SHARE_READ);
static_assert(fileopen::CreateAlways == CREATE_ALWAYS && fileopen::OpenExisting == OPEN_EXISTING);
static_assert(fileopen::FileAttributeNormal == FILE_ATTRIBUTE_NORMAL);

TXMLFileStream::TXMLFileStream(const std::string& fileName, std::uint32_t desiredAccess, std::uint32_t shareMode,
                               std::uint32_t creationDisposition, std::uint32_t flagsAndAttributes)
    : TXMLHandleStream(INVALID_HANDLE_VALUE) {
  // The null security attributes keep child processes from inheriting the handle.
  Handle = ::CreateFileA(fileName.c_str(), desiredAccess, shareMode, nullptr, creationDisposition,
                         flagsAndAttributes, nullptr);
  // The destructor does not run after this throw, and with no handle opened there is nothing to
  // close.
  if (Handle == INVALID_HANDLE_VALUE) throw rtl::EFileCreateError(msg::ErrorCreatingFileStream + fileName);
}

}  // namespace icxml
