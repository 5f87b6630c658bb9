// Parse + free of the benchmark corpus with this library, libxml2
// (xmlReadFile) and pugixml (load_file), side by side in one run.
//
// The corpus comes from the shared generator:
//   python3 ../shared/bench/gen_corpus.py OUT --mb 50
// IC_XML_CORPUS names one or more such folders separated by ":" (default
// "corpus"), for example corpus10:corpus25:corpus50 to show how time grows
// with size. Each benchmark reports, besides the time, the peak of heap
// bytes held during one parse and the bytes allocated per input byte (fresh
// memory costs page faults on first touch, so both count). The heap is
// counted in one more parse after the timed ones, so that the counting
// itself (a size lookup per allocation and per free) is not timed.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include <libxml/parser.h>
#include <pugixml.hpp>

#include "xml/model/Document.h"
#include "xml/model/NodePool.h"
#include "xml/parse/XMLParser.h"

#include "bench/BenchCorpus.h"

namespace {

using bench_corpus::CorpusDirs;

// Heap accounting shared by the three parsers (one benchmark runs at a time).
// This library's tree nodes come from its node pool, which keeps its slabs
// from one parse to the next: they are counted by the pooled blocks the
// parse holds and hands out, not by the slabs.
struct HeapCounter {
  std::size_t Current = 0;
  std::size_t Peak = 0;
  std::size_t Total = 0;
  bool On = false;
  std::ptrdiff_t PoolBalanceAtStart = 0;
  std::size_t PoolHandedOutAtStart = 0;

  // Starts a count from nothing.
  void Start() {
    On = true;
    Current = Peak = Total = 0;
    PoolBalanceAtStart = icxml::nodepool::ThreadBalance();
    PoolHandedOutAtStart = icxml::nodepool::ThreadHandedOut();
  }
  std::size_t PoolInUse() const {
    const std::ptrdiff_t n = icxml::nodepool::ThreadBalance() - PoolBalanceAtStart;
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }
  // Takes the peak now; also done on every heap allocation.
  void Sample() {
    if (Current + PoolInUse() > Peak) Peak = Current + PoolInUse();
  }
  // Ends the count: the pooled blocks handed out join the total.
  void Stop() {
    On = false;
    Total += icxml::nodepool::ThreadHandedOut() - PoolHandedOutAtStart;
  }
  void Allocated(void* p) {
    if (!On || !p) return;
    std::size_t n = malloc_usable_size(p);
    Current += n;
    Total += n;
    Sample();
  }
  void Freeing(void* p) {
    if (!On || !p) return;
    std::size_t n = malloc_usable_size(p);
    Current = Current > n ? Current - n : 0;
  }
};
HeapCounter Heap;

void* CountedMalloc(std::size_t n) {
  void* p = std::malloc(n);
  Heap.Allocated(p);
  return p;
}
void CountedFree(void* p) {
  Heap.Freeing(p);
  std::free(p);
}
void* CountedRealloc(void* p, std::size_t n) {
  Heap.Freeing(p);
  void* q = std::realloc(p, n);
  Heap.Allocated(q ? q : p);
  return q;
}
char* CountedStrdup(const char* s) {
  std::size_t n = std::strlen(s) + 1;
  char* p = static_cast<char*>(CountedMalloc(n));
  if (p) std::memcpy(p, s, n);
  return p;
}


// The shared size report plus the heap figures of the last iteration.
void Report(benchmark::State& state, const std::string& path) {
  bench_corpus::Report(state, path);
  const double size = static_cast<double>(std::filesystem::file_size(path));
  state.counters["peak_MB"] = static_cast<double>(Heap.Peak) / 1e6;
  state.counters["alloc_per_byte"] = static_cast<double>(Heap.Total) / size;
}

// The timed parses, then one more with the heap counted.
template <class ParseOnce>
void TimeAndCount(benchmark::State& state, const std::string& path, ParseOnce parse) {
  for (auto _ : state) parse();
  Heap.Start();
  parse();
  Heap.Stop();
  Report(state, path);
}

void ParseIcXMLReading(benchmark::State& state, const std::string& path, bool strict) {
  TimeAndCount(state, path, [&] {
    icxml::TIcXMLParser parser;
    parser.MaxDepth = 1000000;
    parser.StandardXML = strict;
    icxml::TIcXMLDocument* doc = nullptr;
    try {
      parser.ParseFile(path, doc);
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
    }
    if (doc) doc->AssignParser(nullptr);
    Heap.Sample();
    delete doc;
  });
}

void ParseIcXML(benchmark::State& state, const std::string& path) { ParseIcXMLReading(state, path, false); }
// The strict reading (StandardXML) of the same files.
void ParseIcXMLStrict(benchmark::State& state, const std::string& path) { ParseIcXMLReading(state, path, true); }

void ParseLibxml2With(benchmark::State& state, const std::string& path, int options) {
  TimeAndCount(state, path, [&] {
    xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, options);
    if (!doc) state.SkipWithError("libxml2 failed");
    xmlFreeDoc(doc);
  });
}

