// The main sequence and the window's routes against the fake platform: one
// row per way through the sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "BookFixture.h"
#include "FakePlatform.h"
#include "launcher/Main.h"

using namespace launcher;
using namespace fixture;
using fake::TFakePlatform;

namespace {

// Runs RunLauncher against a platform kept in memory and then reads what that platform recorded.
// Check is the common path: it sets up a fresh platform with the row's book and a registered
// viewer, lets the row change that state, runs the sequence and compares the route and the counts.
// The tests with their own platform look closer, some of them at the order of entries in its log,
// since counts cannot show that the folder went only after the viewer or the window was done.
const std::string Folder = fake::BooksRoot + "\\" + DefaultBookId;
const std::string Viewer = "C:\\Program Files\\Mendrako Viewer\\viewer.exe";

std::string Book(const std::string& mainFile, std::uint8_t flag, std::vector<TEntryRecipe> entries = {}) {
  // The three possible main files go in behind the pages, so a row picks its route by name and
  // flag alone; a name that is not among the entries, such as missing.html, gives the missing-file
  // case.
  TBookRecipe recipe = WithEntries(entries.empty() ? Pages(2) : std::move(entries));
  recipe.Entries.push_back({"index.html", "<h1>start</h1>", std::nullopt});
  recipe.Entries.push_back({"book.opf", "<package/>", std::nullopt});
  recipe.Entries.push_back({"BOOK2.OPF", "<package/>", std::nullopt});
  recipe.MainFile = mainFile;
  recipe.OpenWithShell = flag;
  return BuildBook(recipe);
}

struct Expect {
  TRoute route;
  bool folderExists;
  bool dialogShown;
  int windows;             // launcher windows created
  int navigations;         // pages loaded into the window
  std::size_t shellOpens;  // files handed to the shell
  // Counts command lines handed over, so a start that fails still counts as 1.
  std::size_t viewerStarts;
};

struct Row {
  const char* what;
  std::string book;
  std::function<void(TFakePlatform&)> setUp;
  Expect expect;
};

void Check(const Row& r) {
  SCOPED_TRACE(r.what);
  TFakePlatform p;
  p.SetBook(r.book);
  p.ViewerPath = Viewer;
  p.AddFile(Viewer, "MZ viewer");
  // Runs after the defaults above, so a row can take them back, such as the viewer's path or file.
  if (r.setUp) r.setUp(p);
  const TLaunchResult result = RunLauncher(p);
  EXPECT_EQ(result.Route, r.expect.route);
  EXPECT_EQ(p.Exists(Folder), r.expect.folderExists);
  EXPECT_EQ(result.FolderKept, r.expect.folderExists);
  EXPECT_EQ(p.DialogCreated, r.expect.dialogShown);
  EXPECT_EQ(p.WindowsCreated, r.expect.windows);
  EXPECT_EQ(static_cast<int>(p.Navigated.size()), r.expect.navigations);
  EXPECT_EQ(p.ShellOpened.size(), r.expect.shellOpens);
  EXPECT_EQ(p.CommandLines.size(), r.expect.viewerStarts);
  EXPECT_FALSE(p.WindowAlive);
  EXPECT_FALSE(p.DialogAlive);
}

TEST(RunLauncher, OutcomeOfEveryWayThroughTheSequence) {
  // 8000 bytes behind the trailer put it one position beyond the scan.
  std::string noTrailer = Book("index.html", 0) + std::string(8000, '\0');
  std::vector<TEntryRecipe> zeroData = Pages(3);
  zeroData[1].RawSize = 0;
  // A package main file outranks the shell flag: with the flag set, index.html goes to the shell
  // but book.opf to the viewer. The folder stays after a shell hand-over, a missing main file or
  // an entry without data, and goes after an abort and after the window and viewer routes.
  const Row rows[] = {
      {"invalid book", noTrailer, {}, {TRoute::NotExtracted, false, false, 0, 0, 0, 0}},
      {"abort during extraction", Book("index.html", 0),
       [](TFakePlatform& p) { p.AbortWhileCreating = "page01.html"; },
       {TRoute::NotExtracted, false, true, 0, 0, 0, 0}},
      {"entry with no data", Book("index.html", 0, zeroData), {}, {TRoute::NotExtracted, true, true, 0, 0, 0, 0}},
      {"main file missing", Book("missing.html", 0), {}, {TRoute::MainFileMissing, true, true, 0, 0, 0, 0}},
      {"main file leads outside", Book("..\\..\\..\\..\\..\\Program Files\\Book\\book.exe", 0), {},
       {TRoute::MainFileMissing, true, true, 0, 0, 0, 0}},
      {"shell flag, HTML main file", Book("index.html", 1), {}, {TRoute::Shell, true, true, 0, 0, 1, 0}},
      {"shell flag, package main file", Book("book.opf", 1), {}, {TRoute::Viewer, false, true, 1, 0, 0, 1}},
      {"package in capitals", Book("BOOK2.OPF", 1), {}, {TRoute::Viewer, false, true, 1, 0, 0, 1}},
      {"package, flag clear", Book("book.opf", 0), {}, {TRoute::Viewer, false, true, 1, 0, 0, 1}},
      {"viewer not registered", Book("book.opf", 0), [](TFakePlatform& p) { p.ViewerPath.clear(); },
       {TRoute::Viewer, false, true, 1, 0, 0, 0}},
      {"viewer file missing", Book("book.opf", 0), [](TFakePlatform& p) { p.Nodes.erase(Viewer); },
       {TRoute::Viewer, false, true, 1, 0, 0, 0}},
      {"viewer cannot be started", Book("book.opf", 0), [](TFakePlatform& p) { p.StartFails = true; },
       {TRoute::Viewer, false, true, 1, 0, 0, 1}},
      {"flag clear, HTML main file", Book("index.html", 0), {}, {TRoute::Window, false, true, 1, 1, 0, 0}},
      {"flag value 2 counts as clear", Book("index.html", 2), {}, {TRoute::Window, false, true, 1, 1, 0, 0}},
  };
  for (const Row& r : rows) Check(r);
}

TEST(RunLauncher, ShellRouteHandsTheFileOverAndEndsAtOnce) {
  TFakePlatform p;
  p.SetBook(Book("index.html", 1));
  RunLauncher(p);
  EXPECT_EQ(p.ShellOpened, std::vector<std::string>{Folder + "\\index.html||" + "|5"});
  // Read after RunLauncher has returned: the folder has to outlive the launcher, because the
  // program opened by the shell still needs the file.
  EXPECT_EQ(p.Content(Folder + "\\index.html"), "<h1>start</h1>");
}

TEST(RunLauncher, ViewerRouteWaitsForTheViewerThenDeletesTheFolder) {
  TFakePlatform p;
  p.SetBook(Book("book.opf", 0));
  p.ViewerPath = Viewer;
  p.AddFile(Viewer, "MZ");
  p.ViewerTicks = 3;
  RunLauncher(p);
  EXPECT_EQ(p.CommandLines, std::vector<std::string>{"\"" + Viewer + "\" \"" + Folder + "\\book.opf\""});
  EXPECT_EQ(p.TimerInterval, 500u);
  EXPECT_FALSE(p.TimerRunning);
  EXPECT_EQ(std::count(p.Log.begin(), p.Log.end(), "wait"), 4);  // three polls find it running, the fourth not
  EXPECT_EQ(p.ProcessesClosed, 1);
  // The folder was still there while the viewer ran.
  const auto lastWait = std::find(p.Log.rbegin(), p.Log.rend(), "wait").base();
  EXPECT_EQ(std::find(p.Log.begin(), lastWait, "rmdir " + Folder), lastWait);
  EXPECT_NE(std::find(lastWait, p.Log.end(), "rmdir " + Folder), p.Log.end());
  EXPECT_TRUE(p.Navigated.empty());  // the window is never shown on this route
  EXPECT_EQ(std::count(p.Log.begin(), p.Log.end(), "showmodal"), 0);
  EXPECT_FALSE(p.Exists(Folder));
}

TEST(RunLauncher, WindowRouteNavigatesToThePlainPathThenShowsModally) {
  TFakePlatform p;
  p.SetBook(Book("index.html", 0));
  RunLauncher(p);
  EXPECT_EQ(p.Navigated, std::vector<std::string>{Folder + "\\index.html"});
  const auto showAt = std::find(p.Log.begin(), p.Log.end(), "showmodal");
  ASSERT_NE(showAt, p.Log.end());
  // The folder was deleted after the window closed, not before.
  EXPECT_NE(std::find(showAt, p.Log.end(), "rmdir " + Folder), p.Log.end());
}

TEST(RunLauncher, ExceptionsLeaveAfterTheirCleanUp) {
  {
    SCOPED_TRACE("on the window route the folder goes and the window is destroyed");
    TFakePlatform p;
    p.SetBook(Book("index.html", 0));
    p.NavigateThrows = true;
    EXPECT_THROW(RunLauncher(p), rtl::Exception);
    EXPECT_FALSE(p.WindowAlive);
    EXPECT_FALSE(p.Exists(Folder));
  }
  {
    SCOPED_TRACE("while extracting the partial folder stays");
    TFakePlatform p;
    p.SetBook(Book("index.html", 0));
    // The first page is already written when the second fails, and it is left in place, unlike
    // after an abort, which removes the folder.
    p.FailCreating = "page02.html";
    EXPECT_THROW(RunLauncher(p), rtl::EFileCreateError);
    EXPECT_TRUE(p.Exists(Folder + "\\page01.html"));
  }
}

TEST(Route, PackageExtensionAndShellDecision) {
  struct Row {
    const char* name;
    bool package;
  } rows[] = {
      {"C:\\b\\book.opf", true}, {"C:\\b\\BOOK.OPF", true}, {"C:\\b\\Book.Opf", true}, {"C:\\b\\.opf", true},
      {"C:\\b\\book.opf.html", false}, {"C:\\b.opf\\index", false}, {"C:\\b\\book.opfx", false},
      {"C:\\b\\book", false}, {"C:book.opf", true},
  };
  // Only the last step of the path and its last extension decide: C:\b.opf\index is no package,
  // and neither is book.opf.html. In C:book.opf, which has no backslash, the name after the drive
  // is still judged.
  for (const Row& r : rows) {
    EXPECT_EQ(IsPackageFile(r.name), r.package) << r.name;
    EXPECT_EQ(TakesShellRoute(true, r.name), !r.package) << r.name;
    EXPECT_FALSE(TakesShellRoute(false, r.name)) << r.name;
  }
}

TEST(Route, ViewerCommandLineQuotesBothPathsAndEscapesNothing) {
  // The quote inside the second path comes out as it went in, neither doubled nor marked with a
  // backslash.
  EXPECT_EQ(ViewerCommandLine("C:\\Program Files\\V\\v.exe", "C:\\My Books\\a\"b.opf"),
            "\"C:\\Program Files\\V\\v.exe\" \"C:\\My Books\\a\"b.opf\"");
}

}  // namespace
