/*
 * Stores the file system as a flat map from full path to node; the folder tree exists only in the
 * path text. Tests fill the map and set the failure switches, run the launcher's core through the
 * IPlatform interface, then inspect the nodes, the log and the recorded calls. The dialogs,
 * windows, processes and write streams handed out point back to the platform and report into its
 * fields, so the platform must outlive them.
 */
#pragma once
// A platform held in memory for the launcher's unit tests: a small file
// system with "\" paths (folders, files, attributes, links, a current
// directory), a progress dialog, a launcher window and viewer processes that
// record what the core did with them, and failures on demand.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "launcher/Platform.h"
#include "rtl/Exceptions.h"
#include "rtl/Format.h"

namespace fake {

using launcher::TDirEntry;
namespace attr = launcher::attr;

// The book as the fake's own executable, and the application-data folder.
inline const std::string ExePath = "C:\\Program Files\\Book\\book.exe";
inline const std::string AppData = "C:\\Users\\reader\\AppData\\Roaming";
// Built from AppData during initialization, so it must stay defined after it.
inline const std::string BooksRoot = AppData + "\\Quorvane\\SE";

class TFakePlatform;

class TFakeProgress : public launcher::IProgressDialog {
public:
  // Set by CreateProgressDialog right after construction. The methods and the destructor use it
  // without a check.
  TFakePlatform* Owner = nullptr;
  void SetMax(int max) override;
  void SetPosition(int position) override;
  bool Aborted() override;
  ~TFakeProgress() override;
};

class TFakePlatform : public launcher::IPlatform {
public:
  struct Node {
    bool IsDir = false;
    std::uint32_t Attributes = 0;
    std::string Data;
    std::string LinkTarget;  // a link to a folder when not empty
    bool InUse = false;      // deletion fails
    bool OtherNames = false;  // the file has further names (hard links) elsewhere
  };

  // --- state the tests set up and inspect
  std::map<std::string, Node> Nodes;
  // Drive roots are stored without a trailing backslash, to match the keys in Nodes.
  std::string Cwd = "C:";
  std::string AppDataPath = AppData;
  std::vector<std::string> Log;
  // Progress dialog
  bool DialogCreated = false, DialogAlive = false;
  std::string DialogCaption;
  // Stays -1 until SetMax is called.
  int DialogMax = -1;
  std::vector<int> Positions;
  int MessagePumps = 0;
  // The user presses Abort while the file whose name ends so is created.
  std::string AbortWhileCreating;
  // Stays set once raised; a test that reuses the platform has to reset it.
  bool AbortClicked = false;
  // Creating a file whose name ends so raises "Cannot create file %s".
  std::string FailCreating;
  // Window and viewer
  bool WindowAlive = false;
  int WindowsCreated = 0;
  std::vector<std::string> Navigated;
  bool NavigateThrows = false;
  unsigned TimerInterval = 0;
  bool TimerRunning = false;
  std::string ViewerPath;
  bool StartFails = false;
  int ViewerTicks = 2;  // polls that still find the viewer running
  std::vector<std::string> CommandLines;
  int ProcessesClosed = 0;
  std::vector<std::string> ShellOpened;

  TFakePlatform() {
    AddDir("C:");
    AddDir(AppData);
  }

  // --- set-up helpers
  void AddDir(const std::string& path, std::uint32_t extra = 0) {
    std::string p;
    std::size_t start = 0;
    while (true) {
      const std::size_t sep = path.find('\\', start);
      // Each round takes a longer prefix: "C:\a\b" yields "C:", "C:\a" and "C:\a\b". On the last
      // round sep is npos and substr returns the whole path.
      p = path.substr(0, sep);
      // Existing nodes are left alone, so a link on the way stays a link.
      if (!Nodes.count(p)) Nodes[p] = Node{true, attr::Directory, {}, {}, false};
      if (sep == std::string::npos) break;
      start = sep + 1;
    }
    // Only the last folder gets the extra attributes, not the parents made on the way.
    Nodes[path].Attributes |= extra;
  }
  void AddFile(const std::string& path, const std::string& data, std::uint32_t attributes = attr::Archive) {
    const std::size_t sep = path.rfind('\\');
    AddDir(path.substr(0, sep));
    // Replaces the whole node, so InUse and OtherNames set earlier on this path are lost; set them
    // after adding the file.
    Nodes[path] = Node{false, attributes, data, {}, false};
  }
  // Creates neither the parent nor the target; a test that needs them adds them itself.
  void AddDirLink(const std::string& path, const std::string& target) {
    Nodes[path] = Node{true, attr::Directory | attr::ReparsePoint, {}, target, false};
  }
  void SetBook(const std::string& bytes) { AddFile(ExePath, bytes); }

