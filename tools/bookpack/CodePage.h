#pragma once
// File names as the launcher sees them. Its Windows file calls take names in
// the machine's ANSI code page, so a book stores names in one: ASCII names
// as they are, others only in a code page the builder is told.
#include <string>
#include <string_view>

namespace bookpack {

// The Windows ANSI code pages with one byte per character (874, 1250-1258):
// a byte of a name there is never a "\" or "/" that is not one.
bool IsSingleByteAnsiCodePage(int codePage);

// The UTF-8 name in the code page; false with `problem` set when the name is
// not valid UTF-8 or holds a character the code page cannot. ASCII names
// come back unchanged whatever the code page.
bool EncodeName(std::string_view utf8, int codePage, std::string& encoded, std::string& problem);

// A key under which names that Windows takes for one file (letters that
// differ only in case: ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic)
// are equal. The name is UTF-8; "/" counts as "\".
std::string FoldedName(std::string_view utf8);

}  // namespace bookpack
