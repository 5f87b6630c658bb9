#pragma once
// What every node writer shares: pieces of text go to the output stream one
// write at a time, a line break is carriage return and line feed, nested
// content is indented with spaces, and the document records whether the last
// thing written was character data (that decides where line breaks go).
#include <cstdint>
#include <string>
#include <string_view>

#include "rtl/Stream.h"

namespace icxml {

class TIcXMLDocument;

namespace writer {

inline constexpr std::string_view LineBreak = "\r\n";
// How much deeper the content of an element is indented in formatted output.
inline constexpr int IndentStep = 3;

// Writes one piece (possibly empty) with a single write call. The count the
// stream reports is not examined.
inline void Put(rtl::TStream& stream, std::string_view text) {
  stream.Write(text.data(), static_cast<std::int64_t>(text.size()));
}
// Writes count spaces as one piece (nothing but an empty piece for count <= 0).
void PutIndent(rtl::TStream& stream, int count);
// A line break followed by count spaces: the start of a tag on its own line.
void PutNewLine(rtl::TStream& stream, int count);

// The document's record of the last piece written; a node without a
// document counts as having none, and its writes are not recorded.
bool LastWasText(const TIcXMLDocument* document) noexcept;
void SetLastWasText(TIcXMLDocument* document, bool value) noexcept;
// The FormatedOutput setting of the document's parser; raises the
// missing-parser error when the document has none.
bool FormatedOutput(const TIcXMLDocument* document);

}  // namespace writer
}  // namespace icxml
