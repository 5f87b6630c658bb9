#pragma once
// The parser that reads a content specification of an element type
// declaration (EMPTY, ANY, a mixed-content list or a children model) into
// the TIcContentModel tree of its declaration.
#include <cstdint>
#include <memory>
#include <string>

#include "xml/parse/Lexer.h"

namespace icxml {

class TIcContentModel;

namespace msg {
inline constexpr const char* GroupsTooDeep =
    "Content model groups are nested deeper than the limit of %d levels.";
inline constexpr const char* MixedNeedsStar = "A mixed content model that names elements must end in \")*\".";
inline constexpr const char* SpaceBeforeOccurrence = "White space is not allowed before the occurrence indicator \"%s\".";
}  // namespace msg

// Reads one content specification on the token stream of the DTD parser.
// It owns nothing of the lexer state: everything arrives through
// TAnalyzerState and goes back the same way. The groups it builds belong to
// the element declaration on top of the shared stack from the moment they
// are attached.
class TContentModelParser : public TLexAnalyzer {
public:
  // Parenthesised groups nested deeper than this fail with a parser error.
  static constexpr int MaxGroupDepth = 256;

  TContentModelParser() = default;
  ~TContentModelParser() override;

  // Takes over the state and reads one content specification into the
  // element declaration on top of the stack (or, with an empty stack, into a
  // detached model that TakeDetachedModel hands over).
  void Parse(const TAnalyzerState& state, TIcXMLDocument* document);
  std::unique_ptr<TIcContentModel> TakeDetachedModel();

  void NextToken() override;
  void HandleValue(std::int32_t kind, std::string_view value) override;
  void HandlePair(std::int32_t kind, std::string_view name, std::string_view value) override;

private:
  void ParseContentSpec();
  // A group whose "(" is current; begun marks that "(".
  void ParseChildren(const TTextMark& begun);
  // Takes the ")" that closes the group begun.
  void ExpectGroupEnd(const TTextMark& begun);
  void ParseParticle();
  void ExpectOptionalMark();
  // Strict reading: an occurrence indicator follows its particle directly.
  void RefuseSpaceBeforeMark() const;

  std::string LastRaw;  // the characters of the last token as read
  const TIcXMLNode* Declaration = nullptr;  // the element declaration read, if any
  int GroupDepth = 0;
  std::unique_ptr<TIcContentModel> Detached;
};

}  // namespace icxml
