// The scanners of the lexer, run directly on small inputs: the text each
// returns, what it leaves unread, the line reached and the exact messages.
#include "xml/parse/Lexer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "rtl/Stream.h"
#include "xml/text/Errors.h"
#include "xml/text/InputBuffer.h"

using namespace icxml;

namespace {

// A lexer with no dispatcher of its own: the tests call the scanners.
class ScanHarness : public TLexAnalyzer {
public:
  // The order matters: Input is used only after InitAnalyzer, and the first character can be read
  // only once Input has its stream. The scanners begin with the character in Ch, so it must be
  // loaded before any of them is called.
  explicit ScanHarness(std::string input, bool inBody = false) : Stream(std::move(input)) {
    InitAnalyzer();
    Input->Start(Stream);
    InBody = inBody;
    Ch = NextChar();
  }
  // The body of the destructor runs before the members are destroyed, so Stream still exists while
  // the analyzer is taken down.
  ~ScanHarness() override { DoneAnalyzer(); }

  // Everything not yet read.
  std::string Rest() {
    // Reads on from the input and does not include Ch. A lookahead character that a scanner took
    // but did not push back would therefore be absent from the result.
    std::string s;
    for (char c = NextChar(); c != 0; c = NextChar()) s.push_back(c);
    return s;
  }

  // FAIL returns from the function around it, which gtest allows only where the return type is
  // void.
  void NextToken() override { FAIL() << "the scanner tests read no tokens"; }
  void HandleValue(std::int32_t, std::string_view) override {}
  void HandlePair(std::int32_t, std::string_view, std::string_view) override {}

  rtl::TStringStream Stream;
};

using Scanner = std::string_view (TLexAnalyzer::*)();

// A row without an Error must set both Text and Rest, because they are then compared without a
// null check. A row with an Error may leave them null, and its Rest is checked only when given.
// Line is the line expected after the scan or in the error; its default of 1 fits input without
// line breaks.
struct ScanCase {
  const char* Input;
  const char* Text;     // expected scanned text (when no error)
  const char* Rest;     // expected unread input afterwards
  const char* Error;    // expected message, or null
  int Line = 1;
};

void RunCases(Scanner scan, const std::vector<ScanCase>& cases) {
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.Input);
    // A new lexer for each row, so neither the line count nor unread input carries over to the
    // next.
    ScanHarness h(c.Input);
    if (c.Error) {
      try {
        (h.*scan)();
        // Records the failure without leaving the function, so the remaining rows still run.
        ADD_FAILURE() << "no error";
      } catch (const EIcXMLParserError& e) {
        EXPECT_EQ(e.message(), c.Error);
        EXPECT_EQ(e.Line, c.Line);
      }
      if (c.Rest) {
        EXPECT_EQ(h.Rest(), c.Rest);
      }
      continue;
    }
    // The scanner returns a view, so its text is copied at once. The line is compared before Rest,
    // which consumes the remaining input.
    EXPECT_EQ(std::string((h.*scan)()), c.Text);
    EXPECT_EQ(h.Line, c.Line);
    EXPECT_EQ(h.Rest(), c.Rest);
  }
}

}  // namespace

TEST(Lexer, ScanMarkupOpen) {
  // Keywords come back as spelled in the input and in any case. After "<!ENTITY" the blank stays
  // unread, while "<?xml" takes the one behind it; "<?xml-stylesheet" and "<?xm" are not the
  // declaration, so all after "<?" is pushed back. In "<!FOO bar>z" the eight characters taken are
  // "FOO bar>", which leaves "z".
  RunCases(&TLexAnalyzer::ScanMarkupOpen,
           {
               {"<!--x", "<!--", "x", nullptr},
               {"<!-x", nullptr, "", "Wrong declaration (comment?): \"<!-\"."},
               {"<![CDATA[x", "<![CDATA[", "x", nullptr},
               {"<![cdata[x", "<![cdata[", "x", nullptr},
               {"<![INCLUDE[", "<![", "INCLUDE[", nullptr},
               {"<![ x", "<![", " x", nullptr},
               {"<!ENTITY x", "<!ENTITY", " x", nullptr},
               {"<!doctype x", "<!doctype", " x", nullptr},
               {"<!ELEMENT a", "<!ELEMENT", " a", nullptr},
               {"<!ATTLIST a", "<!ATTLIST", " a", nullptr},
               {"<!NOTATION a", "<!NOTATION", " a", nullptr},
               // Up to eight characters of the keyword are consumed before failing.
               {"<!FOO bar>z", nullptr, "z", "Wrong declaration: \"<!\"."},
               {"<!", nullptr, "", "Wrong declaration: \"<!\"."},
               {"</a>", "</", "a>", nullptr},
               {"<?xml version", "<?xml", "version", nullptr},
               {"<?XML version", "<?XML", "version", nullptr},
               {"<?xml-stylesheet x", "<?", "xml-stylesheet x", nullptr},
               {"<?xm", "<?", "xm", nullptr},
               {"<?pi x", "<?", "pi x", nullptr},
               {"<a>", "<", "a>", nullptr},
               {"<", "<", "", nullptr},
           });
}

