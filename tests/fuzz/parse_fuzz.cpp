// Fuzz target: any bytes given to ParseStream, in document mode (lenient,
// strict with validation, and keeping the layout with validation, written as
// icxml format writes) and in entity mode, and to the DTD parser as an
// external subset; every document that parses is written out with the
// writers and the output parsed again, and every one validated while it was
// read is validated again afterwards, which must give the same findings in
// the same places. Only the library's own exceptions are
// an expected outcome; anything else (a crash, a sanitizer report, another
// exception, a hang) is a finding.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "rtl/Exceptions.h"
#include "rtl/Stream.h"
#include "xml/model/DTDModel.h"
#include "xml/parse/DTDParser.h"
#include "xml/model/Document.h"
#include "xml/write/DocumentWriter.h"
#include "xml/text/Errors.h"
#include "xml/parse/XMLParser.h"

namespace {

using TPlacedFindings = std::vector<std::tuple<std::string, std::int32_t, std::int32_t>>;

TPlacedFindings PlacedFindings(const icxml::TIcErrorsList& errors) {
  TPlacedFindings placed;
  for (int i = 0; i < errors.Count(); ++i)
    placed.emplace_back(errors.Item(i)->Message, errors.Item(i)->Line, errors.Item(i)->Column);
  return placed;
}

// Parses text; on success returns the document written out, else "".
std::string ParseOnce(const std::string& text, int variant) {
  icxml::TIcXMLParser parser;
  parser.RetrieveInternetURI = false;
  parser.StandardXML = variant == 1;
  parser.ValidateDocument = variant == 1 || variant == 3;
  parser.KeepLayout = variant == 3;
  if (variant == 2) parser.SetParseMode('e');
  icxml::writer::TWriteOptions options;
  if (variant == 3) options.Content = icxml::writer::TWriteOptions::TContent::KeepMixed;
  rtl::TStringStream input(text);
  icxml::TIcXMLDocument* raw = nullptr;
  std::unique_ptr<icxml::TIcXMLDocument> doc;
  std::string written;
  try {
    parser.ParseStream(input, raw);
    doc.reset(raw);
    if (parser.ValidateDocument) {
      // Checked as it was read, and walked now: one set of findings.
      const TPlacedFindings whileReading = PlacedFindings(parser.Errors);
      parser.ValidateDoc(doc.get());
      if (PlacedFindings(parser.Errors) != whileReading) __builtin_trap();
    }
    rtl::TStringStream output;
    icxml::WriteDocument(*doc, output, options);
    written = output.DataString();
  } catch (const rtl::Exception&) {
    doc.reset(raw);
  }
  if (doc) doc->AssignParser(nullptr);
  return written;
}

void ParseAsExternalSubset(const std::string& text) {
  icxml::TIcXMLParser settings;
  settings.RetrieveInternetURI = false;
  icxml::TIcXMLDocument doc;
  doc.AssignParser(&settings);
  doc.SetDocType(new icxml::TIcDocumentType("a", &doc));
  rtl::TStringStream input(text);
  icxml::TDTDParser dtd;
  try {
    dtd.ParseExternalSubset(input, &doc);
  } catch (const rtl::Exception&) {
  }
  doc.AssignParser(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string written = ParseOnce(text, 0);
  if (!written.empty()) ParseOnce(written, 0);
  ParseOnce(text, 1);
  ParseOnce(text, 2);
  written = ParseOnce(text, 3);
  if (!written.empty()) ParseOnce(written, 3);
  ParseAsExternalSubset(text);
  return 0;
}
