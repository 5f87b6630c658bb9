#pragma once
// The lexical analyzer: the common base of the document parser, the DTD
// parser and the content-model parser.
//
// TLexAnalyzer turns the bytes of an input stream into tokens. It holds the
// character source (the document's input buffer plus a stack of parameter-
// entity replacement texts), the symbol table that interns keywords and token
// texts, the previous and the current token, the line counter, the source name
// used in messages and the node stack of the derived parsers. Each derived
// parser supplies its own token dispatcher (NextToken) built from the scanners
// here, and its own handlers (HandleValue / HandlePair) that turn the
// recognised constructs into objects.
//
// A parser hands the shared part of its state to a sub-parser for a nested
// construct through TAnalyzerState: all of them then read the same input,
// share one symbol table, one token pair and one stack. The shared objects are
// created by InitAnalyzer and freed by DoneAnalyzer of the top-level parser.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xml/text/InputBuffer.h"
#include "xml/text/SourcePosition.h"
#include "xml/text/Encodings.h"
#include "xml/text/XMLStrings.h"
#include "xml/parse/SymTab.h"

namespace icxml {

class TIcXMLNode;
class TIcXMLDocument;
class TIcCustomEntityDecl;

// Message texts of the lexer and of token matching.
namespace msg {
inline constexpr const char* WrongDeclarationComment = "Wrong declaration (comment?): \"%s\".";
inline constexpr const char* WrongDeclaration = "Wrong declaration: \"%s\".";
inline constexpr const char* IllegalDoubleHyphen = "Illegal occurence of : \"--\".";
inline constexpr const char* IllegalSlash = "Illegal occurence of : \"/\".";
inline constexpr const char* IllegalDoubleBracket = "Illegal occurence of : \"]]\".";
inline constexpr const char* UnexpectedEndOfFile = "Unexpected end of file.";
inline constexpr const char* CDSectNoEnd = "CDSection does not have a matching end-tag.";
inline constexpr const char* CommentWrongEntry = "Comment contains wrong entry \"--\"";
inline constexpr const char* CommentNoEnd = "Comment does not have a matching end-tag.";
inline constexpr const char* PINoEnd = "PI does not have a matching end-tag.";
inline constexpr const char* UnsupportedKeyword = "Unsupported keyword: \"%s\".";
inline constexpr const char* IllegalOccurence = "Illegal occurence of \"%s\"";
inline constexpr const char* IllegalOccurenceDot = "Illegal occurence of \"%s\".";
inline constexpr const char* PENotDeclared = "Can't retrieve parameter entity value. Entity \"%s\" is not declared.";
inline constexpr const char* AttributeValueRequired = "Attribute value required or incorrect";
inline constexpr const char* VersionNumberRequired = "Version declaration: version number required";
inline constexpr const char* VersionNotSupported = "Version declaration: version \"%s\" is not supported.";
inline constexpr const char* EncodingRequired = "Encoding declaration required";
inline constexpr const char* KeywordLetterCase = "Keyword \"%s\" must be written \"%s\".";
inline constexpr const char* SpaceRequired = "White space required before \"%s\".";
inline constexpr const char* PEInInternalMarkup =
    "Parameter-entity reference \"%%%s;\" inside a markup declaration of the internal subset.";
inline constexpr const char* PEReferenceSpace = "Parameter-entity reference \"%%%s;\" must not hold white space.";
inline constexpr const char* PublicIdChar = "Public identifier \"%s\" holds the character \"%s\", which it may not.";
inline constexpr const char* SystemLiteralFragment = "System identifier \"%s\" must not hold a fragment (\"#\").";
inline constexpr const char* SystemLiteralRequired = "System identifier required after public identifier \"%s\".";
// The strict reading.
inline constexpr const char* IllegalCharacter = "Illegal character #x%s in %s.";
inline constexpr const char* BadNameCharacter = "Name \"%s\" holds a character that names may not hold.";
inline constexpr const char* MalformedUtf8 =
    "Malformed UTF-8 (bytes %s): a document in another encoding must name it in its XML declaration.";
inline constexpr const char* CDataEndInText = "Illegal occurence of \"]]>\" in character data.";
inline constexpr const char* ReservedPITarget = "Illegal processing instruction target \"%s\" (reserved).";
inline constexpr const char* TextDeclInInternalEntity = "A text declaration may only begin the text of an external entity.";
inline constexpr const char* PITargetSpace = "White space required after the processing instruction target \"%s\".";
inline constexpr const char* AttributeSpace = "White space required between attributes (before \"%s\").";
inline constexpr const char* AttributeControlCharacter =
    "Illegal character (a control character) in the value of attribute \"%s\".";
inline constexpr const char* SpaceAfterTagOpen = "Illegal white space after \"%s\".";
}  // namespace msg

// Item kinds sent to the handlers. 1..13, 17, 18 and 24 are the node types
// of the same number; the others exist only between parsers and handlers.
enum THandlerKind : std::int32_t {
  hkElement = 1,                // HandleValue: element start (name)
  hkAttribute = 2,              // HandlePair: attribute or pseudo-attribute (name, value)
  hkText = 3,                   // HandleValue: character data (raw text)
  hkCData = 4,                  // HandleValue: CDATA section content
  hkComment = 5,                // HandleValue: comment content
  hkProcessingInstruction = 6,  // HandlePair: target, data
  hkElementDecl = 8,            // HandleValue: element declaration start (name) / end (empty)
  hkAttDef = 9,                 // HandleValue: attribute name; HandlePair: default keyword, literal
  hkEntityDecl = 10,            // HandlePair: entity name, "%" or empty
  hkNotation = 11,              // HandleValue: notation start (name) / end (empty)
  hkDocumentType = 12,          // HandleValue: DOCTYPE start (name) / end (empty)
  hkElementEnd = 15,            // HandleValue: end tag name, or the last token's text
  hkNamedParticle = 17,         // HandlePair: name, occurrence mark
  hkAttListDecl = 18,           // HandleValue: element name
  hkEntityDeclEnd = 19,         // HandleValue: empty
  hkContentOpen = 20,           // HandleValue: "EMPTY", "ANY", "#PCDATA" or "("
  hkGroupClose = 21,            // HandleValue: occurrence mark
  hkSeparator = 22,             // HandleValue: "|" or ","
  hkEnumValue = 24,             // HandleValue: name or name token
  hkAttType = 25,               // HandleValue: text of the type token
  hkAttListEnd = 26,            // HandleValue: empty
  hkEntityValue = 27,           // HandleValue: literal of an internal entity
  hkSystemLiteral = 28,         // HandleValue: system literal
  hkPublicLiteral = 29,         // HandleValue: public literal
  hkNData = 30,                 // HandleValue: notation name of an unparsed entity
};

// The node stack of the derived parsers: the element being filled, the
// document type while its declaration is read, the declaration being read.
// Holds nodes it does not own; an entry may be null (a declaration being read
// and discarded).
//
// Every start tag pushes and every end tag pops, so both are a few
// instructions inline. The cells lie in segments that are kept once made: a
// deep document never copies the stack, and the top cell is kept at hand.
// Segments are slabs of the node pool, whose memory is already touched after
// the first parse: a parse that asked the heap for its stack would give the
// memory back at its end and fault it in again at the next one.
class TXMLStack {
public:
  static const std::size_t SegmentCells;

