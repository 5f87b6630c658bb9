// The payload format on its own: trailer scan, header, names, writer, and
// the scan in front of a signed file's certificate table.
#include <gtest/gtest.h>

#include <cstring>

#include "BookFixture.h"
#include "launcher/BookFormat.h"

using namespace launcher;
using namespace fixture;

namespace {

// Feeds books built in memory to the functions of the payload format and compares offsets, header
// fields and name verdicts with values worked out from the same bytes. Locate puts the bytes into
// a string stream and returns the trailer's offset, or -1 when there is none. The signed cases
// need a fixed order: PeImage makes the image, BuildBook appends the book, and Sign pads the file
// and appends the certificate table, because the table offset it records is the file's length at
// that moment.
std::int64_t Locate(const std::string& bytes) {
  rtl::TStringStream s(bytes);
  return LocateSignature(s);
}

std::string Signature() {
  std::string sig;
  for (int i = 0; i < BookSignatureWords; ++i) sig += "\xE5\xE5\x2A\x02";
  return sig;
}

TEST(BookFormat, TrailerScanCoversExactlyTheLast8000EndPositions) {
  const std::string book = BuildBook(WithEntries(Pages(2)));
  const std::int64_t sigPos = static_cast<std::int64_t>(book.size()) - BookSignatureSize;
  struct Row {
    std::size_t trailing;
    bool found;
  } rows[] = {{0, true}, {1, true}, {7999, true}, {8000, false}, {9000, false}};
  // With 7999 bytes behind it the trailer ends at the 8000th end position, counting the end of the
  // file as the first, and is still found; with 8000 it lies one position too far.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.trailing);
    EXPECT_EQ(Locate(book + std::string(r.trailing, '\0')), r.found ? sigPos : -1);
  }
}

TEST(BookFormat, SignatureNearestTheEndWins) {
  const std::string book = BuildBook(WithEntries(Pages(1)));
  // The second trailer has no header in front of it and is still the answer: the scan matches
  // signature bytes only, and judging the header is left to ReadBookHeader.
  const std::string twice = book + std::string(100, 'z') + Signature() + std::string(10, 'z');
  EXPECT_EQ(Locate(twice), static_cast<std::int64_t>(book.size() + 100));
}

TEST(BookFormat, TooShortOrUnsignedFilesHaveNoTrailer) {
  EXPECT_EQ(Locate(""), -1);
  EXPECT_EQ(Locate(Signature().substr(0, 23)), -1);
  EXPECT_EQ(Locate(std::string(20000, '\xE5')), -1);
  EXPECT_EQ(Locate(Signature()), 0);
}

TEST(BookFormat, HeaderSizeMustBe1024) {
  const std::string book = BuildBook(WithEntries(Pages(1)));
  for (std::uint32_t size : {1023u, 1024u, 1025u, 0u}) {
    SCOPED_TRACE(size);
    std::string b = book;
    // Changes only the size field, so LocateSignature still succeeds and the verdict is
    // ReadBookHeader's own; it reports a wrong size by returning false, not by throwing.
    PatchU32(b, HeaderSizeOffset(b), size);
    rtl::TStringStream s(b);
    TBookHeader h;
    EXPECT_EQ(ReadBookHeader(s, LocateSignature(s), h), size == 1024);
  }
}

TEST(BookFormat, HeaderThatCannotBeReadInFullRaisesReadError) {
  // Header size and signature, but only 500 bytes in front of them.
  std::string bytes = std::string(500, 'h');
  // The length 4 is needed because the size field starts with a NUL and would be empty as a C
  // string. Read little-endian it is 0x400 = 1024, so the size check passes and the failure comes
  // from the read itself.
  bytes += std::string("\x00\x04\x00\x00", 4) + Signature();
  rtl::TStringStream s(bytes);
  TBookHeader h;
  EXPECT_THROW(ReadBookHeader(s, LocateSignature(s), h), rtl::EReadError);
}

TEST(BookFormat, HeaderFieldsAsBuilt) {
  TBookRecipe recipe = WithEntries(Pages(3));
  recipe.BookId = "abcdefabcdefabcdefabcdefabcdef01";
  recipe.MainFile = "text\\start.html";
  recipe.OpenWithShell = 1;
  const std::string book = BuildBook(recipe);
  rtl::TStringStream s(book);
  TBookHeader h;
  ASSERT_TRUE(ReadBookHeader(s, LocateSignature(s), h));
  EXPECT_EQ(h.Tag, BookTag);
  EXPECT_EQ(HeaderBookId(h), recipe.BookId);  // 32 characters, no NUL: taken whole
  EXPECT_EQ(HeaderMainFile(h), "text\\start.html");
  EXPECT_EQ(h.FileCount, 3u);
  EXPECT_EQ(h.ArchiveOffset, recipe.Image.size());
  EXPECT_EQ(U32At(book, h.ArchiveOffset), 3u);
  // EntryIndex sits between ArchiveEnd and the header; its first record
  // points at the first entry's NameLength.
  EXPECT_EQ(h.ArchiveEnd + 3 * EntryIndexRecordSize, HeaderOffset(book));
  // An index record starts with 32 lower-case hexadecimal digits, followed by the 32-bit offset of
  // its entry, hence the + 32 below.
  const std::string key = book.substr(h.ArchiveEnd, 32);
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(U32At(book, h.ArchiveEnd + 32), h.ArchiveOffset + 4);
  // 305 + 719 = 1024: the rest of the header must be zero.
  const std::string reserved = book.substr(HeaderOffset(book) + 305, 719);
  EXPECT_EQ(reserved, std::string(719, '\0'));
}

