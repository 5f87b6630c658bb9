#pragma once
// The library's file stream: opened through the operating system with
// explicit access, sharing and creation arguments. Every document, external
// subset and external entity is read through it, and saved external DTD and
// entity files are written through it.
#include <cstdint>
#include <memory>
#include <string>

#include "rtl/HandleStream.h"

namespace icxml {

// The arguments of the two ways the library opens files. The values are the
// Win32 ones (the Windows build checks them against <windows.h>); the POSIX
// build maps them onto open(2) flags.
namespace fileopen {
inline constexpr std::uint32_t GenericRead = 0x80000000u;
inline constexpr std::uint32_t GenericWrite = 0x40000000u;
inline constexpr std::uint32_t FileShareRead = 1;
inline constexpr std::uint32_t CreateAlways = 2;
inline constexpr std::uint32_t OpenExisting = 3;
inline constexpr std::uint32_t FileAttributeNormal = 0x80;
}  // namespace fileopen

// A stream over an operating-system file handle. Read and Write report a
// failure as 0 bytes (so an input buffer sees the end of the data), Seek as
// -1; SetSize raises rtl::EOSError.
class TXMLHandleStream : public rtl::THandleStream {
public:
  explicit TXMLHandleStream(rtl::FileHandle handle) : rtl::THandleStream(handle) {}
};

// A file opened by name, closed with the stream.
class TXMLFileStream : public TXMLHandleStream {
public:
  // Opens fileName with exactly these arguments (CreateFileA on Windows;
  // on POSIX, access picks O_RDONLY / O_WRONLY / O_RDWR and disposition adds
  // O_CREAT / O_TRUNC / O_EXCL; share mode and flags have no counterpart).
  // Raises rtl::EFileCreateError "Error creating file stream for <fileName>".
  TXMLFileStream(const std::string& fileName, std::uint32_t desiredAccess, std::uint32_t shareMode,
                 std::uint32_t creationDisposition, std::uint32_t flagsAndAttributes);
  ~TXMLFileStream() override;

  // An existing file for reading; others may read it but not write it meanwhile.
  static std::unique_ptr<TXMLFileStream> OpenForReading(const std::string& fileName);
  // A file created or truncated for writing; others may read it meanwhile.
  static std::unique_ptr<TXMLFileStream> CreateForWriting(const std::string& fileName);
};

}  // namespace icxml
