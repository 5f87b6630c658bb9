// The document-side writers: elements, attributes, character data and
// processing instructions. Line breaks go before tags; a tag that follows
// character data starts right after it, so mixed content stays on one line.
// Content the write's options keep as it stands gets no line breaks at all.
#include "xml/write/Writers.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "xml/model/CharacterData.h"
#include "xml/model/DTDModel.h"
#include "xml/model/Document.h"
#include "xml/model/ParseState.h"
#include "xml/model/ValueExpansion.h"
#include "xml/text/Errors.h"
#include "xml/model/Settings.h"
#include "xml/text/XMLStrings.h"
#include "rtl/Format.h"

namespace icxml {

namespace writer {

std::string_view LineBreakText(TWriteOptions::TLineBreak lineBreak) noexcept {
  return lineBreak == TWriteOptions::TLineBreak::Lf ? "\n" : "\r\n";
}

const TWriteOptions& OptionsOf(const rtl::TStream& stream) noexcept {
  static const TWriteOptions Defaults;
  const auto* buffer = dynamic_cast<const TWriteBuffer*>(&stream);
  return buffer ? buffer->Options() : Defaults;
}

std::string_view LineBreakOf(const rtl::TStream& stream) noexcept {
  return LineBreakText(OptionsOf(stream).LineBreak);
}

namespace {
// A line break and enough spaces for the usual indents, written as a prefix.
constexpr int SpacesChunk = 256;
const std::string CrLfSpaces = "\r\n" + std::string(SpacesChunk, ' ');
const std::string LfSpaces = "\n" + std::string(SpacesChunk, ' ');
}  // namespace

void PutNewLine(rtl::TStream& stream, int count) {
  if (count < 0) count = 0;
  const std::string_view lineBreak = LineBreakOf(stream);
  if (count <= SpacesChunk) {
    const std::string& prefix = lineBreak.size() == 1 ? LfSpaces : CrLfSpaces;
    Put(stream, std::string_view(prefix.data(), lineBreak.size() + static_cast<std::size_t>(count)));
    return;
  }
  Put(stream, std::string(lineBreak) + Indent(count));
}

void PutLineBreak(rtl::TStream& stream) { Put(stream, LineBreakOf(stream)); }

// ---------------------------------------------------------------------------
// Transcoding

namespace {

bool TakesReferences(TTextPlace place) {
  return place == TTextPlace::CharacterData || place == TTextPlace::AttributeValue ||
         place == TTextPlace::EntityValue;
}

// The place as an error names it: "the element name \"x\"" and the like.
// text is the piece being written; node the node it belongs to.
std::string PlaceText(const TIcXMLNode& node, std::string_view text, TTextPlace place) {
  const std::string name(node.NodeName());
  switch (place) {
    case TTextPlace::CharacterData: {
      const TIcXMLNode* parent = node.ParentNode();
      return parent && parent->NodeType() == ntElement
                 ? rtl::Format("character data in element \"%s\"", {parent->NodeName()})
                 : std::string("character data");
    }
    case TTextPlace::AttributeValue: return rtl::Format("the value of attribute \"%s\"", {name});
    case TTextPlace::EntityValue: return rtl::Format("the value of entity \"%s\"", {name});
    case TTextPlace::Name: {
      const TIcNodeType type = node.NodeType();
      const char* kind = type == ntElement                 ? "the element name"
                         : type == ntAttribute             ? "the attribute name"
                         : type == ntProcessingInstruction ? "the processing instruction target"
                                                           : "the name";
      return rtl::Format("%s \"%s\"", {kind, text});
    }
    case TTextPlace::Comment: return "a comment";
    case TTextPlace::Instruction: return rtl::Format("processing instruction \"%s\"", {name});
    case TTextPlace::CData: return "a CDATA section";
    case TTextPlace::Literal: return rtl::Format("the literal \"%s\"", {text});
  }
  return {};
}

}  // namespace

TTranscoder::TTranscoder(std::string_view target) : FTarget(TTextEncoding::Named(target)) {
  if (FTarget.Charset() == TCharset::Unknown) throw EIcXMLParserError(rtl::Format(msg::UnknownWriteEncoding, {target}));
}

const TTextEncoding& TTranscoder::SourceOf(const TIcXMLNode& node) {
  TIcXMLDocument* document = node.OwnerDocument();
  if (!SourceKnown || document != SourceDocument) {
    Source = EncodingOf(document);
    SourceDocument = document;
    SourceKnown = true;
  }
  return Source;
}

void TTranscoder::Append(const TIcXMLNode& node, std::string_view text, TTextPlace place, std::string& out,
                         std::int32_t linesBefore) {
  const TTextEncoding& source = SourceOf(node);
  for (std::size_t i = 0; i < text.size();) {
    // ASCII runs, the common case, stand for themselves.
    std::size_t run = i;
    while (run < text.size() && static_cast<unsigned char>(text[run]) < 0x80) ++run;
    out.append(text, i, run - i);
    i = run;
    if (i == text.size()) break;
    std::uint32_t code;
    const std::size_t length = source.Decode(text.substr(i), code);
    if (length == 0) {
      const std::string_view rest = text.substr(i);
      const std::string bytes = ByteList(source.IsUtf8() ? MalformedUtf8Bytes(rest) : rest.substr(0, 1));
      const TIcXMLDocument* document = node.OwnerDocument();
      const std::string sourceName =
          source.Charset() == TCharset::Unknown && document ? document->Encoding() : std::string(source.Name());
      Raise(node, linesBefore, text.substr(0, i),
            rtl::Format(msg::UnreadableBytes, {bytes, PlaceText(node, text, place), sourceName}));
    }
    if (!FTarget.Append(code, out)) {
      if (!TakesReferences(place))
        Raise(node, linesBefore, text.substr(0, i),
              rtl::Format(msg::UnwritableCharacter,
                          {CodePointName(code), PlaceText(node, text, place), FTarget.Name()}));
      AppendCharReference(code, out);
    }
    i += length;
  }
}

// The line is that of the nearest node read from markup, the node itself or
// one holding it; of the node itself, moved on by the line feeds of its text
// before the fault. The source is that of a declaration read from an
// external subset.
void TTranscoder::Raise(const TIcXMLNode& node, std::int32_t linesBefore, std::string_view before,
                        const std::string& message) const {
  std::int32_t line = node.SourcePosition().Line;
  if (line != 0) line += linesBefore + static_cast<std::int32_t>(std::count(before.begin(), before.end(), '\n'));
  std::string sourceName;
  const TIcXMLDocument* document = node.OwnerDocument();
  const TParseState* state = document ? document->ParseState() : nullptr;
  for (const TIcXMLNode* n = &node; n && (line == 0 || sourceName.empty()); n = n->ParentNode()) {
    if (line == 0) line = n->SourcePosition().Line;
    if (const std::string* source = state && sourceName.empty() ? state->DeclarationSource(document, n) : nullptr)
      sourceName = *source;
  }
  throw EIcXMLParserError(message, sourceName, line);
}

TTranscoder* TranscoderOf(rtl::TStream& stream) noexcept {
  auto* buffer = dynamic_cast<TWriteBuffer*>(&stream);
  return buffer ? buffer->Transcoder() : nullptr;
}

TTranscoder* TranscoderFor(rtl::TStream& stream, const TIcXMLNode& node, std::string_view text) {
  auto* buffer = dynamic_cast<TWriteBuffer*>(&stream);
  return buffer ? TranscoderFor(*buffer, node, text) : nullptr;
}

std::string Encoded(rtl::TStream& stream, const TIcXMLNode& node, std::string_view text, TTextPlace place) {
  TTranscoder* transcoder = TranscoderFor(stream, node, text);
  if (!transcoder) return std::string(text);
  std::string out;
  transcoder->Append(node, text, place, out);
  return out;
}

void PutEncoded(rtl::TStream& stream, const TIcXMLNode& node, std::string_view text, TTextPlace place) {
  TTranscoder* transcoder = TranscoderFor(stream, node, text);
  if (!transcoder) {
    Put(stream, text);
    return;
  }
  std::string out;
  transcoder->Append(node, text, place, out);
  Put(stream, out);
}

void PutTextDeclaration(rtl::TStream& stream) {
  const TTranscoder* transcoder = TranscoderOf(stream);
  if (!transcoder) return;
  Put(stream, "<?xml encoding=\"" + std::string(transcoder->Target().Name()) + "\"?>");
  PutLineBreak(stream);
}

TWriteBuffer::TWriteBuffer(rtl::TStream& target, const TWriteOptions& options)
    : Target(target),
      WriteOptions(options),
      FTranscoder(options.Encoding.empty() ? nullptr : std::make_unique<TTranscoder>(options.Encoding)),
      Data(new char[Capacity]) {}

std::int64_t TWriteBuffer::Write(const void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  if (count > Capacity - Used) {
    Flush();
    if (count >= Capacity) return Target.Write(buffer, count);
  }
  std::memcpy(Data.get() + Used, buffer, static_cast<std::size_t>(count));
  Used += count;
  return count;
}

void TWriteBuffer::Flush() {
  if (Used == 0) return;
  const std::int64_t count = Used;
  Used = 0;
  Target.Write(Data.get(), count);
}

std::int64_t TWriteBuffer::Read(void* buffer, std::int64_t count) {
  Flush();
  return Target.Read(buffer, count);
}

std::int64_t TWriteBuffer::Seek(std::int64_t offset, rtl::SeekOrigin origin) {
  Flush();
  return Target.Seek(offset, origin);
}

void TWriteBuffer::SetSize(std::int64_t newSize) {
  Flush();
  Target.SetSize(newSize);
}

std::int64_t TWriteBuffer::Size() {
  Flush();
  return Target.Size();
}

bool LastWasText(const TIcXMLDocument* document) noexcept { return document && document->LastWasText(); }

void SetLastWasText(TIcXMLDocument* document, bool value) noexcept {
  if (document) document->SetLastWasText(value);
}

bool FormatedOutput(const TIcXMLDocument* document) {
  if (!document) throw EIcXMLParserError(msg::ParserNotAssigned);
  return document->GetParser().FormatedOutput;
}

}  // namespace writer

using writer::Put;

namespace {

// What a byte of character data or of an attribute value becomes when it
// is written: itself, or an entity or character reference. Text escapes "&"
// and "<", and ">" where it would complete "]]>", which character data may
// not hold. An attribute value escapes "&", "<", the double quote that would
// end it, and tab, line feed and carriage return: a reader turns those into
// spaces when it normalises the value, so written as they are they would
// not read back the same (a value holds them only when character references
// put them there).
enum EscapeKind : std::uint8_t { ekPlain, ekAmp, ekLt, ekQuot, ekTab, ekLineFeed, ekReturn, ekGtAfterBrackets };
// Each text padded to 8 bytes, so that it can be copied with one 8-byte move.
struct EscapeText {
  char bytes[8];
  std::uint8_t size;
};
constexpr EscapeText EscapeTexts[] = {{"", 0},        {"&amp;", 5}, {"&lt;", 4}, {"&quot;", 6},
                                      {"&#9;", 4},    {"&#10;", 5}, {"&#13;", 5}, {"&gt;", 4}};
// The most bytes one escaped byte can take.
constexpr std::int64_t LongestEscape = 6;
// The fast writers below may store up to this many bytes past the end of
// what they write (whole 8- and 16-byte moves); they ask the buffer for
// that much more room than they use.
constexpr std::int64_t Slack = 16;

using EscapeTable = std::array<std::uint8_t, 256>;

constexpr EscapeTable MakeEscapeTable(bool attribute) {
  EscapeTable table{};
  table['&'] = ekAmp;
  table['<'] = ekLt;
  if (attribute) {
    table['"'] = ekQuot;
    table['\t'] = ekTab;
    table['\n'] = ekLineFeed;
    table['\r'] = ekReturn;
  } else {
    table['>'] = ekGtAfterBrackets;
  }
  return table;
}

constexpr EscapeTable TextEscapes = MakeEscapeTable(false);
constexpr EscapeTable AttributeEscapes = MakeEscapeTable(true);

EscapeKind EscapeOf(const EscapeTable& escapes, char c) {
  return static_cast<EscapeKind>(escapes[static_cast<unsigned char>(c)]);
}

// Copies count bytes and returns the end of the copy. Names and values are
// mostly a few bytes long: those are moved inline, in two overlapping
// moves, instead of with a library call. Reads nothing outside the source.
inline char* CopyTo(char* out, const char* from, std::size_t count) {
  if (count > 16) {
    std::memcpy(out, from, count);
  } else if (count >= 8) {
    std::uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + count - 8, 8);
    std::memcpy(out, &head, 8);
    std::memcpy(out + count - 8, &tail, 8);
  } else if (count >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + count - 4, 4);
    std::memcpy(out, &head, 4);
    std::memcpy(out + count - 4, &tail, 4);
  } else if (count > 0) {
    out[0] = from[0];
    out[count / 2] = from[count / 2];
    out[count - 1] = from[count - 1];
  }
  return out + count;
}

