#pragma once
// The book builder: appends a folder's files to a launcher program image as
// a book, and lists what a book holds. main() only hands its arguments to
// BookPackMain, so the tests run the whole tool in-process.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace bookpack {

// One file of the source folder.
struct TSourceFile {
  std::string Path;       // on disk
  std::string EntryName;  // inside the book, "\" separated, in the book's code page
  std::uint64_t Size = 0;
  std::string FoldedName;  // equal for names that are one file on Windows
};

// Something the tool cannot or will not do; the message is shown as it stands.
struct TRefusal {
  std::string Message;
};

// How names are taken from the source folder.
struct TNameOptions {
  // The Windows ANSI code page names outside ASCII are stored in; 0 refuses them.
  int CodePage = 0;
  // Symbolic links are followed instead of refused.
  bool FollowLinks = false;
};

// The source folder's regular files in byte order of their entry names.
// Raises TRefusal for a file the book cannot hold or the launcher would
// reject: an empty file, one of 2 GiB or more, a name the launcher refuses,
// a name outside ASCII without a code page (or one it cannot hold), two
// names of one file on Windows, and a symbolic link unless links are
// followed.
std::vector<TSourceFile> CollectFiles(const std::string& sourceDir, const TNameOptions& names = {});

// The main file when none is named: the book's only ".opf" file; without
// one, "index.html" at the top level; without that, the first ".html" or
// ".htm" file in name order. Raises TRefusal when there are several ".opf"
// files or no candidate at all.
std::string ChooseMainFile(const std::vector<TSourceFile>& files);

struct TBuildOptions {
  std::string Stub;
  std::string SourceDir;
  std::string Output;
  std::string BookId;    // "" derives it from the content
  std::string MainFile;  // "" chooses it
  bool OpenWithShell = false;
  TNameOptions Names;
};

// Builds the book into a temporary file beside Output and renames it into
// place only when it is complete. Returns a one-line summary.
std::string BuildBookFile(const TBuildOptions& options);

// Prints the header and the entries of a book; raises TRefusal when the
// file holds no book the launcher would accept.
void ListBook(const std::string& bookFile, std::ostream& out);

// The command line: returns the exit code (0 done, 1 refused or failed, 2 usage).
int BookPackMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace bookpack