TEST(Lexer, MarkupTextsAreFoundAsTheRegisteredKeywords) {
  struct Row {
    const char* Input;
    std::int32_t Code;
    const char* Text;
  };
  for (const Row& r : std::vector<Row>{{"<!doctype", tkDoctypeStart, "<!DOCTYPE"},
                                       {"<![cdata[", tkCDataStart, "<![CDATA["},
                                       {"<?XML ", tkXMLDeclStart, "<?xml"},
                                       {"<![INCLUDE", tkCondSectStart, "<!["},
                                       {"<!Notation", tkNotationDeclStart, "<!NOTATION"},
                                       {"</", tkEndTagStart, "</"}}) {
    SCOPED_TRACE(r.Input);
    ScanHarness h(r.Input);
    // The scanned spelling need not match the registered one: "<!doctype" and "<?XML" both find
    // their entry, and the token then carries the registered text, "<!DOCTYPE" and "<?xml".
    h.SetTokenLookup(h.ScanMarkupOpen(), tkOtherMarkup);
    EXPECT_EQ(h.Token->Code, r.Code);
    EXPECT_STREQ(h.Token->Text, r.Text);
  }
}

TEST(Lexer, ScanMarkupClose) {
  // An empty Rest beside an error shows that the offending characters were consumed: "-x>" is read
  // whole before it is refused. A single "?" or "]" is markup in its own right, so the character
  // after it goes back, but "]]" without ">" is an error.
  RunCases(&TLexAnalyzer::ScanMarkupClose,
           {
               {"-->x", "-->", "x", nullptr},
               {"--x", nullptr, "", "Illegal occurence of : \"--\"."},
               {"-x>", nullptr, "", "Illegal occurence of : \"--\"."},
               {"/>x", "/>", "x", nullptr},
               {"/x", nullptr, "", "Illegal occurence of : \"/\"."},
               {"?>x", "?>", "x", nullptr},
               {"?x", "?", "x", nullptr},
               {"]]>x", "]]>", "x", nullptr},
               {"]]x", nullptr, "", "Illegal occurence of : \"]]\"."},
               {"]x", "]", "x", nullptr},
               {">x", ">", "x", nullptr},
           });
}

TEST(Lexer, MarkupScannersKeepTheContentFlagOnceTheBodyHasBegun) {
  ScanHarness h("<a>", /*inBody=*/true);
  // Set by hand so that the clearing done by ScanMarkupOpen can be seen.
  h.InContent = true;
  h.ScanMarkupOpen();
  EXPECT_FALSE(h.InContent);
  h.Ch = h.NextChar();  // "a" is not scanned here
  // Ch must hold ">" before ScanMarkupClose is called, since that scanner starts from Ch too.
  h.Ch = h.NextChar();
  h.ScanMarkupClose();
  EXPECT_TRUE(h.InContent);

  // With InBody false, closing markup leaves the flag off, so a ">" in the prolog does not start
  // content.
  ScanHarness prolog(">");
  prolog.ScanMarkupClose();
  EXPECT_FALSE(prolog.InContent);
}

