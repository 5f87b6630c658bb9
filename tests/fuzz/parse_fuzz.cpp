// Fuzz target: any bytes given to ParseStream, in document mode (lenient and
// strict, with validation) and in entity mode, and every document that
// parses is written back out. Only the library's own exceptions are an
// expected outcome; anything else (a crash, a sanitizer report, another
// exception, a hang) is a finding.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "rtl/Exceptions.h"
#include "rtl/Stream.h"
#include "xml/Document.h"
#include "xml/XMLParser.h"

namespace {

void ParseOnce(const std::string& text, int variant) {
  icxml::TIcXMLParser parser;
  parser.RetrieveInternetURI = false;
  parser.StandardXML = variant == 1;
  parser.ValidateDocument = variant == 1;
  if (variant == 2) parser.SetParseMode('e');
  rtl::TStringStream input(text);
  icxml::TIcXMLDocument* raw = nullptr;
  std::unique_ptr<icxml::TIcXMLDocument> doc;
  try {
    parser.ParseStream(input, raw);
    doc.reset(raw);
    rtl::TStringStream output;
    doc->WriteTo(output, 0);
  } catch (const rtl::Exception&) {
    doc.reset(raw);
  }
  if (doc) doc->AssignParser(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  for (int variant = 0; variant < 3; ++variant) ParseOnce(text, variant);
  return 0;
}
