// The core on the POSIX platform with real folders: extraction, the
// clean-up's handling of read-only files, hidden folders, the current
// directory and symbolic links, the viewer route with a real process, and a
// book signed by osslsigncode.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include <sys/stat.h>
#include <unistd.h>

#include "BookFixture.h"
#include "common/TempDir.h"
#include "launcher/BookFormat.h"
#include "launcher/ExtractBook.h"
#include "launcher/Main.h"
#include "launcher/native/NativePlatform.h"
#include "rtl/HandleStream.h"

using namespace launcher;
using namespace launcher::native;
using namespace fixture;
using testing_support::ReadWholeFile;
using testing_support::TempDir;
namespace fs = std::filesystem;

namespace {

// The native platform with its own executable replaced by a book file.
class TBookPlatform : public TNativePlatform {
public:
  // The data folder and the configuration file lie in the test's temporary folder, so what is
  // extracted stays there and the viewer setting is the test's own.
  TBookPlatform(const TempDir& dir, std::string bookFile)
      : TNativePlatform({.AppDataFolder = dir.file("appdata"), .ConfigFile = dir.file("mendrako.conf"), .Quiet = true}),
        Book(std::move(bookFile)) {}
  std::string ExecutablePath() override { return FromNativePath(Book); }

private:
  std::string Book;
};

TNativeOptions QuietOptions() {
  TNativeOptions o;
  o.Quiet = true;
  return o;
}

// Spells out the native path of the default book's folder without asking the platform, so a
// changed folder layout makes the tests fail.
std::string BookFolderOf(const TempDir& dir) { return dir.file("appdata") + "/Quorvane/SE/" + DefaultBookId; }

// Restores the process's current directory when a test changed it.
struct KeepCwd {
  fs::path saved = fs::current_path();
  ~KeepCwd() { fs::current_path(saved); }
};

TEST(NativePlatform, ExtractsARealBookAndCleansUp) {
  TempDir dir;
  std::vector<TEntryRecipe> entries = Pages(3);
  entries.push_back({"text\\ch01\\intro.html", std::string(3 << 20, 'q'), std::nullopt});  // several copy blocks
  const std::string bookFile = dir.write("book.bin", BuildBook(WithEntries(entries)));
  TBookPlatform platform(dir, bookFile);
  TExtractBook book(platform);
  ASSERT_TRUE(book.Extract(platform.ExecutablePath()));
  const std::string folder = BookFolderOf(dir);
  EXPECT_EQ(ToNativePath(book.BookFolder()), folder);
  EXPECT_EQ(ReadWholeFile(folder + "/page02.html"), "<p>page 2</p>");
  // entries[3] is the chapter added after the three pages; the backslashes in its name have become
  // real folders here.
  EXPECT_EQ(ReadWholeFile(folder + "/text/ch01/intro.html"), entries[3].Data);
  book.Cleanup();
  EXPECT_FALSE(fs::exists(folder));
  // The clean-up ends at the book's own folder; the level above, where folders are named by book
  // id, stays.
  EXPECT_TRUE(fs::exists(dir.file("appdata/Quorvane/SE")));
}

TEST(NativePlatform, DeleteFolderRemovesLinksNotWhatTheyPointTo) {
  TempDir dir;
  TNativePlatform platform(QuietOptions());
  const std::string outside = dir.file("outside");
  dir.write("outside/precious.txt", "keep");
  const std::string folder = dir.file("book");
  dir.write("book/sub/ro.txt", "read-only");
  ::chmod((folder + "/sub/ro.txt").c_str(), 0444);
  ::chmod((folder + "/sub").c_str(), 0555);
  fs::create_directory_symlink(outside, folder + "/dirlink");
  fs::create_directory_symlink(outside, folder + "/sub/dirlink2");
  fs::create_symlink(outside + "/precious.txt", folder + "/filelink");
  // The target does not exist, so a clean-up that asked about the target would miss the link and
  // could not remove the folder around it.
  fs::create_symlink(dir.file("nowhere"), folder + "/dangling");
  DeleteFolder(platform, FromNativePath(folder));
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder)));
  EXPECT_EQ(ReadWholeFile(outside + "/precious.txt"), "keep");
}

// Every file below a folder with its contents and permission bits.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  // The mode is part of the value because a hard link shares it with the outside file: making the
  // link writable in order to delete it would show up here even with the contents unchanged.
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file())
      out[e.path().string()] = ReadWholeFile(e.path().string()) + " mode " +
                               std::to_string(static_cast<int>(fs::status(e.path()).permissions()));
  return out;
}