inline char* CopyTo(char* out, std::string_view text) { return CopyTo(out, text.data(), text.size()); }

// A line break and count spaces; may store up to Slack bytes past the end.
inline char* PutLineStart(char* out, std::string_view lineBreak, std::size_t count) {
  static constexpr char Spaces[16] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  out = CopyTo(out, lineBreak);
  for (std::size_t i = 0; i < count; i += sizeof Spaces) std::memcpy(out + i, Spaces, sizeof Spaces);
  return out + count;
}

// Whether the byte at i of text is written as a reference.
inline bool IsEscaped(std::string_view text, std::size_t i, const EscapeTable& escapes) {
  const EscapeKind kind = EscapeOf(escapes, text[i]);
  if (kind != ekGtAfterBrackets) return kind != ekPlain;
  return i >= 2 && text[i - 1] == ']' && text[i - 2] == ']';
}

// Writes the bytes [begin, end) of text escaped at out, which has room for
// LongestEscape bytes per byte and Slack more, and returns the end of what
// it wrote. Runs of plain bytes are copied whole. Bytes before begin count
// as context (for "]]>").
char* EscapeInto(char* out, std::string_view text, std::size_t begin, std::size_t end,
                 const EscapeTable& escapes) {
  std::size_t start = begin;
  for (std::size_t i = begin; i < end; ++i) {
    if (!IsEscaped(text, i, escapes)) continue;
    const EscapeKind kind = EscapeOf(escapes, text[i]);
    out = CopyTo(out, text.data() + start, i - start);
    std::memcpy(out, EscapeTexts[kind].bytes, 8);
    out += EscapeTexts[kind].size;
    start = i + 1;
  }
  return CopyTo(out, text.data() + start, end - start);
}

