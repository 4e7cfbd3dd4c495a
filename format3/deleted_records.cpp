#include "format3/deleted_records.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_set>

#include "format3/page_layout.h"

namespace korvel::format3 {

namespace {

// A record header longer than this is no header of a table the carver reads.
constexpr uint64_t kMaxHeaderSize = 4096;
// Bytes of payload length and rowid a freed cell can have had.
constexpr uint32_t kFewestPrefixBytes = 2;
constexpr uint32_t kMostPrefixBytes = 12;
// Up to this many bytes between two freed cells become part of the merged
// block (fragments).
constexpr uint32_t kMostFragmentBytes = 3;

// format3::ReadVarint, with the one-byte varints of record headers taken
// in place.
inline size_t Varint(const uint8_t* p, const uint8_t* end, uint64_t& v) {
  if (p < end && *p < 0x80) {
    v = *p;
    return 1;
  }
  return ReadVarint(p, end, v);
}

bool ReadsAsReal(const uint8_t* p) {
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits = (bits << 8) | p[i];
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return RealFits(d);
}

// The readings of a serial type lost to a block header, from the bytes its
// value takes: NULL, 0, 1, an integer, a real, a text or a blob. Returns
// how many it wrote to r.
size_t ReadingsOfSize(uint64_t size, uint64_t (&r)[5]) {
  size_t n = 0;
  switch (size) {
    case 0:
      r[n++] = 0;
      r[n++] = 8;
      r[n++] = 9;
      break;
    case 1:
    case 2:
    case 3:
    case 4:
      r[n++] = size;
      break;
    case 6:
      r[n++] = 5;
      break;
    case 8:
      r[n++] = 6;
      r[n++] = 7;
      break;
    default:
      break;
  }
  r[n++] = 2 * size + 13;
  r[n++] = 2 * size + 12;
  return n;
}

}  // namespace

size_t VarintLength(uint64_t v) {
  size_t n = 1;
  while (v >= 0x80 && n < kMaxVarintLength) {
    v >>= 7;
    ++n;
  }
  return n;
}

// The pages of an overflow chain as a record of the freed space may use
// them: pages of the file that no live b-tree holds, each once.
class DeletedChainPages final : public OverflowPageSource {
 public:
  explicit DeletedChainPages(const DeletedCarverSetup& s) : s_(s), pages_(*s.reader, *s.geometry) {}
  // A new record: every page may be used once again.
  void Reset() { used_.clear(); }
  const uint8_t* TakeOverflowPage(uint64_t page, size_t& available) override {
    available = 0;
    if (!Usable(s_, page) || !used_.insert(page).second) return nullptr;
    return pages_.Get(page, available);
  }
  static bool Usable(const DeletedCarverSetup& s, uint64_t page) {
    if (s.reader == nullptr || s.geometry == nullptr || page == 0 || page > s.geometry->pageCount) {
      return false;
    }
    // A live b-tree page is no overflow page of a deleted record, and a
    // freelist trunk lost its first bytes to the list.
    if (s.pageUse != nullptr && page < s.pageUse->size() &&
        ((*s.pageUse)[page] == PageUse::Tree || (*s.pageUse)[page] == PageUse::FreelistTrunk)) {
      return false;
    }
    return s.pageTable == nullptr || !IsBtreePage(*s.pageTable, page);
  }

 private:
  const DeletedCarverSetup& s_;
  PageReader pages_;
  std::unordered_set<uint64_t> used_;
};

// The search of one page's free space for the records of one table (or,
// without a profile, for any record that reads by itself). Kept from page
// to page for its buffers.
class DeletedPageScan {
 public:
  DeletedPageScan(const DeletedCarverSetup& setup, uint32_t usable, uint64_t maxLocal)
      : setup_(setup), usable_(usable), maxLocal_(maxLocal) {}

  void Start(const uint8_t* bytes, size_t available, const DeletedTableProfile* profile,
             int maxColumns) {
    b_ = bytes;
    limit_ = static_cast<uint32_t>(std::min<size_t>(available, usable_));
    profile_ = profile;
    maxColumns_ = profile ? profile->columnCount : maxColumns;
    fewest_ = profile ? std::max(1, profile->fewestValues) : 1;
  }

  uint32_t Limit() const { return limit_; }

  // A whole cell at p, ending by end.
  bool Whole(uint32_t p, uint32_t end, CarvedDeleted& c) {
    if (p >= end) return false;
    const uint8_t* stop = b_ + end;
    uint64_t payload = 0, rowid = 0;
    const size_t n1 = Varint(b_ + p, stop, payload);
    if (n1 == 0 || n1 > 4 || payload < 2) return false;
    const size_t n2 = Varint(b_ + p + n1, stop, rowid);
    if (n2 == 0 || rowid == 0) return false;
    const uint32_t h = p + static_cast<uint32_t>(n1 + n2);
    // A payload that stays on the page ends by end.
    if (payload <= maxLocal_ && h + payload > end) return false;
    uint64_t headerSize = 0;
    // The payload length says what the header and the values take.
    if (!Header(h, end, headerSize) ||
        headerSize + BodySize(types_.data(), types_.size()) != payload) {
      return false;
    }
    const int unusual = Fits(types_.data(), types_.size());
    if (unusual < 0) return false;
    // Right behind the first three bytes of a block header that names a
    // next block, p is its size's low byte, no payload length.
    uint32_t blockEnd = 0;
    if (p >= kFreeblockHeaderSize - 1 && Be16(b_ + p - 3) != 0 &&
        LooksLikeBlock(p - 3, limit_, blockEnd)) {
      return false;
    }
    c = CarvedDeleted();
    c.headerAt = h;
    c.headerEnd = h + static_cast<uint32_t>(headerSize);
    if (!Place(c.headerEnd, headerSize, payload, end, c)) return false;
    c.offset = p;
    c.rowidKnown = true;
    c.rowid = rowid;
    c.unusual = static_cast<uint8_t>(unusual);
    c.confidence = c.cutShort ? kSureCutShort : Less(kSureWholeCell, c.unusual);
    return true;
  }

