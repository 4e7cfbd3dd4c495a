#pragma once
// 64-bit keys of byte strings and records, and a set of them: the passes
// that find rows twice (deleted records, older versions in the logs) tell
// a row met before by its key, without keeping its bytes.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/record_value.h"

namespace korvel {

// A 64-bit finalizer: every bit of h moves every bit of the result.
inline uint64_t MixKey(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return h;
}

namespace key_detail {
// The two halves of a 128-bit product, folded.
inline uint64_t Fold(uint64_t a, uint64_t b) {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}
}  // namespace key_detail

// The key of n bytes at p, continuing from the key h.
inline uint64_t HashBytes(const uint8_t* p, size_t n, uint64_t h) {
  using key_detail::Fold;
  constexpr uint64_t k0 = 0xa0761d6478bd642full, k1 = 0xe7037ed1a0b428dbull;
  h ^= n * k0;
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    uint64_t a, b;
    std::memcpy(&a, p + i, sizeof a);
    std::memcpy(&b, p + i + 8, sizeof b);
    h = Fold(a ^ k0 ^ h, b ^ k1);
  }
  uint64_t a = 0, b = 0;
  if (i + 8 <= n) {
    std::memcpy(&a, p + i, sizeof a);
    i += 8;
  }
  for (size_t shift = 0; i < n; ++i, shift += 8) b |= uint64_t{p[i]} << shift;
  return Fold(Fold(a ^ k0 ^ h, b ^ k1), n ^ k1);
}

// A set of keys (already spread, as the ones above are): open addressing
// in a table at most half full. Key 0 is kept as 1.
class KeySet {
 public:
  // True when the key was not there yet.
  bool Insert(uint64_t key) {
    if (2 * (count_ + 1) > slots_.size()) Grow();
    key = key == 0 ? 1 : key;
    const size_t mask = slots_.size() - 1;
    for (size_t i = key & mask;; i = (i + 1) & mask) {
      if (slots_[i] == key) return false;
      if (slots_[i] == 0) {
        slots_[i] = key;
        ++count_;
        return true;
      }
    }
  }

  bool Has(uint64_t key) const {
    if (slots_.empty()) return false;
    key = key == 0 ? 1 : key;
    const size_t mask = slots_.size() - 1;
    for (size_t i = key & mask;; i = (i + 1) & mask) {
      if (slots_[i] == key) return true;
      if (slots_[i] == 0) return false;
    }
  }

  // Room for this many keys without growing.
  void Reserve(size_t keys) {
    if (2 * keys > slots_.size()) Grow(std::bit_ceil(2 * keys));
  }

  size_t Size() const { return count_; }

 private:
  void Grow(size_t slots = 0) {
    std::vector<uint64_t> old = std::move(slots_);
    slots_.assign(std::max<size_t>({64, old.size() * 2, slots}), 0);
    count_ = 0;
    for (uint64_t k : old) {
      if (k != 0) Insert(k);
    }
  }

  std::vector<uint64_t> slots_;
  size_t count_ = 0;
};

// The key a row key starts from.
inline constexpr uint64_t kValueKeySeed = 0x7a1e5;

// A row key continued by one value: its kind, then its exact contents (a
// number's bits, a text's or blob's length and bytes), so that two keys
// are the same only for the same values (or, once in 2^64, by chance).
inline uint64_t AddValueKey(uint64_t key, const RecordValue& v) {
  key = MixKey(key ^ (static_cast<uint64_t>(v.kind) + 1) * 0x9e3779b97f4a7c15ull);
  switch (v.kind) {
    case RecordValue::Kind::Null:
      return key;
    case RecordValue::Kind::Integer:
      return MixKey(key ^ MixKey(static_cast<uint64_t>(v.integer)));
    case RecordValue::Kind::Real:
      return MixKey(key ^ MixKey(std::bit_cast<uint64_t>(v.real)));
    case RecordValue::Kind::Text:
      return HashBytes(reinterpret_cast<const uint8_t*>(v.text.data()), v.text.size(), key);
    case RecordValue::Kind::Blob:
      return HashBytes(reinterpret_cast<const uint8_t*>(v.blob.data()), v.blob.size(), key);
  }
  return key;
}

// The keys of a row's values: all of them, and all but the key column's
// (none when keyColumn is -1).
struct RowKeys {
  uint64_t whole = kValueKeySeed;
  uint64_t withoutKey = kValueKeySeed;
};
inline RowKeys RowKeysOf(const std::vector<RecordValue>& values, int keyColumn) {
  RowKeys keys;
  for (size_t i = 0; i < values.size(); ++i) {
    keys.whole = AddValueKey(keys.whole, values[i]);
    if (static_cast<int>(i) != keyColumn) keys.withoutKey = AddValueKey(keys.withoutKey, values[i]);
  }
  return keys;
}

}  // namespace korvel
