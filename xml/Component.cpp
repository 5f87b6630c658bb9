/*
 * Both Parse overloads end in ParseFile, and the free functions test for null before forwarding to
 * the member of the same name.
 */
#include "xml/Component.h"

namespace icxml {

void TXMLParser::Parse(const std::string& fileName, TXMLDocument*& document) {
  // Assigned before parsing starts, so an exception from ParseFile still leaves the caller holding
  // it.
  if (!document) document = new TXMLDocument();
  // A TXMLDocument*& cannot bind to a TIcXMLDocument*&, hence the separate base pointer.
  TIcXMLDocument* target = document;
  ParseFile(fileName, target);
}

void TXMLParser::Parse(const std::string& fileName, TIcXMLDocument*& document) {
  // The Boolean result only repeats what Errors holds.
  static_cast<void>(ParseFile(fileName, document));
}

TIcXMLElement* DocumentElement(const TIcXMLDocument* document) {
  return document ? document->DocumentElement() : nullptr;
}

TIcXMLElement* FirstChildElement(const TIcXMLElement* element) {
  return element ? element->FirstChildElement() : nullptr;
}

TIcXMLElement* NextSiblingElement(const TIcXMLElement* element) {
  return element ? element->NextSiblingElement() : nullptr;
}

}  // namespace icxml
