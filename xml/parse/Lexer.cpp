#include "xml/parse/Lexer.h"

#include "rtl/Format.h"
#include "xml/text/Encodings.h"
#include "xml/text/Errors.h"
#include "xml/text/InputBuffer.h"
#include "xml/model/Node.h"
#include "xml/model/NodePool.h"
#include "xml/text/XMLStrings.h"

namespace icxml {

namespace {

// Text for a message: a read that ran past the end of input holds 0 bytes.
std::string Printable(std::string_view s) { return std::string(s.substr(0, s.find('\0'))); }

// The keywords of the table, registered first so that a later equal text
// is found as the keyword.
struct Keyword {
  const char* Text;
  std::int32_t Code;
};
constexpr Keyword Keywords[] = {
    {"<", tkTagStart},          {">", tkTagEnd},
    {"</", tkEndTagStart},      {"/>", tkEmptyTagEnd},
    {"<!--", tkCommentStart},   {"-->", tkCommentEnd},
    {"<!DOCTYPE", tkDoctypeStart}, {"<!ELEMENT", tkElementDeclStart},
    {"<!ATTLIST", tkAttListDeclStart}, {"<!ENTITY", tkEntityDeclStart},
    {"<!NOTATION", tkNotationDeclStart}, {"<?", tkPIStart},
    {"?>", tkPIEnd},            {"<![CDATA[", tkCDataStart},
    {"]]>", tkCDataEnd},        {"<?xml", tkXMLDeclStart},
    {"<![", tkCondSectStart},   {"#REQUIRED", tkREQUIRED},
    {"#IMPLIED", tkIMPLIED},    {"#FIXED", tkFIXED},
    {"#PCDATA", tkPCDATA},      {"%", '%'},
    {"?", '?'},                 {"*", '*'},
    {"+", '+'},                 {"(", '('},
    {")", ')'},                 {"|", '|'},
    {",", ','},
};

}  // namespace

// ---------------------------------------------------------------------------
// TXMLStack

void TXMLStack::Pop(std::string& name) {
  name.clear();
  if (Count == 0) return;
  TIcXMLNode* node = TopCell;
  Pop();
  if (node) name = node->NodeName();
}

const std::size_t TXMLStack::SegmentCells = (nodepool::SlabSize - nodepool::SlabHeaderSize) / sizeof(TIcXMLNode*);

TXMLStack::~TXMLStack() {
  for (TIcXMLNode** cells : Segments)
    nodepool::GiveBackSlab(reinterpret_cast<char*>(cells) - nodepool::SlabHeaderSize);
}

// The current segment is full (or there is none yet): on to the next one,
// taken the first time it is needed.
void TXMLStack::EnterNextSegment() {
  const std::size_t next = SegmentBegin ? Segment + 1 : 0;
  if (next == Segments.size()) {
    Segments.reserve(Segments.size() + 1);  // so that a taken slab is never lost
    char* slab = static_cast<char*>(nodepool::TakeSlab(this));
    Segments.push_back(reinterpret_cast<TIcXMLNode**>(slab + nodepool::SlabHeaderSize));
  }
  Segment = next;
  SegmentBegin = Segments[next];
  SegmentEnd = SegmentBegin + SegmentCells;
  Cell = SegmentBegin;
}

// The current segment has become empty while cells remain below it: they
// fill the previous segment.
void TXMLStack::ReturnToPreviousSegment() noexcept {
  --Segment;
  SegmentBegin = Segments[Segment];
  SegmentEnd = SegmentBegin + SegmentCells;
  Cell = SegmentEnd;
}

// ---------------------------------------------------------------------------
// TLexInput

TLexInput::TLexInput() : Main(std::make_unique<TInputBuffer>()) {
  Levels.emplace_back();
  Top = &Levels.back();
}
TLexInput::~TLexInput() = default;

void TLexInput::Start(rtl::TStream& stream) {
  Levels.resize(1);
  Levels[0].Pushback.clear();
  Top = &Levels.back();
  Main->Start(stream);
}

char TLexInput::NextAfterEntityEnd() {
  if (Top->Fenced) return 0;
  // The replacement text has ended: continue with the source beneath it.
  LeaveEntity();
  return Next();
}

void TLexInput::PushEntity(std::string text, bool external, bool fenced, std::string_view file,
                           std::string_view entity) {
  Level l;
  l.Text = std::move(text);
  l.InExternal = external || Top->InExternal;
  l.Fenced = fenced;
  l.Serial = ++TextsPushed;
  l.Entity = entity;
  l.File = file.empty() ? Top->File : file;
  if (!file.empty() && Line && SourceName) {
    l.OwnPlace = true;
    l.OuterLine = *Line;
    l.OuterSourceName = std::move(*SourceName);
    *Line = 1;
    *SourceName = file;
  }
  Levels.push_back(std::move(l));
  Top = &Levels.back();
}

void TLexInput::LeaveEntity() {
  Level& l = Levels.back();
  if (l.OwnPlace && Line && SourceName) {
    *Line = l.OuterLine;
    *SourceName = std::move(l.OuterSourceName);
  }
  Levels.pop_back();
  Top = &Levels.back();
}

void TLexInput::PopEntity() {
  if (Levels.size() > 1) LeaveEntity();
}

bool TLexInput::Reads(std::uint32_t serial) const {
  // Serials grow from the document up the stack.
  for (auto l = Levels.rbegin(); l != Levels.rend() && l->Serial >= serial; ++l)
    if (l->Serial == serial) return true;
  return false;
}

const std::string& TLexInput::BaseSourceName() const {
  for (const Level& l : Levels)
    if (l.OwnPlace) return l.OuterSourceName;
  static const std::string none;
  return SourceName ? *SourceName : none;
}

// ---------------------------------------------------------------------------
// TLexAnalyzer: life cycle

struct TLexAnalyzer::Owned {
  TLexInput Input;
  TSymTab SymTab;
  TSTEntry PrevToken;
  TSTEntry Token;
  TXMLStack Stack;
};

TLexAnalyzer::TLexAnalyzer() = default;
TLexAnalyzer::~TLexAnalyzer() = default;

void TLexAnalyzer::InitAnalyzer() {
  Own = std::make_unique<Owned>();
  Input = &Own->Input;
  SymTab = &Own->SymTab;
  PrevToken = &Own->PrevToken;
  Token = &Own->Token;
  Stack = &Own->Stack;
  Line = 1;
  Input->AttachPlace(&Line, &SourceName);
  InPI = false;
  for (const Keyword& k : Keywords) SymTab->Add(k.Text, k.Code);
  TagStartToken = TokenOfKeyword("<");
  EndTagStartToken = TokenOfKeyword("</");
}

TSTEntry TLexAnalyzer::TokenOfKeyword(std::string_view text) const {
  const std::int32_t index = SymTab->Lookup(text);
  return TSTEntry{SymTab->TextOf(index), SymTab->CodeOf(index), index};
}

void TLexAnalyzer::DoneAnalyzer() {
  Own.reset();
  Input = nullptr;
  SymTab = nullptr;
  PrevToken = nullptr;
  Token = nullptr;
  Stack = nullptr;
}

void TLexAnalyzer::SaveState(TAnalyzerState& state) const {
  state.Input = Input;
  state.SymTab = SymTab;
  state.PrevToken = PrevToken;
  state.Token = Token;
  state.Ch = static_cast<unsigned char>(Ch);
  state.Stack = Stack;
  state.Line = Line;
  state.TokenPlace = TokenPlace;
  state.SourceName = SourceName;
  state.Strict = Strict;
  state.KeepsLayout = KeepsLayout;
  state.InternalSubset = InternalSubset;
}

void TLexAnalyzer::RestoreState(const TAnalyzerState& state) {
  Input = state.Input;
  SymTab = state.SymTab;
  PrevToken = state.PrevToken;
  Token = state.Token;
  Ch = static_cast<char>(state.Ch);
  Stack = state.Stack;
  Line = state.Line;
  TokenPlace = state.TokenPlace;
  SourceName = state.SourceName;
  Strict = state.Strict;
  KeepsLayout = state.KeepsLayout;
  InternalSubset = state.InternalSubset;
  if (Input) Input->AttachPlace(&Line, &SourceName);
}

void TLexAnalyzer::Fail(const std::string& message) const {
  // Whatever fails where the document's bytes stop being UTF-8, or at a
  // NUL byte in the strict reading, fails because of them: the data ended
  // there.
  if (Input && Input->EntityDepth() == 0) {
    const std::string bytes = Input->MainBuffer().MalformedUtf8();
    if (!bytes.empty()) throw EIcXMLParserError(rtl::Format(msg::MalformedUtf8, {bytes}), SourceName, Line);
    if (Strict && Input->MainBuffer().AtNulByte())
      throw EIcXMLParserError(rtl::Format(msg::IllegalCharacter, {"00", "the document"}), SourceName, Line);
  }
  throw EIcXMLParserError(message, SourceName, Line);
}

void TLexAnalyzer::FailNotChar(char c, const char* where) const {
  static constexpr char digits[] = "0123456789ABCDEF";
  const auto code = static_cast<unsigned char>(c);
  const char hex[] = {digits[code >> 4], digits[code & 15], 0};
  Fail(rtl::Format(msg::IllegalCharacter, {hex, where}));
}

bool TLexAnalyzer::NameCharactersHold(std::string_view name, bool nameToken) const {
  if (IsAscii(name)) return true;
  if (!Input->MainBuffer().ChecksUtf8()) return true;
  // A name token may begin with any name character: checked behind a letter.
  return nameToken ? IsUtf8Name("a" + std::string(name)) : IsUtf8Name(name);
}

void TLexAnalyzer::FailBadName(std::string_view name) const { Fail(rtl::Format(msg::BadNameCharacter, {name})); }

void TLexAnalyzer::CheckCDataEndInText() {
  const char d = NextChar();
  if (d == ']') {
    const char e = NextChar();
    if (e == '>') Fail(msg::CDataEndInText);
    UnreadChar(e);
  }
  UnreadChar(d);
}

// ---------------------------------------------------------------------------
// Characters and tokens

std::string TLexAnalyzer::NextChars(int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s.push_back(NextChar());
  return s;
}

void TLexAnalyzer::RescanToken() {
  TSTEntry saved = *PrevToken;
  NextToken();
  *PrevToken = saved;
}

void TLexAnalyzer::SetTokenNew(std::string_view text, std::int32_t code) {
  std::int32_t index = SymTab->Add(text, code);
  *Token = TSTEntry{SymTab->TextOf(index), code, index};
}

void TLexAnalyzer::SetTokenInterned(std::string_view text, std::int32_t code) {
  std::int32_t index = SymTab->Intern(text, code);
  *Token = TSTEntry{SymTab->TextOf(index), code, index};
}

void TLexAnalyzer::SetTokenHeld(std::int32_t code) { *Token = TSTEntry{SymTab->Hold(Scratch), code, -1}; }

void TLexAnalyzer::SetTokenFrom(std::int32_t index) {
  *Token = TSTEntry{SymTab->TextOf(index), SymTab->CodeOf(index), index};
}

void TLexAnalyzer::SetTokenLookup(std::string_view text, std::int32_t codeIfAbsent) {
  std::int32_t index = SymTab->Lookup(text);
  if (index < 0) index = SymTab->Add(text, codeIfAbsent);
  SetTokenFrom(index);
}

void TLexAnalyzer::SetTokenMarkupOpen() {
  // Most markup is a tag, told by the byte after "<" where it lies in the
  // buffer.
  if (Input->Direct()) {
    const char next = *Input->Peek();
    if (next != '!' && next != '/' && next != '?' && next != 0) {
      if (InBody) InContent = false;
      *Token = TagStartToken;
      return;
    }
    if (next == '/') {
      if (InBody) InContent = false;
      Input->Advance(1);
      *Token = EndTagStartToken;
      return;
    }
  }
  const std::string_view open = ScanMarkupOpen();
  // Most markup is a tag: its two openers need no look-up.
  if (open.size() == 1)
    *Token = TagStartToken;
  else if (open.size() == 2 && open[1] == '/')
    *Token = EndTagStartToken;
  else
    SetTokenLookup(open, tkOtherMarkup);
  if (Strict) {
    switch (Token->Code) {
      case tkDoctypeStart:
      case tkElementDeclStart:
      case tkAttListDeclStart:
      case tkEntityDeclStart:
      case tkNotationDeclStart: KeywordAsWritten(open, Token->View()); break;
      default: break;
    }
  }
}

void TLexAnalyzer::SetTokenMarkupClose() {
  std::string_view t = ScanMarkupClose();
  std::int32_t index = SymTab->Lookup(t);
  if (index >= 0) {
    SetTokenFrom(index);
    return;
  }
  index = SymTab->Add(t.substr(0, 1), static_cast<unsigned char>(t[0]));
  *Token = TSTEntry{SymTab->TextOf(index), static_cast<unsigned char>(t[0]), -1};
}

// ---------------------------------------------------------------------------
// Scanners

std::string_view TLexAnalyzer::ScanMarkupOpen() {
  if (InBody) InContent = false;
  StartScratch('<');
  if (Input->Direct()) {
    // A start tag: the character after "<" would only be pushed back.
    const char next = *Input->Peek();
    if (next != '!' && next != '/' && next != '?' && next != 0) return Scratch;
  }
  char a = NextChar();
  if (a == '!') {
    Scratch.push_back(a);
    char b = NextChar();
    if (b == '-') {
      Scratch.push_back(b);
      char c = NextChar();
      if (c != '-') Fail(rtl::Format(msg::WrongDeclarationComment, {Scratch}));
      Scratch.push_back(c);
      return Scratch;
    }
    if (b == '[') {
      Scratch.push_back(b);
      std::string six = NextChars(6);
      if (Strict ? six == "CDATA[" : SameText("<![" + six, "<![CDATA[")) {
        Scratch += six;
      } else {
        UnreadChars(six);
      }
      return Scratch;
    }
    std::string w(1, b);
    w += NextChars(5);
    if (!SameText(w, "ENTITY")) {
      w.push_back(NextChar());
      if (!SameText(w, "DOCTYPE") && !SameText(w, "ELEMENT") && !SameText(w, "ATTLIST")) {
        w.push_back(NextChar());
        if (!SameText(w, "NOTATION")) Fail(rtl::Format(msg::WrongDeclaration, {"<!"}));
      }
    }
    Scratch += w;
    return Scratch;
  }
  if (a == '/') {
    Scratch.push_back('/');
    return Scratch;
  }
  if (a == '?') {
    Scratch.push_back('?');
    std::string s = NextChars(3);
    if (!SameText(s, "xml")) {
      UnreadChars(s);
      return Scratch;
    }
    char d = NextChar();
    if (IsNameChar(d)) {
      // A longer target that begins with those letters, such as xml-stylesheet.
      UnreadChar(d);
      UnreadChars(s);
      return Scratch;
    }
    // The target "xml" in any other letter case is reserved; the keyword
    // itself is followed by white space.
    if (Strict && (s != "xml" || !IsSpace(d))) {
      Fail(rtl::Format(msg::ReservedPITarget, {Printable(s)}));
    }
    // The character after the keyword (normally white space) stays consumed.
    if (Strict && d == '\n') ++Line;
    Scratch += s;
    return Scratch;
  }
  UnreadChar(a);
  return Scratch;
}

std::string_view TLexAnalyzer::ScanMarkupClose() {
  if (InBody) InContent = true;
  StartScratch(Ch);
  switch (Ch) {
    case '-': {
      Scratch += NextChars(2);
      if (Scratch != "-->") Fail(msg::IllegalDoubleHyphen);
      break;
    }
    case '/': {
      Scratch.push_back(NextChar());
      if (Scratch != "/>") Fail(msg::IllegalSlash);
      break;
    }
    case '?': {
      char c = NextChar();
      if (c == '>')
        Scratch.push_back(c);
      else
        UnreadChar(c);
      break;
    }
    case ']': {
      char c = NextChar();
      if (c == ']') {
        Scratch.push_back(c);
        Scratch.push_back(NextChar());
        if (Scratch != "]]>") Fail(msg::IllegalDoubleBracket);
      } else {
        UnreadChar(c);
      }
      break;
    }
    default:  // ">"
      break;
  }
  return Scratch;
}

std::string_view TLexAnalyzer::ScanText() {
  StartScratch(Ch);
  if (Ch == '\n') ++Line;
  // The strict reading stops at "]" too, to look for "]]>".
  const char bracket = Strict ? ']' : '<';
  if (Ch == ']' && Strict) CheckCDataEndInText();
  for (;;) {
    if (Input->Direct()) {
      const char* p = Input->Peek();
      const TByteRun run = BufferRun(p, '<', bracket);  // stops at the 0 that ends the run too
      const std::size_t n = run.Length;
      Line += run.LineFeeds;
      Scratch.append(p, n);
      Input->Advance(static_cast<std::int32_t>(n));
      if (p[n] == '<') break;  // left unread, as a pushed-back one would be
    }
    char c = NextChar();
    if (c == '<') {
      UnreadChar(c);
      break;
    }
    if (c == 0) {
      if (!TextMayEndInput && !IsBlank(Scratch)) Fail(msg::UnexpectedEndOfFile);
      UnreadChar(c);
      break;
    }
    if (c == '\n') ++Line;
    FailIfNotChar(c, "character data");
    if (c == ']' && Strict) CheckCDataEndInText();
    Scratch.push_back(c);
  }
  return Scratch;
}

std::string_view TLexAnalyzer::ScanCDATA() {
  Scratch.clear();
  char c = Ch;
  for (;;) {
    FailIfNotChar(c, "a CDATA section");
    if (c != ']' && c != 0 && Input->Direct()) {
      // Take the run up to the next "]" in one step.
      if (c == '\n') ++Line;
      Scratch.push_back(c);
      const char* p = Input->Peek();
      const TByteRun run = BufferRun(p, ']', ']');
      const std::size_t n = run.Length;
      Line += run.LineFeeds;
      Scratch.append(p, n);
      Input->Advance(static_cast<std::int32_t>(n));
      c = NextChar();
      continue;
    }
    if (c == ']') {
      char d = NextChar();
      char e = NextChar();
      if (d == ']' && e == '>') break;
      UnreadChar(e);
      UnreadChar(d);
    }
    if (c == 0) Fail(msg::CDSectNoEnd);
    if (c == '\n') ++Line;
    Scratch.push_back(c);
    c = NextChar();
  }
  UnreadChars("]]>");
  return Scratch;
}

std::string_view TLexAnalyzer::ScanComment() {
  Scratch.clear();
  char p = 0;
  char c = Ch;
  for (;;) {
    if (c == '-') {
      char d = NextChar();
      if (d == '-') {
        if (NextChar() != '>') Fail(msg::CommentWrongEntry);
        UnreadChars("-->");
        return Scratch;
      }
      UnreadChar(d);  // a single "-" is an ordinary character
    }
    if (c == 0) Fail(msg::CommentNoEnd);
    FailIfNotChar(c, "a comment");
    if (c == ' ' && p == ' ' && !KeepsLayout) {
      // runs of spaces become one
    } else {
      // Line breaks stay as read: dropping them would join the lines, and a
      // "-" ending one line and a "-" starting the next would become "--",
      // which a comment may not hold.
      if (c == '\n') ++Line;
      Scratch.push_back(c);
    }
    p = c;
    c = NextChar();
  }
}

std::string_view TLexAnalyzer::ScanPIData() {
  Scratch.clear();
  char c = Ch;
  if (Strict && !IsSpace(c) && c != '?') Fail(rtl::Format(msg::PITargetSpace, {PrevToken->View()}));
  // One space after the target separates it from the data (the writers
  // put it back); in a reading that keeps the layout, one character of any
  // white space does, and the rest is the data as written.
  if (c == ' ' || (KeepsLayout && IsSpace(c))) {
    if (c == '\n') ++Line;
    c = NextChar();
  }
  for (;;) {
    if (c == '?') {
      char d = NextChar();
      if (d == '>') {
        UnreadChars("?>");
        return Scratch;
      }
      UnreadChar(d);
    }
    if (c == 0) Fail(msg::PINoEnd);
    if (c == '\n') ++Line;
    FailIfNotChar(c, "a processing instruction");
    Scratch.push_back(c);
    c = NextChar();
  }
}

std::string_view TLexAnalyzer::ScanLiteral() {
  Scratch.clear();
  const char quote = Ch;
  for (;;) {
    if (Input->Direct()) {
      const char* p = Input->Peek();
      const TByteRun run = ScanBufferRun(p, quote, quote);
      const std::size_t n = run.Length;
      Line += run.LineFeeds;
      Scratch.append(p, n);
      if (p[n] == quote) {
        Input->Advance(static_cast<std::int32_t>(n + 1));
        break;
      }
      Input->Advance(static_cast<std::int32_t>(n));
    }
    char c = NextChar();
    if (c == quote) break;
    if (c == 0) Fail(msg::UnexpectedEndOfFile);
    if (c == '\n') ++Line;
    Scratch.push_back(c);
  }
  return Scratch;
}

std::string_view TLexAnalyzer::ScanName() {
  StartScratch(Ch);
  for (;;) {
    if (Input->Direct()) {
      const char* p = Input->Peek();
      const char* q = p;
      while (IsNameChar(*q)) ++q;  // 0 is no name character
      Scratch.append(p, static_cast<std::size_t>(q - p));
      Input->Advance(static_cast<std::int32_t>(q - p));
      if (*q != 0) break;  // the character after the name stays unread
    }
    char c = NextChar();
    if (!IsNameChar(c)) {
      UnreadChar(c);
      break;
    }
    Scratch.push_back(c);
  }
  CheckNameCharacters(Scratch, !IsNameStartChar(Scratch[0]));
  return Scratch;
}

std::string_view TLexAnalyzer::ScanHashKeyword() {
  StartScratch('#');
  char a = NextChar();
  const char* keyword = nullptr;
  int more = 0;
  switch (UpCaseFunc(a)) {
    case 'F': keyword = "#FIXED", more = 4; break;
    case 'I': keyword = "#IMPLIED", more = 6; break;
    case 'P': keyword = "#PCDATA", more = 5; break;
    case 'R': keyword = "#REQUIRED", more = 7; break;
    default: Fail(rtl::Format(msg::WrongDeclaration, {"#"}));
  }
  Scratch.push_back(a);
  Scratch += NextChars(more);
  if (!SameText(Scratch, keyword)) Fail(rtl::Format(msg::UnsupportedKeyword, {Printable(Scratch)}));
  KeywordAsWritten(Scratch, keyword);
  return Scratch;
}

}  // namespace icxml