  // The readings of a cell whose first four bytes a block header took; the
  // block runs from b to e. Each reading found is appended.
  void Behind(uint32_t b, uint32_t e, std::vector<CarvedDeleted>& out) {
    if (e > limit_ || b + kFreeblockHeaderSize >= e) return;
    const size_t before = out.size();
    // k >= 4: the record header is whole, at b + k.
    for (uint32_t k = kFreeblockHeaderSize; k <= kMostPrefixBytes; ++k) {
      const uint32_t h = b + k;
      if (h >= e) break;
      // The visible bytes after the block header end the rowid's varint.
      if (k > kFreeblockHeaderSize) {
        if (b_[h - 1] & 0x80) continue;
        bool tail = true;
        for (uint32_t i = b + kFreeblockHeaderSize; i + 1 < h; ++i) tail = tail && (b_[i] & 0x80);
        if (!tail) continue;
      }
      uint64_t headerSize = 0;
      if (!Header(h, e, headerSize)) continue;
      const int unusual = Fits(types_.data(), types_.size());
      if (unusual < 0) continue;
      const uint64_t payload = headerSize + BodySize(types_.data(), types_.size());
      const size_t rowidBytes = k - VarintLength(payload);
      if (VarintLength(payload) >= k || rowidBytes > kMaxVarintLength ||
          rowidBytes < k - kFreeblockHeaderSize) {
        continue;
      }
      CarvedDeleted c;
      c.headerAt = h;
      c.headerEnd = h + static_cast<uint32_t>(headerSize);
      if (!Place(c.headerEnd, headerSize, payload, e, c)) continue;
      c.offset = b;
      c.unusual = static_cast<uint8_t>(unusual);
      c.confidence = Sure(kSureHeaderIntact, c, e);
      out.push_back(c);
      // One that fills the block is the surest a longer prefix could give.
      if (c.end <= e && c.end + kMostFragmentBytes >= e && c.unusual == 0 && !c.cutShort) break;
    }
    // A reading that fills the block leaves no room for the others.
    auto filled = [&](size_t from) {
      for (size_t i = from; i < out.size(); ++i) {
        if (out[i].end <= e && out[i].end + kMostFragmentBytes >= e) return true;
      }
      return false;
    };
    if (profile_ == nullptr || filled(before)) return;
    // k = 3: the header size is lost; the serial types follow at b + 4.
    const uint32_t typesAt = b + kFreeblockHeaderSize;
    for (int n = maxColumns_; n >= fewest_; --n) {
      uint32_t p = typesAt;
      if (!Types(p, e, n, types_)) continue;
      const int unusual = Fits(types_.data(), types_.size());
      if (unusual < 0) continue;
      const uint64_t headerSize = 1 + (p - typesAt);
      if (headerSize >= 0x80) continue;
      const uint64_t payload = headerSize + BodySize(types_.data(), types_.size());
      if (payload >= (1u << 14)) continue;  // its length would take three bytes
      CarvedDeleted c;
      c.rebuiltSize = 1;
      c.rebuilt[0] = static_cast<uint8_t>(headerSize);
      c.headerAt = typesAt;
      c.headerEnd = p;
      if (!Place(p, headerSize, payload, e, c)) continue;
      c.offset = b;
      c.unusual = static_cast<uint8_t>(unusual);
      c.confidence = Sure(kSureSizeRebuilt, c, e);
      out.push_back(c);
    }
    if (filled(before)) return;
    // k = 2: the header size and the first serial type are lost. Payload
    // length and rowid took a byte each, so the payload is under 128 bytes.
    bool endsKnown = false;
    for (int n = maxColumns_; n >= fewest_; --n) {
      if (n < 1) continue;
      for (bool twoByteType : {false, true}) {
        uint32_t p = typesAt + (twoByteType ? 1 : 0);
        if (twoByteType && (p > e || (b_[typesAt] & 0x80))) continue;
        if (!Types(p, e, n - 1, rest_)) continue;
        const uint64_t headerSize =
            1 + (twoByteType ? 2 : 1) + (p - typesAt) - (twoByteType ? 1 : 0);
        const uint64_t restSize = BodySize(rest_.data(), rest_.size());
        if (headerSize + restSize >= 0x80) continue;
        if (!endsKnown) {
          EndsIn(b, e);
          endsKnown = true;
        }
        for (uint32_t end : ends_) {
          if (end < p + restSize) continue;
          // Zeros after a block header are a zeroed cell, whatever its
          // first value would read (0, 0.0, a zero byte).
          if (std::all_of(b_ + typesAt, b_ + end, [](uint8_t x) { return x == 0; })) continue;
          const uint64_t size = end - p - restSize;
          CarvedDeleted best;
          uint32_t bestWeight = 0, secondWeight = 0, readings = 0;
          bool text = false;
          uint64_t candidates[5];
          const size_t count = ReadingsOfSize(size, candidates);
          for (size_t r = 0; r < count; ++r) {
            const uint64_t t = candidates[r];
            // Bytes that read as a text are one; a blob is what is left.
            if (text && IsBlobSerialType(t)) continue;
            if (twoByteType ? (t < 0x80 || t >= (1u << 14) || (t & 0x7F) != b_[typesAt])
                            : t >= 0x80) {
              continue;
            }
            types_.clear();
            types_.push_back(t);
            types_.insert(types_.end(), rest_.begin(), rest_.end());
            const int unusual = Fits(types_.data(), types_.size());
            if (unusual < 0) continue;
            const uint64_t payload = headerSize + size + restSize;
            if (payload >= 0x80) continue;
            CarvedDeleted c;
            if (!Place(p, headerSize, payload, e, c)) continue;
            const uint32_t weight = profile_->Weight(0, t);
            if (weight == 0) continue;
            text = text || (IsTextSerialType(t) && t > 13);
            ++readings;
            if (weight <= bestWeight) {
              secondWeight = std::max(secondWeight, weight);
              continue;
            }
            secondWeight = bestWeight;
            bestWeight = weight;
            c.offset = b;
            c.unusual = static_cast<uint8_t>(unusual);
            c.rebuilt[0] = static_cast<uint8_t>(headerSize);
            c.rebuiltSize = static_cast<uint8_t>(1 + PutVarint(c.rebuilt + 1, t));
            c.headerAt = typesAt + (twoByteType ? 1 : 0);
            c.headerEnd = p;
            best = c;
          }
          if (readings == 0) continue;
          // Readings the table's rows make about as likely tell nothing;
          // nor do the values that take no byte (NULL, 0, 1) when the live
          // rows hold more than one of them: only their counts tell them
          // apart, and a row with a guessed value is no row of the table.
          if (readings > 1 && (bestWeight < 2 * secondWeight || (size == 0 && secondWeight > 1))) {
            break;
          }
          best.confidence =
              Sure(kSureFirstTypeRebuilt - (readings > 1 ? kSureLessAmbiguous : 0), best, e);
          out.push_back(best);
          break;
        }
      }
    }
  }