TEST(BookFormat, TextFieldsEndAtTheFirstNul) {
  TBookHeader h = MakeHeader("", "", 0);
  // 12 characters, the NUL and 4 more make 17 bytes; the explicit length carries the tail into the
  // field, where reading must not return it.
  std::memcpy(h.MainFile, "intro12.html\0tail", 17);
  EXPECT_EQ(HeaderMainFile(h), "intro12.html");
  std::memset(h.MainFile, 'm', sizeof h.MainFile);  // no NUL at all: all 256
  EXPECT_EQ(HeaderMainFile(h).size(), 256u);
  EXPECT_EQ(EntryNameText(std::string("a.html\0junk", 11)), "a.html");
  for (std::uint8_t flag : {0, 1, 2, 255}) {
    h.OpenWithShell = flag;
    EXPECT_EQ(HeaderOpenWithShell(h), flag == 1) << int(flag);
  }
}

TEST(BookFormat, BookIdMustNameOnePlainFolder) {
  struct Row {
    const char* id;
    bool safe;
  } rows[] = {
      {"0123456789abcdef0123456789abcdef", true}, {"book one", true}, {"a.b", true},
      {"", false}, {".", false}, {"..", false}, {"...", false}, {". .", false},
      {"a\\b", false}, {"..\\..", false}, {"a/b", false}, {"c:", false}, {"x:y", false},
      {"a*", false}, {"a?", false}, {"a\"b", false}, {"a<b", false}, {"a|b", false}, {"tab\tid", false},
      // Windows strips a trailing dot or space, and opens devices by name.
      {"book.", false}, {"book ", false}, {"NUL", false}, {"con.book", false}, {"Lpt9", false},
      {"nullbook", true}, {"console", true},
  };
  // The id serves as a single folder name, so separators, colons and wildcards are out. A device
  // name counts only as the whole part before a dot: con.book is refused, console is not.
  for (const Row& r : rows) EXPECT_EQ(IsSafeBookId(r.id), r.safe) << r.id;
}

