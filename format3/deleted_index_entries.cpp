#include "format3/deleted_index_entries.h"

#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/table_definition.h"
#include "core/text_codec.h"
#include "format3/page_layout.h"
#include "format3/record_reader.h"

namespace korvel::format3 {

namespace {

// An index of more fields (values and rowid) is no index the evidence
// reads. Entries that go on to overflow pages are not carved either.
constexpr size_t kMostFields = 64;
// Up to this many bytes between two freed cells become part of the merged
// block (fragments).
constexpr uint32_t kMostFragmentBytes = 3;
// The nearest ends a cell behind a block header is tried against.
constexpr size_t kMostEnds = 6;
// Stale block headers in one stretch of free space that entries are looked
// for behind: a page of hostile bytes may read as thousands of them.
constexpr size_t kMostHeads = 1024;

// Spreads the bits of h over the whole word.
uint64_t Mix(uint64_t h) {
  h = (h ^ (h >> 31)) * 0x7fb5d329728ea185ull;
  h = (h ^ (h >> 27)) * 0x81dadef4bc2dd44dull;
  return h ^ (h >> 33);
}

// The key of one value as the i-th field of an entry. A whole number held
// as a real equals that integer (a REAL column keeps such values as
// integers); texts and blobs compare by their bytes. The keys of an
// entry's fields add up to the key of its values, so that a field read
// several ways costs the key of that field alone.
class FieldKey {
 public:
  explicit FieldKey(size_t field) : h_(Mix(0x1d3e5 + field * 0x9e3779b97f4a7c15ull)) {}
  uint64_t Null() { return Add(1, 0); }
  uint64_t Integer(int64_t v) { return Add(2, static_cast<uint64_t>(v)); }
  uint64_t Real(double d) {
    if (std::isfinite(d) && d == std::floor(d) && d >= -9.2e18 && d <= 9.2e18) {
      return Integer(static_cast<int64_t>(d));
    }
    return Add(3, std::bit_cast<uint64_t>(d));
  }
  uint64_t Bytes(uint64_t kind, const uint8_t* p, size_t n) {
    Add(kind, n);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      uint64_t w;
      std::memcpy(&w, p + i, sizeof w);
      Add(kind, w);
    }
    uint64_t w = 0;
    for (size_t shift = 0; i < n; ++i, shift += 8) w |= uint64_t{p[i]} << shift;
    return Add(kind, w);
  }

 private:
  uint64_t Add(uint64_t kind, uint64_t v) {
    h_ = Mix(h_ ^ Mix(v + kind * 0xc2b2ae3d27d4eb4full));
    return h_;
  }
  uint64_t h_;
};

constexpr uint64_t kTextKind = 4;
constexpr uint64_t kBlobKind = 5;

// The key of a value as the table's record holds it.
uint64_t KeyOfValue(size_t field, const RecordValue& v) {
  FieldKey k(field);
  switch (v.kind) {
    case RecordValue::Kind::Null:
      return k.Null();
    case RecordValue::Kind::Integer:
      return k.Integer(v.integer);
    case RecordValue::Kind::Real:
      return k.Real(v.real);
    case RecordValue::Kind::Text:
      return k.Bytes(kTextKind, reinterpret_cast<const uint8_t*>(v.text.data()), v.text.size());
    case RecordValue::Kind::Blob:
      return k.Bytes(kBlobKind, reinterpret_cast<const uint8_t*>(v.blob.data()), v.blob.size());
  }
  return k.Null();
}

// The key of the value of serial type t at p as an entry's field; false
// for a type no value has or a text that does not decode.
bool KeyOfStored(size_t field, uint64_t t, const uint8_t* p, TextEncoding encoding, uint64_t& key) {
  FieldKey k(field);
  const size_t n = static_cast<size_t>(SerialTypeSize(t));
  if (t == 0) {
    key = k.Null();
  } else if (t <= 6) {
    key = k.Integer(BigEndianSigned(p, n));
  } else if (t == 7) {
    const uint64_t bits = static_cast<uint64_t>(BigEndianSigned(p, 8));
    double d;
    std::memcpy(&d, &bits, sizeof d);
    key = k.Real(d);
  } else if (t == 8 || t == 9) {
    key = k.Integer(t == 9 ? 1 : 0);
  } else if (t < 12) {
    return false;
  } else if (t & 1) {
    if (!TextDecodes(p, n, encoding)) return false;
    key = k.Bytes(kTextKind, p, n);
  } else {
    key = k.Bytes(kBlobKind, p, n);
  }
  return true;
}

// The integer of serial type t (1 to 6, 8, 9) at p.
int64_t IntegerAt(uint64_t t, const uint8_t* p) {
  if (t == 8 || t == 9) return t == 9 ? 1 : 0;
  return BigEndianSigned(p, static_cast<size_t>(SerialTypeSize(t)));
}

// True when the library would have stored v with serial type t (it takes
// the smallest that holds it): a serial type inferred from a value's size
// must give a value that needs that size.
bool SmallestFor(uint64_t t, int64_t v) {
  auto fits = [&](int bits) {
    const int64_t limit = int64_t{1} << (bits - 1);
    return v >= -limit && v < limit;
  };
  switch (t) {
    case 1:
      return true;
    case 2:
      return !fits(8);
    case 3:
      return !fits(16);
    case 4:
      return !fits(24);
    case 5:
      return !fits(32);
    case 6:
      return !fits(48);
    default:
      return true;
  }
}

bool IsIntegerType(uint64_t t) { return (t >= 1 && t <= 6) || t == 8 || t == 9; }

// The serial types of a rowid of n bytes. Returns how many it wrote to out.
size_t RowidTypes(uint64_t n, uint64_t (&out)[5]) {
  switch (n) {
    case 0:
      out[0] = 8;
      out[1] = 9;
      return 2;
    case 1:
    case 2:
    case 3:
    case 4:
      out[0] = n;
      return 1;
    case 6:
      out[0] = 5;
      return 1;
    case 8:
      out[0] = 6;
      return 1;
    default:
      return 0;
  }
}

// The bytes of an integer as the library stores it.
uint64_t IntegerSize(int64_t v) {
  if (v == 0 || v == 1) return 0;
  for (const uint64_t bytes : {1, 2, 3, 4, 6}) {
    const int64_t limit = int64_t{1} << (8 * bytes - 1);
    if (v >= -limit && v < limit) return bytes;
  }
  return 8;
}

// Per size of a field's value, the storage classes the wanted values of
// that size have there: a reading of a lost serial type that no wanted
// value could have is not worth its key.
class FieldSizes {
 public:
  void Add(const RecordValue& v) {
    switch (v.kind) {
      case RecordValue::Kind::Null:
        Mark(0, 1);
        break;
      case RecordValue::Kind::Integer:
        Mark(IntegerSize(v.integer), 2);
        Mark(8, 4);
        break;
      case RecordValue::Kind::Real:
        Mark(8, 4);
        if (std::isfinite(v.real) && v.real == std::floor(v.real) && std::fabs(v.real) < 9.2e18) {
          Mark(IntegerSize(static_cast<int64_t>(v.real)), 2);
        }
        break;
      case RecordValue::Kind::Text:
        Mark(v.text.size(), 8);
        MarkEdges(reinterpret_cast<const uint8_t*>(v.text.data()), v.text.size());
        break;
      case RecordValue::Kind::Blob:
        Mark(v.blob.size(), 16);
        MarkEdges(reinterpret_cast<const uint8_t*>(v.blob.data()), v.blob.size());
        break;
    }
  }
  // The serial types a wanted value of size bytes at p may have. Returns
  // how many it wrote to out.
  size_t Types(uint64_t size, const uint8_t* p, uint64_t (&out)[5]) const {
    const uint8_t kinds = size < kinds_.size() ? kinds_[size] : large_;
    if (kinds == 0) return 0;
    size_t n = 0;
    if (size == 0) {
      if (kinds & 1) out[n++] = 0;
      if (kinds & 2) {
        out[n++] = 8;
        out[n++] = 9;
      }
    } else if ((kinds & 2) && (size <= 4 || size == 6 || size == 8)) {
      out[n++] = size == 6 ? 5 : size == 8 ? 6 : size;
    }
    if ((kinds & 4) && size == 8) out[n++] = 7;
    if ((kinds & 24) && size > 0) {
      const uint64_t bit = Edges(p, size);
      if (((edges_[bit / 64] >> (bit % 64)) & 1) == 0) return n;
    }
    if (kinds & 8) out[n++] = 2 * size + 13;
    if (n < 5 && (kinds & 16)) out[n++] = 2 * size + 12;
    return n;
  }

