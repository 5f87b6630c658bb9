// Catalogs: every kind of entry against one set of catalog files, the order
// of the lookup (system before public, prefer, delegation, nextCatalog),
// catalogs that refer to each other, unreadable catalogs, the catalog's own
// DOCTYPE, and a document validated through a catalog with the network off.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/TempDir.h"
#include "xml/model/Catalog.h"
#include "xml/model/DTDModel.h"
#include "xml/model/Document.h"
#include "xml/model/Resolver.h"
#include "xml/parse/XMLParser.h"

namespace {

using namespace icxml;
using testing_support::TempDir;

const char* const Header =
    "<?xml version='1.0'?>\n"
    "<catalog xmlns='urn:oasis:names:tc:entity:xmlns:xml:catalog'>\n";

// A catalog set in a temporary folder: main.xml names every kind of entry
// once, delegates to delegated.xml and goes on in next.xml. Its DOCTYPE
// names catalog.dtd beside it, which is not well-formed: reading it would
// make main.xml unreadable.
class CatalogTest : public ::testing::Test {
protected:
  CatalogTest() {
    dir = (files.path() / "cat" / "").string();
    files.write("cat/catalog.dtd", "<!ELEMENT catalog oops");
    files.write("cat/main.xml",
                "<?xml version='1.0'?>\n"
                "<!DOCTYPE catalog PUBLIC '-//OASIS//DTD XML Catalogs V1.1//EN' 'catalog.dtd'>\n"
                "<catalog xmlns='urn:oasis:names:tc:entity:xmlns:xml:catalog'>\n"
                "  <public publicId='-//Test//DTD   Public//EN' uri='public.dtd'/>\n"
                "  <system systemId='http://example.org/system.dtd' uri='system.dtd'/>\n"
                "  <system systemId='http://example.org/with space.dtd' uri='space.dtd'/>\n"
                "  <uri name='http://example.org/schema.xsd' uri='schema.xsd'/>\n"
                "  <rewriteSystem systemIdStartString='http://example.org/dtds/' rewritePrefix='short/'/>\n"
                "  <rewriteSystem systemIdStartString='http://example.org/dtds/v2/' rewritePrefix='file:///opt/v2/'/>\n"
                "  <systemSuffix systemIdSuffix='/book.dtd' uri='book.dtd'/>\n"
                "  <systemSuffix systemIdSuffix='x/book.dtd' uri='xbook.dtd'/>\n"
                "  <rewriteURI uriStartString='http://example.org/uris/' rewritePrefix='uris/'/>\n"
                "  <uriSuffix uriSuffix='.rng' uri='any.rng'/>\n"
                "  <delegatePublic publicIdStartString='-//Delegated//' catalog='delegated.xml'/>\n"
                "  <delegateSystem systemIdStartString='http://delegated.example/' catalog='delegated.xml'/>\n"
                "  <delegateURI uriStartString='http://delegated.example/' catalog='delegated.xml'/>\n"
                "  <group prefer='system' xml:base='http://mirror.example/base/'>\n"
                "    <public publicId='-//Test//DTD System Preferred//EN' uri='preferred.dtd'/>\n"
                "  </group>\n"
                "  <other:public xmlns:other='urn:elsewhere' publicId='-//Test//DTD Foreign//EN' uri='foreign.dtd'/>\n"
                "  <nextCatalog catalog='next.xml'/>\n"
                "</catalog>\n");
    files.write("cat/delegated.xml", std::string(Header) +
                                         "  <public publicId='-//Delegated//DTD A//EN' uri='delegated-a.dtd'/>\n"
                                         "  <system systemId='http://delegated.example/a.dtd' uri='delegated-sys.dtd'/>\n"
                                         "  <uri name='http://delegated.example/u' uri='delegated-uri'/>\n"
                                         "</catalog>\n");
    files.write("cat/next.xml", std::string(Header) +
                                    "  <public publicId='-//Next//DTD N//EN' uri='n.dtd'/>\n"
                                    "  <system systemId='http://example.org/system.dtd' uri='shadowed.dtd'/>\n"
                                    "  <public publicId='-//Delegated//DTD B//EN' uri='never.dtd'/>\n"
                                    "</catalog>\n");
  }

  TIcXMLCatalog Catalog(std::vector<std::string> names) {
    for (std::string& name : names) name = files.file(name);
    return TIcXMLCatalog(std::move(names));
  }

