/*
 * Carries out the core's platform calls on POSIX, with a terminal in place of windows. Paths
 * arrive with "\" and are turned to "/" for the system calls; paths handed back are turned the
 * other way. Attribute bits are derived from lstat: ReadOnly stands for a missing owner write bit,
 * Hidden for a leading dot. The console window keeps its timer in the platform object, where
 * HandleMessage sleeps and then fires it, and SIGINT sets a flag that the progress object reports
 * as Abort.
 */
#include "launcher/native/NativePlatform.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <thread>

#include <dirent.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "rtl/HandleStream.h"

extern char** environ;

namespace launcher::native {

namespace {

std::string Replace(std::string s, char from, char to) {
  for (char& c : s)
    if (c == from) c = to;
  return s;
}

std::string BaseName(const std::string& nativePath) {
  const std::size_t slash = nativePath.find_last_of('/');
  return slash == std::string::npos ? nativePath : nativePath.substr(slash + 1);
}

// ".cache" is hidden, but "." and ".." are not, so a listing without hidden entries still reports
// those two.
bool IsHiddenName(const std::string& name) { return name.size() > 1 && name[0] == '.' && name != ".."; }

// Attribute bits of a native path, links not followed; attr::Invalid when absent.
std::uint32_t NativeAttributes(const std::string& nativePath) {
  struct stat st;
  if (::lstat(nativePath.c_str(), &st) != 0) return attr::Invalid;
  std::uint32_t a = 0;
  if (S_ISLNK(st.st_mode)) {
    a |= attr::ReparsePoint;
    struct stat target;
    // Only here is the link followed, to learn whether it stands for a folder. A dangling link
    // gets no Directory bit and is therefore removed with RemoveFile.
    if (::stat(nativePath.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) a |= attr::Directory;
  } else if (S_ISDIR(st.st_mode)) {
    a |= attr::Directory;
    if ((st.st_mode & S_IWUSR) == 0) a |= attr::ReadOnly;
  } else {
    a |= attr::Archive;
    if ((st.st_mode & S_IWUSR) == 0) a |= attr::ReadOnly;
  }
  if (IsHiddenName(BaseName(nativePath))) a |= attr::Hidden;
  return a;
}

// A variable that is set but empty counts as unset.
std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

std::string HomeDir() { return EnvOr("HOME", "/"); }

// A signal handler may write little more than a volatile sig_atomic_t, so the handler only sets
// this flag. ExtractAll polls it before each entry, which means an entry already being copied is
// finished first.
volatile std::sig_atomic_t AbortRequested = 0;
extern "C" void OnInterrupt(int) { AbortRequested = 1; }

class TConsoleProgress : public IProgressDialog {
public:
  TConsoleProgress(std::string caption, bool quiet) : Caption(std::move(caption)), Quiet(quiet) {
    // Reset before the handler is installed, so that an interrupt from an earlier dialog does not
    // abort this one.
    AbortRequested = 0;
    Previous = std::signal(SIGINT, OnInterrupt);
  }
  ~TConsoleProgress() override {
    // From here on Ctrl+C has its former effect again; the Abort meaning lasts only as long as the
    // dialog.
    std::signal(SIGINT, Previous);
    if (!Quiet) std::fputs("\n", stderr);
  }
  void SetMax(int max) override { Max = max; }
  void SetPosition(int position) override {
    if (!Quiet) std::fprintf(stderr, "\r%s %d/%d", Caption.c_str(), position, Max);
  }
  bool Aborted() override { return AbortRequested != 0; }

private:
  std::string Caption;
  bool Quiet;
  int Max = 100;
  void (*Previous)(int) = SIG_DFL;
};

class TConsoleWindow : public ILauncherWindow {
public:
  explicit TConsoleWindow(TNativePlatform& platform) : Platform(platform) {}
  // The stored callback captures the object that started the timer, so it must not outlive the
  // window in the platform.
  ~TConsoleWindow() override { StopTimer(); }
  void Navigate(const std::string& fileName) override { Shown = ToNativePath(fileName); }
  int ShowModal() override {
    std::fprintf(stderr, "%s: showing %s (press Enter to close)\n", "Mendrako Solen", Shown.c_str());
    std::string line;
    // End of input returns at once as well, so a run without a terminal does not hang here.
    std::getline(std::cin, line);
    return 2;
  }
  void StartTimer(unsigned intervalMs, std::function<void()> onTick) override {
    Platform.Timer = {intervalMs, std::move(onTick)};
  }
  void StopTimer() override { Platform.Timer = {}; }

private:
  TNativePlatform& Platform;
  std::string Shown;
};

class TNativeProcess : public IProcess {
public:
  explicit TNativeProcess(pid_t pid) : Pid(pid) {}
  bool IsRunning() override {
    // Once waitpid has reaped the child, its number may be given to another process, so it is not
    // queried again.
    if (Ended) return false;
    int status = 0;
    const pid_t r = ::waitpid(Pid, &status, WNOHANG);
    if (r == 0) return true;
    Ended = true;  // exited and reaped, or not our child any more
    return false;
  }

private:
  pid_t Pid;
  bool Ended = false;
};

}  // namespace

std::string ToNativePath(const std::string& path) { return Replace(path, '\\', '/'); }
std::string FromNativePath(const std::string& path) { return Replace(path, '/', '\\'); }

TNativePlatform::TNativePlatform(TNativeOptions options) : Options(std::move(options)) {}

std::string TNativePlatform::ExecutablePath() {
  char buf[4096];
  // readlink adds no terminating NUL; the returned length alone marks the end of the path.
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? FromNativePath(std::string(buf, static_cast<std::size_t>(n))) : std::string();
}

std::unique_ptr<rtl::TStream> TNativePlatform::OpenForRead(const std::string& fileName) {
  return std::make_unique<rtl::TFileStream>(ToNativePath(fileName), rtl::TFileStream::Mode::OpenRead);
}

std::unique_ptr<rtl::TStream> TNativePlatform::CreateForWrite(const std::string& fileName) {
  return std::make_unique<rtl::TFileStream>(ToNativePath(fileName), rtl::TFileStream::Mode::Replace);
}

bool TNativePlatform::FileExists(const std::string& fileName) {
  struct stat st;
  // stat follows links, so a link to a file counts as a file and a dangling link as absent.
  return ::stat(ToNativePath(fileName).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool TNativePlatform::DirectoryExists(const std::string& dir) {
  struct stat st;
  return ::stat(ToNativePath(dir).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool TNativePlatform::ForceDirectories(const std::string& dir) {
  // Most calls find the folder there already: one stat, no mkdir per level.
  if (dir.empty()) return false;
  if (DirectoryExists(dir)) return true;
  const std::size_t sep = dir.find_last_of('\\');
  // Parents are made first: for "\a\b" the call for "\a" runs before mkdir of "\a\b", and the
  // separator at position 0 ends the recursion. Results of the inner calls and of mkdir are
  // ignored, because the final check decides, which also accepts a folder someone else made
  // meanwhile.
  if (sep != std::string::npos && sep > 0) ForceDirectories(dir.substr(0, sep));
  ::mkdir(ToNativePath(dir).c_str(), 0777);
  return DirectoryExists(dir);
}

std::vector<TDirEntry> TNativePlatform::ListDirectory(const std::string& dir, bool allAttributes) {
  std::vector<TDirEntry> entries;
  const std::string path = ToNativePath(dir);
  DIR* d = ::opendir(path.c_str());
  if (!d) return entries;
  while (dirent* e = ::readdir(d)) {
    TDirEntry entry{e->d_name, NativeAttributes(path + "/" + e->d_name)};
    // The entry disappeared between readdir and lstat.
    if (entry.Attributes == attr::Invalid) continue;
    if (!allAttributes && (entry.Attributes & (attr::Hidden | attr::System))) continue;
    entries.push_back(std::move(entry));
  }
  ::closedir(d);
  return entries;
}

std::uint32_t TNativePlatform::GetAttributes(const std::string& path) { return NativeAttributes(ToNativePath(path)); }

bool TNativePlatform::IsLinkedFile(const std::string& path) {
  struct stat st;
  if (::lstat(ToNativePath(path).c_str(), &st) != 0) return false;
  // Folders are left out of the count test, since their link count commonly exceeds 1 without any
  // hard link.
  return S_ISLNK(st.st_mode) || (!S_ISDIR(st.st_mode) && st.st_nlink > 1);
}

bool TNativePlatform::SetAttributes(const std::string& path, std::uint32_t attributes) {
  const std::string p = ToNativePath(path);
  struct stat st;
  if (::lstat(p.c_str(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) return true;  // a link has no attributes of its own here; never touch its target
  mode_t mode = st.st_mode & 07777;
  // Setting ReadOnly takes the write bit from everyone, while clearing it gives it back to the
  // owner only: 0664 becomes 0444, then 0644.
  if (attributes & attr::ReadOnly)
    mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  else
    mode |= S_IWUSR;
  return ::chmod(p.c_str(), mode) == 0;
}

bool TNativePlatform::RemoveFile(const std::string& fileName) {
  const std::uint32_t a = GetAttributes(fileName);
  if (a == attr::Invalid || (a & attr::Directory)) return false;  // folders and links to folders
  return ::unlink(ToNativePath(fileName).c_str()) == 0;
}

bool TNativePlatform::RemoveFolder(const std::string& dir) {
  const std::uint32_t a = GetAttributes(dir);
  if (a == attr::Invalid || (a & attr::Directory) == 0) return false;
  const std::string p = ToNativePath(dir);
  // rmdir refuses a symbolic link even when it leads to a folder, so the link itself is unlinked.
  return (a & attr::ReparsePoint) ? ::unlink(p.c_str()) == 0 : ::rmdir(p.c_str()) == 0;
}

std::string TNativePlatform::CurrentDirectory() {
  char buf[4096];
  // On failure the result is "", which DeleteFolder then finds is no existing folder, so it does
  // not try to change back.
  return ::getcwd(buf, sizeof buf) ? FromNativePath(buf) : std::string();
}

bool TNativePlatform::ChangeDirectory(const std::string& dir) { return ::chdir(ToNativePath(dir).c_str()) == 0; }

std::string TNativePlatform::AppDataFolder() {
  if (!Options.AppDataFolder.empty()) return FromNativePath(Options.AppDataFolder);
  return FromNativePath(EnvOr("XDG_DATA_HOME", HomeDir() + "/.local/share"));
}

void TNativePlatform::ShellOpen(const std::string& fileName, const std::string& parameters,
                                const std::string& directory, int /*showCommand*/) {
  std::vector<std::string> args{"xdg-open", ToNativePath(fileName)};
  if (!parameters.empty()) args.push_back(parameters);
  // The pointers lead into the strings of args, which must not be changed or extended from here
  // on. All of it is built before fork, leaving the child only chdir and exec.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string dir = ToNativePath(directory);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // _exit ends the child without flushing stdio buffers copied from the parent or running its
    // exit handlers.
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(127);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  // The shell's application is not waited for.
}

std::unique_ptr<IProgressDialog> TNativePlatform::CreateProgressDialog(const std::string& caption) {
  return std::make_unique<TConsoleProgress>(caption, Options.Quiet);
}

std::unique_ptr<ILauncherWindow> TNativePlatform::CreateLauncherWindow() {
  return std::make_unique<TConsoleWindow>(*this);
}

// Nothing is queued here: an interrupt reaches the progress object through its flag.
void TNativePlatform::ProcessMessages() {}

void TNativePlatform::HandleMessage() {
  // The only message source here is the window timer.
  const unsigned wait = Timer.OnTick ? Timer.IntervalMs : 50;
  // Sleeping the whole interval before the tick makes the viewer check run about every 500 ms;
  // without a timer, 50 ms keeps a waiting loop from spinning.
  std::this_thread::sleep_for(std::chrono::milliseconds(wait));
  if (Timer.OnTick) Timer.OnTick();
}

std::string TNativePlatform::ConfigFilePath() const {
  if (!Options.ConfigFile.empty()) return Options.ConfigFile;
  return EnvOr("XDG_CONFIG_HOME", HomeDir() + "/.config") + "/quorvane/mendrako.conf";
}

std::string TNativePlatform::ReadViewerPath() {
  std::ifstream in(ConfigFilePath());
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    // A blank key is handled by npos: this erase removes everything, and in the next one npos + 1
    // wraps to 0.
    key.erase(0, key.find_first_not_of(" \t"));
    key.erase(key.find_last_not_of(" \t") + 1);
    if (key == "AppPath") {
      std::string value = line.substr(eq + 1);
      value.erase(0, value.find_first_not_of(" \t"));
      // "\r" is trimmed too, so a file with CRLF line ends gives a usable path. The first AppPath
      // line wins, even when its value is empty, which StartViewer treats as no viewer.
      value.erase(value.find_last_not_of(" \t\r") + 1);
      return FromNativePath(value);
    }
  }
  return {};
}

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
  std::vector<std::string> args;
  std::string current;
  // any records that an argument has begun, even an empty one: "a b" "" c, quoted as written,
  // gives three arguments, the second empty, while repeated blanks give none.
  bool inQuotes = false, any = false;
  for (char c : commandLine) {
    if (c == '"') {
      inQuotes = !inQuotes;
      any = true;
    } else if ((c == ' ' || c == '\t') && !inQuotes) {
      if (any) args.push_back(current);
      current.clear();
      any = false;
    } else {
      current += c;
      any = true;
    }
  }
  if (any) args.push_back(current);
  return args;
}

std::unique_ptr<IProcess> TNativePlatform::StartProcess(const std::string& commandLine) {
  std::vector<std::string> args = SplitCommandLine(commandLine);
  if (args.empty()) return nullptr;
  // Converted after splitting, in every argument, because the core writes both the viewer's and
  // the book's path with "\".
  for (std::string& a : args) a = ToNativePath(a);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn does not search PATH, so the first argument has to be the program's path, as
  // StartViewer has checked.
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return nullptr;
  return std::make_unique<TNativeProcess>(pid);
}

}  // namespace launcher::native
