// The network side of the resolver on Windows, through WinINet: a direct
// connection (no proxy), the URL canonicalised first, the body read in
// blocks of 1024 bytes whatever the server's status.
#include <windows.h>
#include <wininet.h>

#include "rtl/Stream.h"
#include "xml/model/Resolver.h"

namespace icxml::detail {

namespace {

// Tests whether a path names a file, canonicalises a URL and downloads one into the caller's
// stream. A fetch gets its address through TIcExternalNode::CanonicalURL, opens it in a session of
// its own and copies the body block by block. No state is kept between calls.
constexpr DWORD CanonicalBufferSize = 1024;
constexpr DWORD ReadBlockSize = 1024;

class InternetHandle {
public:
  explicit InternetHandle(HINTERNET handle) : Handle(handle) {}
  ~InternetHandle() {
    if (Handle != nullptr) InternetCloseHandle(Handle);
  }
  // Each handle has one owner, since a copy would close it twice.
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  HINTERNET get() const { return Handle; }

private:
  HINTERNET Handle;
};

}  // namespace

bool IsExistingFile(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool PlatformCanonicalizeURL(const std::string& url, std::string& buffer) {
  char canonical[CanonicalBufferSize];
  DWORD length = CanonicalBufferSize;
  if (!InternetCanonicalizeUrlA(url.c_str(), canonical, &length, 0)) return false;
  // On success length excludes the terminating null.
  buffer.assign(canonical, length);
  return true;
}

bool PlatformFetchURL(const std::string& url, rtl::TStream& stream) {
  InternetHandle session(InternetOpenA("", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
  if (session.get() == nullptr) return false;

  std::string canonical;
  // Without a canonical form the URL is tried as given.
  HINTERNET opened = TIcExternalNode::CanonicalURL(url, canonical)
                         ? InternetOpenUrlA(session.get(), canonical.c_str(), nullptr, 0, INTERNET_FLAG_RAW_DATA, 0)
                         : InternetOpenUrlA(session.get(), url.c_str(), nullptr, 0, 0, 0);
  // Declared after session, so it is closed first.
  InternetHandle file(opened);
  if (file.get() == nullptr) return false;

  char block[ReadBlockSize];
  for (;;) {
    DWORD read = 0;
    // A failure midway leaves the earlier blocks in stream.
    if (!InternetReadFile(file.get(), block, ReadBlockSize, &read)) return false;
    // A successful read of zero bytes marks the end: 1500 bytes may arrive as 1024, 476, 0.
    if (read == 0) return true;
    stream.Write(block, read);
  }
}

}  // namespace icxml::detail
