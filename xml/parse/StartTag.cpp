// Reading a tag (start or end) in one piece.
//
// A tag is read from contiguous text: the input buffer itself when the
// whole tag lies in the part held in memory, else a copy of the tag taken
// character by character. Either way one scanner reads it, and a fault is
// reported by the lexer's tokens at the place where the tag went wrong, so
// the messages are those of every other construct.
#include "xml/parse/Lexer.h"

#include "rtl/Format.h"
#include "xml/text/InputBuffer.h"
#include "xml/text/XMLStrings.h"

namespace icxml {

namespace {

// Bytes after a copied tag that the block scans may read.
constexpr std::size_t CopySlack = TInputBuffer::ScanSlack;

// How a scan of a tag ended.
enum class TTagEnd { Complete, RunsOut, Faulty };

struct TTagScan {
  TTagEnd End = TTagEnd::Complete;
  std::size_t Length = 0;         // Complete: the tag's bytes; else where it stopped
  std::int32_t LineFeeds = 0;     // line feeds before that place
  const char* Message = nullptr;  // Faulty: the message, or null for the token found there
  std::string_view Offending;     // Faulty with a message: the text it names

  // The scan of the text from start, ended at at.
  TTagScan Stop(const char* start, TTagEnd end, const char* at, const char* message = nullptr,
                std::string_view offending = {}) {
    End = end;
    Length = static_cast<std::size_t>(at - start);
    Message = message;
    Offending = offending;
    return *this;
  }
};

const char* SkipTagSpace(const char* p, std::int32_t& lineFeeds) {
  for (;; ++p) {
    const char c = *p;
    if (c == '\n')
      ++lineFeeds;
    else if (c != ' ' && c != '\t' && c != '\r')
      return p;
  }
}

const char* SkipNameChars(const char* p) {
  while (IsNameChar(*p)) ++p;  // the 0 that ends the text is no name character
  return p;
}

// The column of p in the tag text from s, whose "<" (just before s) is at
// column: counted from the last line feed between them, if any.
std::int32_t ColumnInTag(const char* s, const char* p, std::int32_t column, bool lineFeedBefore) {
  if (column == 0) return 0;  // not read from the document's buffer
  if (!lineFeedBefore) return column + 1 + static_cast<std::int32_t>(p - s);
  const char* lineStart = p;
  while (lineStart[-1] != '\n') --lineStart;
  return static_cast<std::int32_t>(p - lineStart) + 1;
}

// Scans the tag from s, the byte after "<", up to the 0 that ends the text:
// the name, then attributes of the form name = "value" and ">" or "/>",
// white space allowed between any two of these parts.
[[gnu::always_inline]] inline TTagScan ScanStartTagText(const char* s, std::int32_t line, TStartTag& tag) {
  TTagScan scan;
  std::int32_t& feeds = scan.LineFeeds;
  tag.Attributes.clear();
  tag.Empty = false;
  const char* p = SkipTagSpace(s, feeds);
  if (*p == 0) return scan.Stop(s, TTagEnd::RunsOut, p);
  if (tag.Strict && p != s) return scan.Stop(s, TTagEnd::Faulty, p, msg::SpaceAfterTagOpen, "<");
  if (!IsNameStartChar(*p)) return scan.Stop(s, TTagEnd::Faulty, p);
  const char* q = SkipNameChars(p + 1);
  tag.Name = std::string_view(p, static_cast<std::size_t>(q - p));
  tag.Line = line + feeds;
  if (*q == '>') return scan.Stop(s, TTagEnd::Complete, q + 1);  // most often a bare name
  for (p = q;;) {
    const char* const afterValue = p;
    if (*p == ' ' && IsNameStartChar(p[1]))
      ++p;  // most often one space before the next name
    else
      p = SkipTagSpace(p, feeds);
    switch (*p) {
      case 0: return scan.Stop(s, TTagEnd::RunsOut, p);
      case '>': return scan.Stop(s, TTagEnd::Complete, p + 1);
      case '/':
        if (p[1] == 0) return scan.Stop(s, TTagEnd::RunsOut, p);
        if (p[1] != '>') return scan.Stop(s, TTagEnd::Faulty, p + 2, msg::IllegalSlash);
        tag.Empty = true;
        return scan.Stop(s, TTagEnd::Complete, p + 2);
      default: break;
    }
    if (!IsNameStartChar(*p)) return scan.Stop(s, TTagEnd::Faulty, p);
    const char* name = p;
    p = SkipNameChars(p + 1);
    const std::string_view attributeName(name, static_cast<std::size_t>(p - name));
    if (tag.Strict && name == afterValue && *p != 0)
      return scan.Stop(s, TTagEnd::Faulty, name, msg::AttributeSpace, attributeName);
    const TSourcePosition attributePlace{line + feeds, ColumnInTag(s, name, tag.Column, feeds != 0)};
    // Most often "=" and the quote follow the name at once.
    if (*p != '=') {
      p = SkipTagSpace(p, feeds);
      if (*p == 0) return scan.Stop(s, TTagEnd::RunsOut, p);
      if (*p != '=') return scan.Stop(s, TTagEnd::Faulty, p);
    }
    ++p;
    if (*p != '"' && *p != '\'') {
      p = SkipTagSpace(p, feeds);
      if (*p == 0) return scan.Stop(s, TTagEnd::RunsOut, p);
    }
    const char quote = *p;
    if (quote != '"' && quote != '\'') return scan.Stop(s, TTagEnd::Faulty, p + 1, msg::AttributeValueRequired);
    const TValueRun run = ScanAttributeValue(p + 1, quote);
    if (p[1 + run.Length] == 0) return scan.Stop(s, TTagEnd::RunsOut, p);
    // A value with a control character is never as written, so only
    // those are searched in the strict reading.
    if (tag.Strict && !run.AsWritten) {
      for (const char* c = p + 1; c != p + 1 + run.Length; ++c)
        if (!IsXMLChar(*c)) return scan.Stop(s, TTagEnd::Faulty, c, msg::AttributeControlCharacter, attributeName);
    }
    tag.Attributes.push_back({attributeName, std::string_view(p + 1, run.Length), attributePlace, run.AsWritten});
    feeds += run.LineFeeds;
    p += run.Length + 2;
  }
}

// Scans an end tag from s, the byte after "</": its name, if any, and ">",
// white space allowed around the name.
[[gnu::always_inline]] inline TTagScan ScanEndTagText(const char* s, std::int32_t, TEndTag& tag) {
  TTagScan scan;
  std::int32_t& feeds = scan.LineFeeds;
  // Most often the tag is the open element's name and ">" exactly; the
  // bytes are compared one by one, so the 0 after the text stops the
  // comparison.
  const std::string_view open = tag.OpenName;
  std::size_t i = 0;
  while (i < open.size() && s[i] == open[i]) ++i;
  if (i == open.size() && s[i] == '>') {
    tag.Name = std::string_view(s, i);
    tag.NamesOpen = true;
    return scan.Stop(s, TTagEnd::Complete, s + i + 1);
  }
  tag.Name = std::string_view();
  tag.NamesOpen = false;
  const char* p = SkipTagSpace(s, feeds);
  if (tag.Strict && p != s && *p != 0) return scan.Stop(s, TTagEnd::Faulty, p, msg::SpaceAfterTagOpen, "</");
  if (IsNameStartChar(*p)) {
    const char* q = SkipNameChars(p + 1);
    tag.Name = std::string_view(p, static_cast<std::size_t>(q - p));
    tag.NamesOpen = tag.Name == open;
    p = SkipTagSpace(q, feeds);
  } else if (*p != 0 && tag.NameRequired) {
    return scan.Stop(s, TTagEnd::Faulty, p);
  }
  if (*p == 0) return scan.Stop(s, TTagEnd::RunsOut, p);
  if (*p != '>') return scan.Stop(s, TTagEnd::Faulty, p);
  return scan.Stop(s, TTagEnd::Complete, p + 1);
}

}  // namespace

// Reads the tag with scanText. Returns null when it is whole; else the
// input is left at the fault and the result is its message, "" for the
// token found there.
template <class Tag, class Scan>
const char* TLexAnalyzer::ReadTag(Tag& tag, Scan scanText) {
  TTagScan scan;
  if (Input->Direct()) {
    const char* s = Input->Peek();
    scan = scanText(s, Line, tag);
    if (scan.End != TTagEnd::RunsOut) {
      // Up to the end of the tag, or to the fault, which is read again.
      Input->Advance(static_cast<std::int32_t>(scan.Length));
      Line += scan.LineFeeds;
      if (scan.End == TTagEnd::Faulty) {
        ScanFaultText.assign(scan.Offending);
        return scan.Message ? scan.Message : "";
      }
      return nullptr;
    }
  }
  // The tag runs past the bytes in memory (or the input is not the buffer's
  // alone): a copy up to its ">", quoted text skipped, or to the end of input.
  TagCopy.clear();
  for (char quote = 0;;) {
    const char c = NextChar();
    TagCopy.push_back(c);
    if (c == 0) break;
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      break;
    }
  }
  const std::size_t copied = TagCopy.size();
  TagCopy.append(CopySlack + 1, '\0');
  scan = scanText(TagCopy.data(), Line, tag);
  Line += scan.LineFeeds;
  if (scan.End == TTagEnd::Complete) return nullptr;
  ScanFaultText.assign(scan.Offending);
  // A fault, or the end of input inside the tag: what follows it goes back.
  if (scan.Length < copied) UnreadChars(std::string_view(TagCopy.data() + scan.Length, copied - scan.Length));
  return scan.Message ? scan.Message : "";
}

void TLexAnalyzer::ReadStartTag(TStartTag& tag) {
  auto scan = [](const char* s, std::int32_t line, TStartTag& t) { return ScanStartTagText(s, line, t); };
  if (const char* fault = ReadTag(tag, scan)) FailAtScanFault(fault);
}

const char* TLexAnalyzer::ReadEndTag(TEndTag& tag) {
  auto scan = [](const char* s, std::int32_t line, TEndTag& t) { return ScanEndTagText(s, line, t); };
  return ReadTag(tag, scan);
}

void TLexAnalyzer::FailAtScanFault(const char* message) {
  if (*message) Fail(rtl::Format(message, {ScanFaultText}));
  NextToken();
  FailUnexpectedToken();
}

}  // namespace icxml
