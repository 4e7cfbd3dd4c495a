#pragma once
// The on-disk layout of a format-3 database file: the one place that says
// where each field lies and how the variable-length parts are decoded. Every
// reader of format-3 bytes (the scan, the record walks, the carvers, the
// header rebuild) takes its offsets and rules from here.
//
// DATABASE HEADER (the first 100 bytes of page 1, big-endian numbers)
//
//   offset size meaning
//      0    16  "SQLite format 3\0"
//     16     2  page size in bytes, a power of two from 512 to 32768;
//               the value 1 stands for 65536
//     18     1  file format write version (1 legacy, 2 WAL)
//     19     1  file format read version (1 legacy, 2 WAL)
//     20     1  bytes reserved at the end of every page (usually 0)
//     21     1  maximum embedded payload fraction, always 64
//     22     1  minimum embedded payload fraction, always 32
//     23     1  leaf payload fraction, always 32
//     24     4  file change counter
//     28     4  database size in pages
//     32     4  page number of the first freelist trunk page
//     36     4  number of freelist pages
//     40     4  schema cookie
//     44     4  schema format number (1 to 4)
//     48     4  default page cache size
//     52     4  largest root page (auto-vacuum), else 0
//     56     4  text encoding: 1 UTF-8, 2 UTF-16le, 3 UTF-16be
//     60     4  user version
//     64     4  incremental vacuum mode
//     68     4  application id
//     72    20  reserved for expansion, zero
//     92     4  version-valid-for number
//     96     4  library version number
//
// The text encoding is read from its low byte (offset 59) alone. The
// reserved-bytes count is trusted only while the three payload fractions
// after it hold 64, 32, 32: a header damaged there must not shift every
// overflow value of the file.
//
// PAGE LAYOUT
//
// Page n (counted from 1) starts at (n - 1) * page size. Page 1 begins with
// the database header; its b-tree page header follows at offset 100. The
// last `reserved` bytes of every page are not used by the b-tree: the
// usable size U is page size - reserved.
//
//   |page header|cell pointer array|  unallocated  |cell content area|reserved|
//
// B-TREE PAGE HEADER (8 bytes on leaf pages, 12 on interior pages)
//
//   offset size meaning
//      0     1  page type: 2 index interior, 5 table interior,
//               10 index leaf, 13 table leaf
//      1     2  offset of the first free block, 0 when none
//      3     2  number of cells
//      5     2  start of the cell content area; 0 stands for 65536
//      7     1  number of fragmented free bytes in the content area
//      8     4  right-most child page (interior pages only)
//
// The cell pointer array follows the page header: one 2-byte offset per
// cell, counted from the start of the page. A free block starts with the
// 2-byte offset of the next free block (0 ends the chain) and its own
// 2-byte size.
//
// CELLS
//
//   table leaf (13):     payload length (varint), rowid (varint), payload,
//                        first overflow page (4 bytes, only when the payload
//                        does not fit)
//   table interior (5):  left child page (4 bytes), rowid (varint)
//   index leaf (10):     payload length (varint), payload, first overflow
//                        page
//   index interior (2):  left child page (4 bytes), payload length (varint),
//                        payload, first overflow page
//
// How much of a payload P stays on the page (U the usable size):
//   table leaf:  X = U - 35
//   index cells: X = ((U - 12) * 64 / 255) - 23
//   both:        M = ((U - 12) * 32 / 255) - 23, K = M + ((P - M) % (U - 4))
//   P <= X: all of it; else K when K <= X, else M. The first overflow page
//   number follows the local part.
//
// OVERFLOW PAGE: next overflow page (4 bytes, 0 on the last), then up to
// U - 4 payload bytes.
// FREELIST TRUNK PAGE: next trunk page (4 bytes), leaf count L (4 bytes),
// then L leaf page numbers (4 bytes each).
//
// VARINT: one to nine bytes, big-endian groups of seven bits; a byte with
// its high bit set is followed by another; the ninth byte gives all eight
// of its bits.
//   0x7F                        -> 127
//   0x81 0x00                   -> 128
//   0x82 0x80 0x01              -> 0x8001
//   0xFF x 9                    -> 0xFFFFFFFFFFFFFFFF
//
// RECORD: header size (varint, counting itself), one serial type (varint)
// per column, then the values in column order.
//
//   serial type  bytes     meaning
//        0         0       NULL
//      1 .. 4    1,2,3,4   big-endian two's-complement integer
//        5         6       48-bit integer
//        6         8       64-bit integer
//        7         8       IEEE 754 64-bit float
//        8         0       the integer 0
//        9         0       the integer 1
//     10, 11       0       reserved for internal use
//    N >= 12, even (N-12)/2  BLOB
//    N >= 13, odd  (N-13)/2  text in the database's encoding

