#pragma once
// Writing a whole document, and a document type's declarations on their own.
//
// A document is written as its XML declaration, made from the document's
// pseudo-attributes ("version", then "encoding" and "standalone" when
// present, then any others in the order they were read), followed by its
// members in order through their own writers: the document type
// declaration, comments and processing instructions, and the document
// element. Comments and processing instructions before the document element
// start lines of their own at the left margin; those after it follow its end
// tag directly, because a reader takes them only while no character data
// (not even a line break) comes between. The text ends with a line break.
// The document's parser settings apply as they do for every node writer
// (FormatedOutput; writing content needs a parser assigned), and so do the
// document's DTDSaveMode and SaveExternalFiles for the document type.
// The write options (Writers.h) choose the line break, how much layout is
// added inside the document element, whether an empty internal subset is
// written and whether the internal subset stays beside a reference to the
// external one; their defaults give the layout described here. They may
// also name an encoding to write in other than the document's (Encoding):
// the XML declaration then names it in place of the document's.
#include <string>

#include "rtl/Stream.h"
#include "xml/write/Writers.h"

namespace icxml {

class TIcXMLDocument;
class TIcDocumentType;

// The whole document. Output goes through one write buffer; what was
// written before an error still reaches the stream.
void WriteDocument(TIcXMLDocument& document, rtl::TStream& stream, const writer::TWriteOptions& options = {});

// Only the XML declaration ("<?xml ... ?>"), without a line break. On a
// write buffer that names an encoding, the declaration names that one.
void WriteXMLDeclaration(const TIcXMLDocument& document, rtl::TStream& stream);

// The declarations of the document type (both subsets, in the order read),
// each at the left margin: the text of an external DTD subset. Written in
// an encoding the options name, it begins with a text declaration naming it.
void WriteDTD(TIcDocumentType& docType, rtl::TStream& stream, const writer::TWriteOptions& options = {});

// The whole document into a new file (created or truncated).
void SaveDocumentToFile(TIcXMLDocument& document, const std::string& fileName);

}  // namespace icxml