  TXMLStack() = default;
  ~TXMLStack();
  TXMLStack(const TXMLStack&) = delete;
  TXMLStack& operator=(const TXMLStack&) = delete;

  [[gnu::always_inline]] void Push(TIcXMLNode* node) {
    if (Cell == SegmentEnd) EnterNextSegment();
    *Cell++ = node;
    TopCell = node;
    ++Count;
  }
  // Removes the top cell; name receives the node's name, or "" for a null
  // cell. The grammar never pops an empty stack; if it happened, nothing is
  // removed and name is "".
  void Pop(std::string& name);
  [[gnu::always_inline]] void Pop() {
    if (Count == 0) return;
    --Cell;
    if (--Count == 0) {
      TopCell = nullptr;
      return;
    }
    if (Cell == SegmentBegin) ReturnToPreviousSegment();
    TopCell = Cell[-1];
  }
  TIcXMLNode* Top() const { return TopCell; }
  bool Empty() const { return Count == 0; }
  std::size_t Size() const { return Count; }

private:
  void EnterNextSegment();
  void ReturnToPreviousSegment() noexcept;

  std::vector<TIcXMLNode**> Segments;  // owned: slabs taken from the pool
  std::size_t Segment = 0;  // index of the segment Cell is in, once there is one
  TIcXMLNode** SegmentBegin = nullptr;
  TIcXMLNode** SegmentEnd = nullptr;
  TIcXMLNode** Cell = nullptr;  // the next free cell
  TIcXMLNode* TopCell = nullptr;
  std::size_t Count = 0;
};

// Where a construct of the DTD begins: the text it is read from (the
// document or external subset itself, or one reading of a parameter
// entity's replacement text) and its place in that text's file. The views
// refer to the entity's declaration, which outlives the parse.
struct TTextMark {
  std::uint32_t Text = 0;    // 0 for the document or subset, else one per reference read
  std::string_view Entity;   // the parameter entity whose text it is, empty for Text 0
  std::string_view File;     // the file of the external entity the text lies in, empty for none
  TSourcePosition Place;
};

// The character source of one parse: the document's input buffer and a stack
// of parameter-entity replacement texts read in front of it. A replacement
// text that ends flows on into the source beneath it within the same read, so
// a reference's text continues directly with what follows the reference.
// Each level keeps its own pushed-back characters, so pushing back across the
// end of a replacement text, or a reference met inside another replacement
// text, never disturbs the document's input.
class TLexInput {
public:
  TLexInput();
  ~TLexInput();
  TLexInput(const TLexInput&) = delete;
  TLexInput& operator=(const TLexInput&) = delete;

