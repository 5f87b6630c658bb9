// TExtractBook and the folder functions against the fake platform.
#include <gtest/gtest.h>

#include <algorithm>

#include "BookFixture.h"
#include "FakePlatform.h"
#include "launcher/ExtractBook.h"

using namespace launcher;
using namespace fixture;
using fake::TFakePlatform;

namespace {

// Where a book with the default id is expected to land: the books' root plus the id as one further
// step.
const std::string Folder = fake::BooksRoot + "\\" + DefaultBookId;

// One launcher run against the fake system. platform must be declared before book, which is
// constructed on it; in this order it is also destroyed after it.
struct TExtraction {
  TFakePlatform platform;
  TExtractBook book{platform};
  bool result = false;

  // SetBook supplies the content that Extract later reads at fake::ExePath. Passing an empty
  // appData plays a system without an application data folder.
  explicit TExtraction(const std::string& bytes, const std::string& appData = fake::AppData) {
    platform.AppDataPath = appData;
    platform.SetBook(bytes);
  }
  // If the extraction throws, the assignment does not happen and result keeps its false.
  bool Extract() { return result = book.Extract(fake::ExePath); }
};

TEST(ExtractBook, WritesEveryEntryWithProgress) {
  TBookRecipe recipe = WithEntries(Pages(3));
  // Neither text nor ch01 exists yet, so both levels have to be made before the file can be
  // created.
  recipe.Entries.push_back({"text\\ch01\\intro.html", "two levels", std::nullopt});
  recipe.Entries.push_back({"images/cover.jpg", "slash", std::nullopt});  // "/" is an ordinary character here
  TExtraction run(BuildBook(recipe));
  ASSERT_TRUE(run.Extract());
  EXPECT_EQ(run.book.BookFolder(), Folder);
  EXPECT_EQ(run.platform.Content(Folder + "\\page01.html"), "<p>page 1</p>");
  EXPECT_EQ(run.platform.Content(Folder + "\\page03.html"), "<p>page 3</p>");
  EXPECT_EQ(run.platform.Content(Folder + "\\text\\ch01\\intro.html"), "two levels");
  EXPECT_TRUE(run.platform.Exists(Folder + "\\images/cover.jpg"));
  EXPECT_EQ(run.platform.DialogCaption, "Extracting Files...");
  EXPECT_EQ(run.platform.DialogMax, 5);
  // Three pages and two further entries give a maximum of 5, one step of the bar per entry and one
  // round of message handling for each, which keeps the dialog responsive.
  EXPECT_EQ(run.platform.Positions, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(run.platform.MessagePumps, 5);
  EXPECT_FALSE(run.platform.DialogAlive);
  // None of the five entries is index.html, so the path is built from the book's main file name
  // without looking whether that file was written.
  EXPECT_EQ(run.book.GetMainFileName(), Folder + "\\index.html");
}

// Books that are refused before anything is created: no folder, no dialog.
TEST(ExtractBook, InvalidBooksLeaveNothingBehind) {
  const std::string good = BuildBook(WithEntries(Pages(3)));
  auto withEntries = [](std::vector<TEntryRecipe> entries) { return BuildBook(WithEntries(std::move(entries))); };
  auto withId = [](const std::string& id) {
    TBookRecipe recipe = WithEntries(Pages(2));
    recipe.BookId = id;
    return BuildBook(recipe);
  };
  // Works on a fresh copy of the good book, so a row carries just its own damage and cannot be
  // refused for another row's reason.
  auto patched = [&](std::size_t offset, std::uint32_t value) {
    std::string b = good;
    PatchU32(b, offset, value);
    return b;
  };
  // Offsets used below: FileCount lies 36 bytes into the header and ArchiveOffset 40. The archive
  // starts with its own count, so the first entry's NameLength is at archive + 4.
  const std::size_t header = HeaderOffset(good);
  const std::size_t archive = U32At(good, header + 40);
  // Nine good pages come before the bad name. If names were checked only as their turn came, nine
  // files would already be on disk; an empty disk shows that the whole archive is checked before
  // the first write.
  auto lastEntryBad = [&](const std::string& name) {
    std::vector<TEntryRecipe> e = Pages(9);
    e.push_back({name, "x", std::nullopt});
    return withEntries(e);
  };
  // In the NUL row the length 7 is given explicitly, because the literal would otherwise end at
  // the NUL. The name is cut there, and what is left is "..", which must be refused although the
  // full bytes look different.
  struct Row {
    const char* what;
    std::string bytes;
  } rows[] = {
      {"no trailer", good + std::string(8000, '\0')},
      {"header size 1023", patched(HeaderSizeOffset(good), 1023)},
      {"count in the archive differs", patched(archive, 4)},
      {"FileCount differs", patched(header + 36, 2)},
      {"ArchiveOffset points elsewhere", patched(header + 40, archive + 4)},
      {"ArchiveOffset past the end", patched(header + 40, 0xFFFFFF00)},
      {"NameLength far past the end", patched(archive + 4, 0xFFFFFFFF)},
      {"NameLength just past the end", patched(archive + 4, static_cast<std::uint32_t>(good.size()))},
      {"count huge, file small", [&] {
         // Both counts are changed to the same huge value. They agree with each other, so the
         // refusal has to come from the file being too small for that many entries.
         std::string b = patched(header + 36, 0x7FFFFFFF);
         PatchU32(b, archive, 0x7FFFFFFF);
         return b;
       }()},
      {"empty BookId", withId("")},
      {"BookId ..", withId("..")},
      {"BookId .", withId(".")},
      {"BookId with backslash", withId("..\\..\\Users")},
      {"BookId with slash", withId("a/b")},
      {"BookId with colon", withId("C:")},
      {"entry with .. step, last of ten", lastEntryBad("..\\..\\evil.dll")},
      {"entry with leading backslash", lastEntryBad("\\Windows\\evil.dll")},
      {"entry with drive", lastEntryBad("C:\\evil.dll")},
      {"entry with colon", lastEntryBad("page.html:stream")},
      {"entry name empty", lastEntryBad("")},
      {"entry cut by NUL to ..", lastEntryBad(std::string("..\0.html", 7))},
      {"BookId is a device", withId("com1.book")},
      {"BookId ends in a dot", withId("book.")},
      {"entry step is a device", lastEntryBad("sub\\Nul.txt\\page.html")},
      {"entry ends in a space", lastEntryBad("page.html ")},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    TExtraction run(r.bytes);
    EXPECT_FALSE(run.Extract());
    EXPECT_FALSE(run.platform.AnythingUnderBooksRoot());
    // The dialog must not even flash up for a refused book, so the checks have to finish before it
    // is created.
    EXPECT_FALSE(run.platform.DialogCreated);
    // A book refused before its folder was named leaves nothing to clean up.
    run.book.Cleanup();
    // With no folder named, a clean-up that went ahead on an empty or half-built path could take
    // the data folder along.
    EXPECT_TRUE(run.platform.Exists(fake::AppData));
  }
}

// A count of 0 is valid: the dialog still opens, with a maximum of 0, and the book folder is made
// but stays empty.
TEST(ExtractBook, ZeroEntriesMakeAnEmptyBook) {
  TExtraction run(BuildBook(TBookRecipe{}));
  EXPECT_TRUE(run.Extract());
  EXPECT_TRUE(run.platform.DialogCreated);
  EXPECT_EQ(run.platform.DialogMax, 0);
  EXPECT_TRUE(run.platform.Exists(Folder));
  EXPECT_TRUE(run.platform.Below(Folder).empty());
}

// A data size of zero or below, read as a signed number, ends the extraction with false and not
// with an exception. Unlike a bad name it is met during the copy, so the two pages before it stay
// on disk.
TEST(ExtractBook, EntryWithoutDataStopsAndKeepsEarlierEntries) {
  for (std::int32_t size : {0, -1, static_cast<std::int32_t>(0x80000000)}) {
    SCOPED_TRACE(size);
    std::vector<TEntryRecipe> e = Pages(4);
    // RawSize is the length written into the book in place of the data's real one. 0x80000000
    // turns into the smallest 32-bit signed number.
    e[2].RawSize = size;
    e[2].Data.clear();
    TExtraction run(BuildBook(WithEntries(e)));
    EXPECT_FALSE(run.Extract());
    EXPECT_EQ(run.platform.Below(Folder), (std::vector<std::string>{Folder + "\\page01.html", Folder + "\\page02.html"}));
    EXPECT_FALSE(run.platform.DialogAlive);
  }
}

TEST(ExtractBook, NulInsideANameEndsIt) {
  // 17 bytes are nine for "page.html", the NUL, and seven of "garbage". The name is cut at the NUL
  // and not refused, because what remains is a valid one.
  TExtraction run(BuildBook(WithEntries({{std::string("page.html\0garbage", 17), "p", std::nullopt}})));
  ASSERT_TRUE(run.Extract());
  EXPECT_EQ(run.platform.Below(Folder), std::vector<std::string>{Folder + "\\page.html"});
}

// The abort arrives while page05 is being created. The bar still moves on to 6, then the abort is
// noticed and page06 is not begun. Extract removes the folder itself; the test does not call
// Cleanup.
TEST(ExtractBook, AbortWhileEntryFiveOfTenIsWritten) {
  TExtraction run(BuildBook(WithEntries(Pages(10))));
  run.platform.AbortWhileCreating = "page05.html";
  EXPECT_FALSE(run.Extract());
  EXPECT_FALSE(run.platform.Exists(Folder));
  EXPECT_EQ(run.platform.Positions, (std::vector<int>{1, 2, 3, 4, 5, 6}));
  // The folder is gone by now, so the log is the one place that still shows which files were
  // created.
  const auto& log = run.platform.Log;
  EXPECT_NE(std::find(log.begin(), log.end(), "create " + Folder + "\\page05.html"), log.end());
  EXPECT_EQ(std::find(log.begin(), log.end(), "create " + Folder + "\\page06.html"), log.end());
  EXPECT_FALSE(run.platform.DialogAlive);
}

// These failures leave Extract as exceptions, in contrast to the abort, and the files written so
// far stay. The dialog must be closed on this way out as well.
TEST(ExtractBook, FailuresInsideTheCopyRaiseAndKeepWhatWasWritten) {
  {
    SCOPED_TRACE("entry file cannot be created");
    TExtraction run(BuildBook(WithEntries(Pages(4))));
    run.platform.FailCreating = "page03.html";
    // Caught by hand instead of with EXPECT_THROW because the message matters: it has to name the
    // full path of the file.
    try {
      run.Extract();
      FAIL() << "no exception";
    } catch (const rtl::EFileCreateError& e) {
      EXPECT_EQ(e.message(), "Cannot create file " + Folder + "\\page03.html");
    }
    EXPECT_EQ(run.platform.Below(Folder).size(), 2u);
    EXPECT_FALSE(run.platform.DialogAlive);
  }
  {
    SCOPED_TRACE("data runs short");
    std::vector<TEntryRecipe> e = Pages(2);
    // The book claims 1048576 bytes of data where 14 follow. The entry is the last one, so the
    // copy runs into the end of the file and raises a read error.
    e.push_back({"big.bin", "only this much", 1 << 20});
    TBookRecipe recipe = WithEntries(e);
    std::string bytes = BuildBook(recipe);
    TExtraction run(bytes);
    EXPECT_THROW(run.Extract(), rtl::EReadError);
    EXPECT_TRUE(run.platform.Exists(Folder + "\\page02.html"));
    EXPECT_TRUE(run.platform.Exists(Folder + "\\big.bin"));  // as far as it was written
  }
  {
    SCOPED_TRACE("own file cannot be opened");
    // No SetBook here, so there is nothing to open at ExePath.
    TFakePlatform platform;
    TExtractBook book(platform);
    EXPECT_THROW(book.Extract(fake::ExePath), rtl::EFileOpenError);
  }
}

TEST(ExtractBook, ExtractingTwiceOverwritesAndKeepsStrayFiles) {
  TExtraction run(BuildBook(WithEntries(Pages(2))));
  // The old content is longer than the new. If the file were overwritten without being cut first,
  // the old tail would remain behind "<p>page 1</p>".
  run.platform.AddFile(Folder + "\\page01.html", "old contents that are longer");
  run.platform.AddFile(Folder + "\\stray.txt", "left by an earlier run");
  ASSERT_TRUE(run.Extract());
  EXPECT_EQ(run.platform.Content(Folder + "\\page01.html"), "<p>page 1</p>");
  // The folder is not emptied before extracting; files the book does not name are left alone.
  EXPECT_TRUE(run.platform.Exists(Folder + "\\stray.txt"));
}

// A link where the book folder or an entry's folder goes is removed as a
// link and the folder made anew; one that cannot be removed stops the
// extraction. Nothing is ever written through it.
TEST(ExtractBook, NeverWritesThroughALinkedFolder) {
  const std::string outside = "C:\\Users\\reader\\Documents";
  // removable false becomes InUse on the link, which makes the fake platform refuse to remove it.
  struct Row {
    const char* what;
    std::string link;
    bool removable;
  } rows[] = {
      {"book folder is a link", Folder, true},
      {"entry folder is a link", Folder + "\\text", true},
      {"deeper entry folder is a link", Folder + "\\text\\ch01", true},
      {"entry file's place is a link to a folder", Folder + "\\text\\ch01\\more.html", true},
      {"book folder is a link that cannot be removed", Folder, false},
      {"entry folder is a link that cannot be removed", Folder + "\\text", false},
  };
  std::vector<TEntryRecipe> entries = Pages(1);
  entries.push_back({"text\\ch01\\intro.html", "intro", std::nullopt});
  entries.push_back({"text\\ch01\\more.html", "more", std::nullopt});
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    TExtraction run(BuildBook(WithEntries(entries)));
    run.platform.AddFile(outside + "\\precious.doc", "keep me");
    run.platform.AddDir(TFakePlatform::Parent(r.link));
    run.platform.AddDirLink(r.link, outside);
    run.platform.Nodes[r.link].InUse = !r.removable;
    if (r.removable) {
      ASSERT_TRUE(run.Extract());
      // The same path must now be an ordinary folder or file. An empty LinkTarget tells that the
      // link was replaced and not merely followed.
      EXPECT_EQ(run.platform.Nodes[r.link].LinkTarget, "");
      EXPECT_EQ(run.platform.Content(Folder + "\\text\\ch01\\intro.html"), "intro");
      EXPECT_EQ(run.platform.Content(Folder + "\\text\\ch01\\more.html"), "more");
    } else {
      try {
        run.Extract();
        FAIL() << "no exception";
      } catch (const rtl::EFileCreateError& e) {
        // The error names the place of the link, not the entry that was to go below it, as
        // extraction stops at the folder step.
        EXPECT_EQ(e.message(), "Cannot create file " + r.link);
      }
    }
    // The decisive check for both outcomes: had anything gone through the link, intro.html or
    // page01.html would turn up next to precious.doc.
    EXPECT_EQ(run.platform.Below(outside), std::vector<std::string>{outside + "\\precious.doc"});
    EXPECT_EQ(run.platform.Content(outside + "\\precious.doc"), "keep me");
  }
}

// The fixed folder steps are appended to an empty string, so the path starts with a backslash.
// Windows resolves such a path from the root of the current drive.
TEST(ExtractBook, WithoutAnApplicationDataFolderTheBookLandsBelowTheDriveRoot) {
  TExtraction run(BuildBook(WithEntries(Pages(1))), "");
  ASSERT_TRUE(run.Extract());
  EXPECT_EQ(run.book.BookFolder(), "\\Quorvane\\SE\\" + DefaultBookId);
  EXPECT_TRUE(run.platform.Exists("\\Quorvane\\SE\\" + DefaultBookId + "\\page01.html"));
}

// A bad main file name does not stop the extraction, unlike a bad entry name. GetMainFileName
// answers with an empty string instead, so its callers must be ready for one.
TEST(ExtractBook, MainFileLeadingOutsideTheFolderHasNoPath) {
  for (const char* main : {"..\\..\\Windows\\notepad.exe", "C:\\x.html", "\\x.html", ""}) {
    TBookRecipe recipe = WithEntries(Pages(1));
    recipe.MainFile = main;
    TExtraction run(BuildBook(recipe));
    ASSERT_TRUE(run.Extract());
    EXPECT_EQ(run.book.GetMainFileName(), "") << main;
  }
}

// Every byte of the archive and of the header's fields replaced in turn by a
// value that makes separators, dots, huge lengths or no length: whatever the
// outcome, nothing is written outside the book folder of the book's own id.
TEST(ExtractBook, NoSingleByteDamageWritesOutsideTheBookFolder) {
  std::vector<TEntryRecipe> entries = Pages(2);
  entries.push_back({"sub\\x.js", "js", std::nullopt});
  const std::string good = BuildBook(WithEntries(entries));
  const std::size_t header = HeaderOffset(good);
  const std::size_t archive = U32At(good, header + 40);
  std::vector<std::size_t> positions;
  // The number at header + 44 is where the archive ends, exclusive. Together with the first 305
  // header bytes, these are the positions that get damaged one at a time.
  for (std::size_t i = archive; i < U32At(good, header + 44); ++i) positions.push_back(i);
  for (std::size_t i = header; i < header + 305; ++i) positions.push_back(i);
  // The number of nodes the fake system has before any extraction, needed as the base for the
  // count below.
  const std::size_t untouched = TExtraction(good).platform.Nodes.size();
  int extracted = 0;
  for (std::size_t pos : positions) {
    // Placed in the highest byte of a length of 10, 0x7F gives 0x7F00000A, far past the end, and
    // 0xFF makes it negative when read as signed. NUL can cut a name short.
    for (char value : {'\0', '\xFF', '.', '\\', ':', '\x7F'}) {
      std::string bytes = good;
      bytes[pos] = value;
      TExtraction run(bytes);
      try {
        if (run.Extract()) ++extracted;
      } catch (const rtl::Exception&) {
        // a short copy or an uncreatable file: allowed, as long as it stayed inside
      }
      // Asked for after the run, because a damaged id may still be a valid one and then names a
      // different folder, which is allowed.
      const std::string folder = run.book.BookFolder();
      for (const std::string& p : run.platform.Below(fake::AppData)) {
        // Permitted are the two folders above the books, the book folder and what lies in it. The
        // backslash is added before comparing so that a sibling whose name merely starts with the
        // same id does not pass.
        const bool inside = p == fake::AppData + "\\Quorvane" || p == fake::BooksRoot ||
                            (!folder.empty() && (p == folder || p.rfind(folder + "\\", 0) == 0));
        ASSERT_TRUE(inside) << p << " after byte " << pos << " became " << int(static_cast<unsigned char>(value));
      }
      // The loop above sees only what lies below the application data folder. Comparing totals
      // catches a file or folder created anywhere else.
      ASSERT_EQ(run.platform.Nodes.size(), untouched + run.platform.Below(fake::AppData).size());
      if (!folder.empty()) {
        // Skips the books' root and one separator, which leaves the bare id. Whatever the damage,
        // an id that got as far as naming a folder must pass the check.
        ASSERT_TRUE(IsSafeBookId(folder.substr(fake::BooksRoot.size() + 1)));
      }
    }
  }
  // Guards the test itself: if every damaged book were refused, the checks above would have proved
  // little.
  EXPECT_GT(extracted, 0);  // many damages (in data bytes) leave a valid book
}

// --- clean-up

TEST(DeleteFolder, RemovesEverythingItMayAndNothingThroughLinks) {
  TFakePlatform p;
  const std::string outside = "C:\\Users\\reader\\Documents";
  p.AddFile(outside + "\\precious.doc", "keep me");
  p.AddFile(Folder + "\\a.html", "a");
  // Windows does not delete a read-only file, so the bit has to be cleared first; here at the top,
  // and below also two levels down.
  p.AddFile(Folder + "\\ro.html", "r", attr::ReadOnly | attr::Archive);
  p.AddFile(Folder + "\\sub\\deeper\\b.html", "b", attr::ReadOnly);
  // One link directly in the folder and one in a subfolder, since the descent must recognise links
  // at every depth and remove them without entering.
  p.AddDirLink(Folder + "\\link", outside);
  p.AddDirLink(Folder + "\\sub\\link2", outside);
  DeleteFolder(p, Folder);
  EXPECT_FALSE(p.Exists(Folder));
  // Deletion ends with the named folder; its parent, which may hold other books, stays.
  EXPECT_TRUE(p.Exists(fake::BooksRoot));
  EXPECT_EQ(p.Content(outside + "\\precious.doc"), "keep me");
  EXPECT_TRUE(p.Exists(outside));
}

// Attributes belong to the file, not to one of its names: clearing the
// read-only bit of a file with a name outside the folder would change that
// file too.
TEST(DeleteFolder, KeepsTheAttributesOfFilesWithOtherNames) {
  TFakePlatform p;
  p.AddFile(Folder + "\\shared.txt", "s", attr::ReadOnly);
  // Marks the file as having a further name elsewhere, as a hard link gives it.
  p.Nodes[Folder + "\\shared.txt"].OtherNames = true;
  p.AddFile(Folder + "\\own.txt", "o", attr::ReadOnly);
  DeleteFolder(p, Folder);
  EXPECT_EQ(p.GetAttributes(Folder + "\\shared.txt"), attr::ReadOnly);
  EXPECT_FALSE(p.Exists(Folder + "\\own.txt"));
  // The attributes at the end would look right even if the bit had been cleared and set again. The
  // log shows that they were not written at all.
  EXPECT_EQ(std::count(p.Log.begin(), p.Log.end(), "attrib " + Folder + "\\shared.txt"), 0);
}

// Windows also refuses to remove a folder that carries the read-only bit. Both the outermost
// folder and a nested one have it here, so clearing it for files alone is not enough.
TEST(DeleteFolder, ClearsTheReadOnlyBitOfFoldersToRemoveThem) {
  TFakePlatform p;
  p.AddFile(Folder + "\\sub\\deeper\\a.html", "a", attr::ReadOnly);
  p.AddDir(Folder, attr::ReadOnly);
  p.AddDir(Folder + "\\sub\\deeper", attr::ReadOnly);
  DeleteFolder(p, Folder);
  EXPECT_FALSE(p.Exists(Folder));
  EXPECT_TRUE(p.Exists(fake::BooksRoot));
}

// The folder has to be tested for being a link before its contents are listed, because a listing
// through the link would show the files of the target.
TEST(DeleteFolder, AFolderThatIsItselfALinkLosesOnlyTheLink) {
  TFakePlatform p;
  const std::string outside = "C:\\Users\\reader\\Documents";
  p.AddFile(outside + "\\precious.doc", "keep me");
  p.AddDir(fake::BooksRoot);
  p.AddDirLink(Folder, outside);
  DeleteFolder(p, Folder);
  EXPECT_FALSE(p.Exists(Folder));
  EXPECT_EQ(p.Content(outside + "\\precious.doc"), "keep me");
}

TEST(DeleteFolder, HiddenSubfolderAndFilesInUseSurvive) {
  // survivors is the exact list of what is left. A file that stays also keeps the folders above
  // it, as these are not empty: busy.txt holds both sub and the book folder.
  struct Row {
    const char* what;
    std::function<void(TFakePlatform&)> setUp;
    std::vector<std::string> survivors;
  } rows[] = {
      {"hidden subfolder is not descended",
       [](TFakePlatform& p) { p.AddDir(Folder + "\\.cache", attr::Hidden); p.AddFile(Folder + "\\.cache\\x", "x"); },
       {Folder, Folder + "\\.cache", Folder + "\\.cache\\x"}},
      {"system subfolder is not descended",
       [](TFakePlatform& p) { p.AddDir(Folder + "\\sys", attr::System); p.AddFile(Folder + "\\sys\\y", "y"); },
       {Folder, Folder + "\\sys", Folder + "\\sys\\y"}},
      {"hidden file is deleted", [](TFakePlatform& p) { p.AddFile(Folder + "\\h.txt", "h", attr::Hidden); }, {}},
      {"file in use stays",
       [](TFakePlatform& p) { p.AddFile(Folder + "\\sub\\busy.txt", "b"); p.Nodes[Folder + "\\sub\\busy.txt"].InUse = true; },
       {Folder, Folder + "\\sub", Folder + "\\sub\\busy.txt"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    TFakePlatform p;
    // Present in each row and absent from every survivor list, so an obstacle must not keep the
    // rest from being deleted.
    p.AddFile(Folder + "\\index.html", "i");
    r.setUp(p);
    DeleteFolder(p, Folder);
    std::vector<std::string> left = p.Below(fake::BooksRoot);
    EXPECT_EQ(left, r.survivors);
  }
}

// Windows cannot remove a folder that is the current directory, so DeleteFolder steps to the
// parent first. A current directory outside the folder is in place again afterwards; one inside it
// is gone, and the parent remains current.
TEST(DeleteFolder, CurrentDirectoryInsideEndsAtTheParent) {
  struct Row {
    std::string cwd, expected;
  } rows[] = {
      {Folder + "\\sub", fake::BooksRoot},
      {Folder, fake::BooksRoot},
      {fake::AppData, fake::AppData},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.cwd);
    TFakePlatform p;
    p.AddFile(Folder + "\\sub\\a.html", "a");
    p.Cwd = r.cwd;
    DeleteFolder(p, Folder);
    EXPECT_FALSE(p.Exists(Folder));
    EXPECT_EQ(p.Cwd, r.expected);
  }
}

// The step to the parent is not optional: if it fails, an exception is raised before anything is
// deleted, and callers have to expect it.
TEST(DeleteFolder, ParentThatCannotBeMadeCurrentRaises) {
  TFakePlatform p;
  EXPECT_THROW(DeleteFolder(p, "C:\\nowhere\\book"), EInOutError);
}

// The mask works as a whole. ReadOnly with System changes nothing, because System is not set, and
// even ReadOnly stays. ReadOnly with Hidden are both set, so both go and Archive is left.
TEST(ClearFileAttribute, ClearsOnlyWhenEveryMaskBitIsSet) {
  TFakePlatform p;
  p.AddFile("C:\\f", "", attr::ReadOnly | attr::Hidden | attr::Archive);
  ClearFileAttribute(p, "C:\\f", attr::ReadOnly | attr::System);
  EXPECT_EQ(p.GetAttributes("C:\\f"), attr::ReadOnly | attr::Hidden | attr::Archive);
  ClearFileAttribute(p, "C:\\f", attr::ReadOnly | attr::Hidden);
  EXPECT_EQ(p.GetAttributes("C:\\f"), attr::Archive);
  ClearFileAttribute(p, "C:\\missing", attr::ReadOnly);  // nothing to do, nothing written
  EXPECT_EQ(std::count(p.Log.begin(), p.Log.end(), "attrib C:\\missing"), 0);
}

// The root keeps its backslash, since "C:" alone would mean the drive's current directory. The
// extension starts at the last dot after the last separator: "a.tar.gz" gives ".gz", while "a.b\c"
// has none because its dot belongs to the folder. Of a doubled separator both characters stay in
// the folder part.
TEST(PathParts, DirectoryAndExtension) {
  struct Row {
    const char* path;
    const char* dir;
    const char* ext;
  } rows[] = {
      {"C:\\a\\b.html", "C:\\a", ".html"}, {"C:\\b.html", "C:\\", ".html"}, {"C:b", "C:", ""},
      {"\\Quorvane", "\\", ""},           {"a.b\\c", "a.b", ""},           {"name", "", ""},
      {"a\\\\b", "a\\\\", ""},             {"x\\.opf", "x", ".opf"},        {"a.tar.gz", "", ".gz"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(ExtractFileDir(r.path), r.dir) << r.path;
    EXPECT_EQ(ExtractFileExt(r.path), r.ext) << r.path;
  }
}

}  // namespace
