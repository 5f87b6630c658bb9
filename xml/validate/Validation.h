#pragma once
// Validation of a document against its DTD. The checks are operations of
// the DTD classes (TIcDocumentType::Validate, TIcGEntityDecl::Validate,
// TIcElementDecl::ValidateElement, TIcAttListDecl::CheckRequired,
// TIcAttDef::ValidateValue) and of the element (TIcXMLElement::Validate,
// the walk over its subtree); each of them runs a TValidator, which does the
// work. A parse that validates uses one TValidator for the whole document
// as it reads it; the parser's ValidateDoc uses one on a finished tree.
//
// A TValidator keeps indexes so that a run stays linear in the size of the
// document and of its DTD: the number of ID attributes per value, the
// number of element declarations per name, the declared notations and
// unparsed entities, and the declarations that apply to each element name.
// A document's validation checks every element once: it counts the ID
// values as it meets them, and the checks that need all of them (duplicate
// IDs, IDREFs) are resolved when it ends and put among the other findings
// where they belong. Findings are the same, and in the same order, as if
// every check scanned the lists it reads. Nothing here recurses per element
// level: trees as deep as the parser allows validate on a small stack.
//
// The elements are checked in one of two orders, with the same findings:
// a walk over a finished tree (ValidateTree), or each element as the parser
// reads its end tag (the stream, BeginStream .. EndStream), while its nodes
// are still in the processor's caches. Every finding is filed under its
// element's place in document order, so a stream's findings come out as a
// walk's would.
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "xml/validate/ContentModel.h"
#include "xml/validate/NameIndex.h"
#include "xml/text/Errors.h"

namespace icxml {

class TIcAttDef;
class TIcAttListDecl;
class TIcContentModel;
class TIcDocumentType;
class TIcElementDecl;
class TIcGEntityDecl;
class TIcNodeList;
class TParseState;
class TIcXMLAttr;
class TIcXMLDocument;
class TIcXMLElement;
class TIcXMLNode;

// One validation run over one document. Reads the document and its DTD and
// changes neither; the findings go to an error list. The document and its
// DTD must not change while the validator is in use: the indexes refer to
// their names and values.
class TValidator {
public:
  // Findings go to the error list of the parser assigned to the document,
  // looked up at the first finding (a document without a parser raises the
  // missing-parser error then). No ID attributes are known.
  explicit TValidator(TIcXMLDocument* document);
  // Findings go to errors.
  TValidator(TIcXMLDocument* document, TIcErrorsList& errors);
  ~TValidator();

  TValidator(const TValidator&) = delete;
  TValidator& operator=(const TValidator&) = delete;

  // A validation keeps at most this many findings (and one that says so):
  // a few repeated values could otherwise ask for billions, since n
  // attributes with one ID value give n × (n - 1).
  static constexpr std::size_t MaxFindings = 100000;

  // The document-level checks: root element and name, duplicate element
  // declarations, standalone documents with external entities, notations of
  // unparsed entities, and the declarations' own rules.
  void ValidateDocumentType(TIcDocumentType& documentType);
  // The notation of an unparsed entity.
  void ValidateEntity(TIcGEntityDecl& entity);
  // Every element of the subtree, in document order: content, #REQUIRED
  // attributes and attribute values. With withIds, the ID and IDREF checks
  // see the values of all ID attributes of the subtree (the document
  // validation); without, they know no ID values.
  void ValidateTree(TIcXMLElement& root, bool withIds = false);
  // The content of one element against its declaration.
  void ValidateContent(TIcElementDecl& declaration, TIcXMLElement& element);
  void CheckRequired(TIcAttListDecl& attList, TIcXMLElement& element);
  void ValidateValue(TIcAttDef& definition, TIcXMLAttr& attribute);

  // The document validation of a parse, element by element as it is read.
  // The parser reports each element once its start tag's attributes are
  // in, every node it adds to the open element as it adds it, and the
  // element again at its end tag; so each node is read while it is fresh,
  // not again when its element ends. EndStream makes the document-level
  // checks and hands all findings on, in document order. Nothing may
  // change a node once it has been reported.
  void BeginStream() { CollectingIds = true; }
  void ElementStarted(TIcXMLElement& element);
  // The nodes after before (all of them when before is null) have joined
  // the open element: content, or elements from an entity's text, which are
  // checked now with everything in them.
  void ContentAdded(TIcXMLElement& element, const TIcXMLNode* before);
  void ElementEnded(TIcXMLElement& element);
  void EndStream(TIcDocumentType& documentType);

private:
  TValidator(TIcXMLDocument* document, TIcErrorsList* errors);

