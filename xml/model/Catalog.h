#pragma once
// Catalogs: files that map public identifiers, system identifiers and URIs
// to the locations where the resources really are (typically DTDs installed
// on this machine), so that a document naming a DTD by its public
// identifier or its web address is read offline.
//
// A TIcXMLCatalog is a list of catalog files, consulted in order. Each file
// is read once, the first time a lookup reaches it, and indexed then; a
// file that cannot be read or is no catalog is skipped (the lookup's
// onUnreadable hears its name once). Catalog files are read with the
// library's parser, without their DTD and without validation.
//
// A lookup of an external identifier tries, in each catalog file in turn:
//   - with a system identifier: a "system" entry naming it, then the
//     "rewriteSystem" entry with the longest matching prefix, then the
//     "systemSuffix" entry with the longest matching suffix, then the
//     "delegateSystem" entries whose prefix matches;
//   - with a public identifier: the first "public" entry naming it, then
//     the matching "delegatePublic" entries; when a system identifier is
//     given as well, only entries under prefer="public" count;
//   - the file's "nextCatalog" files, in order, before the files after it.
// Delegation restarts the lookup in the delegated catalogs (longest prefix
// first) with only the identifier that matched, and its result is final.
// Every catalog file is visited at most once per lookup, so catalogs that
// refer to each other end. URI lookups do the same with "uri",
// "rewriteURI", "uriSuffix" and "delegateURI".
//
// Public identifiers compare after white-space runs became one space and
// the ends were trimmed; "urn:publicid:" identifiers are unwrapped into
// public identifiers first. System identifiers and URIs compare after
// characters that may not stand in a URI were percent-escaped. Locations
// in entries are resolved against the catalog file's own location or the
// nearest xml:base.
//
// Lookups may run from several threads; loading is serialised.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace icxml {

enum class TCatalogEntryKind {
  Public,          // publicId -> uri
  System,          // systemId -> uri
  Uri,             // name -> uri
  RewriteSystem,   // systemIdStartString -> rewritePrefix
  RewriteURI,      // uriStartString -> rewritePrefix
  SystemSuffix,    // systemIdSuffix -> uri
  UriSuffix,       // uriSuffix -> uri
  DelegatePublic,  // publicIdStartString -> catalog
  DelegateSystem,  // systemIdStartString -> catalog
  DelegateURI,     // uriStartString -> catalog
  NextCatalog,     // catalog
};

// One entry as read from a catalog file: Match as written (empty for
// nextCatalog), Target already resolved against the entry's base.
struct TCatalogEntry {
  TCatalogEntryKind Kind;
  std::string Match;
  std::string Target;
  bool PreferPublic = true;  // the prefer setting in force where the entry stands
};

// Told of each catalog file that cannot be read or is no catalog.
using TCatalogUnreadableEvent = std::function<void(const std::string& location)>;

class TIcXMLCatalog {
public:
  // files: paths or file: URLs of the catalog files, in the order they are
  // consulted.
  explicit TIcXMLCatalog(std::vector<std::string> files);
  ~TIcXMLCatalog();
  TIcXMLCatalog(const TIcXMLCatalog&) = delete;
  TIcXMLCatalog& operator=(const TIcXMLCatalog&) = delete;

  const std::vector<std::string>& Files() const noexcept { return FFiles; }

  // The location the catalogs give for the external identifier (either may
  // be empty), or "" when they give none.
  std::string ResolveExternal(std::string_view publicId, std::string_view systemId,
                              const TCatalogUnreadableEvent& onUnreadable = {}) const;
  // The location the catalogs give for the URI reference, or "".
  std::string ResolveURI(std::string_view uri, const TCatalogUnreadableEvent& onUnreadable = {}) const;

  // Reads the entries of one catalog file (a local path). False, with a
  // message in error, when the file cannot be read, is not well-formed or
  // its root is no catalog. Defined by the parse layer, which owns the
  // parser.
  static bool ReadEntries(const std::string& path, std::vector<TCatalogEntry>& entries, std::string& error);

  // White-space runs to one space, ends trimmed; a "urn:publicid:"
  // identifier unwrapped.
  static std::string NormalizePublicId(std::string_view publicId);
  // Bytes that may not stand in a URI (controls, space, non-ASCII, and
  // "<>\"{}|\\^`") percent-escaped.
  static std::string NormalizeSystemId(std::string_view systemId);
  // Whether the identifier is a "urn:publicid:" URN (letter case ignored).
  static bool IsPublicIdURN(std::string_view id);

private:
  struct TFile;
  struct TQuery;

  const TFile* Load(const std::string& key, const TCatalogUnreadableEvent& onUnreadable) const;
  // Consults the catalogs (by key) in order, with their next catalogs.
  std::string Lookup(const std::vector<std::string>& keys, const TQuery& query,
                     std::unordered_set<std::string>& visited, const TCatalogUnreadableEvent& onUnreadable) const;

  std::vector<std::string> FFiles;
  // The files' keys: normalised local paths, empty for a location that is
  // no local file (skipped).
  std::vector<std::string> FKeys;
  mutable std::mutex FMutex;
  // Every catalog file read so far, by its normalised local path; null for
  // one that could not be read.
  mutable std::unordered_map<std::string, std::unique_ptr<TFile>> FLoaded;
};

}  // namespace icxml