 private:
  void Mark(uint64_t size, uint8_t kind) {
    if (size >= kTracked) {
      large_ |= kind;
      return;
    }
    if (size >= kinds_.size()) kinds_.resize(size + 1, 0);
    kinds_[size] |= kind;
  }
  // A text or blob by its size and its first and last bytes, so that most
  // wrong readings of where a value ends cost no key.
  static uint64_t Edges(const uint8_t* p, size_t n) {
    return Mix(n << 16 | uint64_t{p[0]} << 8 | p[n - 1]) % kEdgeBits;
  }
  void MarkEdges(const uint8_t* p, size_t n) {
    if (n == 0) return;
    if (edges_.empty()) edges_.assign(kEdgeBits / 64, 0);
    const uint64_t bit = Edges(p, n);
    edges_[bit / 64] |= uint64_t{1} << (bit % 64);
  }
  static constexpr uint64_t kTracked = 1u << 14;
  static constexpr uint64_t kEdgeBits = 1u << 16;
  std::vector<uint8_t> kinds_;
  uint8_t large_ = 0;
  std::vector<uint64_t> edges_;
};

// What an index entry's values are looked up by: open addressing on their
// keys, each with what the carved entries said of its rowid.
class WantedEntries {
 public:
  enum class State : uint8_t { Unseen, One, Ambiguous };

  // Takes the keys (their order is lost).
  void Want(std::vector<uint64_t>& keys) {
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    const size_t slots = std::max<size_t>(64, std::bit_ceil(keys.size() + keys.size() / 2 + 1));
    keys_.assign(slots, 0);
    rowids_.assign(slots, 0);
    states_.assign(slots, State::Unseen);
    for (uint64_t key : keys) keys_[Find(key)] = Nonzero(key);
  }
  bool Wanted(uint64_t key) const { return keys_[Find(key)] != 0; }
  // An entry with these values names this rowid.
  void Saw(uint64_t key, uint64_t rowid) {
    const size_t i = Find(key);
    if (keys_[i] == 0) return;
    if (states_[i] == State::Unseen) {
      states_[i] = State::One;
      rowids_[i] = rowid;
    } else if (states_[i] == State::One && rowids_[i] != rowid) {
      states_[i] = State::Ambiguous;
    }
  }
  // An entry with these values whose rowid cannot be told.
  void Blur(uint64_t key) {
    const size_t i = Find(key);
    if (keys_[i] != 0) states_[i] = State::Ambiguous;
  }
  State Of(uint64_t key, uint64_t& rowid) const {
    const size_t i = Find(key);
    if (keys_[i] == 0) return State::Unseen;
    rowid = rowids_[i];
    return states_[i];
  }

 private:
  static uint64_t Nonzero(uint64_t key) { return key == 0 ? 1 : key; }
  // The key's slot, or the empty slot where it would go.
  size_t Find(uint64_t key) const {
    key = Nonzero(key);
    const size_t mask = keys_.size() - 1;
    size_t i = key & mask;
    while (keys_[i] != key && keys_[i] != 0) i = (i + 1) & mask;
    return i;
  }
  std::vector<uint64_t> keys_{0};
  std::vector<uint64_t> rowids_{0};
  std::vector<State> states_{State::Unseen};
};

// One index of the table, as the evidence reads it.
struct IndexOfTable {
  int64_t rootPage = 0;
  int32_t censusRoot = -1;
  std::vector<int> columns;  // table columns, in index order
};

// A reading of an entry: the key of its values and its rowid.
struct EntryReading {
  uint64_t key = 0;
  uint64_t rowid = 0;
  bool told = true;        // false: its rowid's size is all there was to go by
  bool longRowid = false;  // a rowid of six or eight bytes whose type was lost
};

// The carving of one index's entries out of the free space of a page.
class EntryCarver {
 public:
  EntryCarver(const WantedEntries& wanted, const FieldSizes* sizes, size_t fields, uint32_t usable,
              TextEncoding encoding)
      : wanted_(wanted),
        sizes_(sizes),
        fields_(fields),
        usable_(usable),
        maxLocal_(usable >= kMinUsableSize ? MaxLocalPayload(usable, true) : usable),
        encoding_(encoding) {}