void ParseLibxml2(benchmark::State& state, const std::string& path) {
  // libxml2 stops at 256 levels unless told otherwise.
  ParseLibxml2With(state, path, path.find("deep") != std::string::npos ? XML_PARSE_HUGE : 0);
}

void ParsePugixml(benchmark::State& state, const std::string& path) {
  TimeAndCount(state, path, [&] {
    pugi::xml_document doc;
    if (!doc.load_file(path.c_str())) state.SkipWithError("pugixml failed");
  });
}

// A document whose entity references carry markup: each of the 100,000
// references to "e" becomes an element with text, joined to the document
// element. Written once to the temporary folder; libxml2 reads it with
// entity substitution, as this library does (pugixml expands no declared
// entities and has no part in it).
std::string EntityMarkupDocument() {
  const std::filesystem::path path = std::filesystem::temp_directory_path() / "icxml_bench_entity_markup.xml";
  if (!std::filesystem::exists(path)) {
    std::string text = "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n<!ENTITY e \"<b k='v'>text</b>\">\n]>\n<r>\n";
    for (int i = 0; i < 100000; ++i) text += (i % 10 == 9) ? "&e;\n" : "&e;";
    text += "</r>\n";
    std::FILE* f = std::fopen(path.string().c_str(), "wb");
    if (!f) return std::string();
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  return path.string();
}

void ParseLibxml2Substituting(benchmark::State& state, const std::string& path) {
  ParseLibxml2With(state, path, XML_PARSE_NOENT);
}

}  // namespace

void* operator new(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  Heap.Allocated(p);
  return p;
}
void operator delete(void* p) noexcept {
  Heap.Freeing(p);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  Heap.Freeing(p);
  std::free(p);
}

// Aligned forms (pooled allocators ask for them) count the same way.
void* operator new(std::size_t n, std::align_val_t align) {
  const std::size_t a = static_cast<std::size_t>(align);
  void* p = std::aligned_alloc(a, (n + a - 1) / a * a);
  if (!p) throw std::bad_alloc();
  if (n != icxml::nodepool::SlabSize) Heap.Allocated(p);  // slabs: counted by their blocks
  return p;
}
void operator delete(void* p, std::align_val_t) noexcept {
  Heap.Freeing(p);
  std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  Heap.Freeing(p);
  std::free(p);
}

int main(int argc, char** argv) {
  xmlInitParser();
  xmlMemSetup(CountedFree, CountedMalloc, CountedRealloc, CountedStrdup);
  pugi::set_memory_management_functions(CountedMalloc, CountedFree);
  for (const std::string& dir : CorpusDirs()) {
    for (const char* name : {"data.xml", "text.xml", "attrs.xml", "deep.xml"}) {
      std::string path = (std::filesystem::path(dir) / name).string();
      if (!std::filesystem::exists(path)) continue;
      std::string label = dir + "/" + name;
      // Interleaved: the parsers one after the other on each file, this
      // library in both its readings.
      benchmark::RegisterBenchmark(("icxml/" + label).c_str(), ParseIcXML, path)->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("icxml-strict/" + label).c_str(), ParseIcXMLStrict, path)->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("libxml2/" + label).c_str(), ParseLibxml2, path)->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("pugixml/" + label).c_str(), ParsePugixml, path)->Unit(benchmark::kMillisecond);
    }
  }
  const std::string entities = EntityMarkupDocument();
  if (!entities.empty()) {
    benchmark::RegisterBenchmark("icxml/entity-markup", ParseIcXML, entities)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("libxml2/entity-markup", ParseLibxml2Substituting, entities)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  xmlCleanupParser();
  return 0;
}
