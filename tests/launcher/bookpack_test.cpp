// The book builder run in-process: a book built from a folder reads back as
// the launcher reads it, the main-file rule, and every refusal leaves the
// target untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>

#include "BookPack.h"
#include "CodePage.h"
#include "common/TempDir.h"
#include "launcher/BookFormat.h"
#include "rtl/HandleStream.h"

using testing_support::ReadWholeFile;
using testing_support::TempDir;
namespace fs = std::filesystem;

namespace {

// What one in-process run leaves behind: its exit code and its two output streams, kept apart so
// that a test can look for a refusal in err and for a listing in out. The tests below expect 0 for
// success, 1 for a refused book and 2 for a malformed command line.
struct TResult {
  int code;
  std::string out, err;
};

TResult Pack(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int code = bookpack::BookPackMain(args, out, err);
  return {code, out.str(), err.str()};
}

// One build's surroundings in a temporary folder. dir must stay the first member, because the
// initialisers after it call it and members are initialised in declaration order. The stub and the
// target lie beside src, not in it, so neither becomes an entry of the book.
struct TSource {
  TempDir dir;
  // "MZ" and 4000 filler bytes make 4002 bytes, the number the first test expects as
  // ArchiveOffset.
  std::string stub = dir.write("launcher.exe", "MZ" + std::string(4000, 's'));
  std::string src = dir.file("src");
  std::string book = dir.file("book.exe");
  TSource() { fs::create_directory(src); }
  // Adding a name a second time replaces the file's content, which the book id test relies on.
  // Names use "/" and may hold folders that do not exist yet.
  void Add(const std::string& name, const std::string& data) { dir.write("src/" + name, data); }
  // The extra arguments go last. A lone "--main" therefore really has nothing behind it, which the
  // "option without value" row needs.
  TResult Build(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args{"--stub", stub, src, "-o", book};
    args.insert(args.end(), extra.begin(), extra.end());
    return Pack(args);
  }
};

struct TReadBack {
  launcher::TBookHeader header;
  std::vector<std::pair<std::string, std::string>> entries;
};

// Parses the finished file with the launcher's own header functions instead of trusting the
// builder's listing: find the signature, read the header, go to ArchiveOffset, then walk the
// entries one after another.
TReadBack ReadBack(const std::string& file) {
  rtl::TFileStream s(file, rtl::TFileStream::Mode::OpenRead);
  TReadBack r;
  EXPECT_TRUE(launcher::ReadBookHeader(s, launcher::LocateSignature(s), r.header));
  s.SetPosition(r.header.ArchiveOffset);
  // The count is stored twice, at the start of the archive and in the header. The two must agree;
  // the loop runs by the archive's copy.
  const std::uint32_t count = launcher::ReadU32(s);
  EXPECT_EQ(count, r.header.FileCount);
  for (std::uint32_t i = 0; i < count; ++i) {
    // An entry is name length, name, data length, data. The reads must keep this order, since each
    // length sizes the string that the following ReadBuffer fills in place.
    std::string name(launcher::ReadU32(s), '\0');
    s.ReadBuffer(name.data(), static_cast<std::int64_t>(name.size()));
    std::string data(launcher::ReadU32(s), '\0');
    s.ReadBuffer(data.data(), static_cast<std::int64_t>(data.size()));
    r.entries.emplace_back(name, data);
  }
  return r;
}

TEST(BookPack, BuildsABookTheLauncherReadsAndListsIt) {
  TSource s;
  s.Add("index.html", "<h1>hi</h1>");
  s.Add("text/ch01/p1.html", "p1");
  s.Add("img/cover.jpg", std::string(3000000, 'j'));
  const TResult r = s.Build();
  ASSERT_EQ(r.code, 0) << r.err;
  const TReadBack book = ReadBack(s.book);
  EXPECT_EQ(book.header.Tag, 1000u);
  EXPECT_EQ(book.header.ArchiveOffset, 4002u);  // the stub's length
  EXPECT_EQ(launcher::HeaderMainFile(book.header), "index.html");
  EXPECT_EQ(book.header.OpenWithShell, 0);
  const std::string id = launcher::HeaderBookId(book.header);
  // Without --book-id the builder makes up the id itself: 32 lower-case hexadecimal digits.
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  ASSERT_EQ(book.entries.size(), 3u);
  // Entries are sorted by stored name, not by the order they were added, and "/" has become a
  // backslash. "img\cover.jpg" comes before "index.html" because "m" sorts before "n".
  EXPECT_EQ(book.entries[0].first, "img\\cover.jpg");
  EXPECT_EQ(book.entries[0].second.size(), 3000000u);
  EXPECT_EQ(book.entries[1], (std::pair<std::string, std::string>{"index.html", "<h1>hi</h1>"}));
  EXPECT_EQ(book.entries[2].first, "text\\ch01\\p1.html");
  // The stub must stand unchanged at the front of the book, byte for byte, since that part is the
  // program that gets started.
  EXPECT_EQ(ReadWholeFile(s.book).substr(0, 4002), ReadWholeFile(s.stub));
  EXPECT_FALSE(fs::exists(s.book + ".partial"));

  const TResult list = Pack({"--list", s.book});
  ASSERT_EQ(list.code, 0) << list.err;
  EXPECT_NE(list.out.find("BookId         " + id + "\n"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("FileCount      3\n"), std::string::npos);
  // Sizes are right-aligned in twelve columns with two blanks before the name: 3000000 gets five
  // leading blanks, 11 gets ten.
  EXPECT_NE(list.out.find("     3000000  img\\cover.jpg\n"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("          11  index.html\n"), std::string::npos);
}

TEST(BookPack, BookIdFollowsTheContentUnlessGiven) {
  TSource s;
  s.Add("index.html", "one");
  ASSERT_EQ(s.Build().code, 0);
  const std::string first = launcher::HeaderBookId(ReadBack(s.book).header);
  // Building again over the existing target succeeds and gives the same id, so nothing that varies
  // from run to run may enter it.
  ASSERT_EQ(s.Build().code, 0);
  EXPECT_EQ(launcher::HeaderBookId(ReadBack(s.book).header), first);
  // "two" is as long as "one" and the name stays the same, so an id made from names and sizes
  // alone would fail here.
  s.Add("index.html", "two");
  ASSERT_EQ(s.Build().code, 0);
  EXPECT_NE(launcher::HeaderBookId(ReadBack(s.book).header), first);
  // A given id is accepted in mixed case but stored in lower case.
  ASSERT_EQ(s.Build({"--book-id", "0123456789ABCDEF0123456789abcdef", "--open-with-shell"}).code, 0);
  const TReadBack given = ReadBack(s.book);
  EXPECT_EQ(launcher::HeaderBookId(given.header), "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(given.header.OpenWithShell, 1);
}

// The rows show the order of preference: a single .opf wins even from a subfolder and over
// index.html, then index.html, then an HTML page further down. Two .opf files are refused, with
// letter case in the extension ignored, and so is a book without any page.
TEST(BookPack, MainFileRule) {
  struct Row {
    std::vector<std::string> files;
    std::string main;  // "" when refused
  } rows[] = {
      {{"a.html", "pkg/book.opf", "index.html"}, "pkg\\book.opf"},
      {{"b.html", "index.html", "a.txt"}, "index.html"},
      {{"z.htm", "text/a.html", "a.txt"}, "text\\a.html"},
      {{"one.opf", "two.OPF"}, ""},
      {{"a.txt"}, ""},
  };
  for (const Row& r : rows) {
    // ChooseMainFile gets a list made by hand, so the rule is tested without touching the disk.
    std::vector<bookpack::TSourceFile> files;
    for (const std::string& f : r.files) {
      std::string name = f;
      std::replace(name.begin(), name.end(), '/', '\\');
      files.push_back({f, name, 1, {}});
    }
    // The list is brought into the order a built book has. This comes after the separators are
    // replaced, because "/" and the backslash sort differently against letters.
    std::sort(files.begin(), files.end(), [](auto& a, auto& b) { return a.EntryName < b.EntryName; });
    if (r.main.empty())
      EXPECT_THROW(bookpack::ChooseMainFile(files), bookpack::TRefusal) << r.files.front();
    else
      EXPECT_EQ(bookpack::ChooseMainFile(files), r.main);
  }
}

TEST(BookPack, RefusalsLeaveTheTargetUntouched) {
  // setUp spoils the source after a good book exists; extra spoils the command line instead. Code
  // 1 stands for input that was understood but refused, 2 for a command line that could not be
  // read.
  struct Row {
    const char* what;
    std::function<void(TSource&)> setUp;
    std::vector<std::string> extra;
    int code;
    const char* message;
  } rows[] = {
      {"empty file", [](TSource& s) { s.Add("empty.css", ""); }, {}, 1,
       "empty file; the book format cannot store a zero-length entry"},
      {"book id not hexadecimal", {}, {"--book-id", "xyz"}, 1, "--book-id: must be 32 hexadecimal digits"},
      {"main file not in the book", {}, {"--main", "missing.html"}, 1, "is not among the files"},
      {"stub that is already a book", [](TSource& s) { s.dir.write("launcher.exe", ReadWholeFile(s.book)); },
       {}, 1, "already carries a book"},
      {"missing source folder", [](TSource& s) { fs::remove_all(s.src); }, {}, 1, "not a folder"},
      {"unknown option", {}, {"--frobnicate"}, 2, "unknown option --frobnicate"},
      {"option without value", {}, {"--main"}, 2, "--main needs a value"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    TSource s;
    s.Add("index.html", "i");
    ASSERT_EQ(s.Build().code, 0);  // an earlier, good book under the target name
    // Taken before setUp runs, and setUp must follow the first build: one row copies the finished
    // book over the stub, which would otherwise make that first build fail.
    const std::string before = ReadWholeFile(s.book);
    // Rows that change only the arguments leave setUp empty, and calling an empty std::function
    // throws.
    if (r.setUp) r.setUp(s);
    const TResult res = s.Build(r.extra);
    EXPECT_EQ(res.code, r.code);
    EXPECT_NE(res.err.find(r.message), std::string::npos) << res.err;
    EXPECT_EQ(ReadWholeFile(s.book), before);
    EXPECT_FALSE(fs::exists(s.book + ".partial"));
  }
}

// Names as the launcher's ANSI file calls will see them.
TEST(BookPack, NamesOutsideAsciiNeedACodePageThatHoldsThem) {
  // A UTF-8 name goes in and the bytes of the chosen code page come out. With code page 0 only the
  // ASCII name passes. The two bytes C3 A9 become the single byte E9 under 1252 but are refused
  // under 0.
  struct Row {
    const char* utf8;
    int codePage;
    const char* stored;  // nullptr when refused
  } rows[] = {
      {"index.html", 0, "index.html"},
      {"caf\xC3\xA9 menu.html", 0, nullptr},
      {"caf\xC3\xA9 menu.html", 1252, "caf\xE9 menu.html"},
      {"\xE2\x82\xAC.html", 1252, "\x80.html"},                   // the euro sign
      {"\xD0\xBC\xD0\xB5\xD0\xBD\xD1\x8E.html", 1251, "\xEC\xE5\xED\xFE.html"},  // Cyrillic
      {"\xD0\xBC\xD0\xB5\xD0\xBD\xD1\x8E.html", 1252, nullptr},  // not in Western European
      {"\xE6\x97\xA5.html", 1252, nullptr},
      {"bad\xC3.html", 1252, nullptr},                            // cut UTF-8 sequence
      {"over\xC0\xAF.html", 1252, nullptr},                       // overlong "/"
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.utf8);
    std::string stored, problem;
    EXPECT_EQ(bookpack::EncodeName(r.utf8, r.codePage, stored, problem), r.stored != nullptr) << problem;
    // A refusal has to come with a reason, as the user has nothing else to go by.
    if (r.stored) EXPECT_EQ(stored, r.stored);
    else EXPECT_FALSE(problem.empty());
  }
  // Windows takes names that differ in letter case for one file.
  EXPECT_EQ(bookpack::FoldedName("Caf\xC3\xA9/Index.HTML"), bookpack::FoldedName("CAF\xC3\x89\\index.html"));
  // Folding has to reach beyond ASCII: here Cyrillic, and in the next line Polish letters outside
  // Western European.
  EXPECT_EQ(bookpack::FoldedName("\xD0\x9C\xD0\x95\xD0\x9D\xD0\xAE"), bookpack::FoldedName("\xD0\xBC\xD0\xB5\xD0\xBD\xD1\x8E"));
  // The literals are split before "D" and "d" because these are hexadecimal digits and would be
  // read as part of the escape in front of them.
  EXPECT_EQ(bookpack::FoldedName("\xC5\x81\xC3\x93" "D\xC5\xB9"), bookpack::FoldedName("\xC5\x82\xC3\xB3" "d\xC5\xBA"));
  EXPECT_NE(bookpack::FoldedName("a.html"), bookpack::FoldedName("b.html"));
  EXPECT_TRUE(bookpack::IsSingleByteAnsiCodePage(1252));
  // 932 is a Japanese code page that uses two bytes for many characters, so it does not qualify.
  EXPECT_FALSE(bookpack::IsSingleByteAnsiCodePage(932));
}

// The bare stub is a readable file without a book, so --list has to report that as a refusal.
// Asking for help is a success and its text goes to out.
TEST(BookPack, ListRefusesWhatIsNoBook) {
  TSource s;
  const TResult r = Pack({"--list", s.stub});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("no book signature"), std::string::npos) << r.err;
  EXPECT_EQ(Pack({"--help"}).code, 0);
  EXPECT_NE(Pack({"--help"}).out.find("index.html"), std::string::npos);
}

#ifndef _WIN32
// File names that Windows cannot create, takes for a device, or strips to
// another name; and names that differ only in letter case, which are one
// file there.
TEST(BookPack, RefusesNamesTheLauncherWouldReject) {
  struct Row {
    std::vector<std::string> names;
    const char* message;
  } rows[] = {
      {{"a:b.html"}, "contains \":\""},
      {{"back\\slash.html"}, "a backslash inside a file name"},
      {{"what?.html"}, "a character Windows does not allow"},
      {{"nul.txt"}, "takes for a device"},
      {{"sub/COM1"}, "takes for a device"},
      {{"aux/page.html"}, "takes for a device"},
      {{"page.html."}, "ending in \".\" or \" \""},
      {{"notes "}, "ending in \".\" or \" \""},
      {{"Index.html"}, "differ only in letter case"},
      {{"Text/a.html", "text/a.html"}, "differ only in letter case"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.names.front());
    TSource s;
    // Makes the book valid apart from the names under test. It is also the partner that the lone
    // "Index.html" row collides with.
    s.Add("index.html", "i");
    for (const std::string& name : r.names) s.Add(name, "x");
    const TResult res = s.Build();
    EXPECT_EQ(res.code, 1);
    EXPECT_NE(res.err.find(r.message), std::string::npos) << res.err;
    // No earlier book was built here, so a refusal must leave no target at all.
    EXPECT_FALSE(fs::exists(s.book));
  }
}

TEST(BookPack, CodePageOptionStoresNamesTheLauncherCanOpen) {
  // The same name fails without a code page and passes with 1252. A double-byte page is refused as
  // an option value, and the last row shows that the letter-case check also covers accented
  // letters.
  struct Row {
    std::vector<std::string> names;
    std::vector<std::string> extra;
    const char* message;  // "" when the book is built
  } rows[] = {
      {{"caf\xC3\xA9 menu.html"}, {}, "give --codepage N"},
      {{"caf\xC3\xA9 menu.html"}, {"--codepage", "1252"}, ""},
      {{"\xE6\x97\xA5.html"}, {"--codepage", "1252"}, "code page 1252 cannot hold"},
      {{"caf\xC3\xA9.html"}, {"--codepage", "932"}, "one-byte Windows ANSI code pages"},
      {{"Caf\xC3\xA9.html", "CAF\xC3\x89.html"}, {"--codepage", "1252"}, "differ only in letter case"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.names.front());
    TSource s;
    s.Add("index.html", "i");
    for (const std::string& name : r.names) s.Add(name, "x");
    const TResult res = s.Build(r.extra);
    if (*r.message) {
      EXPECT_EQ(res.code, 1);
      EXPECT_NE(res.err.find(r.message), std::string::npos) << res.err;
      EXPECT_FALSE(fs::exists(s.book));
    } else {
      ASSERT_EQ(res.code, 0) << res.err;
      // The accented name is entry 0 because "c" sorts before "i" of index.html.
      EXPECT_EQ(ReadBack(s.book).entries[0].first, "caf\xE9 menu.html");
    }
  }
}

TEST(BookPack, SymbolicLinksOnlyWhenAskedFor) {
  TSource s;
  s.Add("index.html", "i");
  s.dir.write("elsewhere/secret.txt", "outside the source folder");
  fs::create_symlink(s.dir.file("elsewhere/secret.txt"), s.src + "/link.txt");
  TResult r = s.Build();
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("a symbolic link; give --follow-links"), std::string::npos) << r.err;
  // Removed first, so that the next refusal can come only from the link to a folder.
  fs::remove(s.src + "/link.txt");
  fs::create_directory_symlink(s.dir.file("elsewhere"), s.src + "/linked");
  r = s.Build();
  EXPECT_NE(r.err.find("a symbolic link"), std::string::npos) << r.err;
  r = s.Build({"--follow-links"});
  ASSERT_EQ(r.code, 0) << r.err;
  // Followed, the folder link contributes its files under the link's own name, not under the
  // target's. Entry 0 is index.html.
  EXPECT_EQ(ReadBack(s.book).entries[1], (std::pair<std::string, std::string>{"linked\\secret.txt",
                                                                            "outside the source folder"}));
  fs::create_directory_symlink(s.src, s.src + "/loop");  // followed, it ends where the system stops it
  r = s.Build({"--follow-links"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("symbolic links"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(s.book + ".partial"));
}
#endif

}  // namespace