  // The readings that could be entries of several values: those of values
  // no other entry holds (the entries of the others explain them), when
  // they are all of one value.
  void Finish(WantedEntries& out) {
    std::vector<EntryReading> left;
    std::vector<std::vector<EntryReading>> settled;
    uint64_t ignored = 0;
    for (const std::vector<EntryReading>& readings : mixed_) {
      left.clear();
      for (const EntryReading& r : readings) {
        if (out.Of(r.key, ignored) == WantedEntries::State::Unseen) left.push_back(r);
      }
      bool alone = !left.empty();
      for (const EntryReading& r : left) alone = alone && r.key == left.front().key;
      if (alone) settled.push_back(left);
    }
    for (const std::vector<EntryReading>& readings : settled) Settle(readings, out);
    mixed_.clear();
  }

  // The readings of one value at one place: its entry names a rowid when
  // they all read the same one.
  static void Settle(const std::vector<EntryReading>& readings, WantedEntries& out) {
    bool agree = true, told = true;
    for (const EntryReading& r : readings) {
      agree = agree && r.rowid == readings.front().rowid;
      told = told && r.told;
    }
    if (agree && told) {
      out.Saw(readings.front().key, readings.front().rowid);
    } else {
      out.Blur(readings.front().key);
    }
  }

  // The entries on a page without a header of its own (a freelist trunk
  // keeps what the page held after its list), from `from` on.
  void Raw(const uint8_t* b, uint32_t limit, uint32_t from, WantedEntries& out) {
    b_ = b;
    limit_ = std::min(limit, usable_);
    out_ = &out;
    if (from < limit_) Region(from, limit_);
  }

  // The entries of a page (bytes[0 .. limit)): its listed cells when the
  // page was freed whole, its free blocks and its gap.
  void Page(const uint8_t* b, uint32_t limit, bool freedPage, WantedEntries& out) {
    b_ = b;
    limit_ = std::min(limit, usable_);
    out_ = &out;
    // An interior page (its header four bytes longer) keeps in its free
    // space what it held as a leaf, before its first split.
    const uint32_t headerSize =
        b_[kPageTypeOffset] == kIndexLeafPage ? kLeafPageHeaderSize : kInteriorPageHeaderSize;
    if (limit_ < headerSize) return;
    const uint32_t count = Be16(b_ + kCellCountOffset);
    uint32_t contentStart = Be16(b_ + kCellContentOffset);
    if (contentStart == 0) contentStart = kCellContentOfZero;
    const uint32_t pointersEnd = headerSize + kCellPointerSize * count;
    if (pointersEnd > limit_) return;
    EntryReading r;
    if (freedPage) {
      for (uint32_t i = 0; i < count; ++i) {
        const uint32_t cell = Be16(b_ + headerSize + kCellPointerSize * i);
        uint32_t end = 0;
        if (cell >= pointersEnd && cell < limit_ && Whole(cell, limit_, r, end)) Found(r);
      }
    }
    // The chain goes up the page; anything else is damage and ends it.
    uint32_t block = Be16(b_ + kFirstFreeblockOffset);
    uint32_t last = 0;
    while (block != 0 && block > last && block >= pointersEnd &&
           block + kFreeblockHeaderSize <= limit_) {
      const uint32_t size = Be16(b_ + block + 2);
      const uint32_t next = Be16(b_ + block);
      // A block ends where the next one starts at the latest, so that no
      // byte is looked at twice however the sizes overlap.
      uint32_t blockEnd = std::min(block + size, limit_);
      if (next > block) blockEnd = std::min(blockEnd, next);
      if (size >= kFreeblockHeaderSize) Block(block, blockEnd);
      last = block;
      block = next;
    }
    if (pointersEnd < contentStart) Region(pointersEnd, std::min(contentStart, limit_));
  }

 private:
  void Found(const EntryReading& r) {
    if (r.told) {
      out_->Saw(r.key, r.rowid);
    } else {
      out_->Blur(r.key);
    }
  }

  // A free block: mostly one freed cell behind its header fills it (else
  // its header starts the block's first cell all the same). Only when no
  // stale header lies inside it: another freed cell may end there (and a
  // reading up to the block's end would take its first bytes for a rowid's
  // last ones).
  void Block(uint32_t start, uint32_t end) {
    bool inside = false;
    for (uint32_t p = start + kFreeblockHeaderSize; p + kFreeblockHeaderSize <= end && !inside;
         ++p) {
      inside = LooksLikeBlock(p, end) || LooksLikeBlock(p, end, true);
    }
    ends_.assign(1, end);
    if (!inside && Behind(start, end, true) != 0) return;
    Region(start + kFreeblockHeaderSize, end, start);
  }

  // Every entry in [from, to): whole cells at every position, and cells
  // behind what reads like a (stale) block header (and behind head, when
  // it is one), which end at the next such header, the next whole cell or
  // the end.
  void Region(uint32_t from, uint32_t to, uint32_t head = 0) {
    heads_.clear();
    ends_.clear();
    if (head != 0) heads_.push_back(head);
    EntryReading r;
    for (uint32_t p = from; p + kFreeblockHeaderSize <= to;) {
      if (Be32(b_ + p) == 0) {
        // A block header (next block 0, a small size) may start three
        // bytes before the next byte that is not zero.
        uint32_t q = p + 4;
        while (q < to && b_[q] == 0) ++q;
        p = q - 3;
        continue;
      }
      uint32_t end = 0;
      if (Whole(p, to, r, end)) {
        if (wanted_.Wanted(r.key)) Found(r);
        ends_.push_back(p);
        p = end;
        continue;
      }
      if (LooksLikeBlock(p, limit_)) {
        // (A block the gap took in may have reached past it.)
        if (heads_.size() < kMostHeads) heads_.push_back(p);
        ends_.push_back(p);
      } else if (LooksLikeBlock(p, to, true)) {
        ends_.push_back(p);  // a block of four bytes holds no cell, but ends one
      }
      ++p;
    }
    ends_.push_back(to);
    for (uint32_t h : heads_) Behind(h, std::min<uint32_t>(h + Be16(b_ + h + 2), to));
  }

  // True when the bytes at q read like a free block header whose block
  // ends by end: its size more than a header (or, headerOnly, just the
  // header), its next block 0 or after it.
  bool LooksLikeBlock(uint32_t q, uint32_t end, bool headerOnly = false) const {
    if (q + kFreeblockHeaderSize > end) return false;
    const uint32_t next = Be16(b_ + q);
    const uint32_t size = Be16(b_ + q + 2);
    if ((headerOnly ? size != kFreeblockHeaderSize : size <= kFreeblockHeaderSize) ||
        q + size > end) {
      return false;
    }
    return next == 0 || (next >= q + size && next < usable_);
  }