TEST(Lexer, ScanText) {
  // Three line breaks before "<" move the line from 1 to 4. References such as "&amp;" are
  // returned as written. Text with a character above 32 must be followed by "<", so " x " fails
  // where a run of blanks passes.
  RunCases(&TLexAnalyzer::ScanText,
           {
               {"abc<d", "abc", "<d", nullptr},
               {"\na\nb\n<", "\na\nb\n", "<", nullptr, 4},
               {" a &amp; b <", " a &amp; b ", "<", nullptr},
               // Blank text (bytes up to 32) may run into the end of input.
               {"  \n\t\x01 ", "  \n\t\x01 ", "", nullptr, 2},
               {" x ", nullptr, nullptr, "Unexpected end of file."},
               {"a\nb", nullptr, nullptr, "Unexpected end of file.", 2},
           });
}

TEST(Lexer, ScanCDATA) {
  // The closing "]]>" stays unread. In "]]]>" only the last two brackets belong to it, so the
  // first one is content. A "\r\n" is kept as it is and counts as one line.
  RunCases(&TLexAnalyzer::ScanCDATA,
           {
               {" <x> ]]>rest", " <x> ", "]]>rest", nullptr},
               {"a]]b]>c]]>", "a]]b]>c", "]]>", nullptr},
               {"]]]>", "]", "]]>", nullptr},
               {"a\r\nb]]>", "a\r\nb", "]]>", nullptr, 2},
               {"]]>", "", "]]>", nullptr},
               {"abc]]", nullptr, nullptr, "CDSection does not have a matching end-tag."},
               {"a\nb", nullptr, nullptr, "CDSection does not have a matching end-tag.", 2},
           });
}

TEST(Lexer, ScanComment) {
  // The "-->" is left in the input. A "--" is accepted only directly before ">", so "a--->" fails:
  // its first two dashes are followed by a third.
  RunCases(&TLexAnalyzer::ScanComment,
           {
               // Runs of spaces become one; line breaks stay as read, so that
               // a "-" at a line end and one starting the next are no "--".
               {" a  b\r\n c -->", " a b\r\n c ", "-->", nullptr, 2},
               {"a-\r\n-b-->", "a-\r\n-b", "-->", nullptr, 2},
               {" a - b -->x", " a - b ", "-->x", nullptr},
               {"-->", "", "-->", nullptr},
               {"a\nb\n-->", "a\nb\n", "-->", nullptr, 3},
               {" a -- b -->", nullptr, nullptr, "Comment contains wrong entry \"--\""},
               {"a--->", nullptr, nullptr, "Comment contains wrong entry \"--\""},
               {"abc", nullptr, nullptr, "Comment does not have a matching end-tag."},
               {"abc-", nullptr, nullptr, "Comment does not have a matching end-tag."},
           });
}

TEST(Lexer, ScanPIData) {
  // A "?" ends the data only together with a following ">", hence "a?b" is data and " a?" runs
  // into the end of the input.
  RunCases(&TLexAnalyzer::ScanPIData,
           {
               {"   data?>", "  data", "?>", nullptr},  // one space skipped
               {" a?b?>", "a?b", "?>", nullptr},
               {"?>", "", "?>", nullptr},
               {" a\nb\n?>", "a\nb\n", "?>", nullptr, 3},
               {" a?", nullptr, nullptr, "PI does not have a matching end-tag."},
           });
}

