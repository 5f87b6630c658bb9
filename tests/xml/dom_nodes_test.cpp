// The node model: the sibling list and its linking rules, the name check,
// the DOM exception and freeing long chains.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "xml/model/Document.h"
#include "xml/text/Errors.h"
#include "xml/model/Node.h"
#include "xml/model/Settings.h"

namespace icxml {
namespace {

// A node whose class requires an XML name, as the element and declaration
// classes do.
class NamedNode : public TIcXMLNode {
public:
  // The base constructor checks the name, so an invalid one throws before a node exists. The
  // document is null, which lets the name rule be tested alone.
  explicit NamedNode(const std::string& name, TIcNodeType type = ntElement)
      : TIcXMLNode(std::string(name), nullptr, type, NameRule::XMLName) {}
};

// Counts how many of its instances are alive.
class CountedNode : public TIcXMLNode {
public:
  // The count goes up only after the base constructor has succeeded, so a constructor that throws
  // leaves it unchanged.
  CountedNode(const std::string& name, int& alive) : TIcXMLNode(name, nullptr, ntElement), Alive(alive) { ++Alive; }
  // Runs even when the list deletes the node through a TIcXMLNode pointer, because the base
  // destructor is virtual.
  ~CountedNode() override { --Alive; }

private:
  int& Alive;
};

// The result has no document, no parent and an unchecked name. It belongs to the caller until a
// list accepts it.
TIcXMLNode* Node(const std::string& name, TIcNodeType type) { return new TIcXMLNode(name, nullptr, type); }

// The callable is a template parameter, so lambdas are passed without being wrapped. Both the code
// and the exact text must match.
template <class F>
void ExpectDOMError(F&& f, std::uint8_t code, const std::string& message) {
  try {
    f();
    ADD_FAILURE() << "no exception, expected: " << message;
  } catch (const EIcDOMException& e) {
    EXPECT_EQ(e.Code(), code);
    EXPECT_EQ(e.message(), message);
  }
}

// Names of the members of a list, first to last, checking the back links.
std::vector<std::string> Names(const TIcNodeList& list) {
  std::vector<std::string> names;
  // Null at the start, so the first node is required to have no previous sibling.
  TIcXMLNode* previous = nullptr;
  for (TIcXMLNode* n = list.First(); n; n = n->NextSibling()) {
    EXPECT_EQ(n->PreviousSibling(), previous) << n->NodeName();
    // For a list without an owner both sides are null.
    EXPECT_EQ(n->ParentNode(), list.OwnerNode()) << n->NodeName();
    names.push_back(std::string(n->NodeName()));
    previous = n;
  }
  // On an empty list the loop never runs, previous stays null, and Last() has to be null too.
  EXPECT_EQ(list.Last(), previous);
  return names;
}

TEST(NodeList, CountsAndIndexesTheNodesOfTheFirstNodesType) {
  TIcXMLNode owner("owner", nullptr, ntElement);
  TIcNodeList list(nullptr, &owner);
  EXPECT_EQ(list.getLength(), 0);
  EXPECT_EQ(list.item(1, ntAny), nullptr);
  EXPECT_EQ(list.FirstOfType(ntAny), nullptr);

  list.setNamedItem(Node("id", ntAttribute));
  list.setNamedItem(Node("e1", ntElement));
  list.setNamedItem(Node("class", ntAttribute));
  list.setNamedItem(Node("e2", ntElement));
  list.setNamedItem(Node("e3", ntElement));

  EXPECT_EQ(list.getLength(), 2);  // two attributes, like the first node
  // Indexes start at 1, and 0 or a negative index is taken as the first. ntAny stands for the
  // first node's type, here attribute: index 2 gives "class" although "e1" is second in the list,
  // and index 3 gives nothing although there are five nodes.
  struct Case {
    int index;
    TIcNodeType type;
    const char* expected;  // nullptr: no node
  } cases[] = {
      {1, ntAny, "id"},      {0, ntAny, "id"},           {-3, ntAny, "id"},
      {2, ntAny, "class"},   {3, ntAny, nullptr},        {1, ntElement, "e1"},
      {3, ntElement, "e3"},  {5, ntElement, nullptr},    {2, ntAttribute, "class"},
      {1, ntText, nullptr},
  };
  for (const Case& c : cases) {
    TIcXMLNode* n = list.item(c.index, c.type);
    // Kept apart from the name comparison, which puts "(nil)" in place of a missing node so that a
    // wrong null is reported instead of dereferenced.
    if (!c.expected)
      EXPECT_EQ(n, nullptr) << c.index << "/" << int(c.type);
    else
      EXPECT_EQ(n ? n->NodeName() : "(nil)", c.expected) << c.index << "/" << int(c.type);
  }
  EXPECT_EQ(list.FirstOfType(ntElement)->NodeName(), "e1");
  EXPECT_EQ(list.FirstOfType(ntElement)->NextOfSameType()->NodeName(), "e2");
}

TEST(NodeList, FindsNamesIgnoringAsciiCaseOnly) {
  TIcNodeList list(nullptr);
  // Two names that differ only in case, on nodes of different types, so only the requested type
  // can decide which one is found.
  list.setNamedItem(Node("id", ntAttribute));
  list.setNamedItem(Node("ID", ntElement));
  // The escape \xE9 ends before the t, which is not a hexadecimal digit, so the name is three
  // bytes long.
  list.setNamedItem(Node("\xE9t\xE9", ntAttribute));

  TIcXMLNode* attr = list.getNamedItem("ID", ntAttribute);
  // Stops the test here, since the next lines dereference the pointer.
  ASSERT_NE(attr, nullptr);
  EXPECT_EQ(attr->NodeName(), "id");
  EXPECT_EQ(attr->NodeType(), ntAttribute);
  EXPECT_EQ(list.getNamedItem("Id", ntElement)->NodeType(), ntElement);
  EXPECT_NE(list.getNamedItem("\xE9T\xE9", ntAttribute), nullptr);  // 'T' folds, the accented letters match
  EXPECT_EQ(list.getNamedItem("\xC9T\xC9", ntAttribute), nullptr);  // non-ASCII letters do not fold
  EXPECT_EQ(list.getNamedItem("nothing", ntAny), nullptr);
}

TEST(NodeList, FindsAttributesAnywhereAmongManyChildren) {
  TIcXMLNode owner("owner", nullptr, ntElement);
  TIcNodeList list(nullptr, &owner);
  // Puts a hundred elements in front, so finding an attribute cannot depend on attributes standing
  // at the start of the list.
  for (int i = 0; i < 100; ++i) list.setNamedItem(Node("child", ntElement));
  TIcXMLNode* late = list.setNamedItem(Node("late", ntAttribute));
  list.insertBefore(Node("early", ntAttribute), list.First());
  // The index counts elements only, so the attribute just inserted at the front does not shift it.
  list.insertAfter(Node("middle", ntAttribute), list.item(50, ntElement));
  EXPECT_EQ(list.AttributeCount(), 3);
  for (const char* name : {"early", "middle", "late"}) {
    ASSERT_NE(list.getNamedItem(name, ntAttribute), nullptr) << name;
    // No element bears these names, so a search of any type must end at the very same node.
    EXPECT_EQ(list.getNamedItem(name, ntAny), list.getNamedItem(name, ntAttribute)) << name;
  }
  // Removal returns the node to the caller, hence the delete. The attribute count must follow:
  // three minus these two leaves one.
  delete list.RemoveChildNode(late);
  delete list.removeNamedItem("early", ntAttribute);
  EXPECT_EQ(list.AttributeCount(), 1);
  EXPECT_EQ(list.getNamedItem("late", ntAttribute), nullptr);
  // The first attribute was "early", now deleted, so a remembered pointer to it would dangle here.
  EXPECT_EQ(list.FirstOfType(ntAttribute)->NodeName(), "middle");
  list.Clear();
  EXPECT_EQ(list.AttributeCount(), 0);
  EXPECT_EQ(list.FirstOfType(ntAttribute), nullptr);
}

TEST(NodeList, AppendsRefusesNodesInUseAndKeepsRepeatedNames) {
  TIcXMLNode owner("owner", nullptr, ntElement);
  TIcNodeList list(nullptr, &owner);
  TIcXMLNode* a = list.setNamedItem(Node("a", ntElement));
  // Despite its name, setNamedItem does not replace a node of the same name; it appends a second
  // one.
  list.setNamedItem(Node("a", ntElement));
  EXPECT_EQ(Names(list), (std::vector<std::string>{"a", "a"}));

  ExpectDOMError([&] { list.setNamedItem(a); }, dom::INUSE_ATTRIBUTE_ERR,
                 "TNamedNodeMap.setNamedItem: attribute \"a\" already in use (use clone)");
  ExpectDOMError([&] { list.insertBefore(a, nullptr); }, dom::INUSE_ATTRIBUTE_ERR,
                 "TIcNodeList.insertBefore: attribute already in use (use clone)");
  ExpectDOMError([&] { list.insertAfter(a, nullptr); }, dom::INUSE_ATTRIBUTE_ERR,
                 "TIcNodeList.insertAfter: attribute already in use (use clone)");
  // The refused calls changed nothing: the test for use comes before any link is altered,
  // otherwise the chain would be cut or closed into a ring.
  EXPECT_EQ(Names(list), (std::vector<std::string>{"a", "a"}));
}

TEST(NodeList, InsertsAndRemovesAtEveryPosition) {
  TIcXMLNode owner("owner", nullptr, ntElement);
  TIcNodeList list(nullptr, &owner);
  TIcXMLNode* b = list.insertAfter(Node("b", ntElement), nullptr);  // nil reference: append
  EXPECT_EQ(Names(list), (std::vector<std::string>{"b"}));
  // Inserting before the first node has to move the head of the list, and inserting after the last
  // one, below, has to move its tail.
  TIcXMLNode* a = list.insertBefore(Node("a", ntElement), b);
  EXPECT_EQ(list.First(), a);
  TIcXMLNode* d = list.insertAfter(Node("d", ntElement), b);
  EXPECT_EQ(list.Last(), d);
  list.insertBefore(Node("c", ntElement), d);
  list.insertBefore(Node("e", ntElement), nullptr);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"a", "b", "c", "d", "e"}));

  // The removed node is no longer owned by the list, so the smart pointer takes it over.
  std::unique_ptr<TIcXMLNode> removed(list.RemoveChildNode(list.Last()));
  EXPECT_EQ(list.Last(), d);
  // All three links must be cleared, or the node would still count as in use and could not enter
  // another list.
  EXPECT_EQ(removed->ParentNode(), nullptr);
  EXPECT_EQ(removed->NextSibling(), nullptr);
  EXPECT_EQ(removed->PreviousSibling(), nullptr);
  delete list.RemoveChildNode(a);
  // Removing by name ignores case as well, so "C" takes out "c" from the middle and its neighbours
  // are joined.
  delete list.removeNamedItem("C", ntElement);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"b", "d"}));

  // The removed node moves into another list and reports that list's owner.
  TIcXMLNode otherOwner("other", nullptr, ntElement);
  TIcNodeList other(nullptr, &otherOwner);
  // release() gives up ownership because the receiving list now frees the node; keeping it in the
  // smart pointer would delete it twice.
  other.setNamedItem(removed.release());
  EXPECT_EQ(other.First()->ParentNode(), &otherOwner);
  EXPECT_EQ(Names(other), (std::vector<std::string>{"e"}));

  // Taking out the last two nodes one by one must reset both ends of the list, not only the head.
  delete list.RemoveChildNode(b);
  delete list.RemoveChildNode(d);
  EXPECT_EQ(list.First(), nullptr);
  EXPECT_EQ(list.Last(), nullptr);
}

