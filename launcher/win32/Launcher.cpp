// Program entry of the book launcher: the application object with its title,
// the main sequence, and the default report of an exception that leaves it.
#include <windows.h>
#include <commctrl.h>
#include <ole2.h>

#include <exception>

#include "launcher/Main.h"
#include "launcher/win32/Application.h"
#include "launcher/win32/Win32Platform.h"

namespace {

const char* RouteName(launcher::TRoute route) {
  switch (route) {
    case launcher::TRoute::NotExtracted: return "not extracted";
    case launcher::TRoute::MainFileMissing: return "main file missing";
    case launcher::TRoute::Shell: return "shell";
    case launcher::TRoute::Viewer: return "viewer";
    case launcher::TRoute::Window: return "window";
  }
  return "?";
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  using launcher::win32::Application;
  // The browser control and the shell need a single-threaded apartment.
  OleInitialize(nullptr);
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  try {
    Application.Initialize(instance);
    Application.SetTitle(launcher::ApplicationTitle);
    launcher::win32::TWin32Platform platform;
    launcher::TLaunchResult result = launcher::RunLauncher(platform);
    launcher::win32::Trace(std::string("finished route=") + RouteName(result.Route) + " folder=" +
                           result.BookFolder + " kept=" + (result.FolderKept ? "1" : "0"));
  } catch (const std::exception& e) {
    launcher::win32::Trace(std::string("exception ") + e.what());
    Application.ShowException(e);
    ExitProcess(1);
  }
  return 0;
}
