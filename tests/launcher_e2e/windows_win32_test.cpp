// The launcher's own windows, in process: layout of the progress dialog,
// the launcher window's work-area rule, modal display, the timer, and the
// exception boundary of the window procedure.
#include <windows.h>
#include <commctrl.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <stdexcept>

#include "launcher/win32/Application.h"
#include "launcher/win32/LauncherWindow.h"
#include "launcher/win32/ProgressDlg.h"
#include "launcher/win32/Win32Platform.h"

using namespace launcher::win32;

namespace {

// Shared ground for the window tests. The set-up runs once before the first test of the suite, not
// before each one, so Application and its state, such as the title, carry over from test to test.
class Windows : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // OLE is initialised per thread, so this has to happen on the thread that later creates the
    // windows, which is the one running the tests.
    OleInitialize(nullptr);
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    // With --gtest_repeat the suite is set up again in the same process; the check keeps
    // Application from being initialised a second time.
    if (!Application.Handle()) Application.Initialize(GetModuleHandleA(nullptr));
  }
};

// Gives the child's rectangle in the parent's client coordinates. GetWindowRect reports screen
// coordinates, and MapWindowPoints, with null standing for the screen, converts the RECT as two
// points. With the client area starting at screen (100, 100), a child at screen (452, 165) comes
// out at (352, 65).
RECT ChildRect(HWND parent, HWND child) {
  RECT r;
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// Sets the work area for this process and restores it afterwards.
class TWorkArea {
public:
  // The old area must be read before the new one is written, or the destructor would have nothing
  // to restore. The final 0 in these calls means the change is neither stored in the user profile
  // nor broadcast to other windows.
  explicit TWorkArea(RECT area) {
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &Saved, 0);
    Set = SystemParametersInfoA(SPI_SETWORKAREA, 0, &area, 0);
  }
  ~TWorkArea() { SystemParametersInfoA(SPI_SETWORKAREA, 0, &Saved, 0); }
  // Stays false when the system refuses the change; the test then skips instead of measuring
  // against the wrong area.
  bool Set = false;

private:
  RECT Saved{};
};

}  // namespace

TEST_F(Windows, ProgressDialogLayoutAndAbort) {
  TProgress dialog;
  dialog.SetCaption("Extracting Files...");
  dialog.Show();
  HWND h = dialog.Handle();

  RECT client;
  GetClientRect(h, &client);
  EXPECT_EQ(client.right, 439);
  EXPECT_EQ(client.bottom, 100);
  RECT outer;
  GetWindowRect(h, &outer);
  // Centred horizontally with integer division: on a screen 1920 wide, an outer width of 445 gives
  // (1920 - 445) / 2 = 737.
  EXPECT_EQ(outer.left, (GetSystemMetrics(SM_CXSCREEN) - (outer.right - outer.left)) / 2);

  LONG style = GetWindowLongA(h, GWL_STYLE);
  LONG exStyle = GetWindowLongA(h, GWL_EXSTYLE);
  EXPECT_TRUE(style & WS_CAPTION);
  EXPECT_FALSE(style & WS_SYSMENU) << "no system menu, so no close box";
  EXPECT_FALSE(style & WS_THICKFRAME) << "not resizable";
  EXPECT_TRUE(exStyle & WS_EX_TOPMOST);
  EXPECT_TRUE(IsWindowVisible(h));
  EXPECT_EQ(GetWindow(h, GW_OWNER), Application.Handle());

  char caption[64] = {0};
  GetWindowTextA(h, caption, sizeof caption);
  EXPECT_STREQ(caption, "Extracting Files...");

  HWND button = dialog.btnClose();
  GetWindowTextA(button, caption, sizeof caption);
  EXPECT_STREQ(caption, "Abort");
  RECT b = ChildRect(h, button);
  EXPECT_EQ(b.left, 352);
  EXPECT_EQ(b.top, 65);
  EXPECT_EQ(b.right - b.left, 75);
  EXPECT_EQ(b.bottom - b.top, 25);
  // With no starting control given, GetNextDlgTabItem returns the first control that has the
  // tab-stop style.
  EXPECT_EQ(GetNextDlgTabItem(h, nullptr, FALSE), button) << "Abort is first in tab order";

  HWND bar = FindWindowExA(h, nullptr, PROGRESS_CLASSA, nullptr);
  ASSERT_NE(bar, nullptr);
  RECT p = ChildRect(h, bar);
  EXPECT_EQ(p.left, 8);
  EXPECT_EQ(p.top, 33);
  EXPECT_EQ(p.right - p.left, 420);
  EXPECT_EQ(p.bottom - p.top, 16);
  // PBM_GETRANGE returns the upper limit for FALSE and the lower limit for TRUE. The 100 is read
  // before SetMax, so it is the range the dialog starts with.
  EXPECT_EQ(SendMessageA(bar, PBM_GETRANGE, FALSE, 0), 100);
  dialog.SetMax(7);
  dialog.SetPosition(3);
  EXPECT_EQ(SendMessageA(bar, PBM_GETRANGE, FALSE, 0), 7);
  EXPECT_EQ(SendMessageA(bar, PBM_GETRANGE, TRUE, 0), 0);
  EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), 3);

  // Abort only sets the flag; the dialog stays, also when asked to close.
  EXPECT_FALSE(dialog.Aborted());
  // BM_CLICK is sent, so the button has handled it when the call returns; ProcessMessages then
  // delivers whatever the click may have posted.
  SendMessageA(button, BM_CLICK, 0, 0);
  Application.ProcessMessages();
  EXPECT_TRUE(dialog.Aborted());
  // The default handling of WM_CLOSE destroys the window, so the dialog has to take the message
  // itself for the next check to hold.
  SendMessageA(h, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindowVisible(h));
}