char* EscapeInto(char* out, std::string_view text, const EscapeTable& escapes) {
  return EscapeInto(out, text, 0, text.size(), escapes);
}

// The escaped text into a write buffer, in slices small enough that even a
// slice escaped byte for byte fits the buffer.
void PutEscaped(writer::TWriteBuffer& buffer, std::string_view text, const EscapeTable& escapes) {
  constexpr std::size_t Slice = (writer::TWriteBuffer::Capacity - Slack) / LongestEscape;
  for (std::size_t begin = 0; begin < text.size(); begin += Slice) {
    const std::size_t end = std::min(text.size(), begin + Slice);
    char* room = buffer.Room(static_cast<std::int64_t>(end - begin) * LongestEscape + Slack);
    buffer.Commit(EscapeInto(room, text, begin, end, escapes));
  }
}

// The escaped text to a stream as one piece (one write call).
void PutEscaped(rtl::TStream& stream, std::string_view text, const EscapeTable& escapes) {
  std::size_t first = 0;
  while (first < text.size() && !IsEscaped(text, first, escapes)) ++first;
  if (first == text.size()) {
    Put(stream, text);
    return;
  }
  std::string escaped(text.size() * LongestEscape + Slack, '\0');
  escaped.resize(static_cast<std::size_t>(EscapeInto(escaped.data(), text, escapes) - escaped.data()));
  Put(stream, escaped);
}

