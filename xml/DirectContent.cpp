// The direct road through element content.
//
// Most of a document is plain start tags, end tags and character data. Read
// token by token, each of them costs several scans, symbol-table lookups and
// copies; here they are read straight from the input buffer, and the
// handlers receive exactly the calls, with the same line numbers, that the
// token road would make.
//
// Only plain forms are read this way. At anything else (a comment, a PI, a
// CDATA section, a tag of an unusual or malformed shape, a construct that
// runs past the part of the input held in memory) the direct road stops at
// the start of that construct and the token road reads it as it always
// does, errors included. Nothing is handed to a handler before the whole
// construct has been seen, so stopping never leaves half a construct read.
// What is read here goes to the parser's node makers directly, as the
// handlers would pass it on.
#include "xml/Attr.h"
#include "xml/Document.h"
#include "xml/InputBuffer.h"
#include "xml/Node.h"
#include "xml/XMLParser.h"
#include "xml/XMLStrings.h"

namespace icxml {

namespace {

// Skips the white space the token road skips between the tokens of a tag,
// counting line feeds.
const char* SkipTagSpace(const char* p, std::int32_t& line) {
  for (;; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c > ' ') return p;  // most often there is nothing to skip
    if (c == '\n')
      ++line;
    else if (c != ' ' && c != '\t' && c != '\r')
      return p;
  }
}

const char* SkipNameChars(const char* p) {
  while (IsNameChar(*p)) ++p;  // the 0 that ends the run is no name character
  return p;
}

// Equality of two short texts (names) without a library call.
bool SameBytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// True when no two of the names are the same as attribute lookups compare
// them (ASCII case ignored); false when that comparison has been replaced.
template <class Attributes>
bool DistinctNames(const Attributes& attributes) {
  if (CompareTextFunc != &DefaultCompareText) return false;
  // Names whose first letters differ (case ignored) differ; most tags
  // need no more than that.
  std::uint64_t firsts = 0;
  bool shared = false;
  for (const auto& a : attributes) {
    unsigned char first = static_cast<unsigned char>(a.Name[0]);
    if (first >= 'a' && first <= 'z') first = static_cast<unsigned char>(first - 32);
    const std::uint64_t bit = std::uint64_t{1} << (first & 63);
    shared = shared || (firsts & bit) != 0;
    firsts |= bit;
  }
  if (!shared) return true;
  for (std::size_t i = 1; i < attributes.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (SameText(attributes[i].Name, attributes[j].Name)) return false;
  return true;
}

}  // namespace

// An end tag from the byte after "</": the name of the open element and
// ">". Returns the byte after the tag, or null, having handed nothing on,
// for any other shape (a mismatch included: the token road reports it).
const char* TIcXMLParser::ReadDirectEndTag(const char* s, std::int32_t& line) {
  if (OpenElements() == 0) return nullptr;
  // Most often the tag is exactly the open element's name and ">". The
  // bytes are compared one by one, so the 0 after the bytes in memory
  // stops the comparison.
  const std::string& open = Stack->Top()->NodeName();
  std::size_t i = 0;
  while (i < open.size() && s[i] == open[i]) ++i;
  if (i == open.size() && s[i] == '>') {
    Stack->Pop();
    return s + i + 1;
  }
  std::int32_t l = line;
  s = SkipTagSpace(s, l);
  if (!IsNameStartChar(*s)) return nullptr;
  const char* q = SkipNameChars(s + 1);
  const std::string_view name(s, static_cast<std::size_t>(q - s));
  q = SkipTagSpace(q, l);
  if (*q != '>' || !SameBytes(name, Stack->Top()->NodeName())) return nullptr;
  Stack->Pop();
  line = l;
  return q + 1;
}

TIcXMLParser::TDirectRead TIcXMLParser::ReadDirect(bool fromStartTag) {
  const char* const base = Input->Peek();
  const char* tag = base;  // the byte after "<" or "</"
  bool endTag = Token->Code == tkEndTagStart;
  const char* p = nullptr;  // where the token road resumes; null while nothing has been read
  std::int32_t line = Line;  // the line of p (of tag while nothing has been read)
  bool closed = false;
  for (;;) {
    const char* after;
    if (endTag) {
      after = ReadDirectEndTag(tag, line);
    } else {
      // Most start tags are a bare name and ">": those are read here, the
      // rest with their attributes by ReadDirectStartTag.
      after = nullptr;
      if (IsNameStartChar(*tag)) {
        const char* q = SkipNameChars(tag + 1);
        if (*q == '>' && static_cast<std::int64_t>(Stack->Size()) < MaxDepth) {
          Line = line;
          OpenElement(std::string_view(tag, static_cast<std::size_t>(q - tag)), true);
          after = q + 1;
        }
      }
      if (!after) after = ReadDirectStartTag(tag, line);
    }
    if (!after) break;
    p = after;
    if (fromStartTag && OpenElements() == 0) {
      closed = true;
      break;
    }
    if (*p != '<') {
      // Character data runs to the next "<"; a run that meets the end of
      // the bytes in memory is left whole to the token road.
      if (!IsCharDataChar(*p)) break;
      TByteRun run = ScanBufferRun(p, '<', '&');
      const bool references = p[run.Length] == '&';
      if (references) {
        const TByteRun rest = ScanBufferRun(p + run.Length, '<', '<');
        run = {run.Length + rest.Length, run.LineFeeds + rest.LineFeeds};
      }
      const char* q = p + run.Length;
      if (*q == 0) break;
      // The token road hands text on only once it has read the token after
      // it; markup other than a tag is left to it together with the text,
      // so that an error in either is met in the same order.
      if (q[1] != '/' && !IsNameStartChar(q[1])) break;
      Line = line + run.LineFeeds;
      AddCharacterData(std::string_view(p, static_cast<std::size_t>(q - p)), references);
      line = Line;
      p = q;
    }
    if (p[1] == '/') {
      endTag = true;
      tag = p + 2;
    } else if (IsNameStartChar(p[1])) {
      endTag = false;
      tag = p + 1;
    } else {
      break;
    }
  }
  if (!p) return TDirectRead::Nothing;
  // The token road goes on from p as it does after the ">" of a tag.
  Input->Advance(static_cast<std::int32_t>(p - base));
  Line = line;
  *Token = TSTEntry{SymTab->TextOf(SymTab->Lookup(">")), tkTagEnd, -1};
  InContent = true;
  NextToken();
  return closed ? TDirectRead::DocumentClosed : TDirectRead::Resumed;
}

// A start tag from the byte after "<": the name, then attributes of the form
// name = "value" (white space around "=" and between attributes optional,
// as on the token road), then ">" or "/>". Returns the byte after the tag,
// or null, having handed nothing on, for any other shape.
const char* TIcXMLParser::ReadDirectStartTag(const char* s, std::int32_t& line) {
  if (!IsNameStartChar(*s)) return nullptr;
  const char* q = SkipNameChars(s + 1);
  const std::string_view name(s, static_cast<std::size_t>(q - s));
  std::int32_t l = line;
  q = SkipTagSpace(q, l);
  const std::int32_t elementLine = l;  // the token road has read the token after the name
  DirectAttributes.clear();
  bool empty = false;
  for (;;) {
    if (*q == '>') {
      ++q;
      break;
    }
    if (*q == '/') {
      if (q[1] != '>') return nullptr;
      q += 2;
      empty = true;
      break;
    }
    if (!IsNameStartChar(*q)) return nullptr;
    const char* n = q;
    q = SkipNameChars(q + 1);
    const std::string_view attrName(n, static_cast<std::size_t>(q - n));
    q = SkipTagSpace(q, l);
    if (*q != '=') return nullptr;
    q = SkipTagSpace(q + 1, l);
    const char quote = *q;
    if (quote != '"' && quote != '\'') return nullptr;
    const char* v = q + 1;
    const TValueRun run = ScanAttributeValue(v, quote);
    const char* e = v + run.Length;
    if (*e == 0) return nullptr;
    l += run.LineFeeds;
    q = SkipTagSpace(e + 1, l);
    DirectAttributes.push_back({attrName, std::string_view(v, run.Length), l, run.AsWritten});
  }
  if (static_cast<std::int64_t>(OpenElements()) + DepthBase + 1 > MaxDepth) return nullptr;

  Line = elementLine;
  OpenElement(name, true);
  if (DistinctNames(DirectAttributes)) {
    // The element is new, so none of them is there yet.
    auto* element = static_cast<TIcContainer*>(Stack->Top());
    TNodeArena* arena = Document->NodeArena();
    if (arena && TNodeArena::OfBlock(element) != arena) arena = nullptr;
    for (const TDirectAttribute& a : DirectAttributes) {
      Line = a.Line;
      if (a.AsWritten && arena)
        TIcXMLAttr::AppendAsWrittenInArena(*arena, *element, a.Name, a.Value);
      else if (a.AsWritten)
        element->AppendAttributeAsWritten(a.Name, a.Value, true);
      else
        element->AppendSourceAttribute(a.Name, a.Value, true);
    }
  } else {
    for (const TDirectAttribute& a : DirectAttributes) {
      Line = a.Line;
      AddAttribute(a.Name, a.Value, true);
    }
  }
  if (empty) Stack->Pop();
  line = l;
  return q;
}

}  // namespace icxml
