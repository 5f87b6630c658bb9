#include "xml/CharacterData.h"

#include "xml/DTDModel.h"
#include "xml/Document.h"
#include "xml/Entities.h"
#include "xml/Errors.h"
#include "xml/References.h"
#include "xml/XMLParser.h"
#include "xml/XMLStrings.h"

namespace icxml {

// ---------------------------------------------------------------------------
// TIcCharacterData

TIcCharacterData::TIcCharacterData(std::string&& data, TIcXMLDocument* ownerDocument, TIcNodeType nodeType)
    : TIcXMLNode(std::string(), ownerDocument, nodeType) {
  SetNodeValue(std::move(data));
}

TIcCharacterData::TIcCharacterData(std::string_view data, TIcXMLDocument* ownerDocument, TIcNodeType nodeType)
    : TIcXMLNode(std::string_view(), data, KeepValue{}, ownerDocument, nodeType, NameRule::Any) {}

std::string TIcCharacterData::getData() const { return NodeValue(); }

int TIcCharacterData::getLength() const { return LengthFunc(NodeValue()); }

namespace {
bool ValidOffset(std::int32_t offset, int length) { return offset >= 0 && offset < length; }
}  // namespace

std::string TIcCharacterData::substring(std::int32_t offset, std::int32_t count) const {
  if (!ValidOffset(offset, getLength()) || count < 0) throw EIcDOMException(dom::INDEX_SIZE_ERR, dommsg::SubstringRange);
  return NodeValue().substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(count));
}

void TIcCharacterData::appendData(const std::string& text) { SetNodeValue(NodeValue() + text); }

void TIcCharacterData::insertData(std::int32_t offset, const std::string& text) {
  if (!ValidOffset(offset, getLength())) throw EIcDOMException(dom::INDEX_SIZE_ERR, dommsg::InsertDataOffset);
  std::string value = NodeValue();
  value.insert(static_cast<std::size_t>(offset), text);
  SetNodeValue(std::move(value));
}

void TIcCharacterData::deleteData(std::int32_t offset, std::int32_t count) {
  if (!ValidOffset(offset, getLength()) || count < 0)
    throw EIcDOMException(dom::INDEX_SIZE_ERR, dommsg::DeleteDataRange);
  std::string value = NodeValue();
  value.erase(static_cast<std::size_t>(offset), static_cast<std::size_t>(count));
  SetNodeValue(std::move(value));
}

void TIcCharacterData::replaceData(std::int32_t offset, std::int32_t count, const std::string& text) {
  deleteData(offset, count);
  insertData(offset, text);
}

// ---------------------------------------------------------------------------
// TIcXMLText

TIcXMLText::TIcXMLText(std::string data, TIcXMLDocument* ownerDocument)
    : TIcCharacterData(std::move(data), ownerDocument, ntText) {}

TIcXMLText::TIcXMLText(std::string_view data, TIcXMLDocument* ownerDocument, CopyOf)
    : TIcCharacterData(data, ownerDocument, ntText) {}

TIcXMLText::TIcXMLText(std::string&& data, TIcXMLDocument* ownerDocument, TIcNodeType nodeType)
    : TIcCharacterData(std::move(data), ownerDocument, nodeType) {}

std::unique_ptr<TIcXMLNode> TIcXMLText::cloneNode() const {
  return MakeNode<TIcXMLText>(DocumentArena(), NodeValue(), OwnerDocument());
}