  // What the content checks of one element learn from its members as they
  // come: flags, and the match of its children against a children model.
  struct TContent {
    bool HasText = false;  // character data: a text that is not blank
    // A text that is only white space (IsBlank): white space, not character
    // data, in element content. The reading leaves such text out of the
    // tree unless it keeps the layout (TIcParserSettings::KeepLayout).
    bool HasBlankText = false;
    bool HasCData = false;
    bool HasMarkup = false;  // a comment or processing instruction
    bool HasElements = false;
    // Mixed content: a child element whose name the model does not list.
    bool UnlistedChild = false;
    // The children are fed to the matcher (a children model), where the
    // element's match lies on top until it ends.
    bool Matching = false;
  };
  // The members of one element: its attributes (a view of the stack they
  // were gathered on) and what its content showed.
  struct TMembers {
    std::span<TIcXMLAttr* const> Attributes;
    TContent Content;
    bool Matched = true;  // the children fit the children model
  };
  // The definition an attribute name finds in an attribute list.
  struct TDefinitionRef {
    TIcAttDef* Definition = nullptr;  // null: not declared
    int Index = -1;                   // position in the list
    bool SameName = false;            // the names are equal byte for byte
    // CDATA and not #FIXED: every value is valid, and the value checks
    // have nothing to read.
    bool AnyValue = false;
  };
  // What the DTD says about one element name.
  struct TElementRules {
    TIcElementDecl* Declaration = nullptr;
    // A children or mixed model as the matcher reads it (Compile), made when
    // an element of the name is first met.
    std::unique_ptr<TCompiledContentModel> Model;
    bool ChildrenModel = false;  // Model is a children model
    TIcAttListDecl* AttList = nullptr;
    bool HasIdDefinition = false;  // the attribute list defines an attribute of type ID
    // The list's definitions in order and, when there are at most 64 of
    // them, a bit per #REQUIRED one.
    std::vector<TIcAttDef*> Definitions;
    std::uint64_t RequiredMask = 0;
    bool MaskUsable = false;
    // Definitions by exact attribute name, filled as names are met. The
    // names are views of the tree's attributes, which outlive the checks.
    static constexpr std::size_t MaxNamed = 64;  // past this, look-ups go through the folded index
    TNameIndex<TDefinitionRef> ByName;
    void Compile();
  };
  // Where a finding or check belongs among the others: its element's
  // number in document order, then the step of that element's checks.
  struct TOrder {
    std::uint64_t Element = 0;
    std::uint64_t Step = 0;
    bool operator<(const TOrder& other) const noexcept {
      return Element != other.Element ? Element < other.Element : Step < other.Step;
    }
  };
  // Occurrences per value of the ID attributes met, with the first
  // attribute of each value, whose value is the key. An open-addressing
  // index of 8-byte slots (the hash's upper half, entry number) finds them,
  // so a probe that misses reads no value; the slot's place comes from the
  // same upper half, so the index grows from its own slots, reading no
  // entry.
  class TIdTable {
  public:
    // The first attribute of a value and its place, in 16 bytes: a table
    // may hold an ID for every element. The place's numbers are kept in 32
    // bits each; a tree of 2^32 elements or checks would not fit in memory,
    // and numbers past that are held as the largest one.
    struct TFirst {
      TIcXMLAttr* Attribute;
      std::uint32_t Element, Step;
      TOrder Place() const noexcept { return {Element, Step}; }
    };
    // Counts the attribute's value, whose tag is tag; the result is how
    // often it has been met. first: its first occurrence when the value has
    // just been met for the second time, else null.
    int Add(TIcXMLAttr& attribute, std::uint32_t tag, const TOrder& place, const TFirst*& first);
    int Count(std::string_view value, std::uint32_t tag) const;
    int Count(std::string_view value) const { return Count(value, TagOf(value)); }
    // Asks for the memory where a value with this tag is looked up first.
    void Prefetch(std::uint32_t tag) const noexcept {
      if (!Slots.empty()) __builtin_prefetch(&Slots[Home(tag)]);
    }
    static std::uint32_t TagOf(std::string_view value);  // the hash's upper half

  private:
    struct TSlot {
      std::uint32_t Tag = 0;    // the hash's upper half
      std::uint32_t Entry = 0;  // 0: free, else the entry's number + 1
    };
    // The slot holding the value, or the free slot where it would go.
    std::size_t Find(std::uint32_t tag, std::string_view value) const;
    // A tag's first slot: the tags spread evenly over any number of slots.
    std::size_t Home(std::uint32_t tag) const noexcept {
      return static_cast<std::size_t>((std::uint64_t{tag} * Slots.size()) >> 32);
    }
    std::size_t After(std::size_t slot) const noexcept { return slot + 1 == Slots.size() ? 0 : slot + 1; }
    int CountOf(std::uint32_t entry) const;
    void Grow();