TEST_F(Windows, LauncherWindowUsesWorkAreaRightAndBottomAsSize) {
  // The top is 30 rather than 0 so that the two readings of the area differ: its true height is
  // 600 - 30 = 570, while the form is expected to be 600 high and so to end at 630. The area has
  // to be in place before the form is constructed.
  TWorkArea area(RECT{0, 30, 800, 600});
  if (!area.Set) GTEST_SKIP() << "the work area cannot be set here";
  // A known other title first, so that the check below proves that constructing the form changed
  // it.
  Application.SetTitle("before");
  TLauncherForm form;
  RECT r;
  GetWindowRect(form.Handle(), &r);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 30);
  EXPECT_EQ(r.right - r.left, 800);
  EXPECT_EQ(r.bottom - r.top, 600) << "the bottom is used as the height, reaching 30 pixels past the work area";
  EXPECT_FALSE(IsWindowVisible(form.Handle())) << "hidden until shown modally";
  EXPECT_EQ(Application.Title(), "Mendrako Solen");

  RECT client;
  GetClientRect(form.Handle(), &client);
  RECT browser = ChildRect(form.Handle(), form.WebBrowser().Handle());
  EXPECT_EQ(browser.left, 0);
  EXPECT_EQ(browser.top, 0);
  EXPECT_EQ(browser.right, client.right);
  EXPECT_EQ(browser.bottom, client.bottom);
}

TEST_F(Windows, ClosingTheModalWindowReturnsCancel) {
  TLauncherForm form;
  // Posted, not sent: the message waits in the queue until the modal loop fetches it. Sent, it
  // would be handled before ShowModal had begun.
  PostMessageA(form.Handle(), WM_CLOSE, 0, 0);
  // 2 is the value of IDCANCEL.
  EXPECT_EQ(form.ShowModal(), 2);
  EXPECT_FALSE(IsWindowVisible(form.Handle()));
  EXPECT_TRUE(IsWindow(form.Handle())) << "closing hides; the owner destroys";
}

