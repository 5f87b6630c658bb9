/*
 * Checks the XML string helpers against results worked out separately: byte classes, replaceable
 * string operations, case folding, name checks, escaping, hex conversion and a growing text
 * buffer. Many tests walk a table of inputs and print the input on failure, so one wrong entry can
 * be found. The string operations are reached through global slots such as TrimFunc; one test
 * overwrites that slot and puts the defaults back, which later tests in the same process rely on.
 * Bytes from 128 up recur throughout, because char may be signed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "xml/text/XMLStrings.h"

using namespace icxml;

namespace {

// Takes ints because a code such as 200 may not fit a signed char in a braced list. Codes are
// appended one by one, so a zero byte would be kept as well.
std::string Bytes(std::initializer_list<int> codes) {
  std::string s;
  for (int c : codes) s += static_cast<char>(c);
  return s;
}

// The classes written out as ranges, independently of the table.
struct ClassDef {
  const char* name;
  bool (*predicate)(char);
  // Both ends are inclusive and count bytes as 0 to 255. Order and overlap do not matter, since a
  // byte belongs to the class if one range holds it.
  std::vector<std::pair<int, int>> ranges;
};

std::vector<ClassDef> ClassDefinitions() {
  // 215 and 247 are left out: in ISO-8859-1 they are the multiplication and division signs,
  // between the accented letters.
  std::vector<std::pair<int, int>> letters{{65, 90}, {97, 122}, {192, 214}, {216, 246}, {248, 255}};
  auto with = [](std::vector<std::pair<int, int>> r, std::initializer_list<int> singles) {
    for (int c : singles) r.push_back({c, c});
    return r;
  };
  // Every byte from 128 may be part of a non-ASCII name character.
  auto nameStart = with({{65, 90}, {97, 122}, {128, 255}}, {'_', ':'});
  auto nameChar = with(nameStart, {'.', '-'});
  nameChar.push_back({48, 57});
  // The character data class is the XML character class without 60, "<"; "&" (38) and "]" (93)
  // stay in it, so code that scans by this class has to look for those two itself.
  return {
      {"IsLetter", IsLetter, letters},
      {"IsDigit", IsDigit, {{48, 57}}},
      {"IsSpace", IsSpace, {{9, 10}, {13, 13}, {32, 32}}},
      {"IsNameStartChar", IsNameStartChar, nameStart},
      {"IsNameChar", IsNameChar, nameChar},
      {"IsXMLChar", IsXMLChar, {{9, 10}, {13, 13}, {32, 255}}},
      {"IsCharDataChar", IsCharDataChar, {{9, 10}, {13, 13}, {32, 59}, {61, 255}}},
      {"IsCloserChar", IsCloserChar, {{'-', '-'}, {'/', '/'}, {'>', '>'}, {'?', '?'}, {']', ']'}}},
      {"IsSpecialChar", IsSpecialChar, {{'"', '"'}, {'&', '&'}, {'\'', '\''}, {'<', '<'}, {'>', '>'}}},
  };
}

}  // namespace

TEST(CharClasses, EveryByteMatchesTheClassDefinitions) {
  for (const ClassDef& def : ClassDefinitions()) {
    // The counter is an int because a char could not reach 256. Where char is signed, the cast
    // below turns 128 to 255 into negative values, which a predicate must still treat as the upper
    // half of its table.
    for (int c = 0; c < 256; ++c) {
      bool expected = false;
      for (auto [lo, hi] : def.ranges) expected = expected || (c >= lo && c <= hi);
      EXPECT_EQ(def.predicate(static_cast<char>(c)), expected) << def.name << " of byte " << c;
    }
  }
}

TEST(StringOperations, DefaultsBehaveAsDocumented) {
  // The explicit length is needed: built from the bare literal, the string would end at the NUL
  // and hold one character.
  std::string withNul("a\0b", 3);
  EXPECT_EQ(LengthFunc(withNul), 3);  // counted, not NUL-terminated
  EXPECT_EQ(LengthFunc(""), 0);

  EXPECT_LT(CompareStrFunc("ABC", "abc"), 0);
  EXPECT_EQ(CompareStrFunc("abc", "abc"), 0);
  EXPECT_GT(CompareStrFunc("abd", "abc"), 0);
  EXPECT_LT(CompareStrFunc("ab", "abc"), 0);
  EXPECT_GT(CompareStrFunc(Bytes({200}), "a"), 0);  // bytes compare unsigned

  EXPECT_EQ(CompareTextFunc("xMl", "XML"), 0);
  EXPECT_LT(CompareTextFunc("abc", "ABD"), 0);
  // Only ASCII letters fold: 224 and 192 stay different, and "a" compares
  // as "A" (65), below "[" (91).
  EXPECT_NE(CompareTextFunc(Bytes({224}), Bytes({192})), 0);
  EXPECT_GT(CompareTextFunc("[", "a"), 0);

  // Everything up to code 32 goes from both ends, control characters included, while the space
  // between "a" and "b" stays. Byte 200 must survive below, which a signed comparison with 32
  // would get wrong.
  EXPECT_EQ(TrimFunc(Bytes({1, 9, 32, 'a', ' ', 'b', 31, 10})), "a b");
  EXPECT_EQ(TrimFunc(Bytes({1, 2, 32})), "");
  EXPECT_EQ(TrimFunc(Bytes({'x', 200})), Bytes({'x', 200}));

  EXPECT_EQ(ChrFunc(65), 'A');
  // Only the low eight bits count: 322 - 256 = 66, "B".
  EXPECT_EQ(ChrFunc(256 + 66), 'B');
  EXPECT_EQ(static_cast<unsigned char>(ChrFunc(255)), 255);

  char dest[8];
  // The filler makes the extent of the copy visible: the terminator must land in dest[3], and
  // dest[4] must still be "z".
  std::memset(dest, 'z', sizeof dest);
  EXPECT_EQ(StrCopyFunc(dest, "abc"), dest);
  EXPECT_EQ(std::memcmp(dest, "abc\0z", 5), 0);

  EXPECT_EQ(UpCaseFunc('q'), 'Q');
  EXPECT_EQ(UpCaseFunc('Q'), 'Q');
  // "{" (123) directly follows "z" (122), so a range one too wide would turn it into "[".
  EXPECT_EQ(UpCaseFunc('{'), '{');
  EXPECT_EQ(UpCaseFunc(static_cast<char>(233)), static_cast<char>(233));
}

// Long names are compared and hashed a word at a time with their letters
// folded: every byte value, in every place of a word and beside every other,
// folds as a byte alone does, so words compare as their bytes would.
TEST(StringOperations, WordsFoldAsTheirBytes) {
  auto folded = [](unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; };
  for (int c = 0; c < 256; ++c) {
    // The neighbours sit at the edges of the folding range, where a carry or borrow from one byte
    // could spill into the next. 0xE1 is "a" with the high bit set, and must not fold.
    for (int other : {0, int{'a'}, int{'z'}, 0x7F, 0x80, 0xE1, 0xFF}) {
      for (int at = 0; at < 8; ++at) {
        unsigned char bytes[8], expected[8];
        for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(i == at ? c : other);
        for (int i = 0; i < 8; ++i) expected[i] = folded(bytes[i]);
        std::uint64_t word, want;
        // Both words are loaded by memcpy in the same byte order, so the comparison holds on
        // little-endian and big-endian machines alike.
        std::memcpy(&word, bytes, 8);
        std::memcpy(&want, expected, 8);
        ASSERT_EQ(FoldedWord(word), want) << "byte " << c << " at " << at << " beside " << other;
      }
    }
  }
  struct Row {
    const char* A;
    const char* B;
    bool Same;
  };
  // Lengths cover less than a word (1), exactly one (8), one and a byte (9), and two words with
  // three bytes over (19), where "mix" and "mia" differ only in the tail. "[" and "{" are 32 apart
  // like a letter pair, so clearing that bit without a range check would wrongly make them equal.
  const Row rows[] = {
      {"local.para.char.mix", "LOCAL.PARA.CHAR.MIX", true}, {"local.para.char.mix", "local.para.char.mia", false},
      {"Local.para.char.mix", "local.para.char.mix", true},  {"abcdefgh", "ABCDEFGH", true},
      {"abcdefgh", "abcdefgi", false},                       {"abcdefgh_", "abcdefgh`", false},
      {"[bcdefgh", "{BCDEFGH", false},                       {"x", "X", true},
  };
  const TFoldedNameHash hash;
  for (const Row& r : rows) {
    EXPECT_EQ(SameText(r.A, r.B), r.Same) << r.A << " / " << r.B;
    // Equal names must hash alike or a lookup would miss them. Different names may collide, so
    // nothing is asked of their hashes.
    if (r.Same) {
      EXPECT_EQ(hash(r.A), hash(r.B)) << r.A;
    }
  }
  // Bytes from 128 on are no letters, in words as alone.
  EXPECT_FALSE(SameText(Bytes({'a', 'b', 'c', 'd', 'e', 'f', 'g', 0xE1}), Bytes({'a', 'b', 'c', 'd', 'e', 'f', 'g', 0xC1})));
}

TEST(StringOperations, SlotsAreReplaceableAndRestorable) {
  // The replacement trims everything away, so a valid target is refused only if the validator
  // really calls the slot.
  TrimFunc = [](const std::string&) { return std::string(); };
  EXPECT_FALSE(IsPITarget("abc"));  // the validators go through the slot
  // Without this the emptying trim would stay in place for the tests that run after this one. The
  // check above is an EXPECT, which does not leave the test on failure, so this line is still
  // reached.
  InstallDefaultStringOperations();
  EXPECT_TRUE(IsPITarget("abc"));
}

TEST(NameValidators, SingleNames) {
  struct Row {
    std::string s;
    bool name, nmtoken, piTarget;
  };
  // A name token may begin with any name character, a name only with a start character, hence
  // "1abc" and ".a" differ. A target is a name other than "xml" in any case; only the whole word
  // is reserved, so "xmlfoo" passes.
  const Row rows[] = {
      {"", false, false, false},
      {"1abc", false, true, false},
      {"_a1.-b", true, true, true},
      {":x", true, true, true},
      {"a b", false, false, false},
      {Bytes({'a', 0xCC, 0x81}), true, true, true},  // UTF-8: "a" and a combining accent
      {Bytes({192, 'a'}), true, true, true},
      {"xml", true, true, false},
      {"XmL", true, true, false},
      {"xml-stylesheet", true, true, true},
      {"xmlfoo", true, true, true},
      {" abc", false, false, false},
      {"abc ", false, false, false},
      {".a", false, true, false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(IsName(r.s), r.name) << "IsName \"" << r.s << "\"";
    EXPECT_EQ(IsNmtoken(r.s), r.nmtoken) << "IsNmtoken \"" << r.s << "\"";
    EXPECT_EQ(IsPITarget(r.s), r.piTarget) << "IsPITarget \"" << r.s << "\"";
  }
}

TEST(NameValidators, TokenLists) {
  struct Row {
    std::string s;
    bool names, nmtokens;
    std::vector<std::string> tokens;
  };
  // Runs of spaces separate once, and those at the ends add no token. Blank input fails, yet still
  // lists one empty token, so a caller must look at the result and not at the size of the list.
  const Row rows[] = {
      {"   ab    cd  ", true, true, {"ab", "cd"}},
      {"ab cd 123", false, true, {"ab", "cd", "123"}},
      {"12 ab cd", false, true, {"12", "ab", "cd"}},  // all tokens listed after a failure
      {"", false, false, {""}},
      {"   ", false, false, {""}},
      {"ab\tcd", false, false, {"ab\tcd"}},  // only the space separates
      {"ab", true, true, {"ab"}},
  };
  for (const Row& r : rows) {
    std::vector<std::string> names, nmtokens;
    EXPECT_EQ(IsNames(r.s, &names), r.names) << "IsNames \"" << r.s << "\"";
    EXPECT_EQ(names, r.tokens) << "IsNames \"" << r.s << "\"";
    EXPECT_EQ(IsNmtokens(r.s, &nmtokens), r.nmtokens) << "IsNmtokens \"" << r.s << "\"";
    EXPECT_EQ(nmtokens, r.tokens) << "IsNmtokens \"" << r.s << "\"";
    EXPECT_EQ(IsNames(r.s), r.names);  // without a list
  }
}

TEST(Escaping, EntitiesAndEscapes) {
  const std::pair<char, const char*> entities[] = {
      {'"', "&quot;"}, {'&', "&amp;"}, {'\'', "&apos;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'a', ""}, {' ', ""}};
  for (auto [c, e] : entities) EXPECT_EQ(CharEntity(c), e) << c;

  // The "&" that escaping itself writes must not be escaped again: "<" becomes "&lt;", not
  // "&amp;lt;".
  EXPECT_EQ(EscapeText("a<b & 'c' \"d\" >"), "a&lt;b &amp; &apos;c&apos; &quot;d&quot; &gt;");
  EXPECT_EQ(EscapeText(" plain  text "), " plain  text ");
  EXPECT_EQ(EscapeText(""), "");

  // Only the character asked for is replaced; the other special characters pass through unchanged.
  EXPECT_EQ(EscapeChar("\"<&", '&'), "\"<&amp;");
  EXPECT_EQ(EscapeChar("\"<&\"", '"'), "&quot;<&&quot;");
  EXPECT_EQ(EscapeChar("a<<b>", '<'), "a&lt;&lt;b>");
}

TEST(Escaping, Indent) {
  EXPECT_EQ(Indent(3), "   ");
  EXPECT_EQ(Indent(0), "");
  EXPECT_EQ(Indent(-1), "");
}

TEST(HexToInt, Table) {
  // Each character weighs its digit value times 16 to the power of its place from the right,
  // without any check that it is a hex digit. "g0" gives (103 - 48) * 16 = 880, and " 1" gives 1 -
  // 256 = -255.
  const std::pair<std::string, std::int32_t> rows[] = {
      {"", 0},
      {"FF", 255},
      {"ff", 255},
      {"10FFFF", 1114111},
      {"7FFFFFFF", 0x7FFFFFFF},
      {"FFFFFFFF", -1},           // wraps in 32 bits
      {"123456789", 0x23456789},  // the ninth digit from the right adds nothing
      {"G", 'G' - 48},            // letters past F count as code - 48
      {"g0", ('g' - 48) * 16},
      {" 1", 1 - 16 * 16},        // a space weighs code - 48 = -16
  };
  for (const auto& [s, v] : rows) EXPECT_EQ(HexToInt(s), v) << "\"" << s << "\"";
}

TEST(StringBuffer, CapacityAndPositionFollowTheFixedStep) {
  TStringBuffer b(100);
  EXPECT_EQ(b.Capacity(), 100);
  // The position is where the next character goes, counted from 1, so it is the length plus one.
  EXPECT_EQ(b.Position(), 1);
  EXPECT_EQ(b.GetText(), "");
  for (int i = 0; i < 98; ++i) b.AppendChar('a');
  EXPECT_EQ(b.Capacity(), 100);
  EXPECT_EQ(b.Position(), 99);
  b.AppendChar('b');  // the 99th character: position reaches capacity
  EXPECT_EQ(b.Capacity(), 1124);
  EXPECT_EQ(b.Position(), 100);
  EXPECT_EQ(b.GetText(), std::string(98, 'a') + "b");
}

TEST(StringBuffer, LongTextAndEarlierCopiesStayIntact) {
  TStringBuffer b(2);
  std::string expected;
  std::string early;
  for (int i = 0; i < 100000; ++i) {
    char c = static_cast<char>('a' + i % 26);
    b.AppendChar(c);
    expected += c;
    if (i == 10) early = b.GetText();
    // The buffer grows as soon as the position reaches the capacity, so after each append there is
    // room for one more character.
    ASSERT_LT(b.Position(), b.Capacity());
  }
  EXPECT_EQ(b.GetText(), expected);
  EXPECT_EQ(early, expected.substr(0, 11));
  // The position ends at 100001, and the steps needed to pass it are 99999 / 1024 + 1 = 98, giving
  // 2 + 98 * 1024 = 100354.
  EXPECT_EQ(b.Capacity(), 2 + 1024 * ((100001 - 2) / 1024 + 1));
  EXPECT_EQ(b.Length(), 100000);
}

TEST(StringBuffer, AppendStringMatchesCharByChar) {
  // With the "<" put in first, 98 more characters bring the position to exactly 100, where growth
  // is due; 99 goes one past it. 5000 and 3000 need several steps within one call, and 0 must
  // change nothing.
  const std::pair<int, int> cases[] = {{100, 0}, {100, 98}, {100, 99}, {100, 5000}, {2, 1}, {1024, 3000}};
  for (auto [capacity, length] : cases) {
    std::string text;
    // Codes run from 1 to 251, so no NUL occurs. The period of 251 does not divide 1024, so a
    // block copied to the wrong step would show up.
    for (int i = 0; i < length; ++i) text += static_cast<char>(i % 251 + 1);
    TStringBuffer bulk(capacity), single(capacity);
    bulk.AppendChar('<');
    single.AppendChar('<');
    bulk.AppendString(text);
    for (char c : text) single.AppendChar(c);
    EXPECT_EQ(bulk.Capacity(), single.Capacity()) << capacity << "/" << length;
    EXPECT_EQ(bulk.Position(), single.Position()) << capacity << "/" << length;
    EXPECT_EQ(bulk.GetText(), single.GetText()) << capacity << "/" << length;
  }
}

TEST(StringBuffer, TooSmallCapacityIsRaised) {
  TStringBuffer b(0);
  // Two is the least that keeps the starting position 1 below the capacity. The first character
  // then brings the position to 2 and forces a step, 2 + 1024 = 1026.
  EXPECT_EQ(b.Capacity(), 2);
  b.AppendChar('x');
  EXPECT_EQ(b.Capacity(), 1026);
  EXPECT_EQ(b.GetText(), "x");
}
