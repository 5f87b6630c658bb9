// The document object model at scale: a document element with N children,
// each with two attributes and a text child, built through the object
// model (the document's create methods, whose nodes the document frees in
// one step), written with WriteTo to a memory stream, copied with cloneNode and
// freed; side by side with pugixml building, saving, copying and freeing the
// same tree. N = 250k, 500k and 1M show how each step grows.
//
// Counters: bytes_per_element is the heap the tree holds per child element
// (its attributes and text included), measured with the C library's
// allocation statistics and the node pool's count; output_bytes is the size of the written text.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <memory>
#include <string>

#include <pugixml.hpp>

#include "rtl/Stream.h"
#include "xml/model/Document.h"
#include "xml/model/NodePool.h"
#include "xml/model/Settings.h"

namespace {

using namespace icxml;

// The heap in use, with the node pool's slabs counted by the blocks handed
// out of them rather than by their whole size.
std::int64_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<std::int64_t>(info.uordblks + info.hblkhd) - static_cast<std::int64_t>(nodepool::SlabBytes()) +
         static_cast<std::int64_t>(nodepool::ThreadBalance());
}

// ---------------------------------------------------------------------------
// The object model of this library

struct IcTree {
  TIcParserSettings parser;
  std::unique_ptr<TIcXMLDocument> doc = std::make_unique<TIcXMLDocument>();
  TIcXMLElement* root = nullptr;
};

std::unique_ptr<IcTree> BuildIc(std::int64_t n) {
  auto tree = std::make_unique<IcTree>();
  TIcXMLDocument& doc = *tree->doc;
  doc.AssignParser(&tree->parser);
  tree->root = doc.createElement("items").release();
  doc.setDocumentElement(tree->root);
  for (std::int64_t i = 0; i < n; ++i) {
    TIcXMLElement* item = doc.createElement("item").release();
    tree->root->appendChild(item);
    item->setAttribute("id", std::to_string(i));
    item->setAttribute("kind", "plain");
    item->AddText(doc.createTextNode("some text").release());
  }
  return tree;
}

// The heap a freshly built tree holds per element, measured once outside
// the timed loops (reading the allocator's statistics disturbs it).
template <class Build>
double BytesPerElement(Build build, std::int64_t n) {
  const std::int64_t before = HeapInUse();
  auto tree = build(n);
  const std::int64_t after = HeapInUse();
  return static_cast<double>(after - before) / static_cast<double>(n);
}

void BM_Ic_Build(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  state.counters["bytes_per_element"] = BytesPerElement(BuildIc, n);
  for (auto _ : state) {
    std::unique_ptr<IcTree> tree = BuildIc(n);
    state.PauseTiming();
    tree.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_Ic_Write(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  std::unique_ptr<IcTree> tree = BuildIc(n);
  std::int64_t size = 0;
  for (auto _ : state) {
    rtl::TMemoryStream out;
    tree->root->WriteTo(out, 0);
    size = out.Size();
    benchmark::DoNotOptimize(out.Memory());
  }
  state.counters["output_bytes"] = static_cast<double>(size);
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_Ic_Clone(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  std::unique_ptr<IcTree> tree = BuildIc(n);
  for (auto _ : state) {
    std::unique_ptr<TIcXMLNode> copy = tree->root->cloneNode();
    state.PauseTiming();
    copy.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_Ic_Free(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<IcTree> tree = BuildIc(n);
    state.ResumeTiming();
    tree.reset();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// ---------------------------------------------------------------------------
// pugixml, the same tree

std::unique_ptr<pugi::xml_document> BuildPugi(std::int64_t n) {
  auto doc = std::make_unique<pugi::xml_document>();
  pugi::xml_node root = doc->append_child("items");
  for (std::int64_t i = 0; i < n; ++i) {
    pugi::xml_node item = root.append_child("item");
    item.append_attribute("id") = std::to_string(i).c_str();
    item.append_attribute("kind") = "plain";
    item.append_child(pugi::node_pcdata).set_value("some text");
  }
  return doc;
}

struct MemoryWriter : pugi::xml_writer {
  rtl::TMemoryStream out;
  void write(const void* data, size_t size) override { out.Write(data, static_cast<std::int64_t>(size)); }
};

void BM_Pugi_Build(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  state.counters["bytes_per_element"] = BytesPerElement(BuildPugi, n);
  for (auto _ : state) {
    std::unique_ptr<pugi::xml_document> doc = BuildPugi(n);
    state.PauseTiming();
    doc.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_Pugi_Write(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  std::unique_ptr<pugi::xml_document> doc = BuildPugi(n);
  std::int64_t size = 0;
  for (auto _ : state) {
    MemoryWriter writer;
    doc->save(writer, "   ", pugi::format_default | pugi::format_no_declaration);
    size = writer.out.Size();
    benchmark::DoNotOptimize(writer.out.Memory());
  }
  state.counters["output_bytes"] = static_cast<double>(size);
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_Pugi_Clone(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  std::unique_ptr<pugi::xml_document> doc = BuildPugi(n);
  for (auto _ : state) {
    auto copy = std::make_unique<pugi::xml_document>();
    copy->reset(*doc);
    state.PauseTiming();
    copy.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_Pugi_Free(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<pugi::xml_document> doc = BuildPugi(n);
    state.ResumeTiming();
    doc.reset();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(250000)->Arg(500000)->Arg(1000000)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Ic_Build)->Apply(Sizes);
BENCHMARK(BM_Pugi_Build)->Apply(Sizes);
BENCHMARK(BM_Ic_Write)->Apply(Sizes);
BENCHMARK(BM_Pugi_Write)->Apply(Sizes);
BENCHMARK(BM_Ic_Clone)->Apply(Sizes);
BENCHMARK(BM_Pugi_Clone)->Apply(Sizes);
// Each freeing needs a tree built with the clock stopped; when freeing is
// quick the library would otherwise repeat it until the clock has seen
// enough, building thousands of trees.
BENCHMARK(BM_Ic_Free)->Apply(Sizes)->Iterations(20);
BENCHMARK(BM_Pugi_Free)->Apply(Sizes)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
