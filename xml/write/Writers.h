#pragma once
// What every node writer shares: pieces of text go to the output stream one
// write at a time (an element collects the pieces of its whole tree in a
// TWriteBuffer first, which hands the same bytes on in large blocks), a line
// break is carriage return and line feed unless the write's options say
// otherwise, nested content is indented with spaces, and the document
// records whether the last thing written was character data (that decides
// where line breaks go).
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "rtl/Stream.h"

namespace icxml {

class TIcXMLDocument;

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
  std::unique_ptr<char[]> Data;
  std::int64_t Used = 0;
};

// The options of the write the stream belongs to: those of a write buffer,
// the defaults for any other stream (a node written on its own).
const TWriteOptions& OptionsOf(const rtl::TStream& stream) noexcept;
std::string_view LineBreakOf(const rtl::TStream& stream) noexcept;

// The document's record of the last piece written; a node without a
// document counts as having none, and its writes are not recorded.
bool LastWasText(const TIcXMLDocument* document) noexcept;
void SetLastWasText(TIcXMLDocument* document, bool value) noexcept;
// The FormatedOutput setting of the document's parser; raises the
// missing-parser error when the document has none.
bool FormatedOutput(const TIcXMLDocument* document);

}  // namespace writer
}  // namespace icxml