TEST(Lexer, ScanLiteralNameAndHashKeyword) {
  // Both quotes are consumed but not returned, unlike the end marks of comments and CDATA, which
  // stay unread. The other kind of quote is plain text inside the literal.
  RunCases(&TLexAnalyzer::ScanLiteral,
           {
               {"'abc'x", "abc", "x", nullptr},
               {"\"a'b\"", "a'b", "", nullptr},
               {"''", "", "", nullptr},
               {"'a\nb\nc'", "a\nb\nc", "", nullptr, 3},
               {"'abc", nullptr, nullptr, "Unexpected end of file."},
           });
  // The scanner does not check how a name starts, so "1a" passes. Bytes above 127 count as name
  // characters whether or not they form valid UTF-8.
  RunCases(&TLexAnalyzer::ScanName,
           {
               {"abc-1.2:_x y", "abc-1.2:_x", " y", nullptr},
               {"a", "a", "", nullptr},
               {"1a>", "1a", ">", nullptr},
               {"\xe9t\xe9=", "\xe9t\xe9", "=", nullptr},
               {"\xc3\xa9l\xc3\xa8ve>", "\xc3\xa9l\xc3\xa8ve", ">", nullptr},  // UTF-8
           });
  // "#BAR" is refused at its first letter, with "AR" still unread. "#FIXEX" and "#P" begin like a
  // keyword, so the message quotes what was read.
  RunCases(&TLexAnalyzer::ScanHashKeyword,
           {
               {"#fixed x", "#fixed", " x", nullptr},
               {"#IMPLIED)", "#IMPLIED", ")", nullptr},
               {"#PCDATA|", "#PCDATA", "|", nullptr},
               {"#REQUIRED>", "#REQUIRED", ">", nullptr},
               {"#FIXEX", nullptr, nullptr, "Unsupported keyword: \"#FIXEX\"."},
               {"#P", nullptr, nullptr, "Unsupported keyword: \"#P\"."},
               {"#BAR", nullptr, "AR", "Wrong declaration: \"#\"."},
           });
  ScanHarness h("#fixed");
  h.SetTokenLookup(h.ScanHashKeyword(), tkOtherMarkup);
  EXPECT_EQ(h.Token->Code, tkFIXED);
  EXPECT_STREQ(h.Token->Text, "#FIXED");
}

// The input buffer holds two halves of 102,401 bytes; the scanners must read
// straight across the boundary and push back across it.
TEST(Lexer, ScannersReadAcrossTheInputBufferBoundary) {
  const int half = TInputBuffer::HalfSize;
  for (int n = half - 3; n <= half + 3; ++n) {
    SCOPED_TRACE(n);
    {
      // For n equal to half, "<" is the first byte of the second half, and ScanText must push it
      // back there.
      ScanHarness h(std::string(static_cast<std::size_t>(n), 'x') + "<y");
      EXPECT_EQ(h.ScanText().size(), static_cast<std::size_t>(n));
      EXPECT_EQ(h.Rest(), "<y");
    }
    {
      // The closing "]]>" straddles the boundary at every offset.
      std::string doc = std::string(static_cast<std::size_t>(n - 2), 'c') + "]]]>z";
      ScanHarness h(doc);
      std::string_view content = h.ScanCDATA();
      // The n - 2 letters and the first bracket are content, n - 1 bytes in all. For n equal to
      // half, "]]>" starts on the last byte of the first half.
      EXPECT_EQ(content.size(), static_cast<std::size_t>(n - 1));
      EXPECT_EQ(content.back(), ']');
      EXPECT_EQ(h.Rest(), "]]>z");
    }
    {
      // For n equal to half + 1 the first dash is the last byte of one half and the second dash
      // the first byte of the next, and the pair must still be recognized.
      std::string doc = std::string(static_cast<std::size_t>(n - 2), 'm') + "--->";
      ScanHarness h(doc);
      EXPECT_THROW(h.ScanComment(), EIcXMLParserError);
    }
    {
      std::string doc = std::string(static_cast<std::size_t>(n - 2), 'm') + "- -->";
      ScanHarness h(doc);
      // The single dash and the space are part of the comment, which brings the n - 2 letters up
      // to n.
      EXPECT_EQ(h.ScanComment().size(), static_cast<std::size_t>(n));
      EXPECT_EQ(h.Rest(), "-->");
    }
  }
}

