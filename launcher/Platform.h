#pragma once
// The platform the launcher's core runs on. The core (payload format,
// extraction, clean-up, the main sequence and the window's routes) reaches
// the system only through these interfaces; the Windows build fills them with
// Win32 calls, the native build with POSIX stand-ins, and the unit tests with
// a recording fake.
//
// Paths: the core builds every path with "\" as separator, the way book
// entries store them. An implementation maps them to its own form and hands
// back paths (current directory, application-data folder, own executable) in
// the same "\" form.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rtl/Stream.h"

// Member names avoid the Win32 API names (CreateFile, DeleteFile, ...), which
// <windows.h> defines as macros.

namespace launcher {

// File attribute bits, with the values Windows uses.
namespace attr {
inline constexpr std::uint32_t ReadOnly = 0x01;
inline constexpr std::uint32_t Hidden = 0x02;
inline constexpr std::uint32_t System = 0x04;
inline constexpr std::uint32_t VolumeLabel = 0x08;
inline constexpr std::uint32_t Directory = 0x10;
inline constexpr std::uint32_t Archive = 0x20;
inline constexpr std::uint32_t Normal = 0x80;
// A symbolic link or a directory junction. Carried together with Directory
// when the link stands for a folder. Such an entry is never descended into.
inline constexpr std::uint32_t ReparsePoint = 0x400;
// What GetAttributes returns for a path that does not exist.
inline constexpr std::uint32_t Invalid = 0xFFFFFFFF;
}  // namespace attr

// One entry of a folder listing: its name (no path) and attribute bits.
struct TDirEntry {
  std::string Name;
  std::uint32_t Attributes = 0;
};

// The stay-on-top, modeless progress dialog with its Abort button. It is
// shown by the platform's CreateProgressDialog and destroyed with the object.
class IProgressDialog {
public:
  virtual ~IProgressDialog() = default;
  virtual void SetMax(int max) = 0;
  virtual void SetPosition(int position) = 0;
  // True once the user has pressed Abort; the dialog stays open.
  virtual bool Aborted() = 0;
};

// The launcher's main window with its web-browser control. Creating it runs
// its creation handler (sized to the work area, the browser filling the
// client area, the application title set to the caption); it stays hidden
// until ShowModal. Destroyed with the object.
class ILauncherWindow {
public:
  virtual ~ILauncherWindow() = default;
  // Starts loading the file into the browser; the path is passed as the URL
  // unchanged. Raises when the browser refuses.
  virtual void Navigate(const std::string& fileName) = 0;
  // Shows the window modally until it is closed; returns the modal result
  // (2 when the user closes it).
  virtual int ShowModal() = 0;
  // Starts the window's timer: onTick runs on the user-interface thread every
  // intervalMs milliseconds, from inside the message pump, until StopTimer.
  virtual void StartTimer(unsigned intervalMs, std::function<void()> onTick) = 0;
  virtual void StopTimer() = 0;
};

// A started process. The object owns the process and thread handles and
// closes them when destroyed; the process itself keeps running.
class IProcess {
public:
  virtual ~IProcess() = default;
  // True exactly when the process's exit code reads "still active" (259); a
  // query that fails counts as not running.
  virtual bool IsRunning() = 0;
};

class IPlatform {
public:
  virtual ~IPlatform() = default;

  // --- the running program
  // Full path of the running executable.
  virtual std::string ExecutablePath() = 0;

  // --- files
  // Opens an existing file read-only; other processes may read and write it
  // meanwhile. Raises rtl::EFileOpenError "Cannot open file %s".
  virtual std::unique_ptr<rtl::TStream> OpenForRead(const std::string& fileName) = 0;
  // Creates a new file for writing. Whatever had the name before (a file, a
  // link, one of several names of a file) loses the name and is never
  // opened, so nothing is written through it. Raises rtl::EFileCreateError
  // "Cannot create file %s".
  virtual std::unique_ptr<rtl::TStream> CreateForWrite(const std::string& fileName) = 0;
  // True when a file (not a folder) exists at the path.
  virtual bool FileExists(const std::string& fileName) = 0;
  // True when a folder exists at the path.
  virtual bool DirectoryExists(const std::string& dir) = 0;
  // Creates the folder and every missing folder above it; false on failure.
  virtual bool ForceDirectories(const std::string& dir) = 0;

  // --- folder primitives of the clean-up
  // Lists dir's entries, "." and ".." included where the system reports
  // them. With allAttributes false, entries marked hidden or system are left
  // out (the listing asked for folders only); with true, every entry is
  // listed. Links report ReparsePoint (plus Directory for a link to a folder)
  // and are never followed. An empty list when dir cannot be read.
  virtual std::vector<TDirEntry> ListDirectory(const std::string& dir, bool allAttributes) = 0;
  // Attribute bits of the path itself (a link is not followed), or attr::Invalid.
  virtual std::uint32_t GetAttributes(const std::string& path) = 0;
  // True when changing the file at the path would change a file outside
  // its folder too: the path is a link or names a file that has other names
  // (hard links). Where the system does not report some links as such (Wine
  // and symbolic links to files), a path that leads to a file of another
  // path counts too.
  virtual bool IsLinkedFile(const std::string& path) = 0;
  virtual bool SetAttributes(const std::string& path, std::uint32_t attributes) = 0;
  // Deletes a file or a link to a file; fails on folders and on links to
  // folders.
  virtual bool RemoveFile(const std::string& fileName) = 0;
  // Removes an empty folder, or a link to a folder (the link itself, never
  // what it points to).
  virtual bool RemoveFolder(const std::string& dir) = 0;
  virtual std::string CurrentDirectory() = 0;
  virtual bool ChangeDirectory(const std::string& dir) = 0;

  // --- shell
  // The user's roaming application-data folder, or "" when it cannot be
  // determined.
  virtual std::string AppDataFolder() = 0;
  // Hands a file to the shell's default action for its type; the result is
  // not examined.
  virtual void ShellOpen(const std::string& fileName, const std::string& parameters,
                         const std::string& directory, int showCommand) = 0;

  // --- user interface
  // Creates the progress dialog with the given caption, stay-on-top and
  // shown without being modal.
  virtual std::unique_ptr<IProgressDialog> CreateProgressDialog(const std::string& caption) = 0;
  // Creates the launcher window as the application's main form.
  virtual std::unique_ptr<ILauncherWindow> CreateLauncherWindow() = 0;
  // Handles every waiting message without waiting for new ones.
  virtual void ProcessMessages() = 0;
  // Handles one message, waiting idly when none is queued.
  virtual void HandleMessage() = 0;

  // --- the viewer
  // The viewer's executable path from its configuration value, or "" when
  // the value or its key is missing. Raises when the value exists but does
  // not hold a string.
  virtual std::string ReadViewerPath() = 0;
  // Starts a process from a command line whose first quoted token names the
  // program; null when it cannot be started.
  virtual std::unique_ptr<IProcess> StartProcess(const std::string& commandLine) = 0;
};

}  // namespace launcher
