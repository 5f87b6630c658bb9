#pragma once
// Characters and the encodings of documents, as far as an 8-bit library
// needs them. Text stays in the bytes of its document's encoding; nothing is
// converted on reading. What the encoding decides is which bytes a
// character reference stands for, and which bytes a writer may put out as
// they are.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace icxml {

// ---------------------------------------------------------------------------
// Characters

// One past the last Unicode code point.
inline constexpr std::uint32_t CodeCeiling = 0x110000;

// A character a document may hold: tab, line feed, carriage return, and
// the code points from space on, without the surrogates, U+FFFE and U+FFFF.
bool IsXMLCharCode(std::uint32_t code) noexcept;

// The code named by the text of a character reference after "#": decimal
// digits, or "x" (hexWithCapital: also "X") and hexadecimal digits. False
// when the text is not of that form. Codes past the last code point all
// read as CodeCeiling, so long digit strings cannot overflow.
bool ParseCharCode(std::string_view text, std::uint32_t& code, bool hexWithCapital = true) noexcept;

// Appends "&#xHEX;", the reference that stands for code where an output's
// encoding cannot hold the character.
void AppendCharReference(std::uint32_t code, std::string& out);

// "U+20AC": the character as messages name it.
std::string CodePointName(std::uint32_t code);

// A character that may begin a name, and one that may go on with it.
bool IsNameStartCode(std::uint32_t code) noexcept;
bool IsNameCode(std::uint32_t code) noexcept;

// ---------------------------------------------------------------------------
// UTF-8

// Appends the UTF-8 bytes of code (below CodeCeiling).
void AppendUtf8(std::uint32_t code, std::string& out);

// The length of the well-formed UTF-8 sequence at the start of text (1 for
// an ASCII byte), 0 when text starts with a byte that begins none, or with
// a sequence that is cut short, overlong, a surrogate or past U+10FFFF.
// code receives the character.
std::size_t DecodeUtf8(std::string_view text, std::uint32_t& code) noexcept;

// The offset of the first byte of text that is not part of well-formed
// UTF-8, or text.size() when there is none.
std::size_t FirstMalformedUtf8(std::string_view text) noexcept;

// What a message shows of the malformed sequence text begins with: its
// first byte and the continuation bytes after it, four bytes at most.
std::string_view MalformedUtf8Bytes(std::string_view text) noexcept;

// Bytes as messages show them: "#xC3 #x28".
std::string ByteList(std::string_view bytes);

// Whether name, read as UTF-8, is a name: a name-start character and name
// characters (ASCII names are checked where they are scanned; this is for
// those with other characters).
bool IsUtf8Name(std::string_view name) noexcept;

// ---------------------------------------------------------------------------
// Encodings

enum class TCharset : std::uint8_t {
  Utf8,      // UTF-8, the encoding of a document that declares none
  Latin1,    // ISO-8859-1: each byte is the character of its own code
  Ascii,     // US-ASCII: the bytes 0 to 127 only
  CodePage,  // a single-byte encoding with a table for the bytes 128 to 255
  Unknown,   // a name the library does not know: only ASCII is certain
};

// The encoding named by the XML or text declaration that begins text
// ("<?xml ... encoding='name' ...?>"); "" when it has none.
std::string_view DeclaredEncoding(std::string_view text) noexcept;

// Every byte below 128 (eight at a time: names and short texts are the
// common case, checked once each in the strict reading).
inline bool IsAscii(std::string_view text) noexcept {
  const char* p = text.data();
  const std::size_t n = text.size();
  std::uint64_t bits = 0;
  if (n >= 8) {
    // Whole words, then the last eight bytes, which may overlap the last
    // word read.
    std::uint64_t word;
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
      std::memcpy(&word, p + i, 8);
      bits |= word;
    }
    std::memcpy(&word, p + n - 8, 8);
    bits |= word;
  } else {
    // Four bytes, two, one: at most three reads for a short name.
    std::size_t i = 0;
    if (n & 4) {
      std::uint32_t word;
      std::memcpy(&word, p, 4);
      bits = word;
      i = 4;
    }
    if (n & 2) {
      std::uint16_t half;
      std::memcpy(&half, p + i, 2);
      bits |= half;
      i += 2;
    }
    if (n & 1) bits |= static_cast<unsigned char>(p[i]);
  }
  return (bits & 0x8080808080808080ull) == 0;
}

namespace detail {
struct TCodePage;
}

class TTextEncoding {
public:
  // The encoding of a document that declares name in its XML or text
  // declaration; "" (no declaration) is UTF-8. Letter case, "-" and "_"
  // do not count ("utf8", "ISO_8859-1", "Windows-1252", "cp1252").
  static TTextEncoding Named(std::string_view name);

  TCharset Charset() const noexcept { return FCharset; }
  bool IsUtf8() const noexcept { return FCharset == TCharset::Utf8; }

  // The name a declaration gives the encoding ("UTF-8", "ISO-8859-1",
  // "US-ASCII", "windows-1252"); "" for an unknown one.
  std::string_view Name() const noexcept;

  // Appends the bytes that stand for code in this encoding; false, with out
  // unchanged, when the encoding has none for it.
  bool Append(std::uint32_t code, std::string& out) const;

  // Reads the character the bytes at the start of text stand for into code
  // and returns how many bytes it takes; 0 when they stand for none (text
  // empty, malformed UTF-8, a byte the code page leaves without a
  // character, a byte above 127 in US-ASCII or in an unknown encoding).
  std::size_t Decode(std::string_view text, std::uint32_t& code) const noexcept;

  // The same encoding: the same bytes stand for the same characters. An
  // unknown encoding is the same as no other, not even another unknown one.
  bool operator==(const TTextEncoding& other) const noexcept {
    return FCharset == other.FCharset && FCharset != TCharset::Unknown && Page == other.Page;
  }

private:
  TCharset FCharset = TCharset::Utf8;
  const detail::TCodePage* Page = nullptr;  // CodePage: its name and table
};

namespace detail {
struct TCodePage {
  const char* Name;
  char16_t High[128];  // 0: the byte stands for no character
};
extern const TCodePage CodePages[];
extern const std::size_t CodePageCount;
}  // namespace detail

}  // namespace icxml
