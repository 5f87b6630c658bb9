#pragma once
// Books built in memory for the launcher's tests, and byte patches that
// spoil them in one place.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "launcher/BookFormat.h"

namespace fixture {

inline const std::string DefaultBookId = "0123456789abcdef0123456789abcdef";

struct TEntryRecipe {
  std::string Name;
  std::string Data;
  // When set, written as DataSize in place of the data's length (no checks).
  std::optional<std::int32_t> RawSize;
};

struct TBookRecipe {
  std::string Image = "MZ" + std::string(298, 'x');  // stands for the program image
  std::string BookId = DefaultBookId;
  std::string MainFile = "index.html";
  std::uint8_t OpenWithShell = 0;
  std::vector<TEntryRecipe> Entries;
  std::string Trailing;  // bytes after the signature
};

inline std::string BuildBook(const TBookRecipe& recipe) {
  rtl::TStringStream out;
  out.WriteString(recipe.Image);
  launcher::TBookWriter writer(out, static_cast<std::uint32_t>(recipe.Entries.size()));
  for (const TEntryRecipe& e : recipe.Entries) {
    if (e.RawSize)
      writer.AddRawEntry(e.Name, *e.RawSize, e.Data);
    else
      writer.AddEntry(e.Name, e.Data);
  }
  writer.Finish(launcher::MakeHeader(recipe.BookId, recipe.MainFile, recipe.OpenWithShell));
  out.WriteString(recipe.Trailing);
  return out.TakeDataString();
}

inline TBookRecipe WithEntries(std::vector<TEntryRecipe> entries) {
  TBookRecipe recipe;
  recipe.Entries = std::move(entries);
  return recipe;
}

// n entries "page01.html" .. with distinct contents.
inline std::vector<TEntryRecipe> Pages(int n) {
  std::vector<TEntryRecipe> out;
  for (int i = 1; i <= n; ++i) {
    std::string name = "page" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".html";
    out.push_back({name, "<p>page " + std::to_string(i) + "</p>", std::nullopt});
  }
  return out;
}

inline void PatchU32(std::string& bytes, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>(value >> (8 * i));
}
inline std::uint32_t U32At(const std::string& bytes, std::size_t offset) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[offset + i]);
  return v;
}

// Offsets counted from the end of a book without trailing bytes.
inline std::size_t HeaderSizeOffset(const std::string& book) { return book.size() - 28; }
inline std::size_t HeaderOffset(const std::string& book) { return book.size() - 28 - 1024; }

}  // namespace fixture
