// What catalog lookups add to validating a document: the same document and
// the same DTD, once named by a system identifier that is a path and once by
// a public identifier and a web address that catalogs map to that file.
//
// The fixture is generated into a temporary folder at start: a DTD of a
// driver file and four modules pulled in as external parameter entities
// (each found through the catalog as well, or by its relative path), and a
// catalog set shaped like a system catalog: a root catalog of several
// hundred delegate entries that delegates to a catalog of public and system
// entries.
//
// Benchmarks, for documents of 50 and 5000 items:
//   path           DTD named by path, no catalog
//   catalog        DTD through the catalogs, read once (shared by all parses)
//   catalog_fresh  DTD through a new catalog set each time, which reads the
//                  catalog files again (what a single-file run pays)
// and lookups: the five catalog lookups one such validation makes (the
// DTD, the four modules), alone. The ratio catalog / path is what the
// lookups add; on a busy machine, lookups / path shows it with less noise.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "xml/model/Catalog.h"
#include "xml/model/Document.h"
#include "xml/parse/XMLParser.h"
#include "xml/text/Errors.h"

#include "bench/BenchCorpus.h"

namespace {

namespace fs = std::filesystem;

constexpr int Modules = 4;
constexpr int ElementsPerModule = 40;
constexpr int PaddingDelegates = 400;

void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string ModulePublicId(int m) { return "-//Bench//ENTITIES Module " + std::to_string(m) + "//EN"; }

struct Fixture {
  fs::path Root;
  std::vector<std::string> Catalogs;

  Fixture() {
    Root = fs::temp_directory_path() / ("icxml-catalog-bench-" + std::to_string(::getpid()));
    fs::remove_all(Root);
    const fs::path dtd = Root / "share" / "dtd";

    // The modules declare the item elements e<m>_<i>; the driver declares
    // the document element and pulls the modules in.
    std::string driver;
    std::string anyItem;
    for (int m = 0; m < Modules; ++m) {
      std::string module;
      for (int i = 0; i < ElementsPerModule; ++i) {
        const std::string name = "e" + std::to_string(m) + "_" + std::to_string(i);
        module += "<!ELEMENT " + name + " (#PCDATA)>\n<!ATTLIST " + name + " id ID #IMPLIED kind (a|b|c) 'a'>\n";
        anyItem += (anyItem.empty() ? "" : "|") + name;
      }
      WriteFile(dtd / ("module" + std::to_string(m) + ".ent"), module);
      driver += "<!ENTITY % module" + std::to_string(m) + " PUBLIC '" + ModulePublicId(m) + "' 'module" +
                std::to_string(m) + ".ent'>\n%module" + std::to_string(m) + ";\n";
    }
    driver += "<!ELEMENT doc (" + anyItem + ")*>\n";
    WriteFile(dtd / "doc.dtd", driver);

    // The catalogs: padding delegates before the one that matters, as in a
    // system catalog that many packages add to.
    const std::string ns = "<catalog xmlns='urn:oasis:names:tc:entity:xmlns:xml:catalog'>\n";
    std::string root = "<?xml version='1.0'?>\n" + ns;
    for (int i = 0; i < PaddingDelegates; ++i) {
      root += "<delegatePublic publicIdStartString='-//Other" + std::to_string(i) +
              "//DTD' catalog='file:///nonexistent/other.xml'/>\n";
      root += "<delegateSystem systemIdStartString='http://other" + std::to_string(i) +
              ".example/' catalog='file:///nonexistent/other.xml'/>\n";
    }
    root += "<delegatePublic publicIdStartString='-//Bench//' catalog='" + (dtd / "catalog.xml").string() + "'/>\n";
    root += "<delegateSystem systemIdStartString='http://bench.example/' catalog='" + (dtd / "catalog.xml").string() + "'/>\n";
    root += "</catalog>\n";
    WriteFile(Root / "etc" / "catalog", root);

    std::string modules = "<?xml version='1.0'?>\n" + ns;
    modules += "<public publicId='-//Bench//DTD Doc//EN' uri='doc.dtd'/>\n";
    modules += "<system systemId='http://bench.example/dtd/doc.dtd' uri='doc.dtd'/>\n";
    for (int m = 0; m < Modules; ++m)
      modules += "<public publicId='" + ModulePublicId(m) + "' uri='module" + std::to_string(m) + ".ent'/>\n";
    modules += "</catalog>\n";
    WriteFile(dtd / "catalog.xml", modules);
    Catalogs = {(Root / "etc" / "catalog").string()};
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(Root, ec);
  }

