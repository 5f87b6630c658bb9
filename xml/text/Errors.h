#pragma once
// How the parsers report: syntax and well-formedness errors are raised as
// EIcXMLParserError and end the parse; validation findings are collected as
// TIcError items in a TIcErrorsList and never raised.
//
// Message conventions. A parser error's message is a plain sentence with
// quoted names inserted through "%s"; it never contains the line or the
// source name, which travel in the exception's fields. A finding's message
// begins with a bracketed context and a colon: "[XML]: ", "[DTD]: ",
// "[Element \"%s\"]: ", "[Element: \"%s\" Attribute: \"%s\"]: " and so on.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rtl/Exceptions.h"

namespace icxml {

class TIcXMLNode;

// Message texts raised by the input layer.
namespace msg {
inline constexpr const char* SixteenBitDocument = "16-bit documents are not supported in this version of XMLParser.";
inline constexpr const char* ErrorCreatingFileStream = "Error creating file stream for ";
}  // namespace msg

// Message texts raised by the document model, the entities and the
// references. "%s" is filled with the entity name, "%d" with a number.
namespace msg {
inline constexpr const char* ParserNotAssigned =
    "XMLParser component not assigned to XMLDocument. Use TIcXMLDocument.AssignParser method";
inline constexpr const char* EmptyReferenceName = "Illegal (empty) reference name.";
inline constexpr const char* EntityValueAmpersandLast = "Illegal character in the entity value '&&' or '%'.";
inline constexpr const char* EntityValueUnterminated = "Illegal character in the the entity value '&&' or '%'.";
inline constexpr const char* UnparsedInEntityValue =
    "Reference to an unparsed entity is not allowed in the entity value.";
inline constexpr const char* SetValueOfExternalEntity = "Can not set a value of an external entity.";
inline constexpr const char* RecursiveEntity = "Entity \"%s\" refers to itself, directly or through other entities.";
inline constexpr const char* EntityExpansionLimit =
    "Entity expansion limit exceeded while expanding \"%s\": more than %d characters of replacement text.";
inline constexpr const char* EntityNestingLimit =
    "Entity nesting limit exceeded while expanding \"%s\": references nested deeper than %d levels.";
inline constexpr const char* PENestingTooDeep =
    "Parameter entity \"%s\" is nested too deeply: at most %d references may be open at once.";
inline constexpr const char* PEExpansionTooLarge =
    "Parameter entity \"%s\" expands the input beyond the limit of %d bytes of replacement text.";
// "%s" is the reference as written, "&#...;".
inline constexpr const char* MalformedCharReference =
    "Malformed character reference \"%s\": \"&#\" must be followed by decimal digits, or by \"x\" and "
    "hexadecimal digits, and then \";\".";
inline constexpr const char* IllegalCharReference = "Character reference \"%s\" does not name a legal XML character.";
inline constexpr const char* WideCharReference =
    "Character reference \"%s\" names a character above 255, which this 8-bit parser cannot represent.";
// The reference as written, then the document's encoding.
inline constexpr const char* UnencodableCharReference =
    "Character reference \"%s\" names a character that the document's encoding \"%s\" cannot hold.";
// "%s" is the entity name.
inline constexpr const char* SixteenBitEntity =
    "External entity \"%s\" is a 16-bit text, which this 8-bit parser cannot read.";
inline constexpr const char* MalformedUtf8Entity =
    "External entity \"%s\" is no well-formed UTF-8: a text in another encoding must name it in its text "
    "declaration.";
inline constexpr const char* NulInEntity = "External entity \"%s\" holds a NUL byte, which is no XML character.";
}  // namespace msg

// Message texts raised by the normalisers of text and attribute values.
namespace msg {
inline constexpr const char* TextAmpersand = "Illegal character in the text value '&&'.";
inline constexpr const char* TextUnparsedEntity =
    "Reference to an unparsed entity is not allowed in the character data.";
inline constexpr const char* AttributeAmpersand = "Illegal character in the attribute value '&'.";
inline constexpr const char* AttributeUnparsedEntity =
    "Reference to an unparsed entity is not allowed in the attribute value.";
inline constexpr const char* AttributeExternalEntity =
    "Reference to an external entity is not allowed in the attribute value.";
inline constexpr const char* AttributeLessThan = "Illegal character in the attribute value '<'.";
inline constexpr const char* AttributeLessThanInEntity =
    "Illegal character in the attribute value '<' (in the replacement text of entity \"%s\").";
inline constexpr const char* MalformedEntityReference =
    "Malformed entity reference \"%s\": the name follows \"&\" at once, and \";\" the name.";
inline constexpr const char* UndeclaredEntity = "Entity \"%s\" is not declared.";
inline constexpr const char* StandaloneExternalEntity =
    "Entity \"%s\" is declared outside a document that declares itself standalone.";
}  // namespace msg

// Message texts raised by the writers when they put a document out in
// another encoding than its own (TWriteOptions::Encoding).
namespace msg {
// The encoding's name as given.
inline constexpr const char* UnknownWriteEncoding =
    "Cannot write in the encoding \"%s\": it is not one this library knows.";
// The character ("U+20AC"), where it stands ("the element name \"x\""),
// the encoding written.
inline constexpr const char* UnwritableCharacter =
    "Character %s in %s cannot be written in %s, and no character reference can stand there.";
// The bytes ("#xC3 #x28"), where they stand, the document's encoding.
inline constexpr const char* UnreadableBytes =
    "Bytes %s in %s are no character of the document's encoding \"%s\", so they cannot be written in another.";
}  // namespace msg

class EIcXMLParserError : public rtl::Exception {
public:
  // No position at hand: Line 0, no source name.
  explicit EIcXMLParserError(const std::string& message);
  // A line of the document being parsed, no source name.
  EIcXMLParserError(const std::string& message, std::int32_t line);
  // The usual form for syntax errors, and for re-raising one with the same data.
  EIcXMLParserError(const std::string& message, const std::string& sourceName, std::int32_t line);
  // A nested parse (entity replacement text, external subset) failed: the
  // error carries the nested parse's source name and line (innerLine), and
  // keeps the line of the outer document in OuterLine.
  EIcXMLParserError(const std::string& message, const std::string& sourceName, std::int32_t outerLine,
                    std::int32_t innerLine);

