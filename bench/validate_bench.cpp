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
// The same run on a document generated here (book.xml, about 10 MB, in the
// system's temporary folder) whose DTD is shaped like those of book markup:
// sections choose among 40 kinds of block, and blocks hold text mixed with
// 30 kinds of inline element. Where the DocBook 4.5 DTD is installed
// (Debian's docbook-xml), a 10 MB DocBook book (docbook.xml) is generated
// and validated against it as well.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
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

// Writes the book-shaped document (the same bytes on every run) and returns
// its path.
std::string WriteBook() {
  std::vector<std::string> blocks, inlines;
  for (int i = 0; i < 40; ++i) blocks.push_back("block" + std::to_string(i));
  for (int i = 0; i < 30; ++i) inlines.push_back("inline" + std::to_string(i));
  auto joined = [](const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& n : names) list += (list.empty() ? "" : "|") + n;
    return list;
  };
  std::string doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE book [\n<!ELEMENT book (title, chapter+)>\n"
                    "<!ELEMENT title (#PCDATA)>\n<!ELEMENT chapter (title, section+)>\n"
                    "<!ATTLIST chapter id ID #REQUIRED>\n<!ELEMENT section (title, (" + joined(blocks) + ")+)>\n"
                    "<!ATTLIST section id ID #REQUIRED>\n";
  for (const std::string& b : blocks) doc += "<!ELEMENT " + b + " (#PCDATA|" + joined(inlines) + ")*>\n";
  for (const std::string& i : inlines) doc += "<!ELEMENT " + i + " (#PCDATA)>\n";
  doc += "]>\n<book><title>Book</title>\n";
  std::uint32_t seed = 12345;
  auto next = [&seed](std::uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  for (int c = 0; doc.size() < 10'000'000; ++c) {
    const std::string chapter = "c" + std::to_string(c);
    doc += "<chapter id=\"" + chapter + "\"><title>Chapter</title>\n";
    for (int s = 0; s < 8; ++s) {
      doc += "<section id=\"" + chapter + "s" + std::to_string(s) + "\"><title>Section</title>\n";
      for (int b = 0; b < 12; ++b) {
        const std::string& block = blocks[next(40)];
        doc += "<" + block + ">";
        for (int w = 0; w < 10; ++w) {
          if (next(100) < 15) {
            const std::string& in = inlines[next(30)];
            doc += "<" + in + ">word</" + in + "> ";
          } else {
            doc += "word ";
          }
        }
        doc += "</" + block + ">\n";
      }
      doc += "</section>\n";
    }
    doc += "</chapter>\n";
  }
  doc += "</book>\n";
  const std::string path = (std::filesystem::temp_directory_path() / "icxml-validate-bench-book.xml").string();
  std::ofstream(path, std::ios::binary) << doc;
  return path;
}

// The installed DocBook 4.5 DTD, or "" when there is none.
std::string DocBookDtd() {
  const char* path = "/usr/share/xml/docbook/schema/dtd/4.5/docbookx.dtd";
  return std::filesystem::exists(path) ? path : "";
}

// Writes a DocBook book of chapters, sections, paragraphs, lists, notes and
// examples with inline markup (the same bytes on every run) that names the
// DTD by path, and returns its path.
std::string WriteDocBook(const std::string& dtd) {
  static const char* const blocks[] = {"para", "para", "para", "simpara", "note", "itemizedlist", "orderedlist",
                                       "example", "programlisting", "screen"};
  static const char* const inlines[] = {"emphasis", "literal", "command", "filename", "replaceable", "code"};
  std::uint32_t seed = 54321;
  auto next = [&seed](std::uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  auto text = [&] {
    std::string t;
    for (int w = 0; w < 12; ++w) {
      if (next(100) < 12) {
        const std::string in = inlines[next(6)];
        t += "<" + in + ">word</" + in + "> ";
      } else {
        t += "word ";
      }
    }
    return t;
  };
  std::string doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE book PUBLIC \"-//OASIS//DTD DocBook XML V4.5//EN\" \"" + dtd +
                    "\">\n<book><title>Book</title>\n";
  for (int c = 0; doc.size() < 10'000'000; ++c) {
    const std::string chapter = "c" + std::to_string(c);
    doc += "<chapter id=\"" + chapter + "\"><title>Chapter</title>\n";
    for (int s = 0; s < 6; ++s) {
      doc += "<section id=\"" + chapter + "s" + std::to_string(s) + "\"><title>Section</title>\n";
      for (int b = 0; b < 10; ++b) {
        const std::string block = blocks[next(10)];
        if (block == "para" || block == "simpara") {
          doc += "<" + block + ">" + text() + "</" + block + ">\n";
        } else if (block == "note") {
          doc += "<note><para>" + text() + "</para></note>\n";
        } else if (block == "itemizedlist" || block == "orderedlist") {
          doc += "<" + block + ">";
          for (int i = 0; i < 3; ++i) doc += "<listitem><para>" + text() + "</para></listitem>";
          doc += "</" + block + ">\n";
        } else if (block == "example") {
          doc += "<example><title>Example</title><programlisting>x = 1</programlisting></example>\n";
        } else {
          doc += "<" + block + ">ls -l</" + block + ">\n";
        }
      }
      doc += "</section>\n";
    }
    doc += "</chapter>\n";
  }
  doc += "</book>\n";
  const std::string path = (std::filesystem::temp_directory_path() / "icxml-validate-bench-docbook.xml").string();
  std::ofstream(path, std::ios::binary) << doc;
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  xmlInitParser();
  auto registerFile = [](const std::string& path, const std::string& label) {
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
  };
  for (const std::string& dir : CorpusDirs()) {
    for (const char* name : {"data.xml", "attrs.xml"}) {
      const std::string path = (std::filesystem::path(dir) / name).string();
      if (std::filesystem::exists(path)) registerFile(path, dir + "/" + name);
    }
  }
  registerFile(WriteBook(), "book.xml");
  if (const std::string dtd = DocBookDtd(); !dtd.empty()) registerFile(WriteDocBook(dtd), "docbook.xml");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  xmlCleanupParser();
  return 0;
}
