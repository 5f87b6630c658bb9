#pragma once
// An index of values by exact name whose look-up, for names of up to 16
// bytes, compares two words instead of calling memcmp. The validator looks
// up an element's rules and an attribute's definition this way for every
// node it checks.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "xml/text/XMLStrings.h"

namespace icxml {

// A name's size and, for a name of up to 16 bytes, its bytes in two words:
// two such names are equal exactly when their keys are.
struct TNameKey {
  std::size_t Size = 0;
  std::uint64_t Words[2] = {};
  static TNameKey Of(std::string_view name) {
    TNameKey key;
    key.Size = name.size();
    std::uint64_t* word = key.Words;
    if (key.Short()) ForEachWord(name, [&word](std::uint64_t w) { *word++ = w; });
    return key;
  }
  bool Short() const noexcept { return Size <= 16; }
  std::size_t Hash() const noexcept {
    std::uint64_t h = (Size ^ Words[0]) * 0xbf58476d1ce4e5b9ull;
    h = (h ^ (h >> 29) ^ Words[1]) * 0x94d049bb133111ebull;
    return static_cast<std::size_t>(h ^ (h >> 32));
  }
  bool operator==(const TNameKey&) const = default;
};

// Values by exact name: open addressing over the names' keys, so that a
// look-up is one hash and, most often, one comparison. The index keeps
// views of the names, which must outlive it.
template <class V>
class TNameIndex {
public:
  // The value of the name whose key is key, or null.
  const V* Find(const TNameKey& key, std::string_view name) const {
    if (Slots.empty()) return nullptr;
    const TSlot& slot = Slots[SlotOf(key, name)];
    return slot.Used ? &slot.Value : nullptr;
  }
  // Gives a name that has none its value.
  void Add(const TNameKey& key, std::string_view name, V value) {
    if ((Count + 1) * 2 > Slots.size()) Grow();
    Slots[SlotOf(key, name)] = {key, name, std::move(value), true};
    ++Count;
  }
  std::size_t Size() const noexcept { return Count; }

private:
  struct TSlot {
    TNameKey Key;
    std::string_view Name;
    V Value{};
    bool Used = false;
  };
  // The slot holding the name, or the free slot where it would go.
  std::size_t SlotOf(const TNameKey& key, std::string_view name) const {
    const std::size_t mask = Slots.size() - 1;
    std::size_t i = key.Hash() & mask;
    for (; Slots[i].Used; i = (i + 1) & mask)
      if (Slots[i].Key == key && (key.Short() || Slots[i].Name == name)) break;
    return i;
  }
  void Grow() {
    std::vector<TSlot> old(Slots.empty() ? 16 : 2 * Slots.size());
    old.swap(Slots);
    for (TSlot& slot : old)
      if (slot.Used) Slots[SlotOf(slot.Key, slot.Name)] = std::move(slot);
  }

  std::vector<TSlot> Slots;  // a power of two of them, at most half used
  std::size_t Count = 0;
};

}  // namespace icxml
