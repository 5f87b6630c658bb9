// Content models: the matcher against child sequences, and the parser's
// handling of the forms the DTD tests do not show.
#include "xml/validate/ContentModel.h"
#include "xml/parse/ContentModelParser.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "rtl/Stream.h"
#include "xml/model/DTDModel.h"
#include "xml/model/Document.h"
#include "xml/text/Errors.h"
#include "xml/parse/XMLParser.h"

using namespace icxml;

namespace {

// Parses "<!ELEMENT x MODEL>" and keeps the document that owns the model.
class Model {
public:
  explicit Model(const std::string& model) {
    rtl::TStringStream s("<!DOCTYPE x [<!ELEMENT x " + model + ">]><x/>");
    TIcXMLDocument* doc = nullptr;
    parser.ParseStream(s, doc);
    Doc.reset(doc);
    Decl = Doc->DocType()->FindElementDecl("x");
  }
  ~Model() {
    if (Doc) Doc->AssignParser(nullptr);
  }
  // Matches the space-separated element names.
  bool Match(const std::string& names, std::string* rejected = nullptr) {
    std::vector<std::unique_ptr<TIcXMLElement>> owned;
    std::vector<const TIcXMLNode*> children;
    std::istringstream in(names);
    for (std::string n; in >> n;) {
      owned.push_back(std::make_unique<TIcXMLElement>(n, Doc.get()));
      children.push_back(owned.back().get());
    }
    TContentModelAnalyzer analyzer;
    bool ok = analyzer.Match(children, *Decl->ContentModel());
    if (rejected) *rejected = analyzer.RejectedChild() ? analyzer.RejectedChild()->NodeName() : "";
    return ok;
  }

  TIcXMLParser parser;
  std::unique_ptr<TIcXMLDocument> Doc;
  TIcElementDecl* Decl = nullptr;
};

}  // namespace

TEST(ContentModel, GreedyMatchWithoutBacktracking) {
  struct Row {
    const char* Model;
    const char* Children;
    bool Result;
  };
  const Row rows[] = {
      {"(a,b)", "a b", true},       {"(a,b)", "a", false},         {"(a,b)", "a b c", false},
      {"(a|b)", "a", true},         {"(a|b)", "a b", false},       {"(a|b)", "c", false},
      {"(a,b)*", "", true},         {"(a,b)*", "a b a b", true},   {"(a,b)*", "a b a", true},
      {"(a+,b)", "a a b", true},    {"(a+,b)", "b", false},        {"(a*,a)", "a", false},
      {"((a,b)|c)", "a c", true},   {"(A)", "a", true},            {"(a?,b?)", "", true},
      {"(a,(b|c)+,d?)", "a c b c", true}, {"(a,(b|c)+,d?)", "a d", false},
      // Repetitions of groups that can match nothing end instead of looping.
      {"(a?)*", "", true},          {"(a?)*", "a a", true},        {"(a*)+", "", true},
      {"(a*)+", "a a a", true},     {"((a?)*,b)", "b", true},      {"((a?)*,b)", "a a b", true},
      {"((a*|b*)+,c)", "a b c", false},
      // Choices that begin with many names (looked up at once) keep the
      // rules: the first alternative that succeeds wins, names ignore letter
      // case, and what follows the names is tried where the cursor stands.
      {"(a|b|c|d|e|f|g|h|i)", "i", true},   {"(a|b|c|d|e|f|g|h|i)", "I", true},
      {"(a|b|c|d|e|f|g|h|i)", "j", false},  {"(a|b|c|d|e|f|g|h|i)", "", false},
      {"(a|b|c|d|e|f|g|h|i)+", "i a h h", true},
      {"(a|b|c|d|e|f|g|h|(x,y)|z?)", "x y", true}, {"(a|b|c|d|e|f|g|h|(x,y)|z?)", "x z", true},
      {"(a|b|c|d|e|f|g|h|(x,y)|z?)", "q", false},  {"(a|b|c|d|e|f|g|h|(x,y)|z?)", "z", true},
      {"(b|c|d|e|f|g|h|i|a?|j)", "j", false},      {"(b|c|d|e|f|g|h|i|a?|j)", "a", true},
      {"(a?|b|c|d|e|f|g|h|i|j)", "b", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.Model) + " / " + r.Children);
    Model m(r.Model);
    ASSERT_NE(m.Decl, nullptr);
    EXPECT_EQ(m.Match(r.Children), r.Result);
  }
}

