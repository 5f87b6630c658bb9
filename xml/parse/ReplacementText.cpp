// Reading an entity's replacement text that holds markup: a parse of its
// own, in entity mode, with the settings and expansion budget of the
// document's parser.
#include <memory>

#include "rtl/Stream.h"
#include "xml/model/Document.h"
#include "xml/model/Entities.h"
#include "xml/text/Errors.h"
#include "xml/model/ParseState.h"
#include "xml/model/References.h"
#include "xml/model/ValueExpansion.h"
#include "xml/parse/XMLParser.h"

namespace icxml {

void TIcGEntityReference::ParseReplacementText(std::unique_ptr<TIcXMLDocument>& document) {
  document = std::make_unique<TIcXMLDocument>();
  TIcParserSettings* outer = OwnerDocument() != nullptr ? OwnerDocument()->Parser() : nullptr;
  TIcXMLParser inner;
  if (outer != nullptr) {
    static_cast<TIcParserSettings&>(inner) = *outer;
    if (TParseState* state = outer->ParseState()) inner.MaxDepth = state->MaxDepth;
  }
  inner.ValidateDocument = false;  // a fragment has no document type to check
  inner.SetParseMode('e');
  const TIcCustomEntityDecl* declaration = FindDeclaration();
  // Character references in the text take the bytes of the document's
  // encoding, as they do in the document itself.
  inner.SetEntityText(declaration == nullptr || !declaration->IsInternal(), EncodingOf(OwnerDocument()));

  rtl::TStringStream text{std::string(NodeValue())};
  TIcXMLDocument* target = document.get();
  // Entity mode does not reset the budget, so the inner parse goes on
  // charging the outer one, which gets the total back whatever happens; and
  // the fragment must not keep pointing at the inner parser, which ends here.
  struct HandBack {
    TIcXMLParser& Inner;
    TIcParserSettings* Outer;
    TIcXMLDocument* Fragment;
    ~HandBack() {
      if (Outer != nullptr) Outer->EntityExpansion = Inner.EntityExpansion;
      Fragment->AssignParser(Outer);
    }
  } handBack{inner, outer, target};
  try {
    inner.ParseStream(text, target);
  } catch (const EIcXMLParserError& e) {
    throw EIcXMLParserError(e.message(), e.SourceName, outer != nullptr ? outer->CurrentLine() : 0, e.Line);
  }
}

}  // namespace icxml
