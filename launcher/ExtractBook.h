#pragma once
// Extraction of the book carried in the launcher's own file into the book
// folder (the application-data folder + "\Quorvane\SE\" + book identifier),
// with the progress dialog, and the recursive clean-up of that folder.
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "launcher/InfoDef.h"
#include "launcher/Platform.h"
#include "rtl/Exceptions.h"

namespace launcher {

// The progress dialog's caption while a book is extracted.
inline constexpr const char* ExtractingCaption = "Extracting Files...";
// Below the application-data folder: the root of every book folder.
inline constexpr const char* BooksSubfolder = "\\Quorvane\\SE";

// The current directory could not be changed during the clean-up.
class EInOutError : public rtl::Exception {
public:
  using rtl::Exception::Exception;
};

// One extraction. Created by the main sequence, used for one Extract, asked
// for the main file's name and possibly for Cleanup. Holds a reference to the
// platform, which outlives it.
class TExtractBook {
public:
  explicit TExtractBook(IPlatform& platform);

  // The whole extraction of the book in `sourceFile`; true when every entry
  // has been written. Raises the platform's file errors ("Cannot open file
  // %s", "Cannot create file %s") and rtl::EReadError for a short copy.
  bool Extract(const std::string& sourceFile);
  // BookFolder, "\" and the header's main file; "" when the main file's name
  // would lead outside the book folder, so that such a file is never opened.
  std::string GetMainFileName() const;
  // Deletes the book folder when it has been set and exists.
  void Cleanup();

  // The steps of Extract, in their order; each needs Source open.
  bool LocateTrailer();
  bool ReadHeader();
  bool ExtractAll();
  bool ExtractEntry();

  const std::string& BookFolder() const { return FBookFolder; }
  const std::string& BookId() const { return FBookId; }
  const std::string& MainFile() const { return FMainFile; }
  bool OpenWithShell() const { return FOpenWithShell; }
  const TBookHeader& Header() const { return *FHeader; }

private:
  // A first pass over the archive's name fields, seeking over the data: false
  // when a name would lead outside the book folder or a name field runs past
  // the end of the file. Stops, accepting, at the first entry that the
  // extraction itself would stop at (no data, or data running short).
  bool CheckEntryNames(std::uint32_t count);
  std::int64_t Remaining();
  // Removes every link on the way from the book folder to an entry's file,
  // one folder step after the other, and in the file's own place (see
  // RemoveLinkInTheWay); links the system does not report, and files with
  // several names, are CreateForWrite's to replace. Folders checked once in
  // this extraction are not asked again.
  void RemoveLinksOnPath(const std::string& path);

  IPlatform& Platform;
  // The launcher's own file; open only inside Extract.
  std::unique_ptr<rtl::TStream> Source;
  std::int64_t SourceSize = 0;
  std::string FBookFolder;
  std::string SourceFile;
  std::string FBookId;
  std::string FMainFile;
  bool FOpenWithShell = false;
  std::int64_t SignaturePos = -1;
  // Folders of the book folder already checked for links in this extraction.
  std::set<std::string> FCheckedFolders;
  // Zero-filled at construction; the header as read.
  std::unique_ptr<TBookHeader> FHeader;
  // Lives only inside ExtractAll.
  std::unique_ptr<IProgressDialog> Progress;
};

// The text before the last "\" or ":" (a drive root keeps its backslash).
std::string ExtractFileDir(const std::string& path);
// The text from the last "." that follows the last "\" or ":", or "".
std::string ExtractFileExt(const std::string& path);

std::string GetAppDataFolder(IPlatform& platform);
// GetAppDataFolder + "\Quorvane\SE".
std::string GetBooksRoot(IPlatform& platform);

// Extraction never writes through a link: when the path of a folder or file
// to be made names a symbolic link or junction, the link alone is removed,
// so that the folder or file can be made anew. Raises rtl::EFileCreateError "Cannot create file %s"
// when it cannot be removed.
void RemoveLinkInTheWay(IPlatform& platform, const std::string& path);

// Deletes folder depth-first: visible subfolders first, then the files, then
// the folder itself with its parent made current meanwhile; a folder's
// read-only bit is cleared before its contents go. A link (symbolic
// link or junction), the folder itself included, is removed as a link and
// never descended into. Raises EInOutError when the current directory cannot
// be changed. Hidden and system subfolders are not descended into, so they
// and the folders above them survive.
void DeleteFolder(IPlatform& platform, const std::string& folder);
// Deletes every file of folder, clearing the read-only bit first; failures
// (folders, files in use) are skipped. A link, or a file with more than one
// name, keeps its attributes: they are those of a file outside the folder too.
void DeleteFolderFiles(IPlatform& platform, const std::string& folder);
// Clears the bits of mask when all of them are set on the file.
void ClearFileAttribute(IPlatform& platform, const std::string& fileName, std::uint16_t mask);

}  // namespace launcher
