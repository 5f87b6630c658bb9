/*
 * Creates attribute nodes and brings their values into final form: references expanded, white
 * space normalised. The value form given at construction decides whether NormalizeValue runs;
 * values already final take the copying paths and skip it. How spaces are treated depends on the
 * declared type, which is found through the parent element and the document's DTD.
 * ApplyDeclaredType therefore repeats the space rule on a finished value, without expanding
 * references a second time.
 */
#include "xml/Attr.h"

#include <new>
#include <utility>

#include "xml/DTDModel.h"
#include "xml/Document.h"
#include "xml/Errors.h"
#include "xml/References.h"
#include "xml/XMLStrings.h"

namespace icxml {

// The value is plain text, so it is escaped first: "a&b" is normalised as "a&amp;b" and comes back
// as "a&b" instead of being rejected.
TIcXMLAttr::TIcXMLAttr(std::string name, TIcXMLDocument* ownerDocument, const std::string& value)
    : TIcXMLAttr(std::move(name), ownerDocument, EscapeText(value), ValueForm::Plain) {}

TIcXMLAttr::TIcXMLAttr(std::string name, TIcXMLDocument* ownerDocument, std::string value, ValueForm form)
    : TIcXMLNode(std::move(name), ownerDocument, ntAttribute, NameRule::XMLName) {
  // The value must be stored first, because NormalizeValue reads it from the node.
  SetNodeValue(std::move(value));
  NormalizeUnlessCopy(form);
}

TIcXMLAttr::TIcXMLAttr(std::string_view name, TIcXMLDocument* ownerDocument, std::string_view value, ValueForm form,
                       NameRule rule)
    : TIcXMLNode(name, value, KeepValue{}, ownerDocument, ntAttribute, rule) {
  NormalizeUnlessCopy(form);
}

void TIcXMLAttr::NormalizeUnlessCopy(ValueForm form) {
  if (form != ValueForm::Copy) NormalizeValue();
}

// With nameChecked the name rule is Any instead of XMLName, so the caller must have checked the
// name already.
std::unique_ptr<TIcXMLAttr> TIcXMLAttr::CreateFromSource(std::string_view name, TIcXMLDocument* ownerDocument,
                                                         std::string_view value, TNodeArena* arena, bool nameChecked) {
  return MakeNode<TIcXMLAttr>(arena, name, ownerDocument, value, ValueForm::Source,
                              nameChecked ? NameRule::Any : NameRule::XMLName);
}

// Decides without knowing the declared type, so it refuses spaces that only non-CDATA types would
// change: "a b" passes, while " a", "a  b" and "a&amp;b" do not.
bool TIcXMLAttr::StaysAsWritten(std::string_view value) noexcept {
  if (value.empty()) return true;
  if (value.front() == ' ' || value.back() == ' ') return false;
  static constexpr TByteSet changes("\t\n\r&<");
  char previous = 0;
  for (char c : value) {
    if (changes.Has(c) || (c == ' ' && previous == ' ')) return false;
    previous = c;
  }
  return true;
}

// Nothing is expanded or checked in the value here, so it should be one that StaysAsWritten
// accepts.
std::unique_ptr<TIcXMLAttr> TIcXMLAttr::CreateAsWritten(std::string_view name, TIcXMLDocument* ownerDocument,
                                                        std::string_view value, TNodeArena* arena, bool nameChecked) {
  return MakeNode<TIcXMLAttr>(arena, name, ownerDocument, value, ValueForm::Copy,
                              nameChecked ? NameRule::Any : NameRule::XMLName);
}

TIcXMLAttr::TIcXMLAttr(std::string_view name, std::string_view keptValue, const LinkedInArena& links)
    : TIcXMLNode(name, keptValue, ntAttribute, links) {}

// Takes neither a name rule nor a value form: the name must be checked and the value final
// beforehand.
[[gnu::flatten]] TIcXMLAttr* TIcXMLAttr::AppendAsWrittenInArena(TNodeArena& arena, TIcContainer& element,
                                                                std::string_view name, std::string_view value) {
  // Kept text that a failure below leaves unused goes with the arena.
  const std::string_view kept(arena.KeepText(value), value.size());
  return element.ChildNodes().AppendMadeInArena<TIcXMLAttr>(
      arena, [&](void* block, const LinkedInArena& links) { return ::new (block) TIcXMLAttr(name, kept, links); });
}

// The value is already expanded, so it is copied; normalising "a & b" again would raise an error
// for the bare ampersand.
std::unique_ptr<TIcXMLNode> TIcXMLAttr::cloneNode() const {
  return MakeNode<TIcXMLAttr>(DocumentArena(), NodeName(), OwnerDocument(), NodeValue(), ValueForm::Copy);
}

// Any missing link in the lookup (parent, document, DTD, attribute list, definition) gives CDATA,
// so an attribute not yet attached to an element counts as CDATA.
std::uint8_t TIcXMLAttr::AttributeType() const {
  TIcXMLNode* parent = ParentNode();
  TIcXMLDocument* document = OwnerDocument();
  if (!parent || !document) return atCDATA;
  TIcDocumentType* docType = document->DocType();
  if (!docType) return atCDATA;
  TIcAttListDecl* attList = docType->FindAttListDecl(parent->NodeName());
  if (!attList) return atCDATA;
  TIcAttDef* definition = attList->FindAttDef(NodeName());
  return definition ? definition->AttType() : atCDATA;
}

// For a non-CDATA type "  a  b " becomes "a b", and a value of spaces alone becomes empty. Only
// spaces count: a tab that came from a character reference stays.
void TIcXMLAttr::ApplyDeclaredType() {
  const std::string& value = NodeValue();
  // The declaration is only looked up when the spaces would change: a
  // leading or trailing space, or a run of two.
  bool spacesChange = !value.empty() && (value.front() == ' ' || value.back() == ' ');
  for (std::size_t i = 1; !spacesChange && i < value.size(); ++i) spacesChange = value[i] == ' ' && value[i - 1] == ' ';
  if (!spacesChange || AttributeType() == atCDATA) return;
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out.push_back(c);
  }
  // Runs were reduced to one space above, so at most one is left at the end.
  if (!out.empty() && out.back() == ' ') out.pop_back();
  SetNodeValue(std::move(out));
}