  // Starts the document's buffer on a stream (refuses 16-bit input).
  void Start(rtl::TStream& stream);

  // The next character, 0 at the end of all input.
  char Next() {
    Level& l = *Top;
    if (!l.Pushback.empty()) [[unlikely]] {
      char c = l.Pushback.back();
      l.Pushback.pop_back();
      return c;
    }
    if (Top == Levels.data()) [[likely]]
      return Main->ReadChar();
    if (l.Pos < l.Text.size()) return l.Text[l.Pos++];
    return NextAfterEntityEnd();
  }
  // Bulk reading: true when the next characters come straight from the
  // document's buffer (no replacement text, nothing pushed back); Peek and
  // Advance then work as TInputBuffer's.
  bool Direct() const { return Top == Levels.data() && Top->Pushback.empty(); }
  const char* Peek() const { return Main->Peek(); }
  void Advance(std::int32_t count) { Main->Advance(count); }
  // Pushes c back; the next read returns it.
  void Unread(char c) { Top->Pushback.push_back(c); }
  // Pushes back a run of characters read in this order.
  void Unread(std::string_view s) {
    std::string& p = Top->Pushback;
    for (auto it = s.rbegin(); it != s.rend(); ++it) p.push_back(*it);
  }

  // The reader's line counter and source name, which the text of an
  // external entity sets to its own place while it is read (PushEntity).
  // Every analyzer that reads this input attaches its own when it starts.
  void AttachPlace(std::int32_t* line, std::string* sourceName) {
    Line = line;
    SourceName = sourceName;
  }

