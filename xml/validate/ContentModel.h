#pragma once
// The matcher that decides whether a sequence of child elements fits the
// content model of an element type declaration.
#include <cstddef>
#include <span>
#include <vector>

namespace icxml {

class TIcContentModel;
class TIcNodeList;
class TIcXMLNode;

// Greedy single-pass matcher of child elements against a children model:
// one cursor over the children, no backtracking. A repetition ends when an
// iteration fails or consumes nothing.
class TContentModelAnalyzer {
public:
  // True when the model accepts the element children in order and none is
  // left over. children holds the child elements of one element.
  bool Match(const TIcNodeList& children, const TIcContentModel& model);
  bool Match(std::span<const TIcXMLNode* const> children, const TIcContentModel& model);

  // After Match: the first child that was not accepted (the child at the
  // cursor when matching stopped), or null when all were consumed. The
  // children given to Match must still be there.
  const TIcXMLNode* RejectedChild() const;

private:
  bool MatchParticle(const TIcContentModel& p);
  bool MatchNode(const TIcContentModel& p);

  // The children being matched: the caller's, which Match does not copy
  // (an element may have hundreds of thousands), or Listed.
  std::span<const TIcXMLNode* const> Children;
  std::vector<const TIcXMLNode*> Listed;
  std::size_t Cursor = 0;
};

}  // namespace icxml
