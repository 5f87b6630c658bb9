// Writing documents back: this library's whole-document writer beside
// libxml2's formatted save (what `xmllint --format` does), each as the full
// job (read the file, write it indented to a file, free) and as the write
// alone on a document read beforehand.
//
// The corpus comes from the shared generator:
//   python3 ../shared/bench/gen_corpus.py OUT --mb 50
// IC_XML_CORPUS names one or more such folders separated by ":" (default
// "corpus"). Output goes to a temporary file that is removed afterwards.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "rtl/HandleStream.h"
#include "xml/model/Document.h"
#include "xml/write/DocumentWriter.h"
#include "xml/parse/XMLParser.h"

#include "bench/BenchCorpus.h"

namespace {

using bench_corpus::CorpusDirs;
using bench_corpus::Report;


const std::string OutputPath = (std::filesystem::temp_directory_path() / "icxml_format_bench.xml").string();


std::unique_ptr<icxml::TIcXMLDocument> ReadIcXML(icxml::TIcXMLParser& parser, const std::string& path) {
  auto document = std::make_unique<icxml::TIcXMLDocument>();
  icxml::TIcXMLDocument* target = document.get();
  parser.ParseFile(path, target);
  return document;
}

void WriteIcXML(icxml::TIcXMLDocument& document) {
  rtl::TFileStream out(OutputPath, rtl::TFileStream::Mode::Create);
  icxml::WriteDocument(document, out);
}

void FormatIcXML(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    icxml::TIcXMLParser parser;
    try {
      auto document = ReadIcXML(parser, path);
      WriteIcXML(*document);
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      break;
    }
  }
  Report(state, path);
}

void WriteOnlyIcXML(benchmark::State& state, const std::string& path) {
  icxml::TIcXMLParser parser;
  std::unique_ptr<icxml::TIcXMLDocument> document;
  try {
    document = ReadIcXML(parser, path);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  for (auto _ : state) WriteIcXML(*document);
  Report(state, path);
}

void FormatLibxml2(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NOBLANKS);
    if (!doc) {
      state.SkipWithError("libxml2 failed");
      break;
    }
    xmlSaveFormatFile(OutputPath.c_str(), doc, 1);
    xmlFreeDoc(doc);
  }
  Report(state, path);
}

void WriteOnlyLibxml2(benchmark::State& state, const std::string& path) {
  xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NOBLANKS);
  if (!doc) {
    state.SkipWithError("libxml2 failed");
    return;
  }
  for (auto _ : state) xmlSaveFormatFile(OutputPath.c_str(), doc, 1);
  xmlFreeDoc(doc);
  Report(state, path);
}

}  // namespace

int main(int argc, char** argv) {
  for (const std::string& dir : CorpusDirs()) {
    for (const char* name : {"data.xml", "text.xml", "attrs.xml"}) {
      const std::string path = (std::filesystem::path(dir) / name).string();
      if (!std::filesystem::exists(path)) continue;
      const std::string label = std::filesystem::path(dir).filename().string() + "/" + name;
      benchmark::RegisterBenchmark(("icxml/format/" + label).c_str(), FormatIcXML, path)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("libxml2/format/" + label).c_str(), FormatLibxml2, path)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("icxml/write/" + label).c_str(), WriteOnlyIcXML, path)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("libxml2/write/" + label).c_str(), WriteOnlyLibxml2, path)
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove(OutputPath);
  return 0;
}
