#include "IcxmlTool.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <ostream>

#include "rtl/Exceptions.h"
#include "rtl/HandleStream.h"
#include "xml/model/Catalog.h"
#include "xml/model/DTDModel.h"
#include "xml/model/Document.h"
#include "xml/write/DocumentWriter.h"
#include "xml/text/Encodings.h"
#include "xml/text/Errors.h"
#include "xml/parse/Lexer.h"
#include "xml/model/Node.h"

namespace icxml::tool {

// Lines end as text files do on the platform.
#ifdef _WIN32
#define DEFAULT_LINE_BREAK_NAME "--crlf"
constexpr auto DefaultLineBreak = writer::TWriteOptions::TLineBreak::CrLf;
#else
#define DEFAULT_LINE_BREAK_NAME "--lf"
constexpr auto DefaultLineBreak = writer::TWriteOptions::TLineBreak::Lf;
#endif

const char* const Usage =
    "Usage: icxml COMMAND [OPTIONS] FILE...\n"
    "\n"
    "Commands:\n"
    "  check FILE...      parse each file and report its well-formedness errors\n"
    "  validate FILE...   parse each file and validate it against its DTD\n"
    "  format FILE        write the document back, indented; elements with text of\n"
    "                     their own or declared with mixed content, comments and\n"
    "                     instructions are kept as they are, white space included\n"
    "  dtd FILE           write the declarations of the document's DTD\n"
    "A FILE of \"-\" is standard input, an OUT of \"-\" standard output.\n"
    "\n"
    "Options:\n"
    "  -o OUT             format, dtd: write to OUT instead of standard output\n"
    "  --no-indent        format: add no line breaks or indentation to the content,\n"
    "                     and keep all of its white space as read\n"
    "  --crlf, --lf       format, dtd: end lines with carriage return and line feed,\n"
    "                     or with line feed alone (default: " DEFAULT_LINE_BREAK_NAME ")\n"
    "  --dtd MODE         format: where the DTD goes\n"
    "                       inline     all declarations inside the document\n"
    "                       external   into a file beside OUT (named like OUT, ending\n"
    "                                  in .dtd), which the document refers to; needs -o\n"
    "                       reference  only the reference to the external subset\n"
    "                     default: inline when the document names no external\n"
    "                     subset, otherwise the reference and the document's own\n"
    "                     internal subset\n"
    "  --encoding NAME    format: write in this encoding instead of the document's\n"
    "                     own (UTF-8, US-ASCII, ISO-8859-1 to 16, windows-1250 to\n"
    "                     1258, KOI8-R/U, IBM437/850/866); a character it cannot\n"
    "                     hold becomes a character reference, and is an error in a\n"
    "                     name, comment, instruction or CDATA section\n"
    "  --net              allow fetching external DTDs and entities over the network\n"
    "                     (without it only local files are read)\n"
    "  --catalog FILE     look up public and system identifiers in this catalog file\n"
    "                     (repeatable; consulted in order). Without it the files\n"
    "                     named in XML_CATALOG_FILES (separated by spaces) are used,\n"
    "                     else /etc/xml/catalog when it exists\n"
    "  --lenient          read with the library's default leniency instead of\n"
    "                     strictly (strict is the default)\n"
    "  --strict           the strict reading, every well-formedness rule enforced\n"
    "                     (the default)\n"
    "  --max-depth N      refuse elements nested deeper than N levels\n"
    "  --help             show this text\n"
    "\n"
    "Errors and findings go to standard error as FILE:LINE: message (FILE: message\n"
    "when the line is unknown).\n"
    "Exit status: 0 well-formed (and valid), 1 validation findings, 2 parse, I/O or\n"
    "usage error.\n";

// ---------------------------------------------------------------------------
// The run

namespace {

enum class Command { None, Check, Validate, Format, Dtd };
enum class DtdPlacement { AsRead, Inline, External, Reference };

// The name that stands for standard input (as a FILE) and output (as OUT).
const std::string StandardStream = "-";

struct Options {
  Command command = Command::None;
  std::vector<std::string> files;
  std::string output;  // empty or "-": standard output
  bool indent = true;
  writer::TWriteOptions::TLineBreak lineBreak = DefaultLineBreak;
  bool lineBreakGiven = false;
  DtdPlacement dtd = DtdPlacement::AsRead;
  std::string encoding;  // empty: the document's own
  bool net = false;
  bool lenient = false;
  std::int32_t maxDepth = 0;  // 0: the parser's default
  bool help = false;
  std::vector<std::string> catalogFiles;  // --catalog, in order
  std::shared_ptr<const TIcXMLCatalog> catalog;  // chosen once for all files (CatalogFor)
};

struct UsageError {
  std::string message;
};

Command CommandNamed(const std::string& name) {
  if (name == "check") return Command::Check;
  if (name == "validate") return Command::Validate;
  if (name == "format") return Command::Format;
  if (name == "dtd") return Command::Dtd;
  throw UsageError{"unknown command \"" + name + "\""};
}

Options ParseArguments(const std::vector<std::string>& args) {
  Options options;
  auto valueOf = [&](std::size_t& i) -> const std::string& {
    if (i + 1 >= args.size()) throw UsageError{"option " + args[i] + " needs a value"};
    return args[++i];
  };
  bool onlyFiles = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (onlyFiles || arg.empty() || arg[0] != '-' || arg == "-") {
      if (options.command == Command::None)
        options.command = CommandNamed(arg);
      else
        options.files.push_back(arg);
    } else if (arg == "--") {
      onlyFiles = true;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "-o") {
      options.output = valueOf(i);
    } else if (arg == "--no-indent") {
      options.indent = false;
    } else if (arg == "--crlf" || arg == "--lf") {
      using LineBreak = writer::TWriteOptions::TLineBreak;
      options.lineBreak = arg == "--crlf" ? LineBreak::CrLf : LineBreak::Lf;
      options.lineBreakGiven = true;
    } else if (arg == "--dtd") {
      const std::string& mode = valueOf(i);
      if (mode == "inline")
        options.dtd = DtdPlacement::Inline;
      else if (mode == "external")
        options.dtd = DtdPlacement::External;
      else if (mode == "reference")
        options.dtd = DtdPlacement::Reference;
      else
        throw UsageError{"--dtd takes inline, external or reference, not \"" + mode + "\""};
    } else if (arg == "--encoding") {
      options.encoding = valueOf(i);
      if (TTextEncoding::Named(options.encoding).Charset() == TCharset::Unknown || options.encoding.empty())
        throw UsageError{"--encoding: unknown encoding \"" + options.encoding + "\""};
    } else if (arg == "--net") {
      options.net = true;
    } else if (arg == "--lenient") {
      options.lenient = true;
    } else if (arg == "--strict") {
      options.lenient = false;
    } else if (arg == "--catalog") {
      options.catalogFiles.push_back(valueOf(i));
    } else if (arg == "--max-depth") {
      const std::string& text = valueOf(i);
      std::int32_t depth = 0;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), depth);
      if (ec != std::errc() || end != text.data() + text.size() || depth < 1)
        throw UsageError{"--max-depth takes a whole number of at least 1, not \"" + text + "\""};
      options.maxDepth = depth;
    } else {
      throw UsageError{"unknown option " + arg};
    }
  }
  if (options.help) return options;
  if (options.command == Command::None) throw UsageError{"no command given"};
  if (options.files.empty()) throw UsageError{"no file given"};
  const bool writes = options.command == Command::Format || options.command == Command::Dtd;
  if (writes && options.files.size() > 1) throw UsageError{"format and dtd take one file"};
  if (!writes && !options.output.empty()) throw UsageError{"-o is for format and dtd"};
  if (!writes && options.lineBreakGiven) throw UsageError{"--crlf and --lf are for format and dtd"};
  if (options.command != Command::Format &&
      (!options.indent || options.dtd != DtdPlacement::AsRead || !options.encoding.empty()))
    throw UsageError{"--no-indent, --dtd and --encoding are for format"};
  if (options.dtd == DtdPlacement::External && (options.output.empty() || options.output == StandardStream))
    throw UsageError{"--dtd external needs -o OUT (the DTD is written beside it)"};
  return options;
}

