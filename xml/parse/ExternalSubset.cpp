// Reading a document type's external subset with the DTD parser.
#include "rtl/Stream.h"
#include "xml/model/DTDModel.h"
#include "xml/parse/DTDParser.h"
#include "xml/text/Errors.h"
#include "xml/model/Settings.h"

namespace icxml {

void TIcDocumentType::LoadExternal() {
  rtl::TStringStream subset;
  FExternalSubsetMissing = !OpenExternal(subset);
  if (FExternalSubsetMissing) return;  // OnFileNotFound has been told where it applies

  // Declarations read from the subset resolve their relative system
  // identifiers against the subset's own location.
  struct ReadingSubset {
    bool& Flag;
    explicit ReadingSubset(bool& flag) : Flag(flag) { Flag = true; }
    ~ReadingSubset() { Flag = false; }
  } reading(FReadingExternalSubset);

  TDTDParser parser;
  parser.SourceName = ResolvedLocation();
  try {
    parser.ParseExternalSubset(subset, OwnerDocument());
  } catch (const EIcXMLParserError& e) {
    // In the document, the error belongs to the document type declaration
    // that names the subset (read once the internal subset has been); one
    // made in code has no place, and the parser's line stands for it.
    const std::int32_t outerLine = SourcePosition().Line != 0 ? SourcePosition().Line : Settings().CurrentLine();
    throw EIcXMLParserError(e.message(), e.SourceName, outerLine, e.Line);
  }
}

}  // namespace icxml
