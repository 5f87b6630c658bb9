// The bytes of a document's encoding: which bytes a character reference
// gives, non-ASCII names, and the strict reading's hold on UTF-8.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/TempDir.h"
#include "rtl/Stream.h"
#include "xml/model/Document.h"
#include "xml/parse/XMLParser.h"
#include "xml/text/Encodings.h"
#include "xml/text/Errors.h"
#include "xml/text/InputBuffer.h"

using namespace icxml;

namespace {

struct Read {
  std::unique_ptr<TIcXMLDocument> Document;
  std::string Error;
  std::int32_t Line = 0;
  std::string Source;

  // The text of the document element's first text node; its attribute a.
  std::string Text() const {
    for (TIcXMLNode* n = Document->DocumentElement()->ChildNodes().First(); n; n = n->NextSibling())
      if (n->NodeType() == ntText) return std::string(n->NodeValue());
    return "(no text)";
  }
  std::string Attribute() const { return Document->DocumentElement()->getAttribute("a"); }
};

Read Parse(const std::string& text, bool strict = false, bool byteReferences = false,
           const std::string& file = {}) {
  TIcXMLParser parser;
  parser.StandardXML = strict;
  parser.ByteCharacterReferences = byteReferences;
  TIcXMLDocument* doc = nullptr;
  Read read;
  try {
    if (file.empty()) {
      rtl::TStringStream stream(text);
      parser.ParseStream(stream, doc);
    } else {
      parser.ParseFile(file, doc);
    }
  } catch (const EIcXMLParserError& e) {
    read.Error = e.message();
    read.Line = e.Line;
    read.Source = e.SourceName;
  }
  read.Document.reset(doc);
  if (doc) doc->AssignParser(nullptr);
  return read;
}

}  // namespace

TEST(Encodings, CharactersTakeTheBytesOfTheEncodingNamed) {
  const struct {
    const char* Name;
    std::uint32_t Code;
    const char* Bytes;  // nullptr: the encoding has none
  } cases[] = {
      {"", 0xE9, "\xC3\xA9"},
      {"utf-8", 0x20AC, "\xE2\x82\xAC"},
      {"UTF8", 0x1F600, "\xF0\x9F\x98\x80"},
      {"ISO-8859-1", 0xE9, "\xE9"},
      {"latin1", 0x192, nullptr},
      {"US-ASCII", 0x41, "A"},
      {"us-ascii", 0xE9, nullptr},
      {"windows-1252", 0x20AC, "\x80"},
      {"CP1252", 0x192, "\x83"},
      {"windows-1252", 0x81, nullptr},  // a byte the code page leaves unused
      {"ISO_8859-15", 0x20AC, "\xA4"},
      {"KOI8-R", 0x44F, "\xD1"},
      {"Shift_JIS", 0xE9, nullptr},  // not known: only ASCII is certain
  };
  for (const auto& c : cases) {
    std::string out = "<";
    const bool held = TTextEncoding::Named(c.Name).Append(c.Code, out);
    EXPECT_EQ(held, c.Bytes != nullptr) << c.Name << " " << c.Code;
    EXPECT_EQ(out, std::string("<") + (c.Bytes ? c.Bytes : "")) << c.Name << " " << c.Code;
  }
}

TEST(Encodings, AsciiTestSeesAHighByteAtEveryPlace) {
  // Every length up to three words, a high byte at each place: the word,
  // overlapping-tail and short-name reads must each see it.
  for (std::size_t length = 0; length <= 24; ++length) {
    std::string text(length, 'n');
    EXPECT_TRUE(IsAscii(text)) << length;
    for (std::size_t at = 0; at < length; ++at) {
      std::string high = text;
      high[at] = '\x80';
      EXPECT_FALSE(IsAscii(high)) << length << " " << at;
    }
  }
}