// The catalogs to consult: those given with --catalog; else the files
// named in XML_CATALOG_FILES (separated by white space; set but empty: none);
// else the system catalog when there is one.
std::shared_ptr<const TIcXMLCatalog> CatalogFor(const std::vector<std::string>& given) {
  std::vector<std::string> files = given;
  if (files.empty()) {
    if (const char* listed = std::getenv("XML_CATALOG_FILES")) {
      std::string list(listed);
      for (std::size_t start = 0; start < list.size();) {
        start = list.find_first_not_of(" \t\r\n", start);
        if (start == std::string::npos) break;
        std::size_t end = std::min(list.find_first_of(" \t\r\n", start), list.size());
        files.push_back(list.substr(start, end - start));
        start = end;
      }
    } else if (std::error_code ec; std::filesystem::is_regular_file("/etc/xml/catalog", ec)) {
      files.push_back("/etc/xml/catalog");
    }
  }
  if (files.empty()) return nullptr;
  return std::make_shared<const TIcXMLCatalog>(std::move(files));
}

// Diagnostics of one file.
class Reporter {
public:
  Reporter(std::ostream& err, const std::string& file) : Err(err), File(file) {}

  void Report(const std::string& source, std::int32_t line, const std::string& message) {
    Err << (source.empty() ? File : source);
    if (line > 0) Err << ':' << line;
    Err << ": " << message << '\n';
  }
  void Report(std::int32_t line, const std::string& message) { Report(File, line, message); }

private:
  std::ostream& Err;
  const std::string& File;
};

