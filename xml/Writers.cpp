// The document-side writers: elements, attributes, character data and
// processing instructions. Line breaks go before tags; a tag that follows
// character data starts right after it, so mixed content stays on one line.
#include "xml/Writers.h"

#include <cstring>
#include <typeinfo>
#include <vector>

#include "xml/CharacterData.h"
#include "xml/Document.h"
#include "xml/Errors.h"
#include "xml/Settings.h"
#include "xml/XMLStrings.h"

namespace icxml {

namespace writer {

namespace {
// A line break and enough spaces for the usual indents, written as a prefix.
constexpr int SpacesChunk = 256;
const std::string NewLineSpaces = std::string(LineBreak) + std::string(SpacesChunk, ' ');
}  // namespace

void PutNewLine(rtl::TStream& stream, int count) {
  if (count < 0) count = 0;
  if (count <= SpacesChunk) {
    Put(stream, std::string_view(NewLineSpaces.data(), LineBreak.size() + static_cast<std::size_t>(count)));
    return;
  }
  Put(stream, std::string(LineBreak) + Indent(count));
}

TWriteBuffer::TWriteBuffer(rtl::TStream& target) : Target(target), Data(new char[Capacity]) {}

std::int64_t TWriteBuffer::Write(const void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  if (count > Capacity - Used) {
    Flush();
    if (count >= Capacity) return Target.Write(buffer, count);
  }
  std::memcpy(Data.get() + Used, buffer, static_cast<std::size_t>(count));
  Used += count;
  return count;
}

void TWriteBuffer::Flush() {
  if (Used == 0) return;
  const std::int64_t count = Used;
  Used = 0;
  Target.Write(Data.get(), count);
}

std::int64_t TWriteBuffer::Read(void* buffer, std::int64_t count) {
  Flush();
  return Target.Read(buffer, count);
}

std::int64_t TWriteBuffer::Seek(std::int64_t offset, rtl::SeekOrigin origin) {
  Flush();
  return Target.Seek(offset, origin);
}

void TWriteBuffer::SetSize(std::int64_t newSize) {
  Flush();
  Target.SetSize(newSize);
}

std::int64_t TWriteBuffer::Size() {
  Flush();
  return Target.Size();
}

bool LastWasText(const TIcXMLDocument* document) noexcept { return document && document->LastWasText(); }

void SetLastWasText(TIcXMLDocument* document, bool value) noexcept {
  if (document) document->SetLastWasText(value);
}

bool FormatedOutput(const TIcXMLDocument* document) {
  if (!document) throw EIcXMLParserError(msg::ParserNotAssigned);
  return document->GetParser().FormatedOutput;
}

}  // namespace writer

using writer::Put;

namespace {

// Writes text with "&" and then "<" (and, for attribute values, the double
// quote) replaced by their entities, in as few pieces as possible.
void PutEscaped(rtl::TStream& stream, const std::string& text, bool escapeQuote) {
  std::string escaped;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char* entity = c == '&' ? "&amp;" : c == '<' ? "&lt;" : (c == '"' && escapeQuote) ? "&quot;" : nullptr;
    if (!entity) continue;
    escaped.append(text, start, i - start);
    escaped += entity;
    start = i + 1;
  }
  if (start == 0) {
    Put(stream, text);
    return;
  }
  escaped.append(text, start, std::string::npos);
  Put(stream, escaped);
}

// The same straight into a write buffer, a run of plain text at a time.
void PutEscaped(writer::TWriteBuffer& buffer, const std::string& text, bool escapeQuote) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char* entity = c == '&' ? "&amp;" : c == '<' ? "&lt;" : (c == '"' && escapeQuote) ? "&quot;" : nullptr;
    if (!entity) continue;
    buffer.Append(std::string_view(text).substr(start, i - start));
    buffer.Append(entity);
    start = i + 1;
  }
  buffer.Append(std::string_view(text).substr(start));
}

// One piece to a stream (one write call), or into a write buffer.
void PutPiece(rtl::TStream& stream, std::string_view text) { Put(stream, text); }
void PutPiece(writer::TWriteBuffer& buffer, std::string_view text) { buffer.Append(text); }

template <class Sink>
void WriteAttribute(const TIcXMLAttr& attr, Sink& sink) {
  PutPiece(sink, " ");
  PutPiece(sink, attr.NodeName());
  PutPiece(sink, " = \"");
  PutEscaped(sink, attr.NodeValue(), true);
  PutPiece(sink, "\"");
  writer::SetLastWasText(attr.OwnerDocument(), false);
}

template <class Sink>
void WriteText(const TIcXMLText& text, Sink& sink) {
  PutEscaped(sink, text.NodeValue(), false);
  writer::SetLastWasText(text.OwnerDocument(), true);
}

bool IsContent(TIcNodeType type) {
  return type == ntElement || type == ntText || type == ntCData || type == ntComment ||
         type == ntProcessingInstruction;
}

// The opening of a CDATA section, comment or processing instruction: on a
// line of its own, one step deeper than the indent given, unless it follows
// character data.
void PutMarkupOpening(TIcXMLNode& node, rtl::TStream& stream, int indent, std::string_view opening) {
  TIcXMLDocument* document = node.OwnerDocument();
  const int depth = writer::FormatedOutput(document) ? indent + writer::IndentStep : indent;
  if (!writer::LastWasText(document)) writer::PutNewLine(stream, depth);
  Put(stream, opening);
}

}  // namespace

