#include "xml/validate/ContentModel.h"

#include "xml/model/DTDModel.h"

namespace icxml {

// ---------------------------------------------------------------------------
// TFoldedNameSet

void TFoldedNameSet::Add(std::string_view name) {
  if (Contains(name)) return;
  if ((Count + 1) * 2 > Slots.size()) {
    std::vector<TSlot> old(Slots.empty() ? 16 : Slots.size() * 2);
    old.swap(Slots);
    Count = 0;
    for (const TSlot& slot : old)
      if (slot.Used) Add(slot.Name);
  }
  const std::size_t hash = TFoldedNameHash{}(name);
  const std::size_t mask = Slots.size() - 1;
  std::size_t i = hash & mask;
  while (Slots[i].Used) i = (i + 1) & mask;
  Slots[i] = {hash, name, true};
  ++Count;
}

bool TFoldedNameSet::Contains(std::string_view name) const {
  if (Slots.empty()) return false;
  const std::size_t hash = TFoldedNameHash{}(name);
  const std::size_t mask = Slots.size() - 1;
  for (std::size_t i = hash & mask; Slots[i].Used; i = (i + 1) & mask)
    if (Slots[i].Hash == hash && SameText(Slots[i].Name, name)) return true;
  return false;
}

// ---------------------------------------------------------------------------
// TCompiledContentModel

TCompiledContentModel::TCompiledContentModel(const TIcContentModel& model) {
  Add(model);
  for (const TIcXMLNode* n = model.Particles().First(); n; n = n->NextSibling())
    OwnNames.Add(n->NodeName());
}

std::uint32_t TCompiledContentModel::Add(const TIcContentModel& particle) {
  const auto index = static_cast<std::uint32_t>(Particles.size());
  const std::uint8_t occurrence = particle.Occurrence();
  const bool named = !TrimsToEmpty(particle.NodeName());
  Particles.push_back({particle.NodeName(), occurrence, named, particle.Separator() == '|',
                       named && occurrence != ocOptional && occurrence != ocZeroOrMore && occurrence != ocOneOrMore});
  if (named) return index;
  std::uint32_t last = None;
  for (const TIcXMLNode* n = particle.Particles().First(); n; n = n->NextSibling()) {
    const std::uint32_t added = Add(*static_cast<const TIcContentModel*>(n));
    (last == None ? Particles[index].First : Particles[last].Next) = added;
    last = added;
  }
  TParticle& group = Particles[index];
  if (!group.Choice) return index;
  // The leading names of a choice each either take the child at the cursor
  // or fail without moving it; the first that takes it is any of them that
  // names it.
  std::uint32_t after = group.First;
  std::size_t leading = 0;
  for (; after != None && Particles[after].PlainName; after = Particles[after].Next) ++leading;
  if (leading < IndexedChoice) return index;
  TFoldedNameSet& names = ChoiceNames.emplace_back();
  for (std::uint32_t n = group.First; n != after; n = Particles[n].Next) names.Add(Particles[n].Name);
  group.Names = static_cast<std::uint32_t>(ChoiceNames.size() - 1);
  group.AfterNames = after;
  return index;
}

// ---------------------------------------------------------------------------
// TContentModelAnalyzer

bool TContentModelAnalyzer::Match(const TIcNodeList& children, const TIcContentModel& model) {
  Listed.clear();
  for (const TIcXMLNode* n = children.First(); n; n = n->NextSibling()) Listed.push_back(n);
  return Match(Listed, model);
}

bool TContentModelAnalyzer::Match(std::span<const TIcXMLNode* const> children, const TIcContentModel& model) {
  const TCompiledContentModel compiled(model);
  const bool result = Match(children, compiled);
  Model = nullptr;
  return result;
}

bool TContentModelAnalyzer::Match(std::span<const TIcXMLNode* const> children, const TCompiledContentModel& model) {
  Model = &model;
  Children = children;
  Cursor = 0;
  const bool result = MatchParticle(At(0));
  return result && Cursor == Children.size();
}

const TIcXMLNode* TContentModelAnalyzer::RejectedChild() const {
  return Cursor < Children.size() ? Children[Cursor] : nullptr;
}

bool TContentModelAnalyzer::MatchParticle(const TParticle& p) {
  // A repetition also ends when an iteration succeeded without consuming a
  // child: trying again at the same place would give the same answer.
  auto repeat = [&] {
    for (;;) {
      std::size_t before = Cursor;
      if (!MatchNode(p) || Cursor == before) return;
    }
  };
  switch (p.Occurrence) {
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

bool TContentModelAnalyzer::TakeChildNamed(std::string_view name) {
  if (Cursor >= Children.size() || !SameText(Children[Cursor]->NodeName(), name)) return false;
  TakeChild();
  return true;
}

void TContentModelAnalyzer::TakeChild() {
  ++Cursor;
  // The children of a large element were made long before it ends: read
  // one after the other, each would wait for memory. Ask for one ahead.
  if (Cursor + ReadAhead < Children.size()) __builtin_prefetch(Children[Cursor + ReadAhead]);
}

bool TContentModelAnalyzer::MatchNode(const TParticle& p) {
  if (p.Named) return TakeChildNamed(p.Name);
  if (p.Choice) {
    // The first alternative that succeeds wins. Names to be met once fail
    // without moving the cursor, so those are only compared with the child.
    std::uint32_t n = p.First;
    if (p.Names != TCompiledContentModel::None) {
      if (Cursor < Children.size() && Model->ChoiceNames[p.Names].Contains(Children[Cursor]->NodeName())) {
        TakeChild();
        return true;
      }
      n = p.AfterNames;
    }
    for (; n != TCompiledContentModel::None; n = At(n).Next) {
      const TParticle& alternative = At(n);
      if (alternative.PlainName ? TakeChildNamed(alternative.Name) : MatchParticle(alternative)) return true;
    }
    return false;
  }
  for (std::uint32_t n = p.First; n != TCompiledContentModel::None; n = At(n).Next)
    if (!MatchParticle(At(n))) return false;
  return true;
}

}  // namespace icxml