// The escaped text of node into a write buffer in the write's encoding.
// Escaping comes first: the references transcoding puts in must not be
// escaped again. It goes a slice at a time, so that a long text needs no
// copy of its whole size; a slice ends where a character begins (before
// the continuation bytes of a UTF-8 sequence).
// Kept out of line: the writes that keep the document's encoding, nearly
// all of them, pass it by.
[[gnu::noinline]] void PutEscaped(writer::TWriteBuffer& buffer, writer::TTranscoder& transcoder,
                                  const TIcXMLNode& node, std::string_view text, const EscapeTable& escapes,
                                  writer::TTextPlace place) {
  constexpr std::size_t Slice = 16 * 1024;
  constexpr std::size_t LongestSequence = 4;
  std::string escaped(std::min(text.size(), Slice) * LongestEscape + Slack, '\0');
  std::string encoded;
  std::int32_t lines = 0;
  for (std::size_t begin = 0; begin < text.size();) {
    std::size_t end = std::min(text.size(), begin + Slice);
    for (std::size_t back = 1; back < LongestSequence && end < text.size() &&
                               (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80;
         ++back)
      --end;
    const char* escapedEnd = EscapeInto(escaped.data(), text, begin, end, escapes);
    const std::string_view piece(escaped.data(), static_cast<std::size_t>(escapedEnd - escaped.data()));
    encoded.clear();
    transcoder.Append(node, piece, place, encoded, lines);
    buffer.Append(encoded);
    lines += static_cast<std::int32_t>(std::count(piece.begin(), piece.end(), '\n'));
    begin = end;
  }
}

// A tag: unless it continues the line (it follows character data or lies in
// content kept as it stands), a line break and indent spaces; then the
// opening markup ("<" or "</"), the name and the closing markup (none or
// ">").
inline void PutTag(writer::TWriteBuffer& buffer, bool continuesLine, int indent, std::string_view opening,
                   std::string_view name, std::string_view closing) {
  const std::string_view lineBreak = writer::LineBreakText(buffer.Options().LineBreak);
  const std::size_t spaces = continuesLine || indent < 0 ? 0 : static_cast<std::size_t>(indent);
  const std::size_t need =
      (continuesLine ? 0 : lineBreak.size() + spaces) + opening.size() + name.size() + closing.size();
  if (need + Slack > static_cast<std::size_t>(writer::TWriteBuffer::Capacity)) {
    if (!continuesLine) writer::PutNewLine(buffer, indent);
    buffer.Append(opening);
    buffer.Append(name);
    buffer.Append(closing);
    return;
  }
  char* out = buffer.Room(static_cast<std::int64_t>(need) + Slack);
  if (!continuesLine) out = PutLineStart(out, lineBreak, spaces);
  out = CopyTo(out, opening);
  out = CopyTo(out, name);
  buffer.Commit(CopyTo(out, closing));
}

constexpr std::string_view AttributeOpening = " = \"";

void WriteAttribute(const TIcXMLAttr& attr, writer::TWriteBuffer& buffer) {
  std::string_view name = attr.NodeName();
  const std::string_view value = attr.NodeValue();
  writer::TTranscoder* transcoder = buffer.Transcoder();
  if (transcoder && (writer::TranscoderFor(buffer, attr, name) || writer::TranscoderFor(buffer, attr, value))) {
    buffer.Append(" ");
    writer::PutEncoded(buffer, attr, name, writer::TTextPlace::Name);
    buffer.Append(AttributeOpening);
    PutEscaped(buffer, *transcoder, attr, value, AttributeEscapes, writer::TTextPlace::AttributeValue);
    buffer.Append("\"");
    writer::SetLastWasText(attr.OwnerDocument(), false);
    return;
  }
  // Space, name, opening, value escaped byte for byte, quote.
  const std::int64_t most = static_cast<std::int64_t>(1 + name.size() + AttributeOpening.size() + 1) +
                            static_cast<std::int64_t>(value.size()) * LongestEscape + Slack;
  if (most <= writer::TWriteBuffer::Capacity) {
    char* out = buffer.Room(most);
    *out++ = ' ';
    out = CopyTo(out, name);
    out = CopyTo(out, AttributeOpening);
    out = EscapeInto(out, value, AttributeEscapes);
    *out++ = '"';
    buffer.Commit(out);
  } else {
    buffer.Append(" ");
    buffer.Append(name);
    buffer.Append(AttributeOpening);
    PutEscaped(buffer, value, AttributeEscapes);
    buffer.Append("\"");
  }
  writer::SetLastWasText(attr.OwnerDocument(), false);
}

void WriteAttribute(const TIcXMLAttr& attr, rtl::TStream& stream) {
  if (auto* buffer = dynamic_cast<writer::TWriteBuffer*>(&stream)) {
    WriteAttribute(attr, *buffer);
    return;
  }
  Put(stream, " ");
  Put(stream, attr.NodeName());
  Put(stream, AttributeOpening);
  PutEscaped(stream, attr.NodeValue(), AttributeEscapes);
  Put(stream, "\"");
  writer::SetLastWasText(attr.OwnerDocument(), false);
}

[[gnu::always_inline]] inline void WriteText(const TIcXMLText& text, writer::TWriteBuffer& buffer) {
  if (writer::TranscoderFor(buffer, text, text.NodeValue())) [[unlikely]]
    PutEscaped(buffer, *buffer.Transcoder(), text, text.NodeValue(), TextEscapes, writer::TTextPlace::CharacterData);
  else
    PutEscaped(buffer, text.NodeValue(), TextEscapes);
  writer::SetLastWasText(text.OwnerDocument(), true);
}

// Only a write buffer transcodes; any other stream takes the bytes as
// they are.
void WriteText(const TIcXMLText& text, rtl::TStream& stream) {
  if (auto* buffer = dynamic_cast<writer::TWriteBuffer*>(&stream)) {
    WriteText(text, *buffer);
    return;
  }
  PutEscaped(stream, text.NodeValue(), TextEscapes);
  writer::SetLastWasText(text.OwnerDocument(), true);
}

bool IsContent(TIcNodeType type) {
  return type == ntElement || type == ntText || type == ntCData || type == ntComment ||
         type == ntProcessingInstruction;
}

// The opening of a CDATA section, comment or processing instruction: on a
// line of its own, one step deeper than the indent given, unless it follows
// character data.
void PutMarkupOpening(TIcXMLNode& node, rtl::TStream& stream, int indent, std::string_view opening) {
  TIcXMLDocument* document = node.OwnerDocument();
  const int depth = writer::FormatedOutput(document) ? indent + writer::IndentStep : indent;
  if (!writer::LastWasText(document)) writer::PutNewLine(stream, depth);
  Put(stream, opening);
}

}  // namespace

