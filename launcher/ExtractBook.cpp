#include "launcher/ExtractBook.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "launcher/BookFormat.h"
#include "rtl/Format.h"

namespace launcher {

namespace {

bool IsDotEntry(const std::string& name) { return name == "." || name == ".."; }

int ClampToInt(std::uint32_t v) { return static_cast<int>(std::min<std::uint32_t>(v, 0x7FFFFFFF)); }

}  // namespace

TExtractBook::TExtractBook(IPlatform& platform) : Platform(platform), FHeader(std::make_unique<TBookHeader>()) {
  std::memset(FHeader.get(), 0, sizeof(TBookHeader));
}

bool TExtractBook::Extract(const std::string& sourceFile) {
  SourceFile = sourceFile;
  Source = Platform.OpenForRead(sourceFile);
  struct CloseSource {
    std::unique_ptr<rtl::TStream>& S;
    ~CloseSource() { S.reset(); }
  } closeSource{Source};
  SourceSize = Source->Size();
  return LocateTrailer() && ReadHeader() && ExtractAll();
}

bool TExtractBook::LocateTrailer() {
  SignaturePos = LocateSignature(*Source);
  if (SignaturePos < 0) return false;
  Source->SetPosition(SignaturePos);
  return true;
}

bool TExtractBook::ReadHeader() {
  if (!ReadBookHeader(*Source, SignaturePos, *FHeader)) return false;
  FBookId = HeaderBookId(*FHeader);
  FMainFile = HeaderMainFile(*FHeader);
  FOpenWithShell = HeaderOpenWithShell(*FHeader);
  // The identifier names the folder that the clean-up deletes recursively:
  // anything but one plain folder name makes the book invalid.
  return IsSafeBookId(FBookId);
}

std::int64_t TExtractBook::Remaining() { return SourceSize - Source->Position(); }

bool TExtractBook::CheckEntryNames(std::uint32_t count) {
  std::string name;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t nameLength = 0, dataSize = 0;
    if (!TryReadU32(*Source, nameLength) || nameLength > Remaining()) return false;
    name.resize(nameLength);
    Source->ReadBuffer(name.data(), nameLength);
    if (!IsSafeEntryName(EntryNameText(name))) return false;
    if (!TryReadU32(*Source, dataSize)) return false;
    const auto size = static_cast<std::int32_t>(dataSize);
    // The extraction stops at this entry (no data) or raises inside its copy
    // (data running short); nothing after it is read.
    if (size <= 0 || size > Remaining()) return true;
    Source->Seek(size, rtl::SeekOrigin::Current);
  }
  return true;
}

bool TExtractBook::ExtractAll() {
  Source->SetPosition(FHeader->ArchiveOffset);
  std::uint32_t count = 0;
  if (!TryReadU32(*Source, count) || count != FHeader->FileCount) return false;
  const std::int64_t firstEntry = Source->Position();
  if (!CheckEntryNames(count)) return false;
  Source->SetPosition(firstEntry);

  FBookFolder = GetBooksRoot(Platform) + "\\" + FBookId;
  FCheckedFolders.clear();
  RemoveLinkInTheWay(Platform, FBookFolder);
  Platform.ForceDirectories(FBookFolder);  // a failure shows when the first file cannot be created

  Progress = Platform.CreateProgressDialog(ExtractingCaption);
  struct DestroyDialog {
    std::unique_ptr<IProgressDialog>& D;
    ~DestroyDialog() { D.reset(); }
  } destroyDialog{Progress};
  Progress->SetMax(ClampToInt(count));
  for (std::uint32_t i = 1; i <= count; ++i) {
    Progress->SetPosition(ClampToInt(i));
    Platform.ProcessMessages();
    if (Progress->Aborted()) {
      Cleanup();
      return false;
    }
    if (!ExtractEntry()) return false;
  }
  return true;
}

bool TExtractBook::ExtractEntry() {
  std::uint32_t nameLength = 0, dataSize = 0;
  if (!TryReadU32(*Source, nameLength) || nameLength > Remaining()) return false;
  std::string raw(nameLength, '\0');
  Source->ReadBuffer(raw.data(), nameLength);
  if (!TryReadU32(*Source, dataSize)) return false;
  const auto size = static_cast<std::int32_t>(dataSize);
  if (size <= 0) return false;
  const std::string name = EntryNameText(raw);
  if (!IsSafeEntryName(name)) return false;  // already refused by the first pass

  const std::string path = FBookFolder + "\\" + name;
  RemoveLinksOnPath(path);
  Platform.ForceDirectories(ExtractFileDir(path));
  std::unique_ptr<rtl::TStream> file = Platform.CreateForWrite(path);
  file->CopyFrom(*Source, size);
  return true;
}

