#pragma once
// The classes an application places and creates: the parser component and
// the document component. Both keep every behaviour of their bases; the
// parser adds Parse, which reports failure only through exceptions and
// leaves validation findings in Errors.
#include <string>

#include "xml/model/Document.h"
#include "xml/parse/XMLParser.h"

namespace icxml {

class TXMLDocument : public TIcXMLDocument {
public:
  TXMLDocument() = default;
};

class TXMLParser : public TIcXMLParser {
public:
  TXMLParser() = default;

  // Parses the file into document (cleared first). When document is null a
  // new TXMLDocument is created and returned in it; the caller owns it, also
  // when the parse raises. Well-formedness errors and files that cannot be
  // opened raise; validation findings (ValidateDocument set) are in Errors
  // and do not make the call fail.
  void Parse(const std::string& fileName, TXMLDocument*& document);
  // The same for a document of the base class.
  void Parse(const std::string& fileName, TIcXMLDocument*& document);
};

// Forwarding functions. Each returns null when there is no such element,
// and also when given null, so that walks can be chained:
//   for (auto* e = FirstChildElement(DocumentElement(doc)); e; e = NextSiblingElement(e))
TIcXMLElement* DocumentElement(const TIcXMLDocument* document);
TIcXMLElement* FirstChildElement(const TIcXMLElement* element);
TIcXMLElement* NextSiblingElement(const TIcXMLElement* element);

}  // namespace icxml
