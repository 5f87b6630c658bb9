#pragma once
// What every node writer shares: pieces of text go to the output stream one
// write at a time (an element collects the pieces of its whole tree in a
// TWriteBuffer first, which hands the same bytes on in large blocks), a line
// break is carriage return and line feed unless the write's options say
// otherwise, nested content is indented with spaces, and the document
// records whether the last thing written was character data (that decides
// where line breaks go). A write may put the document out in another
// encoding than its own (TWriteOptions::Encoding); every piece of a node's
// text then goes through the write's TTranscoder.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "rtl/Stream.h"
#include "xml/text/Encodings.h"

namespace icxml {

class TIcXMLDocument;
class TIcXMLNode;

namespace writer {

// How much deeper the content of an element is indented in formatted output.
inline constexpr int IndentStep = 3;

// How a write lays out its output. The defaults are the library's own
// layout; a caller that must not change a document's content (a formatting
// tool) chooses the other settings.
struct TWriteOptions {
  enum class TLineBreak : std::uint8_t { CrLf, Lf };
  enum class TContent : std::uint8_t {
    // Every tag, comment, instruction and CDATA section that does not follow
    // character data starts a line of its own, indented by depth.
    Indented,
    // As Indented, but an element with character data among its members
    // (text that is not only white space, or a CDATA section) is written as
    // it stands: nothing is added anywhere inside it, so mixed content keeps
    // its text exactly, white-space-only text between its children
    // included. So is an element that holds nothing but white space. In any
    // other element the texts are only white space (a tree read with
    // TIcParserSettings::KeepLayout keeps them): they are left out, and the
    // indentation takes their place.
    KeepMixed,
    // Nothing is added inside the document element at all, and every text
    // is written as it stands, white-space-only text included.
    AsItStands,
  };

  TLineBreak LineBreak = TLineBreak::CrLf;
  TContent Content = TContent::Indented;
  // A document type declaration without internal declarations is written
  // with an empty internal subset, " []".
  bool EmptySubsetBrackets = true;
  // A document type declaration that keeps its reference to the external
  // subset (the document's DTDSaveMode is AsRead) keeps its internal subset
  // too: the declarations read from the document itself, with the comments
  // and instructions before the last of them. Which ones those are the
  // parse recorded, so the document must be the one its parser read last.
  // Otherwise the reference stands alone.
  bool KeepInternalSubset = false;
  // The encoding the output is written in, by a name TTextEncoding::Named
  // knows. Empty: the document's own, its bytes as they are. Otherwise the
  // XML declaration names it (an external DTD subset written in it begins
  // with a text declaration that does), and where it is another than the
  // document's the text is transcoded: a character it cannot hold becomes a
  // character reference in character data, attribute values (defaults in
  // the DTD included) and entity values, and ends the write with an
  // EIcXMLParserError where no reference can stand (names, comments,
  // processing instructions, CDATA sections, identifiers). So do bytes that
  // are no character of the document's encoding: any guess at what they
  // stand for would change the text. Files the document's entities are
  // saved to (SaveExternalFiles) keep the bytes of their replacement text.
  std::string Encoding;
};

// Where a piece of a node's text stands, as transcoding sees it: whether a
// character reference may stand for a character the output's encoding
// cannot hold, and how an error names the place.
enum class TTextPlace : std::uint8_t {
  CharacterData,   // references may stand here, and in the next two
  AttributeValue,  // the value of an attribute, or its default in the DTD
  EntityValue,     // the literal value of an entity
  Name,            // of an element, attribute, target or declaration
  Comment,
  Instruction,  // the data of a processing instruction
  CData,
  Literal,  // a public or system identifier, a pseudo-attribute's value
};

// Puts the text of nodes out in the encoding a write names
// (TWriteOptions::Encoding), from the encoding of each node's document.
class TTranscoder {
public:
  // Raises EIcXMLParserError for a name TTextEncoding does not know.
  explicit TTranscoder(std::string_view target);

  const TTextEncoding& Target() const noexcept { return FTarget; }
  // Whether text of node's document changes on the way out: the document's
  // encoding is another than the target.
  bool Changes(const TIcXMLNode& node) { return !(SourceOf(node) == FTarget); }
  // Appends text, bytes of node's document, as bytes of the target (ASCII
  // bytes stand for themselves in both). Raises EIcXMLParserError, at the
  // line node (or the nearest node holding it) was read from, for a
  // character the target cannot hold where place takes no reference, and
  // for bytes that are no character of the document's encoding. A text
  // written in pieces gives the line feeds of the pieces before this one.
  void Append(const TIcXMLNode& node, std::string_view text, TTextPlace place, std::string& out,
              std::int32_t linesBefore = 0);

private:
  const TTextEncoding& SourceOf(const TIcXMLNode& node);
  // before: the part of the piece ahead of the fault.
  [[noreturn]] void Raise(const TIcXMLNode& node, std::int32_t linesBefore, std::string_view before,
                          const std::string& message) const;

