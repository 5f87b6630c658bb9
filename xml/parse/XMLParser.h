#pragma once
// The document parser: reads an XML document from a file or a stream into a
// TIcXMLDocument with its document type, or (entity mode) the replacement
// text of a general entity as content under an element named "_root".
//
// The parse path keeps no recursion per element level: open elements live
// on an explicit stack, so nesting is bounded only by MaxDepth.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "xml/text/Errors.h"
#include "xml/parse/Lexer.h"
#include "xml/model/ParseState.h"
#include "xml/model/Settings.h"
#include "xml/validate/ValidationMessages.h"

namespace rtl {
class TStream;
}

namespace icxml {

class TIcXMLElement;
class TValidator;

namespace msg {
inline constexpr const char* XMLDeclVersionRequired = "XML declaration: version declaration required";
inline constexpr const char* StandaloneIncorrect = "Standalone declaration: incorrect attribute value";
inline constexpr const char* TagNameMismatch = "Start-tag name \"%s\" does not match end-tag name \"%s\"";
inline constexpr const char* NestingTooDeep =
    "Elements are nested deeper than the limit of %d levels (the parser's MaxDepth setting).";
// The strict reading.
inline constexpr const char* XMLDeclNotFirst = "The XML declaration must begin the document, at its first character.";
inline constexpr const char* PseudoAttributeSpace = "XML declaration: white space required before \"%s\".";
inline constexpr const char* EncodingNameIncorrect = "Encoding declaration: \"%s\" is no encoding name.";
inline constexpr const char* EncodingNotRead =
    "Encoding declaration: \"%s\" is not an encoding this parser reads (it reads UTF-8, US-ASCII, ISO-8859-x, "
    "windows-125x and a few other single-byte code pages).";
inline constexpr const char* AfterDocumentElement = "Illegal occurence of \"%s\" after the document element.";
inline constexpr const char* SecondDocumentElement = "A second document element begins here; a document has one.";
inline constexpr const char* DuplicateAttribute = "Attribute \"%s\" is given twice in the same start tag.";
}  // namespace msg

class TIcXMLParser : public TLexAnalyzer, public TIcParserSettings, public TParseState {
public:
  TIcXMLParser();
  ~TIcXMLParser() override;

  // Parses the file (its name becomes SourceName). Raises as the file
  // stream does when the file cannot be opened.
  bool ParseFile(const std::string& fileName, TIcXMLDocument*& document);
  // Parses the stream into document, which is cleared first; when document
  // is null a new one is created and returned (the caller owns it). True
  // when the parse succeeded and, with ValidateDocument, validation found
  // nothing. Every well-formedness error raises EIcXMLParserError.
  bool ParseStream(rtl::TStream& stream, TIcXMLDocument*& document);
  // The document-level checks and the validation; findings go to Errors.
  bool ValidateDoc(TIcXMLDocument* document);

  // 'd': document mode (default); 'e': entity mode. Any other mode makes a
  // parse read nothing.
  void SetParseMode(char mode) { ParseMode = mode; }
  char GetParseMode() const { return ParseMode; }
  // Entity mode: whether the text read is an external entity's, which may
  // begin with a text declaration (the strict reading refuses one in the
  // text of an internal entity), and the encoding of the document it
  // belongs to.
  void SetEntityText(bool fromFile, TTextEncoding encoding) {
    EntityTextFromFile = fromFile;
    EntityEncoding = encoding;
  }

  std::int32_t CurrentLine() const override { return Line; }
  TParseState* ParseState() noexcept override { return this; }

