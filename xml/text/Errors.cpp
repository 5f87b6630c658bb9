/*
 * Fills in the position fields of parser errors and stores validation findings, which the list
 * owns and hands back as plain pointers.
 */
#include "xml/text/Errors.h"

namespace icxml {

EIcXMLParserError::EIcXMLParserError(const std::string& message) : rtl::Exception(message) {}

EIcXMLParserError::EIcXMLParserError(const std::string& message, std::int32_t line)
    : rtl::Exception(message), Line(line) {}

EIcXMLParserError::EIcXMLParserError(const std::string& message, const std::string& sourceName, std::int32_t line)
    : rtl::Exception(message), Line(line), SourceName(sourceName) {}

// The outer line comes before the inner one. Both have the same type, so swapped arguments would
// compile unnoticed.
EIcXMLParserError::EIcXMLParserError(const std::string& message, const std::string& sourceName,
                                     std::int32_t outerLine, std::int32_t innerLine)
    : rtl::Exception(message), Line(innerLine), OuterLine(outerLine), SourceName(sourceName) {}

// The returned pointer survives later additions, since growing the vector moves only the owning
// pointers; Clear or the list's destruction ends it.
TIcError* TIcErrorsList::Add(std::unique_ptr<TIcError> error) {
  Items.push_back(std::move(error));
  return Items.back().get();
}

// The finding starts with line and column 0 and no source name; the returned pointer lets the
// caller set them.
TIcError* TIcErrorsList::Add(std::string message, TIcXMLNode* node) {
  return Add(std::make_unique<TIcError>(std::move(message), node));
}

}  // namespace icxml