// Links planted where the book's folders and files go: extraction replaces
// them and never writes through them; the clean-up leaves what they lead to.
TEST(NativePlatform, ExtractionNeverWritesThroughLinks) {
  struct Row {
    const char* what;
    std::function<void(const std::string& folder, const std::string& outside)> plant;
  } rows[] = {
      {"book folder is a link", [](const std::string& f, const std::string& o) {
         fs::create_directory_symlink(o, f);
       }},
      {"entry folder is a link", [](const std::string& f, const std::string& o) {
         fs::create_directories(f);
         fs::create_directory_symlink(o, f + "/text");
       }},
      {"entry file is a link", [](const std::string& f, const std::string& o) {
         fs::create_directories(f + "/text");
         fs::create_symlink(o + "/page01.html", f + "/page01.html");
       }},
      {"entry file is a hard link, read-only", [](const std::string& f, const std::string& o) {
         fs::create_directories(f + "/text");
         fs::create_hard_link(o + "/page01.html", f + "/page01.html");
         ::chmod((o + "/page01.html").c_str(), 0444);
       }},
      {"leftover read-only hard link", [](const std::string& f, const std::string& o) {
         fs::create_directories(f);
         fs::create_hard_link(o + "/page01.html", f + "/leftover.html");
         ::chmod((o + "/page01.html").c_str(), 0444);
       }},
  };
  std::vector<TEntryRecipe> entries = Pages(1);
  entries.push_back({"text\\intro.html", "intro", std::nullopt});
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    TempDir dir;
    const std::string outside = dir.file("outside");
    // The names match the book's entries. With the entry folder text linked to outside, writing
    // text/intro.html through the link would replace outside/intro.html, and the snapshots would
    // differ.
    dir.write("outside/page01.html", "precious");
    dir.write("outside/intro.html", "precious too");
    const std::string folder = BookFolderOf(dir);
    // Creates only the level above: the first row puts a link at the folder's own path, which must
    // still be free.
    fs::create_directories(fs::path(folder).parent_path());
    r.plant(folder, outside);
    // Taken after planting, since two rows make the outside file read-only and that mode belongs
    // to the state to be kept.
    const auto before = Snapshot(outside);
    TBookPlatform platform(dir, dir.write("book.bin", BuildBook(WithEntries(entries))));
    TExtractBook book(platform);
    ASSERT_TRUE(book.Extract(platform.ExecutablePath()));
    EXPECT_FALSE(fs::is_symlink(folder));
    EXPECT_EQ(ReadWholeFile(folder + "/page01.html"), "<p>page 1</p>");
    EXPECT_EQ(ReadWholeFile(folder + "/text/intro.html"), "intro");
    EXPECT_EQ(Snapshot(outside), before);
    book.Cleanup();
    EXPECT_EQ(Snapshot(outside), before);
  }
}

TEST(NativePlatform, AFolderThatIsALinkLosesOnlyTheLink) {
  TempDir dir;
  TNativePlatform platform(QuietOptions());
  dir.write("outside/precious.txt", "keep");
  fs::create_directory_symlink(dir.file("outside"), dir.file("book"));
  DeleteFolder(platform, FromNativePath(dir.file("book")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.file("book"))));
  EXPECT_EQ(ReadWholeFile(dir.file("outside/precious.txt")), "keep");
}

TEST(NativePlatform, HiddenSubfolderSurvivesAndCurrentDirectoryMovesUp) {
  TempDir dir;
  // Declared after dir and therefore destroyed first, so the process has left the temporary folder
  // before dir goes.
  KeepCwd keep;
  TNativePlatform platform(QuietOptions());
  const std::string folder = dir.file("book");
  dir.write("book/index.html", "i");
  dir.write("book/.hidden/x.txt", "x");
  dir.write("book/sub/y.txt", "y");
  // A process whose current directory is deleted is left without a valid one, so DeleteFolder has
  // to move it up when it removes sub.
  fs::current_path(folder + "/sub");
  DeleteFolder(platform, FromNativePath(folder));
  // The leading dot makes the folder hidden. It is passed over, and since it stays, the book
  // folder is not empty and has to stay too.
  EXPECT_TRUE(fs::exists(folder + "/.hidden/x.txt"));
  EXPECT_FALSE(fs::exists(folder + "/index.html"));
  EXPECT_FALSE(fs::exists(folder + "/sub"));
  EXPECT_EQ(fs::current_path(), fs::path(folder));  // sub is gone, so its parent stays current

  // Second pass without the hidden folder: now nothing holds the book folder, and as it is the
  // current directory itself, the process ends up one level higher, in dir.
  fs::remove_all(folder + "/.hidden");
  fs::current_path(folder);
  DeleteFolder(platform, FromNativePath(folder));
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(fs::current_path(), dir.path());
}

