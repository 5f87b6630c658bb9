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
#include <utility>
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

// The choices the generated documents are made of: the same on every run.
struct TDraw {
  std::uint32_t Seed;
  std::uint32_t operator()(std::uint32_t n) {
    Seed = Seed * 1664525u + 1013904223u;
    return (Seed >> 8) % n;
  }
};

// Words, percentMarked in a hundred of them marked up in an inline element
// of the list.
template <std::size_t N>
std::string Words(TDraw& draw, int count, std::uint32_t percentMarked, const std::string (&inlines)[N]) {
  std::string text;
  for (int w = 0; w < count; ++w) {
    if (draw(100) < percentMarked) {
      const std::string& in = inlines[draw(N)];
      text += "<" + in + ">word</" + in + "> ";
    } else {
      text += "word ";
    }
  }
  return text;
}

// Appends chapters of sections, each of the given number of blocks (block
// appends one), until the document holds 10 MB; then ends the book, writes
// it to the temporary folder under the name and returns its path.
template <class Block>
std::string WriteBookFile(std::string doc, int sections, int blocks, Block block, const char* name) {
  for (int c = 0; doc.size() < 10'000'000; ++c) {
    const std::string chapter = "c" + std::to_string(c);
    doc += "<chapter id=\"" + chapter + "\"><title>Chapter</title>\n";
    for (int s = 0; s < sections; ++s) {
      doc += "<section id=\"" + chapter + "s" + std::to_string(s) + "\"><title>Section</title>\n";
      for (int b = 0; b < blocks; ++b) block(doc);
      doc += "</section>\n";
    }
    doc += "</chapter>\n";
  }
  doc += "</book>\n";
  const std::string path = (std::filesystem::temp_directory_path() / name).string();
  std::ofstream(path, std::ios::binary) << doc;
  return path;
}

// The book-shaped document with a DTD of its own.
std::string WriteBook() {
  static std::string blocks[40], inlines[30];
  for (int i = 0; i < 40; ++i) blocks[i] = "block" + std::to_string(i);
  for (int i = 0; i < 30; ++i) inlines[i] = "inline" + std::to_string(i);
  auto joined = [](const auto& names) {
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
  TDraw draw{12345};
  auto block = [&](std::string& out) {
    const std::string& name = blocks[draw(40)];
    out += "<" + name + ">" + Words(draw, 10, 15, inlines) + "</" + name + ">\n";
  };
  return WriteBookFile(std::move(doc), 8, 12, block, "icxml-validate-bench-book.xml");
}

// The installed DocBook 4.5 DTD, or "" when there is none.
std::string DocBookDtd() {
  const char* path = "/usr/share/xml/docbook/schema/dtd/4.5/docbookx.dtd";
  return std::filesystem::exists(path) ? path : "";
}

// A DocBook book of paragraphs, lists, notes and examples with inline
// markup, naming the DTD by path.
std::string WriteDocBook(const std::string& dtd) {
  static const std::string inlines[] = {"emphasis", "literal", "command", "filename", "replaceable", "code"};
  TDraw draw{54321};
  auto text = [&] { return Words(draw, 12, 12, inlines); };
  auto block = [&](std::string& out) {
    switch (draw(10)) {
      case 0: case 1: case 2: out += "<para>" + text() + "</para>\n"; break;
      case 3: out += "<simpara>" + text() + "</simpara>\n"; break;
      case 4: out += "<note><para>" + text() + "</para></note>\n"; break;
      case 5:
      case 6: {
        const std::string list = draw(2) == 0 ? "itemizedlist" : "orderedlist";
        out += "<" + list + ">";
        for (int i = 0; i < 3; ++i) out += "<listitem><para>" + text() + "</para></listitem>";
        out += "</" + list + ">\n";
        break;
      }
      case 7: out += "<example><title>Example</title><programlisting>x = 1</programlisting></example>\n"; break;
      case 8: out += "<programlisting>ls -l</programlisting>\n"; break;
      default: out += "<screen>ls -l</screen>\n"; break;
    }
  };
  std::string doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE book PUBLIC \"-//OASIS//DTD DocBook XML V4.5//EN\" \"" + dtd +
                    "\">\n<book><title>Book</title>\n";
  return WriteBookFile(std::move(doc), 6, 10, block, "icxml-validate-bench-docbook.xml");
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