  // Makes a replacement text the current source; external tells whether it
  // is the text of an external entity. A fenced text does not flow on into
  // the source beneath it: its end reads as the end of input until the
  // reader leaves it with PopEntity, so a construct cannot run out of it.
  // A text read from a file (a non-empty file name) is counted as that file:
  // the attached line counter starts at 1 and the source name is the file,
  // and both are given back when the text ends.
  // entity names the parameter entity (a view into its declaration).
  void PushEntity(std::string text, bool external = false, bool fenced = false, std::string_view file = {},
                  std::string_view entity = {});
  // Leaves the current replacement text (used when a token match meets its end).
  void PopEntity();
  // Number of replacement texts open (0: the document itself is read).
  int EntityDepth() const { return static_cast<int>(Levels.size()) - 1; }
  // Whether the current source is an external entity or lies inside one.
  bool InExternalEntity() const { return Top->InExternal; }
  // The current source: every replacement text pushed is a text of its own,
  // also when the same entity is referenced again. Between tokens the
  // current source is the one the last token came from, as replacement
  // texts are read with a space on either side.
  std::uint32_t TextSerial() const { return Top->Serial; }
  TTextMark Mark() const { return {Top->Serial, Top->Entity, Top->File, {}}; }
  // Whether the text of serial is still being read (it is the current
  // source or lies beneath it).
  bool Reads(std::uint32_t serial) const;
  // The name of the source beneath every entity file: the document's or
  // the external subset's.
  const std::string& BaseSourceName() const;

  TInputBuffer& MainBuffer() { return *Main; }

  // The column of the character read last, on the given line
  // (TInputBuffer::ColumnAt); 0 while a replacement text is read.
  std::int32_t ColumnOfLastRead(std::int32_t line) {
    if (Top != Levels.data()) return 0;
    // Characters still pushed back were read from the buffer after it.
    const auto behind = static_cast<std::int32_t>(Top->Pushback.size());
    return std::max(Main->ColumnOfLastRead(line) - behind, 0);
  }

private:
  struct Level {
    std::string Text;      // replacement text (empty for the document level)
    std::size_t Pos = 0;   // next character of Text
    std::string Pushback;  // pushed-back characters, the next one last
    bool InExternal = false;  // this text or one it was reached from is external
    bool Fenced = false;
    std::uint32_t Serial = 0;
    std::string_view Entity;  // the parameter entity whose text this is
    std::string_view File;    // the entity file this text is, or lies in
    // A text read as its own file: the reader's place at the reference,
    // given back when the text ends.
    bool OwnPlace = false;
    std::int32_t OuterLine = 0;
    std::string OuterSourceName;
  };
  char NextAfterEntityEnd();
  // Removes the top replacement text, giving back the place it took.
  void LeaveEntity();

  std::unique_ptr<TInputBuffer> Main;
  std::vector<Level> Levels;  // Levels[0] is the document
  Level* Top = nullptr;       // Levels.back()
  std::uint32_t TextsPushed = 0;
  std::int32_t* Line = nullptr;      // the attached reader's, not owned
  std::string* SourceName = nullptr;  // the attached reader's, not owned
};

// A start tag read in one piece (TLexAnalyzer::ReadStartTag). The texts
// lie in the input and stay valid until the next character is read.
struct TStartTag {
  struct TAttribute {
    std::string_view Name;
    std::string_view Value;  // as written, between the quotes
    TSourcePosition Place;   // where the name begins
    bool AsWritten;          // the value needs no normalising (ScanAttributeValue)
  };
  std::string_view Name;
  std::int32_t Line = 0;  // the line of the name
  // The column of the "<", set by the caller: the attributes' columns
  // count from it.
  std::int32_t Column = 0;
  // The strict reading: the name right after "<", white space between
  // attributes. Set by the caller.
  bool Strict = false;
  std::vector<TAttribute> Attributes;
  bool Empty = false;  // ended with "/>"
};

// An end tag read in one piece (TLexAnalyzer::ReadEndTag): its name, empty
// when there is none; NameRequired makes a missing name a fault. The caller
// sets OpenName and NameRequired.
struct TEndTag {
  std::string_view OpenName;  // the name of the open element, read fastest
  std::string_view Name;
  bool NamesOpen = false;  // Name is OpenName
  bool NameRequired = false;
  // The strict reading: the name follows "</" at once.
  bool Strict = false;
};

// The shared part of a lexer's state, handed from a parser to a sub-parser
// and back. The input, the table, the tokens and the stack are references to
// objects owned by the top-level parser; Ch, Line and SourceName are copied.
struct TAnalyzerState {
  TLexInput* Input = nullptr;
  TSymTab* SymTab = nullptr;
  TSTEntry* PrevToken = nullptr;
  TSTEntry* Token = nullptr;
  std::int32_t Ch = 0;
  TXMLStack* Stack = nullptr;
  std::int32_t Line = 1;
  TSourcePosition TokenPlace;
  std::string SourceName;
  bool Strict = false;
  bool KeepsLayout = false;
  bool InternalSubset = false;
};

class TLexAnalyzer {
public:
  TLexAnalyzer();
  virtual ~TLexAnalyzer();
  TLexAnalyzer(const TLexAnalyzer&) = delete;
  TLexAnalyzer& operator=(const TLexAnalyzer&) = delete;