TEST_F(Windows, TimerTicksInsideThePumpAndStops) {
  TLauncherForm form;
  int ticks = 0;
  // The handler holds ticks by reference, and ticks is destroyed before form because it is
  // declared later. The timer therefore has to be stopped before the test ends.
  form.StartTimer(20, [&] { ++ticks; });
  DWORD start = GetTickCount();
  while (ticks < 3 && GetTickCount() - start < 5000) Application.HandleMessage();
  EXPECT_GE(ticks, 3);
  form.StopTimer();
  int stopped = ticks;
  start = GetTickCount();
  // 150 ms would hold about seven periods of 20 ms, so a timer still running would show up in the
  // count.
  while (GetTickCount() - start < 150) {
    Application.ProcessMessages();
    Sleep(10);
  }
  EXPECT_EQ(ticks, stopped);
}

// The handler throws while a window message is being dispatched. The exception has to come out of
// HandleMessage with its type and text intact, so that code around the pump can catch it.
TEST_F(Windows, ExceptionInAHandlerSurfacesAtThePump) {
  TLauncherForm form;
  form.StartTimer(10, [] { throw std::runtime_error("from the timer"); });
  DWORD start = GetTickCount();
  bool caught = false;
  try {
    while (GetTickCount() - start < 5000) Application.HandleMessage();
  } catch (const std::runtime_error& e) {
    caught = true;
    EXPECT_STREQ(e.what(), "from the timer");
  }
  // The handler throws on every tick, so the timer is stopped before anything else can pump
  // messages.
  form.StopTimer();
  EXPECT_TRUE(caught);
}

TEST_F(Windows, ListingLeavesOutHiddenEntriesUnlessAllAreAsked) {
  TWin32Platform platform;
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  // The process id keeps test processes running at the same time out of each other's folders.
  std::string dir = std::string(temp) + "ic-listing-" + std::to_string(GetCurrentProcessId());
  ASSERT_TRUE(platform.ForceDirectories(dir + "\\visible"));
  ASSERT_TRUE(platform.ForceDirectories(dir + "\\hidden"));
  platform.SetAttributes(dir + "\\hidden", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY);
  // Compares by set, because the order in which a directory is listed does not matter here.
  auto names = [](const std::vector<launcher::TDirEntry>& list) {
    std::set<std::string> s;
    for (auto& e : list) s.insert(e.Name);
    return s;
  };
  EXPECT_EQ(names(platform.ListDirectory(dir, false)), (std::set<std::string>{".", "..", "visible"}));
  EXPECT_EQ(names(platform.ListDirectory(dir, true)), (std::set<std::string>{".", "..", "visible", "hidden"}));
  // The hidden attribute is taken off again before the clean-up. RemoveDirectoryA deletes only
  // empty folders, so both children go before their parent.
  platform.SetAttributes(dir + "\\hidden", FILE_ATTRIBUTE_DIRECTORY);
  RemoveDirectoryA((dir + "\\hidden").c_str());
  RemoveDirectoryA((dir + "\\visible").c_str());
  RemoveDirectoryA(dir.c_str());
}

namespace {

constexpr const char* EmulationKey =
    "Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION";

// The browser-emulation value named after this test's executable.
std::string EmulationValueName() {
  char path[MAX_PATH] = {0};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  const char* slash = std::strrchr(path, '\\');
  return slash ? slash + 1 : path;
}

// The value as a number, or -1 when there is none.
long ReadEmulation() {
  DWORD value = 0;
  DWORD size = sizeof value;
  // The type filter makes a value that is not a DWORD count as absent too, giving -1.
  if (RegGetValueA(HKEY_CURRENT_USER, EmulationKey, EmulationValueName().c_str(), RRF_RT_REG_DWORD, nullptr, &value,
                   &size) != ERROR_SUCCESS)
    return -1;
  return static_cast<long>(value);
}

// Writes the value, or deletes it when given -1.
void SetEmulation(long value) {
  HKEY key = nullptr;
  // Opens the key or creates it when missing. A failed ASSERT leaves only this function, not the
  // test that called it.
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, EmulationKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const std::string name = EmulationValueName();
  if (value < 0) {
    // The result is ignored: a value that is already missing is the state wanted.
    RegDeleteValueA(key, name.c_str());
  } else {
    DWORD v = static_cast<DWORD>(value);
    RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
  }
  RegCloseKey(key);
}

}  // namespace

