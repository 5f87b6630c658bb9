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
// iteration fails or consumes nothing. The children are fed one at a time
// as they come, so an element's children need not be kept until it ends:
// the matcher holds where it stands in the model, not the children. The
// match of an element inside the one being matched begins on top of it and
// ends before it.
class TContentModelAnalyzer {
public:
  // Begins matching the children of an element against model, which must
  // stay until End.
  void Begin(const TCompiledContentModel& model);
  // The next child element of the element whose match began last.
  void Feed(const TIcXMLNode& child);
  // Ends the match begun last. True when the model accepted the children
  // in order and none was left over.
  bool End();
  // After End: the first child that was not accepted (the child at the
  // cursor when matching stopped), or null when all were consumed.
  const TIcXMLNode* RejectedChild() const { return Rejected; }

  // A whole sequence: Begin, Feed each, End.
  bool Match(std::span<const TIcXMLNode* const> children, const TCompiledContentModel& model);
  bool Match(std::span<const TIcXMLNode* const> children, const TIcContentModel& model);
  // children: the element children of one element.
  bool Match(const TIcNodeList& children, const TIcContentModel& model);

private:
  using TParticle = TCompiledContentModel::TParticle;
  // One particle being matched, held on a stack so that matching can stop
  // where it needs the next child and go on when it comes. Members of a
  // sequence that are names (with any occurrence mark), and alternatives of
  // a choice that are names to be met once, are matched in the group's
  // call; every other member has a call of its own.
  struct TCall {
    std::uint32_t Particle;
    std::uint32_t At = 0;      // a group: the member being matched
    std::uint64_t Before = 0;  // a repetition: children taken before this time
    bool Begun = false;        // a group: this time's first member is chosen
    bool Again = false;        // a repetition: a time that ends it unless it takes a child
    bool First = false;        // a one-or-more mark: whether the first time matched
    bool MemberTook = false;   // a sequence: the name at At took a child
  };
  // The match of one element.
  struct TMatch {
    const TCompiledContentModel* Model;
    std::size_t CallsFrom;  // its calls on Calls, from here up
    const TIcXMLNode* Waiting = nullptr;  // the child at the cursor, not yet taken
    const TIcXMLNode* Left = nullptr;     // the first child left over
    std::uint64_t Taken = 0;              // children taken so far
    bool Done = false;                    // the model's particle returned
    bool Result = false;
  };
  enum TStep { Missed, Took, Wait, Called };
  // Runs the calls of the match on top until one needs a child that has not
  // come (ended: none will) or the model's particle returns.
  void Run(TMatch& match, bool ended);
  // One time of the call on top: a group goes on after its member returned
  // (returning, with the member's result in value). Missed or Took: the
  // time's result; Wait: it needs the next child; Called: a member's call
  // was pushed.
  TStep Once(TMatch& match, bool ended, bool returning, bool value);
  void Call(TMatch& match, std::uint32_t particle);
  const TParticle& At(const TMatch& match, std::uint32_t index) const { return match.Model->Particles[index]; }

  std::vector<TMatch> Matches;
  std::vector<TCall> Calls;
  const TIcXMLNode* Rejected = nullptr;
  std::vector<const TIcXMLNode*> Listed;
};

}  // namespace icxml
