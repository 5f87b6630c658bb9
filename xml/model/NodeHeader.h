#pragma once
// The words every node has after its virtual table: its name, its value and
// its type.
//
// Short texts live in the header; longer ones in the memory the node itself
// came from: its document's arena, or the node pool when the node came from
// there (NodeArena.h, NodePool.h). A tree that goes with its arena therefore
// takes its text along without visiting a node, and a node taken out of the
// tree keeps its text as long as it lives. The node frees its text in its
// destructor; the header has no destructor, since it does not know its
// memory.
//
// Reading is a plain view of the bytes: nothing changes when text is read,
// so several threads may read one tree.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

#include "xml/model/NodeArena.h"

namespace icxml {

// A node's type code (Node.h lists them).
using TIcNodeType = std::uint8_t;

// Name and value each have 8 bytes for their bytes and a size: a text of
// up to 8 bytes is kept in those 8 bytes, a longer one elsewhere with its
// address there. The value's size takes 4 bytes, the name's 2, and the type
// the byte after them, so the header takes 24 bytes. A large tree is mostly
// attribute nodes with short names and values: kept in the node, they cost
// neither a block nor a second memory access, and the node stays at 72 bytes.
// A text too long for its size field (a name of 65,535 bytes or more) keeps
// its size at the start of its block, and the field says so.
class TNodeHeader {
public:
  TNodeHeader() = default;
  // The header of a new node: copies of name and value (long ones in the
  // arena, or the node pool when arena is nil) and the type. On
  // std::bad_alloc nothing is kept.
  TNodeHeader(std::string_view name, std::string_view value, TIcNodeType type, TNodeArena* arena) : FType(type) {
    TPlaced<std::uint16_t>::Init(FName, FNameSize, name, arena);
    try {
      TPlaced<std::uint32_t>::Init(FValue, FValueSize, value, arena);
    } catch (...) {
      FreeName(arena);
      throw;
    }
  }

  std::string_view Name() const noexcept { return TPlaced<std::uint16_t>::View(FName, FNameSize); }
  std::string_view Value() const noexcept { return TPlaced<std::uint32_t>::View(FValue, FValueSize); }
  TIcNodeType Type() const noexcept { return FType; }
  void SetType(TIcNodeType type) noexcept { FType = type; }
  // Whether a text of the size stays in the header, taking no memory.
  static constexpr bool StaysInPlace(std::size_t size) noexcept { return size <= InPlace; }

  // Replace the text with a copy of text (which may be a view of this very
  // text); a long one goes in the arena, or the node pool when arena is nil.
  // On std::bad_alloc the text is unchanged.
  void AssignName(std::string_view text, TNodeArena* arena) {
    TPlaced<std::uint16_t>::Assign(FName, FNameSize, text, arena);
  }
  void AssignValue(std::string_view text, TNodeArena* arena) {
    TPlaced<std::uint32_t>::Assign(FValue, FValueSize, text, arena);
  }
  // Gives the memory of both back to where it was taken from; both are empty.
  void Free(TNodeArena* arena) noexcept {
    FreeName(arena);
    TPlaced<std::uint32_t>::Free(FValue, FValueSize, arena);
  }
  void FreeName(TNodeArena* arena) noexcept { TPlaced<std::uint16_t>::Free(FName, FNameSize, arena); }

private:
  static constexpr std::size_t InPlace = 8;
  using TPlace = char[InPlace];

  // The operations on one text whose size field is a TSize.
  template <class TSize>
  struct TPlaced {
    // The size field of a text whose size is at the start of its block.
    static constexpr TSize Spilled = std::numeric_limits<TSize>::max();
    using TPrefix = std::size_t;

    static char* Address(const TPlace& place) noexcept {
      char* data;
      std::memcpy(&data, place, sizeof data);
      return data;
    }
    static std::string_view View(const TPlace& place, TSize size) noexcept {
      if (size <= InPlace) return std::string_view(place, size);
      const char* data = Address(place);
      if (size != Spilled) return std::string_view(data, size);
      TPrefix length;
      std::memcpy(&length, data, sizeof length);
      return std::string_view(data + sizeof length, length);
    }
    // The bytes of the block a long text takes.
    static std::size_t BlockSize(std::size_t length) noexcept {
      return length < Spilled ? length : sizeof(TPrefix) + length;
    }
    // Copies text into place (all zero) and sets its size.
    static void Init(TPlace& place, TSize& size, std::string_view text, TNodeArena* arena) {
      const std::size_t length = text.size();
      if (length <= InPlace) {
        Copy(place, text);
      } else {
        char* data = Allocate(BlockSize(length), arena);
        if (length < Spilled) {
          Copy(data, text);
        } else {
          const TPrefix prefix = length;
          std::memcpy(data, &prefix, sizeof prefix);
          std::memcpy(data + sizeof prefix, text.data(), length);
        }
        std::memcpy(place, &data, sizeof data);
      }
      size = static_cast<TSize>(length < Spilled ? length : Spilled);
    }
    static void Assign(TPlace& place, TSize& size, std::string_view text, TNodeArena* arena) {
      // The new bytes are complete before the old text goes: text may be a
      // view of it.
      TPlace next{};
      TSize nextSize;
      Init(next, nextSize, text, arena);
      Free(place, size, arena);
      std::memcpy(place, next, InPlace);
      size = nextSize;
    }
    static void Free(TPlace& place, TSize& size, TNodeArena* arena) noexcept {
      if (size > InPlace) {
        const std::size_t block = BlockSize(View(place, size).size());
        char* data = Address(place);
        if (arena)
          arena->ReleaseText(data, block);
        else
          nodepool::Release(data, block);
      }
      size = 0;
    }
  };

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
      // First, middle and last byte cover every size up to 3 (a loop here
      // would become a call to memcpy).
      if (n > 0) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
      }
    } else {
      std::memcpy(to, from, n);
    }
  }
  static char* Allocate(std::size_t size, TNodeArena* arena) {
    return arena ? arena->AllocateText(size) : static_cast<char*>(nodepool::Allocate(size));
  }

  alignas(char*) TPlace FName{};
  alignas(char*) TPlace FValue{};
  std::uint32_t FValueSize = 0;
  std::uint16_t FNameSize = 0;
  TIcNodeType FType = 0;
};
static_assert(sizeof(TNodeHeader) == 24);

}  // namespace icxml
