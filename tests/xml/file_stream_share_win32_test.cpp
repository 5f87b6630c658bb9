// Share modes: a file read by the library may be read by others but not
// written; a file written by it may be read by others.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "common/TempDir.h"
#include "rtl/Exceptions.h"
#include "xml/text/XMLFileStream.h"

using namespace icxml;
using testing_support::TempDir;

namespace {
// Closes the handle at the end of the scope, so a lock lasts exactly as long as its block. A
// failed open holds INVALID_HANDLE_VALUE, which must not be closed.
struct Handle {
  explicit Handle(HANDLE h) : h(h) {}
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  HANDLE h;
};

// OPEN_EXISTING never creates the file, so a missing one gives INVALID_HANDLE_VALUE, just as a
// sharing conflict does.
HANDLE Open(const std::string& name, DWORD access, DWORD share) {
  return CreateFileA(name.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}
}  // namespace

TEST(XMLFileStreamShare, ReadingFailsWhileAnotherWriterDeniesReading) {
  TempDir dir;
  std::string name = dir.write("locked.xml", "<a/>");
  // Share mode 0 refuses every further open for as long as this handle lives.
  Handle writer(Open(name, GENERIC_WRITE, 0));
  ASSERT_NE(writer.h, INVALID_HANDLE_VALUE);
  try {
    TXMLFileStream::OpenForReading(name);
    ADD_FAILURE() << "opened a file locked against reading";
  } catch (const rtl::EFileCreateError& e) {
    EXPECT_EQ(e.message(), "Error creating file stream for " + name);
  }
}

TEST(XMLFileStreamShare, OpenStreamsAdmitReadersOnly) {
  TempDir dir;
  std::string name = dir.write("doc.xml", "<a/>");
  {
    auto in = TXMLFileStream::OpenForReading(name);
    Handle reader(Open(name, GENERIC_READ, FILE_SHARE_READ));
    EXPECT_NE(reader.h, INVALID_HANDLE_VALUE);
    // This open shares both reading and writing itself, so the refusal can only come from the
    // share mode of the stream.
    Handle writer(Open(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE));
    EXPECT_EQ(writer.h, INVALID_HANDLE_VALUE);
  }
  {
    auto out = TXMLFileStream::CreateForWriting(name);
    // Sharing is checked in both directions: without FILE_SHARE_WRITE here the open would fail,
    // because the stream already holds write access.
    Handle reader(Open(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE));
    EXPECT_NE(reader.h, INVALID_HANDLE_VALUE);
    EXPECT_THROW(TXMLFileStream::CreateForWriting(name), rtl::EFileCreateError);
  }
}