TEST(BookFormat, EntryNamesMustStayInsideTheBookFolder) {
  // The control-character row is two adjacent literals because \x takes every hexadecimal digit
  // after it: in one literal, \x01b would be the single character 0x1B.
  struct Row {
    const char* name;
    bool safe;
  } rows[] = {
      {"index.html", true}, {"text\\ch01\\p1.html", true}, {"a\\.\\b.html", true}, {"a..b", true},
      {"..hidden", true}, {"a/b.html", true},
      {"", false}, {"..", false}, {".", false}, {"..\\evil.dll", false}, {"a\\..\\..\\evil", false},
      {"a/../../evil", false}, {"a\\.. \\evil", false}, {"a\\...\\evil", false},
      {"\\Windows\\evil", false}, {"/etc/passwd", false}, {"\\\\server\\share\\x", false},
      {"C:\\evil", false}, {"C:evil", false}, {"file.txt:stream", false}, {"dir\\", false},
      {"a\x01" "b", false}, {"a*b", false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(IsSafeEntryName(r.name), r.safe) << r.name;
    EXPECT_EQ(EntryNameProblem(r.name).empty(), r.safe) << r.name;
  }
}

// Steps that Windows turns into a device or into another file's name.
TEST(BookFormat, EntryNamesMustNameOneFileOnWindows) {
  // 0xB9, 0xB2 and 0xB3 are the superscript digits 1, 2 and 3 in Latin-1, which Windows accepts as
  // port numbers; 0xB4 is no digit, so that name is ordinary. COM10 passes because a port name has
  // just one digit.
  struct Row {
    const char* name;
    bool safe;
  } rows[] = {
      // devices, in any step, any letter case, with any extension
      {"NUL", false}, {"nul.txt", false}, {"NUL ", false}, {"nul .txt", false}, {"sub\\AUX", false},
      {"con\\page.html", false}, {"a/Prn.html", false}, {"COM1", false}, {"COM1.txt", false},
      {"com0", false}, {"LPT9.tar.gz", false}, {"CONIN$", false}, {"conout$.txt", false},
      {"COM\xB9.txt", false}, {"lpt\xB2", false}, {"LPT\xB3", false},
      // names that only resemble them
      {"NULL", true}, {"nul_page.html", true}, {"COM10", true}, {"COM", true}, {"LPT\xB4", true},
      {"CONIN", true}, {"auxiliary.css", true}, {" NUL", true}, {"sub\\con-tents.html", true},
      // trailing dots and spaces, which Windows strips
      {"page.html.", false}, {"PAGE.HTML ", false}, {"sub.\\page.html", false}, {"sub \\page.html", false},
      {"book.opf.", false}, {"a\\.\\b.html", true}, {"page .html", true}, {".htaccess", true},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(IsSafeEntryName(r.name), r.safe) << r.name;
    EXPECT_EQ(EntryNameProblem(r.name).empty(), r.safe) << r.name;
  }
  EXPECT_NE(EntryNameProblem("sub\\nul.txt").find("device"), std::string::npos);
  EXPECT_NE(EntryNameProblem("page.html.").find("strips"), std::string::npos);
}

TEST(BookWriter, RefusesWhatTheFormatCannotHold) {
  rtl::TStringStream out;
  TBookWriter writer(out, 2);
  try {
    writer.AddEntry("empty.txt", "");
    FAIL() << "an empty entry was written";
  } catch (const EBookWriteError& e) {
    EXPECT_STREQ(e.what(), "empty.txt: empty file; a book cannot store an entry of zero bytes");
  }
  // The refused entry must not count: with it the total would be 2 and Finish would have no reason
  // to throw.
  writer.AddEntry("one.txt", "1");
  EXPECT_THROW(writer.Finish(MakeHeader(DefaultBookId, "one.txt", 0)), EBookWriteError);  // 1 of 2 written

  rtl::TStringStream far;
  // Offsets in the format are 32 bits wide, so the highest is 0xFFFFFFFF, one less than this
  // position. The constructor already refuses, before an entry is added.
  far.SetPosition(0x100000000LL);  // an image of 4 GiB leaves no room for the archive
  EXPECT_THROW(TBookWriter(far, 1), EBookWriteError);
}

TEST(BookWriter, ContentHashIsStableAndSensitive) {
  EXPECT_EQ(HexKey("index.html"), HexKey("index.html"));
  EXPECT_NE(HexKey("index.html"), HexKey("index.htm"));
  EXPECT_EQ(HexKey("").size(), 32u);
  TContentHash a, b;
  a.Add("ab", 2);
  b.Add("a", 1);
  b.Add("b", 1);
  EXPECT_EQ(a.Hex(), b.Hex());
}

// --- signed books: a PE image, the book, then an attribute-certificate table

struct PeLayout {
  bool pe32Plus = true;
  // The security directory has index 4, so at least 5 entries are needed; a count of 4 ends just
  // before it.
  std::uint32_t dirCount = 16;
  // When false, Sign records a size 16 bytes larger than the table, so offset plus size no longer
  // equals the file's length.
  bool securityEndsFile = true;
};

// A PE header with no sections: enough for the security directory to be found.
std::string PeImage(std::size_t size) {
  std::string img(size, '\0');
  img[0] = 'M';
  img[1] = 'Z';
  PatchU32(img, 0x3C, 0x80);
  std::memcpy(&img[0x80], "PE\0\0", 4);
  return img;
}

// Makes `file` (PE image + book + padding) a signed file: sets the optional
// header and appends a certificate table of tableSize bytes.
std::string Sign(std::string file, std::size_t tableSize, const PeLayout& pe = {},
                 const std::string& tableTail = {}) {
  // 4 bytes of PE signature and 20 of file header put the optional header at 152. Its fixed part
  // takes 112 or 96 bytes, so the directories start at 264 or 248.
  const std::size_t opt = 0x80 + 4 + 20;
  const std::size_t dirs = opt + (pe.pe32Plus ? 112 : 96);
  // Fixed part plus 16 directories of 8 bytes: 112 + 128 = 240, or 96 + 128 = 224. PeImage left
  // the high byte zero.
  file[0x80 + 4 + 16] = static_cast<char>(pe.pe32Plus ? 240 : 224);  // SizeOfOptionalHeader
  file[opt] = 0x0B;
  file[opt + 1] = pe.pe32Plus ? 0x02 : 0x01;
  PatchU32(file, opt + (pe.pe32Plus ? 108 : 92), pe.dirCount);
  while (file.size() % 8) file += '\0';
  const std::uint32_t tableOffset = static_cast<std::uint32_t>(file.size());
  PatchU32(file, dirs + 4 * 8, tableOffset);
  PatchU32(file, dirs + 4 * 8 + 4, static_cast<std::uint32_t>(tableSize + (pe.securityEndsFile ? 0 : 16)));
  std::string table(tableSize, '\x30');
  PatchU32(table, 0, static_cast<std::uint32_t>(tableSize));
  // Overwrites the end of the filler without changing the table's length. The tail must be at
  // least 4 bytes shorter than the table, or it would destroy the length field written above.
  table.replace(table.size() - tableTail.size(), tableTail.size(), tableTail);
  return file + table;
}

TEST(SignedBook, ScanAlsoCoversTheWindowInFrontOfTheCertificateTable) {
  TBookRecipe recipe;
  recipe.Image = PeImage(1024);
  recipe.Entries = Pages(2);
  const std::string book = BuildBook(recipe);
  const std::int64_t sigPos = static_cast<std::int64_t>(book.size()) - BookSignatureSize;
  struct Row {
    const char* what;
    PeLayout pe;
    std::size_t tableSize;
    bool found;
  } rows[] = {
      {"PE32+, table larger than the window", {}, 9000, true},
      {"PE32, table larger than the window", {.pe32Plus = false}, 12000, true},
      {"small table: the plain scan already reaches the book", {}, 500, true},
      {"table that does not end the file", {.securityEndsFile = false}, 9000, false},
      {"too few data directories", {.dirCount = 4}, 9000, false},
  };
  // 9000 and 12000 exceed the 8000 end positions of the plain scan, so those books can be found
  // only through the certificate table; where the table is not accepted, the result is -1.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string signedBook = Sign(book, r.tableSize, r.pe);
    EXPECT_EQ(Locate(signedBook), r.found ? sigPos : -1);
  }
}

