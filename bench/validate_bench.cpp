// Parse + validate of the benchmark corpus with this library and with
// libxml2 (DTD validation, XML_PARSE_DTDVALID), beside the plain parse of
// each, in one run.
//
// The corpus comes from the shared generator:
//   python3 ../shared/bench/gen_corpus.py OUT --mb 50 --only data,attrs
// IC_XML_CORPUS names one or more such folders separated by ":" (default
// "corpus"), for example corpus10:corpus25:corpus50 to show how time grows
// with size. The documents are valid, so a finding (or a libxml2 validity
// error) fails the benchmark instead of timing a different path.
//
// Benchmarks per file, registered in this order so that repetitions
// (--benchmark_repetitions=N) run them interleaved:
//   icxml_parse      parse and free
//   icxml_validate   parse with ValidateDocument, free
//   icxml_check      ValidateDoc alone on a document parsed beforehand
//   libxml2_parse    xmlCtxtReadFile without options
//   libxml2_validate xmlCtxtReadFile with XML_PARSE_DTDVALID
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <libxml/parser.h>

#include "xml/model/Document.h"
#include "xml/text/Errors.h"
#include "xml/parse/XMLParser.h"

#include "bench/BenchCorpus.h"

namespace {

using bench_corpus::CorpusDirs;
using bench_corpus::ParseIcXML;
using bench_corpus::Report;

void IcParse(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    icxml::TIcXMLParser parser;
    if (!ParseIcXML(parser, path, state)) break;
  }
  Report(state, path);
}

void IcValidate(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    icxml::TIcXMLParser parser;
    parser.ValidateDocument = true;
    if (!ParseIcXML(parser, path, state)) break;
  }
  Report(state, path);
}

void IcCheckOnly(benchmark::State& state, const std::string& path) {
  icxml::TIcXMLParser parser;
  icxml::TIcXMLDocument* parsed = nullptr;
  try {
    parser.ParseFile(path, parsed);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    delete parsed;
    return;
  }
  std::unique_ptr<icxml::TIcXMLDocument> doc(parsed);
  for (auto _ : state) {
    if (!parser.ValidateDoc(doc.get())) {
      state.SkipWithError(parser.Errors.Item(0)->Message.c_str());
      break;
    }
  }
  Report(state, path);
}

void Libxml2(benchmark::State& state, const std::string& path, int options) {
  for (auto _ : state) {
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    xmlDocPtr doc = xmlCtxtReadFile(ctxt, path.c_str(), nullptr, options | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    const bool failed = !doc || ((options & XML_PARSE_DTDVALID) && !ctxt->valid);
    xmlFreeDoc(doc);
    xmlFreeParserCtxt(ctxt);
    if (failed) {
      state.SkipWithError("libxml2: not well-formed or not valid");
      break;
    }
  }
  Report(state, path);
}

void Libxml2Parse(benchmark::State& state, const std::string& path) { Libxml2(state, path, 0); }
void Libxml2Validate(benchmark::State& state, const std::string& path) { Libxml2(state, path, XML_PARSE_DTDVALID); }

}  // namespace

int main(int argc, char** argv) {
  xmlInitParser();
  for (const std::string& dir : CorpusDirs()) {
    for (const char* name : {"data.xml", "attrs.xml"}) {
      const std::string path = (std::filesystem::path(dir) / name).string();
      if (!std::filesystem::exists(path)) continue;
      const std::string label = dir + "/" + name;
      auto add = [&](const char* what, void (*fn)(benchmark::State&, const std::string&)) {
        benchmark::RegisterBenchmark((std::string(what) + "/" + label).c_str(), fn, path)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
      };
      add("icxml_parse", IcParse);
      add("icxml_validate", IcValidate);
      add("icxml_check", IcCheckOnly);
      add("libxml2_parse", Libxml2Parse);
      add("libxml2_validate", Libxml2Validate);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  xmlCleanupParser();
  return 0;
}
