/*
 * Classifies characters, turns code points into bytes and back, and resolves encoding names. The
 * name that DeclaredEncoding finds can go to TTextEncoding::Named, whose result then steers Decode
 * and Append by its charset and, for a code page, its table. The UTF-8 scanners and the name check
 * build on DecodeUtf8, and the texts for references and messages on AppendHex. The parsing and
 * decoding functions report failure by their return value and leave the code argument as it was.
 */
#include "xml/text/Encodings.h"

#include <algorithm>

namespace icxml {

// ---------------------------------------------------------------------------
// Characters

bool IsXMLCharCode(std::uint32_t code) noexcept {
  return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
         (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code < CodeCeiling);
}

bool ParseCharCode(std::string_view text, std::uint32_t& code, bool hexWithCapital) noexcept {
  std::uint32_t base = 10;
  // Without hexWithCapital an "X" stays in the text and fails below as a decimal digit. The flag
  // governs the prefix only: the digits A to F may be capital either way.
  if (!text.empty() && (text[0] == 'x' || (hexWithCapital && text[0] == 'X'))) {
    base = 16;
    text.remove_prefix(1);
  }
  // Tested after the prefix is gone, so that "x" alone fails as well as an empty text.
  if (text.empty()) return false;
  std::uint32_t value = 0;
  for (char c : text) {
    std::uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return false;
    }
    // Clamping at each digit keeps the next step in range: 0x110000 * 16 + 15 is 0x110000F, well
    // within 32 bits. Once at the ceiling, value stays there, yet the remaining characters are
    // still checked.
    value = std::min(value * base + digit, CodeCeiling);
  }
  code = value;
  return true;
}

namespace {

// code in capital hexadecimal digits, at least minDigits of them.
void AppendHex(std::uint32_t code, std::size_t minDigits, std::string& out) {
  static constexpr char digits[] = "0123456789ABCDEF";
  // Eight digits hold any 32-bit code, so minDigits must not exceed 8. Digits are gathered lowest
  // first and copied out backwards: 0x41 with minDigits 4 is stored as 1, 4, 0, 0 and comes out as
  // "0041". The do loop gives code 0 its one digit.
  char text[8];
  std::size_t count = 0;
  do {
    text[count++] = digits[code & 15];
    code >>= 4;
  } while (code != 0 || count < minDigits);
  while (count > 0) out.push_back(text[--count]);
}

}  // namespace

void AppendCharReference(std::uint32_t code, std::string& out) {
  out += "&#x";
  AppendHex(code, 1, out);
  out += ';';
}

std::string CodePointName(std::uint32_t code) {
  std::string name = "U+";
  AppendHex(code, 4, name);
  return name;
}

bool IsNameStartCode(std::uint32_t code) noexcept {
  if (code < 0x80)
    return (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z') || code == '_' || code == ':';
  // The gaps are deliberate: 0xD7 and 0xF7, for example, are the multiplication and division
  // signs, which no name may hold.
  return (code >= 0xC0 && code <= 0xD6) || (code >= 0xD8 && code <= 0xF6) || (code >= 0xF8 && code <= 0x2FF) ||
         (code >= 0x370 && code <= 0x37D) || (code >= 0x37F && code <= 0x1FFF) || (code >= 0x200C && code <= 0x200D) ||
         (code >= 0x2070 && code <= 0x218F) || (code >= 0x2C00 && code <= 0x2FEF) ||
         (code >= 0x3001 && code <= 0xD7FF) || (code >= 0xF900 && code <= 0xFDCF) ||
         (code >= 0xFDF0 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0xEFFFF);
}

bool IsNameCode(std::uint32_t code) noexcept {
  return IsNameStartCode(code) || code == '-' || code == '.' || (code >= '0' && code <= '9') || code == 0xB7 ||
         (code >= 0x300 && code <= 0x36F) || (code >= 0x203F && code <= 0x2040);
}

// ---------------------------------------------------------------------------
// UTF-8

void AppendUtf8(std::uint32_t code, std::string& out) {
  auto byte = [&](std::uint32_t b) { out.push_back(static_cast<char>(static_cast<unsigned char>(b))); };
  if (code < 0x80) {
    byte(code);
  } else if (code < 0x800) {
    // The lead byte takes the bits above the low six: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29
    // = 0xA9.
    byte(0xC0 | (code >> 6));
    byte(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    // Three bytes carry 4, 6 and 6 bits: 0x20AC becomes 0xE2 0x82 0xAC.
    byte(0xE0 | (code >> 12));
    byte(0x80 | ((code >> 6) & 0x3F));
    byte(0x80 | (code & 0x3F));
  } else {
    byte(0xF0 | (code >> 18));
    byte(0x80 | ((code >> 12) & 0x3F));
    byte(0x80 | ((code >> 6) & 0x3F));
    byte(0x80 | (code & 0x3F));
  }
}

std::size_t DecodeUtf8(std::string_view text, std::uint32_t& code) noexcept {
  if (text.empty()) return 0;
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  std::size_t length;
  std::uint32_t value;
  std::uint32_t least;  // the smallest code of this length (shorter forms are overlong)
  // 0xC0 and 0xC1 could begin only overlong forms and 0xF5 upwards only codes past the last one,
  // so they fall through to the rejection, as do continuation bytes 0x80 to 0xBF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  // Must come before the loop, which reads length bytes without further bounds checks.
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) != 0x80) return 0;
    value = (value << 6) | (b & 0x3F);
  }
  // The lead byte alone cannot rule these out: 0xE0 0x80 0x80 yields 0, below 0x800, and 0xF4 0x90
  // 0x80 0x80 yields 0x110000.
  if (value < least || value >= CodeCeiling || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  code = value;
  return length;
}

