#pragma once
// The command-line face of the XML library: check, validate, format and dtd
// over files, with the parser's settings as options. Run() is the whole
// program apart from the process streams, so tests run it in-process.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <unordered_map>
#include <vector>

#include "rtl/Stream.h"
#include "xml/Component.h"

namespace icxml::tool {

// Exit statuses.
inline constexpr int ExitOk = 0;        // well-formed (and valid when validating)
inline constexpr int ExitFindings = 1;  // validation findings
inline constexpr int ExitError = 2;     // parse, I/O or usage error

// A parser that remembers the line on which each element and attribute
// started, so that findings about them can name it. Only the start tag's
// line is kept: an element's line is that of its name, an attribute's that
// of its name.
class TLineTrackingParser : public TXMLParser {
public:
  // Recording costs a map entry per element and attribute; off by default.
  void SetTrackLines(bool on) { TrackLines = on; }

  // The recorded line of the node, or of the element holding a text,
  // CDATA section, comment or instruction; 0 when unknown.
  std::int32_t LineOf(const TIcXMLNode* node) const;
  // Forgets every recorded line (before a parse: nodes of an earlier
  // document may share addresses with new ones).
  void ForgetLines() { Lines.clear(); }

  void HandleValue(std::int32_t kind, std::string_view value) override;
  void HandlePair(std::int32_t kind, std::string_view name, std::string_view value) override;

private:
  bool TrackLines = false;
  std::unordered_map<const TIcXMLNode*, std::int32_t> Lines;
};

// Runs the tool. out receives documents and DTDs written to standard output
// and the help text; err receives every diagnostic, one per line:
// "FILE:LINE: message" for errors and findings whose line is known,
// "FILE: message" otherwise. Returns the exit status (the worst over all
// files).
int Run(const std::vector<std::string>& args, rtl::TStream& out, std::ostream& err);

// The help text.
extern const char* const Usage;

}  // namespace icxml::tool