  // True when the bytes at q read like a free block header (a stale one
  // included) whose block ends by end: its size at least a header, its next
  // block 0 or after it.
  bool LooksLikeBlock(uint32_t q, uint32_t end, uint32_t& blockEnd) const {
    if (q + kFreeblockHeaderSize > end) return false;
    const uint32_t next = Be16(b_ + q);
    const uint32_t size = Be16(b_ + q + 2);
    if (size <= kFreeblockHeaderSize || q + size > end) return false;
    if (next != 0 && (next < q + size || next >= usable_)) return false;
    blockEnd = q + size;
    return true;
  }

 private:
  static size_t PutVarint(uint8_t* out, uint64_t v) {
    std::string s;
    AppendVarint(s, v);
    std::memcpy(out, s.data(), s.size());
    return s.size();
  }

  // Where the records of a block may end, nearest first: the stale block
  // headers inside it that tile the rest of the block (each one's size
  // reaches the block's end or the next of them), the whole cells inside
  // it, and the block's own end (less up to three fragment bytes).
  void EndsIn(uint32_t b, uint32_t e) {
    ends_.clear();
    uint32_t blockEnd = 0;
    for (uint32_t q = e - kFreeblockHeaderSize; q > b + kFreeblockHeaderSize; --q) {
      if (!LooksLikeBlock(q, e, blockEnd)) continue;
      bool tiled = blockEnd + kMostFragmentBytes >= e;
      for (uint32_t t : ends_)
        tiled = tiled || (blockEnd <= t && blockEnd + kMostFragmentBytes >= t);
      if (tiled) ends_.push_back(q);
    }
    CarvedDeleted whole;
    std::vector<uint64_t> keep;
    keep.swap(types_);
    for (uint32_t q = b + kFreeblockHeaderSize + 1; q + kFreeblockHeaderSize < e; ++q) {
      if (Whole(q, e, whole)) ends_.push_back(q);
    }
    keep.swap(types_);
    std::sort(ends_.begin(), ends_.end());
    for (uint32_t gap = 0; gap <= kMostFragmentBytes && e >= gap; ++gap) ends_.push_back(e - gap);
  }

  static uint8_t Less(int sure, uint8_t unusual) {
    return static_cast<uint8_t>(std::max(sure - kSureLessUnusual * unusual, 1));
  }

  // How sure a reading behind a block header is: it should end where its
  // block does, or where another block (a stale header) or zeros begin.
  uint8_t Sure(int base, const CarvedDeleted& c, uint32_t blockEnd) const {
    if (c.cutShort) return kSureCutShort;
    int sure = base;
    uint32_t ignored = 0;
    if (c.end + kMostFragmentBytes < blockEnd) {
      const bool boundary = LooksLikeBlock(c.end, blockEnd, ignored) ||
                            (c.end + 4 <= blockEnd && Be32(b_ + c.end) == 0);
      sure -= boundary ? kSureLessAtBoundary : kSureLessWithoutEnd;
    }
    if (profile_ != nullptr && !profile_->Known()) sure -= kSureLessUnprofiled;
    return Less(sure, c.unusual);
  }

