#include "xml/parse/XMLParser.h"

#include <memory>

#include "rtl/Format.h"
#include "xml/model/Attr.h"
#include "xml/model/CharacterData.h"
#include "xml/model/DTDModel.h"
#include "xml/parse/DTDParser.h"
#include "xml/model/Document.h"
#include "xml/model/Node.h"
#include "xml/validate/Validation.h"
#include "xml/text/Encodings.h"
#include "xml/text/XMLFileStream.h"
#include "xml/text/XMLStrings.h"

namespace icxml {

namespace {

// True when no two of the tag's attribute names are the same as attribute
// look-ups compare them (ASCII case ignored); false when that comparison
// has been replaced. Names whose first letters differ differ.
bool DistinctNames(const TStartTag& tag) {
  if (tag.Attributes.size() < 2) return true;
  if (CompareTextFunc != &DefaultCompareText) return false;
  std::uint64_t firsts = 0;
  bool shared = false;
  for (const TStartTag::TAttribute& a : tag.Attributes) {
    unsigned char first = static_cast<unsigned char>(a.Name[0]);
    if (first >= 'a' && first <= 'z') first = static_cast<unsigned char>(first - 32);
    const std::uint64_t bit = std::uint64_t{1} << (first & 63);
    shared = shared || (firsts & bit) != 0;
    firsts |= bit;
  }
  if (!shared) return true;
  for (std::size_t i = 1; i < tag.Attributes.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (SameText(tag.Attributes[i].Name, tag.Attributes[j].Name)) return false;
  return true;
}

// A start tag's text from its name to the end of its last attribute value;
// the scan reads a tag in one run, in the input buffer or a copy.
std::string_view TagText(const TStartTag& tag) {
  const char* end = tag.Attributes.empty() ? tag.Name.data() + tag.Name.size()
                                           : tag.Attributes.back().Value.data() + tag.Attributes.back().Value.size();
  return {tag.Name.data(), static_cast<std::size_t>(end - tag.Name.data())};
}

// Tokens after which character data may begin.
inline bool EndsMarkup(std::int32_t code) {
  return code == tkTagEnd || code == tkEmptyTagEnd || code == tkCommentEnd || code == tkPIEnd || code == tkCDataEnd;
}

}  // namespace

TIcXMLParser::TIcXMLParser() = default;
TIcXMLParser::~TIcXMLParser() = default;

// ---------------------------------------------------------------------------
// Entries

bool TIcXMLParser::ParseFile(const std::string& fileName, TIcXMLDocument*& document) {
  SourceName = fileName;
  std::unique_ptr<TXMLFileStream> stream = TXMLFileStream::OpenForReading(fileName);
  return ParseStream(*stream, document);
}

bool TIcXMLParser::ParseStream(rtl::TStream& stream, TIcXMLDocument*& document) {
  std::unique_ptr<TIcXMLDocument> created;
  if (!document) {
    created = std::make_unique<TIcXMLDocument>();
    document = created.get();
  } else {
    document->Clear();
  }
  Document = document;
  document->AssignParser(this);
  BeginSources(document);
  if (ParseMode == 'e') NoteEncoding(EntityEncoding);
  // From here on the caller owns a document created here, whatever happens.
  created.release();

  InitAnalyzer();
  struct Done {
    TIcXMLParser* P;
    ~Done() {
      P->DoneAnalyzer();
      P->SetParsing(false);
    }
  };
  SetParsing(true);
  Streamed.reset();
  try {
    Done done{this};
    Input->Start(stream);
    // A document starts a new expansion budget; the replacement text of an
    // entity (entity mode) goes on charging the one of its document.
    if (ParseMode != 'e') {
      EntityExpansion.Reset();
      EntityExpansion.AddInput(stream.Size());
    }
    Errors.Clear();
    Strict = StandardXML;
    KeepsLayout = KeepLayout;
    ReadsEntityText = ParseMode == 'e';
    InBody = false;
    InContent = false;
    TextMayEndInput = ParseMode == 'e';
    DepthBase = 0;
    if (ParseMode == 'd') {
      NextToken();
      ParseProlog();
      NoteEveryBlank = ValidateDocument && DeclaredStandalone(Document);
      BlankOnlyCandidate = nullptr;
      if (ValidateDocument) BeginStreamedValidation();
      InBody = true;
      ParseElement();
      if (Strict)
        ParseTrailingMisc();
      else
        ParseMisc();
    } else if (ParseMode == 'e') {
      // Replacement text is read as content from its first character, so
      // that character data before the first element is kept.
      InBody = true;
      InContent = true;
      *Token = TSTEntry{">", tkTagEnd, -1};
      NextToken();
      if (Token->Code == tkXMLDeclStart) {
        if (Strict && !EntityTextFromFile) Fail(msg::TextDeclInInternalEntity);
        ParseTextDecl();
      }
      HandleValue(hkElement, "_root");
      DepthBase = 1;
      ParseContent();
      // The content must take the whole text: an end tag without its start
      // tag, or anything else left over, is an error rather than lost data.
      if (Token->Code != tkEOF) FailUnexpectedToken();
      Stack->Pop();
    }
  } catch (const EIcXMLParserError& e) {
    Streamed.reset();
    // An error of a nested parse (external subset, entity text) keeps the
    // line of this document at which it was reached.
    if (e.OuterLine != 0) throw EIcXMLParserError(e.message(), e.SourceName, e.OuterLine, e.Line);
    throw EIcXMLParserError(e.message(), e.SourceName, e.Line);
  } catch (const EIcDOMException& e) {
    Streamed.reset();
    document->Clear();
    throw EIcDOMException(e.Code(), e.message());
  }
  if (ValidateDocument) return Streamed ? EndStreamedValidation() : ValidateDoc(document);
  return true;
}

std::string TIcXMLParser::ValidationRefusal(TIcXMLDocument& document) const {
  std::string version = document.XMLVersion();
  if (IsBlank(version)) return msg::NoVersionDeclaration;
  if (!SupportedVersion(version)) return rtl::Format(msg::UnsupportedVersion, {version});
  if (!document.DocType()) return msg::NoDocumentType;
  return {};
}

void TIcXMLParser::BeginStreamedValidation() {
  // A document that cannot be validated, or whose DTD is incomplete, is
  // left to ValidateDoc, which says why.
  if (!ValidationRefusal(*Document).empty() || Document->DocType()->ExternalSubsetMissing()) return;
  Streamed = std::make_unique<TValidator>(Document, Errors);
  Streamed->BeginStream();
}

bool TIcXMLParser::EndStreamedValidation() {
  std::unique_ptr<TValidator> validator = std::move(Streamed);
  Errors.Clear();
  Strict = StandardXML;
  validator->EndStream(*Document->DocType());
  return Errors.Count() == 0;
}

bool TIcXMLParser::ValidateDoc(TIcXMLDocument* document) {
  if (!document) {
    Errors.Add(msg::DocumentEmpty, nullptr);
    return false;
  }
  document->AssignParser(this);
  Errors.Clear();
  Strict = StandardXML;
  if (std::string refusal = ValidationRefusal(*document); !refusal.empty()) {
    Errors.Add(std::move(refusal), document);
    return false;
  }
  TValidator validator(document, Errors);
  validator.ValidateDocumentType(*document->DocType());
  // The ID and IDREF checks of the walk see every ID value of the tree.
  if (TIcXMLElement* root = document->DocumentElement()) validator.ValidateTree(*root, true);
  return Errors.Count() == 0;
}

// ---------------------------------------------------------------------------
// The dispatcher

void TIcXMLParser::NextToken() {
  // Field by field: the lexer has just stored them one by one, and one wide
  // load across those stores would wait for all of them.
  PrevToken->Text = Token->Text;
  PrevToken->Code = Token->Code;
  PrevToken->Index = Token->Index;
  SpaceBefore = false;
  for (;;) {
    char c = NextChar();
    Ch = c;
    const std::int32_t prev = PrevToken->Code;
    if (InPI) {
      ScanPIData();
      SetTokenHeld(tkText);
      return;
    }
    if (prev == tkCDataStart) {
      ScanCDATA();
      SetTokenHeld(tkText);
      return;
    }
    if (prev == tkCommentStart) {
      ScanComment();
      SetTokenHeld(tkText);
      return;
    }
    if (!InContent && (c == ' ' || c == '\t' || c == '\r')) {
      SpaceBefore = true;
      continue;
    }
    if (c == '<') {
      TokenPlace = {Line, Input->ColumnOfLastRead(Line)};
      SetTokenMarkupOpen();
      return;
    }
    if (InContent && IsCharDataChar(c) && EndsMarkup(prev)) {
      TokenPlace = {Line, Input->ColumnOfLastRead(Line)};
      ScanText();
      SetTokenHeld(tkText);
      return;
    }
    if (IsCloserChar(c)) {
      SetTokenMarkupClose();
      return;
    }
    if (c == '#') {
      SetTokenLookup(ScanHashKeyword(), tkOtherMarkup);
      return;
    }
    if (c == '\'' || c == '"') {
      ScanLiteral();
      SetTokenHeld(tkLiteral);
      return;
    }
    if (IsNameStartChar(c)) {
      SetTokenInterned(ScanName(), tkName);
      return;
    }
    if (c == '\n') {
      ++Line;
      SpaceBefore = true;
      continue;
    }
    if (c == 0) {
      *Token = TSTEntry{nullptr, tkEOF, -1};
      return;
    }
    SetTokenLookup(std::string_view(&c, 1), static_cast<unsigned char>(c));
    return;
  }
}

// ---------------------------------------------------------------------------
// Productions

void TIcXMLParser::ParseProlog() {
  ParseXMLDecl();
  NoteEncoding(TTextEncoding::Named(Document->Encoding()));
  // The strict reading holds a UTF-8 document to well-formed UTF-8 (the
  // lenient one takes its bytes as they come).
  if (Strict && DocumentEncoding(Document)->IsUtf8()) Input->MainBuffer().CheckUtf8();
  ParseMisc();
  ParseDoctype();
}

void TIcXMLParser::ParseXMLDecl() {
  if (Token->Code != tkXMLDeclStart) return;
  if (Strict) {
    ParseStrictXMLDecl();
    return;
  }
  Expect(tkXMLDeclStart);
  if (!ParsePseudoAttribute("version")) Fail(msg::XMLDeclVersionRequired);
  std::string_view version = PrevToken->View();
  if (IsBlank(version)) Fail(msg::VersionNumberRequired);
  if (!SupportedVersion(version)) Fail(rtl::Format(msg::VersionNotSupported, {version}));
  if (StandardXML) {
    ParsePseudoAttribute("encoding");
    if (ParsePseudoAttribute("standalone")) {
      std::string_view value = PrevToken->View();
      if (!SameText(value, "yes") && !SameText(value, "no")) Fail(msg::StandaloneIncorrect);
    }
  } else {
    while (ParsePseudoAttribute(Token->View())) {
    }
  }
  Expect(tkPIEnd);
}

// The pseudo-attributes by their exact names, in their order, each after
// white space ("<?xml" has taken the white space before the first).
void TIcXMLParser::ParseStrictXMLDecl() {
  if (TokenPlace.Line != 1 || TokenPlace.Column != 1) Fail(msg::XMLDeclNotFirst);
  Expect(tkXMLDeclStart);
  if (Token->Code != tkName || Token->View() != "version") Fail(msg::XMLDeclVersionRequired);
  ParsePseudoAttribute("version");
  const std::string_view version = PrevToken->View();
  if (!SupportedVersion(version)) Fail(rtl::Format(msg::VersionNotSupported, {version}));
  if (ParseStrictPseudoAttribute("encoding")) {
    const std::string_view name = PrevToken->View();
    bool wellFormed = !name.empty() && IsLetter(name[0]) && static_cast<unsigned char>(name[0]) < 128;
    for (char c : name.substr(wellFormed ? 1 : name.size()))
      wellFormed = wellFormed && static_cast<unsigned char>(c) < 128 && (IsLetter(c) || IsDigit(c) || c == '.' || c == '_' || c == '-');
    if (!wellFormed) Fail(rtl::Format(msg::EncodingNameIncorrect, {name}));
    // Bytes of a multi-byte encoding may look like markup ("[" and "\\" are
    // second bytes in Shift_JIS): a document in an encoding this parser
    // does not know is not read as if it were one it does.
    if (TTextEncoding::Named(name).Charset() == TCharset::Unknown) Fail(rtl::Format(msg::EncodingNotRead, {name}));
  }
  if (ParseStrictPseudoAttribute("standalone")) {
    const std::string_view value = PrevToken->View();
    if (value != "yes" && value != "no") Fail(msg::StandaloneIncorrect);
  }
  Expect(tkPIEnd);
}

bool TIcXMLParser::ParseStrictPseudoAttribute(std::string_view name) {
  if (Token->Code != tkName || Token->View() != name) return false;
  if (!SpaceBefore) Fail(rtl::Format(msg::PseudoAttributeSpace, {name}));
  return ParsePseudoAttribute(name);
}

void TIcXMLParser::ParseMisc() {
  for (;;) {
    if (Token->Code == tkCommentStart)
      ParseComment();
    else if (Token->Code == tkPIStart)
      ParsePI();
    else if (Token->Code == tkXMLDeclStart && Strict)
      Fail(msg::XMLDeclNotFirst);
    else
      return;
  }
}

void TIcXMLParser::ParseTrailingMisc() {
  for (;;) {
    switch (Token->Code) {
      case tkEOF:
        if (Input->MainBuffer().AtNulByte()) FailNotChar('\0', "the document");
        return;
      case tkCommentStart: ParseComment(); break;
      case tkPIStart: ParsePI(); break;
      case tkXMLDeclStart: Fail(msg::XMLDeclNotFirst);
      case tkTagStart: Fail(msg::SecondDocumentElement);
      case tkText:
        if (!IsBlank(Token->View())) Fail(rtl::Format(msg::AfterDocumentElement, {Token->View()}));
        NextToken();
        break;
      default: Fail(rtl::Format(msg::AfterDocumentElement, {Token->View()}));
    }
  }
}

void TIcXMLParser::ParseDoctype() {
  if (Token->Code != tkDoctypeStart) return;
  Place = TokenPlace;
  Expect(tkDoctypeStart);
  RequireSpaceBefore();
  Expect(tkName);
  HandleValue(hkDocumentType, PrevToken->View());
  ExternalSubsetNamed = false;
  if (Token->Code == tkName) {
    RequireSpaceBefore();
    ParseExternalID();
  }
  if (Token->Code == '[') {
    ExpectText("[");
    {
      TDTDParser dtd;
      TAnalyzerState state;
      SaveState(state);
      try {
        dtd.ParseInternalSubset(state, Document);
      } catch (...) {
        dtd.SaveState(state);
        RestoreState(state);
        throw;
      }
      dtd.SaveState(state);
      RestoreState(state);
    }
    ExpectText("]");
  }
  // The internal subset is read first, so its declarations bind before
  // those of the external subset, which may use the parameter entities it
  // declared (a customisation layer switching a conditional section of the
  // shared DTD, say).
  if (ExternalSubsetNamed) {
    ExternalSubsetNamed = false;
    if (TIcXMLNode* top = Stack->Top(); top && top->NodeType() == ntDocumentType)
      static_cast<TIcDocumentType*>(top)->LoadExternal();
  }
  HandleValue(hkDocumentType, "");
  Expect(tkTagEnd);
  ParseMisc();
}

void TIcXMLParser::ParseElement() { ParseBody(true); }

void TIcXMLParser::ParseContent() { ParseBody(false); }

[[gnu::always_inline]] inline TIcXMLParser::TContentNext TIcXMLParser::ContinueAfterTag(std::int32_t code) {
  InContent = true;
  // Text that lies in the bytes in memory goes to the handler from there,
  // and a tag after it is read at once. Once the document element has
  // closed, what follows is read as tokens, and so is an end tag with no
  // element of this parse open (entity mode: the end of the content).
  if (Input->Direct() && (OpenElements() > 0 || ParseMode == 'e')) {
    TInputBuffer& buffer = Input->MainBuffer();
    const char* p = buffer.Peek();
    if (*p != '<' && IsCharDataChar(*p)) {
      // The strict reading stops at "]" too: text holding one is read
      // through the tokens, which look for "]]>".
      const TByteRun run = BufferRun(p, '<', Strict ? ']' : '<');
      if (p[run.Length] == '<') {
        Place = {Line, buffer.ColumnOf(p, Line)};
        if (run.LineFeeds != 0) {
          Line += run.LineFeeds;
          buffer.NoteLineStart(p + run.LastLineFeed + 1, Line);
        }
        Input->Advance(static_cast<std::int32_t>(run.Length));
        HandleValue(hkText, std::string_view(p, run.Length));
        p += run.Length;
      }
    }
    if (*p == '<' && IsNameStartChar(p[1])) {
      TokenPlace = {Line, buffer.ColumnOf(p, Line)};
      Input->Advance(1);
      InContent = false;
      return TContentNext::StartTag;
    }
    if (*p == '<' && p[1] == '/' && OpenElements() > 0) {
      Input->Advance(2);
      InContent = false;
      return TContentNext::EndTag;
    }
  }
  *Token = TSTEntry{code == tkTagEnd ? ">" : "/>", code, -1};
  NextToken();
  return TContentNext::Token;
}

// A start tag; true when the element stays open for content, false for an
// empty-element tag. The handlers see the element at its "<" and each
// attribute at its name, with the line of the name current.
[[gnu::always_inline]] inline bool TIcXMLParser::ParseStartTag(TContentNext& next) {
  const TSourcePosition tagPlace = TokenPlace;
  Tag.Column = tagPlace.Column;
  Tag.Strict = Strict;
  ReadStartTag(Tag);
  if (static_cast<std::int64_t>(OpenElements()) + DepthBase + 1 > MaxDepth)
    Fail(rtl::Format(msg::NestingTooDeep, {MaxDepth}));
  const std::int32_t line = Line;
  Line = Tag.Line;
  Place = tagPlace;
  // Non-ASCII names are checked in a UTF-8 document only (the buffer
  // checks its bytes). The tag's names and values lie in one run of bytes;
  // when all of them are ASCII, as in most documents, no name needs a
  // closer look.
  const bool checkNames = Strict && Input->MainBuffer().ChecksUtf8() && !IsAscii(TagText(Tag));
  if (checkNames) CheckNameCharacters(Tag.Name);
  HandleValue(hkElement, Tag.Name);
  NewAttributes = DistinctNames(Tag);
  if (!NewAttributes && Strict) CheckRepeatedAttributes();
  for (const TStartTag::TAttribute& a : Tag.Attributes) {
    Line = a.Place.Line;
    Place = a.Place;
    if (checkNames) CheckNameCharacters(a.Name);
    ValueAsWritten = a.AsWritten;
    HandlePair(hkAttribute, a.Name, a.Value);
  }
  NewAttributes = ValueAsWritten = false;
  TagElement = nullptr;
  Line = line;
  if (Streamed) Streamed->ElementStarted(*TopElement());
  if (Tag.Empty) HandleValue(hkElementEnd, "/>");
  next = ContinueAfterTag(Tag.Empty ? tkEmptyTagEnd : tkTagEnd);
  return !Tag.Empty;
}

[[gnu::always_inline]] inline void TIcXMLParser::ParseEndTag(TContentNext& next) {
  const std::string_view startName = Stack->Top()->NodeName();
  // Without a name, the end tag closes the open element (not in standard
  // mode).
  EndTag.NameRequired = StandardXML;
  EndTag.Strict = Strict;
  EndTag.OpenName = startName;
  const char* fault = ReadEndTag(EndTag);
  if (!EndTag.Name.empty() && !EndTag.NamesOpen)
    Fail(rtl::Format(msg::TagNameMismatch, {startName, EndTag.Name}));
  if (fault) FailAtScanFault(fault);
  HandleValue(hkElementEnd, EndTag.Name.empty() ? std::string_view("</") : EndTag.Name);
  next = ContinueAfterTag(tkTagEnd);
}

void TIcXMLParser::CheckRepeatedAttributes() const {
  const std::vector<TStartTag::TAttribute>& attributes = Tag.Attributes;
  for (std::size_t i = 1; i < attributes.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (attributes[i].Name == attributes[j].Name)
        throw EIcXMLParserError(rtl::Format(msg::DuplicateAttribute, {attributes[i].Name}), SourceName,
                                attributes[i].Place.Line);
}

// Elements nest without recursion: the open elements are the parser's node
// stack, and the loop goes from tag to tag. Text and tags that lie in the
// bytes in memory are read from there; everything else (comments, PIs,
// CDATA sections, text that runs past memory) through the tokens.
void TIcXMLParser::ParseBody(bool fromStartTag) {
  if (fromStartTag && Token->Code != tkTagStart) FailUnexpectedToken();
  TContentNext next = fromStartTag ? TContentNext::StartTag : TContentNext::Token;
  for (;;) {
    switch (next) {
      case TContentNext::StartTag: {
        const bool opened = ParseStartTag(next);
        if (!opened && OpenElements() == 0 && fromStartTag) return;  // an empty document element
        break;
      }
      case TContentNext::EndTag:
        ParseEndTag(next);
        if (OpenElements() == 0 && fromStartTag) return;
        break;
      case TContentNext::Token:
        if (ParseContentItems()) {
          next = TContentNext::StartTag;
          break;
        }
        if (OpenElements() == 0) return;  // the content around the first element has ended
        if (Token->Code != tkEndTagStart) FailUnexpectedToken();
        next = TContentNext::EndTag;
        break;
    }
  }
}

// Content items up to a start tag (true) or a token that cannot continue
// the content (false; not consumed).
bool TIcXMLParser::ParseContentItems() {
  for (;;) {
    switch (Token->Code) {
      case tkCommentStart: ParseComment(); break;
      case tkPIStart: ParsePI(); break;
      case tkCDataStart: ParseCDSect(); break;
      case tkText:
        Place = TokenPlace;
        Expect(tkText);
        HandleValue(hkText, PrevToken->View());
        break;
      case tkTagStart: return true;
      default: return false;
    }
  }
}

void TIcXMLParser::ParseCDSect() { ParseEnclosedText(tkCDataStart, hkCData, tkCDataEnd); }

// ---------------------------------------------------------------------------
// Handlers

TIcXMLElement* TIcXMLParser::TopElement() const {
  TIcXMLNode* top = Stack->Top();
  return top && top->NodeType() == ntElement ? static_cast<TIcXMLElement*>(top) : nullptr;
}

// An element made with an arena lies in it (TagElement).
static_assert(TNodeArena::Keeps(sizeof(TIcXMLElement)));

void TIcXMLParser::OpenElement(std::string_view name, bool nameChecked) {
  TIcXMLNode* top = Stack->Top();
  // Most often: a checked name inside an element.
  if (nameChecked && top && top->NodeType() == ntElement) {
    TNodeArena* arena = Document->NodeArena();
    TIcXMLElement* element = MakeNode<TIcXMLElement>(arena, name, Document, TIcXMLNode::NameRule::Any).release();
    static_cast<TIcXMLElement*>(top)->ChildNodes().AppendFresh(element, arena);
    element->SetSourcePosition(Place);
    Stack->Push(element);
    TagElement = element;
    return;
  }
  OpenElementElsewhere(name, nameChecked);
}

// Kept apart so that the common case above stays a short function.
[[gnu::noinline]] void TIcXMLParser::OpenElementElsewhere(std::string_view name, bool nameChecked) {
  TIcXMLNode* top = Stack->Top();
  TNodeArena* arena = Document->NodeArena();
  const TIcXMLNode::NameRule rule = nameChecked ? TIcXMLNode::NameRule::Any : TIcXMLNode::NameRule::XMLName;
  std::unique_ptr<TIcXMLElement> element = MakeNode<TIcXMLElement>(arena, name, Document, rule);
  TIcXMLElement* raw = element.get();
  raw->SetSourcePosition(Place);
  if (top) {
    if (top->NodeType() != ntElement) Fail(rtl::Format(msg::IllegalOccurence, {name}));
    static_cast<TIcXMLElement*>(top)->ChildNodes().AppendFresh(raw, arena);
  } else {
    Document->setDocumentElement(raw);
  }
  element.release();
  Stack->Push(raw);
  TagElement = raw;
}

void TIcXMLParser::AddAttribute(std::string_view name, std::string_view value, bool nameChecked) {
  if (TIcXMLNode* top = Stack->Top()) {
    auto* element = static_cast<TIcContainer*>(top);
    // Most often: a name the lexer checked, new to its element.
    if (nameChecked && (NewAttributes || !element->getAttributeNode(name))) {
      TNodeArena* arena = element == TagElement ? Document->NodeArena() : element->Arena();
      element->AppendSourceAttribute(name, value, true, ValueAsWritten, arena)->SetSourcePosition(Place);
      return;
    }
    TIcXMLAttr* attr = element->setAttributeSource(name, value, nameChecked);
    // A repeated name (not in standard mode) takes the new value where the
    // attribute was first written.
    if (attr->SourcePosition().Line == 0) attr->SetSourcePosition(Place);
  } else if (SameText(name, "encoding")) {
    Document->SetEncoding(std::string(value));
  } else {
    if (SameText(name, "standalone") && TextEquals(value, "yes")) NoteStandaloneDeclared();
    Document->setAttributeSource(name, value);
  }
}

template <class TAdd>
void TIcXMLParser::AddContent(TIcXMLElement& element, TAdd add) {
  // What is new follows the nodes the element held before.
  const TIcXMLNode* before = Streamed ? element.ChildNodes().Last() : nullptr;
  add();
  if (Streamed) Streamed->ContentAdded(element, before);
}

void TIcXMLParser::AddCharacterData(std::string_view text) {
  TIcXMLElement* top = TopElement();
  if (!top) return;
  if (IsBlank(text)) {
    if (ValidateDocument) NoteBlankText(top);
    if (!KeepLayout || text.empty()) return;
  }
  const bool references = text.find('&') != std::string_view::npos;
  TNodeArena* arena = Document->NodeArena();
  // Text with references gets its value once they are expanded.
  std::unique_ptr<TIcXMLText> node =
      MakeNode<TIcXMLText>(arena, references ? std::string_view() : text, Document);
  node->SetSourcePosition(Place);
  // The text may go (nothing left of it), or come with more nodes (markup
  // in an entity's text).
  AddContent(*top, [&] {
    if (references)
      top->AddText(node.release(), text, arena);
    else
      top->AddPlainText(node.release(), arena);
  });
}

namespace {

// Nothing but attributes so far.
bool HoldsNoContent(const TIcXMLElement& element) {
  const TIcXMLNode* last = element.ChildNodes().Last();
  return !last || last->NodeType() == ntAttribute;
}

}  // namespace

void TIcXMLParser::NoteBlankText(TIcXMLElement* element) {
  if (NoteEveryBlank)
    NoteUnseen(element, unBlankText);
  else if (HoldsNoContent(*element))
    BlankOnlyCandidate = element;
}

void TIcXMLParser::NoteBlankOnlyElement() {
  TIcXMLElement* top = TopElement();
  if (top && top == BlankOnlyCandidate && HoldsNoContent(*top))
    NoteUnseen(top, unBlankText);
  BlankOnlyCandidate = nullptr;
}

void TIcXMLParser::HandleValue(std::int32_t kind, std::string_view value) {
  switch (kind) {
    case hkElement: OpenElement(value, true); break;  // names come from the lexer
    case hkText: AddCharacterData(value); break;
    case hkCData:
      if (TIcXMLElement* top = TopElement()) {
        std::unique_ptr<TIcXMLCData> cdata = MakeNode<TIcXMLCData>(Document->NodeArena(), value, Document);
        cdata->SetSourcePosition(Place);
        AddContent(*top, [&] {
          top->appendCData(cdata.get());
          cdata.release();
        });
      }
      break;
    case hkComment: {
      std::unique_ptr<TIcXMLComment> comment = MakeNode<TIcXMLComment>(Document->NodeArena(), value, Document);
      comment->SetSourcePosition(Place);
      if (TIcXMLElement* top = TopElement()) {
        AddContent(*top, [&] {
          top->appendComment(comment.get());
          comment.release();
        });
      } else {
        Document->appendComment(comment.get());
        comment.release();
      }
      break;
    }
    case hkDocumentType:
      if (!value.empty()) {
        // Each parse starts on a cleared document, so there is no document
        // type yet; one left by other means is kept as it is.
        TIcDocumentType* docType = Document->DocType();
        if (!docType) {
          auto created = std::make_unique<TIcDocumentType>(value, Document);
          docType = created.get();
          docType->SetSourcePosition(Place);
          // Relative system identifiers resolve against the document's file.
          docType->SetBaseURI(SourceName);
          Document->SetDocType(docType);
          created.release();
        }
        Stack->Push(docType);
      } else {
        Stack->Pop();
      }
      break;
    case hkElementEnd:
      if (BlankOnlyCandidate) NoteBlankOnlyElement();
      if (Streamed) Streamed->ElementEnded(*TopElement());
      Stack->Pop();
      break;
    case hkSystemLiteral:
      if (TIcXMLNode* top = Stack->Top(); top && top->NodeType() == ntDocumentType) {
        auto* docType = static_cast<TIcDocumentType*>(top);
        docType->SetSystemId(std::string(value));
        ExternalSubsetNamed = true;  // read after the internal subset (ParseDoctype)
      }
      break;
    case hkPublicLiteral:
      if (TIcXMLNode* top = Stack->Top(); top && top->NodeType() == ntDocumentType)
        static_cast<TIcDocumentType*>(top)->SetPublicId(std::string(value));
      break;
    default:
      break;
  }
}

void TIcXMLParser::HandlePair(std::int32_t kind, std::string_view name, std::string_view value) {
  switch (kind) {
    case hkAttribute: AddAttribute(name, value, true); break;
    case hkProcessingInstruction: {
      std::unique_ptr<TIcXMLPi> pi = MakeNode<TIcXMLPi>(Document->NodeArena(), std::string(name), Document, std::string(value));
      if (KeepLayout) pi->SetNodeValue(value);  // the data as written, white space and all
      pi->SetSourcePosition(Place);
      if (TIcXMLElement* top = TopElement()) {
        AddContent(*top, [&] {
          top->appendProcessingInstruction(pi.get());
          pi.release();
        });
      } else {
        Document->appendProcessingInstruction(pi.get());
        pi.release();
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace icxml