  // A whole entry cell at p ending by `to`: payload length, record header
  // of `fields_` serial types (the last an integer), values.
  bool Whole(uint32_t p, uint32_t to, EntryReading& r, uint32_t& end) {
    const uint8_t* stop = b_ + to;
    uint64_t payload = 0, headerSize = 0;
    // The library writes no varint with a leading byte 0x80 (seven zero
    // bits): one that has it starts inside another.
    const size_t n1 = ReadVarint(b_ + p, stop, payload);
    if (n1 == 0 || n1 > 2 || (n1 > 1 && b_[p] == 0x80) || payload < fields_ + 1 ||
        payload > maxLocal_) {
      return false;
    }
    const uint32_t h = p + static_cast<uint32_t>(n1);
    if (h + payload > to) return false;
    const size_t n2 = ReadVarint(b_ + h, stop, headerSize);
    if (n2 == 0 || n2 > 2 || (n2 > 1 && b_[h] == 0x80) || headerSize < n2 + fields_ ||
        headerSize > payload) {
      return false;
    }
    uint32_t at = h + static_cast<uint32_t>(n2);
    const uint32_t typesEnd = h + static_cast<uint32_t>(headerSize);
    if (!Types(at, typesEnd, fields_, 0) || at != typesEnd) return false;
    if (headerSize + BodySize(0) != payload) return false;
    end = h + static_cast<uint32_t>(payload);
    return Read(typesEnd, r);
  }

  // Reads `count` serial types from p (moved past them) into types_[first
  // ..), none running past end.
  bool Types(uint32_t& p, uint32_t end, size_t count, size_t first) {
    types_.resize(first + count);
    for (size_t i = 0; i < count; ++i) {
      if (p >= end) return false;
      uint64_t t = 0;
      const size_t len = ReadVarint(b_ + p, b_ + end, t);
      if (len == 0 || len > 4) return false;
      p += static_cast<uint32_t>(len);
      types_[first + i] = t;
    }
    return true;
  }

  uint64_t BodySize(size_t from) const {
    uint64_t size = 0;
    for (size_t i = from; i < types_.size(); ++i) size += SerialTypeSize(types_[i]);
    return size;
  }

  // The values of types_ from body on: the key of all but the last, and
  // the last as the rowid.
  bool Read(uint32_t body, EntryReading& r) {
    if (!IsIntegerType(types_.back())) return false;
    uint64_t key = 0;
    uint32_t at = body;
    for (size_t i = 0; i + 1 < types_.size(); ++i) {
      uint64_t k = 0;
      if (!KeyOfStored(i, types_[i], b_ + at, encoding_, k)) return false;
      key += k;
      at += static_cast<uint32_t>(SerialTypeSize(types_[i]));
    }
    r.key = Mix(key);
    r.rowid = static_cast<uint64_t>(IntegerAt(types_.back(), b_ + at));
    r.told = true;
    return true;
  }

  // The readings of a cell whose first four bytes a block header took, the
  // block running from q to e: they lost the payload length (one or two
  // bytes), the header size and the first one or two serial types. The
  // cell ends where the block does, where a (stale) block header or a
  // whole cell follows, or (fragment bytes between) a few bytes before
  // those: the readings of wanted values at the first kind of end count,
  // else those at the second. The cell's entry names a rowid when they all
  // read the same value and rowid. Returns the nearest end at which a
  // reading was found, or 0 (quick: also when one read a rowid of six or
  // eight bytes out of the bytes before its end, which may be another
  // cell's).
  uint32_t Behind(uint32_t q, uint32_t e, bool quick = false) {
    const uint32_t v = q + kFreeblockHeaderSize;
    if (v >= e) return 0;
    std::vector<uint32_t>& ends = tried_;
    ends.clear();
    // The ends are in increasing order.
    for (auto it = std::upper_bound(ends_.begin(), ends_.end(), v);
         it != ends_.end() && *it < e && ends.size() + 1 < kMostEnds; ++it) {
      ends.push_back(*it);
    }
    ends.push_back(e);
    readings_.clear();
    uint32_t nearest = 0;
    auto at = [&](uint32_t end) {
      const size_t before = readings_.size();
      AtEnd(q, v, end);
      if (readings_.size() > before && (nearest == 0 || end < nearest)) nearest = end;
    };
    for (uint32_t end : ends) at(end);
    if (readings_.empty()) {
      for (uint32_t end : ends) {
        for (uint32_t gap = 1; gap <= kMostFragmentBytes && end != e; ++gap) {
          if (end >= v + gap) at(end - gap);
        }
      }
    }
    if (readings_.empty()) return 0;
    for (const EntryReading& r : readings_) {
      if (quick && r.longRowid) return 0;
    }
    bool alone = true;
    for (const EntryReading& r : readings_) alone = alone && r.key == readings_.front().key;
    if (alone) {
      Settle(readings_, *out_);
    } else {
      // Entries of other values could lie here (a text and its start
      // followed by a longer rowid): settled once the other entries are
      // known.
      mixed_.push_back(readings_);
    }
    return nearest;
  }

  // The readings of the cell behind the header at q that end at end.
  void AtEnd(uint32_t q, uint32_t v, uint32_t end) {
    const size_t f = fields_;
    for (uint32_t payloadBytes = 1; payloadBytes <= 2; ++payloadBytes) {
      // The cell's end tells its payload, and so the length of its varint.
      const uint64_t payload = end - q - payloadBytes;
      if (VarintLength(payload) != payloadBytes || payload > maxLocal_) continue;
      // Header bytes the block header took after the payload length and
      // the header size.
      const uint32_t lost = kFreeblockHeaderSize - payloadBytes - 1;
      struct Case {
        size_t lostTypes;
        uint32_t visibleAt;
        int width;  // bytes of the lost first type: 1, 2, or -1 when its
                    // second byte is the one at v
      };
      const Case cases[] = {{2, v, 1}, {1, v, 2}, {1, v, 1}, {1, v + 1, -1}};
      for (const Case& c : cases) {
        const bool fits = lost == 2 ? (c.width == 1 && c.lostTypes == 2) || c.width == 2
                                    : c.lostTypes == 1 && c.width != 2;
        if (!fits || c.lostTypes > f) continue;
        if (c.width == -1 && (c.visibleAt > end || (b_[v] & 0x80))) continue;
        uint32_t body = c.visibleAt;
        if (!Types(body, end, f - c.lostTypes, c.lostTypes)) continue;
        const uint64_t headerSize = body - (q + payloadBytes);
        if (headerSize >= 0x80) continue;
        const uint64_t known = BodySize(c.lostTypes);
        if (body + known > end) continue;
        const uint64_t unknown = end - body - known;
        Lost(c.lostTypes, c.width, b_[v], unknown, body);
      }
    }
  }

