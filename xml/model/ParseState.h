#pragma once
// What one parse keeps beside the tree it builds, in one object that the
// document model reaches through the document (TIcXMLDocument::ParseState)
// without knowing the parser: the validation findings, the nesting limit,
// which source each declaration of the DTD came from, and the replacement texts
// already parsed into nodes. The document parser is such an object; a
// document built in code, or one whose parser is a plain settings object,
// has none.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "xml/text/Errors.h"

namespace icxml {

class TIcXMLDocument;
class TIcXMLNode;

class TParseState {
public:
  // Default element nesting limit.
  static constexpr std::int32_t DefaultMaxDepth = 10000;

  TParseState();
  virtual ~TParseState();
  TParseState(const TParseState&) = delete;
  TParseState& operator=(const TParseState&) = delete;

  // Validation findings of the last parse or validation (owned).
  TIcErrorsList Errors;
  // Element nesting deeper than this fails with a parser error naming it.
  std::int32_t MaxDepth = DefaultMaxDepth;
  // The parse reads the replacement text of an entity (into a fragment
  // with no document type of its own), not a document.
  bool ReadsEntityText = false;

  // The source a DTD declaration of the document read last came from,
  // for declarations read from another source than the document itself
  // (an external subset); each declaration knows its own position.
  // Validation findings about a declaration carry the name.
  void BeginSources(const TIcXMLDocument* document);
  void RecordDeclarationSource(const TIcXMLNode* declaration, const std::string& sourceName);
  // Null when none was recorded for the declaration in document (which
  // must be the document read last).
  const std::string* DeclarationSource(const TIcXMLDocument* document, const TIcXMLNode* declaration) const;

  // Replacement texts that carry markup, each parsed once while a parse is
  // under way: every later reference with the same text copies the nodes
  // kept here and charges the expansion the first parse charged.
  struct TParsedReplacement {
    std::unique_ptr<TIcXMLDocument> Fragment;
    std::int64_t Charged = 0;
  };
  // A parse starts or ends: the kept texts go either way.
  void SetParsing(bool parsing);
  // Null when the text has not been parsed or no parse is under way.
  TParsedReplacement* ParsedReplacement(std::string_view text);
  // Takes the fragment parsed from text and keeps it for the rest of the
  // parse. When no parse is under way nothing is taken and the result is
  // null.
  TParsedReplacement* KeepParsedReplacement(std::string_view text, std::unique_ptr<TIcXMLDocument>& fragment,
                                            std::int64_t charged);

private:
  bool Parsing = false;
  std::unordered_map<std::string, TParsedReplacement> ParsedReplacements;
  const TIcXMLDocument* SourcesDocument = nullptr;
  std::unordered_map<const TIcXMLNode*, std::string> DeclarationSources;
};

}  // namespace icxml