// ---------------------------------------------------------------------------
// Element

namespace {

struct OpenElement {
  TIcXMLElement* element;
  TIcXMLNode* next;  // the member to write next
  int indent;        // of the element's own tags
  int childIndent;   // of its members
  bool asItStands;   // its content gets no line breaks or indent
  bool dropsBlank;   // its white-space-only texts are left out (KeepMixed)
};

// The element's name as the write puts it out; scratch holds it when it
// changes on the way.
[[gnu::always_inline]] inline std::string_view TagName(const TIcXMLElement& element, writer::TWriteBuffer& buffer,
                                                       std::string& scratch) {
  const std::string_view name = element.NodeName();
  if (!writer::TranscoderFor(buffer, element, name)) [[likely]] return name;
  scratch = writer::Encoded(buffer, element, name, writer::TTextPlace::Name);
  return scratch;
}

// Writes the start tag and the attributes (the members of type attribute,
// in list order). When the element has content, writes ">" and returns its
// first member that is not an attribute; otherwise closes it with "/>" and
// returns null.
TIcXMLNode* PutStartTag(TIcXMLElement& element, writer::TWriteBuffer& stream, int indent, bool continuesLine) {
  TIcXMLDocument* document = element.OwnerDocument();
  std::string scratch;
  PutTag(stream, continuesLine || writer::LastWasText(document), indent, "<", TagName(element, stream, scratch), "");
  // One pass finds the attributes, the first other member and whether
  // there is content; it ends as soon as all are known, so a long list of
  // children is not walked twice.
  int attributesLeft = element.ChildNodes().AttributeCount();
  bool hasContent = false;
  TIcXMLNode* firstMember = nullptr;
  for (TIcXMLNode* n = element.ChildNodes().First(); n && (attributesLeft > 0 || !hasContent);
       n = n->NextSibling()) {
    if (n->NodeType() == ntAttribute) {
      --attributesLeft;
      // Plain attributes are written inline; a subclass keeps its own writer.
      if (typeid(*n) == typeid(TIcXMLAttr))
        WriteAttribute(static_cast<TIcXMLAttr&>(*n), stream);
      else
        n->WriteTo(stream, 0);
      continue;
    }
    if (!firstMember) firstMember = n;
    if (!hasContent) hasContent = IsContent(n->NodeType());
  }
  if (!hasContent) {
    stream.Append("/>");
    writer::SetLastWasText(document, false);
    return nullptr;
  }
  stream.Append(">");
  return firstMember;
}

bool IsWhiteSpace(std::string_view text) { return std::all_of(text.begin(), text.end(), IsSpace); }

// Whether the white space between an element's members is content, so
// that KeepMixed may not put indentation in its place: the document's DTD
// declares the element with anything but element content (mixed content,
// ANY, EMPTY, or a declaration without a model), or xml:space="preserve"
// stands on it, written or as the DTD's default. An element the DTD does
// not declare has no such rule. The DTD's answers are kept by name for the
// rest of the write.
class TDeclaredSpace {
public:
  bool Keeps(const TIcXMLElement& element) {
    const TIcXMLAttr* space = element.getAttributeNode("xml:space");
    if (space && space->NodeValue() == "preserve") return true;
    const TDeclared declared = Declared(element);
    return declared.ContentKeeps || (!space && declared.PreservedByDefault);
  }

private:
  struct TDeclared {
    bool ContentKeeps = false;        // declared with other than element content
    bool PreservedByDefault = false;  // xml:space defaults to "preserve"
  };

