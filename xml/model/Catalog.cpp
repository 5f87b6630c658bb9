#include "xml/model/Catalog.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "xml/model/Resolver.h"

namespace icxml {

namespace {

constexpr std::string_view PublicIdURN = "urn:publicid:";

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// An entry whose match is a prefix or a suffix of the identifier.
struct TAffixEntry {
  std::string Affix;
  std::string Target;
  bool PreferPublic = true;
};

// The entry with the longest affix that the test accepts; the first of
// equally long ones. Null when none does.
template <class Test>
const TAffixEntry* Longest(const std::vector<TAffixEntry>& entries, Test test) {
  const TAffixEntry* best = nullptr;
  for (const TAffixEntry& entry : entries) {
    if ((best == nullptr || entry.Affix.size() > best->Affix.size()) && test(entry)) best = &entry;
  }
  return best;
}

// The catalogs of the entries whose prefix starts the identifier, longest
// prefix first.
template <class Test>
std::vector<std::string> Delegates(const std::vector<TAffixEntry>& entries, std::string_view id, Test accept) {
  std::vector<const TAffixEntry*> matches;
  for (const TAffixEntry& entry : entries) {
    if (id.starts_with(entry.Affix) && accept(entry)) matches.push_back(&entry);
  }
  std::stable_sort(matches.begin(), matches.end(),
                   [](const TAffixEntry* a, const TAffixEntry* b) { return a->Affix.size() > b->Affix.size(); });
  std::vector<std::string> catalogs;
  for (const TAffixEntry* entry : matches) {
    if (std::find(catalogs.begin(), catalogs.end(), entry->Target) == catalogs.end()) catalogs.push_back(entry->Target);
  }
  return catalogs;
}

// The local path a catalog location names, with "." and ".." steps
// resolved, so that one file has one key however it is reached. Empty for
// a location that is no local file.
std::string LocalCatalogPath(const std::string& location) {
  std::string path;
  if (detail::IsFileURL(location)) {
    if (!detail::FileURLToPath(location, path)) return {};
  } else if (detail::IsNetworkLocation(location)) {
    return {};
  } else {
    path = location;
  }
  if (path.empty()) return {};
  return std::filesystem::path(path).lexically_normal().string();
}

}  // namespace

// One catalog file, indexed. The catalogs it names (delegates, next
// catalogs) are held by their keys.
struct TIcXMLCatalog::TFile {
  // Exact matches keep the first entry of each identifier. Public entries
  // are kept twice: the first of all, and the first under prefer="public"
  // (the one that counts when a system identifier is given too).
  std::unordered_map<std::string, std::string> System, Uri, Public, PublicPreferred;
  std::vector<TAffixEntry> RewriteSystem, RewriteURI, SystemSuffix, UriSuffix;
  std::vector<TAffixEntry> DelegatePublic, DelegateSystem, DelegateURI;
  std::vector<std::string> NextCatalogs;

  explicit TFile(const std::vector<TCatalogEntry>& entries) {
    for (const TCatalogEntry& e : entries) {
      switch (e.Kind) {
        case TCatalogEntryKind::Public: {
          std::string id = NormalizePublicId(e.Match);
          Public.try_emplace(id, e.Target);
          if (e.PreferPublic) PublicPreferred.try_emplace(std::move(id), e.Target);
          break;
        }
        case TCatalogEntryKind::System: System.try_emplace(NormalizeSystemId(e.Match), e.Target); break;
        case TCatalogEntryKind::Uri: Uri.try_emplace(NormalizeSystemId(e.Match), e.Target); break;
        case TCatalogEntryKind::RewriteSystem: RewriteSystem.push_back(Affix(e, false)); break;
        case TCatalogEntryKind::RewriteURI: RewriteURI.push_back(Affix(e, false)); break;
        case TCatalogEntryKind::SystemSuffix: SystemSuffix.push_back(Affix(e, false)); break;
        case TCatalogEntryKind::UriSuffix: UriSuffix.push_back(Affix(e, false)); break;
        case TCatalogEntryKind::DelegatePublic: DelegatePublic.push_back(Delegate(e, true)); break;
        case TCatalogEntryKind::DelegateSystem: DelegateSystem.push_back(Delegate(e, false)); break;
        case TCatalogEntryKind::DelegateURI: DelegateURI.push_back(Delegate(e, false)); break;
        case TCatalogEntryKind::NextCatalog: NextCatalogs.push_back(LocalCatalogPath(e.Target)); break;
      }
    }
  }

