#pragma once
// References met inside values: general entity references ("&name;"),
// parameter entity references ("%name;") and character references
// ("&#65;", "&#x41;"). A normaliser makes one for each reference it meets,
// asks it to Resolve, uses the value and frees it; references never stay in
// a tree. The name is the text between the lead character and ";" (a
// character reference keeps its "#").
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "xml/model/DTDModel.h"
#include "xml/model/Node.h"
#include "xml/model/ValueExpansion.h"

namespace icxml {

class TIcCustomEntityDecl;

// What a reference names, fixed when it is made from the declarations that
// exist then. The kind follows the declaration found, not the class of the
// reference.
inline constexpr std::uint8_t rkParameterEntity = 65;
inline constexpr std::uint8_t rkInternalEntity = 66;
inline constexpr std::uint8_t rkExternalEntity = 67;
inline constexpr std::uint8_t rkUnparsedEntity = 68;
inline constexpr std::uint8_t rkCharacter = 69;
inline constexpr std::uint8_t rkUndeclared = 70;

class TIcCustomReference : public TIcXMLNode {
public:
  std::uint8_t ReferenceKind() const noexcept { return FReferenceKind; }

  // Puts the replacement text into the value; false when the reference
  // cannot be replaced (the value then holds whatever was found, usually
  // nothing).
  virtual bool Resolve() = 0;

protected:
  // entityKind: the kind of entity the reference names where the strict
  // reading tells them apart.
  TIcCustomReference(std::string_view name, TIcXMLDocument* ownerDocument,
                     TEntityKind entityKind = TEntityKind::General);

  // The declaration of the name in the owner document's DTD, or nil.
  TIcCustomEntityDecl* FindDeclaration() const;

private:
  TEntityKind FEntityKind;
  std::uint8_t FReferenceKind;
};

// "&name;": the five predefined entities, else the declared value with the
// references inside it expanded in turn.
class TIcGEntityReference : public TIcCustomReference {
public:
  TIcGEntityReference(std::string_view name, TIcXMLDocument* ownerDocument);
  bool Resolve() override;
  // Parses the value (a resolved replacement text holding markup) as
  // element content into a new document, under an element named "_root";
  // a document already in document is freed first. The new document takes
  // the owner document's parser; the parse reads with that parser's settings
  // and charges its expansion budget. A parser error is raised again with
  // the message, source name and line inside the replacement text.
  void ParseReplacementText(std::unique_ptr<TIcXMLDocument>& document);

  // The replacement text to parse as element content: references to
  // declared entities are replaced by their text in the same way, while
  // character references and the predefined entities stay as written, so
  // that the parse makes character data of them ("&lt;b&gt;" stays text;
  // Resolve would have turned it into "<b>"). The declared value itself
  // when it holds no reference, else the text built in scratch; none when
  // the name is predefined or not declared. Meant to follow Resolve, which
  // has charged the expansion budget for the same entities: this walk only
  // guards against entities that refer to themselves.
  std::optional<std::string_view> MarkupText(std::string& scratch) const;
};

// "%name;": the declared value with parameter-entity expansion.
class TIcPEntityReference : public TIcCustomReference {
public:
  TIcPEntityReference(std::string_view name, TIcXMLDocument* ownerDocument);
  bool Resolve() override;
  // The indent, the name and a line break.
  void WriteTo(rtl::TStream& stream, int indent) override;
  // Parameter-entity expansion of the value: white space folded, "%" and
  // "&" references replaced where they may be (the text of an external
  // entity keeps its line breaks and the references that belong to its
  // literals; see References.cpp).
  void NormalizeValue() override;
  // After Resolve: the replacement text as it is included in a literal or
  // in another entity's text (an external entity's text without the text
  // declaration it may begin with).
  std::string_view IncludedText() const;

private:
  bool FFileText = false;  // the value is the text of an external entity
};

// "&#n;" / "&#xh;": the character as one byte.
class TIcCharReference : public TIcCustomReference {
public:
  TIcCharReference(std::string_view name, TIcXMLDocument* ownerDocument);
  // The value becomes the byte of the code, and the result is true. Raises
  // EIcXMLParserError, at the parser's current line when the owner document
  // has a parser, for a name that is not "#" and digits, for a code that is
  // no XML character (NUL, control characters other than tab, line feed and
  // carriage return, surrogates, beyond U+10FFFF) and for a character above
  // 255, which one byte cannot hold.
  bool Resolve() override;
};

}  // namespace icxml