// Where format and dtd write: the file named by -o, created or truncated,
// or standard output (held in file when a file is opened).
rtl::TStream& OpenOutput(const Options& options, rtl::TStream& out, std::unique_ptr<rtl::TStream>& file) {
  if (options.output.empty() || options.output == StandardStream) return out;
  file = std::make_unique<rtl::TFileStream>(options.output, rtl::TFileStream::Mode::Create);
  return *file;
}

// The layout of what format and dtd write. Format adds line breaks and
// indentation only where they change no content: never inside an element
// with text of its own (which keeps its white-space-only text as read),
// and with --no-indent nowhere inside the document element (which then
// keeps all of its white space as read). Elsewhere the white space between
// tags gives way to the indentation.
writer::TWriteOptions WriteOptions(const Options& options) {
  writer::TWriteOptions write;
  write.LineBreak = options.lineBreak;
  write.Content = options.indent ? writer::TWriteOptions::TContent::KeepMixed
                                 : writer::TWriteOptions::TContent::AsItStands;
  write.EmptySubsetBrackets = false;
  write.KeepInternalSubset = true;
  write.Encoding = options.encoding;
  return write;
}

// Where the DTD of "--dtd external" goes: beside the output, named like it
// with the extension ".dtd" (never the output itself).
std::filesystem::path ExternalDtdPath(const std::string& output) {
  std::filesystem::path path(output);
  std::filesystem::path dtd = path;
  dtd.replace_extension(".dtd");
  if (dtd == path) dtd += ".dtd";
  return dtd;
}

void WriteFormatted(const Options& options, TIcXMLDocument& document, rtl::TStream& out) {
  std::unique_ptr<rtl::TStream> file;
  rtl::TStream& target = OpenOutput(options, out, file);
  const writer::TWriteOptions write = WriteOptions(options);
  TIcDocumentType* docType = document.DocType();
  switch (options.dtd) {
    case DtdPlacement::AsRead: document.SetDTDSaveMode(dtdsave::AsRead); break;
    case DtdPlacement::Inline: document.SetDTDSaveMode(dtdsave::Inline); break;
    case DtdPlacement::Reference: document.SetDTDSaveMode(dtdsave::ReferenceOnly); break;
    case DtdPlacement::External:
      if (docType) {
        // The declarations go into a file the tool names; the document refers
        // to it by its name alone, which resolves beside the document.
        const std::filesystem::path dtdPath = ExternalDtdPath(options.output);
        rtl::TFileStream dtdFile(dtdPath.string(), rtl::TFileStream::Mode::Create);
        document.SetDTDSaveMode(dtdsave::AsRead);
        WriteDTD(*docType, dtdFile, write);
        docType->SetSystemId(dtdPath.filename().string());
      }
      document.SetDTDSaveMode(dtdsave::ReferenceOnly);
      break;
  }
  // Declarations and entities are never written into files the document
  // names: a document from elsewhere must not choose where the tool writes.
  document.SetSaveExternalFiles(false);
  WriteDocument(document, target, write);
}

void WriteDtdOnly(const Options& options, TIcDocumentType& docType, rtl::TStream& out) {
  std::unique_ptr<rtl::TStream> file;
  rtl::TStream& target = OpenOutput(options, out, file);
  docType.OwnerDocument()->SetSaveExternalFiles(false);
  docType.OwnerDocument()->SetDTDSaveMode(dtdsave::AsRead);
  WriteDTD(docType, target, WriteOptions(options));
}