  // n serial types from p (moved past them), none running past end.
  bool Types(uint32_t& p, uint32_t end, int n, std::vector<uint64_t>& types) const {
    types.clear();
    for (int i = 0; i < n; ++i) {
      if (p >= end) return false;
      uint64_t t = 0;
      const size_t len = Varint(b_ + p, b_ + end, t);
      if (len == 0 || len > 4) return false;
      p += static_cast<uint32_t>(len);
      types.push_back(t);
    }
    return true;
  }

  // A whole record header at h: its size, and its serial types in types_.
  bool Header(uint32_t h, uint32_t end, uint64_t& headerSize) {
    types_.clear();
    const uint8_t* stop = b_ + end;
    const size_t n = Varint(b_ + h, stop, headerSize);
    if (n == 0 || n > 2 || headerSize <= n || headerSize > kMaxHeaderSize) return false;
    if (h + headerSize > end) return false;
    // Each serial type takes one to four bytes.
    const uint64_t typeBytes = headerSize - n;
    if (typeBytes < static_cast<uint64_t>(fewest_) ||
        typeBytes > 4 * static_cast<uint64_t>(maxColumns_)) {
      return false;
    }
    uint32_t p = h + static_cast<uint32_t>(n);
    const uint32_t typesEnd = h + static_cast<uint32_t>(headerSize);
    while (p < typesEnd) {
      if (static_cast<int>(types_.size()) >= maxColumns_) return false;
      uint64_t t = 0;
      const size_t len = Varint(b_ + p, b_ + typesEnd, t);
      if (len == 0 || len > 4) return false;
      p += static_cast<uint32_t>(len);
      types_.push_back(t);
    }
    return static_cast<int>(types_.size()) >= fewest_;
  }

  static uint64_t BodySize(const uint64_t* types, size_t n) {
    uint64_t size = 0;
    for (size_t i = 0; i < n; ++i) size += SerialTypeSize(types[i]);
    return size;
  }

  // How the serial types fit the table: -1 not at all, else the number of
  // unusual values (without a table: whether they are valid at all).
  int Fits(const uint64_t* types, size_t n) const {
    if (profile_ != nullptr) return profile_->Judge(types, n);
    bool anyValue = false;
    for (size_t i = 0; i < n; ++i) {
      const uint8_t bit = StorageBitOf(types[i]);
      if (bit == 0) return -1;
      anyValue = anyValue || (bit != kNullBit && types[i] != 12 && types[i] != 13);
    }
    return anyValue ? 0 : -1;
  }

  // Places a record whose values start at bodyAt, with the serial types in
  // types_: its values must decode, its local part end by end, and an
  // overflow chain be followed. Fills bodyAt, payload, end and cutShort.
  bool Place(uint32_t bodyAt, uint64_t headerSize, uint64_t payload, uint32_t end,
             CarvedDeleted& c) {
    uint64_t local = payload;
    bool overflow = false;
    if (payload > maxLocal_) {
      local = LocalPayloadSize(payload, usable_);
      if (local < headerSize) return false;
      overflow = true;
    }
    const uint64_t localBody = local - headerSize;
    const uint64_t localEnd = uint64_t{bodyAt} + localBody;
    const uint64_t cellEnd = localEnd + (overflow ? kOverflowPointerSize : 0);
    if (cellEnd > end) return false;
    // The values, as far as they lie on the page.
    uint64_t at = bodyAt;
    for (uint64_t t : types_) {
      const uint64_t len = SerialTypeSize(t);
      if (at + len <= localEnd) {
        if (t == 7 && !ReadsAsReal(b_ + at)) return false;
        if (t > 13 && (t & 1) && !TextDecodes(b_ + at, static_cast<size_t>(len), setup_.encoding)) {
          return false;
        }
      } else if (at < localEnd && IsTextSerialType(t) && setup_.encoding == TextEncoding::Utf8) {
        // A text that goes on to an overflow page: its first bytes, up to
        // the last whole character.
        size_t n = static_cast<size_t>(localEnd - at);
        while (n > 0 && (b_[at + n - 1] & 0xC0) == 0x80) --n;
        if (n > 0 && b_[at + n - 1] >= 0xC0) --n;
        if (!TextDecodes(b_ + at, n, setup_.encoding)) return false;
      }
      at += len;
    }
    c.bodyAt = bodyAt;
    c.payload = payload;
    c.end = static_cast<uint32_t>(cellEnd);
    c.cutShort = overflow && !ChainWhole(Be32(b_ + localEnd), payload - local);
    return true;
  }

  // The overflow chain from page first holds remaining bytes on pages no
  // live b-tree holds, none twice.
  bool ChainWhole(uint64_t page, uint64_t remaining) {
    const uint64_t perPage = usable_ - kOverflowHeaderSize;
    chainSeen_.clear();
    while (remaining > 0) {
      if (!DeletedChainPages::Usable(setup_, page) ||
          std::find(chainSeen_.begin(), chainSeen_.end(), page) != chainSeen_.end()) {
        return false;
      }
      chainSeen_.push_back(page);
      uint8_t next[kPageNumberSize] = {};
      if (setup_.reader->ReadAt(PageOffset(*setup_.geometry, page), next, sizeof next) !=
          sizeof next) {
        return false;
      }
      remaining -= std::min(remaining, perPage);
      page = Be32(next);
    }
    return true;
  }