  TDeclared Declared(const TIcXMLElement& element) {
    const TIcXMLDocument* document = element.OwnerDocument();
    const TIcDocumentType* docType = document ? document->DocType() : nullptr;
    if (!docType) return {};
    if (docType != DocType) {
      ByName.clear();
      DocType = docType;
    }
    const auto found = ByName.find(element.NodeName());
    if (found != ByName.end()) return found->second;
    const std::string name(element.NodeName());
    TDeclared declared;
    if (const TIcElementDecl* declaration = docType->FindElementDecl(name)) {
      const TIcContentModel* model = declaration->ContentModel();
      declared.ContentKeeps = !model || model->ContentKind() != ckChildren;
    }
    if (const TIcAttListDecl* attList = docType->FindAttListDecl(name))
      if (const TIcAttDef* space = attList->FindAttDef("xml:space"))
        declared.PreservedByDefault = (space->DefaultKind() == dkDefault || space->DefaultKind() == dkFixed) &&
                                      space->DefaultValue() == "preserve";
    ByName.emplace(element.NodeName(), declared);
    return declared;
  }

  const TIcDocumentType* DocType = nullptr;
  // Keys view the names of the elements written, which outlive the write.
  std::unordered_map<std::string_view, TDeclared> ByName;
};

// Whether KeepMixed writes the element's content as it stands: the element
// holds character data of its own (a text that is not only white space, or
// a CDATA section), where a line break or indent added anywhere inside
// would change its text; or it holds nothing but white space, where there
// is nothing to indent; or the white space between its members is content
// (TDeclaredSpace). Otherwise its members are indented, and any text among
// them (only white space, as a reading that keeps the layout gives) is
// left out for the indentation that takes its place.
bool KeptAsItStands(const TIcXMLElement& element, TDeclaredSpace& declared) {
  bool indentable = false;
  for (const TIcXMLNode* n = element.ChildNodes().First(); n; n = n->NextSibling()) {
    switch (n->NodeType()) {
      case ntCData: return true;
      case ntText:
        if (!IsWhiteSpace(n->NodeValue())) return true;
        break;
      case ntElement:
      case ntComment:
      case ntProcessingInstruction: indentable = true; break;
      default: break;
    }
  }
  return !indentable || declared.Keeps(element);
}

TIcXMLElement* AsElement(TIcXMLNode* node) {
  if (node->NodeType() != ntElement) return nullptr;
  if (typeid(*node) == typeid(TIcXMLElement)) return static_cast<TIcXMLElement*>(node);
  return dynamic_cast<TIcXMLElement*>(node);
}

// Writes the element and its content, keeping the elements whose end tags
// are still to come in a work list instead of recursing per level.
void WriteElementTree(TIcXMLElement& root, writer::TWriteBuffer& stream, int indent) {
  // The elements whose end tags are still to come, innermost last.
  std::vector<OpenElement> open;
  // The indent step, asked of a document's parser once per write; the
  // elements of a tree normally share their document.
  const TIcXMLDocument* stepDocument = nullptr;
  int step = 0;
  using Content = writer::TWriteOptions::TContent;
  const Content content = stream.Options().Content;
  TDeclaredSpace declared;
  // inKept: the element lies in content kept as it stands.
  auto enter = [&](TIcXMLElement& element, int elementIndent, bool inKept) {
    TIcXMLNode* first = PutStartTag(element, stream, elementIndent, inKept);
    if (!first) return;
    TIcXMLDocument* document = element.OwnerDocument();
    if (!stepDocument || document != stepDocument) {
      step = writer::FormatedOutput(document) ? writer::IndentStep : 0;
      stepDocument = document;
    }
    const bool asItStands = inKept || content == Content::AsItStands ||
                            (content == Content::KeepMixed && KeptAsItStands(element, declared));
    const bool dropsBlank = !asItStands && content == Content::KeepMixed;
    open.push_back({&element, first, elementIndent, elementIndent + step, asItStands, dropsBlank});
  };
  enter(root, indent, false);
  while (!open.empty()) {
    OpenElement& top = open.back();
    TIcXMLNode* member = top.next;
    while (member && member->NodeType() == ntAttribute) member = member->NextSibling();
    if (!member) {
      TIcXMLElement& element = *top.element;
      TIcXMLDocument* document = element.OwnerDocument();
      std::string scratch;
      PutTag(stream, top.asItStands || writer::LastWasText(document), top.indent, "</",
             TagName(element, stream, scratch), ">");
      writer::SetLastWasText(document, false);
      open.pop_back();
      continue;
    }
    top.next = member->NextSibling();
    if (TIcXMLElement* child = AsElement(member)) {
      enter(*child, top.childIndent, top.asItStands);  // may grow the work list: top is not used after this
    } else if (member->NodeType() == ntText && top.dropsBlank) {
      // Only white space (KeptAsItStands): the indentation stands for it.
    } else if (member->NodeType() == ntText && typeid(*member) == typeid(TIcXMLText)) {
      WriteText(static_cast<TIcXMLText&>(*member), stream);
    } else {
      // A comment, instruction or CDATA section starts a line of its own
      // unless it follows character data; in kept content it never does.
      if (top.asItStands) writer::SetLastWasText(member->OwnerDocument(), true);
      member->WriteTo(stream, top.childIndent);
    }
  }
}

}  // namespace