  TempDir files;
  std::string dir;
  std::vector<std::string> unreadable;
  TCatalogUnreadableEvent onUnreadable = [this](const std::string& file) { unreadable.push_back(file); };
};

TEST_F(CatalogTest, EachEntryKindMapsAsTheLookupOrderSays) {
  TIcXMLCatalog catalog = Catalog({"cat/main.xml"});
  const struct {
    const char* PublicId;
    const char* SystemId;
    std::string Expected;  // relative to the catalog folder unless it has a scheme
  } cases[] = {
      {"-//Test//DTD Public//EN", "", "public.dtd"},
      {" -//Test//DTD\n\tPublic//EN  ", "", "public.dtd"},  // white space normalised
      {"", "http://example.org/system.dtd", "system.dtd"},
      {"", "http://example.org/with%20space.dtd", "space.dtd"},  // entries compare escaped
      {"-//Test//DTD Public//EN", "http://example.org/system.dtd", "system.dtd"},  // system first
      {"-//Test//DTD Public//EN", "http://unknown.example/p.dtd", "public.dtd"},  // then public
      {"", "http://example.org/dtds/a/b.dtd", "short/a/b.dtd"},
      {"", "http://example.org/dtds/v2/c.dtd", "file:///opt/v2/c.dtd"},  // longest prefix
      {"", "http://h.example/y/book.dtd", "book.dtd"},
      {"", "http://h.example/x/book.dtd", "xbook.dtd"},  // longest suffix
      {"-//Delegated//DTD A//EN", "", "delegated-a.dtd"},
      {"", "http://delegated.example/a.dtd", "delegated-sys.dtd"},
      {"-//Delegated//DTD B//EN", "", ""},  // a delegation's answer is final: next.xml is not asked
      {"-//Test//DTD System Preferred//EN", "", "http://mirror.example/base/preferred.dtd"},  // xml:base
      {"-//Test//DTD System Preferred//EN", "http://unknown.example/p.dtd", ""},  // prefer="system"
      {"-//Test//DTD Foreign//EN", "", ""},  // not in the catalog namespace
      {"-//Next//DTD N//EN", "", "n.dtd"},   // nextCatalog
      {"", "urn:publicid:-:Test:DTD+Public:EN", "public.dtd"},  // unwrapped into a public identifier
      {"urn:publicid:-:Delegated:DTD+A:EN", "", "delegated-a.dtd"},
      {"", "http://nowhere.example/", ""},
  };
  for (const auto& c : cases) {
    const std::string expected =
        c.Expected.empty() || c.Expected.find(':') != std::string::npos ? c.Expected : dir + c.Expected;
    EXPECT_EQ(catalog.ResolveExternal(c.PublicId, c.SystemId, onUnreadable), expected)
        << "public \"" << c.PublicId << "\", system \"" << c.SystemId << "\"";
  }

  const struct {
    const char* Uri;
    std::string Expected;
  } uris[] = {
      {"http://example.org/schema.xsd", "schema.xsd"},
      {"http://example.org/uris/a/b", "uris/a/b"},
      {"http://h.example/g.rng", "any.rng"},
      {"http://delegated.example/u", "delegated-uri"},
      {"urn:publicid:-:Test:DTD+Public:EN", "public.dtd"},
      {"http://example.org/system.dtd", ""},  // system entries are no URI entries
  };
  for (const auto& c : uris) {
    EXPECT_EQ(catalog.ResolveURI(c.Uri, onUnreadable), c.Expected.empty() ? "" : dir + c.Expected) << c.Uri;
  }
  // Neither the catalog's ill-formed DTD nor any catalog file failed.
  EXPECT_TRUE(unreadable.empty());
}

TEST_F(CatalogTest, CatalogFilesAreReadOnceAndUnreadableOnesAreSkipped) {
  files.write("broken.xml", std::string(Header) + "<public publicId='x' uri='y'>\n</catalog>\n");
  files.write("other.xml", "<catalog><public publicId='-//Test//DTD Public//EN' uri='wrong.dtd'/></catalog>\n");
  // File URLs name catalogs too.
  TIcXMLCatalog catalog(
      {files.file("missing.xml"), files.file("broken.xml"), files.file("other.xml"), testing_support::FileURL(files.path() / "cat" / "main.xml")});
  EXPECT_EQ(catalog.ResolveExternal("-//Next//DTD N//EN", "", onUnreadable), dir + "n.dtd");
  EXPECT_EQ(unreadable, (std::vector<std::string>{files.file("missing.xml"), files.file("broken.xml"), files.file("other.xml")}));

  // Removing the files changes nothing: each was read once, and the
  // unreadable ones are not tried again.
  std::filesystem::remove_all(files.path() / "cat");
  EXPECT_EQ(catalog.ResolveExternal("-//Test//DTD Public//EN", "", onUnreadable), dir + "public.dtd");
  EXPECT_EQ(catalog.ResolveExternal("-//Next//DTD N//EN", "", onUnreadable), dir + "n.dtd");
  EXPECT_EQ(unreadable.size(), 3u);
}

TEST_F(CatalogTest, CatalogsThatReferToEachOtherEnd) {
  files.write("loop/a.xml", std::string(Header) + "<nextCatalog catalog='b.xml'/><nextCatalog catalog='./a.xml'/></catalog>\n");
  files.write("loop/b.xml", std::string(Header) +
                                "<nextCatalog catalog='sub/../a.xml'/><nextCatalog catalog='b.xml'/>\n"
                                "<delegatePublic publicIdStartString='-//Loop' catalog='a.xml'/>\n"
                                "<delegateSystem systemIdStartString='http://loop' catalog='b.xml'/>\n"
                                "<public publicId='-//Found//EN' uri='found.dtd'/></catalog>\n");
  TIcXMLCatalog catalog = Catalog({"loop/a.xml", "loop/b.xml"});
  EXPECT_EQ(catalog.ResolveExternal("-//Found//EN", ""), (files.path() / "loop" / "found.dtd").string());
  EXPECT_EQ(catalog.ResolveExternal("-//Missing//EN", "http://missing.example/"), "");
  EXPECT_EQ(catalog.ResolveExternal("-//Loop//EN", "http://loop/"), "");
}

TEST(CatalogIdentifiers, PublicIdentifiersNormaliseAndUnwrap) {
  const struct {
    const char* In;
    const char* Out;
  } cases[] = {
      {"  a \t\r\n b  ", "a b"},
      {"urn:publicid:-:OASIS:DTD+DocBook+XML+V4.5:EN", "-//OASIS//DTD DocBook XML V4.5//EN"},
      {"URN:PUBLICID:a;b%2B%3a%2f%3B%27%3F%23%25%41", "a::b+:/;'?#%%41"},
      {"urn:publicid:", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TIcXMLCatalog::NormalizePublicId(c.In), c.Out) << c.In;
  EXPECT_EQ(TIcXMLCatalog::NormalizeSystemId("a b\"<{|}>^`\\\x7F\xC3\xA9%20ok"), "a%20b%22%3C%7B%7C%7D%3E%5E%60%5C%7F%C3%A9%20ok");
}

// The resolver consults the catalog before anything else: a document whose
// DTD is named by a web address is validated from local files, relative
// references in the DTD resolving beside the DTD's real location.
TEST_F(CatalogTest, ADocumentValidatesOfflineThroughTheCatalog) {
  files.write("dtds/note.dtd",
              "<!ENTITY % parts SYSTEM 'parts.ent'>\n%parts;\n<!ELEMENT note (to,body)>\n");
  files.write("dtds/parts.ent", "<!ELEMENT to (#PCDATA)>\n<!ELEMENT body (#PCDATA)>\n");
  files.write("notes.xml", std::string(Header) +
                               "<public publicId='-//Test//DTD Note//EN' uri='" +
                               testing_support::FileURL(files.path() / "dtds" / "note.dtd") + "'/></catalog>\n");
  const std::string doc = files.write("doc.xml",
                                      "<!DOCTYPE note PUBLIC '-//Test//DTD Note//EN' 'http://127.0.0.1:9/note.dtd'>\n"
                                      "<note><to>Ann</to><body>Tea</body></note>\n");

  std::vector<std::string> notFound;
  TIcXMLParser parser;
  parser.RetrieveInternetURI = false;
  parser.ValidateDocument = true;
  parser.OnFileNotFound = [&](TIcXMLNode*, std::string name) { notFound.push_back(std::move(name)); };
  parser.Catalog = std::make_shared<const TIcXMLCatalog>(std::vector<std::string>{files.file("notes.xml")});
  std::unique_ptr<TIcXMLDocument> document(new TIcXMLDocument());
  TIcXMLDocument* target = document.get();
  EXPECT_TRUE(parser.ParseFile(doc, target));
  EXPECT_EQ(parser.Errors.Count(), 0);
  EXPECT_TRUE(notFound.empty());
  EXPECT_EQ(document->DocType()->ResolvedLocation(), (files.path() / "dtds" / "note.dtd").generic_string());

  // Without the catalog the DTD is not read and the elements are undeclared.
  parser.Catalog = nullptr;
  EXPECT_FALSE(parser.ParseFile(doc, target));
  EXPECT_GT(parser.Errors.Count(), 0);
}

}  // namespace
