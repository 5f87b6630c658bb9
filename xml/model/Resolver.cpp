/*
 * Turns the identifiers of an external node into bytes in the caller's stream. OpenExternal works
 * through the candidate locations until one can be read, and OpenLocation picks network or file
 * access by the scheme of each. The attempts share one stream, so each runs under TryInto, which
 * undoes a failed one before the next starts. The place that answered is kept in
 * FResolvedLocation, which is what ResolveLocation later needs as the base for declarations read
 * from that resource.
 */
#include "xml/model/Resolver.h"

#include <cctype>
#include <memory>

#include "xml/model/Catalog.h"
#include "rtl/Stream.h"
#include "xml/model/Document.h"
#include "xml/text/Errors.h"
#include "xml/model/Settings.h"
#include "xml/text/XMLFileStream.h"
#include "xml/text/XMLStrings.h"

namespace icxml {

namespace detail {

// Compares letters by range instead of calling tolower, so the result does not depend on the
// locale and the bytes of UTF-8 sequences pass unchanged.
std::string AsciiLower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

bool IsNetworkLocation(const std::string& location) {
  std::string head = AsciiLower(location.substr(0, 8));
  return head.starts_with("http://") || head.starts_with("https://") || head.starts_with("ftp://");
}

bool IsFileURL(const std::string& location) { return AsciiLower(location.substr(0, 5)) == "file:"; }

// The path is written only once the URL has been accepted, so a false result leaves it as it was.
// It must be a different string from url, because rest is a view into url while path is being
// filled.
bool FileURLToPath(const std::string& url, std::string& path) {
  if (!IsFileURL(url)) return false;
  std::string_view rest = std::string_view(url).substr(5);
  if (rest.starts_with("//")) {
    // An authority: empty or "localhost" is this machine.
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    const std::string host = AsciiLower(std::string(rest.substr(0, slash)));
    if (!host.empty() && host != "localhost") return false;
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  if (!rest.starts_with('/')) return false;
#ifdef _WIN32
  // "/C:/x" is the drive path "C:/x".
  if (rest.size() >= 3 && rest[2] == ':' && std::isalpha(static_cast<unsigned char>(rest[1]))) rest.remove_prefix(1);
#endif
  auto hexValue = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  path.clear();
  for (std::size_t i = 0; i < rest.size(); ++i) {
    // A "%" counts as an escape only when two hex digits follow: "%41" gives 4 * 16 + 1 = 65, the
    // letter "A", while "%zz" or a "%4" at the very end is copied as written.
    const int high = rest[i] == '%' && i + 2 < rest.size() ? hexValue(rest[i + 1]) : -1;
    const int low = high >= 0 ? hexValue(rest[i + 2]) : -1;
    if (low >= 0) {
      path += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      path += rest[i];
    }
  }
  return true;
}

}  // namespace detail

namespace {

// Backslashes and drive letters count on every platform, and "C:x" is taken as rooted even without
// a separator after the colon.
bool IsRootedPath(const std::string& path) {
  if (path.empty()) return false;
  if (path[0] == '/' || path[0] == '\\') return true;
  bool driveLetter = (path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z');
  return path.size() >= 2 && driveLetter && path[1] == ':';
}

// Everything up to and including the last separator of the location; empty
// when it has none (a bare file name, relative to the current directory).
std::string FolderOf(const std::string& location) {
  if (detail::IsNetworkLocation(location)) {
    std::size_t authority = location.find("//") + 2;
    std::size_t slash = location.rfind('/');
    if (slash == std::string::npos || slash < authority) return location + "/";
    return location.substr(0, slash + 1);
  }
  std::size_t separator = location.find_last_of("/\\");
  return separator == std::string::npos ? std::string() : location.substr(0, separator + 1);
}

// Runs one attempt to fill the stream; a failed attempt leaves the stream as
// it found it, so a partial transfer never precedes the next attempt's bytes.
template <class Attempt>
bool TryInto(rtl::TStream& stream, Attempt attempt) {
  std::int64_t start = stream.Position();
  if (attempt()) return true;
  if (stream.Size() > start) stream.SetSize(start);
  stream.SetPosition(start);
  return false;
}

}  // namespace

TIcExternalNode::TIcExternalNode(std::string_view name, TIcXMLDocument* ownerDocument, TIcNodeType nodeType)
    : TIcXMLNode(name, ownerDocument, nodeType, NameRule::XMLName) {}

TIcParserSettings& TIcExternalNode::Settings() const {
  if (OwnerDocument() == nullptr) throw EIcXMLParserError(msg::ParserNotAssigned);
  return OwnerDocument()->GetParser();
}

std::string TIcExternalNode::ResolveLocation(const std::string& baseURI, const std::string& systemId) {
  if (baseURI.empty() || detail::IsNetworkLocation(systemId) || detail::IsFileURL(systemId)) return systemId;
  if (detail::IsNetworkLocation(baseURI) && !systemId.empty() && systemId[0] == '/') {
    // A path from the root of the base's server.
    std::size_t authority = baseURI.find("//") + 2;
    return baseURI.substr(0, baseURI.find('/', authority)) + systemId;
  }
  if (IsRootedPath(systemId)) return systemId;
  return FolderOf(baseURI) + systemId;
}

bool TIcExternalNode::OpenExternal(rtl::TStream& stream) {
  TIcParserSettings& settings = Settings();
  // Cleared before anything can return, so a failed call never leaves the location of an earlier
  // success.
  FResolvedLocation.clear();
  if (!settings.ReadExternalResources) return false;

  std::string systemId = TrimFunc(FSystemId);
  if (settings.Catalog) {
    const TCatalogUnreadableEvent onUnreadable = [&](const std::string& catalogFile) {
      if (settings.OnFileNotFound) settings.OnFileNotFound(this, catalogFile);
    };
    std::string mapped = settings.Catalog->ResolveExternal(FPublicId, systemId, onUnreadable);
    if (mapped.empty() && !systemId.empty()) mapped = settings.Catalog->ResolveURI(systemId, onUnreadable);
    // The network setting also governs what the catalog returns; a mapped local file needs no
    // permission. An empty mapping passes this test too, hence the separate check for it below.
    const bool allowed = !detail::IsNetworkLocation(mapped) || settings.RetrieveInternetURI;
    if (!mapped.empty() && allowed && OpenLocation(mapped, stream)) return true;
  }

  std::string publicId = detail::AsciiLower(TrimFunc(FPublicId));
  if (!publicId.empty() && settings.RetrieveInternetURI && !settings.PublicResolverPrefix.empty()) {
    std::string url = settings.PublicResolverPrefix + publicId;
    if (TryInto(stream, [&] { return FetchURL(url, stream); })) {
      FResolvedLocation = url;
      return true;
    }
  }

  if (!systemId.empty()) {
    // The identifier is opened as written: file systems and URL paths may
    // tell letter case apart. Only the scheme test ignores case.
    std::string location = ResolveLocation(FBaseURI, systemId);
    if (detail::IsNetworkLocation(location) && !settings.RetrieveInternetURI) return false;
    if (OpenLocation(location, stream)) return true;
  }

  if (settings.OnFileNotFound) {
    settings.OnFileNotFound(this, systemId.empty() ? publicId : detail::AsciiLower(systemId));
  }
  return false;
}

bool TIcExternalNode::OpenLocation(const std::string& location, rtl::TStream& stream) {
  if (detail::IsNetworkLocation(location)) {
    if (!TryInto(stream, [&] { return FetchURL(location, stream); })) return false;
    FResolvedLocation = location;
    return true;
  }
  std::string path = location;
  if (detail::IsFileURL(location) && !detail::FileURLToPath(location, path)) return false;
  if (!TryInto(stream, [&] { return ReadLocalFile(path, stream); })) return false;
  FResolvedLocation = path;
  return true;
}

bool TIcExternalNode::ReadLocalFile(const std::string& path, rtl::TStream& stream) {
  if (path.empty() || !detail::IsExistingFile(path)) return false;
  std::unique_ptr<TXMLFileStream> file = TXMLFileStream::OpenForReading(path);
  stream.CopyFrom(*file, 0);
  return true;
}

bool TIcExternalNode::FetchURL(const std::string& url, rtl::TStream& stream) {
  return detail::PlatformFetchURL(url, stream);
}

bool TIcExternalNode::CanonicalURL(const std::string& url, std::string& buffer) {
  std::string trimmed = TrimFunc(url);
  buffer.clear();
  if (trimmed.empty()) return true;
  std::string spaced;
  spaced.reserve(trimmed.size());
  for (std::size_t i = 0; i < trimmed.size(); ++i) {
    // Looks back in trimmed, not in spaced, where the earlier space is already "_". In "a  b" the
    // first space adds "_" and the second adds nothing, giving "a_b".
    if (trimmed[i] != ' ') {
      spaced += trimmed[i];
    } else if (i == 0 || trimmed[i - 1] != ' ') {
      spaced += '_';
    }
  }
  return detail::PlatformCanonicalizeURL(spaced, buffer);
}

}  // namespace icxml
