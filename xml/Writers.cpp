// The document-side writers: elements, attributes, character data and
// processing instructions. Line breaks go before tags; a tag that follows
// character data starts right after it, so mixed content stays on one line.
#include "xml/Writers.h"

#include <vector>

#include "xml/CharacterData.h"
#include "xml/Document.h"
#include "xml/Errors.h"
#include "xml/Settings.h"
#include "xml/XMLStrings.h"

namespace icxml {

namespace writer {

namespace {
constexpr int SpacesChunk = 256;
const std::string Spaces(SpacesChunk, ' ');
const std::string NewLineSpaces = std::string(LineBreak) + Spaces;
}  // namespace

void PutIndent(rtl::TStream& stream, int count) {
  if (count <= 0) {
    Put(stream, std::string_view());
    return;
  }
  if (count <= SpacesChunk) {
    Put(stream, std::string_view(Spaces.data(), static_cast<std::size_t>(count)));
    return;
  }
  Put(stream, Indent(count));
}

void PutNewLine(rtl::TStream& stream, int count) {
  if (count < 0) count = 0;
  if (count <= SpacesChunk) {
    Put(stream, std::string_view(NewLineSpaces.data(), LineBreak.size() + static_cast<std::size_t>(count)));
    return;
  }
  Put(stream, std::string(LineBreak) + Indent(count));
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

// Writes the start tag and the attributes. When the element has content,
// writes ">" and returns true; otherwise closes it with "/>".
bool PutStartTag(TIcXMLElement& element, rtl::TStream& stream, int indent) {
  TIcXMLDocument* document = element.OwnerDocument();
  if (writer::LastWasText(document))
    Put(stream, "<");
  else {
    writer::PutNewLine(stream, indent);
    Put(stream, "<");
  }
  Put(stream, element.NodeName());
  for (TIcXMLNode* a = element.FirstAttribute(); a; a = a->NextOfSameType()) a->WriteTo(stream, 0);
  bool hasContent = false;
  for (TIcXMLNode* n = element.ChildNodes().First(); n && !hasContent; n = n->NextSibling())
    hasContent = IsContent(n->NodeType());
  if (!hasContent) {
    Put(stream, "/>");
    writer::SetLastWasText(document, false);
    return false;
  }
  Put(stream, ">");
  return true;
}

void PutEndTag(TIcXMLElement& element, rtl::TStream& stream, int indent) {
  TIcXMLDocument* document = element.OwnerDocument();
  if (writer::LastWasText(document))
    Put(stream, "</");
  else {
    writer::PutNewLine(stream, indent);
    Put(stream, "</");
  }
  Put(stream, element.NodeName());
  Put(stream, ">");
  writer::SetLastWasText(document, false);
}

TIcXMLElement* AsElement(TIcXMLNode* node) {
  return node->NodeType() == ntElement ? dynamic_cast<TIcXMLElement*>(node) : nullptr;
}

}  // namespace

void TIcXMLElement::WriteTo(rtl::TStream& stream, int indent) {
  // The elements whose end tags are still to come, innermost last.
  std::vector<OpenElement> open;
  auto enter = [&](TIcXMLElement& element, int elementIndent) {
    if (!PutStartTag(element, stream, elementIndent)) return;
    const int step = writer::FormatedOutput(element.OwnerDocument()) ? writer::IndentStep : 0;
    open.push_back({&element, element.ChildNodes().First(), elementIndent, elementIndent + step});
  };
  enter(*this, indent);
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
    else
      member->WriteTo(stream, top.childIndent);
  }
}

// ---------------------------------------------------------------------------
// Attribute, character data, processing instruction

void TIcXMLAttr::WriteTo(rtl::TStream& stream, int /*indent*/) {
  Put(stream, " ");
  Put(stream, NodeName());
  Put(stream, " = \"");
  PutEscaped(stream, NodeValue(), true);
  Put(stream, "\"");
  writer::SetLastWasText(OwnerDocument(), false);
}

void TIcXMLText::WriteTo(rtl::TStream& stream, int /*indent*/) {
  PutEscaped(stream, NodeValue(), false);
  writer::SetLastWasText(OwnerDocument(), true);
}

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