  const DeletedCarverSetup& setup_;
  const uint32_t usable_;
  const uint64_t maxLocal_;
  const uint8_t* b_ = nullptr;
  uint32_t limit_ = 0;
  const DeletedTableProfile* profile_ = nullptr;
  int maxColumns_ = 0;
  int fewest_ = 1;
  std::vector<uint64_t> types_;
  std::vector<uint64_t> rest_;
  std::vector<uint32_t> ends_;
  std::vector<uint64_t> chainSeen_;
};

namespace {

// The first offset from p on (up to "to") whose byte is not zero.
uint32_t NextNonZero(const uint8_t* b, uint32_t p, uint32_t to) {
  while (p + 8 <= to) {
    uint64_t word;
    std::memcpy(&word, b + p, sizeof word);
    if (word != 0) break;
    p += 8;
  }
  while (p < to && b[p] == 0) ++p;
  return p;
}

// Keeps the surest of overlapping readings: each in turn, surest and then
// longest first, unless it overlaps one kept before.
void KeepSurest(std::vector<CarvedDeleted>& readings, std::vector<CarvedDeleted>& kept) {
  if (readings.size() > 1) {
    std::sort(readings.begin(), readings.end(), [](const CarvedDeleted& a, const CarvedDeleted& b) {
      if (a.confidence != b.confidence) return a.confidence > b.confidence;
      if (a.end - a.offset != b.end - b.offset) return a.end - a.offset > b.end - b.offset;
      return a.offset < b.offset;
    });
  }
  const size_t before = kept.size();
  for (const CarvedDeleted& r : readings) {
    bool overlaps = false;
    for (size_t i = before; i < kept.size() && !overlaps; ++i) {
      overlaps = r.offset < kept[i].end && kept[i].offset < r.end;
    }
    if (!overlaps) kept.push_back(r);
  }
  readings.clear();
}

// Where a whole cell starts inside the whole cell c and ends after it (by
// to, else by the end of the page: a cell written later still may have
// taken its own last bytes); 0 for none.
uint32_t LaterCellOver(DeletedPageScan& scan, const CarvedDeleted& c, uint32_t to) {
  CarvedDeleted inside;
  auto laterAt = [&](uint32_t q, uint32_t end) {
    return scan.Whole(q, end, inside) && inside.confidence == kSureWholeCell && inside.end > c.end;
  };
  for (uint32_t q = c.offset + 1; q < c.end; ++q) {
    if (laterAt(q, to) || (to < scan.Limit() && laterAt(q, scan.Limit()))) return q;
  }
  return 0;
}

// Every reading of the records in [from, to): whole cells at every
// position, and cells behind what reads like a block header.
void ReadingsIn(DeletedPageScan& scan, const uint8_t* b, uint32_t from, uint32_t to,
                std::vector<CarvedDeleted>& out, bool anyProfile) {
  uint32_t p = from;
  CarvedDeleted c;
  while (p + kFreeblockHeaderSize <= to) {
    if (b[p] == 0 && b[p + 1] == 0 && b[p + 2] == 0 && b[p + 3] == 0) {
      // Neither a cell nor a block header starts with four zero bytes. A
      // block header (next block 0, a small size) may start three bytes
      // before the next byte that is not zero.
      p = std::max(NextNonZero(b, p + 4, to) - 3, from);
      continue;
    }
    if (scan.Whole(p, to, c)) {
      // A whole cell whose every byte fits is what lies there: no reading
      // that starts inside it would be as sure. Unless a whole cell starts
      // inside it and runs on past its end: that one was written later,
      // over the older cell's last bytes (freed space holds cells of many
      // generations), and the older one's last values are not its own.
      if (c.confidence == kSureWholeCell) {
        const uint32_t later = LaterCellOver(scan, c, to);
        if (later != 0) {
          p = later;
          continue;
        }
        out.push_back(c);
        p = c.end;
        continue;
      }
      out.push_back(c);
    }
    uint32_t blockEnd = 0;
    if (anyProfile && scan.LooksLikeBlock(p, to, blockEnd)) scan.Behind(p, blockEnd, out);
    ++p;
  }
}

}  // namespace

// The free space of a page: its gap and its free blocks, or for a page
// without a header everything from `from` on.
struct DeletedFreeSpace {
  std::vector<std::pair<uint32_t, uint32_t>> blocks;  // [start, end) of chained blocks
  std::pair<uint32_t, uint32_t> gap{0, 0};
  std::vector<uint32_t> cells;  // listed cells (a freed leaf)