void TExtractBook::RemoveLinksOnPath(const std::string& path) {
  // Windows takes "/" for a separator as well, so its steps count too.
  for (std::size_t i = FBookFolder.size() + 1; i < path.size(); ++i) {
    if (path[i] != '\\' && path[i] != '/') continue;
    std::string folder = path.substr(0, i);
    if (FCheckedFolders.count(folder)) continue;
    RemoveLinkInTheWay(Platform, folder);
    FCheckedFolders.insert(std::move(folder));
  }
  RemoveLinkInTheWay(Platform, path);
}

std::string TExtractBook::GetMainFileName() const {
  if (!IsSafeEntryName(FMainFile)) return {};
  return FBookFolder + "\\" + FMainFile;
}

void TExtractBook::Cleanup() {
  if (!FBookFolder.empty() && Platform.DirectoryExists(FBookFolder)) DeleteFolder(Platform, FBookFolder);
}

std::string ExtractFileDir(const std::string& path) {
  const std::size_t sep = path.find_last_of("\\:");
  if (sep == std::string::npos) return {};
  // The delimiter stays when it ends a root ("\", "C:\", "C:") or follows
  // another delimiter.
  const bool dropSeparator = sep > 0 && path[sep] == '\\' && path[sep - 1] != '\\' && path[sep - 1] != ':';
  return path.substr(0, dropSeparator ? sep : sep + 1);
}

std::string ExtractFileExt(const std::string& path) {
  const std::size_t dot = path.find_last_of(".\\:");
  if (dot == std::string::npos || path[dot] != '.') return {};
  return path.substr(dot);
}

std::string GetAppDataFolder(IPlatform& platform) { return platform.AppDataFolder(); }

std::string GetBooksRoot(IPlatform& platform) { return GetAppDataFolder(platform) + BooksSubfolder; }

void RemoveLinkInTheWay(IPlatform& platform, const std::string& path) {
  const std::uint32_t a = platform.GetAttributes(path);
  if (a == attr::Invalid || (a & attr::ReparsePoint) == 0) return;
  if (!((a & attr::Directory) ? platform.RemoveFolder(path) : platform.RemoveFile(path)))
    throw rtl::EFileCreateError(rtl::Format(rtl::msg::CannotCreateFile, {path}));
}

void DeleteFolder(IPlatform& platform, const std::string& folder) {
  const std::uint32_t own = platform.GetAttributes(folder);
  const bool isLink = own != attr::Invalid && (own & attr::ReparsePoint) != 0;
  if (!isLink) {
    // Windows does not remove a read-only folder; POSIX does not delete the
    // files of one. The folder's own bit is cleared first for both.
    if (own != attr::Invalid) ClearFileAttribute(platform, folder, attr::ReadOnly);
    for (const TDirEntry& e : platform.ListDirectory(folder, false)) {
      if ((e.Attributes & attr::Directory) == 0 || IsDotEntry(e.Name)) continue;
      const std::string sub = folder + "\\" + e.Name;
      if (e.Attributes & attr::ReparsePoint)
        platform.RemoveFolder(sub);  // the link only, never what it points to
      else
        DeleteFolder(platform, sub);
    }
    DeleteFolderFiles(platform, folder);
  }

  const std::string saved = platform.CurrentDirectory();
  const std::string parent = ExtractFileDir(folder);
  if (!platform.ChangeDirectory(parent))
    throw EInOutError(rtl::Format("I/O error: cannot change the current directory to %s", {parent}));
  if (isLink && (own & attr::Directory) == 0)
    platform.RemoveFile(folder);
  else
    platform.RemoveFolder(folder);
  if (platform.DirectoryExists(saved) && !platform.ChangeDirectory(saved))
    throw EInOutError(rtl::Format("I/O error: cannot change the current directory to %s", {saved}));
}

void DeleteFolderFiles(IPlatform& platform, const std::string& folder) {
  for (const TDirEntry& e : platform.ListDirectory(folder, true)) {
    // "." and ".." name this folder and its parent, which are not files of it.
    if (IsDotEntry(e.Name)) continue;
    const std::string path = folder + "\\" + e.Name;
    // Clearing the bit through a link, or on a file with another name
    // elsewhere, would change a file outside the folder.
    if ((e.Attributes & attr::ReadOnly) && (e.Attributes & attr::ReparsePoint) == 0 && !platform.IsLinkedFile(path))
      ClearFileAttribute(platform, path, attr::ReadOnly);
    platform.RemoveFile(path);
  }
}

void ClearFileAttribute(IPlatform& platform, const std::string& fileName, std::uint16_t mask) {
  const std::uint32_t attributes = platform.GetAttributes(fileName);
  if (attributes == attr::Invalid) return;
  if ((attributes & mask) == mask) platform.SetAttributes(fileName, attributes & ~std::uint32_t{mask});
}

}  // namespace launcher
