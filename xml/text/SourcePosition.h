#pragma once
#include <cstdint>

namespace icxml {

// Where a construct read from markup begins in its source: the 1-based line
// and the column, counted in bytes from 1. A node made in code, or copied,
// has Line 0; a construct read from a replacement text has Column 0.
struct TSourcePosition {
  std::int32_t Line = 0;
  std::int32_t Column = 0;
};

}  // namespace icxml
