/*
 * Expands a message pattern in one pass from left to right, converting each argument by its stored
 * type, not by the directive's letter.
 */
#include "rtl/Format.h"

namespace rtl {

void FormatArg::AppendTo(std::string& out) const {
  if (const auto* s = std::get_if<std::string_view>(&Value))
    out.append(*s);
  else
    out.append(std::to_string(std::get<std::int64_t>(Value)));
}

std::string Format(std::string_view pattern, std::initializer_list<FormatArg> args) {
  std::string out;
  out.reserve(pattern.size() + 32);
  auto next = args.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c == '%' && i + 1 < pattern.size()) {
      char d = pattern[i + 1];
      if (d == '%') {
        out.push_back('%');
        ++i;
        continue;
      }
      // "%d of %s" with {3, "x"} gives "3 of x"; once the arguments run out, the percent sign is
      // copied like ordinary text.
      if ((d == 's' || d == 'd') && next != args.end()) {
        next->AppendTo(out);
        ++next;
        ++i;
        continue;
      }
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace rtl