// The certificate table is not covered by the signature, so a second book
// written into it leaves the signature valid; it must never be the one found.
TEST(SignedBook, ABookInsideTheCertificateTableIsIgnored) {
  TBookRecipe recipe;
  recipe.Image = PeImage(1024);
  recipe.Entries = Pages(2);
  const std::string book = BuildBook(recipe);
  const std::int64_t sigPos = static_cast<std::int64_t>(book.size()) - BookSignatureSize;
  TBookRecipe injected = WithEntries({{"evil.html", "<script>run()</script>", std::nullopt}});
  injected.Image.clear();
  injected.BookId = "ffffffffffffffffffffffffffffffff";
  const std::string injectedBook = BuildBook(injected);
  // The injected book ends the table, or is followed by a few bytes; the
  // table is small (the plain scan reaches the real book too) or large.
  for (std::size_t trailing : {0, 100}) {
    const std::string tail = injectedBook + std::string(trailing, '\0');
    // The 8 extra bytes keep the tail clear of the length field at the start of the table.
    for (std::size_t tableSize : {tail.size() + 8, std::size_t{9000}, std::size_t{20000}}) {
      SCOPED_TRACE(tableSize);
      // The injected trailer is nearer to the end of the file, so the nearest-wins rule alone
      // would return it.
      EXPECT_EQ(Locate(Sign(book, tableSize, {}, tail)), sigPos);
    }
  }
}

TEST(SignedBook, DamagedPeHeadersAreNotTrusted) {
  TBookRecipe recipe;
  recipe.Image = PeImage(1024);
  recipe.Entries = Pages(1);
  const std::string good = Sign(BuildBook(recipe), 9000);
  rtl::TStringStream s(good);
  const std::int64_t table = FindCertificateTable(s, static_cast<std::int64_t>(good.size()));
  ASSERT_GT(table, 0);
  struct Row {
    const char* what;
    std::size_t offset;
    std::uint32_t value;
  } rows[] = {
      {"e_lfanew past the end", 0x3C, 0xFFFFFFF0},
      {"e_lfanew near 4 GiB", 0x3C, 0xFFFFFFFF},
      {"no PE signature", 0x80, 0x12345678},
      {"unknown optional header magic", 0x80 + 24, 0x0107},
      {"optional header too small", 0x80 + 20, 0x00000010},
      {"table offset past the end", 0x80 + 24 + 112 + 32, 0xFFFFFF00},
      {"table size wraps around", 0x80 + 24 + 112 + 36, 0xFFFFFFFF},
  };
  // In the last row a 32-bit sum of offset and size would wrap to the offset less one and seem to
  // lie inside the file; it must be refused all the same.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::string bad = good;
    PatchU32(bad, r.offset, r.value);
    rtl::TStringStream b(bad);
    EXPECT_EQ(FindCertificateTable(b, static_cast<std::int64_t>(bad.size())), -1);
    // The table of 9000 bytes keeps the book out of the plain scan's reach, so losing the table
    // means losing the book.
    EXPECT_EQ(LocateSignature(b), -1);
  }
}

}  // namespace
