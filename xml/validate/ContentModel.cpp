/*
 * Checks child elements against a content model in two stages. The model tree is first flattened
 * into an array of particles linked by index, with hashed sets for long runs of names; a stack
 * machine then walks that array and stops whenever it needs a child that has not come. Begin
 * pushes the model's own particle, Feed supplies one child and resumes, and End resumes with no
 * child to come and pops the match. Nested matches share one call stack, so the last begun must
 * end first.
 */
#include "xml/validate/ContentModel.h"

#include "xml/model/DTDModel.h"

namespace icxml {

// ---------------------------------------------------------------------------
// TFoldedNameSet

void TFoldedNameSet::Add(std::string_view name) {
  if (Contains(name)) return;
  // At least half the slots stay free, so the probing loops here and in Contains end at an unused
  // one. The first name makes 16 slots; the ninth finds (8 + 1) * 2 = 18 > 16 and doubles them to
  // 32.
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
  // Without slots the mask would wrap to all ones and the first probe would read outside the
  // array.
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
  // Particles are numbered depth first: (a, (b | c)) becomes 0 the sequence, 1 a, 2 the choice, 3
  // b and 4 c. Begin relies on the model itself being 0.
  const auto index = static_cast<std::uint32_t>(Particles.size());
  const std::uint8_t occurrence = particle.Occurrence();
  const bool named = !TrimsToEmpty(particle.NodeName());
  Particles.push_back({particle.NodeName(), occurrence, named, particle.Separator() == '|',
                       named && occurrence != ocOptional && occurrence != ocZeroOrMore && occurrence != ocOneOrMore});
  if (named) return index;
  std::uint32_t last = None;
  for (const TIcXMLNode* n = particle.Particles().First(); n; n = n->NextSibling()) {
    // The recursion may reallocate Particles, so links are written through indexes after it
    // returns, and a reference to the group is taken only after the loop.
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
  // With eight plain names followed by x*, the eight go into a set and AfterNames is the index of
  // x*; with seven, Names stays None and Once compares them in turn.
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
  return Match(children, compiled);
}

bool TContentModelAnalyzer::Match(std::span<const TIcXMLNode* const> children, const TCompiledContentModel& model) {
  Begin(model);
  for (const TIcXMLNode* child : children) Feed(*child);
  return End();
}

void TContentModelAnalyzer::Begin(const TCompiledContentModel& model) {
  TMatch& match = Matches.emplace_back(TMatch{&model, Calls.size()});
  Call(match, 0);
  // Running before any child has come lets a group with no particles finish here, so that the
  // first child fed is left over.
  Run(match, false);
}

void TContentModelAnalyzer::Feed(const TIcXMLNode& child) {
  TMatch& match = Matches.back();
  if (match.Done) {
    if (!match.Left) match.Left = &child;
    return;
  }
  match.Waiting = &child;
  // Run either takes this child or finishes the match and moves it to Left, so Waiting is null
  // again afterwards.
  Run(match, false);
}

bool TContentModelAnalyzer::End() {
  TMatch& match = Matches.back();
  // With ended set, a missing child is a miss instead of a wait, so optional and repeated
  // particles can close.
  if (!match.Done) Run(match, true);
  Rejected = match.Left;
  const bool result = match.Result && !Rejected;
  Calls.resize(match.CallsFrom);
  Matches.pop_back();
  return result;
}

void TContentModelAnalyzer::Call(TMatch& match, std::uint32_t particle) {
  // Each time of a zero-or-more repetition ends it unless it takes a child;
  // a one-or-more one's first time does not.
  TCall& call = Calls.emplace_back(TCall{particle});
  call.Before = match.Taken;
  call.Again = At(match, particle).Occurrence == ocZeroOrMore;
}

void TContentModelAnalyzer::Run(TMatch& match, bool ended) {
  bool returning = false, value = false;
  while (Calls.size() > match.CallsFrom) {
    const TStep step = Once(match, ended, returning, value);
    returning = false;
    if (step == Wait) return;
    if (step == Called) continue;
    // Fetched only now because Once may push a call and move the stack's storage.
    TCall& call = Calls.back();
    const std::uint8_t occurrence = At(match, call.Particle).Occurrence;
    if (occurrence == ocZeroOrMore || occurrence == ocOneOrMore) {
      // A repetition also ends when a time succeeded without taking a
      // child: trying again there would give the same answer.
      if (!call.Again) {
        // For (a | b)+ with children a, c: the first time takes a and sets First, the second
        // misses c, and First makes the repetition succeed with c still waiting.
        call.First = step == Took;
      } else if (step == Missed || match.Taken == call.Before) {
        value = occurrence == ocZeroOrMore || call.First;
        returning = true;
        Calls.pop_back();
        continue;
      }
      call.Again = true;
      call.Before = match.Taken;
      call.Begun = false;
      continue;
    }
    value = occurrence == ocOptional || step == Took;
    returning = true;
    Calls.pop_back();
  }
  // The last value returned is that of the model's own particle; a child still at the cursor was
  // not taken by it and becomes the first left over.
  match.Done = true;
  match.Result = value;
  match.Left = match.Waiting;
  match.Waiting = nullptr;
}

TContentModelAnalyzer::TStep TContentModelAnalyzer::Once(TMatch& match, bool ended, bool returning, bool value) {
  // Takes the child at the cursor when it passes the test.
  auto take = [&](auto passes) {
    if (!match.Waiting) return ended ? Missed : Wait;
    if (!passes(match.Waiting->NodeName())) return Missed;
    match.Waiting = nullptr;
    ++match.Taken;
    return Took;
  };
  auto named = [](std::string_view name) { return [name](std::string_view child) { return SameText(child, name); }; };
  TCall& call = Calls.back();
  const TParticle& p = At(match, call.Particle);
  if (p.Named) return take(named(p.Name));

  if (!p.Choice) {
    // A sequence: each member in turn, until one fails.
    if (returning) {
      if (!value) return Missed;
      call.At = At(match, call.At).Next;
    } else if (!call.Begun) {
      call.Begun = true;
      call.At = p.First;
      call.MemberTook = false;
    }
    while (call.At != TCompiledContentModel::None) {
      const TParticle& member = At(match, call.At);
      if (!member.Named) {
        Call(match, call.At);
        return Called;
      }
      // A name's mark, as a call of its own would apply it.
      const TStep took = take(named(member.Name));
      // At, Begun and MemberTook stay in the call, so the next Run resumes at this same member.
      if (took == Wait) return Wait;
      // The member stays current to take more. For a+ then b with children a, a, b, both a's are
      // taken here, b misses, and MemberTook lets the sequence move on with b still waiting.
      if (took == Took && (member.Occurrence == ocZeroOrMore || member.Occurrence == ocOneOrMore)) {
        call.MemberTook = true;
        continue;
      }
      const bool matched = member.Occurrence == ocOptional || member.Occurrence == ocZeroOrMore ||
                           took == Took || call.MemberTook;
      if (!matched) return Missed;
      call.MemberTook = false;
      call.At = member.Next;
    }
    return Took;
  }

  // A choice: the first alternative that succeeds wins. Names to be met
  // once fail without moving the cursor, so those are only compared with
  // the child.
  if (returning) {
    if (value) return Took;
    call.At = At(match, call.At).Next;
  } else if (!call.Begun) {
    call.At = p.First;
    if (p.Names != TCompiledContentModel::None) {
      const TFoldedNameSet& names = match.Model->ChoiceNames[p.Names];
      const TStep took = take([&names](std::string_view child) { return names.Contains(child); });
      // On Wait, Begun is still false, so the look-up is repeated when the child comes.
      if (took != Missed) return took;
      call.At = p.AfterNames;
    }
    call.Begun = true;
  }
  for (; call.At != TCompiledContentModel::None; call.At = At(match, call.At).Next) {
    const TParticle& alternative = At(match, call.At);
    if (!alternative.PlainName) {
      Call(match, call.At);
      return Called;
    }
    const TStep took = take(named(alternative.Name));
    if (took != Missed) return took;
  }
  return Missed;
}

}  // namespace icxml