TEST(Encodings, DecodeReadsTheCharacterTheBytesStandFor) {
  const struct {
    const char* Name;
    std::string Bytes;
    std::uint32_t Code;
    std::size_t Length;  // 0: no character
  } cases[] = {
      {"", "\xC3\xA9x", 0xE9, 2},
      {"UTF-8", "\xF0\x9F\x98\x80", 0x1F600, 4},
      {"UTF-8", "\xE2\x82", 0, 0},   // cut short
      {"UTF-8", "\xC0\x80", 0, 0},   // overlong
      {"latin1", "\xE9\xC3", 0xE9, 1},
      {"US-ASCII", "A", 'A', 1},
      {"US-ASCII", "\xE9", 0, 0},
      {"windows-1252", "\x80", 0x20AC, 1},
      {"windows-1252", "\x81", 0, 0},  // a byte the code page leaves unused
      {"KOI8-R", "\xD1", 0x44F, 1},
      {"Shift_JIS", "<", '<', 1},     // not known: only ASCII is certain
      {"Shift_JIS", "\x82\xA0", 0, 0},
      {"UTF-8", "", 0, 0},
  };
  for (const auto& c : cases) {
    std::uint32_t code = 0;
    EXPECT_EQ(TTextEncoding::Named(c.Name).Decode(c.Bytes, code), c.Length) << c.Name << " " << c.Bytes;
    if (c.Length != 0) EXPECT_EQ(code, c.Code) << c.Name << " " << c.Bytes;
  }
}

// Every byte a code page gives a character decodes to the character that
// appends as that byte again; names come back as declarations write them.
TEST(Encodings, CodePagesDecodeWhatTheyAppend) {
  for (std::size_t page = 0; page < detail::CodePageCount; ++page) {
    const TTextEncoding encoding = TTextEncoding::Named(detail::CodePages[page].Name);
    ASSERT_EQ(encoding.Charset(), TCharset::CodePage) << detail::CodePages[page].Name;
    EXPECT_EQ(encoding.Name(), detail::CodePages[page].Name);
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
      const std::string bytes(1, static_cast<char>(byte));
      std::uint32_t code = 0;
      if (encoding.Decode(bytes, code) == 0) continue;
      std::string out;
      EXPECT_TRUE(encoding.Append(code, out));
      EXPECT_EQ(out, bytes) << encoding.Name() << " " << byte;
    }
  }
  EXPECT_EQ(TTextEncoding::Named("cp1252").Name(), "windows-1252");
  EXPECT_EQ(TTextEncoding::Named("latin1").Name(), "ISO-8859-1");
  EXPECT_EQ(TTextEncoding::Named("ascii").Name(), "US-ASCII");
  EXPECT_EQ(TTextEncoding::Named("").Name(), "UTF-8");
  EXPECT_EQ(TTextEncoding::Named("cp1252"), TTextEncoding::Named("Windows-1252"));
  EXPECT_FALSE(TTextEncoding::Named("Shift_JIS") == TTextEncoding::Named("Shift_JIS"));
}

