#include "xml/model/CharacterData.h"

#include "xml/model/DTDModel.h"
#include "xml/model/Document.h"
#include "xml/model/Entities.h"
#include "xml/text/Errors.h"
#include "xml/model/References.h"
#include "xml/model/ValueExpansion.h"
#include "xml/model/ParseState.h"
#include "xml/text/XMLStrings.h"

namespace icxml {

// ---------------------------------------------------------------------------
// TIcCharacterData

TIcCharacterData::TIcCharacterData(std::string_view data, TIcXMLDocument* ownerDocument, TIcNodeType nodeType)
    : TIcXMLNode(std::string_view(), ownerDocument, nodeType, NameRule::Any, data) {}

std::string TIcCharacterData::getData() const { return std::string(NodeValue()); }

int TIcCharacterData::getLength() const { return TextLength(NodeValue()); }

namespace {
bool ValidOffset(std::int32_t offset, int length) { return offset >= 0 && offset < length; }
}  // namespace

std::string TIcCharacterData::substring(std::int32_t offset, std::int32_t count) const {
  if (!ValidOffset(offset, getLength()) || count < 0) throw EIcDOMException(dom::INDEX_SIZE_ERR, dommsg::SubstringRange);
  return std::string(NodeValue().substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(count)));
}

void TIcCharacterData::appendData(const std::string& text) { SetNodeValue(std::string(NodeValue()) + text); }

void TIcCharacterData::insertData(std::int32_t offset, const std::string& text) {
  if (!ValidOffset(offset, getLength())) throw EIcDOMException(dom::INDEX_SIZE_ERR, dommsg::InsertDataOffset);
  std::string value(NodeValue());
  value.insert(static_cast<std::size_t>(offset), text);
  SetNodeValue(std::move(value));
}

void TIcCharacterData::deleteData(std::int32_t offset, std::int32_t count) {
  if (!ValidOffset(offset, getLength()) || count < 0)
    throw EIcDOMException(dom::INDEX_SIZE_ERR, dommsg::DeleteDataRange);
  std::string value(NodeValue());
  value.erase(static_cast<std::size_t>(offset), static_cast<std::size_t>(count));
  SetNodeValue(std::move(value));
}

void TIcCharacterData::replaceData(std::int32_t offset, std::int32_t count, const std::string& text) {
  deleteData(offset, count);
  insertData(offset, text);
}

// ---------------------------------------------------------------------------
// TIcXMLText

TIcXMLText::TIcXMLText(std::string_view data, TIcXMLDocument* ownerDocument)
    : TIcCharacterData(data, ownerDocument, ntText) {}

TIcXMLText::TIcXMLText(std::string_view data, TIcXMLDocument* ownerDocument, TIcNodeType nodeType)
    : TIcCharacterData(data, ownerDocument, nodeType) {}

std::unique_ptr<TIcXMLNode> TIcXMLText::cloneNode() const {
  return MakeNode<TIcXMLText>(DocumentArena(), NodeValue(), OwnerDocument());
}

