#pragma once
// The DTD parser: reads the markup declarations of an internal or external
// DTD subset into the DTD object model of the document being built.
//
// Parameter-entity references are expanded wherever a declaration allows a
// token; the entity's text is read with a space on either side, and the
// references inside it expand in turn. The document parser reads the
// internal subset first and the external subset after it, so where both
// declare an entity or an attribute the internal declaration binds. In an
// external subset, conditional sections are read as XML 1.0
// defines them: INCLUDE sections are parsed, IGNORE sections skipped with
// their nested sections; the keyword may come from a parameter entity. In the
// internal subset a conditional section is a parser error.
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "xml/parse/Lexer.h"

namespace rtl {
class TStream;
}

namespace icxml {

class TIcDocumentType;

namespace msg {
inline constexpr const char* AttributeDefaultsRequired = "Attribute defaults required or incorrect.";
inline constexpr const char* UnknownAttributeType = "Unknown attribute type: \"%s\".";
inline constexpr const char* CondSectInInternalSubset =
    "Conditional sections are not allowed in the internal subset of a document type declaration.";
inline constexpr const char* CondSectKeyword = "Conditional section: \"INCLUDE\" or \"IGNORE\" expected, found \"%s\".";
inline constexpr const char* CondSectNoEnd = "Conditional section does not have a matching end \"]]>\".";
inline constexpr const char* NoDocumentTypeForDTD = "There is no document type to receive the declarations.";
inline constexpr const char* PEWholeDeclarations =
    "Parameter entity \"%s\" is referenced between declarations, so its text must hold whole declarations.";
inline constexpr const char* EntityValueReference = "Entity value: \"%s\" must begin a reference.";
inline constexpr const char* DefaultReference = "Attribute default: \"%s\" must begin a reference.";
inline constexpr const char* DefaultEntityNotDeclared =
    "Attribute default: entity \"%s\" is not declared before the default that refers to it.";
inline constexpr const char* PITargetEnd = "White space or \"?>\" required after the instruction target, found \"%s\".";
}  // namespace msg

class TDTDParser : public TLexAnalyzer {
public:
  TDTDParser();
  ~TDTDParser() override;

  // A whole external subset from a stream (creates and frees its own lexer
  // structures). SourceName may be set before the call for messages.
  void ParseExternalSubset(rtl::TStream& stream, TIcXMLDocument* document);
  // The internal subset on the document parser's token stream; the caller
  // takes the state back afterwards (also after an error) and expects "]".
  void ParseInternalSubset(const TAnalyzerState& state, TIcXMLDocument* document);
  void ParseDeclarations();

  void NextToken() override;
  void HandleValue(std::int32_t kind, std::string_view value) override;
  void HandlePair(std::int32_t kind, std::string_view name, std::string_view value) override;

protected:
  void ParseElementDecl();
  void ParseAttlistDecl();
  void ParseEnumeratedType();
  void ParseNotationType();
  void ParseEntityDecl();
  void ParseNotationDecl();
  void ParseConditionalSection();

private:
  TIcDocumentType* DocType() const;
  bool CommentEndFollows();
  // Strict reading: every "%" and "&" of an entity value begins a reference
  // (and "%" one that may stand there).
  void CheckEntityValue(std::string_view value) const;
  // Strict reading: the character after an instruction's target (Ch).
  void CheckPITargetEnd();
  void ParseDeclarationsOfReference();
  // Strict reading: what the references of an attribute's default value
  // bring into it (CheckDefaultText for a value and, in turn, for the
  // replacement text of each entity it names; open holds the entities
  // being read, checked those found good).
  void CheckDefaultValue(std::string_view value);
  void CheckDefaultText(std::string_view text, std::vector<std::string>& open, std::unordered_set<std::string>& checked);
  // Whether a reference to an undeclared general entity is an error where
  // it stands: the document is standalone, or so far there is no external
  // subset or parameter-entity reference that could have declared it.
  bool UndeclaredEntityIsError() const;
  // Skips an IGNORE section after its keyword; begun marks its "<![".
  void SkipIgnoredSection(const TTextMark& begun);
  // Takes the ">" that ends the declaration begun at Declaration, after a
  // parameter-entity reference where one may stand before it; declaration
  // is the node the declaration made, if any.
  void ExpectDeclarationEnd(const TIcXMLNode* declaration, bool afterReference = false);

  // Records where the declaration begins on the node: the first place
  // stays, since attribute lists for one element merge into the list
  // declared first. The external subset's name goes to the document's
  // parse state.
  void RecordPlace(TIcXMLNode* declaration) const;
  // The handlers' work, whose model errors HandleValue and HandlePair place.
  void BuildFromValue(std::int32_t kind, std::string_view value);
  void BuildFromPair(std::int32_t kind, std::string_view name, std::string_view value);

  bool Internal = false;
  TTextMark Declaration;  // where the declaration being read begins
  // The INCLUDE sections open, each with where it begins; Split once a
  // part of it has been noted as read from another text.
  struct TOpenSection {
    TTextMark Begun;
    bool Split = false;
  };
  std::vector<TOpenSection> IncludeSections;
  bool PEReferenceSeen = false;  // a parameter-entity reference was read between declarations
};

}  // namespace icxml
