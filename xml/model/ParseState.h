#pragma once
// What one parse keeps beside the tree it builds, in one object that the
// document model reaches through the document (TIcXMLDocument::ParseState)
// without knowing the parser: the validation findings, the nesting limit,
// which source each declaration of the DTD came from, constructs of the DTD
// split across parameter-entity texts, and the replacement texts already
// parsed into nodes. The document parser is such an object; a
// document built in code, or one whose parser is a plain settings object,
// has none.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "xml/text/Encodings.h"
#include "xml/text/Errors.h"
#include "xml/text/SourcePosition.h"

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

  // A document is read from here on: what is recorded below concerns it.
  void BeginSources(const TIcXMLDocument* document);
  // The source a DTD declaration of the document read last came from,
  // for declarations read from another source than the document itself
  // (an external subset); each declaration knows its own position.
  // Validation findings about a declaration carry the name.
  void RecordDeclarationSource(const TIcXMLNode* declaration, const std::string& sourceName);
  // Null when none was recorded for the declaration in document (which
  // must be the document read last).
  const std::string* DeclarationSource(const TIcXMLDocument* document, const TIcXMLNode* declaration) const;

  // What the tree of the document read last does not show and validation
  // needs, noted per node while it is read.
  enum TUnseen : std::uint8_t {
    unBlankText = 1,        // element: white space the tree leaves out
    unReferenceText = 2,    // element: references whose text came out as white space or nothing
    unCharacterSpace = 4,   // element: such white space came from a character reference
    unNormalisedValue = 8,  // attribute: its declared type's normalisation changed the value
  };
  void NoteUnseen(const TIcXMLNode* node, std::uint8_t what);
  // The XML declaration of the document read last says standalone="yes"
  // (the document's own standalone value turns "no" when its DTD names an
  // external resource; this keeps what was declared).
  void NoteStandaloneDeclared() { StandaloneDeclared = true; }
  bool DeclaredStandalone(const TIcXMLDocument* document) const {
    return document == SourcesDocument && StandaloneDeclared;
  }
  // The encoding the XML declaration of the document read last names,
  // looked up once for the references and names read after it.
  void NoteEncoding(TTextEncoding encoding) { Encoding = encoding; }
  // Null unless document is the document read last.
  const TTextEncoding* DocumentEncoding(const TIcXMLDocument* document) const {
    return document == SourcesDocument ? &Encoding : nullptr;
  }
  // The notes for node in document (which must be the document read last).
  std::uint8_t Unseen(const TIcXMLDocument* document, const TIcXMLNode* node) const;

  // A construct of the DTD that a parameter entity's replacement text holds
  // only in part: its beginning and its end were read from different texts.
  enum TSplitConstruct : std::uint8_t {
    scDeclaration,         // a markup declaration, comment or processing instruction
    scGroup,               // a parenthesized group of a content model
    scConditionalSection,  // "<![", "[" and "]]>" of a conditional section
  };
  struct TSplitNote {
    TSplitConstruct Construct;
    // The entity's text holds the beginning (true) or the end (false).
    bool BeginsInText;
    std::string Entity;
    std::string Declaration;  // a group's element type
    const TIcXMLNode* Node;   // the declaration, when one was made
    // Where the construct begins; SourceName empty for the document itself.
    TSourcePosition Place;
    std::string SourceName;
  };
  void NoteSplit(TSplitNote note) { SplitNotes.push_back(std::move(note)); }
  // The notes of document (none unless it is the document read last).
  const std::vector<TSplitNote>& Splits(const TIcXMLDocument* document) const;

  // A reference to a general entity that no declaration gives, in a
  // document that could have declared it where the strict reading does not
  // look (an external subset or parameter entity): no error while reading,
  // but a finding when the document is validated.
  struct TUndeclaredNote {
    std::string Entity;
    std::int32_t Line;
  };
  void NoteUndeclared(TUndeclaredNote note) { UndeclaredNotes.push_back(std::move(note)); }
  // The notes of document (none unless it is the document read last).
  const std::vector<TUndeclaredNote>& Undeclared(const TIcXMLDocument* document) const;

  // Replacement texts that carry markup, each parsed once while a parse is
  // under way: every later reference with the same text copies the nodes
  // kept here and charges the expansion the first parse charged.
  struct TParsedReplacement {
    std::unique_ptr<TIcXMLDocument> Fragment;
    std::int64_t Charged = 0;
  };
  // A parse starts or ends: the kept texts go either way.
  void SetParsing(bool parsing);

  // The room a text's expansion is built in, lent to one expansion at a
  // time: a parse expands many texts, and one buffer kept across them
  // spares each an allocation and the copies of its growth. An expansion
  // that starts inside another (markup from an entity's text) finds the
  // buffer out on loan and gets an empty one. A buffer given back larger
  // than MaxKeptExpansionBuffer is dropped, so one long text does not hold
  // its memory for the parser's life.
  std::string BorrowExpansionBuffer() {
    std::string buffer = std::move(ExpansionBuffer);
    ExpansionBuffer = std::string();
    buffer.clear();
    return buffer;
  }
  void ReturnExpansionBuffer(std::string buffer) {
    if (buffer.capacity() <= MaxKeptExpansionBuffer) ExpansionBuffer = std::move(buffer);
  }
  static constexpr std::size_t MaxKeptExpansionBuffer = 64 * 1024;
  // Null when the text has not been parsed or no parse is under way.
  TParsedReplacement* ParsedReplacement(std::string_view text);
  // Takes the fragment parsed from text and keeps it for the rest of the
  // parse. When no parse is under way nothing is taken and the result is
  // null.
  TParsedReplacement* KeepParsedReplacement(std::string_view text, std::unique_ptr<TIcXMLDocument>& fragment,
                                            std::int64_t charged);

private:
  std::string ExpansionBuffer;
  bool Parsing = false;
  std::unordered_map<std::string, TParsedReplacement> ParsedReplacements;
  const TIcXMLDocument* SourcesDocument = nullptr;
  std::unordered_map<const TIcXMLNode*, std::string> DeclarationSources;
  std::unordered_map<const TIcXMLNode*, std::uint8_t> UnseenNotes;
  bool StandaloneDeclared = false;
  TTextEncoding Encoding;
  std::vector<TSplitNote> SplitNotes;
  std::vector<TUndeclaredNote> UndeclaredNotes;
};

}  // namespace icxml