std::size_t FirstMalformedUtf8(std::string_view text) noexcept {
  std::size_t i = 0;
  while (i < text.size()) {
    // ASCII runs, the common case, eight bytes at a time.
    while (i + 8 <= text.size()) {
      std::uint64_t word = 0;
      for (std::size_t k = 0; k < 8; ++k) word |= static_cast<std::uint64_t>(static_cast<unsigned char>(text[i + k])) << (8 * k);
      // A set top bit marks a non-ASCII byte somewhere in the word. The code below then advances
      // by one character, and the outer loop tries whole words again.
      if ((word & 0x8080808080808080ull) != 0) break;
      i += 8;
    }
    if (i == text.size()) break;
    std::uint32_t code;
    const std::size_t length = DecodeUtf8(text.substr(i), code);
    if (length == 0) return i;
    i += length;
  }
  return text.size();
}

std::string_view MalformedUtf8Bytes(std::string_view text) noexcept {
  // The first byte is taken whatever it is, so the result is empty only for empty text. For 0xC3
  // 0x28 it is 0xC3 alone, since 0x28 continues nothing.
  std::size_t shown = std::min<std::size_t>(text.size(), 1);
  while (shown < std::min<std::size_t>(text.size(), 4) && (static_cast<unsigned char>(text[shown]) & 0xC0) == 0x80)
    ++shown;
  return text.substr(0, shown);
}

std::string ByteList(std::string_view bytes) {
  std::string text;
  for (char c : bytes) {
    if (!text.empty()) text += ' ';
    text += "#x";
    // Without the cast to unsigned char, a signed char such as 0xC3 would widen to 0xFFFFFFC3 and
    // print eight digits.
    AppendHex(static_cast<unsigned char>(c), 2, text);
  }
  return text;
}

bool IsUtf8Name(std::string_view name) noexcept {
  for (std::size_t i = 0; i < name.size();) {
    std::uint32_t code;
    const std::size_t length = DecodeUtf8(name.substr(i), code);
    // Offset 0 takes the stricter test: "a9" is a name, "9a" is not.
    if (length == 0 || !(i == 0 ? IsNameStartCode(code) : IsNameCode(code))) return false;
    i += length;
  }
  return !name.empty();
}

// ---------------------------------------------------------------------------
// Encodings

namespace {

// A name as compared: letters and digits only, in small letters.
std::string Folded(std::string_view name) {
  std::string folded;
  for (char c : name) {
    if (c >= 'A' && c <= 'Z') folded.push_back(static_cast<char>(c - 'A' + 'a'));
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) folded.push_back(c);
  }
  return folded;
}

// The names must be given in folded form; one with a capital or a hyphen could never match.
bool IsOneOf(const std::string& folded, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), folded) != names.end();
}

}  // namespace

