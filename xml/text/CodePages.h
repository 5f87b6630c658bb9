#pragma once
// Text encodings the library knows by name. The library reads and writes
// 8-bit text only; the encoding is recorded with the parser's settings.
#include <cstdint>

namespace icxml {

enum class TEncoding : std::uint8_t {
  n_sup = 0,     // not specified
  US_ASCII = 1,
};

}  // namespace icxml
