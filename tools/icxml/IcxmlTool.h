#pragma once
// The command-line face of the XML library: check, validate, format and dtd
// over files, with the parser's settings as options. Run() is the whole
// program apart from the process streams, so tests run it in-process.
#include <iosfwd>
#include <string>
#include <vector>

#include "rtl/Stream.h"
#include "xml/Component.h"

namespace icxml::tool {

// Exit statuses.
inline constexpr int ExitOk = 0;        // well-formed (and valid when validating)
inline constexpr int ExitFindings = 1;  // validation findings
inline constexpr int ExitError = 2;     // parse, I/O or usage error

// Runs the tool. in is standard input (the FILE "-"); out receives documents
// and DTDs written to standard output and the help text; err receives every
// diagnostic, one per line:
// "FILE:LINE: message" for errors and findings whose line is known,
// "FILE: message" otherwise. Returns the exit status (the worst over all
// files).
int Run(const std::vector<std::string>& args, rtl::TStream& in, rtl::TStream& out, std::ostream& err);

// The help text.
extern const char* const Usage;

}  // namespace icxml::tool
