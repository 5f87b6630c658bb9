#pragma once
// The launcher's platform on POSIX systems: a stand-in for the Windows one
// that runs the same core natively (tests with the sanitizers, benchmarks, a
// native launcher). Paths arrive in the core's "\" form and are mapped to
// "/"; paths handed back are mapped the other way.
//
// In place of the Windows parts:
// - application-data folder: $XDG_DATA_HOME, else $HOME/.local/share;
// - viewer path: the line "AppPath=..." of $XDG_CONFIG_HOME/quorvane/mendrako.conf
//   (else $HOME/.config/quorvane/mendrako.conf);
// - shell: `xdg-open FILE`, started directly (no shell in between);
// - progress dialog: one progress line on standard error; Ctrl+C while it
//   is shown presses Abort;
// - launcher window: prints the file it would show and waits for Enter;
// - attributes: a name beginning with "." is hidden, a file or folder
//   without the owner's write permission is read-only, a symbolic link is a reparse point;
// - files are created by O_EXCL and O_NOFOLLOW, a name in the way unlinked.
#include <functional>
#include <string>

#include "launcher/Platform.h"

namespace launcher::native {

std::string ToNativePath(const std::string& path);
std::string FromNativePath(const std::string& path);

struct TNativeOptions {
  // Overrides the application-data folder (native "/" form) when not empty.
  std::string AppDataFolder;
  // Overrides the configuration file holding the viewer path when not empty.
  std::string ConfigFile;
  // Suppresses the progress line.
  bool Quiet = false;
};

class TNativePlatform : public IPlatform {
public:
  explicit TNativePlatform(TNativeOptions options = {});

  std::string ExecutablePath() override;
  std::unique_ptr<rtl::TStream> OpenForRead(const std::string& fileName) override;
  std::unique_ptr<rtl::TStream> CreateForWrite(const std::string& fileName) override;
  bool FileExists(const std::string& fileName) override;
  bool DirectoryExists(const std::string& dir) override;
  bool ForceDirectories(const std::string& dir) override;
  std::vector<TDirEntry> ListDirectory(const std::string& dir, bool allAttributes) override;
  std::uint32_t GetAttributes(const std::string& path) override;
  bool IsLinkedFile(const std::string& path) override;
  bool SetAttributes(const std::string& path, std::uint32_t attributes) override;
  bool RemoveFile(const std::string& fileName) override;
  bool RemoveFolder(const std::string& dir) override;
  std::string CurrentDirectory() override;
  bool ChangeDirectory(const std::string& dir) override;
  std::string AppDataFolder() override;
  void ShellOpen(const std::string& fileName, const std::string& parameters, const std::string& directory,
                 int showCommand) override;
  std::unique_ptr<IProgressDialog> CreateProgressDialog(const std::string& caption) override;
  std::unique_ptr<ILauncherWindow> CreateLauncherWindow() override;
  void ProcessMessages() override;
  void HandleMessage() override;
  std::string ReadViewerPath() override;
  std::unique_ptr<IProcess> StartProcess(const std::string& commandLine) override;

  // The configuration file that ReadViewerPath reads (native form).
  std::string ConfigFilePath() const;

  // The window timer, which HandleMessage serves.
  struct TTimer {
    unsigned IntervalMs = 0;
    std::function<void()> OnTick;
  };
  TTimer Timer;

private:
  TNativeOptions Options;
};

// Splits a command line into its arguments: blanks separate them, a double
// quote starts or ends a quoted run in which blanks are kept (no escapes).
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

}  // namespace launcher::native