void TIcXMLAttr::NormalizeValue() {
  const std::uint8_t type = AttributeType();
  const bool isCData = type == atCDATA;
  // Values of every other type lose their leading and trailing blanks and
  // keep one space of each run of white space.
  std::string trimmed = isCData ? std::string() : TrimFunc(NodeValue());
  const std::string& value = isCData ? NodeValue() : trimmed;
  // Most values hold nothing that changes: no reference, no "<", no white
  // space other than single spaces.
  static constexpr TByteSet changesCData("\t\n\r&<"), changesOther("\t\n\r &<");
  // A plain space counts as a change only for non-CDATA types, where it may belong to a run.
  if ((isCData ? changesCData : changesOther).FindIn(value) == std::string::npos) {
    if (!isCData) SetNodeValue(std::move(trimmed));
    return;
  }
  TStringBuffer out(100);
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (IsSpace(c)) {
      // A carriage return and line feed pair gives one space: "\r" already produced it.
      if (c == '\n' && i > 0 && value[i - 1] == '\r') continue;
      if (isCData || i == 0 || !IsSpace(value[i - 1])) out.AppendChar(' ');
    } else if (c == '&') {
      std::string name;
      // ScanReference leaves i on the reference's last character, and the loop's increment steps
      // past it.
      if (!ScanReference(value, i, name)) RaiseAtParserLine(msg::AttributeAmpersand);
      if (TrimsToEmpty(name)) RaiseAtParserLine(msg::EmptyReferenceName);
      std::unique_ptr<TIcCustomReference> reference = MakeReference(name, OwnerDocument());
      if (reference->ReferenceKind() == rkUnparsedEntity) throw EIcXMLParserError(msg::AttributeUnparsedEntity);
      if (reference->ReferenceKind() == rkExternalEntity) throw EIcXMLParserError(msg::AttributeExternalEntity);
      reference->Resolve();
      if (!reference->NodeValue().empty()) {
        // The replacement is appended whole and not scanned again, so a "<" from "&lt;" does not
        // reach the error below.
        out.AppendString(reference->NodeValue());
      } else {
        out.AppendChar('&');
        out.AppendString(name);
        out.AppendChar(';');
      }
    } else if (c == '<') {
      throw EIcXMLParserError(msg::AttributeLessThan);
    } else {
      out.AppendChar(c);
    }
  }
  // For CDATA, value refers to the node's own string, so it is replaced only after the loop has
  // read it.
  SetNodeValue(out.GetText());
}

}  // namespace icxml