  // Tries every way the lost types (the first one or two fields) take the
  // unknown bytes, and keeps the readings of wanted values. width: the
  // bytes of a single lost type (1 or 2), or -1 when only its first byte
  // was lost and low is its second.
  void Lost(size_t lostTypes, int width, uint8_t low, uint64_t unknown, uint32_t body) {
    uint64_t first[5], second[5];
    if (lostTypes == 1) {
      const size_t n = sizes_[0].Types(unknown, b_ + body, first);
      for (size_t i = 0; i < n; ++i) {
        const uint64_t t = first[i];
        const bool fits = width == 1
                              ? t < 0x80
                              : t >= 0x80 && t < (1u << 14) && (width == 2 || (t & 0x7F) == low);
        if (!fits) continue;
        types_[0] = t;
        Try(body, 1);
      }
      return;
    }
    // Two lost one-byte types: the first field's value, then the second's
    // (the rowid when the index has one column: 0 to 4, 6 or 8 bytes).
    const bool secondIsRowid = fields_ == 2;
    const uint64_t most = secondIsRowid ? std::min<uint64_t>(unknown, 8) : unknown;
    for (uint64_t size1 = 0; size1 <= most; ++size1) {
      const uint64_t size0 = unknown - size1;
      const size_t n1 = secondIsRowid ? RowidTypes(size1, second)
                                      : sizes_[1].Types(size1, b_ + body + size0, second);
      if (n1 == 0) continue;
      const size_t n0 = sizes_[0].Types(size0, b_ + body, first);
      for (size_t j = 0; j < n1; ++j) {
        if (second[j] >= 0x80) continue;
        for (size_t i = 0; i < n0; ++i) {
          if (first[i] >= 0x80) continue;
          types_[0] = first[i];
          types_[1] = second[j];
          Try(body, 2);
        }
      }
    }
  }

  // A reading of types_ whose first `inferred` types were inferred: its
  // integers must be stored as the library stores them.
  void Try(uint32_t body, size_t inferred) {
    uint32_t at = body;
    for (size_t i = 0; i < inferred; ++i) {
      const uint64_t t = types_[i];
      if (t >= 1 && t <= 6 && !SmallestFor(t, IntegerAt(t, b_ + at))) return;
      at += static_cast<uint32_t>(SerialTypeSize(t));
    }
    EntryReading r;
    if (!Read(body, r) || !wanted_.Wanted(r.key)) return;
    // A rowid of 0 or 1 takes no bytes: its lost serial type alone told it.
    const uint64_t last = types_.back();
    r.told = !(inferred == types_.size() && (last == 8 || last == 9));
    r.longRowid = inferred == types_.size() && SerialTypeSize(last) >= 6;
    readings_.push_back(r);
  }

  const WantedEntries& wanted_;
  const FieldSizes* sizes_;  // of the first two fields
  const size_t fields_;
  const uint32_t usable_;
  const uint64_t maxLocal_;
  const TextEncoding encoding_;
  const uint8_t* b_ = nullptr;
  uint32_t limit_ = 0;
  WantedEntries* out_ = nullptr;
  std::vector<uint64_t> types_;
  std::vector<uint32_t> heads_;
  std::vector<uint32_t> ends_;
  std::vector<uint32_t> tried_;
  std::vector<EntryReading> readings_;
  std::vector<std::vector<EntryReading>> mixed_;
};

// The values of a carved record's indexed columns. A record whose values
// all lie on its page is read in place, only those columns; any other is
// decoded whole.
class CarvedFields {
 public:
  CarvedFields(uint32_t usable, TextEncoding encoding, const std::vector<IndexOfTable>& indexes)
      : maxLocal_(usable >= kMinUsableSize ? MaxLocalPayload(usable, false) : usable),
        encoding_(encoding) {
    for (const IndexOfTable& index : indexes) {
      for (int column : index.columns) {
        if (static_cast<size_t>(column) >= wanted_.size()) wanted_.resize(column + 1, false);
        wanted_[static_cast<size_t>(column)] = true;
      }
    }
  }

  // Reads the record; false when it does not decode. Its values are then
  // Value(column).
  bool Read(const uint8_t* b, const CarvedDeleted& c, const DeletedTableProfile& profile,
            DeletedPageCarver& carver, std::vector<RecordValue>& values) {
    whole_ = c.payload > maxLocal_ || c.HeaderSize() > c.payload;
    if (whole_) return carver.Decode(b, c, profile, values);
    c.Header(b, header_);
    const auto* h = reinterpret_cast<const uint8_t*>(header_.data());
    uint64_t headerSize = 0;
    size_t at = ReadVarint(h, h + header_.size(), headerSize);
    if (at == 0 || headerSize != header_.size()) return false;
    const uint64_t bodySize = c.payload - headerSize;
    if (c.bodyAt + bodySize > c.end) return false;
    uint64_t used = 0;
    values.resize(wanted_.size());
    count_ = 0;
    while (at < header_.size() && count_ < wanted_.size()) {
      uint64_t type = 0;
      const size_t n = ReadVarint(h + at, h + header_.size(), type);
      if (n == 0) return false;
      at += n;
      const uint64_t size = SerialTypeSize(type);
      if (used + size > bodySize) return false;
      if (wanted_[count_]) StoredValue(type, b + c.bodyAt + used, values[count_]);
      used += size;
      ++count_;
    }
    return count_ > 0;
  }

  // The value of a wanted column of the record read last.
  const RecordValue& Value(size_t column, const DeletedTableProfile& profile,
                           const std::vector<RecordValue>& values) const {
    if (whole_ || column < count_) return values[column];
    // A column added after the record was written.
    return column < profile.absent.size() ? profile.absent[column] : null_;
  }

