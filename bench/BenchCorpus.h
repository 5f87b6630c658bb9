#pragma once
// What the XML benchmarks share: where the generated corpus lives, how a
// run reports the size of the file it read, and one parse with this library.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "xml/model/Document.h"
#include "xml/parse/XMLParser.h"
#include "xml/text/Errors.h"

namespace bench_corpus {

// The corpus folders, from IC_XML_CORPUS (colon-separated), else "corpus".
inline std::vector<std::string> CorpusDirs() {
  const char* env = std::getenv("IC_XML_CORPUS");
  std::string list = env && *env ? env : "corpus";
  std::vector<std::string> dirs;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) dirs.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return dirs;
}

// Reports the file's size in MB and the bytes processed over all iterations.
inline void Report(benchmark::State& state, const std::string& path) {
  const double size = static_cast<double>(std::filesystem::file_size(path));
  state.counters["MB"] = size / 1e6;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// Parses the file with the parser as set up, and frees the document; true
// when the parse (and validation, if asked) succeeded. A failure ends the
// benchmark with the first finding or the exception's message, so that no
// other path is timed.
inline bool ParseIcXML(icxml::TIcXMLParser& parser, const std::string& path, benchmark::State& state) {
  icxml::TIcXMLDocument* doc = nullptr;
  bool ok = false;
  try {
    ok = parser.ParseFile(path, doc);
    if (!ok) state.SkipWithError(parser.Errors.Count() ? parser.Errors.Item(0)->Message.c_str() : "invalid");
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
  delete doc;
  return ok;
}

}  // namespace bench_corpus