namespace {

// Joins the nodes of a replacement text that carries markup to element.
// While the document's parser is parsing, each text is parsed once: the
// fragment is kept, later references copy its nodes, and each charges the
// expansion budget what the first parse of the text charged (nested
// references included), so the limits hold as if it were parsed again.
void MergeMarkup(TIcGEntityReference& reference, TIcXMLElement& element, std::string_view text) {
  TIcXMLDocument* document = reference.OwnerDocument();
  TParseState* state = document ? document->ParseState() : nullptr;
  TEntityExpansionBudget* budget = ExpansionBudgetOf(document);
  TParseState::TParsedReplacement* kept = state ? state->ParsedReplacement(text) : nullptr;
  std::unique_ptr<TIcXMLDocument> fragment;
  if (kept) {
    if (budget && kept->Charged > 0) budget->Charge(kept->Charged, reference.NodeName());
  } else {
    const std::int64_t before = budget ? budget->Produced() : 0;
    reference.SetNodeValue(text);  // the text the parse reads
    reference.ParseReplacementText(fragment);
    const std::int64_t charged = budget ? budget->Produced() - before : 0;
    if (state) kept = state->KeepParsedReplacement(text, fragment, charged);
  }
  TIcXMLDocument& source = kept ? *kept->Fragment : *fragment;
  if (TIcXMLElement* root = source.DocumentElement()) element.MergeContent(*root);
}

// The strict reading parses every text with a "<", so that an unclosed
// construct ("<!--", "<![CDATA[") is refused rather than kept as text.
bool HoldsMarkup(std::string_view text, bool strict) {
  return text.find('<') != std::string_view::npos && (strict || text.find('>') != std::string_view::npos);
}

// Text that follows merged markup, already expanded: a node of its own at
// the end of the element, unless it is empty, or only white space, which
// the tree keeps only when the document's parser keeps the layout.
void AppendTextAfterMarkup(TIcXMLElement& element, std::string text) {
  if (text.empty()) return;
  if (TrimsToEmpty(text) && !(element.OwnerDocument() && element.OwnerDocument()->KeepsLayout())) return;
  std::unique_ptr<TIcXMLText> node = MakeNode<TIcXMLText>(element.Arena(), std::move(text), element.OwnerDocument());
  element.ChildNodes().setNamedItem(node.get());
  node.release();
}

}  // namespace

namespace {

// Character data as read: white space stays, references are replaced. A
// reference whose replacement text holds markup, inside an element, is
// parsed and its nodes join the element after the text before it; the text
// after it then goes into a node of its own.
class TContentExpansion : public TValueExpansion {
public:
  TContentExpansion(TIcXMLDocument* document, const TIcXMLText& text)
      : TValueExpansion(document, TSpaceRule::Keep, "&"), Text(text) {}

  // The element the text is in, if any, where markup from a reference is
  // merged: looked up only when one needs it, as most texts merge nothing.
  TIcXMLElement* Element() {
    if (!ElementKnown) {
      ElementKnown = true;
      TIcXMLNode* parent = Text.ParentNode();
      ElementOfText = parent && parent->NodeType() == ntElement ? dynamic_cast<TIcXMLElement*>(parent) : nullptr;
    }
    return ElementOfText;
  }

  // Whether markup was merged, and the node's own text then: the text
  // before the first markup.
  bool Merged = false;
  // A character reference was expanded, directly or in an entity's text.
  bool CharacterReference = false;
  std::string OwnText;

private:
  void Reference(char lead, std::string_view name, std::string& out) override {
    // Character references and predefined entities need no lookup.
    if (AppendKnownCharacter(name, out)) {
      CharacterReference = CharacterReference || name.starts_with('#');
      return;
    }
    TIcCustomEntityDecl* declaration = DeclarationOf(name);
    if (!declaration) {
      CheckUndeclared(name);
      AppendAsWritten(lead, name, out);
      return;
    }
    if (IsUnparsedEntity(declaration)) throw EIcXMLParserError(msg::TextUnparsedEntity);
    // Most references in content name plain text: it goes across as it is,
    // under the expansion's checks and its charge.
    if (IsPlainText(*declaration)) {
      TEntityExpansionScope scope(*declaration, ExpansionBudgetOf(Document));
      out.append(declaration->NodeValue());
      return;
    }
    std::string replacement;
    AppendReplacementText(Document, *declaration, replacement);
    CharacterReference = CharacterReference || declaration->NodeValue().find("&#") != std::string_view::npos;
    // The expansion holds markup only if the text for the parse does (the
    // expansion also turns escaped "<" into markup); the cheap test first.
    if (HoldsMarkup(replacement, Strict) && Element()) {
      TIcGEntityReference reference(name, Document);
      std::string scratch;
      const std::optional<std::string_view> markup = reference.MarkupText(scratch);
      if (markup && HoldsMarkup(*markup, Strict)) {
        if (!Merged) {
          OwnText = std::move(out);
          Merged = true;
        } else {
          AppendTextAfterMarkup(*Element(), std::move(out));
        }
        out.clear();
        MergeMarkup(reference, *Element(), *markup);
        return;
      }
    }
    // Character data, also outside an element, where there is nothing to
    // merge markup into.
    out.append(replacement);
  }
  [[noreturn]] void Unterminated(std::string_view, std::size_t) override { RaiseAtParserLine(msg::TextAmpersand); }

