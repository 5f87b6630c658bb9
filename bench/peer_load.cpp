// One peer parse per process, for bench/process_bench.sh: the whole-process
// cost (start-up, reading the file, building the tree, freeing it, exit) of
// the peer libraries, measured the same way as `icxml check` and
// `icxml validate`.
//
//   peer_load pugixml FILE        load into a pugixml document (default options)
//   peer_load libxml2 FILE        xmlCtxtReadFile without options
//   peer_load libxml2-valid FILE  xmlCtxtReadFile with XML_PARSE_DTDVALID | XML_PARSE_NOENT
//   peer_load --peers             the peers this build was linked with, one a line
//
// Exit status: 0 on success, 1 when libxml2-valid finds the document invalid,
// 2 when the document is not well-formed, cannot be read, or the peer is
// unknown or was not found at build time. Errors go to standard error.
#include <cstdio>
#include <cstring>

#if IC_PEER_PUGIXML
#include <pugixml.hpp>
#endif
#if IC_PEER_LIBXML2
#include <libxml/parser.h>
#endif

namespace {

constexpr int ExitOk = 0;
constexpr int ExitInvalid = 1;
constexpr int ExitError = 2;

#if IC_PEER_PUGIXML
int LoadPugixml(const char* path) {
  pugi::xml_document doc;
  const pugi::xml_parse_result result = doc.load_file(path);
  if (!result) {
    std::fprintf(stderr, "%s: offset %lld: %s\n", path, static_cast<long long>(result.offset),
                 result.description());
    return ExitError;
  }
  return ExitOk;
}
#endif

#if IC_PEER_LIBXML2
int LoadLibxml2(const char* path, bool validate) {
  xmlInitParser();
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (ctxt == nullptr) {
    std::fprintf(stderr, "%s: libxml2: out of memory\n", path);
    return ExitError;
  }
  const int options = validate ? XML_PARSE_DTDVALID | XML_PARSE_NOENT : 0;
  xmlDocPtr doc = xmlCtxtReadFile(ctxt, path, nullptr, options);
  int status = ExitOk;
  if (doc == nullptr || !ctxt->wellFormed)
    status = ExitError;  // libxml2 has already reported the error
  else if (validate && !ctxt->valid)
    status = ExitInvalid;
  xmlFreeDoc(doc);
  xmlFreeParserCtxt(ctxt);
  xmlCleanupParser();
  return status;
}
#endif

void PrintPeers() {
#if IC_PEER_PUGIXML
  std::puts("pugixml");
#endif
#if IC_PEER_LIBXML2
  std::puts("libxml2");
  std::puts("libxml2-valid");
#endif
}

int Usage() {
  std::fputs("usage: peer_load pugixml|libxml2|libxml2-valid FILE\n       peer_load --peers\n", stderr);
  return ExitError;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--peers") == 0) {
    PrintPeers();
    return ExitOk;
  }
  if (argc != 3) return Usage();
  const char* peer = argv[1];
  const char* path = argv[2];
#if IC_PEER_PUGIXML
  if (std::strcmp(peer, "pugixml") == 0) return LoadPugixml(path);
#endif
#if IC_PEER_LIBXML2
  if (std::strcmp(peer, "libxml2") == 0) return LoadLibxml2(path, false);
  if (std::strcmp(peer, "libxml2-valid") == 0) return LoadLibxml2(path, true);
#endif
  if (std::strcmp(peer, "pugixml") == 0 || std::strcmp(peer, "libxml2") == 0 ||
      std::strcmp(peer, "libxml2-valid") == 0) {
    std::fprintf(stderr, "peer_load: %s was not found when this program was built\n", peer);
    return ExitError;
  }
  return Usage();
}
