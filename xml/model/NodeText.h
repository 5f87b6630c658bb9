#pragma once
// The name and the value of a node.
//
// Short texts live in the node; longer ones in the memory the node itself
// came from: its document's arena, or the node pool when the node came from
// there (NodeArena.h, NodePool.h). A tree that goes with its arena therefore takes its text
// along without visiting a node, and a node taken out of the tree keeps its
// text as long as it lives. The node frees its text in its destructor; the
// text itself has no destructor, since it does not know its memory.
//
// Reading is a plain view of the bytes: nothing changes when text is read,
// so several threads may read one tree.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "xml/model/NodeArena.h"

namespace icxml {

// A node's name and value. Each has 8 bytes for its bytes and a 4-byte
// size: a text of up to 8 bytes is kept in those 8 bytes, a longer one
// elsewhere with its address there. Both places come first and both sizes
// after them, so the pair takes 24 bytes. A large tree is mostly attribute
// nodes with short names and values; kept in the node, they cost neither a
// block nor a second memory access.
class TNodeTexts {
public:
  std::string_view Name() const noexcept { return View(FName, FNameSize); }
  std::string_view Value() const noexcept { return View(FValue, FValueSize); }

  // Replace the text with a copy of text (which may be a view of this very
  // text); a long one goes in the arena, or the node pool when arena is nil.
  // On an exception (std::bad_alloc, or std::length_error for 4 GiB or
  // more) the text is unchanged.
  void AssignName(std::string_view text, TNodeArena* arena) { Assign(FName, FNameSize, text, arena); }
  void AssignValue(std::string_view text, TNodeArena* arena) { Assign(FValue, FValueSize, text, arena); }
  // Gives the memory of both back to where it was taken from; both are empty.
  void Free(TNodeArena* arena) noexcept {
    Free(FName, FNameSize, arena);
    Free(FValue, FValueSize, arena);
  }
  void FreeName(TNodeArena* arena) noexcept { Free(FName, FNameSize, arena); }

private:
  static constexpr std::size_t InPlace = 8;
  using TPlace = char[InPlace];

  static const char* LongData(const TPlace& place) noexcept {
    const char* data;
    std::memcpy(&data, place, sizeof data);
    return data;
  }
  static std::string_view View(const TPlace& place, std::uint32_t size) noexcept {
    return std::string_view(size <= InPlace ? place : LongData(place), size);
  }
  static void Assign(TPlace& place, std::uint32_t& size, std::string_view text, TNodeArena* arena) {
    if (text.size() > UINT32_MAX) throw std::length_error("node text of 4 GiB or more");
    // The new bytes are complete before the old text goes: text may be a
    // view of it.
    TPlace next{};
    if (text.size() <= InPlace) {
      Copy(next, text);
    } else {
      char* data = Allocate(text.size(), arena);
      Copy(data, text);
      std::memcpy(next, &data, sizeof data);
    }
    Free(place, size, arena);
    std::memcpy(place, next, InPlace);
    size = static_cast<std::uint32_t>(text.size());
  }
  static void Free(TPlace& place, std::uint32_t& size, TNodeArena* arena) noexcept {
    if (size > InPlace) {
      char* data = const_cast<char*>(LongData(place));
      if (arena)
        arena->ReleaseText(data, size);
      else
        nodepool::Release(data, size);
    }
    size = 0;
  }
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

  alignas(char*) TPlace FName{};
  alignas(char*) TPlace FValue{};
  std::uint32_t FNameSize = 0;
  std::uint32_t FValueSize = 0;
};

}  // namespace icxml
