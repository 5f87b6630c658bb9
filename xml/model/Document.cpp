/*
 * Builds, copies, searches and frees the in-memory tree of a document. Attributes, text, comments
 * and elements of one node share a single member list, so attribute lookups and child walks are
 * filtered passes over that list by node type. Nodes are mostly made in the document's arena and
 * handed over as raw pointers; once a list has taken a node, the list owns it. The version,
 * encoding and standalone values are ordinary attributes of the document node itself. Because
 * teardown works through the arena, the tree has to be freed before the arena is given up.
 */
#include "xml/model/Document.h"

#include <new>
#include <utility>
#include <vector>

#include "rtl/Format.h"
#include "xml/model/DTDModel.h"
#include "xml/text/Errors.h"
#include "xml/model/Settings.h"
#include "xml/text/XMLStrings.h"

namespace icxml {

// ---------------------------------------------------------------------------
// TIcContainer

TIcContainer::TIcContainer(std::string_view name, TIcXMLDocument* ownerDocument, TIcNodeType nodeType, NameRule rule)
    : TIcXMLNode(name, ownerDocument, nodeType, rule),
      FChildNodes(ownerDocument, this, TIcNodeList::MembersOf{}) {}

TIcXMLAttr* TIcContainer::getAttributeNode(std::string_view name) const {
  return static_cast<TIcXMLAttr*>(FChildNodes.getNamedItem(name, ntAttribute));
}

// A missing attribute and one with an empty value both give an empty string; getAttributeNode
// tells them apart by returning null for the missing one.
std::string TIcContainer::getAttribute(const std::string& name) const {
  TIcXMLAttr* attr = getAttributeNode(name);
  return attr ? std::string(attr->NodeValue()) : std::string();
}

void TIcContainer::setAttribute(const std::string& name, const std::string& value) {
  if (TIcXMLAttr* attr = getAttributeNode(name)) {
    attr->SetNodeValue(EscapeText(value));
    attr->NormalizeValue();
    return;
  }
  // The unique_ptr keeps the new attribute until the list has taken it, so an exception from
  // setNamedItem frees it; release follows only on success.
  std::unique_ptr<TIcXMLAttr> attr = MakeNode<TIcXMLAttr>(Arena(), name, OwnerDocument(), value);
  FChildNodes.setNamedItem(attr.get());
  attr.release();
}

// The value is markup as read, so unlike setAttribute nothing is escaped here. An attribute of
// that name already present is overwritten in place and returned, so a repeated name never adds a
// second member.
TIcXMLAttr* TIcContainer::setAttributeSource(std::string_view name, std::string_view value, bool nameChecked) {
  if (TIcXMLAttr* attr = getAttributeNode(name)) {
    attr->SetNodeValue(value);
    attr->NormalizeValue();
    return attr;
  }
  return AppendSourceAttribute(name, value, nameChecked, TIcXMLAttr::StaysAsWritten(value), Arena());
}

// Adds without looking for the name, so the caller must already know it is absent, as
// setAttributeSource does. With nameChecked false the name is held to the XML name rule.
TIcXMLAttr* TIcContainer::AppendSourceAttribute(std::string_view name, std::string_view value, bool nameChecked,
                                                bool asWritten, TNodeArena* arena) {
  TIcXMLAttr* attr = TIcXMLAttr::FromMarkup(name, OwnerDocument(), value, asWritten, arena,
                                            nameChecked ? NameRule::Any : NameRule::XMLName)
                         .release();
  FChildNodes.AppendFresh(attr, arena);
  // Made outside any element, the value was normalised as CDATA; in its
  // element the declared type applies too, unless it stays as written.
  if (!asWritten) attr->ApplyDeclaredType();
  return attr;
}

// All checks come before the list is touched, so on an exception the caller still owns attr. The
// name check is first: passing an attribute that already sits in this node raises
// DUPLICATE_ATTRIBUTE, not INUSE_ATTRIBUTE_ERR.
TIcXMLAttr* TIcContainer::setAttributeNode(TIcXMLAttr* attr) {
  if (getAttributeNode(attr->NodeName()))
    throw EIcDOMException(dom::DUPLICATE_ATTRIBUTE, rtl::Format(dommsg::AttributeExists, {attr->NodeName()}));
  if (attr->ParentNode()) throw EIcDOMException(dom::INUSE_ATTRIBUTE_ERR, dommsg::AttributeInUse);
  if (attr->OwnerDocument() != OwnerDocument())
    throw EIcDOMException(dom::WRONG_DOCUMENT_ERR, dommsg::AttributeWrongDocument);
  FChildNodes.setNamedItem(attr);
  return attr;
}

TIcXMLAttr* TIcContainer::FirstAttribute() const {
  return static_cast<TIcXMLAttr*>(FChildNodes.FirstOfType(ntAttribute));
}

void TIcContainer::appendComment(TIcXMLComment* comment) { FChildNodes.setNamedItem(comment); }

void TIcContainer::appendProcessingInstruction(TIcXMLPi* pi) { FChildNodes.setNamedItem(pi); }

bool TIcContainer::HasComments() const { return HasMemberOfType(ntComment); }

bool TIcContainer::HasProcessingInstructions() const { return HasMemberOfType(ntProcessingInstruction); }

// The list receives clones, so changing them does not alter the tree. For elements each clone
// carries its whole subtree, which makes getChildElements costly on large content.
void TIcContainer::CopyNodesOfType(TIcNodeList& list, TIcNodeType nodeType) const {
  for (TIcXMLNode* n = FChildNodes.FirstOfType(nodeType); n; n = n->NextOfSameType())
    list.setNamedItem(n->cloneNode().release());
}

// ---------------------------------------------------------------------------
// TIcXMLElement

namespace {

// The element class, when a member is one (the tree walks treat every
// element alike, whatever else the node is).
TIcXMLElement* AsElement(TIcXMLNode* node) {
  // The cheap type test spares other nodes the dynamic_cast. A node typed ntElement but of another
  // class gives null, and the callers then treat it as a plain member.
  return node->NodeType() == ntElement ? dynamic_cast<TIcXMLElement*>(node) : nullptr;
}

}  // namespace

TIcXMLElement::TIcXMLElement(std::string_view name, TIcXMLDocument* ownerDocument, NameRule rule)
    : TIcContainer(name, ownerDocument, ntElement, rule) {}

// Deep copy with an explicit stack, so nesting depth does not use up the call stack. For an
// element a holding b and then a text, b is copied and attached, b's level is pushed and
// exhausted, and only then is the text added to the copy of a.
std::unique_ptr<TIcXMLNode> TIcXMLElement::cloneNode() const {
  auto shallowCopy = [](const TIcXMLElement& source) {
    std::unique_ptr<TIcXMLElement> copy =
        MakeNode<TIcXMLElement>(source.DocumentArena(), source.NodeName(), source.OwnerDocument(), NameRule::Any);
    copy->SetNodeValue(source.NodeValue());
    return copy;
  };
  std::unique_ptr<TIcXMLElement> root = shallowCopy(*this);
  // Depth first in document order, so the copy is made in the order the
  // original was built. Each entry: the next member to copy and the copy
  // that receives it; the deepest element is on top.
  struct Level {
    const TIcXMLNode* next;
    TIcXMLElement* target;
  };
  std::vector<Level> open{{ChildNodes().First(), root.get()}};
  while (!open.empty()) {
    Level& top = open.back();
    const TIcXMLNode* member = top.next;
    if (!member) {
      open.pop_back();
      continue;
    }
    // Step on before anything is pushed: push_back can move the vector's storage and leave top
    // dangling.
    top.next = member->NextSibling();
    TIcXMLElement* target = top.target;
    if (const TIcXMLElement* child = AsElement(const_cast<TIcXMLNode*>(member))) {
      TIcXMLElement* copy = shallowCopy(*child).release();
      // The copy is attached before its own members are copied, so root already reaches it if a
      // later step throws.
      target->ChildNodes().setNamedItem(copy);
      open.push_back({child->ChildNodes().First(), copy});  // top is not used after this
    } else {
      target->ChildNodes().setNamedItem(member->cloneNode().release());
    }
  }
  return root;
}

void TIcXMLElement::appendChild(TIcXMLNode* node) { ChildNodes().setNamedItem(node); }

void TIcXMLElement::appendCData(TIcXMLCData* cdata) { ChildNodes().setNamedItem(cdata); }

namespace {

bool KeepsBlankText(const TIcXMLDocument* document) { return document && document->KeepsLayout(); }

}  // namespace

// The text may be deleted before this returns, so the caller must not use the pointer afterwards
// without checking that it is still in the tree.
void TIcXMLElement::AddText(TIcXMLText* text) {
  ChildNodes().AppendFresh(text);
  text->NormalizeValue();
  DropIfBlank(text);
}

void TIcXMLElement::AddText(TIcXMLText* text, std::string_view markup, TNodeArena* madeIn) {
  ChildNodes().AppendFresh(text, madeIn);
  text->SetExpandedValue(markup);
  DropIfBlank(text);
}

// An empty value is dropped whatever the settings; one made only of blanks stays when the parser
// keeps layout. So "" always goes, while a line break between two tags survives with KeepLayout
// on.
void TIcXMLElement::DropIfBlank(TIcXMLText* text) {
  const std::string_view value = text->NodeValue();
  if (value.empty() || (TrimsToEmpty(value) && !KeepsBlankText(OwnerDocument()))) delete RemoveChild(text);
}

// Stores the text without normalising or expanding it. Under the default trim nothing is tested
// here, so the caller must not pass blank text that ought to be dropped.
void TIcXMLElement::AddPlainText(TIcXMLText* text, TNodeArena* madeIn) {
  ChildNodes().AppendFresh(text, madeIn);
  // A replaced trim may find more to drop than blanks.
  if (TrimFunc != &DefaultTrim && TrimsToEmpty(text->NodeValue()) && !KeepsBlankText(OwnerDocument()))
    delete RemoveChild(text);
}

// The node comes back detached and belongs to the caller, which is why the blank-text paths delete
// the result.
TIcXMLNode* TIcXMLElement::RemoveChild(TIcXMLNode* node) { return ChildNodes().RemoveChildNode(node); }

TIcXMLElement* TIcXMLElement::FirstChildElement() const {
  return static_cast<TIcXMLElement*>(ChildNodes().FirstOfType(ntElement));
}

TIcXMLElement* TIcXMLElement::NextSiblingElement() const { return static_cast<TIcXMLElement*>(NextOfSameType()); }

void TIcXMLElement::getChildElements(TIcNodeList& list) const { CopyNodesOfType(list, ntElement); }

std::unique_ptr<TIcNodeList> TIcXMLElement::getAttributesOfType(std::uint8_t typeCode) {
  auto list = std::make_unique<TIcNodeList>(OwnerDocument(), this);
  CollectAttributesOfType(typeCode, *list);
  return list;
}

void TIcXMLElement::CollectAttributesOfType(std::uint8_t typeCode, TIcNodeList& list) const {
  // Depth first, an element before its descendants; the work list holds the
  // elements still to visit, the next one on top.
  std::vector<const TIcXMLElement*> pending{this};
  std::vector<const TIcXMLElement*> children;
  while (!pending.empty()) {
    const TIcXMLElement* element = pending.back();
    pending.pop_back();
    // Counting down the attributes ends the walk at the last one, instead of searching the
    // remaining members for another.
    int attributesLeft = element->ChildNodes().AttributeCount();
    for (TIcXMLNode* a = element->FirstAttribute(); a && attributesLeft > 0; a = a->NextOfSameType()) {
      if (static_cast<TIcXMLAttr*>(a)->AttributeType() == typeCode) list.setNamedItem(a->cloneNode().release());
      if (--attributesLeft == 0) break;  // the rest of the members are no attributes
    }
    children.clear();
    for (TIcXMLElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement())
      children.push_back(child);
    // Pushed in reverse so that the first child ends on top: for children b and c the stack gets
    // c, then b, and b with its descendants is visited before c.
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
}

// Appends copies of the source's members, leaving out the source's own attributes; attributes of
// nested elements do come along. The source keeps its originals, which now name this document as
// owner.
void TIcXMLElement::MergeContent(TIcXMLElement& source) {
  TIcXMLDocument* document = OwnerDocument();
  for (TIcXMLNode* member = source.ChildNodes().First(); member; member = member->NextSibling()) {
    if (member->NodeType() == ntAttribute) continue;
    if (TIcXMLElement* element = AsElement(member)) {
      // The element and everything below it move into this document.
      std::vector<TIcXMLElement*> pending{element};
      while (!pending.empty()) {
        TIcXMLElement* e = pending.back();
        pending.pop_back();
        // The owner has to change before the cloning below, because cloneNode gives each element
        // copy the owner document of the node it copies.
        e->SetOwnerDocument(document);
        for (TIcXMLNode* n = e->ChildNodes().First(); n; n = n->NextSibling()) {
          if (TIcXMLElement* child = AsElement(n))
            pending.push_back(child);
          else
            n->SetOwnerDocument(document);
        }
      }
    } else {
      member->SetOwnerDocument(document);
    }
    ChildNodes().setNamedItem(member->cloneNode().release());
  }
}

// ---------------------------------------------------------------------------
// TDOMImplementation

bool TDOMImplementation::hasFeature(const std::string& feature, const std::string& version) const {
  // An empty version matches any; otherwise only "1.0" does, so "XML" with "2.0" is false.
  return (TextEquals(feature, "Core") || TextEquals(feature, "XML")) &&
         (version.empty() || version == "1.0");
}

// ---------------------------------------------------------------------------
// TIcXMLDocument

TIcXMLDocument::TIcXMLDocument()
    : TIcContainer(std::string(), this, ntDocument), FImplementation(std::make_unique<TDOMImplementation>(this)) {
  AddVersionAttribute();
}

TIcXMLDocument::~TIcXMLDocument() {
  // The tree goes first, while the document its nodes refer to is whole.
  FIdAttributes.reset();
  FreeTree();
  FNodeArena->Abandon();
  FNodeArena = nullptr;
}

// Clearing together with the arena is possible only when the arena holds nothing but the tree. A
// node created but not yet attached, or removed and kept by a caller, forces the plain clearing.
void TIcXMLDocument::FreeTree() noexcept {
  if (FNodeArena->HoldsOnlyTheTree())
    ChildNodes().ClearWithArena(*FNodeArena);
  else
    ChildNodes().Clear();
}

// The document must have no version attribute at this point, or setAttributeNode raises a
// duplicate error; both callers run with an empty member list.
void TIcXMLDocument::AddVersionAttribute() { setAttributeNode(new TIcXMLAttr("version", this, "1.0")); }

// Raises an error without a parser, whereas KeepsLayout and ParseState fall back to false and
// null, so a document built in code can still use them.
TIcParserSettings& TIcXMLDocument::GetParser() const {
  if (!FParser) throw EIcXMLParserError(msg::ParserNotAssigned);
  return *FParser;
}

bool TIcXMLDocument::KeepsLayout() const noexcept { return FParser && FParser->KeepLayout; }

TParseState* TIcXMLDocument::ParseState() const noexcept { return FParser ? FParser->ParseState() : nullptr; }

TIcXMLElement* TIcXMLDocument::DocumentElement() const {
  return static_cast<TIcXMLElement*>(ChildNodes().FirstOfType(ntElement));
}

// A second root is refused and stays with the caller.
void TIcXMLDocument::setDocumentElement(TIcXMLElement* element) {
  if (DocumentElement()) throw EIcDOMException(dom::INVALID_CHARACTER_ERR, dommsg::DocumentElementExists);
  ChildNodes().setNamedItem(element);
}

void TIcXMLDocument::SetEncoding(const std::string& value) {
  if (TIcXMLAttr* encoding = getAttributeNode("encoding")) {
    encoding->SetNodeValue(value);
    return;
  }
  auto attr = std::make_unique<TIcXMLAttr>("encoding", this, value);
  // Placed right after version, so the attributes keep the order an XML declaration requires even
  // if standalone was set earlier.
  ChildNodes().insertAfter(attr.get(), getAttributeNode("version"));
  attr.release();
}

// Without the attribute the lookup gives an empty string, which counts as false.
bool TIcXMLDocument::Standalone() const { return TextEquals(getAttribute("standalone"), "yes"); }

void TIcXMLDocument::SetStandalone(bool value) { setAttribute("standalone", value ? "yes" : "no"); }

TIcDocumentType* TIcXMLDocument::DocType() const {
  return static_cast<TIcDocumentType*>(ChildNodes().FirstOfType(ntDocumentType));
}

// Inserted ahead of the root element, since XML allows the document type declaration only there.
void TIcXMLDocument::SetDocType(TIcDocumentType* docType) { ChildNodes().insertBefore(docType, DocumentElement()); }

void TIcXMLDocument::Clear() {
  FreeTree();
  // Nodes of the arena that live on outside the tree keep the old arena;
  // the new tree starts in a fresh one.
  if (FNodeArena->LiveNodes() > 0) {
    // The tree is already freed, so the nodes still counted are those held outside it. The new
    // arena is allocated before the old one is abandoned, so a failed allocation leaves FNodeArena
    // valid.
    auto* fresh = new TNodeArena;
    FNodeArena->Abandon();
    FNodeArena = fresh;
  }
  AddVersionAttribute();
}

// Like the other create methods, returns a detached node owned by the caller. Release the pointer
// when handing it to an append method, or it would be freed twice.
std::unique_ptr<TIcXMLElement> TIcXMLDocument::createElement(std::string name) {
  return MakeNode<TIcXMLElement>(FNodeArena, name, this);
}

std::unique_ptr<TIcXMLText> TIcXMLDocument::createTextNode(std::string data) {
  return MakeNode<TIcXMLText>(FNodeArena, data, this);
}

std::unique_ptr<TIcXMLCData> TIcXMLDocument::createCDATASection(std::string data) {
  return MakeNode<TIcXMLCData>(FNodeArena, data, this);
}

std::unique_ptr<TIcXMLComment> TIcXMLDocument::createComment(std::string data) {
  return MakeNode<TIcXMLComment>(FNodeArena, data, this);
}

std::unique_ptr<TIcXMLPi> TIcXMLDocument::createProcessingInstruction(std::string target, const std::string& data) {
  return MakeNode<TIcXMLPi>(FNodeArena, target, this, data);
}

std::unique_ptr<TIcXMLAttr> TIcXMLDocument::createAttribute(std::string name, const std::string& value) {
  return MakeNode<TIcXMLAttr>(FNodeArena, name, this, value);
}

}  // namespace icxml