  void Find(const uint8_t* b, uint32_t limit, CarvedPageKind kind, uint32_t from) {
    blocks.clear();
    cells.clear();
    gap = {0, 0};
    if (kind == CarvedPageKind::Raw) {
      gap = {std::min(from, limit), limit};
      return;
    }
    const uint32_t headerSize = kLeafPageHeaderSize;
    if (limit < headerSize) return;
    const uint32_t count = Be16(b + kCellCountOffset);
    uint32_t contentStart = Be16(b + kCellContentOffset);
    if (contentStart == 0) contentStart = kCellContentOfZero;
    const uint32_t pointersEnd = headerSize + kCellPointerSize * count;
    if (pointersEnd < contentStart) gap = {pointersEnd, std::min(contentStart, limit)};
    if (kind == CarvedPageKind::FreedLeaf) {
      for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = headerSize + kCellPointerSize * i;
        if (at + kCellPointerSize > limit) break;
        const uint32_t cell = Be16(b + at);
        if (cell >= pointersEnd && cell < limit) cells.push_back(cell);
      }
    }
    // The chain goes up the page; anything else is damage and ends it.
    uint32_t block = Be16(b + kFirstFreeblockOffset);
    uint32_t last = 0;
    while (block != 0 && block > last && block >= pointersEnd &&
           block + kFreeblockHeaderSize <= limit) {
      const uint32_t size = Be16(b + block + 2);
      const uint32_t next = Be16(b + block);
      // A block ends where the next one starts at the latest, so that no
      // byte is looked at twice however the sizes overlap.
      uint32_t blockEnd = std::min(block + size, limit);
      if (next > block) blockEnd = std::min(blockEnd, next);
      if (size >= kFreeblockHeaderSize) blocks.emplace_back(block, blockEnd);
      last = block;
      block = next;
    }
  }
};

void CarvedDeleted::Header(const uint8_t* page, std::string& out) const {
  out.assign(reinterpret_cast<const char*>(rebuilt), rebuiltSize);
  out.append(reinterpret_cast<const char*>(page + headerAt), headerEnd - headerAt);
}

bool FreeSpaceMayHoldRecords(Reader& reader, const PageGeometry& g, uint64_t page,
                             const PageHeader& h, uint32_t usableSize,
                             std::vector<uint8_t>& scratch) {
  if (h.firstFreeblock != 0 || h.fragmentedBytes != 0) return true;
  const uint32_t headerStart = page == 1 ? kDatabaseHeaderSize : 0;
  const uint32_t pointersEnd = headerStart + kLeafPageHeaderSize + kCellPointerSize * h.cellCount;
  const uint32_t contentStart =
      std::min<uint32_t>(h.cellContentStart == 0 ? kCellContentOfZero : h.cellContentStart,
                         std::min(usableSize, g.pageSize));
  if (pointersEnd >= contentStart) return false;
  const size_t n = contentStart - pointersEnd;
  scratch.resize(n);
  const size_t got = reader.ReadAt(PageOffset(g, page) + pointersEnd, scratch.data(), n);
  return NextNonZero(scratch.data(), 0, static_cast<uint32_t>(got)) < got;
}

DeletedPageCarver::DeletedPageCarver(const DeletedCarverSetup& setup) : setup_(setup) {
  usable_ =
      std::min<uint32_t>(setup.usableSize ? setup.usableSize : setup.pageSize, setup.pageSize);
  maxLocal_ = usable_ >= kMinUsableSize ? MaxLocalPayload(usable_, false) : usable_;
  scan_ = std::make_unique<DeletedPageScan>(setup_, usable_, maxLocal_);
  free_ = std::make_unique<DeletedFreeSpace>();
}

DeletedPageCarver::~DeletedPageCarver() = default;

void DeletedPageCarver::Carve(const uint8_t* bytes, size_t available, CarvedPageKind kind,
                              uint32_t from, const DeletedTableProfile& profile,
                              std::vector<CarvedDeleted>& out) {
  out.clear();
  if (bytes == nullptr || profile.columnCount <= 0) return;
  DeletedPageScan& scan = *scan_;
  scan.Start(bytes, available, &profile, profile.columnCount);
  const uint32_t limit = scan.Limit();
  DeletedFreeSpace& free = *free_;
  free.Find(bytes, limit, kind, from);
  std::vector<CarvedDeleted>& readings = readings_;
  readings.clear();
  CarvedDeleted c;
  for (uint32_t cell : free.cells) {
    if (scan.Whole(cell, limit, c)) readings.push_back(c);
  }
  KeepSurest(readings, out);
  for (const auto& [start, end] : free.blocks) {
    // Mostly one freed cell fills its block: then that is all there is.
    scan.Behind(start, end, readings);
    bool filled = false;
    for (const CarvedDeleted& r : readings) {
      filled = filled || (r.end + kMostFragmentBytes >= end &&
                          r.confidence >= kSureSizeRebuilt - kSureLessUnprofiled && !r.cutShort);
    }
    // The block's own header is no record's byte.
    if (!filled) ReadingsIn(scan, bytes, start + kFreeblockHeaderSize, end, readings, true);
    KeepSurest(readings, out);
  }
  if (free.gap.first < free.gap.second) {
    ReadingsIn(scan, bytes, free.gap.first, free.gap.second, readings, true);
    KeepSurest(readings, out);
  }
  std::sort(out.begin(), out.end(),
            [](const CarvedDeleted& a, const CarvedDeleted& b) { return a.offset < b.offset; });
}