TEST(NativePlatform, ViewerRouteStartsTheConfiguredViewerAndWaits) {
  TempDir dir;
  const std::string viewer = dir.file("viewer app/view er.sh");  // spaces survive the quoting
  // The script writes its argument count and its arguments to args.txt beside itself and then
  // sleeps for 0.3 seconds, so there is a running process to wait for.
  dir.write("viewer app/view er.sh",
            "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$(dirname \"$0\")/args.txt\"\nsleep 0.3\n");
  ::chmod(viewer.c_str(), 0755);
  // The comment line and the blanks around the equals sign must not end up in the path that
  // ReadViewerPath returns.
  dir.write("mendrako.conf", "# viewer\nAppPath = " + viewer + "\n");
  TBookRecipe recipe = WithEntries(Pages(1));
  recipe.Entries.push_back({"book.opf", "<package/>", std::nullopt});
  recipe.MainFile = "book.opf";
  TBookPlatform platform(dir, dir.write("book.bin", BuildBook(recipe)));
  EXPECT_EQ(ToNativePath(platform.ReadViewerPath()), viewer);
  const TLaunchResult r = RunLauncher(platform);
  EXPECT_EQ(r.Route, TRoute::Viewer);
  // The leading 1 is the argument count: the path reached the script whole and with nothing beside
  // it.
  EXPECT_EQ(ReadWholeFile(dir.file("viewer app/args.txt")), "1\n" + BookFolderOf(dir) + "/book.opf\n");
  EXPECT_FALSE(fs::exists(BookFolderOf(dir)));
}

TEST(NativePlatform, ViewerNotConfiguredDeletesTheFolderAtOnce) {
  TempDir dir;
  TBookRecipe recipe = WithEntries(Pages(1));
  recipe.Entries.push_back({"book.opf", "<package/>", std::nullopt});
  recipe.MainFile = "book.opf";
  TBookPlatform platform(dir, dir.write("book.bin", BuildBook(recipe)));
  // No configuration file was written, and that gives an empty path, not an error; the launcher
  // must still finish and delete the folder.
  EXPECT_EQ(platform.ReadViewerPath(), "");
  RunLauncher(platform);
  EXPECT_FALSE(fs::exists(BookFolderOf(dir)));
}

TEST(NativePlatform, CommandLineSplitting) {
  struct Row {
    const char* line;
    std::vector<std::string> args;
  } rows[] = {
      {"\"C:\\V\\v.exe\" \"C:\\b\\book.opf\"", {"C:\\V\\v.exe", "C:\\b\\book.opf"}},
      {"\"/a b/v\" \"/c d/e.opf\"", {"/a b/v", "/c d/e.opf"}},
      {"plain  two", {"plain", "two"}},
      {"\"\"", {""}},
      {"", {}},
  };
  // Backslashes are plain characters, a run of blanks counts as one separator, and a pair of
  // quotes with nothing between them is an argument of its own, unlike an empty line, which gives
  // none.
  for (const Row& r : rows) EXPECT_EQ(SplitCommandLine(r.line), r.args) << r.line;
}

// A PE header with no sections: what osslsigncode needs to sign a file.
std::string MinimalPe() {
  // The zero bytes leave the section count at 0. The offsets below build on each other: 0x80 + 4
  // bytes of signature + 20 of file header = 0x98, where the optional header starts.
  std::string img(1024, '\0');
  img[0] = 'M';
  img[1] = 'Z';
  PatchU32(img, 0x3C, 0x80);
  img.replace(0x80, 4, std::string("PE\0\0", 4));
  img[0x84] = '\x64';  // machine x86-64
  img[0x85] = '\x86';
  img[0x94] = '\xF0';  // SizeOfOptionalHeader 240
  img[0x96] = '\x22';  // executable, large-address aware
  img[0x98] = '\x0B';  // PE32+
  img[0x99] = '\x02';
  PatchU32(img, 0x98 + 60, 0x200);  // SizeOfHeaders
  PatchU32(img, 0x98 + 108, 16);    // NumberOfRvaAndSizes
  return img;
}

bool SigningToolsInstalled() {
  return std::system("command -v osslsigncode >/dev/null 2>&1 && command -v openssl >/dev/null 2>&1") == 0;
}