  static TAffixEntry Affix(const TCatalogEntry& e, bool publicId) {
    return {publicId ? NormalizePublicId(e.Match) : NormalizeSystemId(e.Match), e.Target, e.PreferPublic};
  }
  // Catalogs are named by their keys (LocalCatalogPath), worked out once.
  static TAffixEntry Delegate(const TCatalogEntry& e, bool publicId) {
    TAffixEntry entry = Affix(e, publicId);
    entry.Target = LocalCatalogPath(entry.Target);
    return entry;
  }
};

// What is looked up: a system identifier, a public identifier or a URI
// (each normalised, empty when not given).
struct TIcXMLCatalog::TQuery {
  std::string SystemId;
  std::string PublicId;
  std::string Uri;
};

TIcXMLCatalog::TIcXMLCatalog(std::vector<std::string> files) : FFiles(std::move(files)) {
  for (const std::string& file : FFiles) FKeys.push_back(LocalCatalogPath(file));
}

TIcXMLCatalog::~TIcXMLCatalog() = default;

bool TIcXMLCatalog::IsPublicIdURN(std::string_view id) {
  return id.size() >= PublicIdURN.size() && detail::AsciiLower(std::string(id.substr(0, PublicIdURN.size()))) == PublicIdURN;
}

std::string TIcXMLCatalog::NormalizePublicId(std::string_view publicId) {
  std::string out;
  out.reserve(publicId.size());
  for (char c : publicId) {
    if (!IsSpace(c)) {
      out += c;
    } else if (!out.empty() && out.back() != ' ') {
      out += ' ';
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  if (!IsPublicIdURN(out)) return out;

  // "+" stands for a space, ":" for "//", ";" for "::", and a few
  // characters are percent-escaped.
  std::string_view urn = std::string_view(out).substr(PublicIdURN.size());
  std::string unwrapped;
  for (std::size_t i = 0; i < urn.size(); ++i) {
    char c = urn[i];
    if (c == '+') {
      unwrapped += ' ';
    } else if (c == ':') {
      unwrapped += "//";
    } else if (c == ';') {
      unwrapped += "::";
    } else if (c == '%' && i + 2 < urn.size()) {
      static constexpr std::pair<std::string_view, char> Escapes[] = {
          {"2b", '+'}, {"3a", ':'}, {"2f", '/'}, {"3b", ';'}, {"27", '\''}, {"3f", '?'}, {"23", '#'}, {"25", '%'}};
      const std::string hex = detail::AsciiLower(std::string(urn.substr(i + 1, 2)));
      auto it = std::find_if(std::begin(Escapes), std::end(Escapes), [&](const auto& e) { return e.first == hex; });
      if (it != std::end(Escapes)) {
        unwrapped += it->second;
        i += 2;
      } else {
        unwrapped += c;
      }
    } else {
      unwrapped += c;
    }
  }
  return unwrapped;
}

std::string TIcXMLCatalog::NormalizeSystemId(std::string_view systemId) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(systemId.size());
  for (char c : systemId) {
    const auto byte = static_cast<unsigned char>(c);
    const bool escape = byte <= 0x20 || byte >= 0x7F || std::string_view("<>\"{}|\\^`").find(c) != std::string_view::npos;
    if (escape) {
      out += '%';
      out += Hex[byte >> 4];
      out += Hex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

const TIcXMLCatalog::TFile* TIcXMLCatalog::Load(const std::string& key, const TCatalogUnreadableEvent& onUnreadable) const {
  auto found = FLoaded.find(key);
  if (found != FLoaded.end()) return found->second.get();
  std::vector<TCatalogEntry> entries;
  std::string error;
  std::unique_ptr<TFile> file;
  if (ReadEntries(key, entries, error)) {
    file = std::make_unique<TFile>(entries);
  } else if (onUnreadable) {
    onUnreadable(key);
  }
  return FLoaded.emplace(key, std::move(file)).first->second.get();
}

std::string TIcXMLCatalog::Lookup(const std::vector<std::string>& keys, const TQuery& query,
                                  std::unordered_set<std::string>& visited,
                                  const TCatalogUnreadableEvent& onUnreadable) const {
  // Files still to consult, the next one last; nextCatalog files go on top,
  // so they are consulted right after the file that names them.
  std::vector<std::string> pending(keys.rbegin(), keys.rend());
  while (!pending.empty()) {
    const std::string key = std::move(pending.back());
    pending.pop_back();
    if (key.empty() || !visited.insert(key).second) continue;
    const TFile* file = Load(key, onUnreadable);
    if (file == nullptr) continue;

    if (!query.SystemId.empty()) {
      const std::string& id = query.SystemId;
      if (auto it = file->System.find(id); it != file->System.end()) return it->second;
      if (const TAffixEntry* e = Longest(file->RewriteSystem, [&](const TAffixEntry& x) { return id.starts_with(x.Affix); }))
        return e->Target + id.substr(e->Affix.size());
      if (const TAffixEntry* e = Longest(file->SystemSuffix, [&](const TAffixEntry& x) { return id.ends_with(x.Affix); }))
        return e->Target;
      std::vector<std::string> delegates = Delegates(file->DelegateSystem, id, [](const TAffixEntry&) { return true; });
      if (!delegates.empty()) return Lookup(delegates, TQuery{id, {}, {}}, visited, onUnreadable);
    }
    if (!query.PublicId.empty()) {
      const std::string& id = query.PublicId;
      const bool withSystemId = !query.SystemId.empty();
      const auto& publics = withSystemId ? file->PublicPreferred : file->Public;
      if (auto it = publics.find(id); it != publics.end()) return it->second;
      std::vector<std::string> delegates =
          Delegates(file->DelegatePublic, id, [&](const TAffixEntry& e) { return e.PreferPublic || !withSystemId; });
      if (!delegates.empty()) return Lookup(delegates, TQuery{{}, id, {}}, visited, onUnreadable);
    }
    if (!query.Uri.empty()) {
      const std::string& uri = query.Uri;
      if (auto it = file->Uri.find(uri); it != file->Uri.end()) return it->second;
      if (const TAffixEntry* e = Longest(file->RewriteURI, [&](const TAffixEntry& x) { return uri.starts_with(x.Affix); }))
        return e->Target + uri.substr(e->Affix.size());
      if (const TAffixEntry* e = Longest(file->UriSuffix, [&](const TAffixEntry& x) { return uri.ends_with(x.Affix); }))
        return e->Target;
      std::vector<std::string> delegates = Delegates(file->DelegateURI, uri, [](const TAffixEntry&) { return true; });
      if (!delegates.empty()) return Lookup(delegates, TQuery{{}, {}, uri}, visited, onUnreadable);
    }
    pending.insert(pending.end(), file->NextCatalogs.rbegin(), file->NextCatalogs.rend());
  }
  return {};
}

std::string TIcXMLCatalog::ResolveExternal(std::string_view publicId, std::string_view systemId,
                                           const TCatalogUnreadableEvent& onUnreadable) const {
  TQuery query{NormalizeSystemId(systemId), NormalizePublicId(publicId), {}};
  // A system identifier that is a public-identifier URN stands for that
  // public identifier; when both are given and differ, the public one wins.
  if (IsPublicIdURN(query.SystemId)) {
    if (query.PublicId.empty()) query.PublicId = NormalizePublicId(systemId);
    query.SystemId.clear();
  }
  if (query.SystemId.empty() && query.PublicId.empty()) return {};
  std::lock_guard<std::mutex> lock(FMutex);
  std::unordered_set<std::string> visited;
  return Lookup(FKeys, query, visited, onUnreadable);
}

std::string TIcXMLCatalog::ResolveURI(std::string_view uri, const TCatalogUnreadableEvent& onUnreadable) const {
  TQuery query;
  // A public-identifier URN is looked up as that public identifier.
  if (IsPublicIdURN(uri))
    query.PublicId = NormalizePublicId(uri);
  else
    query.Uri = NormalizeSystemId(uri);
  if (query.Uri.empty() && query.PublicId.empty()) return {};
  std::lock_guard<std::mutex> lock(FMutex);
  std::unordered_set<std::string> visited;
  return Lookup(FKeys, query, visited, onUnreadable);
}

}  // namespace icxml