std::vector<std::vector<uint64_t>> DeletedPageCarver::Survey(const uint8_t* bytes, size_t available,
                                                             CarvedPageKind kind, uint32_t from,
                                                             int maxColumns) {
  std::vector<std::vector<uint64_t>> types;
  if (bytes == nullptr) return types;
  DeletedPageScan& scan = *scan_;
  scan.Start(bytes, available, nullptr, maxColumns);
  const uint32_t limit = scan.Limit();
  DeletedFreeSpace& free = *free_;
  free.Find(bytes, limit, kind, from);
  std::vector<CarvedDeleted> readings, kept;
  CarvedDeleted c;
  for (uint32_t cell : free.cells) {
    if (scan.Whole(cell, limit, c)) readings.push_back(c);
  }
  for (const auto& [start, end] : free.blocks) scan.Behind(start, end, readings);
  if (readings.empty() && free.gap.first < free.gap.second) {
    ReadingsIn(scan, bytes, free.gap.first, free.gap.second, readings, false);
  }
  KeepSurest(readings, kept);
  std::string header;
  for (const CarvedDeleted& k : kept) {
    k.Header(bytes, header);
    std::vector<uint64_t> t;
    uint64_t headerSize = 0;
    if (ReadSerialTypes(reinterpret_cast<const uint8_t*>(header.data()), header.size(), t,
                        headerSize)) {
      types.push_back(std::move(t));
    }
  }
  return types;
}