// Signs dir/in as dir/out with a throw-away key and certificate (cert.pem);
// `certExtension` is handed to openssl as an -addext value when not empty.
void SignWithThrowAwayKey(const TempDir& dir, const std::string& in, const std::string& out,
                          const std::string& certExtension = {}) {
  // The cd lets the file names stay relative. The extension stands inside double quotes, where the
  // shell still expands a $(...) in it.
  const std::string cmd = "cd '" + dir.path().string() +
                          "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 1"
                          " -subj '/CN=Throw-away Publisher'" +
                          (certExtension.empty() ? "" : " -addext \"" + certExtension + "\"") +
                          " >/dev/null 2>&1 && osslsigncode sign -certs cert.pem -key key.pem -in " + in +
                          " -out " + out + " >/dev/null 2>&1";
  // A failed ASSERT leaves only this function, not the calling test, and needs the function to
  // return void.
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

bool SignatureVerifies(const TempDir& dir, const std::string& file) {
  // Relies on the cert.pem that SignWithThrowAwayKey left in the same folder: the certificate is
  // self-signed, so it serves as its own authority.
  const std::string cmd = "cd '" + dir.path().string() + "' && osslsigncode verify -CAfile cert.pem -in " + file +
                          " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

TEST(NativePlatform, BookSignedWithALargeCertificateStillOpens) {
  if (!SigningToolsInstalled()) GTEST_SKIP() << "osslsigncode or openssl not installed";
  TempDir dir;
  TBookRecipe recipe = WithEntries(Pages(2));
  recipe.Image = MinimalPe();
  dir.write("unsigned.exe", BuildBook(recipe));
  // A certificate made large by a comment, so that the signature outgrows
  // the 8,000 end positions of the plain scan.
  SignWithThrowAwayKey(dir, "unsigned.exe", "signed.exe", "nsComment=$(printf '%9000s' | tr ' ' c)");
  const std::string signedBook = dir.file("signed.exe");
  {
    rtl::TFileStream s(signedBook, rtl::TFileStream::Mode::OpenRead);
    const std::int64_t size = s.Size();
    // Without this check the test could pass through the plain scan and show nothing about the
    // certificate table.
    ASSERT_EQ(ScanForSignature(s, size), -1) << "the certificate table is too small for this test";
    ASSERT_GT(FindCertificateTable(s, size), 0);
  }
  TBookPlatform platform(dir, signedBook);
  TExtractBook book(platform);
  ASSERT_TRUE(book.Extract(platform.ExecutablePath()));
  EXPECT_EQ(ReadWholeFile(BookFolderOf(dir) + "/page01.html"), "<p>page 1</p>");
}

// A second book appended inside the certificate table (the table's and the
// certificate's lengths grown to match) leaves the signature valid; the
// launcher still opens the signed book, never the injected one.
TEST(NativePlatform, BookInjectedIntoTheCertificateTableIsIgnored) {
  if (!SigningToolsInstalled()) GTEST_SKIP() << "osslsigncode or openssl not installed";
  TempDir dir;
  TBookRecipe recipe = WithEntries(Pages(2));
  recipe.Image = MinimalPe();
  dir.write("unsigned.exe", BuildBook(recipe));
  SignWithThrowAwayKey(dir, "unsigned.exe", "signed.exe");
  TBookRecipe injected = WithEntries({{"evil.html", "<script>run()</script>", std::nullopt}});
  // With the signed file as its image, BuildBook puts the second book right behind the certificate
  // table.
  injected.Image = ReadWholeFile(dir.file("signed.exe"));
  injected.BookId = "ffffffffffffffffffffffffffffffff";
  injected.MainFile = "evil.html";
  injected.OpenWithShell = 1;
  std::string bytes = BuildBook(injected);
  // Rounds up to a multiple of 8: 1001 becomes 1008, and 1008 stays.
  bytes.resize((bytes.size() + 7) / 8 * 8, '\0');  // certificates are 8-byte aligned
  // Includes the padding, so both lengths below cover everything behind the signed file.
  const std::uint32_t grown = static_cast<std::uint32_t>(bytes.size() - injected.Image.size());
  const std::size_t securityDirectory = 0x98 + 112 + 4 * 8;  // PE32+ data directory 4
  const std::uint32_t table = U32At(bytes, securityDirectory);
  // The directory's size and the certificate's own length grow by the same amount; together they
  // make the added bytes part of the table and keep the table ending where the file ends.
  PatchU32(bytes, securityDirectory + 4, U32At(bytes, securityDirectory + 4) + grown);
  PatchU32(bytes, table, U32At(bytes, table) + grown);  // the certificate's own length
  const std::string injectedFile = dir.write("injected.exe", bytes);
  ASSERT_TRUE(SignatureVerifies(dir, "injected.exe")) << "the injection broke the signature; the case is void";

  TBookPlatform platform(dir, injectedFile);
  TExtractBook book(platform);
  ASSERT_TRUE(book.Extract(platform.ExecutablePath()));
  EXPECT_EQ(book.BookId(), DefaultBookId);
  EXPECT_EQ(ReadWholeFile(BookFolderOf(dir) + "/page01.html"), "<p>page 1</p>");
  // Folders are named after the book id, so a folder with the injected id would show that the
  // injected book was opened.
  EXPECT_FALSE(fs::exists(dir.file("appdata/Quorvane/SE/ffffffffffffffffffffffffffffffff")));
}

}  // namespace
