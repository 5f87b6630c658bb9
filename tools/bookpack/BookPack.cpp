/*
 * Appends a folder's files to a copy of a launcher as a book, and prints what a finished book
 * holds. BookPackMain turns the arguments into a TBuildOptions for BuildBookFile, or passes a path
 * to ListBook. BuildBookFile takes a checked, sorted list from CollectFiles, settles the main
 * file, then writes launcher, entries and header in that order to a temporary file. ListBook reads
 * the same layout back: a count, then for each entry the name length, name, data size and data.
 * Refusals travel as TRefusal up to BookPackMain, which prints them and returns 1.
 */
#include "BookPack.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <system_error>

#include "CodePage.h"
#include "launcher/BookFormat.h"
#include "rtl/HandleStream.h"

namespace bookpack {

namespace fs = std::filesystem;
using launcher::TBookHeader;

namespace {

const char* const Usage =
    "usage: bookpack [--book-id HEX32] [--main NAME] [--open-with-shell] [--codepage N] [--follow-links]\n"
    "                --stub LAUNCHER.exe SRC_DIR -o BOOK.exe\n"
    "       bookpack --list BOOK.exe\n"
    "\n"
    "Appends every file below SRC_DIR to a copy of the launcher LAUNCHER.exe as a book,\n"
    "written to BOOK.exe (through a temporary file beside it, renamed when complete).\n"
    "\n"
    "  --book-id HEX32    the book identifier, 32 hexadecimal digits; it names the folder the\n"
    "                     book is extracted to. Default: derived from the names and contents.\n"
    "  --main NAME        the file the launcher opens, relative to SRC_DIR. Default: the only\n"
    "                     .opf file if there is exactly one; else index.html at the top level;\n"
    "                     else the first .html or .htm file in name order.\n"
    "  --open-with-shell  hand a main file that is not a .opf package to the system's\n"
    "                     default application and keep the extracted files.\n"
    "  --codepage N       store names with characters outside ASCII in the Windows ANSI code\n"
    "                     page N (874, 1250-1258; 1252 for Western Europe), the one the readers'\n"
    "                     Windows uses. Without it such names are refused: the launcher opens\n"
    "                     files by their bytes in the reader's code page.\n"
    "  --follow-links     store what symbolic links below SRC_DIR lead to; without it they\n"
    "                     are refused.\n"
    "  --list BOOK.exe    print the header and the entries of a book.\n"
    "\n"
    "Refused: empty files (the book format cannot store a zero-length entry), files of\n"
    "2 GiB or more, books past 4 GiB, names the launcher would reject (\"..\" steps, \":\",\n"
    "characters Windows does not allow in file names, device names such as NUL or COM1,\n"
    "names ending in \".\" or \" \"), and two names that differ only in letter case.\n";

// Entry sizes are read back as signed 32-bit numbers, so 2147483647 bytes is the last size that
// stays positive; one byte more would turn negative.
constexpr std::uint64_t MaxEntrySize = 0x7FFFFFFF;
constexpr std::uint64_t MaxBookOffset = 0xFFFFFFFF;

// Changes ASCII letters only and ignores the locale, because entry names may hold code page bytes
// from 0x80 up that must stay as they are.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The length test comes first: without it the unsigned subtraction would wrap for a name shorter
// than the tail.
bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string ToEntryName(std::string name) {
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

// Deletes a file on every way out unless released.
class TFileGuard {
public:
  // An empty Path means there is nothing to delete, which is how Release() disarms the destructor.
  explicit TFileGuard(std::string path) : Path(std::move(path)) {}
  ~TFileGuard() {
    if (!Path.empty()) std::remove(Path.c_str());
  }
  void Release() { Path.clear(); }

private:
  std::string Path;
};

// Windows does not tell letter case apart in file names, so two entries
// whose names differ only in case would land on one file.
void RefuseNamesOfOneFile(const std::vector<TSourceFile>& files) {
  std::map<std::string, const TSourceFile*> seen;
  for (const TSourceFile& f : files) {
    // emplace keeps the first file under a folded name and reports the second as not added, so the
    // message can show both paths. The pointers hold because the vector does not change meanwhile.
    const auto [it, added] = seen.emplace(f.FoldedName, &f);
    if (!added)
      throw TRefusal{f.Path + ": the same file on Windows as " + it->second->Path +
                     " (names that differ only in letter case)"};
  }
}

}  // namespace

std::vector<TSourceFile> CollectFiles(const std::string& sourceDir, const TNameOptions& names) {
  std::error_code ec;
  if (!fs::is_directory(sourceDir, ec)) throw TRefusal{sourceDir + ": not a folder"};
  std::vector<TSourceFile> files;
  const auto walk = names.FollowLinks ? fs::directory_options::follow_directory_symlink : fs::directory_options::none;
  for (fs::recursive_directory_iterator it(sourceDir, walk, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::directory_entry& e = *it;
    const std::string shown = e.path().string();
    // Must come before the folder test, which looks through links: a link to a folder would
    // otherwise be skipped there without a word.
    if (!names.FollowLinks && e.is_symlink())
      throw TRefusal{shown + ": a symbolic link; give --follow-links to store what it leads to"};
    // Folders get no entry of their own; they survive only as steps in the names of their files,
    // so an empty folder leaves no trace in the book.
    if (e.is_directory()) continue;
    if (!e.is_regular_file()) throw TRefusal{shown + ": not a regular file"};
    std::string utf8Name;
    // Rebuilds the name step by step relative to sourceDir, so "img/a.png" becomes "img\a.png" on
    // either platform. A backslash inside a step, possible outside Windows, would look like one
    // more folder.
    for (const fs::path& part : e.path().lexically_relative(sourceDir)) {
      const std::u8string step = part.u8string();
      if (step.find(u8'\\') != std::u8string::npos)
        throw TRefusal{shown + ": a backslash inside a file name; the book uses it as its folder separator"};
      utf8Name += (utf8Name.empty() ? "" : "\\") + std::string(step.begin(), step.end());
    }
    std::string name, problem;
    if (!EncodeName(utf8Name, names.CodePage, name, problem)) throw TRefusal{shown + ": " + problem};
    // Checks the encoded bytes, since those are what the book stores.
    problem = launcher::EntryNameProblem(name);
    if (!problem.empty()) throw TRefusal{shown + ": " + problem + "; the launcher would reject the book"};
    const std::uint64_t size = e.file_size();
    if (size == 0) throw TRefusal{shown + ": empty file; the book format cannot store a zero-length entry"};
    if (size > MaxEntrySize) throw TRefusal{shown + ": 2 GiB or larger; a book entry holds at most 2 GiB - 1 bytes"};
    // The folded name is made from the UTF-8 form, not from the encoded one, because FoldedName
    // decodes UTF-8 to find letter pairs outside ASCII.
    files.push_back({shown, name, size, FoldedName(utf8Name)});
  }
  // A failed open or step of the walk ends the loop just as the last file does; without this test
  // a partly read folder would pass for a complete one.
  if (ec) throw TRefusal{sourceDir + ": " + ec.message()};
  // Directory order varies between systems. Sorting fixes the order of the entries, and with it
  // the derived book id and the choice of the main file.
  std::sort(files.begin(), files.end(),
            [](const TSourceFile& a, const TSourceFile& b) { return a.EntryName < b.EntryName; });
  RefuseNamesOfOneFile(files);
  return files;
}

std::string ChooseMainFile(const std::vector<TSourceFile>& files) {
  std::vector<std::string> packages;
  for (const TSourceFile& f : files)
    if (EndsWith(Lower(f.EntryName), ".opf")) packages.push_back(f.EntryName);
  if (packages.size() == 1) return packages.front();
  if (packages.size() > 1) throw TRefusal{"several .opf files; name the main file with --main"};
  // Compares the whole entry name, so "text\index.html" does not match and only a top-level file
  // can win.
  for (const TSourceFile& f : files)
    if (Lower(f.EntryName) == "index.html") return f.EntryName;
  // Relies on the order CollectFiles left. It is byte order, so "Zoo.html" comes before "a.html".
  for (const TSourceFile& f : files) {
    const std::string l = Lower(f.EntryName);
    if (EndsWith(l, ".html") || EndsWith(l, ".htm")) return f.EntryName;
  }
  throw TRefusal{"no .opf or .html file to open; name the main file with --main"};
}

std::string BuildBookFile(const TBuildOptions& options) {
  // Checked before any name is encoded: a folder with only ASCII names would never consult the
  // code page, and a bad number would go unnoticed. 0 stands for no code page.
  if (options.Names.CodePage != 0 && !IsSingleByteAnsiCodePage(options.Names.CodePage))
    throw TRefusal{"--codepage: " + std::to_string(options.Names.CodePage) +
                   " is not one of the one-byte Windows ANSI code pages (874, 1250-1258)"};
  const std::vector<TSourceFile> files = CollectFiles(options.SourceDir, options.Names);
  if (files.empty()) throw TRefusal{options.SourceDir + ": no files to put in the book"};

  std::string mainFile, problem;
  // A name given by the user goes through the same separator change and encoding as the entries,
  // so "text/start.html" can equal the stored "text\start.html". The comparison below is exact,
  // letter case included.
  if (options.MainFile.empty())
    mainFile = ChooseMainFile(files);
  else if (!EncodeName(ToEntryName(options.MainFile), options.Names.CodePage, mainFile, problem))
    throw TRefusal{"--main: " + problem};
  if (mainFile.size() > launcher::MainFileSize)
    throw TRefusal{"--main: longer than the 256 characters the header holds"};
  if (std::none_of(files.begin(), files.end(), [&](const TSourceFile& f) { return f.EntryName == mainFile; }))
    throw TRefusal{"--main: " + mainFile + " is not among the files of " + options.SourceDir};

  // An empty id passes here and is filled in from the content hash once the entries are written.
  std::string bookId = Lower(options.BookId);
  if (!bookId.empty() && (bookId.size() != 32 || bookId.find_first_not_of("0123456789abcdef") != std::string::npos))
    throw TRefusal{"--book-id: must be 32 hexadecimal digits"};

  std::unique_ptr<rtl::TStream> stub = std::make_unique<rtl::TFileStream>(options.Stub, rtl::TFileStream::Mode::OpenRead);
  const std::int64_t stubSize = stub->Size();
  if (stubSize <= 0) throw TRefusal{options.Stub + ": empty launcher"};
  // A launcher that already ends in a book is refused, so one book is never stacked on another.
  if (launcher::LocateSignature(*stub) >= 0) throw TRefusal{options.Stub + ": already carries a book"};
  // Computes where the archive will end before anything is written: 4 bytes for the count, then 8
  // per entry for its two lengths, plus name and data. A launcher of 100,000 bytes with one
  // 500-byte "index.html" gives 100,000 + 4 + 8 + 10 + 500 = 100,522. The 64-bit sum can pass the
  // limit without wrapping.
  std::uint64_t end = static_cast<std::uint64_t>(stubSize) + 4;
  for (const TSourceFile& f : files) end += 8 + f.EntryName.size() + f.Size;
  if (end > MaxBookOffset) throw TRefusal{"the book would pass 4 GiB, beyond what its 32-bit offsets can address"};

  const std::string temp = options.Output + ".partial";
  // Declared outside the block below, so when an exception unwinds, the output stream is closed
  // before the file is deleted; Windows may refuse to delete an open file.
  TFileGuard guard(temp);
  {
    // The block closes the stream before the rename further down.
    rtl::TFileStream out(temp, rtl::TFileStream::Mode::Create);
    // The signature search may have left the position anywhere, and the copy has to begin at the
    // first byte.
    stub->SetPosition(0);
    out.CopyFrom(*stub, stubSize);
    launcher::TContentHash hash;
    // The count fits 32 bits: each entry adds more than 8 bytes to a total already held below 4
    // GiB.
    launcher::TBookWriter writer(out, static_cast<std::uint32_t>(files.size()),
                                 [&](const void* data, std::size_t size) { hash.Add(data, size); });
    for (const TSourceFile& f : files) {
      const std::uint64_t size = f.Size;
      hash.Add(&size, sizeof size);  // so that name and data boundaries count
      rtl::TFileStream data(f.Path, rtl::TFileStream::Mode::OpenRead);
      writer.AddEntry(f.EntryName, data, static_cast<std::int64_t>(f.Size));
    }
    // The hash is complete only after the last entry, and the header needs the id, so this has to
    // stand between the loop and Finish().
    if (bookId.empty()) bookId = hash.Hex();
    writer.Finish(launcher::MakeHeader(bookId, mainFile, options.OpenWithShell ? 1 : 0));
  }
  std::error_code ec;
  // Replaces an existing Output in one step. If it fails, the guard still removes the temporary
  // file and the old Output stays.
  fs::rename(temp, options.Output, ec);
  if (ec) throw TRefusal{options.Output + ": cannot be written (" + ec.message() + ")"};
  guard.Release();
  return options.Output + ": " + std::to_string(files.size()) + " files, book id " + bookId + ", main file " +
         mainFile + (options.OpenWithShell ? ", opened with the shell" : "");
}

void ListBook(const std::string& bookFile, std::ostream& out) {
  rtl::TFileStream in(bookFile, rtl::TFileStream::Mode::OpenRead);
  const std::int64_t fileSize = in.Size();
  const std::int64_t sig = launcher::LocateSignature(in);
  if (sig < 0) throw TRefusal{bookFile + ": no book signature among the last 8,000 end positions"};
  TBookHeader h;
  if (!launcher::ReadBookHeader(in, sig, h)) throw TRefusal{bookFile + ": the header size in front of the signature is not 1024"};
  // Printed before the remaining checks, so the header of a rejected book can still be inspected.
  out << "Tag            " << h.Tag << "\n"
      << "BookId         " << launcher::HeaderBookId(h) << "\n"
      << "FileCount      " << h.FileCount << "\n"
      << "ArchiveOffset  " << h.ArchiveOffset << "\n"
      << "ArchiveEnd     " << h.ArchiveEnd << "\n"
      << "OpenWithShell  " << int(h.OpenWithShell) << "\n"
      << "MainFile       " << launcher::HeaderMainFile(h) << "\n";
  if (!launcher::IsSafeBookId(launcher::HeaderBookId(h)))
    throw TRefusal{"the book id does not name a plain folder; the launcher rejects the book"};
  // The count stored at the start of the archive must agree with the header before it is used to
  // drive the loop.
  in.SetPosition(h.ArchiveOffset);
  std::uint32_t count = 0;
  if (!launcher::TryReadU32(in, count) || count != h.FileCount)
    throw TRefusal{"the archive's count differs from FileCount; the launcher rejects the book"};
  out << "entries:\n";
  std::string name;
  for (std::uint32_t i = 1; i <= count; ++i) {
    std::uint32_t nameLength = 0, dataSize = 0;
    // Bounds the length by the bytes left in the file before the buffer is resized, so a damaged
    // length cannot ask for up to 4 GiB of memory.
    if (!launcher::TryReadU32(in, nameLength) || nameLength > fileSize - in.Position())
      throw TRefusal{"entry " + std::to_string(i) + ": its name runs past the end of the file"};
    name.resize(nameLength);
    in.ReadBuffer(name.data(), nameLength);
    name = launcher::EntryNameText(name);
    if (!launcher::TryReadU32(in, dataSize)) throw TRefusal{"entry " + std::to_string(i) + ": truncated"};
    // Read as signed, so one test catches both zero and sizes from 0x80000000 up, which turn
    // negative.
    const auto size = static_cast<std::int32_t>(dataSize);
    if (size <= 0) throw TRefusal{"entry " + std::to_string(i) + " (" + name + "): no data; the launcher stops here"};
    const std::string problem = launcher::EntryNameProblem(name);
    if (!problem.empty()) throw TRefusal{"entry " + std::to_string(i) + " (" + name + "): " + problem};
    char line[32];
    std::snprintf(line, sizeof line, "%12d  ", size);
    out << line << name << "\n";
    // Skips the data without reading it. The new position is compared with the file size because a
    // seek past the end need not fail by itself.
    if (in.Seek(size, rtl::SeekOrigin::Current) > fileSize)
      throw TRefusal{"entry " + std::to_string(i) + " (" + name + "): data runs past the end of the file"};
  }
}

int BookPackMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  TBuildOptions options;
  std::string listFile;
  std::vector<std::string> positional;
  // Returns the exit code 2, so that callers can report and leave in one statement.
  auto usageError = [&](const std::string& what) {
    err << "bookpack: " << what << "\n" << Usage;
    return 2;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument and moves i past it, even if it starts with "-". The reference a
    // still names the option, so error messages stay right.
    auto value = [&](std::string& into) {
      if (i + 1 >= args.size()) return false;
      into = args[++i];
      return true;
    };
    if (a == "--help" || a == "-h") {
      out << Usage;
      return 0;
    } else if (a == "--open-with-shell") {
      options.OpenWithShell = true;
    } else if (a == "--follow-links") {
      options.Names.FollowLinks = true;
    } else if (a == "--codepage") {
      std::string text;
      if (!value(text)) return usageError(a + " needs a value");
      // At most five digits, so std::stoi cannot overflow; whether the number is a supported page
      // is decided in BuildBookFile.
      if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return usageError("--codepage takes a code page number, such as 1252");
      options.Names.CodePage = std::stoi(text);
    } else if (a == "--book-id" || a == "--main" || a == "--stub" || a == "-o" || a == "--list") {
      std::string& into = a == "--book-id" ? options.BookId
                          : a == "--main"  ? options.MainFile
                          : a == "--stub"  ? options.Stub
                          : a == "-o"      ? options.Output
                                           : listFile;
      // An option given twice keeps its last value.
      if (!value(into)) return usageError(a + " needs a value");
    } else if (a.size() > 1 && a[0] == '-') {
      return usageError("unknown option " + a);
    } else {
      positional.push_back(a);
    }
  }
  try {
    if (!listFile.empty()) {
      if (!positional.empty() || !options.Stub.empty() || !options.Output.empty())
        return usageError("--list takes only the book");
      ListBook(listFile, out);
      return 0;
    }
    if (positional.size() != 1) return usageError("name exactly one source folder");
    if (options.Stub.empty()) return usageError("--stub is required");
    if (options.Output.empty()) return usageError("-o is required");
    options.SourceDir = positional.front();
    out << BuildBookFile(options) << "\n";
    return 0;
  } catch (const TRefusal& r) {
    err << "bookpack: " << r.Message << "\n";
  } catch (const std::exception& e) {
    err << "bookpack: " << e.what() << "\n";
  }
  return 1;
}

}  // namespace bookpack
