#include "xml/validate/ContentModel.h"

#include "xml/model/DTDModel.h"
#include "xml/text/XMLStrings.h"

namespace icxml {

// ---------------------------------------------------------------------------
// TContentModelAnalyzer

bool TContentModelAnalyzer::Match(const TIcNodeList& children, const TIcContentModel& model) {
  Listed.clear();
  for (const TIcXMLNode* n = children.First(); n; n = n->NextSibling()) Listed.push_back(n);
  return Match(Listed, model);
}

bool TContentModelAnalyzer::Match(std::span<const TIcXMLNode* const> children, const TIcContentModel& model) {
  Children = children;
  Cursor = 0;
  bool result = MatchParticle(model);
  return result && Cursor == Children.size();
}

const TIcXMLNode* TContentModelAnalyzer::RejectedChild() const {
  return Cursor < Children.size() ? Children[Cursor] : nullptr;
}

bool TContentModelAnalyzer::MatchParticle(const TIcContentModel& p) {
  // A repetition also ends when an iteration succeeded without consuming a
  // child: trying again at the same place would give the same answer.
  auto repeat = [&] {
    for (;;) {
      std::size_t before = Cursor;
      if (!MatchNode(p) || Cursor == before) return;
    }
  };
  switch (p.Occurrence()) {
    case ocOptional:
      MatchNode(p);
      return true;
    case ocZeroOrMore:
      repeat();
      return true;
    case ocOneOrMore: {
      bool first = MatchNode(p);
      repeat();
      return first;
    }
    default:
      return MatchNode(p);
  }
}

namespace {
constexpr std::size_t ReadAhead = 16;  // children
}  // namespace

bool TContentModelAnalyzer::MatchNode(const TIcContentModel& p) {
  if (!TrimsToEmpty(p.NodeName())) {
    if (Cursor >= Children.size()) return false;
    if (!SameText(Children[Cursor]->NodeName(), p.NodeName())) return false;
    ++Cursor;
    // The children of a large element were made long before it ends: read
    // one after the other, each would wait for memory. Ask for one ahead.
    if (Cursor + ReadAhead < Children.size()) __builtin_prefetch(Children[Cursor + ReadAhead]);
    return true;
  }
  const bool choice = p.Separator() == '|';
  for (const TIcXMLNode* n = p.Particles().First(); n; n = n->NextSibling()) {
    bool ok = MatchParticle(*static_cast<const TIcContentModel*>(n));
    if (choice && ok) return true;
    if (!choice && !ok) return false;
  }
  return !choice;
}

}  // namespace icxml
