#include "format3/record_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/app_title.h"
#include "core/text_codec.h"
#include "format3/page_layout.h"

namespace korvel::format3 {

int64_t BigEndianSigned(const uint8_t* p, size_t n) {
  uint64_t u = 0;
  for (size_t i = 0; i < n; ++i) u = (u << 8) | p[i];
  const unsigned shift = static_cast<unsigned>(64 - 8 * n);
  if (shift == 0) return static_cast<int64_t>(u);
  return static_cast<int64_t>(u << shift) >> shift;
}

namespace {

void SetText(RecordValue& v) {
  v.kind = RecordValue::Kind::Text;
  v.blob.clear();
}

}  // namespace

RecordReader::RecordReader(const RecordLayout& layout, OverflowPageSource& overflow)
    : layout_(layout), overflow_(overflow) {
  if (layout_.usableSize == 0 || layout_.usableSize > layout_.pageSize) {
    layout_.usableSize = layout_.pageSize;
  }
  if (layout_.columnCount < 0) layout_.columnCount = 0;
  serialTypes_.reserve(static_cast<size_t>(layout_.columnCount));
}

bool RecordReader::NextPart(Stream& s) {
  const uint8_t* page = nullptr;
  size_t available = 0;
  if (!s.onOverflow) {
    if (s.overflowPointerAt + 4 > s.leafBytes) {
      damage_ = RecordDamage::OverflowPointer;
      return false;
    }
    const uint64_t first = Be32(s.segment + s.overflowPointerAt);
    if (first < 1 || first > layout_.pageCount) {
      damage_ = RecordDamage::OverflowPointer;
      return false;
    }
    page = overflow_.TakeOverflowPage(first, available);
    if (page == nullptr || available < 4) {
      damage_ = RecordDamage::OverflowPointer;
      return false;
    }
  } else {
    if (s.nextPage == 0) {
      damage_ = RecordDamage::ChainEnded;
      return false;
    }
    if (s.nextPage > layout_.pageCount) {
      damage_ = RecordDamage::ChainBroken;
      return false;
    }
    page = overflow_.TakeOverflowPage(s.nextPage, available);
    if (page == nullptr || available < 4) {
      damage_ = RecordDamage::ChainBroken;
      return false;
    }
  }
  s.nextPage = Be32(page);
  s.segment = page;
  s.pos = 4;
  s.end = layout_.usableSize;
  s.available = available;
  s.onOverflow = true;
  return true;
}

bool RecordReader::Take(Stream& s, uint64_t n, const uint8_t*& data, uint64_t& got) {
  got = 0;
  data = nullptr;
  const size_t inPart = s.end > s.pos ? s.end - s.pos : 0;
  if (n <= inPart) {
    if (s.pos + n > s.available) {
      damage_ = s.onOverflow ? RecordDamage::ChainBroken : RecordDamage::PastEndOfFile;
      return false;
    }
    data = s.segment + s.pos;
    s.pos += static_cast<size_t>(n);
    got = n;
    return true;
  }
  // The value continues beyond this part: assemble it.
  scratch_.clear();
  if (n <= (uint64_t{1} << 24)) scratch_.reserve(static_cast<size_t>(n));
  uint64_t remaining = n;
  for (;;) {
    size_t here = s.end > s.pos ? s.end - s.pos : 0;
    bool missing = false;
    if (s.pos + here > s.available) {
      here = s.available > s.pos ? s.available - s.pos : 0;
      missing = true;
    }
    const size_t take = static_cast<size_t>(std::min<uint64_t>(here, remaining));
    scratch_.append(reinterpret_cast<const char*>(s.segment + s.pos), take);
    s.pos += take;
    remaining -= take;
    if (remaining == 0) break;
    if (missing) {
      damage_ = s.onOverflow ? RecordDamage::ChainBroken : RecordDamage::PastEndOfFile;
      break;
    }
    if (!NextPart(s)) break;
  }
  data = reinterpret_cast<const uint8_t*>(scratch_.data());
  got = scratch_.size();
  return remaining == 0;
}

void RecordReader::DecodeText(const uint8_t* bytes, size_t n, RecordValue& value) const {
  SetText(value);
  // The text ends at its first zero character; its bytes are kept as they
  // are, to be read in the file's encoding wherever they are shown.
  if (layout_.encoding != TextEncoding::Utf8) {
    // Either byte order: a zero unit is two zero bytes. An odd last byte is
    // half a unit and is dropped.
    value.form = layout_.encoding == TextEncoding::Utf16be ? TextForm::Utf16be : TextForm::Utf16le;
    size_t units = n / 2;
    for (size_t i = 0; i < units; ++i) {
      if (bytes[2 * i] == 0 && bytes[2 * i + 1] == 0) {
        units = i;
        break;
      }
    }
    value.text.assign(reinterpret_cast<const char*>(bytes), 2 * units);
    return;
  }
  value.form = TextForm::Utf8;
  if (const void* zero = std::memchr(bytes, 0, n)) {
    n = static_cast<size_t>(static_cast<const uint8_t*>(zero) - bytes);
  }
  value.text.assign(reinterpret_cast<const char*>(bytes), n);
}

namespace {

// True when the record at bodyStart begins with a header size of at least
// one byte (the size counts itself).
bool HeaderCountsItself(const uint8_t* page, size_t bodyStart, size_t headerLimit) {
  if (bodyStart >= headerLimit) return false;
  uint64_t headerSize = 0;
  return ReadVarint(page + bodyStart, page + headerLimit, headerSize) != 0 && headerSize != 0;
}

}  // namespace

RecordDamage RecordReader::Read(const uint8_t* page, size_t pageBytes, uint32_t cellOffset,
                                uint32_t cellLimit, CarvedRecord& out) {
  damage_ = RecordDamage::None;
  out.damage = RecordDamage::None;
  out.rowid = 0;
  size_t count = 0;
  auto finish = [&]() {
    out.values.resize(count);
    out.damage = damage_;
    return damage_;
  };

  const size_t pageSize = layout_.pageSize;
  if (cellOffset >= pageBytes || cellOffset >= pageSize) {
    damage_ = RecordDamage::Unreadable;
    return finish();
  }
  if (cellLimit <= cellOffset || cellLimit > pageSize) cellLimit = static_cast<uint32_t>(pageSize);

  // Payload length and rowid: they lie in the page, wherever the cell's
  // region is said to end.
  const uint8_t* bytesEnd = page + std::min<size_t>(pageBytes, pageSize);
  uint64_t payloadLength = 0;
  const size_t n1 = ReadVarint(page + cellOffset, bytesEnd, payloadLength);
  uint64_t rowid = 0;
  const size_t n2 =
      n1 == 0 || layout_.indexCells ? 0 : ReadVarint(page + cellOffset + n1, bytesEnd, rowid);
  if (n1 == 0 || (n2 == 0 && !layout_.indexCells)) {
    damage_ = RecordDamage::Unreadable;
    return finish();
  }
  out.rowid = rowid;
  const size_t bodyStart = cellOffset + n1 + n2;

  // Where the part of the payload kept on this page ends: the format fixes
  // it by the declared payload length. A free-block pointer or a cell
  // pointer that lies inside the cell is the damage then, not the cell.
  // Only a payload whose declared length does not fit in the page is
  // bounded by the cell's region: a payload longer than the region ends
  // with a 4-byte overflow page number at the region's end.
  size_t localEnd = 0;
  const uint64_t extentBytes = cellLimit - cellOffset;
  const size_t pageEnd = std::min<size_t>(layout_.usableSize, pageSize);
  bool exact = false;
  const uint64_t local = layout_.indexCells
                             ? LocalIndexPayloadSize(payloadLength, layout_.usableSize)
                             : LocalPayloadSize(payloadLength, layout_.usableSize);
  if (layout_.usableSize >= kMinUsableSize && bodyStart <= pageEnd) {
    const uint64_t room = pageEnd - bodyStart;
    if (local >= payloadLength && payloadLength <= room) {
      // The whole payload lies on this page. Values that a damaged length
      // leaves out may still be read up to the end of the cell's region.
      localEnd = std::max<size_t>(bodyStart + static_cast<size_t>(payloadLength), cellLimit);
      exact = true;
    } else if (local < payloadLength && local + kOverflowPointerSize <= room) {
      localEnd = static_cast<size_t>(bodyStart + local);
      exact = true;
    }
  }
  if (!exact) {
    const size_t allowance = payloadLength > extentBytes ? kOverflowPointerSize : 0;
    localEnd = cellLimit >= bodyStart + allowance ? cellLimit - allowance : bodyStart;
  }

  Stream s;
  s.segment = page;
  s.pos = bodyStart;
  s.end = localEnd;
  s.available = pageBytes;
  s.leafBytes = pageBytes;
  s.overflowPointerAt = localEnd;

  // Record header: its size, then one serial type per column.
  const size_t headerLimit = std::min(localEnd, pageBytes);
  serialTypes_.clear();
  size_t valuesStart = bodyStart;
  if (bodyStart < headerLimit) {
    uint64_t headerSize = 0;
    const size_t hn = ReadVarint(page + bodyStart, page + headerLimit, headerSize);
    size_t p = bodyStart + hn;
    const size_t headerEnd = headerSize >= hn && headerSize <= headerLimit - bodyStart
                                 ? bodyStart + headerSize
                                 : headerLimit;
    while (p < headerEnd && serialTypes_.size() < static_cast<size_t>(layout_.columnCount)) {
      uint64_t t = 0;
      const size_t tn = ReadVarint(page + p, page + headerEnd, t);
      if (tn == 0) break;
      p += tn;
      serialTypes_.push_back(t);
    }
    // A sound header is skipped by its declared size; a damaged one ends
    // where its serial types were read.
    valuesStart = (headerSize >= hn && bodyStart + headerSize <= headerLimit)
                      ? bodyStart + static_cast<size_t>(headerSize)
                      : p;
  }
  s.pos = valuesStart;
  // The library writes no record without a header that counts its own
  // size: a cell whose header size reads 0 (or whose payload has no byte
  // at all) and whose serial types are all NULL is zeroed or overwritten
  // bytes, not a row of NULLs.
  if (!HeaderCountsItself(page, bodyStart, headerLimit) &&
      std::all_of(serialTypes_.begin(), serialTypes_.end(), [](uint64_t t) { return t == 0; })) {
    damage_ = RecordDamage::Unreadable;
    return finish();
  }

  const uint64_t cap = layout_.valueCap;
  try {
    for (int column = 0; column < layout_.columnCount; ++column) {
      if (count == out.values.size()) out.values.emplace_back();
      RecordValue& v = out.values[count];
      if (static_cast<size_t>(column) >= serialTypes_.size()) {
        // A column added to the table after the record was written: its
        // DEFAULT value, or NULL.
        const std::vector<RecordValue>* absent = layout_.absentFieldValues;
        if (column == layout_.keyColumn) {
          v.kind = RecordValue::Kind::Integer;
          v.integer = static_cast<int64_t>(rowid);
        } else if (absent != nullptr && static_cast<size_t>(column) < absent->size()) {
          v = (*absent)[static_cast<size_t>(column)];
        } else {
          v.kind = RecordValue::Kind::Null;
        }
        ++count;
        continue;
      }
      const uint64_t t = serialTypes_[column];
      const uint8_t* data = nullptr;
      uint64_t got = 0;
      // The reserved serial types 10 and 11 read as NULL.
      if (t == 0 || IsReservedSerialType(t)) {
        if (column == layout_.keyColumn) {
          v.kind = RecordValue::Kind::Integer;
          v.integer = static_cast<int64_t>(rowid);
        } else {
          v.kind = RecordValue::Kind::Null;
        }
      } else if (t <= 6) {
        const size_t size = static_cast<size_t>(SerialTypeSize(t));
        if (!Take(s, size, data, got)) break;
        v.kind = RecordValue::Kind::Integer;
        v.integer = BigEndianSigned(data, size);
      } else if (t == 7) {
        if (!Take(s, 8, data, got)) break;
        const uint64_t bits = static_cast<uint64_t>(BigEndianSigned(data, 8));
        double d;
        std::memcpy(&d, &bits, sizeof d);
        v.kind = RecordValue::Kind::Real;
        v.real = d;
      } else if (t == 8 || t == 9) {
        v.kind = RecordValue::Kind::Integer;
        v.integer = t == 9 ? 1 : 0;
      } else {
        uint64_t size = SerialTypeSize(t);
        bool tooLong = false;
        if (size > cap) {
          size = cap;
          tooLong = true;
        }
        const bool complete = Take(s, size, data, got);
        const size_t have = static_cast<size_t>(got);
        if (t % 2 == 0) {
          v.kind = RecordValue::Kind::Blob;
          v.text.clear();
          v.blob.assign(reinterpret_cast<const char*>(data ? data : page), have);
        } else {
          DecodeText(data ? data : page, have, v);
        }
        if (!complete || tooLong) {
          // What arrived of a value cut off by damage is kept.
          if (damage_ == RecordDamage::None) damage_ = RecordDamage::ChainEnded;
          ++count;
          break;
        }
      }
      ++count;
    }
  } catch (const std::bad_alloc&) {
    // A value too large for memory: the record ends before it.
    if (damage_ == RecordDamage::None) damage_ = RecordDamage::ChainEnded;
  }
  return finish();
}

DamageEffect ReportRecordDamage(EngineHost& host, RecordDamage damage, uint64_t page, int64_t cell,
                                const std::u16string& table) {
  static constexpr char16_t kErrorInReading[] = u"Error in reading";
  static constexpr char16_t kCorruptionInCellArea[] = u"Corruption in file Cell content area";
  if (damage == RecordDamage::None) return DamageEffect::Deliver;
  DamageReport report;
  report.page = page;
  report.cell = cell;
  report.table = table;
  DamageEffect effect = DamageEffect::Deliver;
  switch (damage) {
    case RecordDamage::Unreadable:
      report.kind = DamageKind::UnreadableCell;
      effect = DamageEffect::Skip;
      break;
    case RecordDamage::PastEndOfFile:
      report.kind = DamageKind::PastEndOfFile;
      report.message = kErrorInReading;
      effect = DamageEffect::EndPage;
      break;
    case RecordDamage::OverflowPointer:
      report.kind = DamageKind::OverflowPointer;
      report.message = kCorruptionInCellArea;
      break;
    case RecordDamage::ChainBroken:
      report.kind = DamageKind::OverflowChainBroken;
      report.message = kErrorInReading;
      break;
    case RecordDamage::ChainEnded:
      report.kind = DamageKind::OverflowChainEnded;
      break;
    case RecordDamage::None:
      break;
  }
  host.ReportDamage(report);
  return effect;
}

bool TableCellReadable(const uint8_t* page, size_t pageBytes, uint32_t pageSize,
                       uint32_t cellOffset) {
  const size_t end = std::min<size_t>(pageBytes, pageSize);
  if (page == nullptr || cellOffset >= end) return false;
  uint64_t payloadLength = 0;
  uint64_t rowid = 0;
  const size_t n = ReadVarint(page + cellOffset, page + end, payloadLength);
  return n != 0 && ReadVarint(page + cellOffset + n, page + end, rowid) != 0;
}

}  // namespace korvel::format3
