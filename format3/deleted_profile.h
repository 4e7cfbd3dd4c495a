#pragma once
// What a deleted record of a table may look like, and how sure the carver is
// that a record it found is one of the table's rows.
//
// A table's profile holds, per column, its declared affinity, whether it is
// NOT NULL and the storage classes its live records hold (learnt from the
// serial types of the live cells, nothing decoded). A carved record is
// refused when it holds:
//   - more values than the table has columns, or fewer than any live record
//     (fewer values come only from columns added later);
//   - a value in the INTEGER PRIMARY KEY column (the record stores it as NULL);
//   - a NULL in a NOT NULL column;
//   - a number in a TEXT column (the affinity would have made it a text), or
//     a text in a numeric column whose live records hold no text;
//   - a storage class other than NULL that no live record holds in that
//     column, once enough live records show what the column holds (a NULL
//     no live record holds there counts as unusual);
//   - nothing but NULLs and empty texts or blobs (zeroed space reads like
//     that), or two or more NULLs no live record holds in their columns
//     beside no more values than that (zeros read as serial types around
//     a stray number).
// Values are checked apart (RecordValueFits): texts must decode, reals must
// be ordinary numbers (a misaligned start reads as 2.9e-141 and the like).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/record_value.h"
#include "format3/orphan_pages.h"

namespace korvel::format3 {

// Storage classes as bits, so that a column can say which it holds.
enum StorageBits : uint8_t {
  kNullBit = 1,
  kIntegerBit = 2,
  kRealBit = 4,
  kTextBit = 8,
  kBlobBit = 16,
};
// The bit of a serial type's storage class; 0 for the reserved types.
uint8_t StorageBitOf(uint64_t serialType);

// Live records of a table that show well enough what its columns hold.
inline constexpr uint64_t kProfileRecords = 8;

struct ColumnProfile {
  Affinity affinity = Affinity::Blob;
  bool notNull = false;
  uint8_t seen = 0;  // StorageBits of the live records
  // Live records per serial type of a value without bytes (NULL, 0, 1) and
  // per storage class, to choose between readings of a lost serial type.
  uint32_t nulls = 0, zeros = 0, ones = 0, empties = 0;
  uint32_t integers = 0, reals = 0, texts = 0, blobs = 0;
};

struct DeletedTableProfile {
  int columnCount = 0;
  int keyColumn = -1;  // the INTEGER PRIMARY KEY column, or -1
  std::vector<ColumnProfile> columns;
  uint64_t liveRecords = 0;
  int fewestValues = 0;  // of a live record; the column count without any
  // What the columns read as in a record written before they were added
  // (column_defaults.h); empty when all read as NULL.
  std::vector<RecordValue> absent;

  // A profile from the table's declared shape, without live records yet.
  static DeletedTableProfile Of(const TableShape& shape, const std::vector<bool>& notNull);
  // Learns the serial types of one live record.
  void Learn(const uint64_t* types, size_t n);
  bool Known() const { return liveRecords >= kProfileRecords; }
  // -1 when a record with these serial types cannot be a row of the table
  // (the rules above); else the number of its unusual values, 0 best.
  int Judge(const uint64_t* types, size_t n) const;
  // How likely the column holds a value of this serial type, from its live
  // records (1 when nothing is known; 0 for an empty text or blob, which
  // no live record holds there): used to rank the readings of a serial type
  // the carver had to infer.
  uint32_t Weight(int column, uint64_t serialType) const;
};

// False for a value a row would not hold: a real that is not a number, is
// infinite, or lies far outside any measured quantity.
bool RealFits(double value);

// The NOT NULL columns of a CREATE TABLE statement, as the library reads it
// (empty when it does not); one flag per column.
std::vector<bool> NotNullColumns(std::u16string_view statement);

}  // namespace korvel::format3