#include <cstddef>
#include <cstdint>
#include <string>

namespace korvel::format3 {

// --- Database header -------------------------------------------------------

inline constexpr uint32_t kDatabaseHeaderSize = 100;
inline constexpr size_t kMagicOffset = 0;
inline constexpr size_t kMagicSize = 16;  // "SQLite format 3" and its zero byte
inline constexpr size_t kPageSizeOffset = 16;
inline constexpr size_t kWriteVersionOffset = 18;
inline constexpr size_t kReadVersionOffset = 19;
inline constexpr size_t kReservedBytesOffset = 20;
inline constexpr size_t kMaxPayloadFractionOffset = 21;
inline constexpr size_t kMinPayloadFractionOffset = 22;
inline constexpr size_t kLeafPayloadFractionOffset = 23;
inline constexpr size_t kChangeCounterOffset = 24;
inline constexpr size_t kDatabaseSizeOffset = 28;
inline constexpr size_t kFirstFreelistTrunkOffset = 32;
inline constexpr size_t kFreelistCountOffset = 36;
inline constexpr size_t kSchemaCookieOffset = 40;
inline constexpr size_t kSchemaFormatOffset = 44;
inline constexpr size_t kDefaultCacheSizeOffset = 48;
inline constexpr size_t kLargestRootPageOffset = 52;
inline constexpr size_t kTextEncodingOffset = 56;
inline constexpr size_t kTextEncodingSize = 4;
// The byte of the text encoding field that names the encoding.
inline constexpr size_t kTextEncodingByteOffset = kTextEncodingOffset + kTextEncodingSize - 1;
inline constexpr size_t kUserVersionOffset = 60;
inline constexpr size_t kIncrementalVacuumOffset = 64;
inline constexpr size_t kApplicationIdOffset = 68;
inline constexpr size_t kVersionValidForOffset = 92;
inline constexpr size_t kLibraryVersionOffset = 96;

// The fixed values of header bytes 21, 22 and 23.
inline constexpr uint8_t kMaxPayloadFraction = 64;
inline constexpr uint8_t kMinPayloadFraction = 32;
inline constexpr uint8_t kLeafPayloadFraction = 32;

// The page size field's value for 65536-byte pages.
inline constexpr uint32_t kPageSizeFieldFor65536 = 1;
inline constexpr uint32_t kMinPageSize = 512;
inline constexpr uint32_t kMaxPageSize = 65536;
inline constexpr bool IsPageSize(uint64_t size) {
  return size >= kMinPageSize && size <= kMaxPageSize && (size & (size - 1)) == 0;
}
// No usable size is smaller: the payload rules need at least this much.
inline constexpr uint32_t kMinUsableSize = 480;

// Values of the text encoding byte.
inline constexpr uint8_t kEncodingUtf8 = 1;
inline constexpr uint8_t kEncodingUtf16le = 2;
inline constexpr uint8_t kEncodingUtf16be = 3;

// --- B-tree pages -----------------------------------------------------------

inline constexpr size_t kPageTypeOffset = 0;
inline constexpr size_t kFirstFreeblockOffset = 1;
inline constexpr size_t kCellCountOffset = 3;
inline constexpr size_t kCellContentOffset = 5;
inline constexpr size_t kFragmentedBytesOffset = 7;
inline constexpr size_t kRightChildOffset = 8;
inline constexpr uint32_t kLeafPageHeaderSize = 8;
inline constexpr uint32_t kInteriorPageHeaderSize = 12;
// A cell content start of 0 stands for this.
inline constexpr uint32_t kCellContentOfZero = 65536;

inline constexpr uint8_t kIndexInteriorPage = 2;
inline constexpr uint8_t kTableInteriorPage = 5;
inline constexpr uint8_t kIndexLeafPage = 10;
inline constexpr uint8_t kTableLeafPage = 13;

inline constexpr uint32_t kCellPointerSize = 2;
inline constexpr uint32_t kChildPageSize = 4;  // the left child of an interior cell
inline constexpr uint32_t kOverflowPointerSize = 4;
inline constexpr uint32_t kFreeblockHeaderSize = 4;      // next free block, size
inline constexpr uint32_t kOverflowHeaderSize = 4;       // next overflow page
inline constexpr uint32_t kFreelistLeafCountOffset = 4;  // in a freelist trunk page
inline constexpr uint32_t kFreelistTrunkHeaderSize = 8;  // next trunk, leaf count
inline constexpr uint32_t kPageNumberSize = 4;

inline constexpr size_t kMaxVarintLength = 9;

// Big-endian numbers in bytes that the caller has checked are there.
inline uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t Be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// --- Varints ----------------------------------------------------------------

// The varint at p, reading no byte at or after end. Returns the number of
// bytes it took (1 to 9), or 0 when p == end or the varint does not end
// before end; value is 0 then.
size_t ReadVarint(const uint8_t* p, const uint8_t* end, uint64_t& value);

// Appends the varint form of v (the shortest, at most nine bytes).
void AppendVarint(std::string& out, uint64_t v);

// --- Serial types -------------------------------------------------------------

// Bytes a value of the serial type takes in the record body (0 for the
// reserved types 10 and 11).
uint64_t SerialTypeSize(uint64_t serialType);
inline bool IsReservedSerialType(uint64_t t) { return t == 10 || t == 11; }
inline bool IsTextSerialType(uint64_t t) { return t >= 13 && t % 2 == 1; }
inline bool IsBlobSerialType(uint64_t t) { return t >= 12 && t % 2 == 0; }

// --- Payloads -----------------------------------------------------------------

// The most payload a cell keeps on its page: table leaf cells and index
// cells (leaf or interior) differ; the least kept when it overflows is the
// same for both.
uint64_t MaxLocalPayload(uint32_t usableSize, bool indexCell);
uint64_t MinLocalPayload(uint32_t usableSize);

// Bytes of a payload of this length that a table leaf cell keeps on its
// page; the rest goes to overflow pages. Below kMinUsableSize (no page of
// the format) everything counts as local.
uint64_t LocalPayloadSize(uint64_t payloadLength, uint32_t usableSize);
// The same for an index cell.
uint64_t LocalIndexPayloadSize(uint64_t payloadLength, uint32_t usableSize);

// --- Header fields ------------------------------------------------------------
// Each reader takes the first kDatabaseHeaderSize bytes of the file.

// The page size field as a number of bytes (1 gives 65536); not checked.
uint32_t PageSizeField(const uint8_t* header);

// The text encoding byte (1 UTF-8, 2 UTF-16le, 3 UTF-16be, anything else
// when damaged).
inline uint8_t TextEncodingField(const uint8_t* header) { return header[kTextEncodingByteOffset]; }

// The reserved bytes at the end of every page, or 0 when the payload
// fractions after the field are not 64, 32, 32.
uint8_t TrustedReservedBytes(const uint8_t* header);

// Page size less the reserved bytes; the page size itself when that would
// leave less than kMinUsableSize.
uint32_t UsableSize(uint32_t pageSize, uint8_t reservedBytes);

}  // namespace korvel::format3