  // Life cycle of the shared structures of one top-level parse.
  void InitAnalyzer();
  void DoneAnalyzer();
  void SaveState(TAnalyzerState& state) const;
  void RestoreState(const TAnalyzerState& state);

  // Characters.
  char NextChar() { return Input->Next(); }
  std::string NextChars(int count);
  void UnreadChar(char c) { Input->Unread(c); }
  void UnreadChars(std::string_view s) { Input->Unread(s); }

  // Tokens.
  virtual void NextToken() = 0;
  void RescanToken();
  // Register-and-set: adds text with code to the table; it becomes the token.
  void SetTokenNew(std::string_view text, std::int32_t code);
  // Intern-and-set: as register-and-set, reusing an entry of the same text
  // and code made the same way (TSymTab::Intern).
  void SetTokenInterned(std::string_view text, std::int32_t code);
  // Hold-and-set: the text of the last scan (Scratch) becomes the token
  // without entering the table (index -1). The text stays valid until two
  // more texts are held, long enough for the production that consumes the
  // token to hand it to a handler.
  void SetTokenHeld(std::int32_t code);
  // Look-up-and-set: the entry at index becomes the token.
  void SetTokenFrom(std::int32_t index);
  // Look-up-and-set for a scanned text; registers it under code when absent.
  void SetTokenLookup(std::string_view text, std::int32_t codeIfAbsent);
  // Scans an opening-markup run (ScanMarkupOpen) and makes it the token, a
  // keyword by its entry, anything else registered as tkOtherMarkup.
  void SetTokenMarkupOpen();
  // Scans a closing-markup run and makes it the token: a known closer
  // ("-->", "/>", "?>", "]]>") by its entry; anything else as its first
  // character, registered under that character's code, with no index.
  void SetTokenMarkupClose();

  // Scanners: each is called with Ch holding the construct's first character
  // and returns the scanned text (valid until the next scan).
  std::string_view ScanMarkupOpen();
  std::string_view ScanMarkupClose();
  std::string_view ScanText();
  std::string_view ScanCDATA();
  std::string_view ScanComment();
  std::string_view ScanPIData();
  std::string_view ScanLiteral();
  std::string_view ScanName();
  std::string_view ScanHashKeyword();
  // Reads a start tag after its "<" up to and including its ">" or "/>"
  // (StartTag.cpp). A malformed tag fails as token matching would at the
  // token where it went wrong.
  void ReadStartTag(TStartTag& tag);
  // The same for an end tag after its "</": the name, if any, and ">".
  // Null when the tag is whole; else the input is at the fault, the result
  // is the message for FailAtScanFault, and the name, if read, is there to
  // be checked first.
  const char* ReadEndTag(TEndTag& tag);

  // Raises EIcXMLParserError with the message, Line and SourceName.
  [[noreturn]] void Fail(const std::string& message) const;

  // Handlers, supplied by every derived parser; kinds a handler does not
  // know are ignored.
  virtual void HandleValue(std::int32_t kind, std::string_view value) = 0;
  virtual void HandlePair(std::int32_t kind, std::string_view name, std::string_view value) = 0;

