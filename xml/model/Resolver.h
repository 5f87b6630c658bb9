#pragma once
// External resources: the node class of everything in a DTD that names one
// (the document type's external subset, external entities, notations) and
// the resolver that turns its identifiers into bytes, from a local file or,
// when the parser's settings allow it, over the network.
//
// Where a resource is looked for:
//   0. the settings' Catalog, given the public and the system identifier
//      (and, when that finds nothing, the system identifier as a URI); a
//      location it gives is opened as in step 2, and when it cannot be, the
//      usual steps follow;
//   1. a public identifier, lowercased, appended to the settings'
//      PublicResolverPrefix and fetched, when a prefix is configured and
//      RetrieveInternetURI is set (no resolving service by default);
//   2. otherwise the system identifier: a URL ("http://", "https://",
//      "ftp://") is fetched when RetrieveInternetURI is set; a "file:" URL
//      ("file:///path", "file://localhost/path", "file:/path", percent-escapes
//      decoded) and anything else is a local file. A relative identifier is anchored at the folder (or URL
//      folder) of BaseURI, the location of the document or external subset
//      that contains the declaration; without a BaseURI (a document read
//      from a bare stream) it is relative to the current directory.
//   3. when nothing was found, the settings' OnFileNotFound hears of it.
#include <string>

#include "xml/model/Node.h"

namespace rtl {
class TStream;
}

namespace icxml {

struct TIcParserSettings;

class TIcExternalNode : public TIcXMLNode {
public:
  const std::string& SystemId() const noexcept { return FSystemId; }
  void SetSystemId(std::string value) { FSystemId = std::move(value); }
  const std::string& PublicId() const noexcept { return FPublicId; }
  void SetPublicId(std::string value) { FPublicId = std::move(value); }

  // The location (file path or URL) of the document or external subset this
  // node was read from; relative system identifiers resolve against its
  // folder. Empty: the current directory.
  const std::string& BaseURI() const noexcept { return FBaseURI; }
  void SetBaseURI(std::string value) { FBaseURI = std::move(value); }

  // Where the last successful OpenExternal found the resource (the URL
  // fetched or the file path opened, also for a file: URL); declarations read from that resource
  // take it as their BaseURI. Empty until then.
  const std::string& ResolvedLocation() const noexcept { return FResolvedLocation; }

  // Fetches the resource this node names.
  virtual void LoadExternal() = 0;

  // Copies the resource named by PublicId / SystemId into the stream; false
  // when it could not be found (OnFileNotFound has then been told). Needs the
  // owner document's parser for the settings.
  bool OpenExternal(rtl::TStream& stream);

  // The settings the owner document's parser carries; raises the document's
  // missing-parser error when there is none.
  TIcParserSettings& Settings() const;

  // Copies the whole file into the stream; false when no such file exists.
  static bool ReadLocalFile(const std::string& path, rtl::TStream& stream);
  // Copies the body of the resource at the URL into the stream. Any failure
  // (no connection, unknown host, failed read) is false; the server's status
  // is not examined.
  static bool FetchURL(const std::string& url, rtl::TStream& stream);
  // The URL trimmed, each run of spaces replaced by "_", then canonicalised
  // (unsafe characters escaped, dot segments resolved). An empty URL gives an
  // empty buffer and true; a URL that cannot be canonicalised, or whose
  // canonical form has 1024 bytes or more, gives false.
  static bool CanonicalURL(const std::string& url, std::string& buffer);

  // The location a system identifier names when it appears in a resource at
  // baseURI: URLs (file: URLs too), drive paths and rooted paths as they are (a rooted path
  // under a URL base names a path on the base's server), relative ones
  // joined to the folder of baseURI.
  static std::string ResolveLocation(const std::string& baseURI, const std::string& systemId);

protected:
  // Names of external nodes must be XML names.
  TIcExternalNode(std::string_view name, TIcXMLDocument* ownerDocument, TIcNodeType nodeType);

private:
  // Reads the location (a URL, a file: URL or a path) into the stream and
  // notes where it was found; false when it could not be read.
  bool OpenLocation(const std::string& location, rtl::TStream& stream);

  std::string FSystemId;
  std::string FPublicId;
  std::string FBaseURI;
  std::string FResolvedLocation;
};

namespace detail {
// The operating system's part of FetchURL and CanonicalURL (WinINet on
// Windows, libcurl elsewhere).
bool PlatformFetchURL(const std::string& url, rtl::TStream& stream);
bool PlatformCanonicalizeURL(const std::string& url, std::string& buffer);
// Whether the path names an existing file (not a folder), the name taken
// as 8-bit text the way the file streams take it.
bool IsExistingFile(const std::string& path);
// Lowercases ASCII letters only.
std::string AsciiLower(std::string s);
// "http://", "https://" or "ftp://" at the start, in any letter case.
bool IsNetworkLocation(const std::string& location);
// "file:" at the start, in any letter case.
bool IsFileURL(const std::string& location);
// The local path a file: URL names: "file:///path", "file://localhost/path"
// and "file:/path" give "/path" (in the Windows build "file:///C:/x" gives
// "C:/x"), percent-escapes decoded. False for a URL naming another host or
// for no file: URL at all.
bool FileURLToPath(const std::string& url, std::string& path);
}  // namespace detail

}  // namespace icxml
