/*
 * Checks text formatting and the byte streams over strings, memory and files. The stream tests
 * follow one shared position: writing and reading move it, seeking sets it, and resizing may pull
 * it back, so the statements within a test depend on their order. Failures are checked by
 * exception type, and mostly by exact message too. File tests work in a temporary folder and close
 * each stream by leaving its block before the file is opened or read again.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/TempDir.h"
#include "rtl/Exceptions.h"
#include "rtl/Format.h"
#include "rtl/HandleStream.h"
#include "rtl/Stream.h"

using namespace rtl;
using testing_support::TempDir;

TEST(Format, SubstitutesStringsAndIntegersInOrder) {
  EXPECT_EQ(Format("Cannot open file %s", {"a b.txt"}), "Cannot open file a b.txt");
  EXPECT_EQ(Format("%d of %d", {3, 10}), "3 of 10");
  EXPECT_EQ(Format("100%% %s", {"done"}), "100% done");
  // A placeholder without an argument stays in the text as it is, and nothing is raised.
  EXPECT_EQ(Format("missing %s and %d", {"one"}), "missing one and %d");
  // Written as a subtraction because 2147483648 does not fit an int, so the smallest int has no
  // direct literal.
  EXPECT_EQ(Format("%d", {-2147483647 - 1}), "-2147483648");
}

TEST(StringStream, ReadsWritesAndSeeksFromEveryOrigin) {
  TStringStream s;
  s.WriteString("hello world");
  EXPECT_EQ(s.Size(), 11);
  EXPECT_EQ(s.Position(), 11);
  // 11 - 5 = 6, the start of "world"; reading five bytes then brings the position back to 11.
  EXPECT_EQ(s.Seek(-5, SeekOrigin::End), 6);
  char buf[5];
  s.ReadBuffer(buf, 5);
  EXPECT_EQ(std::string(buf, 5), "world");
  EXPECT_EQ(s.Seek(-11, SeekOrigin::Current), 0);
  // A seek to before the start returns -1 and leaves the position where it was.
  EXPECT_EQ(s.Seek(-1, SeekOrigin::Beginning), -1);
  EXPECT_EQ(s.Position(), 0);
  s.Seek(6, SeekOrigin::Beginning);
  // Six bytes written at 6 replace the five of "world" and extend the string from 11 to 12.
  s.WriteString("there!");
  EXPECT_EQ(s.DataString(), "hello there!");
  // The position was 12, past the new end, so shrinking has to pull it back to 5.
  s.SetSize(5);
  EXPECT_EQ(s.DataString(), "hello");
  EXPECT_EQ(s.Position(), 5);
}

TEST(MemoryStream, GrowsKeepingItsBytesAndClearsWhatWritesSkipOrSetSizeAdds) {
  TMemoryStream m;
  std::string expected;
  for (int i = 0; i < 5000; ++i) {  // many growths of the block
    const std::string piece = std::to_string(i) + ",";
    m.WriteString(piece);
    expected += piece;
  }
  ASSERT_EQ(m.Size(), static_cast<std::int64_t>(expected.size()));
  EXPECT_EQ(std::string(m.Memory(), expected.size()), expected);

  // Only "0,1" remains. Offsets 3 to 5 used to hold ",2," and must read as zeros after the gap is
  // skipped, as must offsets 7 and 8, which SetSize(9) adds after the "x".
  m.SetSize(3);
  m.SetPosition(6);  // a gap of three bytes before the next write
  m.WriteString("x");
  m.SetSize(9);
  EXPECT_EQ(std::string(m.Memory(), 9), std::string("0,1") + std::string(3, '\0') + "x" + std::string(2, '\0'));
}

TEST(MemoryStream, ReadPastTheEndDeliversWhatIsThere) {
  TMemoryStream m;
  m.WriteString("abc");
  m.SetPosition(1);
  char buf[10];
  EXPECT_EQ(m.Read(buf, 10), 2);
  EXPECT_EQ(m.Read(buf, 10), 0);
  m.SetPosition(10);  // beyond the end: reads nothing, writing fills the gap
  EXPECT_EQ(m.Read(buf, 1), 0);
  // The data ended at 3, so offsets 3 to 9 become the gap and "z" lands at 10, making 11 bytes.
  m.WriteString("z");
  EXPECT_EQ(m.Size(), 11);
}

TEST(Stream, ReadBufferRaisesOnShortRead) {
  TStringStream s("abc");
  char buf[4];
  try {
    // Unlike Read, which returns a smaller count, ReadBuffer treats three bytes out of four as an
    // error.
    s.ReadBuffer(buf, 4);
    FAIL() << "expected EReadError";
  } catch (const EReadError& e) {
    EXPECT_STREQ(e.what(), "Stream read error");
  }
}

TEST(Stream, CopyFromCopiesCountOrWholeSourceAndRaisesWhenShort) {
  // Three full blocks and 17 bytes over, so that copying has to loop and finish with a partial
  // block.
  std::string big(3 * TStream::CopyBlockSize + 17, 'x');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  TStringStream src(big);
  TStringStream dst;
  src.SetPosition(5);
  EXPECT_EQ(dst.CopyFrom(src, 10), 10);
  EXPECT_EQ(dst.DataString(), big.substr(5, 10));

  TStringStream all;
  // A count of 0 means the whole source from its start, although src stands at 15 after the copy
  // above.
  EXPECT_EQ(all.CopyFrom(src, 0), static_cast<std::int64_t>(big.size()));
  EXPECT_EQ(all.DataString(), big);

  TStringStream shortSrc("12345");
  TStringStream out;
  EXPECT_THROW(out.CopyFrom(shortSrc, 6), EReadError);
}

TEST(FileStream, CreatesReadsAndReportsMissingFilesByName) {
  TempDir dir;
  std::string path = dir.file("data.bin");
  {
    TFileStream f(path, TFileStream::Mode::Create);
    f.WriteString("0123456789");
    EXPECT_EQ(f.Size(), 10);
    // Cuts the file to "0123", which the read-only part below relies on.
    f.SetSize(4);
    EXPECT_EQ(f.Size(), 4);
  }
  {
    TFileStream f(path, TFileStream::Mode::OpenRead);
    char buf[8];
    EXPECT_EQ(f.Read(buf, 8), 4);
    EXPECT_EQ(std::string(buf, 4), "0123");
    EXPECT_EQ(f.Seek(-2, SeekOrigin::End), 2);
    EXPECT_EQ(f.Write("x", 1), 0) << "a read-only stream reports a failed write as 0 bytes";
  }
  std::string missing = dir.file("missing.bin");
  try {
    TFileStream f(missing, TFileStream::Mode::OpenRead);
    FAIL() << "expected EFileOpenError";
  } catch (const EFileOpenError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file " + missing);
  }
  // Create does not make missing folders, so the absent parent makes it fail.
  std::string badDir = dir.file("no-such-folder/x.bin");
  try {
    TFileStream f(badDir, TFileStream::Mode::Create);
    FAIL() << "expected EFileCreateError";
  } catch (const EFileCreateError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create file " + badDir);
  }
}

// Replace makes a new file under the name: a file that shared the name (a
// hard link to it, or on POSIX a symbolic link's target) keeps its bytes.
TEST(FileStream, ReplaceNeverWritesIntoWhatHadTheName) {
  namespace fs = std::filesystem;
  TempDir dir;
  const std::string shared = dir.write("shared.txt", "keep");
  struct Row {
    const char* name;
    // Prepares what already has the name before Replace runs: an ordinary file or a link to
    // shared.txt.
    void (*make)(const std::string& target, const std::string& name);
  } rows[] = {
      {"plain.txt", [](const std::string&, const std::string& name) { TFileStream(name, TFileStream::Mode::Create); }},
      {"hard.txt", [](const std::string& target, const std::string& name) { fs::create_hard_link(target, name); }},
#ifndef _WIN32
      {"soft.txt", [](const std::string& target, const std::string& name) { fs::create_symlink(target, name); }},
#endif
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string name = dir.file(r.name);
    r.make(shared, name);
    {
      TFileStream f(name, TFileStream::Mode::Replace);
      f.WriteString("new");
    }
    EXPECT_EQ(testing_support::ReadWholeFile(name), "new");
    EXPECT_EQ(testing_support::ReadWholeFile(shared), "keep");
    // The hard link began with a count of 2; 1 shows that the name now belongs to a file of its
    // own.
    EXPECT_EQ(fs::hard_link_count(name), 1u);
  }
  // A folder cannot be replaced by a file, so this has to raise.
  fs::create_directory(dir.file("folder"));
  EXPECT_THROW(TFileStream(dir.file("folder"), TFileStream::Mode::Replace), EFileCreateError);
}