TEST(Encodings, MalformedUtf8IsFoundAtItsFirstByte) {
  const struct {
    std::string Text;
    std::size_t Malformed;
  } cases[] = {
      {"plain ASCII, longer than a word", 31},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", 14},
      {"ab\xC3(", 2},                   // a lead without its continuation
      {"ab\xA9", 2},                    // a continuation without its lead
      {"\xC0\x80", 0},                  // overlong
      {"12345678\xE0\x80\xAF", 8},      // overlong, after a whole word
      {"\xED\xA0\x80", 0},              // a surrogate
      {"\xF4\x90\x80\x80", 0},          // past U+10FFFF
      {"\xE2\x82", 0},                  // cut short by the end
      {"x\xFF", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(FirstMalformedUtf8(c.Text), c.Malformed) << c.Text;
}

TEST(Encodings, ReferencesGiveTheBytesOfTheDocumentsEncoding) {
  const std::string body = "<a a='&#233;&#x20AC;'>&#233;&#x192;&e;</a>";
  const std::string dtd = "<!DOCTYPE a [<!ENTITY e '&#x2014;'>]>\n";
  Read utf8 = Parse(dtd + body);
  ASSERT_EQ(utf8.Error, "");
  EXPECT_EQ(utf8.Text(), "\xC3\xA9\xC6\x92\xE2\x80\x94");
  EXPECT_EQ(utf8.Attribute(), "\xC3\xA9\xE2\x82\xAC");

  Read cp1252 = Parse("<?xml version='1.0' encoding='windows-1252'?>" + dtd + body);
  ASSERT_EQ(cp1252.Error, "");
  EXPECT_EQ(cp1252.Text(), "\xE9\x83\x97");
  EXPECT_EQ(cp1252.Attribute(), "\xE9\x80");
  // Also inside an entity's text that holds markup, which is read apart.
  Read markup = Parse("<?xml version='1.0' encoding='windows-1252'?><!DOCTYPE a [<!ENTITY m '<b>&#38;#x192;</b>'>]><a>&m;</a>");
  ASSERT_EQ(markup.Error, "");
  auto* b = static_cast<TIcXMLElement*>(markup.Document->DocumentElement()->ChildNodes().First());
  EXPECT_EQ(b->ChildNodes().First()->NodeValue(), "\x83");

  // The old reading: the code as one byte, an error above 255.
  Read bytes = Parse("<a>&#233;</a>", false, true);
  ASSERT_EQ(bytes.Error, "");
  EXPECT_EQ(bytes.Text(), "\xE9");
  EXPECT_NE(Parse("<a>&#x192;</a>", false, true).Error.find("above 255"), std::string::npos);
}

// A DTD may declare entities for characters the document's encoding cannot
// hold: only a use of one is an error, on the line of the use.
TEST(Encodings, AnUnencodableReferenceFailsWhereItIsUsed) {
  const std::string head = "<?xml version='1.0' encoding='ISO-8859-1'?>\n<!DOCTYPE a [<!ENTITY fnof '&#402;'>]>\n";
  Read unused = Parse(head + "<a>&#233;</a>");
  ASSERT_EQ(unused.Error, "");
  EXPECT_EQ(unused.Text(), "\xE9");

  const char* message = "the document's encoding \"ISO-8859-1\" cannot hold";
  for (const std::string& use : {std::string("<a>\n\n&fnof;</a>"), std::string("<a>\n\n&#402;</a>"),
                                  std::string("<a\n\na='&fnof;'/>")}) {
    Read used = Parse(head + use);
    EXPECT_NE(used.Error.find(message), std::string::npos) << use << ": " << used.Error;
    EXPECT_EQ(used.Line, 5) << use;
  }
}

TEST(Encodings, NamesMayHoldNonAsciiCharacters) {
  for (bool strict : {false, true}) {
    Read read = Parse("<!DOCTYPE \xC3\xA9l [<!ENTITY \xC3\xA9 '\xE2\x82\xAC'>]><\xC3\xA9l a\xCC\x81='&\xC3\xA9;'>x</\xC3\xA9l>",
                      strict);
    ASSERT_EQ(read.Error, "") << strict;
    EXPECT_EQ(read.Document->DocumentElement()->NodeName(), "\xC3\xA9l");
    EXPECT_EQ(read.Document->DocumentElement()->getAttribute("a\xCC\x81"), "\xE2\x82\xAC");
  }
}

// The strict reading holds a UTF-8 name to the characters of names; the
// lenient one takes any non-ASCII byte for a name byte.
TEST(Encodings, TheStrictReadingRefusesCharactersNamesMayNotHold) {
  const std::string bad = "\" holds a character that names may not hold.";
  const struct {
    std::string Document;
    std::string Error;
  } cases[] = {
      // U+00D7, the multiplication sign; U+2000, a space; U+00BF.
      {"<a\xC3\x97" "b/>", "Name \"a\xC3\x97" "b" + bad},
      {"<a \xE2\x80\x80='1'/>", "Name \"\xE2\x80\x80" + bad},
      {"<!DOCTYPE a [<!ELEMENT a\xC2\xBF EMPTY>]><a/>", "Name \"a\xC2\xBF" + bad},
      // U+0301, a combining accent, goes on with a name but begins none.
      {"<a>&\xCC\x81x;</a>", "Malformed entity reference \"&\xCC\x81x;\": the name follows \"&\" at once, and \";\" the name."},
  };
  for (const auto& c : cases) EXPECT_EQ(Parse(c.Document, true).Error, c.Error) << c.Document;
  EXPECT_EQ(Parse("<a\xC3\x97" "b/>").Error, "");
  EXPECT_EQ(Parse("<a\xC2\xB7\xCC\x81 \xE3\x81\x82='1'/>", true).Error, "");
}

TEST(Encodings, TheStrictReadingRefusesMalformedUtf8) {
  const struct {
    std::string Document;
    const char* Bytes;  // nullptr: accepted
    std::int32_t Line;
  } cases[] = {
      {"<a>\n\nx\xC3(y</a>", "#xC3", 3},
      {"<a b='\xFF'/>", "#xFF", 1},
      {"<a>x</a>\n<!-- \xE2\x82 -->", "#xE2 #x82", 2},
      {"<a>x\xC3", "#xC3", 1},
      {"<?xml version='1.0' encoding='UTF-8'?>\n<a>\xA9</a>", "#xA9", 2},
      {"<?xml version='1.0' encoding='ISO-8859-1'?>\n<a>\xE9\xFF</a>", nullptr, 0},
      {"\xEF\xBB\xBF<a>caf\xC3\xA9</a>", nullptr, 0},
  };
  for (const auto& c : cases) {
    Read strict = Parse(c.Document, true);
    if (!c.Bytes) {
      EXPECT_EQ(strict.Error, "") << c.Document;
      continue;
    }
    EXPECT_EQ(strict.Error, std::string("Malformed UTF-8 (bytes ") + c.Bytes +
                                "): a document in another encoding must name it in its XML declaration.")
        << c.Document;
    EXPECT_EQ(strict.Line, c.Line) << c.Document;
    EXPECT_EQ(Parse(c.Document, false).Error.find("UTF-8"), std::string::npos) << c.Document;
  }
}

// The check goes on across the refills of the input buffer: a character
// cut by the end of a half is whole, and a fault far into the document is
// found on its line.
TEST(Encodings, Utf8IsCheckedAcrossTheHalvesOfTheInputBuffer) {
  for (std::int32_t shift = 0; shift < 3; ++shift) {
    std::string text = "<a>" + std::string(TInputBuffer::HalfSize - 4 + shift, 'x');
    for (int i = 0; i < 8; ++i) text += "\xE2\x82\xAC";
    Read whole = Parse(text + "</a>", true);
    EXPECT_EQ(whole.Error, "") << shift;
    Read cut = Parse(text + "\n\xE2\x82</a>", true);
    EXPECT_NE(cut.Error.find("Malformed UTF-8 (bytes #xE2 #x82)"), std::string::npos) << shift;
    EXPECT_EQ(cut.Line, 2) << shift;
  }
}

TEST(Encodings, ExternalTextsAreHeldToTheirOwnEncoding) {
  testing_support::TempDir folder;
  folder.write("good.dtd", "<?xml version='1.0' encoding='ISO-8859-1'?><!ELEMENT a (#PCDATA)><!-- \xE9 -->");
  folder.write("bad.dtd", "<!ELEMENT a (#PCDATA)>\n<!-- \xE9 -->");
  folder.write("bad.ent", "x\n\xE9");
  const std::string good = folder.write("good.xml", "<!DOCTYPE a SYSTEM 'good.dtd'><a/>");
  const std::string badSubset = folder.write("subset.xml", "<!DOCTYPE a SYSTEM 'bad.dtd'><a/>");
  const std::string badEntity =
      folder.write("entity.xml", "<!DOCTYPE a [<!ENTITY e SYSTEM 'bad.ent'>]>\n<a>&e;</a>");
  EXPECT_EQ(Parse("", true, false, good).Error, "");
  Read subset = Parse("", true, false, badSubset);
  EXPECT_NE(subset.Error.find("Malformed UTF-8 (bytes #xE9)"), std::string::npos) << subset.Error;
  EXPECT_EQ(subset.Line, 2);
  Read entity = Parse("", true, false, badEntity);
  EXPECT_EQ(entity.Error,
            "External entity \"e\" is no well-formed UTF-8: a text in another encoding must name it in its text "
            "declaration.");
  EXPECT_NE(entity.Source.find("bad.ent"), std::string::npos) << entity.Source;
  EXPECT_EQ(entity.Line, 2);
  EXPECT_EQ(Parse("", false, false, badEntity).Error, "");
}

TEST(Encodings, SixteenBitTextsWithoutAMarkAreRefused) {
  for (const std::string& text : {std::string("<\0a\0/\0>\0", 8), std::string("\0<\0a\0/\0>", 8)})
    EXPECT_EQ(Parse(text).Error, msg::SixteenBitDocument);
}

// A multi-byte encoding's bytes may look like markup: the strict reading
// does not read a document in an encoding it does not know; the lenient one
// takes its bytes as they come.
TEST(Encodings, TheStrictReadingRefusesEncodingsItDoesNotKnow) {
  const std::string document = "<?xml version='1.0' encoding='Shift_JIS'?><a>\x95\x5C</a>";
  EXPECT_NE(Parse(document, true).Error.find("\"Shift_JIS\" is not an encoding this parser reads"), std::string::npos);
  EXPECT_EQ(Parse(document).Error, "");
}