namespace {

// Joins the nodes of a replacement text that carries markup to element.
// While the document's parser is parsing, each text is parsed once: the
// fragment is kept, later references copy its nodes, and each charges the
// expansion budget what the first parse of the text charged (nested
// references included), so the limits hold as if it were parsed again.
void MergeMarkup(TIcGEntityReference& reference, TIcXMLElement& element, const std::string& text) {
  TIcXMLDocument* document = reference.OwnerDocument();
  auto* parser = document ? dynamic_cast<TIcXMLParser*>(document->Parser()) : nullptr;
  TEntityExpansionBudget* budget = ExpansionBudgetOf(document);
  TIcXMLParser::TParsedReplacement* kept = parser ? parser->ParsedReplacement(text) : nullptr;
  std::unique_ptr<TIcXMLDocument> fragment;
  if (kept) {
    if (budget && kept->Charged > 0) budget->Charge(kept->Charged, reference.NodeName());
  } else {
    const std::int64_t before = budget ? budget->Produced() : 0;
    reference.SetNodeValue(text);  // the text the parse reads
    reference.ParseReplacementText(fragment);
    const std::int64_t charged = budget ? budget->Produced() - before : 0;
    if (parser) kept = parser->KeepParsedReplacement(text, fragment, charged);
  }
  TIcXMLDocument& source = kept ? *kept->Fragment : *fragment;
  if (TIcXMLElement* root = source.DocumentElement()) element.MergeContent(*root);
}

bool HoldsMarkup(const std::string& text) {
  return text.find('<') != std::string::npos && text.find('>') != std::string::npos;
}

// The declaration of an internal parsed general entity whose replacement
// text goes into character data exactly as declared: it holds no reference,
// no "<" and no white space other than spaces (which expansion would turn
// into spaces). Nil for any other name.
TIcGEntityDecl* PlainTextEntity(TIcDocumentType& docType, std::string_view name) {
  auto* general = dynamic_cast<TIcGEntityDecl*>(docType.FindEntityDecl(name));
  if (!general || !general->IsInternal() || general->IsUnparsed()) return nullptr;
  static constexpr TByteSet changes("\t\n\r&<");
  return changes.FindIn(general->NodeValue()) == std::string::npos ? general : nullptr;
}

// Text that follows merged markup, already expanded: a node of its own at
// the end of the element, unless it is only white space, which the tree
// does not keep.
void AppendTextAfterMarkup(TIcXMLElement& element, std::string text) {
  if (TrimsToEmpty(text)) return;
  std::unique_ptr<TIcXMLText> node = MakeNode<TIcXMLText>(element.Arena(), std::move(text), element.OwnerDocument());
  element.ChildNodes().setNamedItem(node.get());
  node.release();
}

}  // namespace

void TIcXMLText::NormalizeValue() {
  // Read where it lies: the value is replaced only at the end.
  const std::string_view value = NodeValueView();
  std::size_t amp = value.find('&');
  if (amp == std::string::npos) return;  // nothing to expand
  TIcXMLDocument* document = OwnerDocument();
  TIcDocumentType* docType = document ? document->DocType() : nullptr;
  std::string out;  // the text of the node being filled
  out.reserve(value.size());
  // Once markup has been merged after this node, its own text is the text
  // before that markup, and the text after it goes into a new node behind it.
  bool merged = false;
  std::string ownText;
  std::size_t from = 0;
  std::string_view name;
  while (amp != std::string::npos) {
    // The text up to the reference goes across in one piece.
    out.append(value, from, amp - from);
    std::size_t i = amp;
    if (!ScanReference(value, i, name)) RaiseAtParserLine(msg::TextAmpersand);
    from = i + 1;
    amp = value.find('&', from);
    if (TrimsToEmpty(name)) RaiseAtParserLine(msg::EmptyReferenceName);
    // Character references and undeclared predefined entities need no
    // reference object: their text is known here.
    if (name[0] == '#') {
      out.push_back(TIcCharReference::CharacterOf(name, document));
      continue;
    }
    if (const char* text = PredefinedEntityText(name); text && (!docType || !docType->FindEntityDecl(name))) {
      out.append(text);
      continue;
    }
    // Most references in content name plain text: no reference object is
    // needed, only the expansion's checks and its charge.
    if (docType) {
      if (TIcGEntityDecl* plain = PlainTextEntity(*docType, name)) {
        TEntityExpansionScope scope(*plain, ExpansionBudgetOf(document));
        out.append(plain->NodeValue());
        continue;
      }
    }
    std::unique_ptr<TIcCustomReference> reference = MakeReference(std::string(name), document);
    if (reference->ReferenceKind() == rkUnparsedEntity) throw EIcXMLParserError(msg::TextUnparsedEntity);
    if (!reference->Resolve()) {
      out.push_back('&');
      out.append(name);
      out.push_back(';');
      continue;
    }
    const std::string& replacement = reference->NodeValue();
    auto* general = dynamic_cast<TIcGEntityReference*>(reference.get());
    auto* element = ParentNode() && ParentNode()->NodeType() == ntElement ? dynamic_cast<TIcXMLElement*>(ParentNode())
                                                                          : nullptr;
    // The expansion holds markup only if the text for the parse does (the
    // expansion also turns escaped "<" into markup); the cheap test first.
    if (general && element && HoldsMarkup(replacement)) {
      std::string scratch;
      const std::string* markup = general->MarkupText(scratch);
      if (markup && HoldsMarkup(*markup)) {
        // The replacement text is element content: parsed into a fragment,
        // its nodes join the element after the text before the reference.
        if (!merged) {
          ownText = std::move(out);
          merged = true;
        } else {
          AppendTextAfterMarkup(*element, std::move(out));
        }
        out.clear();
        MergeMarkup(*general, *element, *markup);
        continue;
      }
    }
    // Character data, also outside an element, where there is nothing to
    // merge markup into.
    out.append(replacement);
  }
  out.append(value, from, std::string::npos);
  if (!merged) {
    KeepNodeValue(out);
    return;
  }
  TIcXMLElement* element = static_cast<TIcXMLElement*>(ParentNode());
  KeepNodeValue(ownText);  // value is not read any more
  AppendTextAfterMarkup(*element, std::move(out));
}