TEST_F(Windows, BrowserModeValueIsBorrowedOnlyWhenAbsent) {
  struct TCase {
    long Before, WhileRunning, After;
  } cases[] = {
      {-1, 11001, -1},    // written for the run, removed at its end
      {8000, 8000, 8000}, // someone else's value: neither changed nor removed
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE("value before: " + std::to_string(c.Before));
    SetEmulation(c.Before);
    {
      // The inner block destroys the window and then the platform, so the check after it sees what
      // remains once both are gone.
      TWin32Platform platform;
      auto window = platform.CreateLauncherWindow();
      EXPECT_EQ(ReadEmulation(), c.WhileRunning);
    }
    EXPECT_EQ(ReadEmulation(), c.After);
  }
  // The last row leaves 8000 behind, which would otherwise outlive the test in the user's
  // registry.
  SetEmulation(-1);
}

namespace {

// Sets the viewer's registry value in one registry view, and deletes what
// it wrote in both views when it goes.
class TViewerRegistration {
public:
  TViewerRegistration() { Clear(); }
  ~TViewerRegistration() { Clear(); }

  // A null path leaves the view without the key; any other is written as
  // the string value.
  void Set(REGSAM view, const char* path) {
    // The size includes the terminating zero, so an empty path still writes a value of one byte,
    // which is a different case from null, where no key is made.
    if (path) Write(view, REG_SZ, path, static_cast<DWORD>(std::strlen(path) + 1));
  }
  // Writes the value as a number instead of a string.
  void SetNumber(REGSAM view) {
    DWORD one = 1;
    Write(view, REG_DWORD, &one, sizeof one);
  }

  void Clear() {
    for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
      // RegDeleteKeyExA refuses a key that still has subkeys, hence ViewerKey first. Failures are
      // ignored, since a missing key is the aim.
      RegDeleteKeyExA(HKEY_LOCAL_MACHINE, ViewerKey, view, 0);
      RegDeleteKeyExA(HKEY_LOCAL_MACHINE, "Software\\Quorvane", view, 0);
    }
  }

private:
  void Write(REGSAM view, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    // The view flag in the access mask selects the 32-bit or 64-bit registry, whatever the bitness
    // of the test itself.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, ViewerKey, 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    // EXPECT rather than ASSERT, so that the key is closed even when writing fails.
    EXPECT_EQ(RegSetValueExA(key, ViewerValue, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(key);
  }
};

}  // namespace

TEST_F(Windows, ViewerPathComesFromThe32BitViewFirst) {
  struct TCase {
    const char* View32;
    const char* View64;
    const char* Expected;
  } cases[] = {
      {"C:\\x86\\viewer.exe", nullptr, "C:\\x86\\viewer.exe"},
      {nullptr, "C:\\x64\\viewer.exe", "C:\\x64\\viewer.exe"},
      {"C:\\x86\\viewer.exe", "C:\\x64\\viewer.exe", "C:\\x86\\viewer.exe"},
      {"", "C:\\x64\\viewer.exe", "C:\\x64\\viewer.exe"},  // an empty value names no viewer
      {nullptr, nullptr, ""},
  };
  TWin32Platform platform;
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string("32-bit view: ") + (c.View32 ? c.View32 : "no key") +
                 ", 64-bit view: " + (c.View64 ? c.View64 : "no key"));
    // Made anew for each row: its constructor and destructor clear both views, so no row sees the
    // values of the one before.
    TViewerRegistration registration;
    registration.Set(KEY_WOW64_32KEY, c.View32);
    registration.Set(KEY_WOW64_64KEY, c.View64);
    EXPECT_EQ(platform.ReadViewerPath(), c.Expected);
  }
  // A value of the wrong type in the view read first is reported, not
  // passed over.
  TViewerRegistration registration;
  registration.SetNumber(KEY_WOW64_32KEY);
  // A usable path in the other view makes the difference visible: falling back to it would return
  // normally instead of throwing.
  registration.Set(KEY_WOW64_64KEY, "C:\\x64\\viewer.exe");
  EXPECT_THROW(platform.ReadViewerPath(), std::exception);
}
