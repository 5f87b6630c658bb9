// Reading a catalog file with the document parser: the tree is walked for
// the entry elements of the catalog namespace; everything else (elements
// of other namespaces with all they hold, text, comments) is passed over.
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "xml/model/Catalog.h"
#include "xml/model/Document.h"
#include "xml/model/Resolver.h"
#include "xml/parse/XMLParser.h"
#include "xml/text/Errors.h"

namespace icxml {

namespace {

constexpr std::string_view CatalogNamespace = "urn:oasis:names:tc:entity:xmlns:xml:catalog";

// An entry element: its kind, the attribute holding what it matches (none
// for nextCatalog) and the one holding where it leads.
struct TEntryElement {
  std::string_view Name;
  TCatalogEntryKind Kind;
  const char* MatchAttribute;
  const char* TargetAttribute;
};

constexpr TEntryElement EntryElements[] = {
    {"public", TCatalogEntryKind::Public, "publicId", "uri"},
    {"system", TCatalogEntryKind::System, "systemId", "uri"},
    {"uri", TCatalogEntryKind::Uri, "name", "uri"},
    {"rewriteSystem", TCatalogEntryKind::RewriteSystem, "systemIdStartString", "rewritePrefix"},
    {"rewriteURI", TCatalogEntryKind::RewriteURI, "uriStartString", "rewritePrefix"},
    {"systemSuffix", TCatalogEntryKind::SystemSuffix, "systemIdSuffix", "uri"},
    {"uriSuffix", TCatalogEntryKind::UriSuffix, "uriSuffix", "uri"},
    {"delegatePublic", TCatalogEntryKind::DelegatePublic, "publicIdStartString", "catalog"},
    {"delegateSystem", TCatalogEntryKind::DelegateSystem, "systemIdStartString", "catalog"},
    {"delegateURI", TCatalogEntryKind::DelegateURI, "uriStartString", "catalog"},
    {"nextCatalog", TCatalogEntryKind::NextCatalog, nullptr, "catalog"},
};

const TIcXMLAttr* AttributeNamed(const TIcXMLElement& element, const std::string& name) {
  // Attribute look-ups ignore letter case; catalog attribute names do not.
  const TIcXMLAttr* attr = element.getAttributeNode(name);
  return attr != nullptr && attr->NodeName() == name ? attr : nullptr;
}

// The namespace the element's prefix (or the default namespace) is bound
// to by the element or the nearest ancestor declaring it.
std::string NamespaceOf(const TIcXMLElement& element) {
  const std::string_view name = element.NodeName();
  const std::size_t colon = name.find(':');
  const std::string declaration = colon == std::string_view::npos ? "xmlns" : "xmlns:" + std::string(name.substr(0, colon));
  for (const TIcXMLNode* node = &element; node != nullptr && node->NodeType() == ntElement; node = node->ParentNode()) {
    if (const TIcXMLAttr* attr = AttributeNamed(static_cast<const TIcXMLElement&>(*node), declaration))
      return std::string(attr->NodeValue());
  }
  return {};
}

std::string_view LocalName(std::string_view name) {
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

class TCatalogWalk {
public:
  explicit TCatalogWalk(std::vector<TCatalogEntry>& entries) : Entries(entries) {}

  // The element's entries and those of the entries in it. base: where
  // relative locations resolve; preferPublic: the prefer setting in force.
  // Groups stand in the catalog element only, so the walk is two levels deep.
  void Walk(const TIcXMLElement& element, std::string base, bool preferPublic, bool inGroup = false) {
    if (NamespaceOf(element) != CatalogNamespace) return;
    if (const TIcXMLAttr* xmlBase = AttributeNamed(element, "xml:base"))
      base = TIcExternalNode::ResolveLocation(base, std::string(xmlBase->NodeValue()));
    const std::string_view name = LocalName(element.NodeName());

    if ((name == "catalog" && &element == element.OwnerDocument()->DocumentElement()) || (name == "group" && !inGroup)) {
      if (const TIcXMLAttr* prefer = AttributeNamed(element, "prefer")) {
        if (prefer->NodeValue() == "public") preferPublic = true;
        if (prefer->NodeValue() == "system") preferPublic = false;
      }
      for (const TIcXMLElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement())
        Walk(*child, base, preferPublic, name == "group");
      return;
    }
    for (const TEntryElement& kind : EntryElements) {
      if (kind.Name != name) continue;
      const TIcXMLAttr* match = kind.MatchAttribute ? AttributeNamed(element, kind.MatchAttribute) : nullptr;
      const TIcXMLAttr* target = AttributeNamed(element, kind.TargetAttribute);
      // An entry without the attributes it needs says nothing.
      if (target == nullptr || (kind.MatchAttribute != nullptr && match == nullptr)) return;
      Entries.push_back({kind.Kind, match ? std::string(match->NodeValue()) : std::string(),
                         TIcExternalNode::ResolveLocation(base, std::string(target->NodeValue())), preferPublic});
      return;
    }
  }

private:
  std::vector<TCatalogEntry>& Entries;
};

}  // namespace

bool TIcXMLCatalog::ReadEntries(const std::string& path, std::vector<TCatalogEntry>& entries, std::string& error) {
  TIcXMLParser parser;
  // The catalog's own DTD is never read, from the network or from disk;
  // nothing in the catalog needs it.
  parser.ReadExternalResources = false;
  parser.RetrieveInternetURI = false;
  parser.ValidateDocument = false;
  std::unique_ptr<TIcXMLDocument> document = std::make_unique<TIcXMLDocument>();
  try {
    TIcXMLDocument* target = document.get();
    parser.ParseFile(path, target);
  } catch (const EIcXMLParserError& e) {
    error = path + ":" + std::to_string(e.Line) + ": " + e.message();
    return false;
  } catch (const std::exception& e) {
    error = path + ": " + e.what();
    return false;
  }
  const TIcXMLElement* root = document->DocumentElement();
  if (root == nullptr || LocalName(root->NodeName()) != "catalog" || NamespaceOf(*root) != CatalogNamespace) {
    error = path + ": not a catalog";
    return false;
  }
  entries.clear();
  TCatalogWalk(entries).Walk(*root, path, true);
  return true;
}

}  // namespace icxml
