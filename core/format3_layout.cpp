/*
 * Decodes and encodes format-3 varints, sizes record values by serial type, and splits a cell's
 * payload between its page and overflow pages. Both public payload-size functions share one split
 * rule that combines the maximum and minimum local payloads. The header readers turn raw header
 * bytes into a page size, a reserved-byte count and the usable size.
 */
#include "core/format3_layout.h"

namespace korvel::format3 {

size_t ReadVarint(const uint8_t* p, const uint8_t* end, uint64_t& value) {
  uint64_t v = 0;
  // Each pass shifts in seven bits; for example, 0x81 0x00 gives v = 1 on the first byte and 128
  // on the second, which ends the varint and returns 2.
  for (size_t i = 0; i < kMaxVarintLength && p + i < end; ++i) {
    const uint8_t b = p[i];
    // The ninth byte has no continuation bit, so all eight of its bits are shifted in.
    if (i == kMaxVarintLength - 1) {
      value = (v << 8) | b;
      return kMaxVarintLength;
    }
    v = (v << 7) | (b & 0x7F);
    if ((b & 0x80) == 0) {
      value = v;
      return i + 1;
    }
  }
  // A varint that reaches end before its last byte yields length 0 and value 0, just as an empty
  // range does.
  value = 0;
  return 0;
}

void AppendVarint(std::string& out, uint64_t v) {
  uint8_t bytes[kMaxVarintLength];
  // Above 56 bits the ninth byte carries eight bits of its own.
  if (v > 0x00FFFFFFFFFFFFFFull) {
    // The ninth byte takes the low eight bits, and the eight bytes before it each take seven bits
    // with the continuation bit set.
    bytes[8] = static_cast<uint8_t>(v);
    v >>= 8;
    for (int i = 7; i >= 0; --i) {
      bytes[i] = static_cast<uint8_t>((v & 0x7F) | 0x80);
      v >>= 7;
    }
    out.append(reinterpret_cast<const char*>(bytes), kMaxVarintLength);
    return;
  }
  // Collects seven-bit groups from the low end, then emits them in reverse, setting the high bit
  // on all but the last; 300 becomes 0x82 0x2C.
  int n = 0;
  do {
    bytes[n++] = static_cast<uint8_t>(v & 0x7F);
    v >>= 7;
  } while (v != 0);
  for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<char>(bytes[i] | (i > 0 ? 0x80 : 0)));
}

uint64_t SerialTypeSize(uint64_t serialType) {
  static constexpr uint8_t kFixedSizes[12] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0, 0, 0};
  // Blob and text types share this formula through integer division; types 24 and 25 both take 6
  // bytes.
  if (serialType >= 12) return (serialType - 12) / 2;
  return kFixedSizes[serialType];
}

uint64_t MaxLocalPayload(uint32_t usableSize, bool indexCell) {
  const uint64_t u = usableSize;
  // With U = 4096, an index cell keeps at most 1002 bytes and a table leaf cell at most 4061.
  return indexCell ? (u - 12) * 64 / 255 - 23 : u - 35;
}

uint64_t MinLocalPayload(uint32_t usableSize) {
  // With U = 4096 this is 4084 * 32 / 255 - 23 = 489.
  return (static_cast<uint64_t>(usableSize) - 12) * 32 / 255 - 23;
}

namespace {

uint64_t LocalPart(uint64_t payloadLength, uint32_t usableSize, bool indexCell) {
  // This guard keeps the unsigned formulas below from running under zero on a small usable size.
  if (usableSize < kMinUsableSize) return payloadLength;
  const uint64_t maxLocal = MaxLocalPayload(usableSize, indexCell);
  if (payloadLength <= maxLocal) return payloadLength;
  const uint64_t minLocal = MinLocalPayload(usableSize);
  // With U = 4096 and a table leaf payload of 5000, k = 489 + 4511 % 4092 = 908, which fits under
  // 4061, so 908 bytes stay local.
  const uint64_t k = minLocal + (payloadLength - minLocal) % (usableSize - kOverflowHeaderSize);
  return k <= maxLocal ? k : minLocal;
}

}  // namespace

uint64_t LocalPayloadSize(uint64_t payloadLength, uint32_t usableSize) {
  return LocalPart(payloadLength, usableSize, false);
}

uint64_t LocalIndexPayloadSize(uint64_t payloadLength, uint32_t usableSize) {
  return LocalPart(payloadLength, usableSize, true);
}

uint32_t PageSizeField(const uint8_t* header) {
  const uint32_t field = Be16(header + kPageSizeOffset);
  return field == kPageSizeFieldFor65536 ? kMaxPageSize : field;
}

// A damaged fraction byte makes the reserved count untrusted, so 0 is used rather than shifting
// every usable size.
uint8_t TrustedReservedBytes(const uint8_t* header) {
  if (header[kMaxPayloadFractionOffset] != kMaxPayloadFraction ||
      header[kMinPayloadFractionOffset] != kMinPayloadFraction ||
      header[kLeafPayloadFractionOffset] != kLeafPayloadFraction) {
    return 0;
  }
  return header[kReservedBytesOffset];
}

uint32_t UsableSize(uint32_t pageSize, uint8_t reservedBytes) {
  // A reserved count that would leave less than 480 bytes is ignored; for example, 512-byte pages
  // with 40 reserved stay at 512.
  if (pageSize < kMinUsableSize + reservedBytes) return pageSize;
  return pageSize - reservedBytes;
}

}  // namespace korvel::format3