TEST(Lexer, ReplacementTextsFlowIntoTheTextAfterTheirReference) {
  {
    // A name at the end of a replacement text continues after the reference.
    ScanHarness h("cd e");
    // The constructor has already taken 'c' into Ch. Without pushing it back, loading Ch again
    // would lose it and the name would come out as "abd".
    h.UnreadChar(h.Ch);
    h.Input->PushEntity("ab");
    h.Ch = h.NextChar();
    EXPECT_EQ(h.ScanName(), "abcd");
    // Reading past the end of the replacement text has removed it from the stack.
    EXPECT_EQ(h.Input->EntityDepth(), 0);
    EXPECT_EQ(h.Rest(), " e");
  }
  {
    // Nested replacement texts: each one ends into the one beneath it, and
    // the document's input is never overwritten.
    ScanHarness h("main");
    h.UnreadChar(h.Ch);
    h.Input->PushEntity("1[");
    EXPECT_EQ(h.NextChar(), '1');
    h.Input->PushEntity("2");
    EXPECT_EQ(h.Input->EntityDepth(), 2);
    EXPECT_EQ(h.Rest(), "2[main");
  }
  {
    // Pushing back across the end of a replacement text re-reads the same characters.
    ScanHarness h("xy");
    h.UnreadChar(h.Ch);
    h.Input->PushEntity("ab");
    std::string four = h.NextChars(4);
    EXPECT_EQ(four, "abxy");
    // Pushes back "bxy", of which 'b' came from the replacement text and "xy" from the document,
    // so the step back crosses the point where the two meet.
    h.UnreadChars(four.substr(1));
    EXPECT_EQ(h.Rest(), "bxy");
  }
  {
    // An empty replacement text.
    ScanHarness h("z");
    h.UnreadChar(h.Ch);
    h.Input->PushEntity("");
    // The empty text must be passed over at once; if it gave a 0, Rest would stop before "z".
    EXPECT_EQ(h.Rest(), "z");
  }
}

TEST(Lexer, StateHandsOverToASubParserAndBack) {
  ScanHarness parent("abc");
  parent.Line = 7;
  parent.SourceName = "a.xml";
  TAnalyzerState state;
  parent.SaveState(state);

  ScanHarness child("");
  TAnalyzerState own;
  // Must come before RestoreState, which replaces the child's structures with the parent's; this
  // copy is then the way back to them.
  child.SaveState(own);
  child.RestoreState(state);
  EXPECT_EQ(child.Ch, 'a');
  EXPECT_EQ(child.NextChar(), 'b');  // the same input
  child.Line = 9;
  child.SaveState(state);
  parent.RestoreState(state);
  EXPECT_EQ(parent.Line, 9);
  EXPECT_EQ(parent.NextChar(), 'c');
  EXPECT_EQ(parent.SymTab, child.SymTab);
  child.RestoreState(own);  // so that the child frees only its own structures
}

TEST(Lexer, ErrorsCarryLineAndSourceName) {
  ScanHarness h("a\nb\nc");
  h.SourceName = "doc.xml";
  try {
    h.ScanText();
    FAIL();
  } catch (const EIcXMLParserError& e) {
    EXPECT_EQ(e.message(), "Unexpected end of file.");
    EXPECT_EQ(e.Line, 3);
    EXPECT_EQ(e.SourceName, "doc.xml");
  }
}

// The node stack keeps its cells in segments: filling and emptying it
// across several segment boundaries, twice, gives back every node in order.
TEST(XMLStack, PushAndPopAcrossSegmentsInOrder) {
  // Two and a half segments, so pushing crosses two boundaries and stops in the middle of the
  // third segment.
  const std::size_t count = 2 * TXMLStack::SegmentCells + TXMLStack::SegmentCells / 2;
  std::vector<int> marks(count);
  // The addresses of the marks serve as distinct pointer values; the test compares them and never
  // reads through them.
  auto node = [&](std::size_t i) { return reinterpret_cast<TIcXMLNode*>(&marks[i]); };
  TXMLStack stack;
  EXPECT_EQ(stack.Top(), nullptr);
  // The second round fills a stack that has been emptied, so the segments must be usable again
  // after the first.
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < count; ++i) {
      stack.Push(node(i));
      ASSERT_EQ(stack.Top(), node(i));
    }
    EXPECT_EQ(stack.Size(), count);
    // Here i runs from count - 1 down to 1, so each pop leaves node(i - 1) on top. The last node
    // is popped after the loop, because no node lies beneath it.
    for (std::size_t i = count; i-- > 1;) {
      stack.Pop();
      ASSERT_EQ(stack.Top(), node(i - 1)) << i;
    }
    stack.Pop();
    EXPECT_TRUE(stack.Empty());
    EXPECT_EQ(stack.Top(), nullptr);
    stack.Pop();  // on an empty stack: nothing happens
    EXPECT_EQ(stack.Size(), 0u);
  }
}