TEST(NodeList, RemovingRefusesMissingNodesAndNodesOutsideLists) {
  TIcXMLNode owner("owner", nullptr, ntElement);
  TIcNodeList list(nullptr, &owner);
  list.setNamedItem(Node("a", ntElement));
  TIcXMLNode loose("loose", nullptr, ntElement);
  ExpectDOMError([&] { list.RemoveChildNode(nullptr); }, dom::INVALID_POINTER_ERR,
                 "TIcNodeList.RemoveChildNode: you are trying to remove not existing child");
  // The failed lookup passes null on to RemoveChildNode, which is why the message names that
  // method and equals the one above.
  ExpectDOMError([&] { list.removeNamedItem("zz", ntAny); }, dom::INVALID_POINTER_ERR,
                 "TIcNodeList.RemoveChildNode: you are trying to remove not existing child");
  ExpectDOMError([&] { list.RemoveChildNode(&loose); }, dom::INVALID_POINTER_ERR,
                 "TIcNodeList.RemoveChildNode: you are trying to remove child out of list.");

  // Members of a list without an owner node are never "in use".
  TIcNodeList ownerless(nullptr);
  // The parent is the list's owner, here null, so the node looks the same as one that is in no
  // list and its removal is refused. It stays a member and is freed with the list.
  TIcXMLNode* m = ownerless.setNamedItem(Node("m", ntEnumerationValue));
  ExpectDOMError([&] { ownerless.RemoveChildNode(m); }, dom::INVALID_POINTER_ERR,
                 "TIcNodeList.RemoveChildNode: you are trying to remove child out of list.");
}

