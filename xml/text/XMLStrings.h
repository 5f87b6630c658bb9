#pragma once
// Text utilities shared by every part of the XML library: the table of
// replaceable string operations, the character classes of the XML grammar
// restricted to 8-bit characters, name validators, escaping, indentation,
// hexadecimal conversion and the growable character buffer.
//
// All text is 8-bit: one byte per character, held in std::string.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace icxml {

// ---------------------------------------------------------------------------
// String operation table. The library measures, compares, trims and
// upper-cases text only through these slots. They hold the defaults below
// from program start (constant initialisation, so they are set before any
// other code runs); a program may replace them, but not while a parse runs
// on another thread.

using TLengthFunc = int (*)(const std::string& s);
using TCompareFunc = int (*)(const std::string& a, const std::string& b);
using TTrimFunc = std::string (*)(const std::string& s);
using TChrFunc = char (*)(int code);
using TStrCopyFunc = char* (*)(char* dest, const char* source);
using TUpCaseFunc = char (*)(char c);

extern TLengthFunc LengthFunc;        // number of characters (not a scan for NUL)
extern TCompareFunc CompareStrFunc;   // byte-wise, <0 / 0 / >0
extern TCompareFunc CompareTextFunc;  // byte-wise after folding "a".."z" to "A".."Z"
extern TTrimFunc TrimFunc;            // drops leading/trailing bytes <= 32
extern TChrFunc ChrFunc;              // character of the low 8 bits of the code
extern TStrCopyFunc StrCopyFunc;      // copies a NUL-terminated string, NUL included
extern TUpCaseFunc UpCaseFunc;        // "a".."z" to "A".."Z", other bytes unchanged

// The default operations, also callable directly.
int DefaultLength(const std::string& s);
int DefaultCompareStr(const std::string& a, const std::string& b);
int DefaultCompareText(const std::string& a, const std::string& b);
std::string DefaultTrim(const std::string& s);
char DefaultChr(int code);
char* DefaultStrCopy(char* dest, const char* source);
char DefaultUpCase(char c);

// Puts the defaults back into every slot.
void InstallDefaultStringOperations();

// ---------------------------------------------------------------------------
// Texts read a word at a time, for hashing and comparing them.

// The words a text is read in: 8 bytes at a time, the last word
// overlapping the one before; a text of under 8 bytes in two overlapping
// halves, or byte by byte under 4. Two texts of one length are the same
// bytes exactly when their words are the same.
template <class F>
inline void ForEachWord(std::string_view s, F f) {
  const char* p = s.data();
  const std::size_t n = s.size();
  if (n >= 8) {
    std::uint64_t word;
    for (std::size_t at = 0; at + 8 < n; at += 8) {
      std::memcpy(&word, p + at, 8);
      f(word);
    }
    std::memcpy(&word, p + n - 8, 8);
    f(word);
  } else if (n >= 4) {
    std::uint32_t low, high;
    std::memcpy(&low, p, 4);
    std::memcpy(&high, p + n - 4, 4);
    f(low | std::uint64_t{high} << 32);
  } else {
    // First, middle and last byte: every byte of a text of up to 3, each
    // in its own place, without a loop whose length varies from text to text.
    std::uint64_t word = 0;
    if (n > 0) {
      word = std::uint64_t{static_cast<unsigned char>(p[0])} |
             std::uint64_t{static_cast<unsigned char>(p[n / 2])} << (8 * (n / 2)) |
             std::uint64_t{static_cast<unsigned char>(p[n - 1])} << (8 * (n - 1));
    }
    f(word);
  }
}

// A word with each of its bytes "a".."z" made "A".."Z", all eight at once
// and each on its own (no byte changes another).
inline std::uint64_t FoldedWord(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  const std::uint64_t low7 = word & (0x7F * ones);
  const std::uint64_t fromA = low7 + (0x80 - 'a') * ones;      // top bit: at least "a"
  const std::uint64_t pastZ = low7 + (0x80 - 'z' - 1) * ones;  // top bit: above "z"
  const std::uint64_t letters = fromA & ~pastZ & ~word & (0x80 * ones);
  return word - (letters >> 2);  // 0x80 >> 2 is the 0x20 between the cases
}

// A hash of the words of s, each passed through fold first: names and ID
// values are mostly short, and a byte-by-byte hash costs more than the
// table look-up around it.
template <class Fold>
inline std::uint64_t HashOfWords(std::string_view s, Fold fold) {
  std::uint64_t h = 0x9e3779b97f4a7c15ull ^ s.size();
  ForEachWord(s, [&h, &fold](std::uint64_t word) {
    h = (h ^ fold(word)) * 0xbf58476d1ce4e5b9ull;
    h ^= h >> 31;
  });
  h *= 0x94d049bb133111ebull;
  return h ^ (h >> 32);
}
inline std::uint64_t HashOf(std::string_view s) {
  return HashOfWords(s, [](std::uint64_t word) { return word; });
}

