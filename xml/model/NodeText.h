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
    if (data) std::memcpy(data, text.data(), text.size());
    Free(arena);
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
  static char* Allocate(std::size_t size, TNodeArena* arena) {
    return arena ? arena->AllocateText(size) : static_cast<char*>(nodepool::Allocate(size));
  }

  char* FData = nullptr;
  std::size_t FSize = 0;
};

}  // namespace icxml