  // The document with items, its DTD named through the catalog or by path.
  std::string Document(int items, bool throughCatalog) const {
    const fs::path path = Root / ((throughCatalog ? "catalog-" : "path-") + std::to_string(items) + ".xml");
    if (fs::exists(path)) return path.string();
    std::string text = throughCatalog
                           ? "<!DOCTYPE doc PUBLIC '-//Bench//DTD Doc//EN' 'http://bench.example/dtd/doc.dtd'>\n"
                           : "<!DOCTYPE doc SYSTEM 'share/dtd/doc.dtd'>\n";
    text += "<doc>\n";
    for (int i = 0; i < items; ++i) {
      const std::string name =
          "e" + std::to_string(i % Modules) + "_" + std::to_string(i / Modules % ElementsPerModule);
      text += "  <" + name + " id='i" + std::to_string(i) + "' kind='b'>item " + std::to_string(i) + "</" + name + ">\n";
    }
    text += "</doc>\n";
    WriteFile(path, text);
    return path.string();
  }
};

const Fixture& TheFixture() {
  static const Fixture fixture;
  return fixture;
}

void Validate(benchmark::State& state, const std::string& path, std::shared_ptr<const icxml::TIcXMLCatalog> catalog) {
  icxml::TIcXMLParser parser;
  parser.ValidateDocument = true;
  parser.RetrieveInternetURI = false;
  parser.Catalog = std::move(catalog);
  bench_corpus::ParseIcXML(parser, path, state);
}

void Path(benchmark::State& state) {
  const std::string doc = TheFixture().Document(static_cast<int>(state.range(0)), false);
  for (auto _ : state) Validate(state, doc, nullptr);
}

void Catalog(benchmark::State& state) {
  const std::string doc = TheFixture().Document(static_cast<int>(state.range(0)), true);
  auto catalog = std::make_shared<const icxml::TIcXMLCatalog>(TheFixture().Catalogs);
  for (auto _ : state) Validate(state, doc, catalog);
}

void CatalogFresh(benchmark::State& state) {
  const std::string doc = TheFixture().Document(static_cast<int>(state.range(0)), true);
  for (auto _ : state) Validate(state, doc, std::make_shared<const icxml::TIcXMLCatalog>(TheFixture().Catalogs));
}

void Lookups(benchmark::State& state) {
  icxml::TIcXMLCatalog catalog(TheFixture().Catalogs);
  std::size_t found = 0;
  for (auto _ : state) {
    found += catalog.ResolveExternal("-//Bench//DTD Doc//EN", "http://bench.example/dtd/doc.dtd").size();
    for (int m = 0; m < Modules; ++m)
      found += catalog.ResolveExternal(ModulePublicId(m), "module" + std::to_string(m) + ".ent").size();
  }
  if (found == 0) state.SkipWithError("the catalog gave nothing");
}

// Registered interleaved, so that repetitions alternate between them.
BENCHMARK(Path)->Name("path")->Arg(50)->Arg(5000);
BENCHMARK(Catalog)->Name("catalog")->Arg(50)->Arg(5000);
BENCHMARK(CatalogFresh)->Name("catalog_fresh")->Arg(50)->Arg(5000);
BENCHMARK(Lookups)->Name("lookups");

}  // namespace

BENCHMARK_MAIN();
