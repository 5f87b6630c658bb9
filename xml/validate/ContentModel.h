#pragma once
// The matcher that decides whether a sequence of child elements fits the
// content model of an element type declaration.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "xml/text/XMLStrings.h"

namespace icxml {

class TIcContentModel;
class TIcNodeList;
class TIcXMLNode;

// A set of names that tells whether it holds a name as SameText compares
// them (ASCII letter case ignored): open addressing over the names' folded
// hashes, so that a look-up is one hash, a probe or two of one array and,
// most often, one comparison. It keeps views of the names, which must
// outlive it.
class TFoldedNameSet {
public:
  void Add(std::string_view name);
  bool Contains(std::string_view name) const;

private:
  struct TSlot {
    std::size_t Hash = 0;
    std::string_view Name;
    bool Used = false;
  };
  std::vector<TSlot> Slots;  // a power of two of them, at most half used
  std::size_t Count = 0;
};

// A content model as the matcher reads it: its particles in one array, each
// group's own particles linked from it, so that matching reads no node of
// the DTD. A choice that begins with many names of elements met once finds
// the child's name among them with one look-up, and so does the question
// whether a group lists a name. It keeps views of the model's names: the
// model must outlive it and stay as it is.
class TCompiledContentModel {
public:
  explicit TCompiledContentModel(const TIcContentModel& model);

  // Whether one of the model's own particles (those of its groups not
  // included) has the name, ASCII letter case ignored: the names of mixed
  // content.
  bool Lists(std::string_view name) const { return OwnNames.Contains(name); }

private:
  friend class TContentModelAnalyzer;
  static constexpr std::uint32_t None = UINT32_MAX;
  // Fewer leading names than this a choice compares one by one.
  static constexpr std::size_t IndexedChoice = 8;

  struct TParticle {
    std::string_view Name;  // of a named particle
    std::uint8_t Occurrence;
    bool Named;             // else a group (its name trims to nothing)
    bool Choice;            // a group of alternatives
    bool PlainName;         // named, to be met exactly once
    std::uint32_t First = None;  // a group's first particle
    std::uint32_t Next = None;   // the next particle of the same group
    // A choice whose leading names are indexed: those names, and the
    // particle after them.
    std::uint32_t Names = None;
    std::uint32_t AfterNames = None;
  };
  std::uint32_t Add(const TIcContentModel& particle);

  std::vector<TParticle> Particles;  // the model itself first
  std::vector<TFoldedNameSet> ChoiceNames;
  TFoldedNameSet OwnNames;
};

// Greedy single-pass matcher of child elements against a children model:
// one cursor over the children, no backtracking. A repetition ends when an
// iteration fails or consumes nothing.
class TContentModelAnalyzer {
public:
  // True when the model accepts the element children in order and none is
  // left over. children holds the child elements of one element.
  bool Match(const TIcNodeList& children, const TIcContentModel& model);
  bool Match(std::span<const TIcXMLNode* const> children, const TIcContentModel& model);
  bool Match(std::span<const TIcXMLNode* const> children, const TCompiledContentModel& model);

  // After Match: the first child that was not accepted (the child at the
  // cursor when matching stopped), or null when all were consumed. The
  // children given to Match must still be there.
  const TIcXMLNode* RejectedChild() const;

private:
  using TParticle = TCompiledContentModel::TParticle;
  bool MatchParticle(const TParticle& p);
  bool MatchNode(const TParticle& p);
  // Moves past the child at the cursor when it has the name (ASCII letter
  // case ignored).
  bool TakeChildNamed(std::string_view name);
  void TakeChild();
  const TParticle& At(std::uint32_t index) const { return Model->Particles[index]; }

  const TCompiledContentModel* Model = nullptr;
  // The children being matched: the caller's, which Match does not copy
  // (an element may have hundreds of thousands), or Listed.
  std::span<const TIcXMLNode* const> Children;
  std::vector<const TIcXMLNode*> Listed;
  std::size_t Cursor = 0;
};

}  // namespace icxml
