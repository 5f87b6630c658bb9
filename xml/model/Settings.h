#pragma once
// The settings a parser carries. The document model, the writers and the
// resolvers keep a TIcParserSettings* to the parser that built a document
// and read the settings through it; the parser class derives from this.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "xml/text/CodePages.h"
#include "xml/model/ExpansionBudget.h"

namespace icxml {

class TIcXMLCatalog;
class TIcXMLNode;
class TParseState;

// Called when an external resource (external DTD subset, external entity)
// cannot be retrieved. sender: the node of the DTD model whose resource is
// missing; fileName: the system identifier (trimmed, lowercased), or the
// public identifier when there is no system identifier. The parse goes on
// after the call.
using TFileNotFoundEvent = std::function<void(TIcXMLNode* sender, std::string fileName)>;

struct TIcParserSettings {
  TIcParserSettings() = default;
  TIcParserSettings(const TIcParserSettings&) = default;
  TIcParserSettings& operator=(const TIcParserSettings&) = default;
  virtual ~TIcParserSettings() = default;

  // The strict reading: every well-formedness rule of XML 1.0 for 8-bit
  // documents is enforced (keywords in their letter case, required white
  // space, references, characters, the prolog and the subsets), and a
  // validity rule broken in a DTD is a validation finding rather than an
  // error. Off, the lenient reading accepts what stored documents may rely
  // on (the XML declaration's pseudo-attributes in any order, "</>").
  bool StandardXML = false;
  // After a successful parse, run the document checks and the validation
  // and let the parse's result depend on them.
  bool ValidateDocument = false;
  // Not assigned by default.
  TFileNotFoundEvent OnFileNotFound;
  // Reading keeps the document's layout, for a caller that writes the
  // document back (icxml format): text that is only white space stays in
  // the tree as text nodes (between the elements of element content too,
  // and where references come out as white space), comments keep their
  // text exactly (runs of spaces included), and processing instructions
  // keep their data exactly, tabs and line breaks included (the data
  // begins after the one white-space character that follows the target,
  // which the writers put back as a space). Off, the tree leaves out
  // white-space-only text, runs of spaces in comments become one, and tabs
  // and line breaks in instruction data become spaces. Validation takes
  // white-space-only text nodes for white space, not for character data,
  // so its findings are the same either way.
  bool KeepLayout = false;
  // The document writers indent nested content.
  bool FormatedOutput = true;
  // External identifiers may be resolved over the network ("http://",
  // "ftp://" system identifiers and public identifiers).
  bool RetrieveInternetURI = true;
  // Character references give the code as one byte (up to 255; a code
  // above is an error), whatever the document's encoding, as earlier
  // versions read them. Off, a reference gives the bytes of its character
  // in the document's encoding: UTF-8 unless the XML declaration names
  // another, and an error where that encoding has no bytes for it.
  bool ByteCharacterReferences = false;
  // Stored with the settings; neither parsing nor writing reads it.
  TEncoding DefaultEncoding = TEncoding::n_sup;
  // The address of a public-identifier resolving service, ending in "?";
  // a lowercased public identifier is appended to it. Empty: no service.
  std::string PublicResolverPrefix;
  // Catalogs consulted for every external identifier before any file or
  // network access (Catalog.h); a location they give is read like a system
  // identifier. Null: none. Parsers may share one.
  std::shared_ptr<const TIcXMLCatalog> Catalog;
  // External DTD subsets and external entities are read. Off, nothing but
  // the document itself is read, and missing resources are not reported
  // (how catalog files are read: their DOCTYPE is never fetched).
  bool ReadExternalResources = true;
  // The bounds on entity expansion for the document being read.
  TEntityExpansionBudget EntityExpansion;

  // The line of the input being read, for errors raised by the document
  // model on the parser's behalf; 0 when nothing is being read.
  virtual std::int32_t CurrentLine() const { return 0; }
  // The state of the parse under way or done last, when these settings
  // belong to a parser (ParseState.h); nil for plain settings.
  virtual TParseState* ParseState() noexcept { return nullptr; }

  // The library version. Reading always computes it; a value written is
  // kept in VersionStorage but never read back.
  virtual std::string GetVersion() const { return LibraryVersion; }
  void SetVersion(const std::string& value) { VersionStorage = value; }

  static constexpr const char* LibraryVersion = "0.0.0.0";

protected:
  std::string VersionStorage;
};

}  // namespace icxml