  // Looks up the literal path without following links, unlike FileExists and DirectoryExists.
  bool Exists(const std::string& path) const { return Nodes.count(path) != 0; }
  std::string Content(const std::string& path) const {
    auto it = Nodes.find(path);
    // Throws instead of returning an empty string, so a missing file cannot pass for an empty one.
    if (it == Nodes.end() || it->second.IsDir) throw std::runtime_error("no file " + path);
    return it->second.Data;
  }
  // Every path below (not including) the prefix folder.
  std::vector<std::string> Below(const std::string& folder) const {
    std::vector<std::string> out;
    // The separator is part of the compared prefix, so "C:\a" matches "C:\a\x" but not "C:\ab".
    for (const auto& [p, n] : Nodes)
      if (p.size() > folder.size() && p.compare(0, folder.size() + 1, folder + "\\") == 0) out.push_back(p);
    return out;
  }
  // Folders created below the application-data folder.
  bool AnythingUnderBooksRoot() const { return Exists(BooksRoot) || !Below(BooksRoot).empty(); }

  // A drive root such as "C:" has no parent and gives an empty string.
  static std::string Parent(const std::string& p) {
    const std::size_t sep = p.rfind('\\');
    return sep == std::string::npos ? std::string() : p.substr(0, sep);
  }
  static std::string Name(const std::string& p) {
    const std::size_t sep = p.rfind('\\');
    return sep == std::string::npos ? p : p.substr(sep + 1);
  }
  // Resolves a link in the folder part of a path (one level), as the system would.
  std::string Resolve(const std::string& path) const {
    // With "C:\L" linked to "D:\T", "C:\L\f" becomes "D:\T\f", while "C:\L" itself comes back
    // unchanged. That lets the attribute and removal calls act on the link and not on its target.
    // Of two nested links the outer one is used, since its shorter path sorts first in the map.
    for (const auto& [p, n] : Nodes)
      if (!n.LinkTarget.empty() && path.compare(0, p.size() + 1, p + "\\") == 0)
        return n.LinkTarget + path.substr(p.size());
    return path;
  }

  // --- IPlatform
  std::string ExecutablePath() override { return ExePath; }

  std::unique_ptr<rtl::TStream> OpenForRead(const std::string& fileName) override {
    auto it = Nodes.find(fileName);
    if (it == Nodes.end() || it->second.IsDir)
      throw rtl::EFileOpenError(rtl::Format(rtl::msg::CannotOpenFile, {fileName}));
    // The reader gets its own copy of the bytes, so later changes to the node do not reach an open
    // stream.
    return std::make_unique<rtl::TStringStream>(it->second.Data);
  }

  class WriteStream : public rtl::TStringStream {
  public:
    WriteStream(TFakePlatform& owner, std::string path) : Owner(owner), Path(std::move(path)) {}
    // Written bytes reach the node only when the stream is destroyed; until then the file exists
    // but is empty. Destroy the stream before reading or deleting the file.
    ~WriteStream() override { Owner.Nodes[Path].Data = DataString(); }

  private:
    TFakePlatform& Owner;
    std::string Path;
  };

