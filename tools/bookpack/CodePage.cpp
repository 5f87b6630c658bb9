/*
 * Turns UTF-8 file names into the bytes of a one-byte Windows code page, and into a folded form
 * that is equal for names differing only in letter case. EncodeName passes ASCII through,
 * validates the rest with DecodeUtf8 and then calls the ToCodePage of the platform, Win32 or
 * iconv. FoldedName decodes, folds each code point and encodes it again.
 */
#include "CodePage.h"

#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace bookpack {

namespace {

bool IsAscii(std::string_view s) {
  // Read as unsigned char: where char is signed, bytes from 0x80 up would be negative and pass as
  // ASCII.
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// Decodes UTF-8 strictly (no overlong forms, no surrogates); false on a bad
// sequence.
bool DecodeUtf8(std::string_view s, std::u32string& out) {
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The top bits of the lead byte give the number of bytes that follow; a continuation byte in
    // lead position gives -1.
    const int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0 || i + extra >= s.size()) return false;
    // Keeps the payload bits of the lead byte. For C3 A9, 0xC3 & 0x1F is 3, and 3 << 6 | 0x29
    // gives 0xE9.
    char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      const unsigned char t = static_cast<unsigned char>(s[i + k]);
      if ((t >> 6) != 2) return false;
      cp = cp << 6 | (t & 0x3F);
    }
    // Smallest code point each length may carry. C0 AF decodes to 0x2F, below 0x80, and is refused
    // as overlong.
    static constexpr char32_t Least[] = {0, 0x80, 0x800, 0x10000};
    if (cp < Least[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    out += cp;
    i += 1 + extra;
  }
  return true;
}

void AppendUtf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

char32_t FoldCase(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;  // Latin-1
  if (c == 0xFF) return 0x178;
  // Latin Extended-A pairs capital and small letter as even and odd code
  // points, except in 0x139-0x148 and 0x179-0x17E, where the capital is odd.
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F) {
    const bool oddCapitals = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    // 0x101 is odd where capitals are even and becomes 0x100; 0x13A is even where capitals are odd
    // and becomes 0x139. Capitals stay.
    return (c % 2 == 0) == oddCapitals ? c - 1 : c;
  }
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;  // Greek
  // Subtracting 0x20 would miss the capital; this way both small sigmas fold to the same letter.
  if (c == 0x3C2) return 0x3A3;                                  // final sigma
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;                 // Cyrillic
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

#ifdef _WIN32
bool ToCodePage(std::string_view utf8, int codePage, std::string& out) {
  const int wide = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                                       nullptr, 0);
  std::wstring w(static_cast<std::size_t>(wide), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), w.data(), wide);
  BOOL lossy = FALSE;
  // Without WC_NO_BEST_FIT_CHARS a missing character could silently become a similar one, and the
  // stored name would differ from the real one.
  const int n = WideCharToMultiByte(static_cast<UINT>(codePage), WC_NO_BEST_FIT_CHARS, w.data(), wide, nullptr, 0,
                                    nullptr, &lossy);
  if (n <= 0 || lossy) return false;
  out.assign(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(static_cast<UINT>(codePage), WC_NO_BEST_FIT_CHARS, w.data(), wide, out.data(), n, nullptr,
                      &lossy);
  return !lossy;
}
#else
bool ToCodePage(std::string_view utf8, int codePage, std::string& out) {
  const std::string name = "CP" + std::to_string(codePage);
  iconv_t cd = iconv_open(name.c_str(), "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string in(utf8);
  out.assign(in.size(), '\0');  // one byte per character at most
  char* src = in.data();
  char* dst = out.data();
  std::size_t srcLeft = in.size(), dstLeft = out.size();
  // Success needs the whole name consumed. On failure out may hold a partial name, so callers must
  // go by the result.
  const bool ok = iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<std::size_t>(-1) && srcLeft == 0;
  iconv_close(cd);
  out.resize(out.size() - dstLeft);
  return ok;
}
#endif

}  // namespace

// In a two-byte page such as 932 the second byte of a character can be 0x5C, which would read as a
// folder separator.
bool IsSingleByteAnsiCodePage(int codePage) { return codePage == 874 || (codePage >= 1250 && codePage <= 1258); }

bool EncodeName(std::string_view utf8, int codePage, std::string& encoded, std::string& problem) {
  if (IsAscii(utf8)) {
    encoded = utf8;
    return true;
  }
  std::u32string codePoints;
  // Decoded only to validate: ToCodePage relies on well-formed input, and bad UTF-8 gets its own
  // message even without a code page.
  if (!DecodeUtf8(utf8, codePoints)) {
    problem = "the name is not valid UTF-8";
    return false;
  }
  if (codePage == 0) {
    problem = "a name with characters outside ASCII; give --codepage N (the Windows ANSI code page of the "
              "readers, e.g. 1252) to store it in that code page";
    return false;
  }
  if (!ToCodePage(utf8, codePage, encoded)) {
    problem = "a character that code page " + std::to_string(codePage) + " cannot hold";
    return false;
  }
  return true;
}

std::string FoldedName(std::string_view utf8) {
  std::u32string codePoints;
  // Undecodable names come back unchanged and so match only themselves.
  if (!DecodeUtf8(utf8, codePoints)) return std::string(utf8);
  std::string out;
  for (char32_t c : codePoints) AppendUtf8(c == '/' ? U'\\' : FoldCase(c), out);
  return out;
}

}  // namespace bookpack
