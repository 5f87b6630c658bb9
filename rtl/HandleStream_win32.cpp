// Win32 side of the handle streams: CreateFileA, ReadFile, WriteFile,
// SetFilePointerEx, SetEndOfFile.
#include <windows.h>

#include <algorithm>

#include "rtl/Exceptions.h"
#include "rtl/Format.h"
#include "rtl/HandleStream.h"

namespace rtl {

FileHandle InvalidFileHandle() { return INVALID_HANDLE_VALUE; }

void CloseFileHandle(FileHandle handle) {
  if (handle != INVALID_HANDLE_VALUE && handle != nullptr) ::CloseHandle(handle);
}

namespace {
// ReadFile and WriteFile move at most 4 GiB - 1 per call.
constexpr std::int64_t MaxChunk = 1 << 30;
}

std::int64_t THandleStream::Read(void* buffer, std::int64_t count) {
  std::int64_t done = 0;
  auto* p = static_cast<char*>(buffer);
  while (done < count) {
    DWORD want = static_cast<DWORD>(std::min(count - done, MaxChunk));
    DWORD got = 0;
    if (!::ReadFile(Handle, p + done, want, &got, nullptr) || got == 0) break;
    done += got;
  }
  return done;
}

std::int64_t THandleStream::Write(const void* buffer, std::int64_t count) {
  std::int64_t done = 0;
  const auto* p = static_cast<const char*>(buffer);
  while (done < count) {
    DWORD want = static_cast<DWORD>(std::min(count - done, MaxChunk));
    DWORD put = 0;
    if (!::WriteFile(Handle, p + done, want, &put, nullptr) || put == 0) break;
    done += put;
  }
  return done;
}

std::int64_t THandleStream::Seek(std::int64_t offset, SeekOrigin origin) {
  DWORD method = origin == SeekOrigin::Beginning ? FILE_BEGIN : origin == SeekOrigin::Current ? FILE_CURRENT : FILE_END;
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  LARGE_INTEGER result;
  if (!::SetFilePointerEx(Handle, distance, &result, method)) return -1;
  return result.QuadPart;
}

std::int64_t THandleStream::Size() {
  LARGE_INTEGER size;
  if (::GetFileSizeEx(Handle, &size)) return size.QuadPart;
  return TStream::Size();
}

void THandleStream::SetSize(std::int64_t newSize) {
  if (Seek(newSize, SeekOrigin::Beginning) < 0 || !::SetEndOfFile(Handle)) RaiseLastOSError();
}

[[noreturn]] void RaiseLastOSError() {
  DWORD code = ::GetLastError();
  char text[512] = {0};
  ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                   sizeof text - 1, nullptr);
  throw EOSError(Format(msg::OSError, {static_cast<unsigned long>(code), text}), code);
}

namespace {

HANDLE CreateNew(const std::string& fileName) {
  return ::CreateFileA(fileName.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                       CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A new file under the name. When the name is taken, the new file is made
// beside it and moved over it: a move replaces the name itself (a link, one
// name of a file with several), where opening it would write into the file
// it leads to, and deleting it can, on some systems, delete that file.
HANDLE CreateReplacing(const std::string& fileName) {
  HANDLE handle = CreateNew(fileName);
  if (handle != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS) return handle;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temp = fileName + ".~" + std::to_string(attempt);
    handle = CreateNew(temp);
    if (handle == INVALID_HANDLE_VALUE) {
      if (::GetLastError() == ERROR_FILE_EXISTS) continue;
      return handle;
    }
    if (::MoveFileExA(temp.c_str(), fileName.c_str(), MOVEFILE_REPLACE_EXISTING)) return handle;
    ::CloseHandle(handle);
    ::DeleteFileA(temp.c_str());
    return INVALID_HANDLE_VALUE;
  }
  return INVALID_HANDLE_VALUE;
}

}  // namespace

TFileStream::TFileStream(const std::string& fileName, Mode mode)
    : THandleStream(INVALID_HANDLE_VALUE), Name(fileName) {
  if (mode == Mode::OpenRead) {
    Handle = ::CreateFileA(fileName.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (Handle == INVALID_HANDLE_VALUE) throw EFileOpenError(Format(msg::CannotOpenFile, {fileName}));
  } else if (mode == Mode::Create) {
    Handle = ::CreateFileA(fileName.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (Handle == INVALID_HANDLE_VALUE) throw EFileCreateError(Format(msg::CannotCreateFile, {fileName}));
  } else {
    Handle = CreateReplacing(fileName);
    if (Handle == INVALID_HANDLE_VALUE) throw EFileCreateError(Format(msg::CannotCreateFile, {fileName}));
  }
}

TFileStream::~TFileStream() { CloseFileHandle(Handle); }

}  // namespace rtl
