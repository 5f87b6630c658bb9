#pragma once
// The tree of a document: containers, elements and the document itself.
//
// A container owns its ChildNodes list, which holds its attributes and its
// children together in insertion order; attributes are the members of type
// ntAttribute. A document owns its whole tree, its document type node
// included. Every operation that walks a tree (freeing, copying, writing,
// collecting attributes, re-homing merged content) keeps its own work list,
// so trees as deep as the parser allows are handled on a small stack.
#include <cstdint>
#include <memory>
#include <string>

#include "xml/model/Attr.h"
#include "xml/model/CharacterData.h"
#include "xml/model/Node.h"
#include "xml/model/NodeArena.h"

namespace icxml {

struct TIcParserSettings;
class TParseState;
class TIcDocumentType;
class TIcXMLDocument;

// A node with children (and attributes).
class TIcContainer : public TIcXMLNode {
public:
  TIcContainer(std::string_view name, TIcXMLDocument* ownerDocument, TIcNodeType nodeType, NameRule rule = NameRule::Any);

  TIcNodeList& ChildNodes() noexcept { return FChildNodes; }
  const TIcNodeList& ChildNodes() const noexcept { return FChildNodes; }

  // The value of the attribute (names compare ignoring ASCII case), or "".
  std::string getAttribute(const std::string& name) const;
  TIcXMLAttr* getAttributeNode(std::string_view name) const;
  // Sets a plain-text value: an existing attribute gets the escaped value
  // and normalises it by its declared type; otherwise a new one is appended.
  void setAttribute(const std::string& name, const std::string& value);
  // The same for a value as written in markup: its references are expanded.
  // nameChecked: the caller has found name to be an XML name already.
  // Each of these returns the attribute set.
  TIcXMLAttr* setAttributeSource(std::string_view name, std::string_view value, bool nameChecked = false);
  // The new-attribute part of setAttributeSource, for a caller that knows
  // there is no attribute of that name here yet.
  // asWritten: the value needs no normalising (TIcXMLAttr::StaysAsWritten).
  // arena: this container's own arena (Arena()), which the parser knows
  // without looking it up; the attribute is made there.
  TIcXMLAttr* AppendSourceAttribute(std::string_view name, std::string_view value, bool nameChecked, bool asWritten,
                                    TNodeArena* arena);
  // Appends an attribute that is detached and of this container's document
  // and whose name is not here yet. On success the container owns it.
  TIcXMLAttr* setAttributeNode(TIcXMLAttr* attr);
  TIcXMLAttr* FirstAttribute() const;

  // Append; on success the container owns the node.
  void appendComment(TIcXMLComment* comment);
  void appendProcessingInstruction(TIcXMLPi* pi);
  bool HasComments() const;
  bool HasProcessingInstructions() const;
  // Appends a copy of every member of the type, in order, to the list.
  void CopyNodesOfType(TIcNodeList& list, TIcNodeType nodeType) const;

protected:
  bool HasMemberOfType(TIcNodeType nodeType) const { return FChildNodes.FirstOfType(nodeType) != nullptr; }

private:
  TIcNodeList FChildNodes;
};

// An element: attributes and content (elements, text, CDATA sections,
// comments and processing instructions) in one list.
class TIcXMLElement : public TIcContainer {
public:
  // NameRule::Any for a name the caller has already found to be an XML
  // name (the parser's scanner does): the check is not made again.
  TIcXMLElement(std::string_view name, TIcXMLDocument* ownerDocument, NameRule rule = NameRule::XMLName);

  // Writes the element and its whole content (the writer keeps its own
  // work list, so depth costs no stack).
  void WriteTo(rtl::TStream& stream, int indent) override;
  // A copy of the element with its attributes and whole subtree.
  std::unique_ptr<TIcXMLNode> cloneNode() const override;
  // Validates this element and every element below it against the
  // document's DTD (Validation.h); findings go to the parser's Errors.
  void Validate() override;

  // Append; on success the element owns the node.
  void appendChild(TIcXMLNode* node);
  void appendCData(TIcXMLCData* cdata);
  // Appends a text node made a moment ago and expands its references; a
  // text that is then blank is removed and freed again (empty, when the
  // document's parser keeps the layout: TIcParserSettings::KeepLayout).
  void AddText(TIcXMLText* text);
  // The same for a text node made empty a moment ago, whose value becomes
  // markup (text as read) with its references expanded. madeIn: the arena
  // the text was made in, when the caller has it at hand
  // (TIcNodeList::AppendFresh).
  void AddText(TIcXMLText* text, std::string_view markup, TNodeArena* madeIn);
  // The same for a text known to hold no reference and not to be blank
  // (or, when the layout is kept, known to be white space).
  void AddPlainText(TIcXMLText* text, TNodeArena* madeIn = nullptr);
  // Unlinks the node; the caller owns it afterwards.
  TIcXMLNode* RemoveChild(TIcXMLNode* node);

  bool HasChildElements() const { return HasMemberOfType(ntElement); }
  bool HasText() const { return HasMemberOfType(ntText); }
  bool HasCData() const { return HasMemberOfType(ntCData); }
  TIcXMLElement* FirstChildElement() const;
  TIcXMLElement* NextSiblingElement() const;

