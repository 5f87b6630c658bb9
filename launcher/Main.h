#pragma once
// The main sequence of the launcher and its window's two routes: a package
// document goes to the viewer (waited for with the window hidden), any other
// main file is shown in the window's web-browser control.
#include <memory>
#include <string>

#include "launcher/Platform.h"

namespace launcher {

inline constexpr const char* ApplicationTitle = "Mendrako Solen";
inline constexpr const char* PackageExtension = ".opf";
// The modal result of a window closed by the user, and of every viewer wait.
inline constexpr int mrCancel = 2;
// Show command of the shell route (SW_SHOW).
inline constexpr int ShowCommandShow = 5;
// How often the viewer's exit code is polled.
inline constexpr unsigned ProcessCheckingInterval = 500;

// How the main sequence ended; the program entry ignores it, the native
// launcher prints it.
enum class TRoute {
  NotExtracted,     // invalid book, or aborted
  MainFileMissing,  // extracted, but no main file to open (folder kept)
  Shell,            // handed to the shell (folder kept)
  Viewer,           // package document: the viewer route was taken
  Window,           // shown in the launcher window
};

struct TLaunchResult {
  TRoute Route = TRoute::NotExtracted;
  std::string BookFolder;
  std::string MainFile;
  // Whether the book folder exists when the sequence ends.
  bool FolderKept = false;
};

// True when the extension of fileName is ".opf", ASCII letters compared
// without regard to case.
bool IsPackageFile(const std::string& fileName);
// The route decision: the shell takes the file when the header's flag is
// set and the file is not a package document.
bool TakesShellRoute(bool openWithShell, const std::string& mainFileName);
// The viewer's command line: both paths quoted, one space between them.
std::string ViewerCommandLine(const std::string& viewerPath, const std::string& fileName);

// The launcher window. Construction creates the platform window (its
// creation handler sizes it to the work area); destruction destroys it and
// closes the viewer's handles if any are still held.
class TfmLauncher {
public:
  explicit TfmLauncher(IPlatform& platform);
  ~TfmLauncher();
  TfmLauncher(const TfmLauncher&) = delete;
  TfmLauncher& operator=(const TfmLauncher&) = delete;

  // Opens the main file by its route; returns the modal result (2 on every
  // viewer path and when the file is missing).
  int OpenMainFile(const std::string& fileName);
  // Starts the viewer with the package; false when it is not registered, its
  // file is missing or the process cannot be created.
  bool StartViewer(const std::string& fileName);
  std::string GetViewerPath();
  static bool IsProcessRunning(IProcess* process);
  // Timer handler: notes when the viewer has ended.
  void tmProcessCheckingTimer();

private:
  IPlatform& Platform;
  std::unique_ptr<ILauncherWindow> Window;
  // The viewer's process, owned from StartViewer until the wait is over.
  std::unique_ptr<IProcess> ProcessInfo;
  bool ViewerDone = false;
};

// The whole launcher: extract the book in the running executable, open its
// main file by its route, remove the folder again unless it is to stay.
// Exceptions leave it after the clean-up that their situation calls for.
TLaunchResult RunLauncher(IPlatform& platform);

}  // namespace launcher