    // One entry per value. A deque: a document may hold an ID for every
    // element, and a vector would leave up to half its room unused, and
    // need twice the memory at once, each time it grows.
    std::deque<TFirst> Entries;
    // How often the values met more than once were met, by entry number;
    // every other entry's value was met once.
    std::unordered_map<std::uint32_t, int> Repeats;
    // At most three quarters used; it grows by half, so that a table of
    // many IDs holds from 1.33 to 2 slots per value.
    std::vector<TSlot> Slots;
  };
  // A check that needs the ID values of the whole tree, kept until the
  // validation has met them all; it is placed among the findings by its
  // place. Only
  // an IDREF that no ID met so far matches, and each occurrence of a
  // repeated ID, wait here. The attribute's element is the one named in the
  // finding.
  struct TDeferredCheck {
    enum Kind : std::uint8_t { DuplicateId, DanglingIdref };
    TIcXMLAttr* Attribute;
    std::uint32_t Offset, Size;  // the ID or IDREF within the attribute's value
    TOrder Place;
    Kind What;
  };
  // The place of the next finding or ID or IDREF check.
  TOrder NextPlace() { return {CurrentElement, Steps++}; }
  // While the IDs are collected, each ID and IDREF check waits in a short
  // queue: it asks for its slot of the ID table as it joins and is made a
  // few checks later, when the slot has come from memory rather than while
  // it comes. The checks are made in the order they came, so each sees the
  // IDs met before it, exactly. They only defer checks to the end.
  struct TIdCheck {
    TIcXMLAttr* Attribute;
    std::uint32_t Offset, Size;  // the ID or IDREF within the attribute's value
    std::uint32_t Tag;
    bool IsId;                   // else an IDREF
    TOrder Place;
  };
  static constexpr std::size_t IdChecksAhead = 8;
  void QueueIdCheck(const TIdCheck& check);
  void MakeIdCheck(const TIdCheck& check);
  void MakeOldestIdCheck();
  void MakeQueuedIdChecks();

  // Whether a finding at place is past the limit; it is noted as left out.
  // Handed on at once, the first MaxFindings are kept. Staged, the first
  // MaxFindings in document order are, so that both orders of checking
  // keep the same ones.
  bool Refused(const TOrder& place);
  // The place the next finding of the element being checked gets.
  TOrder PlaceOfNext() const noexcept { return {CurrentElement, Steps}; }
  void Add(std::string message, TIcXMLNode* node);
  // Hands a finding on, or stages it while IDs are collected (unless it is
  // refused).
  void Keep(const TOrder& place, std::unique_ptr<TIcError> finding);
  // The closing finding of a list that reached the limit, once.
  void CloseFullList();
  // A finding about node, placed where the node (or the nearest node
  // holding it) begins.
  std::unique_ptr<TIcError> Finding(std::string message, TIcXMLNode* node) const;
  std::uint8_t UnseenIn(const TIcXMLNode* node) const;
  bool DeclaredExternally(const TIcXMLNode* declaration) const;
  void CheckStandaloneAttributes(const TElementRules& rules, const TMembers& members);
  // The declarations themselves (DeclarationChecks.cpp).
  void ValidateDeclarations(const TIcNodeList& declarations);
  void ValidateAttList(TIcAttListDecl& attList);
  void ValidateMixedNames(TIcElementDecl& declaration, const TIcContentModel& model);
  // Constructs split across parameter-entity texts, as the parse noted them.
  void ReportSplits();
  // References to undeclared entities the strict reading let through.
  void ReportUndeclaredEntities();
  TIcErrorsList& Findings();
  void ResolveDeferred();