  // Token matching (TokenMatching.cpp). The document parser overrides the
  // three plain forms.
  virtual void Expect(std::int32_t code);
  virtual void ExpectText(std::string_view text);
  virtual void ExpectEither(std::int32_t code1, std::int32_t code2);
  void ExpectAfterPE(std::int32_t code);
  void ExpectTextAfterPE(std::string_view text);
  void ExpectEitherAfterPE(std::int32_t code1, std::int32_t code2);
  bool CheckAfterPE(std::int32_t actual, std::int32_t expected);
  bool CheckTextAfterPE(std::string_view actual, std::string_view expected);
  // A parameter-entity reference at the current "%" token. Between
  // declarations it may stand anywhere; inside a declaration (inMarkup) the
  // strict reading refuses it in the internal subset's own text.
  // Returns the entity's name.
  std::string ExpandPEReference(bool inMarkup = false);
  // ExpandPEReference(true) for the reference current and every one that
  // is current after it.
  void ExpandPEReferences();

  // Parameter-entity texts and the constructs of the DTD must nest: what
  // begins in an entity's text ends in that same text. MarkText is taken
  // while the token that begins a construct is current, CheckSameText while
  // the token that ends it is: when the two come from different texts, the
  // document's parse state notes the construct (a TParseState::TSplitNote
  // of the kind construct, a TSplitConstruct) with the place of begun, the
  // declaration node made for it (or null) and, for a group, the element
  // type's name.
  TTextMark MarkText(TSourcePosition place) const {
    TTextMark mark = Input->Mark();
    mark.Place = place;
    return mark;
  }
  void CheckSameText(const TTextMark& begun, std::uint8_t construct, const TIcXMLNode* declaration,
                     std::string_view name = {}) {
    if (Input->TextSerial() != begun.Text) [[unlikely]]
      NoteSplit(begun, construct, declaration, name);
  }

  // Strict reading: whether text (equal to keyword but for letter case) is
  // written as the keyword; fails when it is not. Lenient: always true.
  bool KeywordAsWritten(std::string_view text, std::string_view keyword) const;
  // Strict reading: the current token must follow white space (a
  // parameter-entity reference counts as such: its text is read with a
  // space on either side).
  void RequireSpaceBefore() const;

  // Productions shared by all parsers (TokenMatching.cpp). Each starts at
  // its first token and leaves the token after the construct current.
  void ParseComment();
  void ParsePI();
  // A text between an opening and a closing token (a comment, a CDATA
  // section), handed to the handler as kind.
  void ParseEnclosedText(std::int32_t open, std::int32_t kind, std::int32_t close);
  // notation: a public identifier alone is enough (a notation declaration).
  void ParseExternalID(bool notation = false);
  // The text declaration, when the current token begins one; gives the
  // encoding it names ("" without one).
  std::string ParseTextDecl();
  bool ParsePseudoAttribute(std::string_view name);

  // True while a replacement text (not the document) is being read.
  bool InEntity() const { return Input->EntityDepth() > 0; }

  // Shared state (see TAnalyzerState); the pointers are owned by the
  // top-level parser between InitAnalyzer and DoneAnalyzer.
  TLexInput* Input = nullptr;
  TSymTab* SymTab = nullptr;
  TSTEntry* PrevToken = nullptr;
  TSTEntry* Token = nullptr;
  char Ch = 0;
  TXMLStack* Stack = nullptr;
  std::int32_t Line = 1;
  // Where the current token begins, when it may begin a construct: markup
  // opened by "<", and character data. The dispatchers set it.
  TSourcePosition TokenPlace;
  // Where the construct handed to a handler begins: the productions set it
  // before the call that makes the construct's node.
  TSourcePosition Place;
  std::string SourceName;
  TIcXMLDocument* Document = nullptr;  // not owned
  bool InPI = false;
  bool InBody = false;
  bool InContent = false;
  // Character data may run into the end of the input (the replacement text
  // of an entity ends that way); otherwise only blank text may.
  bool TextMayEndInput = false;
  // The strict reading (StandardXML): every well-formedness rule is
  // enforced, keywords are case-sensitive and required white space is
  // checked.
  bool Strict = false;
  // Comments and processing-instruction data are read exactly as written
  // (the parser's KeepLayout setting): no run of spaces in a comment
  // becomes one, and instruction data begins after the one character of
  // white space (of any kind, not only a space) that follows the target.
  bool KeepsLayout = false;
  // White space came before the current token (set by the DTD-side
  // dispatchers and by the document parser's dispatcher outside content).
  bool SpaceBefore = false;
  // The internal subset is being read (its declarations, not those of the
  // external parameter entities it references).
  bool InternalSubset = false;

protected:
  // Fails as an unmatched expectation does: "Unexpected end of file." for the
  // end of the document, else "Illegal occurence of "%s"" with the token text.
  [[noreturn]] void FailUnexpectedToken() const;