TEST(NodeList, FreesEveryMember) {
  // Lives outside the block, because the nodes hold a reference to it and still change it while
  // the list is destroyed.
  int alive = 0;
  {
    TIcNodeList list(nullptr);
    for (int i = 0; i < 5; ++i) list.setNamedItem(new CountedNode("n", alive));
    EXPECT_EQ(alive, 5);
  }
  EXPECT_EQ(alive, 0);
}

TEST(NodeList, FreesAMillionSiblingsWithoutRecursion) {
  TIcNodeList list(nullptr);
  // If each node freed its next sibling, the destructor would nest a million calls deep and
  // exhaust the stack when the list goes out of scope. Appending must not walk the list either, or
  // the loop would take about 500 billion steps.
  for (int i = 0; i < 1000000; ++i) list.setNamedItem(Node("n", ntText));
  EXPECT_EQ(list.getLength(), 1000000);
}

TEST(NodeName, ClassesThatNeedANameRefuseInvalidOnes) {
  // Digits, '-' and '.' are accepted after the first character but not as the first: "a1" and
  // "x.y-z" pass, "1abc", "-a" and ".a" fail. Bytes above ASCII pass, and an empty name fails.
  struct Case {
    std::string name;
    bool valid;
  } cases[] = {
      {"abc", true},   {":x", true},   {"_x", true},     {"x.y-z", true},  {"a1", true},
      {"\xC0x", true}, {"1abc", false}, {"", false},     {"a b", false},   {"-a", false},
      {".a", false},   {"a\xB7", true}, {"\xC3\xA9l\xC3\xA8ve", true}, {"a&b", false},
  };
  for (const Case& c : cases) {
    if (c.valid) {
      EXPECT_NO_THROW(NamedNode n(c.name)) << c.name;
    } else {
      ExpectDOMError([&] { NamedNode n(c.name); }, dom::INVALID_CHARACTER_ERR,
                     "TIcXMLDocument.TIcXMLNode.Create(\"" + c.name + "\"): invalid character(s) for name");
    }
  }
  // Plain nodes (enumeration values among them) take any name.
  TIcXMLNode value("1abc", nullptr, ntEnumerationValue);
  EXPECT_EQ(value.NodeName(), "1abc");
}