// Keyword and declaration-name equality as the default CompareTextFunc sees
// it ("a".."z" folded to "A".."Z", nothing else), without building strings:
// the scanners call it for every markup keyword. Texts of 8 bytes or more
// (the names of a large DTD's parameter entities) are compared a word at a
// time.
bool SameTextByWords(std::string_view a, std::string_view b) noexcept;  // a and b of one size, at least 8
inline bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a.size() >= 8) return SameTextByWords(a, b);
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// Hashing and equality for indexes of names looked up as SameText compares
// them: the name is hashed with "a".."z" folded to "A".."Z", so that a
// look-up needs no folded copy of it. Both take views (transparent look-up).
std::size_t FoldedHashByWords(std::string_view name) noexcept;  // a name of at least 8 bytes
struct TFoldedNameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const noexcept {
    // Long names (a large DTD's parameter entities) a word at a time, short
    // ones (most entity and element names) a byte at a time, which costs
    // less for a few bytes.
    if (name.size() >= 8) return FoldedHashByWords(name);
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a over the folded bytes
    for (char c : name) {
      unsigned char byte = static_cast<unsigned char>(c);
      if (byte >= 'a' && byte <= 'z') byte = static_cast<unsigned char>(byte - 32);
      hash = (hash ^ byte) * 1099511628211ull;
    }
    return static_cast<std::size_t>(hash);
  }
};
struct TFoldedNameEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept { return SameText(a, b); }
};

// True when TrimFunc would leave nothing: every byte is 32 or less.
inline bool IsBlank(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) > 32) return false;
  return true;
}

// Whether TrimFunc leaves nothing of s; with the default trim this needs no
// copy of s.
// Equality as CompareTextFunc sees it; under the default operation without
// the call through the slot, and texts of different lengths at once.
inline bool TextEquals(std::string_view a, std::string_view b) {
  return CompareTextFunc == &DefaultCompareText ? SameText(a, b) : CompareTextFunc(std::string(a), std::string(b)) == 0;
}
// The length LengthFunc gives s; under the default operation without a copy.
inline int TextLength(std::string_view s) {
  return LengthFunc == &DefaultLength ? static_cast<int>(s.size()) : LengthFunc(std::string(s));
}
inline bool TrimsToEmpty(std::string_view s) {
  return TrimFunc == &DefaultTrim ? IsBlank(s) : TrimFunc(std::string(s)).empty();
}

// ---------------------------------------------------------------------------
// Character classes: one flag table of 256 entries, each predicate one lookup.

enum CharClass : std::uint16_t {
  ccLetter = 1 << 0,     // "A".."Z", "a".."z", 192-214, 216-246, 248-255 (Latin-1 letters)
  ccDigit = 1 << 1,      // "0".."9"
  ccSpace = 1 << 2,      // tab, line feed, carriage return, space
  ccNameStart = 1 << 3,  // a letter, "_", ":" or any byte from 128 on (a byte of a non-ASCII character)
  ccNameChar = 1 << 4,   // a name-start character, a digit, "." or "-"
  ccXMLChar = 1 << 5,    // tab, line feed, carriage return and 32-255
  ccCharData = 1 << 6,   // an XML character other than "<"
  ccCloser = 1 << 7,     // "-", "/", ">", "?", "]"
  ccSpecial = 1 << 8,    // "\"", "&", "'", "<", ">" (the characters that have entities)
};

namespace detail {
constexpr std::array<std::uint16_t, 256> MakeCharClassTable() {
  std::array<std::uint16_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    std::uint16_t f = 0;
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 192 && c <= 214) ||
                  (c >= 216 && c <= 246) || c >= 248;
    bool digit = c >= '0' && c <= '9';
    if (letter) f |= ccLetter;
    if (digit) f |= ccDigit;
    if (c == 9 || c == 10 || c == 13 || c == 32) f |= ccSpace;
    // Names may hold nearly every non-ASCII character; bytes from 128 on
    // are taken as theirs, whatever the encoding.
    bool nameStart = letter || c == '_' || c == ':' || c >= 128;
    if (nameStart) f |= ccNameStart;
    if (nameStart || digit || c == '.' || c == '-') f |= ccNameChar;
    bool xmlChar = c == 9 || c == 10 || c == 13 || c >= 32;
    if (xmlChar) f |= ccXMLChar;
    if (xmlChar && c != '<') f |= ccCharData;
    if (c == '-' || c == '/' || c == '>' || c == '?' || c == ']') f |= ccCloser;
    if (c == '"' || c == '&' || c == '\'' || c == '<' || c == '>') f |= ccSpecial;
    t[static_cast<std::size_t>(c)] = f;
  }
  return t;
}
}  // namespace detail

inline constexpr std::array<std::uint16_t, 256> CharClassTable = detail::MakeCharClassTable();

