#pragma once
// The name or the value of a node.
//
// The bytes live in the memory the node itself came from: its document's
// arena, or the node pool when the node came from there (NodeArena.h,
// NodePool.h). A tree that goes with its arena therefore takes its text
// along without visiting a node, and a node taken out of the tree keeps its
// text as long as it lives. The node frees its text in its destructor; the
// text itself has no destructor, since it does not know its memory.
//
// Reading is a plain view of the bytes: nothing changes when text is read,
// so several threads may read one tree.
#include <cstddef>
#include <cstring>
#include <string_view>

#include "xml/model/NodeArena.h"

namespace icxml {

class TNodeText {
public:
  std::string_view View() const noexcept { return std::string_view(FData, FSize); }

  // Replaces the text with a copy of text, in the arena, or the node pool
  // when arena is nil. On std::bad_alloc the text is unchanged.
  void Assign(std::string_view text, TNodeArena* arena) {
    char* data = text.empty() ? nullptr : Allocate(text.size(), arena);
    if (data) Copy(data, text);
    // A node's text is most often set once, when the node is made: then
    // there is nothing to give back.
    if (FData) Free(arena);
    FData = data;
    FSize = text.size();
  }
  // Gives the memory back to where Assign took it from; the text is empty.
  void Free(TNodeArena* arena) noexcept {
    if (!FData) return;
    if (arena)
      arena->ReleaseText(FData, FSize);
    else
      nodepool::Release(FData, FSize);
    FData = nullptr;
    FSize = 0;
  }

private:
  // Most names and values are short: copies of up to 16 bytes are a few
  // moves instead of a call.
  static void Copy(char* to, std::string_view text) noexcept {
    const char* from = text.data();
    const std::size_t n = text.size();
    if (n >= 8 && n <= 16) {
      std::memcpy(to, from, 8);
      std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4 && n < 8) {
      std::memcpy(to, from, 4);
      std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n < 4) {
      for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
    } else {
      std::memcpy(to, from, n);
    }
  }
  static char* Allocate(std::size_t size, TNodeArena* arena) {
    return arena ? arena->AllocateText(size) : static_cast<char*>(nodepool::Allocate(size));
  }

  char* FData = nullptr;
  std::size_t FSize = 0;
};

}  // namespace icxml