// Why the file cannot be read, in the system's words; empty when it can.
// Asked only after reading it failed, so the usual run opens each file once.
// Some systems open a folder and refuse only the read: one byte is read.
std::string WhyUnreadable(const std::string& file) {
  errno = 0;
  std::FILE* handle = std::fopen(file.c_str(), "rb");
  if (handle) {
    const bool readable = std::fgetc(handle) != EOF || !std::ferror(handle);
    std::fclose(handle);
    if (readable) return {};
  }
  return errno != 0 ? std::strerror(errno) : "cannot be read";
}

// Parses the document named file, or standard input for "-".
void ParseInput(TXMLParser& parser, const std::string& file, rtl::TStream& in, TXMLDocument& document) {
  TIcXMLDocument* target = &document;
  if (file != StandardStream) {
    parser.Parse(file, target);
    return;
  }
  // Standard input is read whole first: a pipe cannot tell the parser its
  // size or go back.
  rtl::TStringStream text;
  char block[64 * 1024];
  for (std::int64_t count; (count = in.Read(block, sizeof block)) > 0;) text.Write(block, count);
  text.Seek(0, rtl::SeekOrigin::Beginning);
  // Errors name it "-"; relative references resolve from the working folder.
  parser.SourceName = file;
  static_cast<void>(parser.ParseStream(text, target));
}

// One file: parse, report, and write what the command asks. Returns the
// file's exit status.
int RunFile(const Options& options, const std::string& file, rtl::TStream& in, rtl::TStream& out,
            std::ostream& err) {
  Reporter report(err, file);
  TXMLParser parser;
  parser.StandardXML = !options.lenient;
  parser.RetrieveInternetURI = options.net;
  parser.Catalog = options.catalog;
  parser.ValidateDocument = options.command == Command::Validate;
  // The commands that write the document back read its layout too: white-
  // space-only text, comments and instruction data as written. Check and
  // validate read as the library does by default.
  parser.KeepLayout = options.command == Command::Format || options.command == Command::Dtd;
  if (options.maxDepth > 0) parser.MaxDepth = options.maxDepth;
  parser.OnFileNotFound = [&report](TIcXMLNode*, std::string name) {
    report.Report(0, "warning: cannot retrieve \"" + name + "\"");
  };

  TXMLDocument document;
  try {
    ParseInput(parser, file, in, document);
  } catch (const EIcXMLParserError& e) {
    report.Report(e.SourceName, e.Line, e.message());
    return ExitError;
  } catch (const EIcDOMException& e) {
    report.Report(parser.Line, e.FullMessage());
    return ExitError;
  } catch (const std::exception& e) {
    const std::string reason = file == StandardStream ? std::string() : WhyUnreadable(file);
    if (reason.empty())
      report.Report(0, e.what());
    else
      err << "icxml: cannot open " << file << ": " << reason << '\n';
    return ExitError;
  }

  int status = ExitOk;
  for (int i = 0; i < parser.Errors.Count(); ++i) {
    const TIcError* finding = parser.Errors.Item(i);
    // A finding about a declaration of an external subset names its file.
    if (!finding->SourceName.empty())
      report.Report(finding->SourceName, finding->Line, finding->Message);
    else
      report.Report(finding->Line, finding->Message);
    status = ExitFindings;
  }

  try {
    if (options.command == Command::Format) {
      WriteFormatted(options, document, out);
    } else if (options.command == Command::Dtd) {
      TIcDocumentType* docType = document.DocType();
      if (!docType) {
        report.Report(0, msg::NoDocumentType);
        return ExitFindings;
      }
      WriteDtdOnly(options, *docType, out);
    }
  } catch (const EIcXMLParserError& e) {
    report.Report(e.SourceName, e.Line, e.message());
    return ExitError;
  } catch (const std::exception& e) {
    report.Report(0, e.what());
    return ExitError;
  }
  return status;
}

}  // namespace

int Run(const std::vector<std::string>& args, rtl::TStream& in, rtl::TStream& out, std::ostream& err) {
  Options options;
  try {
    options = ParseArguments(args);
  } catch (const UsageError& e) {
    err << "icxml: " << e.message << "\n" << "Try 'icxml --help'.\n";
    return ExitError;
  }
  if (options.help) {
    out.WriteString(Usage);
    return ExitOk;
  }
  options.catalog = CatalogFor(options.catalogFiles);
  int status = ExitOk;
  for (const std::string& file : options.files) status = std::max(status, RunFile(options, file, in, out, err));
  return status;
}

}  // namespace icxml::tool
