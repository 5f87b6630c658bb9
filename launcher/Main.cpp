/*
 * Runs one launch from start to end: unpacks the book, chooses how its main file is opened, and
 * removes the book folder unless it is to stay. RunLauncher drives a TExtractBook and, unless the
 * shell takes the file, a TfmLauncher that lives only while the file is open. For a package,
 * TfmLauncher pumps messages until its timer tick finds the viewer gone and sets the flag that
 * ends the loop.
 */
#include "launcher/Main.h"

#include "launcher/ExtractBook.h"

namespace launcher {

namespace {

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool IsPackageFile(const std::string& fileName) {
  const std::string ext = ExtractFileExt(fileName);
  const std::string want = PackageExtension;
  if (ext.size() != want.size()) return false;
  // PackageExtension is lower case already, so only the file's side is folded: "Book.OPF" gives
  // ".OPF", which matches.
  for (std::size_t i = 0; i < ext.size(); ++i)
    if (AsciiLower(ext[i]) != want[i]) return false;
  return true;
}

bool TakesShellRoute(bool openWithShell, const std::string& mainFileName) {
  return openWithShell && !IsPackageFile(mainFileName);
}

std::string ViewerCommandLine(const std::string& viewerPath, const std::string& fileName) {
  return "\"" + viewerPath + "\" \"" + fileName + "\"";
}

TfmLauncher::TfmLauncher(IPlatform& platform) : Platform(platform), Window(platform.CreateLauncherWindow()) {}

TfmLauncher::~TfmLauncher() = default;

int TfmLauncher::OpenMainFile(const std::string& fileName) {
  if (!Platform.FileExists(fileName)) return mrCancel;
  if (!IsPackageFile(fileName)) {
    Window->Navigate(fileName);
    return Window->ShowModal();
  }
  if (!StartViewer(fileName)) return mrCancel;
  // Cleared before the timer starts, because the loop below ends only when a tick sets it.
  ViewerDone = false;
  Window->StartTimer(ProcessCheckingInterval, [this] { tmProcessCheckingTimer(); });
  while (!ViewerDone) Platform.HandleMessage();
  Window->StopTimer();
  ProcessInfo.reset();  // closes the process and thread handles
  return mrCancel;
}

bool TfmLauncher::StartViewer(const std::string& fileName) {
  const std::string path = GetViewerPath();
  if (path.empty() || !Platform.FileExists(path)) return false;
  ProcessInfo = Platform.StartProcess(ViewerCommandLine(path, fileName));
  return ProcessInfo != nullptr;
}

std::string TfmLauncher::GetViewerPath() { return Platform.ReadViewerPath(); }

bool TfmLauncher::IsProcessRunning(IProcess* process) { return process != nullptr && process->IsRunning(); }

void TfmLauncher::tmProcessCheckingTimer() { ViewerDone = !IsProcessRunning(ProcessInfo.get()); }

TLaunchResult RunLauncher(IPlatform& platform) {
  TLaunchResult result;
  // Stays true until a route is chosen, so a failed extraction or a missing main file deletes
  // nothing here; an aborted extraction has already called Cleanup itself.
  bool keepFiles = true;
  TExtractBook extractor(platform);
  auto body = [&] {
    if (!extractor.Extract(platform.ExecutablePath())) return;
    result.BookFolder = extractor.BookFolder();
    const std::string mainFile = extractor.GetMainFileName();
    result.MainFile = mainFile;
    if (mainFile.empty() || !platform.FileExists(mainFile)) {
      result.Route = TRoute::MainFileMissing;
      return;
    }
    keepFiles = TakesShellRoute(extractor.OpenWithShell(), mainFile);
    if (keepFiles) {
      result.Route = TRoute::Shell;
      platform.ShellOpen(mainFile, "", "", ShowCommandShow);
      return;
    }
    result.Route = IsPackageFile(mainFile) ? TRoute::Viewer : TRoute::Window;
    // Local to the lambda, so the window and any process handles are gone before Cleanup deletes
    // the folder.
    TfmLauncher form(platform);
    form.OpenMainFile(mainFile);
  };
  try {
    body();
  } catch (...) {
    if (!keepFiles) extractor.Cleanup();
    throw;
  }
  if (!keepFiles) extractor.Cleanup();
  // Assigned again because body returns before its own assignment when Extract reports false.
  result.BookFolder = extractor.BookFolder();
  result.FolderKept = !result.BookFolder.empty() && platform.DirectoryExists(result.BookFolder);
  return result;
}

}  // namespace launcher