void TIcXMLElement::WriteTo(rtl::TStream& stream, int indent) {
  if (auto* buffered = dynamic_cast<writer::TWriteBuffer*>(&stream)) {
    WriteElementTree(*this, *buffered, indent);
    return;
  }
  writer::TWriteBuffer buffered(stream);
  try {
    WriteElementTree(*this, buffered, indent);
  } catch (...) {
    buffered.Flush();
    throw;
  }
  buffered.Flush();
}

// ---------------------------------------------------------------------------
// Attribute, character data, processing instruction

// The plain node: name, one space, value.
void TIcXMLNode::WriteTo(rtl::TStream& stream, int /*indent*/) {
  writer::PutEncoded(stream, *this, NodeName(), writer::TTextPlace::Name);
  writer::Put(stream, " ");
  writer::PutEncoded(stream, *this, NodeValue(), writer::TTextPlace::Literal);
}

void TIcXMLAttr::WriteTo(rtl::TStream& stream, int /*indent*/) { WriteAttribute(*this, stream); }

void TIcXMLText::WriteTo(rtl::TStream& stream, int /*indent*/) { WriteText(*this, stream); }

void TIcXMLCData::WriteTo(rtl::TStream& stream, int indent) {
  PutMarkupOpening(*this, stream, indent, "<![CDATA[");
  writer::PutEncoded(stream, *this, NodeValue(), writer::TTextPlace::CData);
  Put(stream, "]]>");
  writer::SetLastWasText(OwnerDocument(), false);
}

void TIcXMLComment::WriteTo(rtl::TStream& stream, int indent) {
  PutMarkupOpening(*this, stream, indent, "<!--");
  writer::PutEncoded(stream, *this, NodeValue(), writer::TTextPlace::Comment);
  Put(stream, "-->");
  writer::SetLastWasText(OwnerDocument(), false);
}

void TIcXMLPi::WriteTo(rtl::TStream& stream, int indent) {
  PutMarkupOpening(*this, stream, indent, "<?");
  writer::PutEncoded(stream, *this, NodeName(), writer::TTextPlace::Name);
  if (!TrimsToEmpty(NodeValue())) {
    Put(stream, " ");
    writer::PutEncoded(stream, *this, NodeValue(), writer::TTextPlace::Instruction);
  }
  Put(stream, "?>");
  writer::SetLastWasText(OwnerDocument(), false);
}

}  // namespace icxml
