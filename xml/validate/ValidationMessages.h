#pragma once
// Every message format of the validation findings, in one table. Each "%s"
// is filled, in order, with the names and values listed beside it. The texts
// are part of the library's interface: programs and tests compare them
// character for character, so the spelling (including the space before some
// full stops) stays as it is.
namespace icxml::msg {

// Document-level checks of the parser's ValidateDoc.
inline constexpr const char* DocumentEmpty = "[XML]: The document is empty.";
inline constexpr const char* NoVersionDeclaration = "[XML]: The document does not have a proper version declaration.";
inline constexpr const char* UnsupportedVersion = "[XML]: Unsupported version number \"%s\".";  // version
inline constexpr const char* NoDocumentType = "[XML]: Document type declaration not found.";
// system identifier as written (the public one when there is none)
inline constexpr const char* ExternalSubsetNotLoaded =
    "[DTD]: DTD \"%s\" could not be loaded; the document was not validated.";

// The number of findings a validation keeps: past it, the validation goes
// on without keeping more, and this finding closes the list.
inline constexpr const char* FindingsLimitReached =
    "[XML]: Validation stopped keeping findings after the first %s; the document has more.";  // the limit

// The document type as a whole.
inline constexpr const char* RootElementNotFound = "[XML]: Root element not found.";
// document type name, document element name
inline constexpr const char* RootNameMismatch =
    "[DTD]: Root name \"%s\" in declaration does not match root name \"%s\" in document.";
inline constexpr const char* ElementDeclaredTwice = "[DTD]: Element \"%s\" is declared more than once.";  // name
inline constexpr const char* WrongStandalone = "[XML]: Wrong document standalone declaration.";
// entity name, notation name
inline constexpr const char* UnparsedEntityNotation =
    "[Unparsed entity declaration: \"%s\"]: Notation name \"%s\" is not declared.";

// Elements and their content (element name first).
inline constexpr const char* ElementNotDeclared = "[Element \"%s\"]: Element is not declared.";
inline constexpr const char* EmptyHasContent = "[Element \"%s\"]: Element declared as EMPTY can not have a content.";
// child name, element name
inline constexpr const char* NotDeclaredAsChild = "[Element \"%s\"]: Element is not declared as a child of \"%s\".";
inline constexpr const char* ChildrenImproperContent =
    "[Element \"%s\"]: Element declared as CHILDREN has improper content.";
// element name
inline constexpr const char* StandaloneBlankInElementContent =
    "[Element \"%s\"]: The document is standalone, but white space stands in element content declared externally.";
inline constexpr const char* ContentMismatch = "[Element \"%s\"]: Content of the element does not match its declaration.";

// Attributes: element name, attribute name.
inline constexpr const char* AttributeNotDeclared = "[Element: \"%s\" Attribute: \"%s\"]: Attribute is not declared.";
inline constexpr const char* RequiredAttributeMissing =
    "[Element: \"%s\" Attribute: \"%s\"]: Element does not contain #REQUIRED attribute.";
inline constexpr const char* IdDefaultKind =
    "[Element: \"%s\" Attribute: \"%s\"]: An ID attribute must have a declared default of #IMPLIED or #REQUIRED.";
inline constexpr const char* MoreThanOneId = "[Element: \"%s\"]: Element has more than one attribute of type ID.";
// element name, attribute name: a second attribute of type ID declared for
// one element type
inline constexpr const char* SecondIdDeclared =
    "[Element: \"%s\" Attribute: \"%s\"]: Element type already has an attribute of type ID.";
// element name, attribute name, repeated token
inline constexpr const char* RepeatedEnumerationToken =
    "[Element: \"%s\" Attribute: \"%s\"]: Token \"%s\" appears more than once in the enumeration.";
// element name, attribute name, default value
inline constexpr const char* DefaultValueNotOfType =
    "[Element: \"%s\" Attribute: \"%s\" Value: \"%s\"]: Default value doesn't match the declared type.";
// element name, repeated child name
inline constexpr const char* RepeatedMixedName =
    "[Element \"%s\"]: Element \"%s\" appears more than once in the mixed content declaration.";
// A standalone document relying on external declarations: element name,
// attribute name (and value).
inline constexpr const char* StandaloneExternalDefault =
    "[Element: \"%s\" Attribute: \"%s\"]: The document is standalone, but the attribute's default comes from an "
    "external declaration.";
inline constexpr const char* StandaloneExternalNormalisation =
    "[Element: \"%s\" Attribute: \"%s\" Value: \"%s\"]: The document is standalone, but an external declaration "
    "changes the value by normalisation.";
inline constexpr const char* NotationNotDeclared = "[DTD]: Notation name \"%s\" is not declared.";  // notation

// entity name
inline constexpr const char* EntityNotDeclared = "[Entity \"%s\"]: Entity is referenced but not declared.";

// Constructs of the DTD that a parameter entity's replacement text holds
// only in part. Element name, entity name:
inline constexpr const char* GroupBeginsInEntity =
    "[Element \"%s\"]: A parenthesized group begins in the text of parameter entity \"%s\" and ends outside it.";
inline constexpr const char* GroupEndsInEntity =
    "[Element \"%s\"]: A parenthesized group ends in the text of parameter entity \"%s\" but begins outside it.";
// entity name
inline constexpr const char* DeclarationBeginsInEntity =
    "[Parameter entity \"%s\"]: A markup declaration begins in the entity's text and ends outside it.";
inline constexpr const char* DeclarationEndsInEntity =
    "[Parameter entity \"%s\"]: A markup declaration ends in the entity's text but begins outside it.";
inline constexpr const char* ConditionalSectionSplit =
    "[Parameter entity \"%s\"]: The entity's text holds some but not all of a conditional section's \"<![\", "
    "\"[\" and \"]]>\".";

// Attribute values: element name, attribute name, value (and, for the
// #FIXED check, the declared default value).
inline constexpr const char* FixedValueMismatch =
    "[Element: \"%s\" Attribute: \"%s\" Value: \"%s\"]: Attribute's value doesn't match the default value \"%s\".";
inline constexpr const char* ValueNotName =
    "[Element: \"%s\" Attribute: \"%s\" Value: \"%s\"]: Attribute's value doesn't match NAME production .";
inline constexpr const char* DuplicateId =
    "[Element: \"%s\" Attribute: \"%s\" Value: \"%s\"]: Attribute's value of type ID appears more than once.";
inline constexpr const char* DanglingIdref =
    "[Element: \"%s\" Attribute: \"%s\" Value: \"%s\"]: The value of an IDREF Attribute matches the value of a "
    "nonexisting ID attribute.";
inline constexpr const char* IdrefsNotNames =
    "[Element: \"%s\" Attribute: \"%s\" Value: \"%s\"]: Attribute value doesn't match NAMES production .";
inline constexpr const char* EntitiesNotNames =
    "[Element: \"%s\" Attribute: \"%s\" Value: \"%s\"]: Attribute's value doesn't match NAMES production .";
inline constexpr const char* NoSuchUnparsedEntity =
    "[Element: \"%s\" Attribute: \"%s\" Value: \"%s\"]: The value of an ENTITY Attribute matches a nonexisting "
    "unparsed entity.";
inline constexpr const char* ValueNotNmtoken =
    "[Element: \"%s\" Attribute: \"%s\" Value: \"%s\"]: Attribute's value doesn't match NMTOKEN production .";
inline constexpr const char* ValueNotNmtokens =
    "[Element: \"%s\" Attribute: \"%s\" Value: \"%s\"]: Attribute's value doesn't match TOKENS production .";
inline constexpr const char* NotInEnumeration =
    "[Element: \"%s\" Attribute: \"%s\" Value: \"%s\"]: Improper value of an enumerated attribute.";

}  // namespace icxml::msg
