#pragma once
// A document parsed from text by a parser with the default settings, kept
// after the parser is gone. For the XML library's tests (header only: the
// other tests do not link the library).
#include <memory>
#include <string>

#include "rtl/Stream.h"
#include "xml/model/Document.h"
#include "xml/parse/XMLParser.h"

namespace testing_support {

inline std::unique_ptr<icxml::TIcXMLDocument> ParsedText(const std::string& text) {
  icxml::TIcXMLParser parser;
  rtl::TStringStream stream(text);
  icxml::TIcXMLDocument* doc = nullptr;
  parser.ParseStream(stream, doc);
  std::unique_ptr<icxml::TIcXMLDocument> owned(doc);
  owned->AssignParser(nullptr);
  return owned;
}

}  // namespace testing_support