  // An internal parsed entity whose replacement text goes into character
  // data exactly as declared: it holds no reference, no "<" and no white
  // space other than spaces (which expansion would turn into spaces).
  static bool IsPlainText(const TIcCustomEntityDecl& declaration) {
    const TIcGEntityDecl* general = AsGeneralEntity(&declaration);
    if (!general || !general->IsInternal()) return false;
    static constexpr TByteSet changes("\t\n\r&<");
    return changes.FindIn(general->NodeValue()) == std::string::npos;
  }

  const TIcXMLText& Text;
  bool ElementKnown = false;
  TIcXMLElement* ElementOfText = nullptr;
};

}  // namespace

void TIcXMLText::NormalizeValue() { Expand(NodeValue(), true); }

void TIcXMLText::SetExpandedValue(std::string_view text) { Expand(text, false); }

void TIcXMLText::Expand(std::string_view text, bool textIsValue) {
  TContentExpansion expansion(OwnerDocument(), *this);
  TParseState* state = OwnerDocument() ? OwnerDocument()->ParseState() : nullptr;
  std::string out = state ? state->BorrowExpansionBuffer() : std::string();
  // The value is read where it lies and replaced only at the end; a node
  // made empty keeps the text as read when its expansion fails.
  bool expanded;
  try {
    expanded = expansion.Expand(text, out);
  } catch (...) {
    if (!textIsValue) SetNodeValue(text);
    throw;
  }
  if (!expanded) {
    if (state) state->ReturnExpansionBuffer(std::move(out));
    if (!textIsValue) SetNodeValue(text);
    return;
  }
  if (!expansion.Merged) {
    // White space or nothing from references is left out of the tree;
    // validation still has to know it was there.
    if (state && TrimsToEmpty(out))
      if (TIcXMLElement* element = expansion.Element())
        state->NoteUnseen(element, TParseState::unReferenceText |
                                       (expansion.CharacterReference ? TParseState::unCharacterSpace : 0));
    SetNodeValue(out);
    if (state) state->ReturnExpansionBuffer(std::move(out));
    return;
  }
  SetNodeValue(std::move(expansion.OwnText));
  AppendTextAfterMarkup(*expansion.Element(), std::move(out));
}

// ---------------------------------------------------------------------------
// TIcXMLCData

TIcXMLCData::TIcXMLCData(std::string_view data, TIcXMLDocument* ownerDocument)
    : TIcXMLText(data, ownerDocument, ntCData) {}

std::unique_ptr<TIcXMLNode> TIcXMLCData::cloneNode() const {
  return MakeNode<TIcXMLCData>(DocumentArena(), NodeValue(), OwnerDocument());
}

// ---------------------------------------------------------------------------
// TIcXMLComment

// Escaping the text and expanding the five references that makes gives the
// text back unchanged; the value is therefore the text itself.
TIcXMLComment::TIcXMLComment(std::string_view data, TIcXMLDocument* ownerDocument)
    : TIcXMLText(data, ownerDocument, ntComment) {}

std::unique_ptr<TIcXMLNode> TIcXMLComment::cloneNode() const {
  return MakeNode<TIcXMLComment>(DocumentArena(), NodeValue(), OwnerDocument());
}

// ---------------------------------------------------------------------------
// TIcXMLPi

namespace {

std::string_view CheckedTarget(std::string_view target) {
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
TIcXMLPi::TIcXMLPi(std::string_view target, TIcXMLDocument* ownerDocument, const std::string& data)
    : TIcXMLNode(CheckedTarget(target), ownerDocument, ntProcessingInstruction, NameRule::XMLName) {
  SetNodeValue(NormalizedPIData(data));
}

// The data is copied as it is, whatever was set since the instruction was made.
std::unique_ptr<TIcXMLNode> TIcXMLPi::cloneNode() const {
  std::unique_ptr<TIcXMLPi> copy = MakeNode<TIcXMLPi>(DocumentArena(), NodeName(), OwnerDocument(), std::string());
  copy->SetNodeValue(NodeValue());
  return copy;
}

}  // namespace icxml