// ---------------------------------------------------------------------------
// Element

namespace {

struct OpenElement {
  TIcXMLElement* element;
  TIcXMLNode* next;  // the member to write next
  int indent;        // of the element's own tags
  int childIndent;   // of its members
};

// Writes the start tag and the attributes (the members of type attribute,
// in list order). When the element has content, writes ">" and returns
// true; otherwise closes it with "/>".
bool PutStartTag(TIcXMLElement& element, writer::TWriteBuffer& stream, int indent) {
  TIcXMLDocument* document = element.OwnerDocument();
  if (writer::LastWasText(document))
    stream.Append("<");
  else {
    writer::PutNewLine(stream, indent);
    stream.Append("<");
  }
  stream.Append(element.NodeName());
  // One pass finds both the attributes and whether there is content; it
  // ends as soon as both are known, so a long list of children is not
  // walked twice.
  int attributesLeft = element.ChildNodes().AttributeCount();
  bool hasContent = false;
  for (TIcXMLNode* n = element.ChildNodes().First(); n && (attributesLeft > 0 || !hasContent);
       n = n->NextSibling()) {
    if (n->NodeType() == ntAttribute) {
      --attributesLeft;
      // Plain attributes are written inline; a subclass keeps its own writer.
      if (typeid(*n) == typeid(TIcXMLAttr))
        WriteAttribute(static_cast<TIcXMLAttr&>(*n), stream);
      else
        n->WriteTo(stream, 0);
    }
    else if (!hasContent)
      hasContent = IsContent(n->NodeType());
  }
  if (!hasContent) {
    stream.Append("/>");
    writer::SetLastWasText(document, false);
    return false;
  }
  stream.Append(">");
  return true;
}

void PutEndTag(TIcXMLElement& element, writer::TWriteBuffer& stream, int indent) {
  TIcXMLDocument* document = element.OwnerDocument();
  if (writer::LastWasText(document))
    stream.Append("</");
  else {
    writer::PutNewLine(stream, indent);
    stream.Append("</");
  }
  stream.Append(element.NodeName());
  stream.Append(">");
  writer::SetLastWasText(document, false);
}

TIcXMLElement* AsElement(TIcXMLNode* node) {
  return node->NodeType() == ntElement ? dynamic_cast<TIcXMLElement*>(node) : nullptr;
}

// Writes the element and its content, keeping the elements whose end tags
// are still to come in a work list instead of recursing per level.
void WriteElementTree(TIcXMLElement& root, writer::TWriteBuffer& stream, int indent) {
  // The elements whose end tags are still to come, innermost last.
  std::vector<OpenElement> open;
  auto enter = [&](TIcXMLElement& element, int elementIndent) {
    if (!PutStartTag(element, stream, elementIndent)) return;
    const int step = writer::FormatedOutput(element.OwnerDocument()) ? writer::IndentStep : 0;
    open.push_back({&element, element.ChildNodes().First(), elementIndent, elementIndent + step});
  };
  enter(root, indent);
  while (!open.empty()) {
    OpenElement& top = open.back();
    TIcXMLNode* member = top.next;
    while (member && member->NodeType() == ntAttribute) member = member->NextSibling();
    if (!member) {
      PutEndTag(*top.element, stream, top.indent);
      open.pop_back();
      continue;
    }
    top.next = member->NextSibling();
    if (TIcXMLElement* child = AsElement(member))
      enter(*child, top.childIndent);  // may grow the work list: top is not used after this
    else if (typeid(*member) == typeid(TIcXMLText))
      WriteText(static_cast<TIcXMLText&>(*member), stream);
    else
      member->WriteTo(stream, top.childIndent);
  }
}

}  // namespace

void TIcXMLElement::WriteTo(rtl::TStream& stream, int indent) {
  if (auto* buffered = dynamic_cast<writer::TWriteBuffer*>(&stream)) {
    WriteElementTree(*this, *buffered, indent);
    return;
  }
  writer::TWriteBuffer buffered(stream);
  try {
    WriteElementTree(*this, buffered, indent);
  } catch (...) {
    buffered.Flush();
    throw;
  }
  buffered.Flush();
}

// ---------------------------------------------------------------------------
// Attribute, character data, processing instruction

void TIcXMLAttr::WriteTo(rtl::TStream& stream, int /*indent*/) { WriteAttribute(*this, stream); }

void TIcXMLText::WriteTo(rtl::TStream& stream, int /*indent*/) { WriteText(*this, stream); }

void TIcXMLCData::WriteTo(rtl::TStream& stream, int indent) {
  PutMarkupOpening(*this, stream, indent, "<![CDATA[");
  Put(stream, NodeValue());
  Put(stream, "]]>");
  writer::SetLastWasText(OwnerDocument(), false);
}

void TIcXMLComment::WriteTo(rtl::TStream& stream, int indent) {
  PutMarkupOpening(*this, stream, indent, "<!--");
  Put(stream, NodeValue());
  Put(stream, "-->");
  writer::SetLastWasText(OwnerDocument(), false);
}

void TIcXMLPi::WriteTo(rtl::TStream& stream, int indent) {
  PutMarkupOpening(*this, stream, indent, "<?");
  Put(stream, NodeName());
  if (!TrimFunc(NodeValue()).empty()) {
    Put(stream, " ");
    Put(stream, NodeValue());
  }
  Put(stream, "?>");
  writer::SetLastWasText(OwnerDocument(), false);
}

}  // namespace icxml
