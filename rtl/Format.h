#pragma once
// printf-like formatting for messages, limited to what message tables use:
// "%s" takes a string, "%d" an integer, "%%" is a percent sign. A directive
// without a matching argument is left in the text as it stands.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace rtl {

class FormatArg {
public:
  FormatArg(std::string_view s) : Value(s) {}
  FormatArg(const std::string& s) : Value(std::string_view(s)) {}
  FormatArg(const char* s) : Value(std::string_view(s ? s : "")) {}
  FormatArg(int v) : Value(static_cast<std::int64_t>(v)) {}
  FormatArg(long v) : Value(static_cast<std::int64_t>(v)) {}
  FormatArg(long long v) : Value(static_cast<std::int64_t>(v)) {}
  FormatArg(unsigned v) : Value(static_cast<std::int64_t>(v)) {}
  FormatArg(unsigned long v) : Value(static_cast<std::int64_t>(v)) {}
  FormatArg(unsigned long long v) : Value(static_cast<std::int64_t>(v)) {}

  void AppendTo(std::string& out) const;

private:
  std::variant<std::string_view, std::int64_t> Value;
};

std::string Format(std::string_view pattern, std::initializer_list<FormatArg> args);

}  // namespace rtl
