/*
 * Keeps what a parse remembers beside the tree: the source places of declarations, and replacement
 * texts already parsed into fragments. Places are keyed by node address and belong to the document
 * last given to BeginPlaces. Fragments are kept and found only while parsing is on, and each
 * SetParsing call drops them all.
 */
#include "xml/ParseState.h"

#include "xml/Document.h"

namespace icxml {

TParseState::TParseState() = default;
TParseState::~TParseState() = default;

void TParseState::BeginPlaces(const TIcXMLDocument* document) {
  DeclarationPlaces.clear();
  PlacesDocument = document;
}

void TParseState::RecordDeclaration(const TIcXMLNode* declaration, std::int32_t line, const std::string& sourceName) {
  // The first place of a node stays: attribute lists for one element merge
  // into the list declared first.
  if (declaration) DeclarationPlaces.try_emplace(declaration, TDeclarationPlace{line, sourceName});
}

const TParseState::TDeclarationPlace* TParseState::DeclarationPlace(const TIcXMLDocument* document,
                                                                    const TIcXMLNode* declaration) const {
  // The keys are bare addresses, which mean nothing for the nodes of another document.
  if (document != PlacesDocument) return nullptr;
  auto found = DeclarationPlaces.find(declaration);
  return found == DeclarationPlaces.end() ? nullptr : &found->second;
}

void TParseState::SetParsing(bool parsing) {
  Parsing = parsing;
  ParsedReplacements.clear();
}

TParseState::TParsedReplacement* TParseState::ParsedReplacement(const std::string& text) {
  if (!Parsing) return nullptr;
  auto found = ParsedReplacements.find(text);
  return found == ParsedReplacements.end() ? nullptr : &found->second;
}

TParseState::TParsedReplacement* TParseState::KeepParsedReplacement(const std::string& text,
                                                                    std::unique_ptr<TIcXMLDocument>& fragment,
                                                                    std::int64_t charged) {
  // When parsing is off the fragment stays with the caller; otherwise it moves into the table,
  // replacing an earlier one for the same text.
  if (!Parsing) return nullptr;
  TParsedReplacement& kept = ParsedReplacements[text];
  kept.Fragment = std::move(fragment);
  kept.Charged = charged;
  return &kept;
}

}  // namespace icxml