 private:
  // The value of serial type t at p, as the carver decodes it.
  void StoredValue(uint64_t t, const uint8_t* p, RecordValue& v) const {
    const size_t n = static_cast<size_t>(SerialTypeSize(t));
    v.text.clear();
    v.blob.clear();
    if (t == 0 || t == 10 || t == 11) {
      v.kind = RecordValue::Kind::Null;
    } else if (t <= 6 || t == 8 || t == 9) {
      v.kind = RecordValue::Kind::Integer;
      v.integer = IntegerAt(t, p);
    } else if (t == 7) {
      const uint64_t bits = static_cast<uint64_t>(BigEndianSigned(p, 8));
      v.kind = RecordValue::Kind::Real;
      std::memcpy(&v.real, &bits, sizeof bits);
    } else if (t % 2 == 0) {
      v.kind = RecordValue::Kind::Blob;
      v.blob.assign(reinterpret_cast<const char*>(p), n);
    } else {
      // Up to its first zero character, as a record keeps a text.
      v.kind = RecordValue::Kind::Text;
      size_t len = n;
      if (encoding_ == TextEncoding::Utf8) {
        if (const void* zero = std::memchr(p, 0, n)) {
          len = static_cast<size_t>(static_cast<const uint8_t*>(zero) - p);
        }
      } else {
        for (size_t i = 0; i + 1 < n; i += 2) {
          if (p[i] == 0 && p[i + 1] == 0) {
            len = i;
            break;
          }
        }
        len -= len % 2;
      }
      v.text.assign(reinterpret_cast<const char*>(p), len);
    }
  }

  const uint64_t maxLocal_;
  const TextEncoding encoding_;
  std::vector<bool> wanted_;  // by column
  std::string header_;
  size_t count_ = 0;  // values the record read last holds
  bool whole_ = false;
  const RecordValue null_;
};

// The indexes the library makes for a table's UNIQUE and PRIMARY KEY
// constraints ("sqlite_autoindex_<table>_<n>"), by their number, each with
// its columns: the library reads the statement.
std::vector<std::pair<std::u16string, std::vector<int>>> AutoIndexColumns(
    const std::u16string& statement) {
  std::vector<std::pair<std::u16string, std::vector<int>>> out;
  sqlite3* raw = nullptr;
  const int opened =
      sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  const std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close_v2);
  if (opened != SQLITE_OK) return out;
  sqlite3_db_config(raw, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_limit(raw, SQLITE_LIMIT_SQL_LENGTH, 1 << 20);
  sqlite3_limit(raw, SQLITE_LIMIT_EXPR_DEPTH, 200);
  const std::string create = Utf16ToUtf8(statement);
  if (create.find(';') != std::string::npos ||
      sqlite3_exec(raw, create.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    return out;
  }
  sqlite3_stmt* raw_query = nullptr;
  sqlite3_prepare_v2(raw,
                     "SELECT m.name, i.cid FROM sqlite_master AS m, pragma_index_info(m.name) AS i"
                     " WHERE m.type = 'index' AND m.sql IS NULL ORDER BY m.name, i.seqno",
                     -1, &raw_query, nullptr);
  const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> query(raw_query, sqlite3_finalize);
  while (raw_query != nullptr && sqlite3_step(raw_query) == SQLITE_ROW) {
    const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(raw_query, 0));
    std::u16string suffix = Utf8ToUtf16(name == nullptr ? "" : name);
    suffix = suffix.substr(suffix.rfind(u'_') + 1);
    if (out.empty() || out.back().first != suffix) out.emplace_back(suffix, std::vector<int>());
    out.back().second.push_back(sqlite3_column_int(raw_query, 1));
  }
  return out;
}

// The text of a field of a schema record, in the file's encoding.
std::u16string FieldText(const uint8_t* p, size_t n, TextEncoding encoding) {
  const std::string_view bytes(reinterpret_cast<const char*>(p), n);
  if (encoding == TextEncoding::Utf8) return Utf8ToUtf16(bytes);
  return encoding == TextEncoding::Utf16be ? Utf16BeBytesToString(bytes)
                                           : Utf16LeBytesToString(bytes);
}

// The root pages of the table's automatic indexes, by their number: the
// schema's records of type index with no statement.
std::vector<std::pair<std::u16string, int64_t>> AutoIndexRoots(const IndexEvidenceInputs& in,
                                                               const std::u16string& tableKey) {
  std::vector<std::pair<std::u16string, int64_t>> out;
  const auto schema =
      std::find(in.census.roots.begin(), in.census.roots.end(), static_cast<uint64_t>(1));
  if (schema == in.census.roots.end()) return out;
  const int32_t owner = static_cast<int32_t>(schema - in.census.roots.begin());
  PageReader pages(in.reader, in.g);
  std::vector<uint64_t> types;
  for (size_t page = 1; page < in.census.owner.size() && page <= in.pageTable.size(); ++page) {
    if (in.census.owner[page] != owner || in.pageTable[page - 1].pageType != kTableLeafPage) {
      continue;
    }
    size_t available = 0;
    const uint8_t* b = pages.Get(page, available);
    const uint32_t start = page == 1 ? kDatabaseHeaderSize : 0;
    const uint32_t limit = static_cast<uint32_t>(std::min<size_t>(available, in.usableSize));
    if (b == nullptr || limit < start + kLeafPageHeaderSize) continue;
    const uint32_t cells = Be16(b + start + kCellCountOffset);
    for (uint32_t i = 0; i < cells; ++i) {
      const uint32_t at = start + kLeafPageHeaderSize + kCellPointerSize * i;
      if (at + kCellPointerSize > limit) break;
      const uint32_t cell = Be16(b + at);
      uint64_t payload = 0, rowid = 0, headerSize = 0;
      const size_t n1 = cell < limit ? ReadVarint(b + cell, b + limit, payload) : 0;
      const size_t n2 = n1 != 0 ? ReadVarint(b + cell + n1, b + limit, rowid) : 0;
      const uint32_t record = cell + static_cast<uint32_t>(n1 + n2);
      if (n2 == 0 || record > limit || payload > limit - record) continue;
      if (!ReadSerialTypes(b + record, static_cast<size_t>(payload), types, headerSize) ||
          types.size() < 5 || types[4] != 0 || !IsTextSerialType(types[0]) ||
          !IsTextSerialType(types[1]) || !IsTextSerialType(types[2]) || types[3] < 1 ||
          types[3] > 6) {
        continue;
      }
      // The four fields lie in the record's payload.
      uint64_t fieldBytes = 0;
      for (size_t f = 0; f < 4; ++f) fieldBytes += SerialTypeSize(types[f]);
      if (headerSize > payload || fieldBytes > payload - headerSize) continue;
      const uint8_t* field[4];
      const uint8_t* p = b + record + headerSize;
      for (size_t f = 0; f < 4; ++f) {
        field[f] = p;
        p += SerialTypeSize(types[f]);
      }
      auto text = [&](size_t f) {
        return FieldText(field[f], static_cast<size_t>(SerialTypeSize(types[f])), in.encoding);
      };
      if (text(0) != u"index" || NameKey(text(2)) != tableKey) continue;
      const std::u16string name = text(1);
      out.emplace_back(name.substr(name.rfind(u'_') + 1),
                       BigEndianSigned(field[3], static_cast<size_t>(SerialTypeSize(types[3]))));
    }
  }
  return out;
}

// The indexes of the table on plain columns other than its INTEGER PRIMARY
// KEY whose b-tree the census walked.
std::vector<IndexOfTable> IndexesOf(const IndexEvidenceInputs& in, const CatalogEntry& table,
                                    int keyColumn) {
  std::vector<IndexOfTable> out;
  const std::u16string tableKey = NameKey(TrimBlanks(table.name));
  std::u16string indexed;
  std::vector<std::u16string> names;
  for (const IndexTree& index : in.indexes) {
    if (index.rootPage <= 0 || !ReadIndexStatement(index.statement, indexed, names) ||
        names.empty() || names.size() + 1 > kMostFields ||
        NameKey(TrimBlanks(indexed)) != tableKey) {
      continue;
    }
    IndexOfTable found;
    found.rootPage = index.rootPage;
    for (const std::u16string& name : names) {
      const std::u16string wanted = NameKey(TrimBlanks(name));
      int column = -1;
      for (size_t c = 0; c < table.columns.size() && !wanted.empty(); ++c) {
        if (NameKey(TrimBlanks(table.columns[c].name)) == wanted) column = static_cast<int>(c);
      }
      // An expression, the key itself, or a column we cannot place.
      if (column < 0 || column == keyColumn) break;
      found.columns.push_back(column);
    }
    if (found.columns.size() != names.size()) continue;
    const auto root = std::find(in.census.roots.begin(), in.census.roots.end(),
                                static_cast<uint64_t>(index.rootPage));
    if (root == in.census.roots.end()) continue;
    found.censusRoot = static_cast<int32_t>(root - in.census.roots.begin());
    out.push_back(std::move(found));
  }
  const auto roots = AutoIndexRoots(in, tableKey);
  if (roots.empty()) return out;
  for (const auto& [number, columns] : AutoIndexColumns(table.statement)) {
    IndexOfTable found;
    for (const auto& [rootNumber, rootPage] : roots) {
      if (rootNumber == number) found.rootPage = rootPage;
    }
    const auto root = std::find(in.census.roots.begin(), in.census.roots.end(),
                                static_cast<uint64_t>(found.rootPage));
    if (found.rootPage <= 0 || root == in.census.roots.end() ||
        std::find(columns.begin(), columns.end(), keyColumn) != columns.end() ||
        std::any_of(columns.begin(), columns.end(), [&](int c) {
          return c < 0 || static_cast<size_t>(c) >= table.columns.size();
        })) {
      continue;
    }
    found.columns = columns;
    found.censusRoot = static_cast<int32_t>(root - in.census.roots.begin());
    out.push_back(std::move(found));
  }
  return out;
}

// Appends the rowids of the cells of a table leaf (bytes[0 .. limit)).
void LeafRowids(const uint8_t* b, uint32_t limit, std::vector<uint64_t>& out) {
  if (limit < kLeafPageHeaderSize) return;
  const uint8_t* end = b + limit;
  const uint32_t listed = std::min<uint32_t>(Be16(b + kCellCountOffset),
                                             (limit - kLeafPageHeaderSize) / kCellPointerSize);
  const uint8_t* pointers = b + kLeafPageHeaderSize;
  for (const uint8_t* p = pointers; p < pointers + kCellPointerSize * listed;
       p += kCellPointerSize) {
    const uint32_t cell = Be16(p);
    uint64_t payload = 0, rowid = 0;
    const size_t n = cell < limit ? ReadVarint(b + cell, end, payload) : 0;
    if (n != 0 && ReadVarint(b + cell + n, end, rowid) != 0) out.push_back(rowid);
  }
}

// Adds to live the rowids of the leaves of the table below root that are
// not among the sorted pages read already.
void LiveRowids(const IndexEvidenceInputs& in, int64_t root, const std::vector<uint64_t>& read,
                std::vector<uint64_t>& live) {
  const auto it =
      std::find(in.census.roots.begin(), in.census.roots.end(), static_cast<uint64_t>(root));
  if (it == in.census.roots.end()) return;
  const int32_t owner = static_cast<int32_t>(it - in.census.roots.begin());
  PageReader pages(in.reader, in.g);
  for (size_t page = 2; page < in.census.owner.size() && page <= in.pageTable.size(); ++page) {
    if (in.census.owner[page] != owner || in.pageTable[page - 1].pageType != kTableLeafPage ||
        std::binary_search(read.begin(), read.end(), page)) {
      continue;
    }
    size_t available = 0;
    const uint8_t* b = pages.Get(page, available);
    if (b != nullptr) {
      LeafRowids(b, static_cast<uint32_t>(std::min<size_t>(available, in.usableSize)), live);
    }
  }
}

}  // namespace

