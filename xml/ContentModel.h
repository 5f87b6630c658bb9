#pragma once
// Content models of element type declarations: the parser that reads a
// content specification (EMPTY, ANY, a mixed-content list or a children
// model) into the TIcContentModel tree of its element declaration, and the
// matcher that decides whether a sequence of child elements fits a model.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "xml/Lexer.h"

namespace icxml {

class TIcContentModel;
class TIcNodeList;

namespace msg {
inline constexpr const char* GroupsTooDeep =
    "Content model groups are nested deeper than the limit of %d levels.";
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
  void ParseChildren();
  void ParseParticle();
  void ExpectOptionalMark();

  std::string LastRaw;  // the characters of the last token as read
  int GroupDepth = 0;
  std::unique_ptr<TIcContentModel> Detached;
};

// Greedy single-pass matcher of child elements against a children model:
// one cursor over the children, no backtracking. A repetition ends when an
// iteration fails or consumes nothing.
class TContentModelAnalyzer {
public:
  // True when the model accepts the element children in order and none is
  // left over. children holds the child elements of one element.
  bool Match(const TIcNodeList& children, const TIcContentModel& model);
  bool Match(const std::vector<const TIcXMLNode*>& children, const TIcContentModel& model);

  // After Match: the first child that was not accepted (the child at the
  // cursor when matching stopped), or null when all were consumed.
  const TIcXMLNode* RejectedChild() const;

private:
  bool MatchParticle(const TIcContentModel& p);
  bool MatchNode(const TIcContentModel& p);

  std::vector<const TIcXMLNode*> Children;
  std::size_t Cursor = 0;
};

}  // namespace icxml
