/*
 * Keeps one document's running totals and throws EIcXMLParserError before a total would pass its
 * bound. Input reported through AddInput raises the limit that Charge tests against, while Enter
 * and Leave track depth. Parameter-entity text is counted separately.
 */
#include "xml/model/ExpansionBudget.h"

#include <algorithm>
#include <limits>

#include "rtl/Format.h"
#include "xml/text/Errors.h"

namespace icxml {

void TEntityExpansionBudget::Reset() noexcept {
  FInputRead = 0;
  FProduced = 0;
  FNesting = 0;
  FParameterText = 0;
}

void TEntityExpansionBudget::AddInput(std::int64_t bytes) noexcept {
  if (bytes > 0) FInputRead += bytes;
}

std::int64_t TEntityExpansionBudget::Limit() const noexcept {
  std::int64_t scaled = 0;
  if (InputFactor > 0 && FInputRead > 0) {
    // Saturate instead of overflowing for huge inputs or factors.
    scaled = FInputRead > std::numeric_limits<std::int64_t>::max() / InputFactor
                 ? std::numeric_limits<std::int64_t>::max()
                 : FInputRead * InputFactor;
  }
  // With both settings at 0 or less the limit is 0, so any positive charge throws.
  return std::max<std::int64_t>({MinimumLimit, scaled, 0});
}

void TEntityExpansionBudget::Charge(std::int64_t count, std::string_view entityName) {
  if (count <= 0) return;
  std::int64_t limit = Limit();
  // Subtracting avoids overflow in the sum. With limit 1000 and 990 produced, 10 more pass; 11
  // throw and leave the total unchanged.
  if (count > limit - FProduced) {
    throw EIcXMLParserError(rtl::Format(msg::EntityExpansionLimit, {entityName, limit}));
  }
  FProduced += count;
}

void TEntityExpansionBudget::Enter(std::string_view entityName) {
  // Tested before counting, so a refused Enter needs no Leave.
  if (FNesting >= MaxNesting) {
    throw EIcXMLParserError(rtl::Format(msg::EntityNestingLimit, {entityName, MaxNesting}));
  }
  ++FNesting;
}

void TEntityExpansionBudget::Leave() noexcept {
  if (FNesting > 0) --FNesting;
}

void TEntityExpansionBudget::ChargeParameterText(std::string_view entityName, int open, std::int64_t bytes) {
  if (open >= MaxParameterNesting)
    throw EIcXMLParserError(rtl::Format(msg::PENestingTooDeep, {entityName, MaxParameterNesting}));
  if (bytes > MaxParameterText - FParameterText)
    throw EIcXMLParserError(rtl::Format(msg::PEExpansionTooLarge, {entityName, static_cast<long long>(MaxParameterText)}));
  // Closing a text gives nothing back; the total runs on until Reset.
  FParameterText += bytes;
}

}  // namespace icxml