  // Each element of the subtree, in document order.
  void WalkSubtree(TIcXMLElement& root);
  // The members of one element, its attributes gathered on WalkedAttributes;
  // its child elements are added to children when it is given.
  TMembers Collect(const TIcXMLElement& element, const TElementRules& rules, std::vector<TIcXMLElement*>* children);
  // The content checks of an element of these rules begin, learn of one
  // member (an attribute goes on attributes), and end (whether the children
  // fit a children model).
  TContent BeginContent(const TElementRules& rules);
  void Gather(TIcXMLNode& member, const TElementRules& rules, TContent& content,
              std::vector<TIcXMLAttr*>& attributes);
  bool EndContent(const TContent& content);
  void BuildDeclarationIndexes();
  TElementRules& RulesFor(std::string_view elementName);
  TDefinitionRef DefinitionFor(TElementRules& rules, std::string_view attributeName);
  void ValidateElement(TIcXMLElement& element, TElementRules& rules, const TMembers& members);
  void ValidateContent(const TElementRules& rules, TIcXMLElement& element, const TMembers& members);
  // idAttributesOnElement: how many attributes of the element are of type ID.
  void ValidateValue(TIcAttDef& definition, TIcXMLAttr& attribute, std::string_view elementName,
                     int idAttributesOnElement);
  // A finding about the value: the format names element, attribute and value.
  void AddValueFinding(const char* format, std::string_view elementName, TIcXMLAttr& attribute);
  // An IDREF (the part of the attribute's value at offset, size) that no
  // ID has: now, or at the end when the IDs are collected.
  void CheckIdref(TIcXMLAttr& attribute, std::string_view elementName, std::size_t offset, std::size_t size);

  TIcXMLDocument* Document;
  TIcDocumentType* DocType;
  // What the parse noted that the tree does not show (ParseState.h); null
  // for a document that was not parsed.
  const TParseState* State;
  // The document declares itself standalone: declarations read from an
  // external subset must not change what it means.
  bool Standalone;
  TIcErrorsList* Errors;  // null until the first finding when it is the parser's

  bool DeclarationsIndexed = false;
  // First declaration per name with ASCII letters folded to upper case,
  // the lookup rule of the DTD's Find operations.
  std::unordered_map<std::string, TIcElementDecl*> ElementDecls;
  std::unordered_map<std::string, TIcAttListDecl*> AttLists;
  std::unordered_map<const TIcAttListDecl*, std::unordered_map<std::string, TDefinitionRef>> AttDefs;
  std::unordered_set<std::string_view> Notations;         // exact names
  std::unordered_set<std::string_view> UnparsedEntities;  // exact names of unparsed general entities
  // What the DTD says about each element name met, by exact name.
  struct TNamedRules {
    std::string Name;
    TElementRules Rules;
  };
  std::deque<TNamedRules> Rules;  // stays where it is as it grows: the index views its names
  TNameIndex<TElementRules*> RulesByName;

  TIdTable Ids;
  // While a document's validation collects the IDs: its findings wait in
  // Staged, and the checks that need all IDs in Deferred, until it ends.
  bool CollectingIds = false;
  // Staged findings are ordered by place, then by when they were made (the
  // copies of one finding share a place).
  struct TStaged {
    TOrder Place;
    std::uint64_t Made;
    std::unique_ptr<TIcError> Finding;
    bool operator<(const TStaged& other) const noexcept {
      return Place < other.Place || (!(other.Place < Place) && Made < other.Made);
    }
  };
  // A heap of at most MaxFindings: its top is the one that comes last.
  std::vector<TStaged> Staged;
  std::uint64_t StagedMade = 0;
  std::size_t Kept = 0;       // findings handed on so far
  bool LeftOut = false;       // a finding past the limit was left out
  bool ClosedFull = false;    // the closing finding has been added
  std::uint64_t ElementsMet = 0;     // elements numbered so far, in document order
  std::uint64_t CurrentElement = 0;  // the number of the element being checked
  std::uint64_t Steps = 0;           // places given so far
  // The stream: the elements started and not ended, innermost last. The
  // attributes of each lie on OpenAttributes from where its frame says up
  // to where the next one's begin.
  struct TFrame {
    std::uint64_t Number;
    std::size_t AttributesFrom;
    TElementRules* Rules;
    TContent Content;
  };
  std::deque<TFrame> Frames;  // a deque: a deep tree does not copy its frames as they grow
  std::vector<TIcXMLAttr*> OpenAttributes;
  // A deque: a document whose references mostly come ahead of their IDs
  // defers one check per reference, and a vector would copy them all,
  // twice the memory at once, each time it grows.
  std::deque<TDeferredCheck> Deferred;
  TIdCheck QueuedIdChecks[IdChecksAhead];  // a ring, from FirstQueued on
  std::size_t FirstQueued = 0, IdChecksQueued = 0;

  std::vector<TIcXMLAttr*> WalkedAttributes;  // of the element the walk checks
  TContentModelAnalyzer Analyzer;
  std::vector<TDefinitionRef> AttributeDefinitions;  // scratch: per attribute of one element
};

}  // namespace icxml