TEST(NodeBase, ClonesToAPlainNodeAndWritesNameSpaceValue) {
  NamedNode original("orig", ntElementDecl);
  original.SetNodeValue("v a l");
  std::unique_ptr<TIcXMLNode> copy = original.cloneNode();
  // typeid looks at the object's real class. NamedNode does not override cloneNode, so the base
  // version makes a plain node that keeps name, value and type.
  EXPECT_EQ(typeid(*copy), typeid(TIcXMLNode));
  EXPECT_EQ(copy->NodeName(), "orig");
  EXPECT_EQ(copy->NodeValue(), "v a l");
  EXPECT_EQ(copy->NodeType(), ntElementDecl);
  EXPECT_EQ(copy->ParentNode(), nullptr);
}

// The unnamed namespace keeps this class local to the file, so another test file can define one of
// the same name.
struct ParserAtLine : TIcParserSettings {
  std::int32_t CurrentLine() const override { return 4; }
};

TEST(NodeBase, NormalisesWhiteSpaceAndExpandsReferences) {
  // Declared before doc so that it outlives the document pointing to it.
  ParserAtLine parser;
  TIcXMLDocument doc;
  doc.AssignParser(&parser);
  // In "\nx\r\r\ny  " the \n becomes a space, then the lone \r another and the pair \r\n a third,
  // giving " x  y  ". The messages are compared exactly, including the doubled '&&' that the
  // attribute check does not have.
  struct Case {
    const char* value;
    const char* normalised;  // nullptr: raises
    const char* message;
    std::int32_t line;
  } cases[] = {
      {"a\r\nb\tc", "a b c", nullptr, 0},
      {"\nx\r\r\ny  ", " x  y  ", nullptr, 0},  // runs are not folded
      {"x &amp; y", "x & y", nullptr, 0},
      {"&#65;&#x42;&undeclared;", "AB&undeclared;", nullptr, 0},
      {"a &", nullptr, "Illegal character in the text value '&&'.", 4},
      {"a &b", nullptr, "Illegal character in the text value '&&'.", 4},
      {"a & ;", nullptr, "Illegal (empty) reference name.", 4},
  };
  for (const Case& c : cases) {
    TIcXMLNode node("pi", &doc, ntProcessingInstruction);
    // Stores the text untouched; references and white space are handled only when NormalizeValue
    // runs.
    node.SetNodeValue(c.value);
    if (c.normalised) {
      node.NormalizeValue();
      EXPECT_EQ(node.NodeValue(), c.normalised) << c.value;
      continue;
    }
    try {
      node.NormalizeValue();
      ADD_FAILURE() << c.value;
    } catch (const EIcXMLParserError& e) {
      EXPECT_EQ(e.message(), c.message) << c.value;
      EXPECT_EQ(e.Line, c.line) << c.value;
    }
    EXPECT_EQ(node.NodeValue(), c.value);  // unchanged after a failure
  }
}

TEST(DOMException, FullMessageCarriesTheCodeName) {
  // Codes without a name, here 11, 14 and 15, leave the brackets empty instead of failing. Code 11
  // lies between two named ones, so the names cannot be treated as a range without gaps.
  struct Case {
    std::uint8_t code;
    const char* full;
  } cases[] = {
      {1, "XML-DOM [INDEX_SIZE_ERR]: text"},       {4, "XML-DOM [WRONG_DOCUMENT_ERR]: text"},
      {5, "XML-DOM [INVALID_CHARACTER_ERR]: text"}, {10, "XML-DOM [INUSE_ATTRIBUTE_ERR]: text"},
      {12, "XML-DOM [INVALID_POINTER_ERR]: text"},  {11, "XML-DOM []: text"},
      {14, "XML-DOM []: text"},                     {15, "XML-DOM []: text"},
  };
  for (const Case& c : cases) {
    EIcDOMException e(c.code, "text");
    EXPECT_EQ(e.FullMessage(), c.full);
    // what() gives the bare text without prefix or code name, and being a C string it needs a
    // comparison by characters, not by pointer.
    EXPECT_STREQ(e.what(), "text");
    EXPECT_EQ(e.Code(), c.code);
  }
}

}  // namespace
}  // namespace icxml