  std::int32_t Line = 0;       // 1-based line of the error; 0 when unknown
  std::int32_t OuterLine = 0;  // line in the outer document for a nested error; 0 otherwise
  std::string SourceName;      // file being read, or empty
};

// One validation finding. Node is the node the finding concerns, or null;
// it is not owned and may be destroyed before the finding.
class TIcError {
public:
  TIcError(std::string message, TIcXMLNode* node) : Message(std::move(message)), Node(node) {}

  std::string Message;
  TIcXMLNode* Node;
  // Where Node begins, or the nearest node holding it that was read from
  // markup (TSourcePosition): Line 0 when none was. SourceName is set for
  // a declaration read from another source than the document (the file of
  // an external subset).
  std::int32_t Line = 0;
  std::int32_t Column = 0;
  std::string SourceName;
};

// The findings of one parse or validation, in the order found. Owns its
// items: Clear and destruction destroy them (never their nodes).
class TIcErrorsList {
public:
  TIcErrorsList() = default;
  TIcErrorsList(const TIcErrorsList&) = delete;
  TIcErrorsList& operator=(const TIcErrorsList&) = delete;

  int Count() const { return static_cast<int>(Items.size()); }
  // index 0 .. Count() - 1
  TIcError* Item(int index) const { return Items.at(static_cast<std::size_t>(index)).get(); }
  TIcError* Add(std::unique_ptr<TIcError> error);
  TIcError* Add(std::string message, TIcXMLNode* node);
  void Clear() { Items.clear(); }

private:
  std::vector<std::unique_ptr<TIcError>> Items;
};

}  // namespace icxml