std::string_view DeclaredEncoding(std::string_view text) noexcept {
  // The white space is required so that "<?xml-stylesheet" is not taken for a declaration. The
  // size test guards the read of text[5].
  if (!text.starts_with("<?xml") || text.size() < 6 || !(text[5] == ' ' || text[5] == '\t' || text[5] == '\r' || text[5] == '\n'))
    return {};
  // Keeps the search out of the document's content. Without a "?>", find returns npos and the
  // whole text is searched.
  const std::string_view declaration = text.substr(0, text.find("?>"));
  std::size_t at = declaration.find("encoding");
  if (at == std::string_view::npos) return {};
  at += 8;
  auto skipSpace = [&] {
    while (at < declaration.size() && (declaration[at] == ' ' || declaration[at] == '\t' || declaration[at] == '\r' || declaration[at] == '\n')) ++at;
  };
  skipSpace();
  if (at >= declaration.size() || declaration[at] != '=') return {};
  ++at;
  skipSpace();
  if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\'')) return {};
  // The closing quote must be the same character as the opening one. The result is a view into
  // text and lives no longer than its bytes.
  const std::size_t end = declaration.find(declaration[at], at + 1);
  if (end == std::string_view::npos) return {};
  return declaration.substr(at + 1, end - at - 1);
}

TTextEncoding TTextEncoding::Named(std::string_view name) {
  TTextEncoding encoding;
  const std::string folded = Folded(name);
  if (folded.empty() || folded == "utf8") {
    encoding.FCharset = TCharset::Utf8;
  } else if (IsOneOf(folded, {"iso88591", "latin1", "l1", "isoir100", "cp819", "ibm819"})) {
    encoding.FCharset = TCharset::Latin1;
  } else if (IsOneOf(folded, {"usascii", "ascii", "ansix341968", "iso646us", "us"})) {
    encoding.FCharset = TCharset::Ascii;
  } else {
    // Stands unless a table entry matches below; Page then stays null.
    encoding.FCharset = TCharset::Unknown;
    // Code pages also go by "cp" and their number ("cp1252", "cp437").
    const std::string number = folded.starts_with("cp") ? folded.substr(2) : std::string();
    for (std::size_t i = 0; i < detail::CodePageCount; ++i) {
      const std::string page = Folded(detail::CodePages[i].Name);
      // "cp1252" leaves "1252", which is tried as "windows1252" and "ibm1252". The first matching
      // entry in table order wins.
      const bool aliased = !number.empty() && (page == "windows" + number || page == "ibm" + number);
      if (page == folded || aliased) {
        encoding.FCharset = TCharset::CodePage;
        // Points into the table itself, so encodings naming the same page compare equal by
        // pointer.
        encoding.Page = &detail::CodePages[i];
        break;
      }
    }
  }
  return encoding;
}

bool TTextEncoding::Append(std::uint32_t code, std::string& out) const {
  // ASCII passes through under every charset, even an unknown one.
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
    return true;
  }
  switch (FCharset) {
    case TCharset::Utf8:
      AppendUtf8(code, out);
      return true;
    case TCharset::Latin1:
      if (code > 0xFF) return false;
      out.push_back(static_cast<char>(static_cast<unsigned char>(code)));
      return true;
    case TCharset::CodePage:
      // The inverse of the table lookup in Decode. Entries of 0 never match, because code is at
      // least 0x80 here, and neither does a code above 0xFFFF, as entries are 16 bits wide.
      for (std::size_t i = 0; i < 128; ++i)
        if (Page->High[i] == code) {
          out.push_back(static_cast<char>(static_cast<unsigned char>(0x80 + i)));
          return true;
        }
      return false;
    case TCharset::Ascii:
    case TCharset::Unknown:
      return false;
  }
  return false;
}

std::string_view TTextEncoding::Name() const noexcept {
  switch (FCharset) {
    case TCharset::Utf8: return "UTF-8";
    case TCharset::Latin1: return "ISO-8859-1";
    case TCharset::Ascii: return "US-ASCII";
    // Page is set whenever Named chooses CodePage, so it is not null here.
    case TCharset::CodePage: return Page->Name;
    case TCharset::Unknown: return {};
  }
  return {};
}

std::size_t TTextEncoding::Decode(std::string_view text, std::uint32_t& code) const noexcept {
  if (text.empty()) return 0;
  const auto byte = static_cast<unsigned char>(text[0]);
  if (byte < 0x80) {
    code = byte;
    return 1;
  }
  switch (FCharset) {
    case TCharset::Utf8: return DecodeUtf8(text, code);
    case TCharset::Latin1: code = byte; return 1;
    case TCharset::CodePage:
      // Checked before code is written, so a byte without a character leaves code alone.
      if (Page->High[byte - 0x80] == 0) return 0;
      code = Page->High[byte - 0x80];
      return 1;
    case TCharset::Ascii:
    case TCharset::Unknown: return 0;
  }
  return 0;
}

}  // namespace icxml
