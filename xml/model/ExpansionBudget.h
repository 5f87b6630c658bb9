#pragma once
// Bounds on entity expansion for one document.
//
// Every reference that is replaced by the value of a declared entity (in
// text, attribute values, entity values and parameter-entity expansion)
// charges the characters of that value to a budget and runs inside a nesting
// scope. Nested references charge again at their own level, so the count is
// all the replacement text expansion goes through, which bounds both the
// output and the work. The budget stops two kinds of runaway documents with a
// parser error that names the entity and the limit:
//   - amplification ("billion laughs"): more characters of replacement text
//     than max(MinimumLimit, InputFactor x input read so far);
//   - nesting: references inside replacement text nested deeper than
//     MaxNesting levels. (An entity that refers to itself is caught
//     separately, by the declaration being expanded; see Entities.h.)
// Parameter-entity references in the DTD put their text into the input the
// lexer reads; those texts have bounds of their own here: how many may be
// open at once, and how many bytes of them one document may read.
//
// The parser owns one budget in its settings, resets it when a document
// starts and reports the bytes it reads with AddInput; a document reaches it
// through its parser. A document built in code without a parser uses the one
// its document type keeps, with the default limits.
#include <cstdint>
#include <string>

namespace icxml {

class TEntityExpansionBudget {
public:
  static constexpr std::int64_t DefaultMinimumLimit = 8 * 1024 * 1024;  // characters
  static constexpr std::int64_t DefaultInputFactor = 100;
  static constexpr int DefaultMaxNesting = 64;  // levels of references within replacement text
  static constexpr int DefaultMaxParameterNesting = 64;  // parameter-entity texts open at once
  static constexpr std::int64_t DefaultMaxParameterText = 64 * 1024 * 1024;  // bytes

  // Settings; a value of 0 or less for MinimumLimit or InputFactor
  // contributes nothing to the limit.
  std::int64_t MinimumLimit = DefaultMinimumLimit;
  std::int64_t InputFactor = DefaultInputFactor;
  int MaxNesting = DefaultMaxNesting;
  int MaxParameterNesting = DefaultMaxParameterNesting;
  std::int64_t MaxParameterText = DefaultMaxParameterText;

  // A new document: nothing read, nothing produced, nothing open.
  void Reset() noexcept;
  void AddInput(std::int64_t bytes) noexcept;

  std::int64_t InputRead() const noexcept { return FInputRead; }
  std::int64_t Produced() const noexcept { return FProduced; }
  std::int64_t ParameterTextRead() const noexcept { return FParameterText; }
  int Nesting() const noexcept { return FNesting; }
  // The number of characters expansion may produce at this point.
  std::int64_t Limit() const noexcept;

  // Counts count characters of the entity's replacement text; raises
  // EIcXMLParserError when the total passes Limit().
  void Charge(std::int64_t count, std::string_view entityName);

  // One level of expansion; raises EIcXMLParserError when it would pass
  // MaxNesting. Leave() undoes one Enter().
  void Enter(std::string_view entityName);
  void Leave() noexcept;

  // The text of parameter entity entityName, bytes long, goes into the
  // input while open texts are open already; raises EIcXMLParserError when
  // that passes MaxParameterNesting or MaxParameterText.
  void ChargeParameterText(std::string_view entityName, int open, std::int64_t bytes);

private:
  std::int64_t FInputRead = 0;
  std::int64_t FProduced = 0;
  int FNesting = 0;
  std::int64_t FParameterText = 0;
};

}  // namespace icxml
