#pragma once
// The launcher's platform on Win32: files through CreateFileA handles,
// FindFirstFileA listings, the shell's application-data folder and
// ShellExecuteA, the registry value that locates the viewer, CreateProcessA,
// and the windows and message pump of Application.h.
//
// Besides doing the work, it notes the milestones of a run (folders made,
// route taken) with Trace.
#include <windows.h>

#include <optional>

#include "launcher/Platform.h"
#include "launcher/win32/BrowserMode.h"

namespace launcher::win32 {

// The registry value that names the viewer's executable (HKEY_LOCAL_MACHINE,
// read in the 32-bit view first, then in the 64-bit one).
inline constexpr const char* ViewerKey = "Software\\Quorvane\\Mendrako";
inline constexpr const char* ViewerValue = "AppPath";

class TWin32Platform : public IPlatform {
public:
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

private:
  bool MakeFolders(const std::string& dir);
  // Held from the first launcher window to the end of the run.
  std::optional<TBrowserModeOptIn> FBrowserMode;
  bool FFolderTraced = false;
};

}  // namespace launcher::win32