// ---------------------------------------------------------------------------
// TIcXMLCData

TIcXMLCData::TIcXMLCData(std::string data, TIcXMLDocument* ownerDocument)
    : TIcXMLText(std::move(data), ownerDocument, ntCData) {}

std::unique_ptr<TIcXMLNode> TIcXMLCData::cloneNode() const {
  return MakeNode<TIcXMLCData>(DocumentArena(), NodeValue(), OwnerDocument());
}

// ---------------------------------------------------------------------------
// TIcXMLComment

// Escaping the text and expanding the five references that makes gives the
// text back unchanged; the value is therefore the text itself.
TIcXMLComment::TIcXMLComment(std::string data, TIcXMLDocument* ownerDocument)
    : TIcXMLText(std::move(data), ownerDocument, ntComment) {}

std::unique_ptr<TIcXMLNode> TIcXMLComment::cloneNode() const {
  return MakeNode<TIcXMLComment>(DocumentArena(), NodeValue(), OwnerDocument());
}

// ---------------------------------------------------------------------------
// TIcXMLPi

namespace {

std::string CheckedTarget(std::string target) {
  if (!IsPITarget(target)) throw EIcDOMException(dom::INVALID_CHARACTER_ERR, dommsg::InvalidPITarget);
  return target;
}

// Tab, carriage return and line feed become spaces, a carriage return and
// line feed pair one space; everything else is kept.
std::string NormalizedPIData(const std::string& data) {
  std::string out;
  out.reserve(data.size());
  for (std::size_t i = 0; i < data.size(); ++i) {
    const char c = data[i];
    if (c == '\n') {
      if (i == 0 || data[i - 1] != '\r') out += ' ';
    } else if (c == '\t' || c == '\r') {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

// The data is taken as plain text: escaping it and running the base
// normaliser over the result expands exactly the references the escaping
// made, so only the white-space rule changes it.
TIcXMLPi::TIcXMLPi(std::string target, TIcXMLDocument* ownerDocument, const std::string& data)
    : TIcXMLNode(CheckedTarget(std::move(target)), ownerDocument, ntProcessingInstruction, NameRule::XMLName) {
  SetNodeValue(NormalizedPIData(data));
}

TIcXMLPi::TIcXMLPi(CopyTag, const TIcXMLPi& source)
    : TIcXMLNode(std::string(source.NodeName()), source.OwnerDocument(), ntProcessingInstruction, NameRule::XMLName) {
  SetNodeValue(source.NodeValue());
}

std::unique_ptr<TIcXMLNode> TIcXMLPi::cloneNode() const {
  return MakeNode<TIcXMLPi>(DocumentArena(), CopyTag{}, *this);
}

}  // namespace icxml
