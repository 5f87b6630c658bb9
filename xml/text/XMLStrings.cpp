/*
 * Provides byte-oriented string helpers for XML text: comparison, trimming, name tests, escaping,
 * hex conversion and the growth of a string buffer. Case folding in the default operations touches
 * only a to z, so the bytes of multi-byte UTF-8 characters compare by value. The basic operations
 * are reached through global function pointers, and the token walk trims through one of them, so
 * replacing TrimFunc also changes what IsNames and IsNmtokens accept. The buffer methods share a
 * 1-based write position, a nominal capacity that rises in fixed steps and a separately tracked
 * allocation that may be larger.
 */
#include "xml/text/XMLStrings.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace icxml {

namespace {
// Where char is signed, bytes from 0x80 up are negative; without this cast they would sort before
// ASCII and be trimmed as blanks.
inline unsigned char Byte(char c) { return static_cast<unsigned char>(c); }

inline unsigned char FoldAscii(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - ('a' - 'A')) : c;
}

// Only the sign of the result has meaning: "a" against "c" gives -2, while "ab" against "abc" runs
// out of shared bytes and gives -1.
template <class Fold>
int CompareBytes(const std::string& a, const std::string& b, Fold fold) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    int d = static_cast<int>(fold(Byte(a[i]))) - static_cast<int>(fold(Byte(b[i])));
    if (d != 0) return d;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// The token walk shared by IsNames and IsNmtokens.
bool IsTokenList(std::string_view s, std::vector<std::string>* tokens, bool (*test)(std::string_view)) {
  // Trimming strips every kind of blank at the ends, but only a space separates tokens inside; an
  // inner tab stays in its token and is left to test.
  std::string text = TrimFunc(std::string(s));
  bool ok = true;
  std::string token;
  for (char c : text) {
    if (c != ' ') {
      token += c;
    } else if (!token.empty()) {
      // After one failure test is no longer called, yet the remaining tokens are still collected.
      if (ok) ok = test(token);
      if (tokens) tokens->push_back(token);
      token.clear();
    }
  }
  // The last token has no space after it and is tested here, before the move below empties it.
  // Blank input arrives with an empty token, which IsName and IsNmtoken refuse, so the result is
  // false and tokens receives one "".
  bool result = ok && test(token);
  if (tokens) tokens->push_back(std::move(token));
  return result;
}
}  // namespace

// --- texts a word at a time -------------------------------------------------

bool SameTextByWords(std::string_view a, std::string_view b) noexcept {
  // Eight bytes at a time, the last word overlapping the one before.
  const std::size_t n = a.size();
  // Both texts must have the same length, at least 8: b's size is not looked at, and n - 8 below
  // would wrap around for less.
  std::uint64_t x, y;
  for (std::size_t at = 0; at + 8 < n; at += 8) {
    std::memcpy(&x, a.data() + at, 8);
    std::memcpy(&y, b.data() + at, 8);
    if (x != y && FoldedWord(x) != FoldedWord(y)) return false;
  }
  // For n = 13 the loop compares bytes 0 to 7 and this word bytes 5 to 12; for n = 16 it is
  // exactly the second word.
  std::memcpy(&x, a.data() + n - 8, 8);
  std::memcpy(&y, b.data() + n - 8, 8);
  return x == y || FoldedWord(x) == FoldedWord(y);
}

// The folding must stay the one SameTextByWords uses, or names equal there could hash differently.
std::size_t FoldedHashByWords(std::string_view name) noexcept {
  return static_cast<std::size_t>(HashOfWords(name, [](std::uint64_t word) { return FoldedWord(word); }));
}

// --- string operation table --------------------------------------------------

int DefaultLength(const std::string& s) { return static_cast<int>(s.size()); }

int DefaultCompareStr(const std::string& a, const std::string& b) {
  return CompareBytes(a, b, [](unsigned char c) { return c; });
}

int DefaultCompareText(const std::string& a, const std::string& b) { return CompareBytes(a, b, FoldAscii); }

std::string DefaultTrim(const std::string& s) {
  std::size_t first = 0, last = s.size();
  while (first < last && Byte(s[first]) <= 32) ++first;
  while (last > first && Byte(s[last - 1]) <= 32) --last;
  return s.substr(first, last - first);
}

char DefaultChr(int code) { return static_cast<char>(static_cast<unsigned char>(code & 0xFF)); }

char* DefaultStrCopy(char* dest, const char* source) { return std::strcpy(dest, source); }

char DefaultUpCase(char c) { return static_cast<char>(FoldAscii(Byte(c))); }

TLengthFunc LengthFunc = &DefaultLength;
TCompareFunc CompareStrFunc = &DefaultCompareStr;
TCompareFunc CompareTextFunc = &DefaultCompareText;
TTrimFunc TrimFunc = &DefaultTrim;
TChrFunc ChrFunc = &DefaultChr;
TStrCopyFunc StrCopyFunc = &DefaultStrCopy;
TUpCaseFunc UpCaseFunc = &DefaultUpCase;

// Must name the same defaults as the initializers above; an operation left out here would keep its
// replacement.
void InstallDefaultStringOperations() {
  LengthFunc = &DefaultLength;
  CompareStrFunc = &DefaultCompareStr;
  CompareTextFunc = &DefaultCompareText;
  TrimFunc = &DefaultTrim;
  ChrFunc = &DefaultChr;
  StrCopyFunc = &DefaultStrCopy;
  UpCaseFunc = &DefaultUpCase;
}

// --- name validators ---------------------------------------------------------

bool IsName(std::string_view s) {
  if (s.empty() || !IsNameStartChar(s[0])) return false;
  return std::all_of(s.begin() + 1, s.end(), IsNameChar);
}