  // Appends copies of the child elements to the list.
  void getChildElements(TIcNodeList& list) const;
  // A new list (owned by the caller) of copies of the attributes of the
  // declared type, of this element and all elements below it.
  std::unique_ptr<TIcNodeList> getAttributesOfType(std::uint8_t typeCode);
  // Appends copies of the attributes of the declared type, in document
  // order: an element's own attributes before those of its descendants.
  void CollectAttributesOfType(std::uint8_t typeCode, TIcNodeList& list) const;
  // Appends copies of the source element's members (attributes excepted)
  // after this element's members. The source's nodes are first moved into
  // this element's document; the source keeps them.
  void MergeContent(TIcXMLElement& source);

private:
  // Removes and frees the text just added when it is empty, or blank and
  // the document's parser does not keep the layout.
  void DropIfBlank(TIcXMLText* text);
};

// The document's feature query.
class TDOMImplementation {
public:
  explicit TDOMImplementation(TIcXMLDocument* document) : FDocument(document) {}
  virtual ~TDOMImplementation() = default;

  // True for "Core" and "XML" (ASCII case ignored) with the version "" or "1.0".
  virtual bool hasFeature(const std::string& feature, const std::string& version) const;
  TIcXMLDocument* Document() const noexcept { return FDocument; }

private:
  TIcXMLDocument* FDocument;  // the owning document
};

// Where writing puts the DTD and the external entities.
namespace dtdsave {
inline constexpr std::uint8_t AsRead = 0;           // external when read from an external identifier
inline constexpr std::uint8_t Inline = 1;           // the DTD always inline
inline constexpr std::uint8_t ReferenceOnly = 2;    // the DTD as a reference; its file is not written
inline constexpr std::uint8_t AllReferences = 4;    // the DTD and the entities as references
}  // namespace dtdsave

// The root of a tree. Its members, in order: the "version" attribute, the
// "encoding" and "standalone" attributes and any others of the XML
// declaration, the document type node, comments and processing
// instructions, and at most one document element.
class TIcXMLDocument : public TIcContainer {
public:
  TIcXMLDocument();
  ~TIcXMLDocument() override;

  // The parser whose settings the document consults. Not owned; it must
  // outlive every use of the document that needs it.
  TIcParserSettings* Parser() const noexcept { return FParser; }
  // The parser keeps the document's layout (its KeepLayout setting): blank
  // text stays in the tree. False without a parser.
  bool KeepsLayout() const noexcept;
  void AssignParser(TIcParserSettings* parser) noexcept { FParser = parser; }
  // The parser, or EIcXMLParserError when none is assigned.
  TIcParserSettings& GetParser() const;
  // The state of the parser's parse (ParseState.h), or nil when the
  // document has no parser or its parser keeps none.
  TParseState* ParseState() const noexcept;

  // Copies of the document's ID attributes; present only while validation runs.
  TIcNodeList* IdAttributes() const noexcept { return FIdAttributes.get(); }
  void SetIdAttributes(std::unique_ptr<TIcNodeList> list) noexcept { FIdAttributes = std::move(list); }

  // Whether the last thing written was character data.
  bool LastWasText() const noexcept { return FLastWasText; }
  void SetLastWasText(bool value) noexcept { FLastWasText = value; }
  // Whether writing also writes the external DTD subset and the external
  // entities into their own files.
  bool SaveExternalFiles() const noexcept { return FSaveExternalFiles; }
  void SetSaveExternalFiles(bool value) noexcept { FSaveExternalFiles = value; }
  TDOMImplementation& Implementation() noexcept { return *FImplementation; }
  // One of the dtdsave codes.
  std::uint8_t DTDSaveMode() const noexcept { return FDTDSaveMode; }
  void SetDTDSaveMode(std::uint8_t mode) noexcept { FDTDSaveMode = mode; }

  TIcXMLElement* DocumentElement() const;
  // Appends the document element; INVALID_CHARACTER_ERR when there is one.
  void setDocumentElement(TIcXMLElement* element);

  std::string XMLVersion() const { return getAttribute("version"); }
  std::string Encoding() const { return getAttribute("encoding"); }
  // Sets the value as given; a new attribute goes right after "version".
  void SetEncoding(const std::string& value);
  bool Standalone() const;
  void SetStandalone(bool value);

  TIcDocumentType* DocType() const;
  // Puts the document type node right before the document element.
  void SetDocType(TIcDocumentType* docType);

  // Frees the whole tree and starts again with only "version" = "1.0". The
  // parser, the implementation and the save settings stay.
  void Clear();

  // New nodes made in the document's own memory; the caller owns them
  // until they are linked. A tree made of such nodes (the parser makes all
  // of its nodes this way) is freed at once with the document instead of
  // node by node. Nodes made with new are equally good members of the
  // tree; only the tree is then freed node by node.
  std::unique_ptr<TIcXMLElement> createElement(std::string name);
  std::unique_ptr<TIcXMLText> createTextNode(std::string data);
  std::unique_ptr<TIcXMLCData> createCDATASection(std::string data);
  std::unique_ptr<TIcXMLComment> createComment(std::string data);
  std::unique_ptr<TIcXMLPi> createProcessingInstruction(std::string target, const std::string& data);
  std::unique_ptr<TIcXMLAttr> createAttribute(std::string name, const std::string& value);

  // The memory behind the create methods; nil only while the document is
  // being destroyed.
  TNodeArena* NodeArena() const noexcept { return FNodeArena; }

private:
  void AddVersionAttribute();
  // Frees the tree: in one step when it is made only of the arena's nodes.
  void FreeTree() noexcept;

  TIcParserSettings* FParser = nullptr;            // not owned
  std::unique_ptr<TIcNodeList> FIdAttributes;      // owned, only during validation
  bool FLastWasText = false;
  bool FSaveExternalFiles = false;
  std::unique_ptr<TDOMImplementation> FImplementation;
  std::uint8_t FDTDSaveMode = dtdsave::AsRead;
  // Owned until the document ends, then left to end with its last node.
  TNodeArena* FNodeArena = new TNodeArena;
};

}  // namespace icxml
