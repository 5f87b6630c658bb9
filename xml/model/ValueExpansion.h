#pragma once
// The one walk over a value whose references expand: character data,
// attribute values, entity literals and the replacement text of references.
//
// The walk copies runs of ordinary bytes in one piece, applies the value's
// white-space rule and finds each reference (its lead character, a name and
// ";"). What replaces a reference, and which references are errors, is the
// value's own rule: a class derived from TValueExpansion says it in
// Reference. The rules share the lookups and expansions below, so the
// predefined entities, character references and the expansion budget are
// handled in one place.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "xml/text/Encodings.h"

namespace icxml {

class TIcXMLDocument;
class TIcCustomEntityDecl;
enum class TEntityKind : std::uint8_t;  // DTDModel.h

// What happens to tab, line feed, carriage return and space.
enum class TSpaceRule : std::uint8_t {
  // As written (character data).
  Keep,
  // Tab, line feed and carriage return each become a space; a carriage
  // return and line feed pair becomes one.
  EachToSpace,
  // The same, and a tab, carriage return or space right after a space is
  // dropped (entity literals).
  FoldAfterSpace,
  // A run of white space becomes one space (attribute values of types other
  // than CDATA, already trimmed).
  CollapseRuns,
};

class TValueExpansion {
public:
  // Appends the expansion of value to out; false, with out untouched, when
  // nothing in it changes.
  bool Expand(std::string_view value, std::string& out);

protected:
  // leads: the characters that begin a reference ("&", or "&%" where
  // parameter-entity references expand too). lessThanIsError: "<" raises
  // the attribute-value error.
  TValueExpansion(TIcXMLDocument* document, TSpaceRule spaces, std::string_view leads, bool lessThanIsError = false);
  virtual ~TValueExpansion() = default;

  // Appends what replaces lead, name and ";" to out.
  virtual void Reference(char lead, std::string_view name, std::string& out) = 0;
  // A lead at index at with no ";" after it: raises the value's error, or
  // returns to have the rest of the value copied as written.
  virtual void Unterminated(std::string_view value, std::size_t at) = 0;

  // Whether the strict reading refuses a "&" that begins no reference
  // (not in the text of a parameter entity, where one may stand in a
  // comment; a "%" there may also begin a declaration's "% name").
  virtual bool ChecksReferenceNames() const { return true; }
  // The strict reading's test of an entity name: a name, and in a UTF-8
  // document one whose non-ASCII characters are those of names.
  bool IsStrictName(std::string_view name) const;
  // A character reference or a predefined entity (by its exact name): its
  // character appended to out, and true; false for any other name.
  bool AppendKnownCharacter(std::string_view name, std::string& out) const;
  // The reference as written: lead, name, ";".
  static void AppendAsWritten(char lead, std::string_view name, std::string& out);
  // Raises EIcXMLParserError with the message at the line the document's
  // parser reads; the missing-parser error without a document.
  [[noreturn]] void RaiseAtParserLine(const char* message) const;
  [[noreturn]] void RaiseAtParserLine(const std::string& message) const;
  // A reference to a name no declaration gives: an error in the strict
  // reading where the document could not have declared it elsewhere
  // (EntityDeclarationRequired), else noted for validation
  // (TParseState::NoteUndeclared).
  void CheckUndeclared(std::string_view name) const;
  // The general entity a "&" reference names, or nil (EntityDeclarationOf
  // for that kind). The strict reading matches the name exactly, and raises
  // the malformed-reference error for a name that is no name (see
  // ChecksReferenceNames).
  TIcCustomEntityDecl* GeneralEntityOf(std::string_view name) const;
  // The declaration a reference names, or nil (GeneralEntityOf). The
  // strict reading also refuses a reference from a document that declares
  // itself standalone to an entity declared outside it (in its external
  // subset or an external parameter entity).
  TIcCustomEntityDecl* DeclarationOf(std::string_view name) const;

  TIcXMLDocument* const Document;
  // The document is read in the strict reading (its parser's StandardXML).
  const bool Strict;

private:
  const TSpaceRule Spaces;
  const bool LessThanIsError;
  char SoleSpecial = '\0';  // the only special byte, when there is one
  // The bytes the walk stops at, when there are several: filled only then,
  // as most expansions are of character data, which has one.
  bool Special[256];
};

// The declaration named in a reference, from the document's DTD, or nil.
// The strict reading looks among the entities of the kind the reference
// names; the lenient one takes the first entity of the name.
TIcCustomEntityDecl* EntityDeclarationOf(TIcXMLDocument* document, std::string_view name, TEntityKind kind);
bool IsUnparsedEntity(const TIcCustomEntityDecl* declaration) noexcept;
// An external parsed general entity.
bool IsExternalEntity(const TIcCustomEntityDecl* declaration) noexcept;

// A value expanded as the replacement text of a general reference: tab,
// line feed and carriage return become spaces, character references and
// the predefined entities (by their exact names) their characters, and
// references to declared entities their own replacement text in turn;
// references to undeclared names stay as written. False, with out
// untouched, when nothing in value changes.
bool ExpandReplacementText(TIcXMLDocument* document, std::string_view value, std::string& out);
// Appends the replacement text of a declared entity: its value expanded as
// above, inside an expansion scope that charges the document's budget and
// refuses an entity that refers to itself.
void AppendReplacementText(TIcXMLDocument* document, TIcCustomEntityDecl& declaration, std::string& out);

// The code of a character reference name ("#65", "#x41"). Raises
// EIcXMLParserError, at the parser's current line, for a malformed
// reference, a code that is no XML character and, when the parser reads
// references as bytes (ByteCharacterReferences), a code above 255.
std::uint32_t CharacterCode(std::string_view name, TIcXMLDocument* document);
// Appends the bytes that stand for code in the document's encoding (its
// XML declaration's; UTF-8 when it declares none), or the code as one byte
// when the parser reads references as bytes. False, with out unchanged,
// when the encoding has no bytes for it.
bool AppendEncodedCharacter(std::uint32_t code, TIcXMLDocument* document, std::string& out);
// The document's encoding: the one its parse noted, else the one its
// encoding attribute names (UTF-8 when it names none).
TTextEncoding EncodingOf(TIcXMLDocument* document);
// Both: the bytes of a character reference name appended to out, raising
// EIcXMLParserError where the document's encoding cannot hold it.
void AppendCharacter(std::string_view name, TIcXMLDocument* document, std::string& out);

// Whether the document is read in the strict reading: its parser's
// StandardXML.
bool StrictReading(const TIcXMLDocument* document) noexcept;
// The strict reading of a document whose entities must all be declared:
// one without a document type, one that declares itself standalone, and
// one whose declarations all lie plainly in its internal subset (no
// external subset, no parameter entity, whose text might not be read).
// Elsewhere an undeclared entity may be declared where the parser does not
// read, and is a matter of validity only.
bool EntityDeclarationRequired(TIcXMLDocument* document);
// Whether the replacement text of the entity, or of one it refers to,
// holds a "<" (which an attribute value may not receive).
bool ReplacementTextHoldsLessThan(TIcXMLDocument* document, const TIcCustomEntityDecl& declaration);

// The replacement text of a predefined entity ("amp", "apos", "quot", "lt",
// "gt"), matched by its exact name, or null for any other name.
const char* PredefinedEntityText(std::string_view name) noexcept;

}  // namespace icxml
