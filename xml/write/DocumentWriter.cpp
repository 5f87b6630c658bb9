#include "xml/write/DocumentWriter.h"

#include <string_view>

#include "rtl/HandleStream.h"
#include "xml/model/DTDModel.h"
#include "xml/model/Document.h"
#include "xml/model/Settings.h"
#include "xml/write/Writers.h"
#include "xml/text/XMLStrings.h"

namespace icxml {

namespace {

// The pseudo-attributes written first, in this order; any others follow
// in the order the document holds them.
constexpr std::string_view LeadingPseudoAttributes[] = {"version", "encoding", "standalone"};

bool IsLeadingPseudoAttribute(std::string_view name) {
  for (std::string_view leading : LeadingPseudoAttributes)
    if (TextEquals(name, std::string(leading))) return true;
  return false;
}

// ' name="value"' with the characters that would end or change the value
// written as entities.
void PutPseudoAttribute(rtl::TStream& stream, std::string_view name, std::string_view value) {
  std::string piece = " " + std::string(name) + "=\"";
  for (char c : value) {
    const std::string entity = (c == '&' || c == '<' || c == '"') ? CharEntity(c) : std::string();
    if (entity.empty())
      piece += c;
    else
      piece += entity;
  }
  piece += '"';
  writer::Put(stream, piece);
}

// The document's pseudo-attribute in the write's encoding.
void PutPseudoAttribute(rtl::TStream& stream, const TIcXMLNode& attr) {
  PutPseudoAttribute(stream, writer::Encoded(stream, attr, attr.NodeName(), writer::TTextPlace::Name),
                     writer::Encoded(stream, attr, attr.NodeValue(), writer::TTextPlace::Literal));
}

bool IsMarkupOutsideElements(TIcNodeType type) { return type == ntComment || type == ntProcessingInstruction; }

// The indent that puts a comment or processing instruction, which its writer
// places one step deeper in formatted output, at the left margin.
int MarginIndent(const TIcXMLDocument& document) {
  const TIcParserSettings* parser = document.Parser();
  return parser && parser->FormatedOutput ? -writer::IndentStep : 0;
}

// Hands what the buffer holds to its target when the write ends, also when
// it ends with an error.
struct FlushOnExit {
  writer::TWriteBuffer& Buffer;
  ~FlushOnExit() {
    try {
      Buffer.Flush();
    } catch (...) {
      // The error that ended the write is the one to report.
    }
  }
};

}  // namespace

void WriteXMLDeclaration(const TIcXMLDocument& document, rtl::TStream& stream) {
  writer::Put(stream, "<?xml");
  const TIcNodeList& members = document.ChildNodes();
  // A write in another encoding names it, in place of the document's.
  const writer::TTranscoder* transcoder = writer::TranscoderOf(stream);
  for (std::string_view leading : LeadingPseudoAttributes) {
    if (transcoder && leading == "encoding")
      PutPseudoAttribute(stream, leading, transcoder->Target().Name());
    else if (const TIcXMLNode* attr = members.getNamedItem(std::string(leading), ntAttribute))
      PutPseudoAttribute(stream, *attr);
  }
  for (const TIcXMLNode* m = members.First(); m; m = m->NextSibling())
    if (m->NodeType() == ntAttribute && !IsLeadingPseudoAttribute(m->NodeName())) PutPseudoAttribute(stream, *m);
  writer::Put(stream, "?>");
}

void WriteDocument(TIcXMLDocument& document, rtl::TStream& stream, const writer::TWriteOptions& options) {
  writer::TWriteBuffer buffer(stream, options);
  FlushOnExit flush{buffer};

  WriteXMLDeclaration(document, buffer);
  document.SetLastWasText(false);
  const int marginIndent = MarginIndent(document);
  bool afterDocumentElement = false;
  for (TIcXMLNode* m = document.ChildNodes().First(); m; m = m->NextSibling()) {
    switch (m->NodeType()) {
      case ntAttribute: break;  // in the declaration
      case ntDocumentType:
        // The declaration starts where it is written and ends its own line.
        writer::PutLineBreak(buffer);
        m->WriteTo(buffer, 0);
        break;
      case ntElement:
        m->WriteTo(buffer, 0);
        afterDocumentElement = true;
        break;
      default:
        // A reader takes comments and instructions after the document
        // element only while no character data comes between: they follow
        // it directly, with no line break.
        if (afterDocumentElement) document.SetLastWasText(true);
        m->WriteTo(buffer, IsMarkupOutsideElements(m->NodeType()) ? marginIndent : 0);
        break;
    }
  }
  writer::PutLineBreak(buffer);
}

void WriteDTD(TIcDocumentType& docType, rtl::TStream& stream, const writer::TWriteOptions& options) {
  writer::TWriteBuffer buffer(stream, options);
  FlushOnExit flush{buffer};

  writer::PutTextDeclaration(buffer);
  TIcXMLDocument* document = docType.OwnerDocument();
  if (document) document->SetLastWasText(false);
  const int marginIndent = document ? MarginIndent(*document) : 0;
  bool atLineStart = true;
  for (TIcXMLNode* d = docType.Declarations().First(); d; d = d->NextSibling()) {
    if (IsMarkupOutsideElements(d->NodeType())) {
      // Comments and instructions start their own line and end without a
      // line break; the declaration after them needs one.
      d->WriteTo(buffer, marginIndent);
      atLineStart = false;
    } else {
      if (!atLineStart) writer::PutLineBreak(buffer);
      d->WriteTo(buffer, 0);  // ends with a line break
      atLineStart = true;
    }
  }
  if (!atLineStart) writer::PutLineBreak(buffer);
}

void SaveDocumentToFile(TIcXMLDocument& document, const std::string& fileName) {
  rtl::TFileStream file(fileName, rtl::TFileStream::Mode::Create);
  WriteDocument(document, file);
}

}  // namespace icxml