  std::unique_ptr<rtl::TStream> CreateForWrite(const std::string& fileName) override {
    const std::string path = Resolve(fileName);
    // Logged under the name as given and before the checks, so failed attempts appear too.
    Log.push_back("create " + fileName);
    auto parent = Nodes.find(Parent(path));
    // The lambda is called on the spot with FailCreating, so this is a plain bool. An empty
    // setting matches no file.
    const bool endsWith = [&](const std::string& tail) {
      return !tail.empty() && path.size() >= tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
    }(FailCreating);
    if (parent == Nodes.end() || !parent->second.IsDir || endsWith || (Exists(path) && Nodes[path].IsDir))
      throw rtl::EFileCreateError(rtl::Format(rtl::msg::CannotCreateFile, {fileName}));
    // Reached only when creation is going to succeed: the file is still made, and the core learns
    // of the abort at its next call to Aborted.
    if (!AbortWhileCreating.empty() && path.size() >= AbortWhileCreating.size() &&
        path.compare(path.size() - AbortWhileCreating.size(), AbortWhileCreating.size(), AbortWhileCreating) == 0)
      AbortClicked = true;
    // An existing file is replaced by an empty one, whatever its attributes were.
    Nodes[path] = Node{false, attr::Archive, {}, {}, false};
    return std::make_unique<WriteStream>(*this, path);
  }

  bool FileExists(const std::string& fileName) override {
    auto it = Nodes.find(Resolve(fileName));
    return it != Nodes.end() && !it->second.IsDir;
  }
  bool DirectoryExists(const std::string& dir) override {
    auto it = Nodes.find(Resolve(dir));
    return it != Nodes.end() && it->second.IsDir;
  }
  bool ForceDirectories(const std::string& dir) override {
    // Logged before the check, so a refused empty name leaves an entry as well.
    Log.push_back("mkdir " + dir);
    if (dir.empty()) return false;
    AddDir(Resolve(dir));
    return true;
  }

  std::vector<TDirEntry> ListDirectory(const std::string& dir, bool allAttributes) override {
    std::string real = Resolve(dir);
    auto it = Nodes.find(real);
    if (it == Nodes.end() || !it->second.IsDir) return {};
    // Needed because Resolve leaves a path that is itself a link unchanged.
    if (!it->second.LinkTarget.empty()) real = it->second.LinkTarget;  // listing through a link shows its target
    // The dot entries come first, as in a Windows directory search, so callers have to skip them
    // when they recurse or delete. A missing folder gives an empty list without them.
    std::vector<TDirEntry> out{{".", attr::Directory}, {"..", attr::Directory}};
    for (const auto& [p, n] : Nodes) {
      // Keeps direct children only; deeper paths have another parent.
      if (Parent(p) != real) continue;
      if (!allAttributes && (n.Attributes & (attr::Hidden | attr::System))) continue;
      out.push_back({Name(p), n.Attributes});
    }
    return out;
  }
  std::uint32_t GetAttributes(const std::string& path) override {
    auto it = Nodes.find(Resolve(path));
    return it == Nodes.end() ? attr::Invalid : it->second.Attributes;
  }
  bool IsLinkedFile(const std::string& path) override {
    auto it = Nodes.find(Resolve(path));
    return it != Nodes.end() && (!it->second.LinkTarget.empty() || it->second.OtherNames);
  }
  bool SetAttributes(const std::string& path, std::uint32_t attributes) override {
    auto it = Nodes.find(Resolve(path));
    if (it == Nodes.end()) return false;
    Log.push_back("attrib " + path);
    it->second.Attributes = attributes;
    return true;
  }
  bool RemoveFile(const std::string& fileName) override {
    const std::string path = Resolve(fileName);
    auto it = Nodes.find(path);
    // A read-only file is refused until SetAttributes clears the flag. Refusals are not logged, so
    // a "del" entry means the file is gone.
    if (it == Nodes.end() || it->second.IsDir || it->second.InUse || (it->second.Attributes & attr::ReadOnly))
      return false;
    Log.push_back("del " + fileName);
    Nodes.erase(it);
    return true;
  }
  bool RemoveFolder(const std::string& dir) override {
    const std::string path = Resolve(dir);
    auto it = Nodes.find(path);
    if (it == Nodes.end() || !it->second.IsDir || it->second.InUse) return false;
    if (it->second.LinkTarget.empty() && (it->second.Attributes & attr::ReadOnly)) return false;  // as Windows
    // A link skips the read-only and contents checks. Removing it erases only its own node and
    // leaves the target's files in place.
    if (it->second.LinkTarget.empty() && !Below(path).empty()) return false;
    if (Cwd == path) return false;
    Log.push_back("rmdir " + dir);
    Nodes.erase(it);
    return true;
  }
  std::string CurrentDirectory() override { return Cwd; }
  bool ChangeDirectory(const std::string& dir) override {
    if (!DirectoryExists(dir)) return false;
    Cwd = dir;
    return true;
  }