TEST(ContentModel, TheMatcherKeepsTheRejectedChild) {
  Model m("(a,b)");
  std::string rejected;
  EXPECT_FALSE(m.Match("a c", &rejected));
  EXPECT_EQ(rejected, "c");
  EXPECT_FALSE(m.Match("a b x", &rejected));
  EXPECT_EQ(rejected, "x");
  EXPECT_TRUE(m.Match("a b", &rejected));
  EXPECT_EQ(rejected, "");
}

TEST(ContentModel, AMatchBegunInsideAnotherEndsOnItsOwn) {
  // The children come one at a time, and an element's children are matched
  // while its parent's match waits for the element's next sibling.
  Model outer("(a,b+)"), inner("(c,d?)");
  const TCompiledContentModel outerModel(*outer.Decl->ContentModel()), innerModel(*inner.Decl->ContentModel());
  TIcXMLElement a("a", outer.Doc.get()), b("b", outer.Doc.get()), c("c", outer.Doc.get()), x("x", outer.Doc.get());
  TContentModelAnalyzer analyzer;
  analyzer.Begin(outerModel);
  analyzer.Feed(a);
  analyzer.Begin(innerModel);  // a's children
  analyzer.Feed(c);
  analyzer.Feed(x);
  EXPECT_FALSE(analyzer.End());
  EXPECT_EQ(analyzer.RejectedChild(), &x);
  analyzer.Feed(b);
  analyzer.Begin(innerModel);  // b's children: none
  EXPECT_FALSE(analyzer.End());
  EXPECT_EQ(analyzer.RejectedChild(), nullptr);
  analyzer.Feed(b);
  EXPECT_TRUE(analyzer.End());
  EXPECT_EQ(analyzer.RejectedChild(), nullptr);
}

TEST(ContentModel, ParserForms) {
  {
    // Mixed content without the closing "*" is read; its names stay particles.
    Model m("(#PCDATA|a)");
    TIcContentModel* model = m.Decl->ContentModel();
    EXPECT_EQ(model->ContentKind(), ckMixed);
    EXPECT_EQ(model->Separator(), '|');
    EXPECT_NE(model->Particles().First(), nullptr);
  }
  {
    // Names that also occur as other token texts still parse as names.
    rtl::TStringStream s("<!DOCTYPE x [<!--b--><?b c?><!ENTITY e 'c'><!ELEMENT x (b,c)>]><x/>");
    TIcXMLParser parser;
    TIcXMLDocument* doc = nullptr;
    EXPECT_NO_THROW(parser.ParseStream(s, doc));
    std::unique_ptr<TIcXMLDocument> owned(doc);
    ASSERT_NE(doc->DocType()->FindElementDecl("x"), nullptr);
    doc->AssignParser(nullptr);
  }
  {
    // Deeply nested groups end with a parser error, not a stack overflow.
    std::string model(100000, '(');
    rtl::TStringStream s("<!DOCTYPE x [<!ELEMENT x " + model + ">]><x/>");
    TIcXMLParser parser;
    TIcXMLDocument* doc = nullptr;
    try {
      parser.ParseStream(s, doc);
      ADD_FAILURE();
    } catch (const EIcXMLParserError& e) {
      EXPECT_EQ(e.message(), "Content model groups are nested deeper than the limit of 256 levels.");
    }
    delete doc;
  }
}