  TTextEncoding FTarget;
  // The encoding of the document last asked about (a write concerns one).
  const TIcXMLDocument* SourceDocument = nullptr;
  bool SourceKnown = false;
  TTextEncoding Source;
};

// The text of a line break.
std::string_view LineBreakText(TWriteOptions::TLineBreak lineBreak) noexcept;

// Writes one piece (possibly empty) with a single write call. The count the
// stream reports is not examined.
inline void Put(rtl::TStream& stream, std::string_view text) {
  stream.Write(text.data(), static_cast<std::int64_t>(text.size()));
}
// A line break followed by count spaces: the start of a tag on its own line.
void PutNewLine(rtl::TStream& stream, int count);
// The line break of the write the stream belongs to.
void PutLineBreak(rtl::TStream& stream);

// Collects the pieces of one write in memory and hands them on to the target
// stream in large blocks, so that writing a big tree costs one stream call
// per block instead of one per piece. The bytes the target receives are the
// same. Flush hands on what is held; the owner flushes on every path, errors
// included, so that what was written before an error reaches the target.
// The buffer also carries the options of the write, so that every writer
// the write reaches lays out its piece by them.
class TWriteBuffer final : public rtl::TStream {
public:
  static constexpr std::int64_t Capacity = 64 * 1024;

  explicit TWriteBuffer(rtl::TStream& target, const TWriteOptions& options = {});

  const TWriteOptions& Options() const noexcept { return WriteOptions; }
  // Null when the write keeps the document's encoding (no Encoding named).
  TTranscoder* Transcoder() noexcept { return FTranscoder.get(); }

  std::int64_t Write(const void* buffer, std::int64_t count) override;
  // Anything other than writing goes to the target, after a flush.
  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, rtl::SeekOrigin origin) override;
  void SetSize(std::int64_t newSize) override;
  std::int64_t Size() override;

  void Flush();
  // Write without the virtual call, for the writers that know the buffer.
  void Append(std::string_view text) {
    const auto count = static_cast<std::int64_t>(text.size());
    if (count <= Capacity - Used) {
      std::memcpy(Data.get() + Used, text.data(), text.size());
      Used += count;
    } else {
      Write(text.data(), count);
    }
  }
  // Space for up to count more bytes (count at most Capacity), handing on
  // what is held first when they do not fit. The writer fills it and then
  // calls Commit with the end of what it wrote; nothing else may come
  // between the two.
  char* Room(std::int64_t count) {
    if (count > Capacity - Used) Flush();
    return Data.get() + Used;
  }
  void Commit(const char* end) noexcept { Used = end - Data.get(); }

private:
  rtl::TStream& Target;
  TWriteOptions WriteOptions;
  std::unique_ptr<TTranscoder> FTranscoder;
  std::unique_ptr<char[]> Data;
  std::int64_t Used = 0;
};

// The options of the write the stream belongs to: those of a write buffer,
// the defaults for any other stream (a node written on its own).
const TWriteOptions& OptionsOf(const rtl::TStream& stream) noexcept;
std::string_view LineBreakOf(const rtl::TStream& stream) noexcept;

// The transcoder of the write the stream belongs to; null when the write
// keeps the document's encoding, or the stream belongs to no write buffer.
TTranscoder* TranscoderOf(rtl::TStream& stream) noexcept;
// The transcoder when text of node changes on its way out; null when it
// goes out as it is (no transcoder, ASCII text, the same encoding).
TTranscoder* TranscoderFor(rtl::TStream& stream, const TIcXMLNode& node, std::string_view text);
inline TTranscoder* TranscoderFor(TWriteBuffer& buffer, const TIcXMLNode& node, std::string_view text) {
  TTranscoder* transcoder = buffer.Transcoder();
  return transcoder && !IsAscii(text) && transcoder->Changes(node) ? transcoder : nullptr;
}

// The text of node as the write the stream belongs to puts it out at place:
// as it is, unless the write names an encoding and the text changes on the
// way there (TTranscoder). PutEncoded writes it; it copies nothing when
// nothing changes.
std::string Encoded(rtl::TStream& stream, const TIcXMLNode& node, std::string_view text, TTextPlace place);
void PutEncoded(rtl::TStream& stream, const TIcXMLNode& node, std::string_view text, TTextPlace place);
// When the write names its encoding, "<?xml encoding="NAME"?>" and a line
// break: the text declaration an external DTD subset written in it begins
// with. Nothing otherwise.
void PutTextDeclaration(rtl::TStream& stream);

// The document's record of the last piece written; a node without a
// document counts as having none, and its writes are not recorded.
bool LastWasText(const TIcXMLDocument* document) noexcept;
void SetLastWasText(TIcXMLDocument* document, bool value) noexcept;
// The FormatedOutput setting of the document's parser; raises the
// missing-parser error when the document has none.
bool FormatedOutput(const TIcXMLDocument* document);

}  // namespace writer
}  // namespace icxml
