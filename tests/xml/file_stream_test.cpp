/*
 * Exercises file streams on real files in a temporary folder: creating, truncating, reading,
 * seeking, resizing and failing to open. Opening reports failure by an exception that carries the
 * file name, while a stream that is already open reports it through return values. The last test
 * feeds a stream through the input buffer and compares every character with what was written.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/TempDir.h"
#include "rtl/Exceptions.h"
#include "xml/text/InputBuffer.h"
#include "xml/text/XMLFileStream.h"

using namespace icxml;
using testing_support::ReadWholeFile;
using testing_support::TempDir;

TEST(XMLFileStream, WritesCreatesAndTruncates) {
  TempDir dir;
  std::string name = dir.write("out.dtd", "old content that is longer");
  {
    // The inner block destroys the stream, which closes the file before it is read back.
    auto out = TXMLFileStream::CreateForWriting(name);
    out->WriteString("<!ELEMENT a EMPTY>\r\n");
  }
  EXPECT_EQ(ReadWholeFile(name), "<!ELEMENT a EMPTY>\r\n");
  std::string fresh = dir.file("new.ent");
  TXMLFileStream::CreateForWriting(fresh)->WriteString("x");
  EXPECT_EQ(ReadWholeFile(fresh), "x");
}

TEST(XMLFileStream, ReadsSeeksAndResizes) {
  TempDir dir;
  std::string name = dir.write("doc.xml", "0123456789");
  auto in = TXMLFileStream::OpenForReading(name);
  char buf[16] = {};
  EXPECT_EQ(in->Read(buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "0123");
  // Four bytes were read, so 2 further on is 6. The next read asks for 16 bytes and gets the 4
  // that are left, and the one after it gets 0, which marks the end.
  EXPECT_EQ(in->Seek(2, rtl::SeekOrigin::Current), 6);
  EXPECT_EQ(in->Read(buf, 16), 4);
  EXPECT_EQ(std::string(buf, 4), "6789");
  EXPECT_EQ(in->Read(buf, 16), 0);
  EXPECT_EQ(in->Seek(-3, rtl::SeekOrigin::End), 7);
  EXPECT_EQ(in->Seek(-1, rtl::SeekOrigin::Beginning), -1);  // failure is -1
  EXPECT_EQ(in->Size(), 10);
  EXPECT_EQ(in->Write("x", 1), 0);  // read-only handle: failure is 0 bytes

  auto out = TXMLFileStream::CreateForWriting(dir.file("sized.bin"));
  out->WriteString("abcdef");
  // Cuts the six bytes written down to two.
  out->SetSize(2);
  EXPECT_EQ(out->Size(), 2);
  EXPECT_EQ(out->Read(buf, 1), 0);  // write-only handle: failure is 0 bytes
}

TEST(XMLFileStream, FailuresRaiseTheCreationErrorWithTheName) {
  TempDir dir;
  const std::string missing = dir.file("missing.xml");
  // The parent folder does not exist, and opening for writing does not create it.
  const std::string noFolder = dir.file("no-such-folder/out.dtd");
  const std::string folder = dir.path().string();  // a folder is no file, for reading or writing
  const struct {
    std::string name;
    bool write;
  } rows[] = {{missing, false}, {noFolder, true}, {noFolder, false}, {folder, false}, {folder, true}};
  for (const auto& r : rows) {
    try {
      if (r.write)
        TXMLFileStream::CreateForWriting(r.name);
      else
        TXMLFileStream::OpenForReading(r.name);
      ADD_FAILURE() << "opened " << r.name;
    } catch (const rtl::EFileCreateError& e) {
      EXPECT_EQ(e.message(), "Error creating file stream for " + r.name);
    }
  }
}

TEST(XMLFileStream, InputBufferReadsALargeFile) {
  TempDir dir;
  std::string doc(250000, 'x');
  // Every 97th byte gets a letter that depends on its position, for example 't' at 97 (97 % 26 =
  // 19), so a block that is lost, repeated or shifted shows up in the comparison.
  for (std::size_t i = 0; i < doc.size(); i += 97) doc[i] = static_cast<char>('a' + i % 26);
  std::string name = dir.write("big.xml", doc);
  auto in = TXMLFileStream::OpenForReading(name);
  auto second = TXMLFileStream::OpenForReading(name);  // readers share the file
  TInputBuffer buffer;
  buffer.Start(*in);
  std::string out;
  // ReadChar returns 0 at the end of the input, so this loop suits only text without NUL bytes, as
  // here.
  for (char c = buffer.ReadChar(); c != 0; c = buffer.ReadChar()) out += c;
  // Compared inside EXPECT_TRUE so that a failure does not print two strings of 250,000
  // characters.
  EXPECT_TRUE(out == doc);
}
