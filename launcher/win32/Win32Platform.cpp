#include "launcher/win32/Win32Platform.h"

#include <shellapi.h>
#include <shlobj.h>

#include <cstring>

#include "launcher/win32/Application.h"
#include "launcher/win32/BrowserHost.h"
#include "launcher/win32/LauncherWindow.h"
#include "launcher/win32/ProgressDlg.h"
#include "launcher/win32/Resource.h"
#include "rtl/Exceptions.h"
#include "rtl/Format.h"
#include "rtl/HandleStream.h"

namespace launcher::win32 {

namespace {

// The registry layer's report of a value of the wrong type.
constexpr const char* InvalidRegType = "Invalid data type for '%s'";

// Everything up to the last "\" (or ":"), without the separator, except
// that a root keeps it ("C:\").
std::string ParentOf(const std::string& path) {
  std::size_t cut = path.find_last_of("\\:");
  if (cut == std::string::npos) return {};
  if (path[cut] == ':' || (cut == 2 && path[1] == ':') || cut == 0) return path.substr(0, cut + 1);
  return path.substr(0, cut);
}

// Owns a process and its main thread, both handles closed on destruction.
class TWin32Process : public IProcess {
public:
  explicit TWin32Process(const PROCESS_INFORMATION& info) : Info(info) {}
  ~TWin32Process() override {
    if (Info.hThread) CloseHandle(Info.hThread);
    if (Info.hProcess) CloseHandle(Info.hProcess);
  }
  bool IsRunning() override {
    DWORD code = 0;
    if (!Info.hProcess || !GetExitCodeProcess(Info.hProcess, &code)) return false;
    // A process that ended with the code 259 reads as running by its exit
    // code alone; its handle being signalled tells the two apart.
    return code == STILL_ACTIVE && WaitForSingleObject(Info.hProcess, 0) == WAIT_TIMEOUT;
  }

private:
  PROCESS_INFORMATION Info;
};

}  // namespace

std::string TWin32Platform::ExecutablePath() {
  std::string buffer(MAX_PATH, '\0');
  for (;;) {
    DWORD n = GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) rtl::RaiseLastOSError();
    if (n < buffer.size()) {
      buffer.resize(n);
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::unique_ptr<rtl::TStream> TWin32Platform::OpenForRead(const std::string& fileName) {
  return std::make_unique<rtl::TFileStream>(fileName, rtl::TFileStream::Mode::OpenRead);
}

std::unique_ptr<rtl::TStream> TWin32Platform::CreateForWrite(const std::string& fileName) {
  return std::make_unique<rtl::TFileStream>(fileName, rtl::TFileStream::Mode::Replace);
}

bool TWin32Platform::FileExists(const std::string& fileName) {
  DWORD a = GetFileAttributesA(fileName.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool TWin32Platform::DirectoryExists(const std::string& dir) {
  DWORD a = GetFileAttributesA(dir.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool TWin32Platform::ForceDirectories(const std::string& dir) {
  // The first folder the extraction asks for is the book folder.
  if (!FFolderTraced) Trace("book folder " + dir);
  FFolderTraced = true;
  return MakeFolders(dir);
}

bool TWin32Platform::MakeFolders(const std::string& dir) {
  std::string path = dir;
  while (path.size() > 1 && path.back() == '\\' && !(path.size() == 3 && path[1] == ':')) path.pop_back();
  if (path.size() < 3 || DirectoryExists(path)) return true;
  std::string parent = ParentOf(path);
  if (parent == path) return true;
  return (parent.empty() || MakeFolders(parent)) && CreateDirectoryA(path.c_str(), nullptr);
}

std::vector<TDirEntry> TWin32Platform::ListDirectory(const std::string& dir, bool allAttributes) {
  std::vector<TDirEntry> entries;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((dir + "\\*.*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return entries;
  // A listing that asks for folders only leaves out hidden, system and
  // volume-label entries; one that asks for every attribute keeps them all.
  const DWORD excluded = allAttributes ? 0 : FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | attr::VolumeLabel;
  do {
    if (data.dwFileAttributes & excluded) continue;
    entries.push_back(TDirEntry{data.cFileName, data.dwFileAttributes});
  } while (FindNextFileA(find, &data));
  FindClose(find);
  return entries;
}

std::uint32_t TWin32Platform::GetAttributes(const std::string& path) { return GetFileAttributesA(path.c_str()); }

bool TWin32Platform::SetAttributes(const std::string& path, std::uint32_t attributes) {
  return SetFileAttributesA(path.c_str(), attributes) != 0;
}

bool TWin32Platform::RemoveFile(const std::string& fileName) {
  // Deleting a name can reach through a link (Wine deletes the file a
  // symbolic link leads to), so an empty file is first moved over the name;
  // it fails where deleting would (a read-only file, one in use, a folder).
  if (GetFileAttributesA(fileName.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  try {
    rtl::TFileStream(fileName, rtl::TFileStream::Mode::Replace);
  } catch (const rtl::EFileCreateError&) {
    return false;
  }
  return DeleteFileA(fileName.c_str()) != 0;
}

bool TWin32Platform::RemoveFolder(const std::string& dir) { return RemoveDirectoryA(dir.c_str()) != 0; }

bool TWin32Platform::IsLinkedFile(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  bool linked = !GetFileInformationByHandle(file, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
                info.nNumberOfLinks > 1;
  // A link the system does not report as one still shows: the file's final
  // path is not the path that was opened.
  char finalPath[MAX_PATH * 2] = {0}, fullPath[MAX_PATH * 2] = {0};
  const DWORD n = GetFinalPathNameByHandleA(file, finalPath, sizeof finalPath, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  const DWORD m = GetFullPathNameA(path.c_str(), sizeof fullPath, fullPath, nullptr);
  CloseHandle(file);
  if (!linked && n > 0 && n < sizeof finalPath && m > 0 && m < sizeof fullPath) {
    const char* shown = std::strncmp(finalPath, "\\\\?\\", 4) == 0 ? finalPath + 4 : finalPath;
    linked = lstrcmpiA(shown, fullPath) != 0;
  }
  return linked;
}

std::string TWin32Platform::CurrentDirectory() {
  DWORD n = GetCurrentDirectoryA(0, nullptr);
  std::string buffer(n, '\0');
  n = GetCurrentDirectoryA(n, buffer.data());
  buffer.resize(n);
  return buffer;
}

bool TWin32Platform::ChangeDirectory(const std::string& dir) { return SetCurrentDirectoryA(dir.c_str()) != 0; }

std::string TWin32Platform::AppDataFolder() {
  char path[1025] = {0};
  LPITEMIDLIST items = nullptr;
  if (SUCCEEDED(SHGetSpecialFolderLocation(nullptr, CSIDL_APPDATA, &items))) {
    if (SHGetPathFromIDListA(items, path)) {
      IMalloc* malloc = nullptr;
      if (SUCCEEDED(SHGetMalloc(&malloc))) {
        malloc->Free(items);
        malloc->Release();
      }
    }
  }
  return path;
}

void TWin32Platform::ShellOpen(const std::string& fileName, const std::string& parameters,
                               const std::string& directory, int showCommand) {
  Trace("shell route " + fileName);
  ShellExecuteA(Application.Handle(), nullptr, fileName.c_str(), parameters.c_str(), directory.c_str(),
                showCommand);
}

std::unique_ptr<IProgressDialog> TWin32Platform::CreateProgressDialog(const std::string& caption) {
  auto dialog = std::make_unique<TProgress>();
  // The product's caption comes from the string table; the core's text
  // stands in when the resource is missing.
  char text[256] = {0};
  dialog->SetCaption(LoadStringA(Application.Instance(), IDS_EXTRACTING_FILES, text, sizeof text) > 0 ? text
                                                                                                     : caption);
  dialog->Show();
  Trace("extracting");
  return dialog;
}

std::unique_ptr<ILauncherWindow> TWin32Platform::CreateLauncherWindow() {
  if (!FBrowserMode) FBrowserMode.emplace();
  return std::make_unique<TLauncherForm>();
}

void TWin32Platform::ProcessMessages() { Application.ProcessMessages(); }

void TWin32Platform::HandleMessage() { Application.HandleMessage(); }

namespace {

// The viewer's path as one registry view holds it, "" when the key or the
// value is missing there.
std::string ReadViewerPathIn(REGSAM view) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, ViewerKey, 0, KEY_READ | view, &key) != ERROR_SUCCESS) return {};
  struct TKeyCloser {
    HKEY K;
    ~TKeyCloser() { RegCloseKey(K); }
  } closer{key};
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExA(key, ViewerValue, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return {};
  if (type != REG_SZ && type != REG_EXPAND_SZ) throw rtl::Exception(rtl::Format(InvalidRegType, {ViewerValue}));
  std::string value(size + 1, '\0');
  DWORD got = size;
  if (RegQueryValueExA(key, ViewerValue, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &got) !=
      ERROR_SUCCESS)
    return {};
  value.resize(std::min<std::size_t>(got, value.size()));
  if (std::size_t nul = value.find('\0'); nul != std::string::npos) value.resize(nul);
  return value;
}

}  // namespace

std::string TWin32Platform::ReadViewerPath() {
  // The viewer's installer is usually a 32-bit program, whose registry
  // writes land in the 32-bit view; a 64-bit installer writes the 64-bit one.
  for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
    std::string path = ReadViewerPathIn(view);
    if (!path.empty()) return path;
  }
  return {};
}

std::unique_ptr<IProcess> TWin32Platform::StartProcess(const std::string& commandLine) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  std::string mutableLine = commandLine;  // CreateProcessA may write into it
  if (!CreateProcessA(nullptr, mutableLine.data(), nullptr, nullptr, TRUE, NORMAL_PRIORITY_CLASS, nullptr, nullptr,
                      &startup, &info))
    return nullptr;
  Trace("viewer route " + commandLine);
  return std::make_unique<TWin32Process>(info);
}

}  // namespace launcher::win32