  void NoteSplit(const TTextMark& begun, std::uint8_t construct, const TIcXMLNode* declaration, std::string_view name);

  // The replacement text of the parameter entity name as declared in
  // Document's document type; false when there is no such declaration.
  virtual bool ResolveParameterEntity(const std::string& name, std::string& text);
  // The declaration a parameter-entity reference to name finds, or nil.
  const TIcCustomEntityDecl* ParameterEntityDeclaration(const std::string& name) const;

  // In a DTD parser, the mark of the declaration being read, which a
  // comment or instruction of the DTD is checked against when it ends
  // (CheckSameText); null in the other parsers.
  const TTextMark* DeclarationBegun = nullptr;

  std::string Scratch;  // text of the last scan
  std::string TagCopy;  // a tag copied out of the input (ReadStartTag)
  std::string ScanFaultText;  // the text a tag fault's message names
  // Fails with message, or with "" as token matching would at the token
  // that begins at the current character.
  [[noreturn]] void FailAtScanFault(const char* message);
  template <class Tag, class Scan>
  const char* ReadTag(Tag& tag, Scan scanText);
  // Scratch becomes the one character c (without the general assign, which
  // costs more than the scans of most names).
  void StartScratch(char c) {
    Scratch.clear();
    Scratch.push_back(c);
  }
  // A run of the buffer up to a or b, as ScanBufferRun; in the strict
  // reading it also stops at a control character, which the scanners then
  // meet one at a time and refuse (FailIfNotChar).
  TByteRun BufferRun(const char* p, char a, char b) const {
    return Strict ? ScanBufferRun<true>(p, a, b) : ScanBufferRun<false>(p, a, b);
  }
  // The strict reading: fails when c is no character of a document; where
  // names the construct for the message.
  void FailIfNotChar(char c, const char* where) const {
    if (Strict && c != 0 && !IsXMLChar(c)) [[unlikely]] FailNotChar(c, where);
  }
  [[noreturn]] void FailNotChar(char c, const char* where) const;
  // The strict reading of a UTF-8 document: whether a scanned name, or
  // name token (nameToken), holds only the characters names may hold.
  // The byte classes take every non-ASCII byte for a name byte.
  bool NameCharactersHold(std::string_view name, bool nameToken = false) const;
  // Fails when they do not.
  void CheckNameCharacters(std::string_view name, bool nameToken = false) const {
    if (Strict && !IsAscii(name)) [[unlikely]]
      if (!NameCharactersHold(name, nameToken)) FailBadName(name);
  }
  [[noreturn]] void FailBadName(std::string_view name) const;
  // The strict reading, at a "]" read in character data: fails when "]>"
  // follows it.
  void CheckCDataEndInText();

private:
  // Owned only by the parser that called InitAnalyzer.
  struct Owned;
  std::unique_ptr<Owned> Own;
  // The entries of "<" and "</", the openers of every tag.
  TSTEntry TokenOfKeyword(std::string_view text) const;
  TSTEntry TagStartToken;
  TSTEntry EndTagStartToken;
};

}  // namespace icxml
