/*
 * Holds the side notes of a parse, tied to one document at a time. BeginSources empties them and
 * names that document. The recording calls name no document, so they must come after it, while
 * lookups compare the document they are given and answer empty or null for another. Parsed
 * replacement texts follow SetParsing instead.
 */
#include "xml/model/ParseState.h"

#include "xml/model/Document.h"

namespace icxml {

TParseState::TParseState() = default;
TParseState::~TParseState() = default;

void TParseState::BeginSources(const TIcXMLDocument* document) {
  DeclarationSources.clear();
  // Keys are bare node addresses, which a later tree may reuse, so old entries must go before new
  // notes arrive.
  UnseenNotes.clear();
  StandaloneDeclared = false;
  Encoding = TTextEncoding();
  SplitNotes.clear();
  UndeclaredNotes.clear();
  SourcesDocument = document;
}

const std::vector<TParseState::TUndeclaredNote>& TParseState::Undeclared(const TIcXMLDocument* document) const {
  // Static, so the returned reference outlives the call.
  static const std::vector<TUndeclaredNote> none;
  return document == SourcesDocument ? UndeclaredNotes : none;
}

const std::vector<TParseState::TSplitNote>& TParseState::Splits(const TIcXMLDocument* document) const {
  static const std::vector<TSplitNote> none;
  return document == SourcesDocument ? SplitNotes : none;
}

void TParseState::NoteUnseen(const TIcXMLNode* node, std::uint8_t what) {
  // A new entry starts at 0 and flags add up: 1, then 4, gives 5.
  if (node) UnseenNotes[node] |= what;
}

std::uint8_t TParseState::Unseen(const TIcXMLDocument* document, const TIcXMLNode* node) const {
  if (document != SourcesDocument || UnseenNotes.empty()) return 0;
  auto found = UnseenNotes.find(node);
  return found == UnseenNotes.end() ? 0 : found->second;
}

void TParseState::RecordDeclarationSource(const TIcXMLNode* declaration, const std::string& sourceName) {
  // The first source recorded for a declaration stays; a repeat changes nothing.
  if (declaration) DeclarationSources.try_emplace(declaration, sourceName);
}

const std::string* TParseState::DeclarationSource(const TIcXMLDocument* document, const TIcXMLNode* declaration) const {
  if (document != SourcesDocument) return nullptr;
  auto found = DeclarationSources.find(declaration);
  return found == DeclarationSources.end() ? nullptr : &found->second;
}

void TParseState::SetParsing(bool parsing) {
  Parsing = parsing;
  // Pointers handed out by ParsedReplacement and KeepParsedReplacement end here.
  ParsedReplacements.clear();
}

TParseState::TParsedReplacement* TParseState::ParsedReplacement(std::string_view text) {
  if (!Parsing) return nullptr;
  auto found = ParsedReplacements.find(std::string(text));
  return found == ParsedReplacements.end() ? nullptr : &found->second;
}

TParseState::TParsedReplacement* TParseState::KeepParsedReplacement(std::string_view text,
                                                                    std::unique_ptr<TIcXMLDocument>& fragment,
                                                                    std::int64_t charged) {
  if (!Parsing) return nullptr;
  // Adding entries never moves existing ones, so earlier results stay valid; the same text again
  // replaces its fragment.
  TParsedReplacement& kept = ParsedReplacements[std::string(text)];
  kept.Fragment = std::move(fragment);
  kept.Charged = charged;
  return &kept;
}

}  // namespace icxml