  void NextToken() override;
  void HandleValue(std::int32_t kind, std::string_view value) override;
  void HandlePair(std::int32_t kind, std::string_view name, std::string_view value) override;

protected:
  void ParseProlog();
  void ParseXMLDecl();
  void ParseMisc();
  // The strict reading: after the document element, only comments,
  // processing instructions and white space up to the end of the input.
  void ParseTrailingMisc();
  void ParseDoctype();
  // The document element and everything in it (current token "<").
  void ParseElement();
  // Element content up to a token that cannot continue it (entity mode:
  // the content of "_root").
  void ParseContent();
  void ParseCDSect();

private:
  // The strict form of the XML declaration's pseudo-attributes.
  void ParseStrictXMLDecl();
  // The strict reading reads a document of any 1.x version as 1.0, as later
  // minor versions of the language ask; the lenient reading knows 1.0 only.
  bool SupportedVersion(std::string_view version) const { return version == "1.0" || (Strict && IsVersionOne(version)); }
  bool ParseStrictPseudoAttribute(std::string_view name);
  // The strict reading: fails when the tag names an attribute twice.
  void CheckRepeatedAttributes() const;
  void ParseBody(bool fromStartTag);
  // What content goes on with after a tag: a start tag or an end tag whose
  // "<" or "</" has been read, or the current token.
  enum class TContentNext { StartTag, EndTag, Token };
  // Tags are read from the input in one piece, not as tokens: they are
  // most of a document, and a token each for every name, "=" and value
  // would cost a table look-up apiece. Each starts after its "<" or "</"
  // and tells with next how content goes on.
  bool ParseStartTag(TContentNext& next);
  void ParseEndTag(TContentNext& next);
  // The tag has ended with code (">" or "/>"): text after it goes to the
  // handler, and the result tells what comes next.
  TContentNext ContinueAfterTag(std::int32_t code);
  // Elements opened by ParseBody and not yet closed: the node stack above
  // what was on it before ("_root" in entity mode).
  std::size_t OpenElements() const { return Stack->Size() - static_cast<std::size_t>(DepthBase); }
  bool ParseContentItems();
  TIcXMLElement* TopElement() const;
  // The node makers behind the handlers (nameChecked: the lexer read the
  // name, so it is an XML name).
  void OpenElement(std::string_view name, bool nameChecked);
  void OpenElementElsewhere(std::string_view name, bool nameChecked);
  void AddAttribute(std::string_view name, std::string_view value, bool nameChecked);
  // Text that is not blank becomes a text node of the open element.
  void AddCharacterData(std::string_view text);
  // Content added to the open element by add, and reported to a validation
  // that follows the parse.
  template <class TAdd>
  void AddContent(TIcXMLElement& element, TAdd add);
  // Blank text the tree leaves out, noted for validation (ParseState.h):
  // an element that ends holding nothing else, or any such element in a
  // standalone document.
  void NoteBlankText(TIcXMLElement* element);
  void NoteBlankOnlyElement();
  // Why the document cannot be validated (no version or one this parser
  // does not read, no document type); empty when it can.
  std::string ValidationRefusal(TIcXMLDocument& document) const;
  // Validation as the document is read, when the prolog allows it (the
  // external subset read); the findings go to Errors at the end.
  void BeginStreamedValidation();
  bool EndStreamedValidation();

  char ParseMode = 'd';
  bool EntityTextFromFile = true;
  TTextEncoding EntityEncoding;
  std::int32_t DepthBase = 0;  // levels open outside ParseBody ("_root" in entity mode)
  // The tags being read, kept so that their storage is reused.
  TStartTag Tag;
  TEndTag EndTag;
  // While the start tag's attributes go to the handlers: its names are all
  // different (so each attribute is new to its element), and the value
  // being handed on needs no normalising.
  bool NewAttributes = false;
  bool ValueAsWritten = false;
  // The element the parser made for the start tag being read, in the
  // document's arena, so that its attributes are made there without a
  // look-up of where it lies. Set as each start tag's element is made,
  // cleared after its attributes.
  const TIcXMLNode* TagElement = nullptr;
  // The document type declaration names an external subset, which is read
  // once the internal subset has been.
  bool ExternalSubsetNamed = false;
  // Blank text is being noted: every run (validating a standalone document),
  // or only in an element that turns out to hold nothing else (validating).
  bool NoteEveryBlank = false;
  TIcXMLElement* BlankOnlyCandidate = nullptr;
  // The validation that follows the parse, element by element (null when
  // not validating, or when the document is validated afterwards).
  std::unique_ptr<TValidator> Streamed;
};

}  // namespace icxml