bool DeletedPageCarver::DecodeLocal(const uint8_t* bytes, const CarvedDeleted& c,
                                    const DeletedTableProfile& profile,
                                    std::vector<RecordValue>& values) {
  c.Header(bytes, header_);
  const auto* h = reinterpret_cast<const uint8_t*>(header_.data());
  const uint8_t* hEnd = h + header_.size();
  uint64_t headerSize = 0;
  size_t at = ReadVarint(h, hEnd, headerSize);
  if (at == 0 || headerSize != header_.size()) return false;
  const size_t columns = static_cast<size_t>(profile.columnCount);
  values.resize(columns);
  const uint8_t* body = bytes + c.bodyAt;
  const uint64_t bodySize = c.payload - headerSize;
  uint64_t used = 0;
  size_t column = 0;
  for (; at < header_.size() && column < columns; ++column) {
    uint64_t t = 0;
    const size_t n = ReadVarint(h + at, hEnd, t);
    if (n == 0) return false;
    at += n;
    const uint64_t size = SerialTypeSize(t);
    if (used + size > bodySize) return false;
    const uint8_t* data = body + used;
    used += size;
    RecordValue& v = values[column];
    if (t == 0 || IsReservedSerialType(t)) {
      v.kind = RecordValue::Kind::Null;
    } else if (t <= 6) {
      v.kind = RecordValue::Kind::Integer;
      v.integer = BigEndianSigned(data, static_cast<size_t>(size));
    } else if (t == 7) {
      const uint64_t bits = static_cast<uint64_t>(BigEndianSigned(data, 8));
      v.kind = RecordValue::Kind::Real;
      std::memcpy(&v.real, &bits, sizeof bits);
    } else if (t == 8 || t == 9) {
      v.kind = RecordValue::Kind::Integer;
      v.integer = t == 9 ? 1 : 0;
    } else if (t % 2 == 0) {
      v.kind = RecordValue::Kind::Blob;
      v.text.clear();
      v.blob.assign(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
    } else {
      // As the record reader keeps a text: up to its first zero character.
      v.kind = RecordValue::Kind::Text;
      v.blob.clear();
      size_t n = static_cast<size_t>(size);
      if (setup_.encoding == TextEncoding::Utf8) {
        v.form = TextForm::Utf8;
        if (const void* zero = std::memchr(data, 0, n)) {
          n = static_cast<size_t>(static_cast<const uint8_t*>(zero) - data);
        }
      } else {
        v.form = setup_.encoding == TextEncoding::Utf16be ? TextForm::Utf16be : TextForm::Utf16le;
        size_t units = n / 2;
        for (size_t i = 0; i < units; ++i) {
          if (data[2 * i] == 0 && data[2 * i + 1] == 0) units = i;
        }
        n = 2 * units;
      }
      v.text.assign(reinterpret_cast<const char*>(data), n);
    }
  }
  if (column == 0) return false;
  // Columns added after the record was written.
  for (; column < columns; ++column) {
    values[column] = column < profile.absent.size() ? profile.absent[column] : RecordValue::Null();
  }
  if (profile.keyColumn >= 0 && static_cast<size_t>(profile.keyColumn) < columns) {
    RecordValue& key = values[static_cast<size_t>(profile.keyColumn)];
    if (c.rowidKnown && key.kind == RecordValue::Kind::Null) {
      key.kind = RecordValue::Kind::Integer;
      key.integer = static_cast<int64_t>(c.rowid);
    } else if (!c.rowidKnown) {
      key = RecordValue::Null();
    }
  }
  return true;
}

bool DeletedPageCarver::Decode(const uint8_t* bytes, const CarvedDeleted& c,
                               const DeletedTableProfile& profile,
                               std::vector<RecordValue>& values) {
  if (c.payload <= maxLocal_ && c.HeaderSize() <= c.payload) {
    return DecodeLocal(bytes, c, profile, values);
  }
  // The cell as it was: payload length, rowid, header, the local values and
  // the overflow page number.
  std::string& cell = cell_;
  cell.clear();
  AppendVarint(cell, c.payload);
  AppendVarint(cell, c.rowidKnown ? c.rowid : 0);
  const uint64_t headerSize = c.HeaderSize();
  cell.append(reinterpret_cast<const char*>(c.rebuilt), c.rebuiltSize);
  cell.append(reinterpret_cast<const char*>(bytes + c.headerAt), c.headerEnd - c.headerAt);
  const uint64_t local = c.payload > maxLocal_ ? LocalPayloadSize(c.payload, usable_) : c.payload;
  if (local < headerSize || c.bodyAt + (local - headerSize) > usable_) return false;
  const size_t localBody = static_cast<size_t>(local - headerSize);
  cell.append(reinterpret_cast<const char*>(bytes + c.bodyAt), localBody);
  if (c.payload > maxLocal_) {
    cell.append(reinterpret_cast<const char*>(bytes + c.bodyAt + localBody), kOverflowPointerSize);
  }
  if (!reader_ || readerProfile_ != &profile || readerColumns_ != profile.columnCount ||
      readerKey_ != profile.keyColumn) {
    RecordLayout layout;
    layout.pageSize = setup_.pageSize;
    layout.usableSize = usable_;
    layout.pageCount = setup_.geometry ? setup_.geometry->pageCount : 0;
    layout.encoding = setup_.encoding;
    layout.columnCount = profile.columnCount;
    layout.keyColumn = profile.keyColumn;
    layout.valueCap = setup_.geometry ? setup_.geometry->fileLength : uint64_t{1} << 32;
    layout.absentFieldValues = profile.absent.empty() ? nullptr : &profile.absent;
    if (!chain_) chain_ = std::make_unique<DeletedChainPages>(setup_);
    reader_ = std::make_unique<RecordReader>(layout, *chain_);
    readerProfile_ = &profile;
    readerColumns_ = profile.columnCount;
    readerKey_ = profile.keyColumn;
  }
  chain_->Reset();
  CarvedRecord& record = record_;
  const auto* data = reinterpret_cast<const uint8_t*>(cell.data());
  const RecordDamage damage =
      reader_->Read(data, cell.size(), 0, static_cast<uint32_t>(cell.size()), record);
  if (damage != RecordDamage::None && !c.cutShort) return false;
  if (record.values.empty()) return false;
  values.resize(static_cast<size_t>(profile.columnCount));
  for (size_t i = 0; i < values.size(); ++i) {
    if (i < record.values.size()) {
      std::swap(values[i], record.values[i]);
    } else {
      values[i] = i < profile.absent.size() ? profile.absent[i] : RecordValue::Null();
    }
  }
  if (!c.rowidKnown && profile.keyColumn >= 0) {
    values[static_cast<size_t>(profile.keyColumn)] = RecordValue::Null();
  }
  return true;
}

namespace {

bool IsControl(uint32_t c) { return c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D; }

}  // namespace

bool TextDecodes(const uint8_t* bytes, size_t n, TextEncoding encoding) {
  if (encoding == TextEncoding::Utf8) {
    size_t i = 0;
    while (i < n) {
      // Eight printable ASCII characters at a time: no byte of 0x80 or
      // more, none under 0x20.
      constexpr uint64_t kOnes = 0x0101010101010101ull;
      constexpr uint64_t kHigh = 0x8080808080808080ull;
      for (uint64_t word; i + 8 <= n; i += 8) {
        std::memcpy(&word, bytes + i, sizeof word);
        const uint64_t special = (word | (word - 0x20 * kOnes)) & kHigh;
        if (special == 0) continue;
        // The lowest marked byte is the first that is not printable ASCII
        // (a borrow only marks bytes above one that is).
        if constexpr (std::endian::native == std::endian::little) {
          i += static_cast<size_t>(std::countr_zero(special)) / 8;
        }
        break;
      }
      if (i >= n) break;
      const uint8_t b = bytes[i];
      if (b < 0x80) {
        if (IsControl(b) || b == 0) return false;
        ++i;
        continue;
      }
      // Two bytes (Latin letters with accents and the like): no overlong form.
      if (b >= 0xC2 && b <= 0xDF) {
        if (i + 2 > n || (bytes[i + 1] & 0xC0) != 0x80) return false;
        i += 2;
        continue;
      }
      size_t len;
      uint32_t cp;
      if (b >= 0xC2 && b <= 0xDF)
        len = 2, cp = b & 0x1F;
      else if (b >= 0xE0 && b <= 0xEF)
        len = 3, cp = b & 0x0F;
      else if (b >= 0xF0 && b <= 0xF4)
        len = 4, cp = b & 0x07;
      else
        return false;
      if (i + len > n) return false;
      for (size_t k = 1; k < len; ++k) {
        if ((bytes[i + k] & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (bytes[i + k] & 0x3F);
      }
      if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
          (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
        return false;
      }
      i += len;
    }
    return true;
  }
  if (n % 2 != 0) return false;
  const bool little = encoding == TextEncoding::Utf16le;
  for (size_t i = 0; i < n; i += 2) {
    const uint32_t u = little ? (bytes[i] | (bytes[i + 1] << 8)) : ((bytes[i] << 8) | bytes[i + 1]);
    if (u == 0 || IsControl(u)) return false;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 4 > n) return false;
      const uint32_t low =
          little ? (bytes[i + 2] | (bytes[i + 3] << 8)) : ((bytes[i + 2] << 8) | bytes[i + 3]);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      i += 2;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

}  // namespace korvel::format3