inline bool HasCharClass(char c, std::uint16_t classes) {
  return (CharClassTable[static_cast<unsigned char>(c)] & classes) != 0;
}
inline bool IsLetter(char c) { return HasCharClass(c, ccLetter); }
inline bool IsDigit(char c) { return HasCharClass(c, ccDigit); }
inline bool IsSpace(char c) { return HasCharClass(c, ccSpace); }
inline bool IsNameStartChar(char c) { return HasCharClass(c, ccNameStart); }
inline bool IsNameChar(char c) { return HasCharClass(c, ccNameChar); }
inline bool IsXMLChar(char c) { return HasCharClass(c, ccXMLChar); }
inline bool IsCharDataChar(char c) { return HasCharClass(c, ccCharData); }
inline bool IsCloserChar(char c) { return HasCharClass(c, ccCloser); }
inline bool IsSpecialChar(char c) { return HasCharClass(c, ccSpecial); }

// A set of bytes to scan for, one table lookup per character (where
// std::string::find_first_of searches the set once for every character).
class TByteSet {
public:
  constexpr explicit TByteSet(std::string_view members) {
    for (char c : members) Member[static_cast<unsigned char>(c)] = true;
  }
  bool Has(char c) const { return Member[static_cast<unsigned char>(c)]; }
  // The index of the first member at or after from, npos when there is none.
  std::size_t FindIn(std::string_view s, std::size_t from = 0) const {
    for (std::size_t i = from; i < s.size(); ++i)
      if (Has(s[i])) return i;
    return std::string_view::npos;
  }

private:
  std::array<bool, 256> Member{};
};

// ---------------------------------------------------------------------------
// Name validators.

// Not empty, a name-start character followed by name characters.
bool IsName(std::string_view s);
// Not empty, name characters only.
bool IsNmtoken(std::string_view s);
// The trimmed string split at spaces (32 only; runs of spaces count as one)
// into at least one token, each a Name / Nmtoken. When tokens is given,
// every token is appended to it, also after a failing one; the last token is
// appended even when empty, so an empty or blank string yields one empty token.
bool IsNames(std::string_view s, std::vector<std::string>* tokens = nullptr);
bool IsNmtokens(std::string_view s, std::vector<std::string>* tokens = nullptr);
// A Name that is not "xml" in any capitalisation. Leading or trailing blanks
// make it fail (they are not name characters).
bool IsPITarget(std::string_view s);
// "1." followed by digits: a version number of this language. A document
// naming a later 1.x is read as 1.0.
bool IsVersionOne(std::string_view s);

// ---------------------------------------------------------------------------
// Escaping and formatting.

// "&quot;", "&amp;", "&apos;", "&lt;", "&gt;" for the five special
// characters; the empty string for any other.
std::string CharEntity(char c);
// s with every occurrence of the one special character ch replaced by its entity.
std::string EscapeChar(const std::string& s, char ch);
// s with all five special characters replaced by their entities.
std::string EscapeText(const std::string& s);
// count spaces; nothing for a count of 0 or less.
std::string Indent(int count);
// The value of s read as hexadecimal digits, last character weighing 1.
// Any character other than "A".."F"/"a".."f" counts as its code minus 48,
// without complaint; only the last eight characters count; the sum wraps
// around in 32 bits. The empty string gives 0.
std::int32_t HexToInt(const std::string& s);

// ---------------------------------------------------------------------------
// TStringBuffer: collects text one character at a time.
//
// Observable state: Capacity() starts at the initial capacity and grows by
// 1,024 whenever Position() reaches it; Position() is the 1-based index at
// which the next character goes, so the text held is Position() - 1
// characters, and Position() < Capacity() always holds. The storage
// underneath grows geometrically (at least to Capacity()), so appending n
// characters costs O(n) in total and reallocates O(log n) times.
class TStringBuffer {
public:
  static constexpr std::int32_t GrowthStep = 1024;
  static constexpr std::int32_t MinCapacity = 2;

  // Capacities below MinCapacity are raised to it, so the invariant holds.
  explicit TStringBuffer(std::int32_t initialCapacity);

  void AppendChar(char c) {
    Storage[FPosition - 1] = static_cast<char8_t>(c);
    if (++FPosition == FCapacity) Grow();
  }
  void AppendString(std::string_view s);

  // A copy of the text held; the buffer stays usable.
  std::string GetText() const {
    return std::string(reinterpret_cast<const char*>(Storage.get()), static_cast<std::size_t>(FPosition - 1));
  }
  std::int32_t Length() const { return FPosition - 1; }

  std::int32_t Capacity() const { return FCapacity; }
  std::int32_t Position() const { return FPosition; }

private:
  void Grow();
  void Reserve(std::int32_t capacity);

  // StorageSize bytes, StorageSize >= FCapacity. Held as char8_t, which
  // unlike char does not alias other objects, so the compiler may keep
  // FPosition in a register across a run of AppendChar calls.
  std::unique_ptr<char8_t[]> Storage;
  std::int32_t StorageSize;
  std::int32_t FCapacity;
  std::int32_t FPosition = 1;
};

}  // namespace icxml