  std::string AppDataFolder() override { return AppDataPath; }
  void ShellOpen(const std::string& fileName, const std::string& parameters, const std::string& directory,
                 int showCommand) override {
    ShellOpened.push_back(rtl::Format("%s|%s|%s|%d", {fileName, parameters, directory, showCommand}));
  }

  std::unique_ptr<launcher::IProgressDialog> CreateProgressDialog(const std::string& caption) override;

  class Window : public launcher::ILauncherWindow {
  public:
    explicit Window(TFakePlatform& owner) : Owner(owner) {
      Owner.WindowAlive = true;
      ++Owner.WindowsCreated;
    }
    ~Window() override { Owner.WindowAlive = false; }
    void Navigate(const std::string& fileName) override {
      // Thrown before the name is recorded, so Navigated holds only the calls that succeeded.
      if (Owner.NavigateThrows) throw rtl::Exception("navigation failed");
      Owner.Navigated.push_back(fileName);
    }
    int ShowModal() override {
      // Returns at once instead of blocking; the log entry shows where in the sequence the window
      // was shown.
      Owner.Log.push_back("showmodal");
      return 2;
    }
    void StartTimer(unsigned intervalMs, std::function<void()> onTick) override {
      Owner.TimerInterval = intervalMs;
      Owner.TimerRunning = true;
      // The platform holds a single callback, so starting a timer again replaces the previous one.
      Owner.Tick = std::move(onTick);
    }
    void StopTimer() override {
      Owner.TimerRunning = false;
      Owner.Tick = nullptr;
    }

  private:
    TFakePlatform& Owner;
  };
  std::function<void()> Tick;

  std::unique_ptr<launcher::ILauncherWindow> CreateLauncherWindow() override {
    return std::make_unique<Window>(*this);
  }
  void ProcessMessages() override { ++MessagePumps; }
  void HandleMessage() override {
    Log.push_back("wait");
    // Each wait stands for one timer tick, so a polling loop moves on without real time passing.
    if (Tick) Tick();
  }
  std::string ReadViewerPath() override { return ViewerPath; }

  class Process : public launcher::IProcess {
  public:
    explicit Process(TFakePlatform& owner) : Owner(owner) {}
    ~Process() override { ++Owner.ProcessesClosed; }
    // With ViewerTicks at 2, the polls return true, true, then false. The counter belongs to the
    // platform, so several processes share it.
    bool IsRunning() override { return Owner.ViewerTicks-- > 0; }

  private:
    TFakePlatform& Owner;
  };
  std::unique_ptr<launcher::IProcess> StartProcess(const std::string& commandLine) override {
    CommandLines.push_back(commandLine);
    // The command line is already recorded here, so a test can check it for a failed start too. A
    // null pointer reports the failure.
    if (StartFails) return nullptr;
    return std::make_unique<Process>(*this);
  }
};

// These bodies stand below TFakePlatform because they need its complete definition.
inline void TFakeProgress::SetMax(int max) { Owner->DialogMax = max; }
inline void TFakeProgress::SetPosition(int position) { Owner->Positions.push_back(position); }
inline bool TFakeProgress::Aborted() { return Owner->AbortClicked; }
inline TFakeProgress::~TFakeProgress() { Owner->DialogAlive = false; }

inline std::unique_ptr<launcher::IProgressDialog> TFakePlatform::CreateProgressDialog(const std::string& caption) {
  // DialogCreated stays true after the dialog is gone, while DialogAlive drops in its destructor;
  // together they tell "closed" from "never shown".
  DialogCreated = DialogAlive = true;
  DialogCaption = caption;
  auto d = std::make_unique<TFakeProgress>();
  d->Owner = this;
  return d;
}

}  // namespace fake
