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

#include "xml/Errors.h"
#include "xml/Lexer.h"
#include "xml/ParseState.h"
#include "xml/Settings.h"
#include "xml/ValidationMessages.h"

namespace rtl {
class TStream;
}

namespace icxml {

class TIcXMLElement;

namespace msg {
inline constexpr const char* XMLDeclVersionRequired = "XML declaration: version declaration required";
inline constexpr const char* StandaloneIncorrect = "Standalone declaration: incorrect attribute value";
inline constexpr const char* TagNameMismatch = "Start-tag name \"%s\" does not match end-tag name \"%s\"";
inline constexpr const char* NestingTooDeep =
    "Elements are nested deeper than the limit of %d levels (the parser's MaxDepth setting).";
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

  std::int32_t CurrentLine() const override { return Line; }
  TParseState* ParseState() noexcept override { return this; }

  // Plain start tags, end tags and character data are read straight from
  // the input buffer rather than token by token. The result is the same
  // either way; off, every construct goes through the lexer's tokens (the
  // tests compare the two). What is read directly goes to the parser's own
  // node makers, not through HandleValue and HandlePair: a derived parser
  // that watches those turns this off.
  bool DirectContent = true;
  void NextToken() override;
  void HandleValue(std::int32_t kind, std::string_view value) override;
  void HandlePair(std::int32_t kind, std::string_view name, std::string_view value) override;

protected:
  void ParseProlog();
  void ParseXMLDecl();
  void ParseMisc();
  void ParseDoctype();
  // The document element and everything in it (current token "<").
  void ParseElement();
  // Element content up to a token that cannot continue it (entity mode:
  // the content of "_root").
  void ParseContent();
  void ParseCDSect();

private:
  void ParseBody(bool fromStartTag);
  // The direct road through content (DirectContent.cpp). Called with a
  // start-tag or end-tag token current; reads plain constructs from the
  // buffer until one needs the tokens, then leaves the token road ready at
  // that construct.
  enum class TDirectRead { Nothing, Resumed, DocumentClosed };
  TDirectRead TryReadDirect(bool fromStartTag);
  TDirectRead ReadDirect(bool fromStartTag);
  const char* ReadDirectStartTag(const char* s, std::int32_t& line);
  const char* ReadDirectEndTag(const char* s, std::int32_t& line);
  bool ParseStartTag();
  void ParseEndTag();
  // Elements opened by ParseBody and not yet closed: the node stack above
  // what was on it before ("_root" in entity mode).
  std::size_t OpenElements() const { return Stack->Size() - static_cast<std::size_t>(DepthBase); }
  bool ParseContentItems();
  TIcXMLElement* TopElement() const;
  // The node makers behind the handlers, also called by the direct road
  // (whose names are checked by its scanner).
  void OpenElement(std::string_view name, bool nameChecked);
  void OpenElementElsewhere(std::string_view name, bool nameChecked);
  void AddAttribute(std::string_view name, std::string_view value, bool nameChecked);
  // references: whether the text holds an "&".
  void AddCharacterData(std::string_view text, bool references);

  char ParseMode = 'd';
  std::int32_t DepthBase = 0;  // levels open outside ParseBody ("_root" in entity mode)
  // The attributes of the start tag being read on the direct road, kept
  // between tags so that their storage is reused.
  struct TDirectAttribute {
    std::string_view Name;
    std::string_view Value;
    std::int32_t Line;  // the line the token road reports for it
    bool AsWritten;     // the value needs no normalising (TIcXMLAttr::StaysAsWritten)
  };
  std::vector<TDirectAttribute> DirectAttributes;
};

}  // namespace icxml