// all_of is true for an empty range, hence the separate test.
bool IsNmtoken(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), IsNameChar); }

bool IsNames(std::string_view s, std::vector<std::string>* tokens) { return IsTokenList(s, tokens, IsName); }

bool IsNmtokens(std::string_view s, std::vector<std::string>* tokens) {
  return IsTokenList(s, tokens, IsNmtoken);
}

bool IsPITarget(std::string_view s) {
  if (TrimsToEmpty(s)) return false;
  // The whole target is compared, so a longer name such as xml-stylesheet goes on to IsName.
  if (TextEquals(s, "XML")) return false;
  return IsName(s);
}

bool IsVersionOne(std::string_view s) {
  // At least one digit must follow the dot: "1." is refused, "1.0" and "1.10" pass.
  if (s.size() < 3 || s.substr(0, 2) != "1.") return false;
  for (char c : s.substr(2))
    if (c < '0' || c > '9') return false;
  return true;
}

// --- escaping and formatting -------------------------------------------------

std::string CharEntity(char c) {
  switch (c) {
    case '"': return "&quot;";
    case '&': return "&amp;";
    case '\'': return "&apos;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    default: return std::string();
  }
}

// Existing entities are not recognised: escaping "&" in "&lt;" gives "&amp;lt;".
std::string EscapeChar(const std::string& s, char ch) {
  std::string entity = CharEntity(ch);
  if (entity.empty()) return s;
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == ch)
      out += entity;
    else
      out += c;
  }
  return out;
}

std::string EscapeText(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    // IsSpecialChar may accept only characters CharEntity has a case for; any other would vanish
    // from the output.
    if (IsSpecialChar(c))
      out += CharEntity(c);
    else
      out += c;
  }
  return out;
}

// A negative count cast to size_t would ask for a huge string.
std::string Indent(int count) { return count > 0 ? std::string(static_cast<std::size_t>(count), ' ') : std::string(); }

std::int32_t HexToInt(const std::string& s) {
  // Only weights up to 16^7 fit in 32 bits; from the ninth digit from the
  // right on, a digit adds nothing.
  constexpr std::size_t MaxDigits = 8;
  // Unsigned arithmetic lets eight digits fill all 32 bits: "FFFFFFFF" comes back as -1, and "1A"
  // as 10 + 16 = 26.
  std::uint32_t sum = 0;
  std::uint32_t weight = 1;
  std::size_t n = s.size();
  for (std::size_t k = 1; k <= n && k <= MaxDigits; ++k) {
    unsigned char c = Byte(s[n - k]);
    std::int32_t digit;
    if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else
      digit = static_cast<std::int32_t>(c) - '0';
    sum += static_cast<std::uint32_t>(digit) * weight;
    weight <<= 4;
  }
  return static_cast<std::int32_t>(sum);
}

// --- TStringBuffer -----------------------------------------------------------

namespace {
// Position and Capacity are 32-bit; a text that would pass that is refused
// rather than wrapped around.
constexpr std::int32_t MaxCapacity = INT32_MAX;
constexpr const char* TooLongMessage = "Text too long for a string buffer.";
}  // namespace

TStringBuffer::TStringBuffer(std::int32_t initialCapacity)
    : Storage(std::make_unique_for_overwrite<char8_t[]>(static_cast<std::size_t>(std::max(initialCapacity, MinCapacity)))),
      StorageSize(std::max(initialCapacity, MinCapacity)),
      FCapacity(StorageSize) {}

// Makes the storage hold at least capacity bytes, growing it geometrically
// so that the copies add up to O(n) for n characters appended.
void TStringBuffer::Reserve(std::int32_t capacity) {
  if (capacity <= StorageSize) return;
  std::int64_t size = std::max<std::int64_t>(capacity, std::int64_t{StorageSize} * 2);
  // Doubling is done in 64 bits and then capped; the cap still covers the request, which is itself
  // a 32-bit value.
  size = std::min<std::int64_t>(size, MaxCapacity);
  auto bigger = std::make_unique_for_overwrite<char8_t[]>(static_cast<std::size_t>(size));
  // FPosition is the 1-based place of the next character, so FPosition - 1 bytes are in use.
  std::memcpy(bigger.get(), Storage.get(), static_cast<std::size_t>(FPosition - 1));
  Storage = std::move(bigger);
  StorageSize = static_cast<std::int32_t>(size);
}

void TStringBuffer::Grow() {
  // Compared by subtraction, because the sum itself could overflow.
  if (FCapacity > MaxCapacity - GrowthStep) throw std::length_error(TooLongMessage);
  FCapacity += GrowthStep;
  Reserve(FCapacity);
}

void TStringBuffer::AppendString(std::string_view s) {
  if (s.empty()) return;
  // Keeping a whole GrowthStep free below the maximum means rounding the capacity up cannot
  // overflow either.
  if (static_cast<std::int64_t>(s.size()) > std::int64_t{MaxCapacity} - GrowthStep - FPosition)
    throw std::length_error(TooLongMessage);
  std::int32_t n = static_cast<std::int32_t>(s.size());
  std::int32_t newPosition = FPosition + n;
  // The capacity that appending one character at a time would reach: the
  // first step of 1,024 above the final position.
  if (newPosition >= FCapacity) FCapacity += ((newPosition - FCapacity) / GrowthStep + 1) * GrowthStep;
  // From a capacity of 4096, a newPosition of 6000 adds (1904 / 1024 + 1) * 1024 = 2048, giving
  // 6144. s must not view this buffer's own storage, which may be released here before the copy.
  Reserve(FCapacity);
  std::memcpy(Storage.get() + FPosition - 1, s.data(), s.size());
  FPosition = newPosition;
}

}  // namespace icxml