RowidEvidence RowidsFromIndexEntries(const IndexEvidenceInputs& in, DeletedPageCarver& carver,
                                     const CarvedTableRecords& t) {
  RowidEvidence out;
  const int keyColumn = t.profile.keyColumn;
  if (keyColumn < 0) return out;
  const std::vector<IndexOfTable> indexes = IndexesOf(in, t.table, keyColumn);
  if (indexes.empty()) return out;

  // The records whose rowid was lost (their places, and the key of their
  // values in each index), and the rowids the others hold.
  std::vector<uint64_t> places, keys, claimed;
  // The rowids of the live leaves read on the way, and those leaves.
  std::vector<uint64_t> live, read;
  std::vector<FieldSizes> sizes(2 * indexes.size());
  {
    PageReader pages(in.reader, in.g);
    std::vector<CarvedDeleted> records;
    std::vector<RecordValue> values;
    CarvedFields fields(in.usableSize, in.encoding, indexes);
    for (const DeletedPageRef& ref : t.pages) {
      size_t available = 0;
      const uint8_t* b = pages.Get(ref.page, available);
      if (b == nullptr) continue;
      if (ref.kind == CarvedPageKind::LiveLeaf) {
        LeafRowids(b, static_cast<uint32_t>(std::min<size_t>(available, in.usableSize)), live);
        read.push_back(ref.page);
      }
      if (ref.stored && ref.first + uint64_t{ref.count} <= t.stored.size()) {
        records.assign(t.stored.begin() + ref.first, t.stored.begin() + ref.first + ref.count);
      } else {
        carver.Carve(b, available, ref.kind, ref.from, t.profile, records);
      }
      for (const CarvedDeleted& c : records) {
        if (c.rowidKnown) {
          claimed.push_back(c.rowid);
          continue;
        }
        if (!fields.Read(b, c, t.profile, carver, values)) continue;
        places.push_back(CarvedPlace(ref.page, c.offset));
        for (size_t x = 0; x < indexes.size(); ++x) {
          const std::vector<int>& columns = indexes[x].columns;
          uint64_t key = 0;
          for (size_t i = 0; i < columns.size(); ++i) {
            const RecordValue& v = fields.Value(static_cast<size_t>(columns[i]), t.profile, values);
            key += KeyOfValue(i, v);
            if (i < 2) sizes[2 * x + i].Add(v);
          }
          keys.push_back(Mix(key));
        }
      }
    }
  }
  if (places.empty()) return out;

  // Each index's deleted entries, from its live leaves, from the freelist
  // pages that were index leaves and from what freelist trunks kept.
  const size_t count = indexes.size();
  std::vector<WantedEntries> entries(count);
  {
    std::vector<int> indexOfRoot(in.census.roots.size(), -1);
    for (size_t i = 0; i < count; ++i) {
      indexOfRoot[static_cast<size_t>(indexes[i].censusRoot)] = static_cast<int>(i);
      std::vector<uint64_t> wanted(places.size());
      for (size_t r = 0; r < places.size(); ++r) wanted[r] = keys[r * count + i];
      entries[i].Want(wanted);
    }
    std::vector<EntryCarver> carvers;
    for (size_t i = 0; i < count; ++i) {
      carvers.emplace_back(entries[i], &sizes[2 * i], indexes[i].columns.size() + 1, in.usableSize,
                           in.encoding);
    }
    PageReader pages(in.reader, in.g);
    std::vector<uint8_t> scratch;
    const size_t known = std::min<size_t>(in.census.owner.size(), in.pageTable.size() + 1);
    for (size_t page = 2; page < known; ++page) {
      const int32_t owner = in.census.owner[page];
      const PageHeader& h = in.pageTable[page - 1];
      if (owner < 0 || static_cast<size_t>(owner) >= indexOfRoot.size() ||
          indexOfRoot[static_cast<size_t>(owner)] < 0 ||
          (h.pageType != kIndexLeafPage && h.pageType != kIndexInteriorPage) ||
          !FreeSpaceMayHoldRecords(in.reader, in.g, page, h, in.usableSize, scratch)) {
        continue;
      }
      const size_t i = static_cast<size_t>(indexOfRoot[static_cast<size_t>(owner)]);
      size_t available = 0;
      const uint8_t* b = pages.Get(page, available);
      if (b != nullptr) {
        carvers[i].Page(b, static_cast<uint32_t>(available), false, entries[i]);
      }
    }
    for (uint64_t page : in.census.freelist) {
      if (page < 2 || page > in.pageTable.size() || page >= in.census.use.size()) continue;
      const bool trunk = in.census.use[page] == PageUse::FreelistTrunk;
      if (!trunk && (in.census.use[page] != PageUse::FreelistLeaf ||
                     in.pageTable[page - 1].pageType != kIndexLeafPage)) {
        continue;
      }
      size_t available = 0;
      const uint8_t* b = pages.Get(page, available);
      if (b == nullptr || available < kFreelistTrunkHeaderSize) continue;
      // A trunk keeps the cells of the page it was after its list of leaves.
      const uint64_t listEnd =
          kFreelistTrunkHeaderSize + uint64_t{kPageNumberSize} * Be32(b + kFreelistLeafCountOffset);
      for (size_t i = 0; i < count; ++i) {
        if (trunk) {
          carvers[i].Raw(b, static_cast<uint32_t>(available),
                         static_cast<uint32_t>(std::min<uint64_t>(listEnd, available)), entries[i]);
        } else {
          carvers[i].Page(b, static_cast<uint32_t>(available), true, entries[i]);
        }
      }
    }
    for (size_t i = 0; i < count; ++i) carvers[i].Finish(entries[i]);
  }

  // The rowid each record's entries name, where they name one.
  std::vector<std::pair<uint64_t, size_t>> named;  // rowid, record
  for (size_t r = 0; r < places.size(); ++r) {
    bool has = false, clear = true;
    uint64_t rowid = 0;
    for (size_t i = 0; i < count && clear; ++i) {
      uint64_t found = 0;
      if (entries[i].Of(keys[r * count + i], found) != WantedEntries::State::One) continue;
      clear = !has || found == rowid;
      has = true;
      rowid = found;
    }
    if (has && clear) named.emplace_back(rowid, r);
  }
  if (named.empty()) return out;
  // A rowid two records take, or another carved record holds, is no
  // record's.
  std::sort(named.begin(), named.end());
  std::sort(claimed.begin(), claimed.end());
  size_t kept = 0;
  for (size_t i = 0; i < named.size();) {
    size_t j = i + 1;
    while (j < named.size() && named[j].first == named[i].first) ++j;
    if (j == i + 1 && !std::binary_search(claimed.begin(), claimed.end(), named[i].first)) {
      named[kept++] = named[i];
    }
    i = j;
  }
  named.resize(kept);
  std::sort(read.begin(), read.end());
  LiveRowids(in, t.table.rootPage, read, live);
  std::sort(live.begin(), live.end());
  for (const auto& [rowid, record] : named) {
    if (!std::binary_search(live.begin(), live.end(), rowid)) {
      out.emplace_back(places[record], rowid);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool EvidenceLookup::Find(uint64_t place, uint64_t& rowid) {
  const auto first = e_.begin();
  size_t from = 0, to = at_;
  if (at_ == 0 || e_[at_ - 1].first < place) {
    // Forward from the last place, in growing steps.
    size_t step = 1;
    from = at_;
    while (at_ + step <= e_.size() && e_[at_ + step - 1].first < place) step *= 2;
    to = std::min(at_ + step, e_.size());
  }
  const auto it = std::lower_bound(first + static_cast<std::ptrdiff_t>(from),
                                   first + static_cast<std::ptrdiff_t>(to),
                                   std::pair<uint64_t, uint64_t>{place, 0});
  at_ = static_cast<size_t>(it - first);
  if (it == e_.end() || it->first != place) return false;
  rowid = it->second;
  return true;
}

void ApplyRowidEvidence(const RowidEvidence& evidence, uint64_t page,
                        std::span<CarvedDeleted> records) {
  if (evidence.empty()) return;
  EvidenceLookup lookup(evidence);
  for (CarvedDeleted& c : records) {
    uint64_t rowid = 0;
    if (!c.rowidKnown && lookup.Find(CarvedPlace(page, c.offset), rowid)) {
      c.rowidKnown = true;
      c.rowid = rowid;
    }
  }
}

}  // namespace korvel::format3
