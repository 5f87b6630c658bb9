#pragma once
// Validation of a document against its DTD. The checks are operations of
// the DTD classes (TIcDocumentType::Validate, TIcGEntityDecl::Validate,
// TIcElementDecl::ValidateElement, TIcAttListDecl::CheckRequired,
// TIcAttDef::ValidateValue) and of the element (TIcXMLElement::Validate,
// the walk over its subtree); each of them runs a TValidator, which does the
// work. The parser's ValidateDoc uses one TValidator for the whole document.
//
// A TValidator keeps indexes so that a run stays linear in the size of the
// document and of its DTD: the number of ID attributes per value, the
// number of element declarations per name, the declared notations and
// unparsed entities, and the declarations that apply to each element name.
// Findings are the same, and in the same order, as if every check scanned
// the lists it reads. Nothing here recurses per element level: trees as
// deep as the parser allows validate on a small stack.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "xml/ContentModel.h"

namespace icxml {

class TIcAttDef;
class TIcAttListDecl;
class TIcDocumentType;
class TIcElementDecl;
class TIcErrorsList;
class TIcGEntityDecl;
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

  // Counts the values of the attributes of declared type ID in the subtree
  // of root: the ID and IDREF checks see these values from then on.
  void IndexIds(const TIcXMLElement& root);

  // The document-level checks: root element and name, duplicate element
  // declarations, standalone documents with external entities, notations of
  // unparsed entities.
  void ValidateDocumentType(TIcDocumentType& documentType);
  // The notation of an unparsed entity.
  void ValidateEntity(TIcGEntityDecl& entity);
  // Every element of the subtree, in document order: content, #REQUIRED
  // attributes and attribute values.
  void ValidateTree(TIcXMLElement& root);
  // The content of one element against its declaration.
  void ValidateContent(TIcElementDecl& declaration, TIcXMLElement& element);
  void CheckRequired(TIcAttListDecl& attList, TIcXMLElement& element);
  void ValidateValue(TIcAttDef& definition, TIcXMLAttr& attribute);

private:
  // The members of one element, sorted by kind in one pass.
  struct TMembers {
    std::vector<TIcXMLAttr*> Attributes;
    std::vector<const TIcXMLNode*> Elements;
    bool HasText = false;
    bool HasCData = false;
    bool HasPI = false;
    void Collect(const TIcXMLElement& element);
  };
  // What the DTD says about one element name.
  struct TElementRules {
    TIcElementDecl* Declaration = nullptr;
    TIcAttListDecl* AttList = nullptr;
    bool HasIdDefinition = false;  // the attribute list defines an attribute of type ID
    // Definitions by exact attribute name (null: not defined), filled as
    // names are met.
    std::vector<std::pair<std::string, TIcAttDef*>> Definitions;
  };

  void Add(std::string message, TIcXMLNode* node);
  TIcErrorsList& Findings();

  void BuildDeclarationIndexes();
  TElementRules& RulesFor(const std::string& elementName);
  TIcAttDef* DefinitionFor(TElementRules& rules, const std::string& attributeName);
  void ValidateElement(TIcXMLElement& element, const TMembers& members);
  void ValidateContent(TIcElementDecl& declaration, TIcXMLElement& element, const TMembers& members);
  void CheckRequired(TIcAttListDecl& attList, TIcXMLElement& element, const TMembers& members);
  // idAttributesOnElement: how many attributes of the element are of type ID.
  void ValidateValue(TIcAttDef& definition, TIcXMLAttr& attribute, const std::string& elementName,
                     int idAttributesOnElement);
  int IdAttributesOn(TElementRules& rules, const std::vector<TIcXMLAttr*>& attributes);

  TIcXMLDocument* Document;
  TIcDocumentType* DocType;
  TIcErrorsList* Errors;  // null until the first finding when it is the parser's

  bool DeclarationsIndexed = false;
  // First declaration per name with ASCII letters folded to upper case,
  // the lookup rule of the DTD's Find operations.
  std::unordered_map<std::string, TIcElementDecl*> ElementDecls;
  std::unordered_map<std::string, TIcAttListDecl*> AttLists;
  std::unordered_map<const TIcAttListDecl*, std::unordered_map<std::string, TIcAttDef*>> AttDefs;
  std::unordered_set<std::string_view> Notations;         // exact names
  std::unordered_set<std::string_view> UnparsedEntities;  // exact names of unparsed general entities
  std::unordered_map<std::string, TElementRules> Rules;   // by exact element name

  std::unordered_map<std::string_view, int> IdCounts;  // ID attributes per value

  TContentModelAnalyzer Analyzer;
  std::vector<std::string> Tokens;  // scratch for IDREFS and ENTITIES values
};

}  // namespace icxml
