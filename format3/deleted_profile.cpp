/*
 * Builds, per table, a picture of what its live records hold, and tests and ranks carved records
 * against it. Of seeds a profile from the declared shape and NOT NULL flags. Learn is then fed the
 * serial types of each live record, counting per column the storage classes and the values stored
 * without bytes. Once kProfileRecords records are learnt (Known), Judge and Weight go by those
 * counts; before that, Judge goes by declared affinity alone. NotNullColumns takes its flags from
 * the library itself, by running the CREATE TABLE in an empty in-memory database.
 */
#include "format3/deleted_profile.h"

#include <sqlite3.h>

#include <cmath>
#include <memory>

#include "core/text_codec.h"

namespace korvel::format3 {

// Types 10 and 11 are reserved and give 0; from 12 on, even is a blob and odd a text, so 14 is a
// blob and 15 a text.
uint8_t StorageBitOf(uint64_t t) {
  if (t == 0) return kNullBit;
  if (t <= 6 || t == 8 || t == 9) return kIntegerBit;
  if (t == 7) return kRealBit;
  if (IsReservedSerialType(t)) return 0;
  return t % 2 == 0 ? kBlobBit : kTextBit;
}

DeletedTableProfile DeletedTableProfile::Of(const TableShape& shape,
                                            const std::vector<bool>& notNull) {
  DeletedTableProfile p;
  p.columnCount = shape.columnCount;
  p.keyColumn = shape.keyColumn;
  // Only a placeholder: the first learnt record replaces it, whatever its count.
  p.fewestValues = shape.columnCount;
  p.columns.resize(static_cast<size_t>(shape.columnCount));
  for (size_t c = 0; c < p.columns.size(); ++c) {
    if (c < shape.affinities.size()) p.columns[c].affinity = shape.affinities[c];
    // Flags count only when there is exactly one per column; an empty or mismatched list leaves
    // every column nullable.
    p.columns[c].notNull = c < notNull.size() && notNull.size() == p.columns.size() && notNull[c];
  }
  return p;
}

void DeletedTableProfile::Learn(const uint64_t* types, size_t n) {
  // A record with more values than the table has columns is not learnt at all.
  if (n == 0 || n > columns.size()) return;
  if (liveRecords == 0 || static_cast<int>(n) < fewestValues) fewestValues = static_cast<int>(n);
  ++liveRecords;
  for (size_t c = 0; c < n; ++c) {
    ColumnProfile& col = columns[c];
    const uint64_t t = types[c];
    const uint8_t bit = StorageBitOf(t);
    col.seen |= bit;
    // Types 0, 8, 9, 12 and 13 are counted apart and never in their class's count, so integers
    // counts only types 1 to 6.
    if (t == 0)
      ++col.nulls;
    else if (t == 8)
      ++col.zeros;
    else if (t == 9)
      ++col.ones;
    else if (t == 12 || t == 13)
      ++col.empties;
    else if (bit == kIntegerBit)
      ++col.integers;
    else if (bit == kRealBit)
      ++col.reals;
    else if (bit == kTextBit)
      ++col.texts;
    else if (bit == kBlobBit)
      ++col.blobs;
  }
}

int DeletedTableProfile::Judge(const uint64_t* types, size_t n) const {
  // Fewer values than any live record held cannot come from a column added later, so the record is
  // refused.
  if (n == 0 || n > columns.size() || static_cast<int>(n) < fewestValues) return -1;
  const bool known = Known();
  bool anyValue = false;
  int unusual = 0;
  int values = 0;
  for (size_t c = 0; c < n; ++c) {
    const uint8_t bit = StorageBitOf(types[c]);
    if (bit == 0) return -1;
    const ColumnProfile& col = columns[c];
    if (static_cast<int>(c) == keyColumn) {
      // The INTEGER PRIMARY KEY is stored as NULL, so it neither counts as a value nor as unusual.
      if (bit != kNullBit) return -1;
      continue;
    }
    // Empty texts and blobs say no more than NULLs do.
    if (bit != kNullBit && types[c] != 12 && types[c] != 13) {
      anyValue = true;
      ++values;
    }
    if (bit == kNullBit && col.notNull) return -1;
    if (known) {
      // Whole reals are stored as integers in REAL and NUMERIC columns.
      const bool numeric = col.affinity == Affinity::Real || col.affinity == Affinity::Numeric;
      const uint8_t numbers = kIntegerBit | kRealBit;
      // For example, a REAL column whose live records held only integers still accepts type 7, and
      // a NUMERIC column with only reals accepts type 1.
      if ((col.seen & bit) == 0 && !(numeric && (bit & numbers) && (col.seen & numbers))) {
        // A column that may hold NULL may hold it in a deleted row alone
        // (the live rows are what the deletes left).
        if (bit != kNullBit) return -1;
        ++unusual;
      }
      continue;
    }
    // Without live records to go by, only what the declared type allows
    // without surprise.
    switch (col.affinity) {
      case Affinity::Text:
        if (bit == kIntegerBit || bit == kRealBit || bit == kBlobBit) return -1;
        break;
      case Affinity::Integer:
      case Affinity::Real:
      case Affinity::Numeric:
        if (bit == kTextBit || bit == kBlobBit) return -1;
        break;
      case Affinity::Blob:
        break;
    }
  }
  // NULLs where the live rows never hold one, as many as the values
  // beside them, are zeros read as serial types around a stray number.
  if (unusual >= 2 && unusual >= values) return -1;
  return anyValue ? unusual : -1;
}

uint32_t DeletedTableProfile::Weight(int column, uint64_t t) const {
  if (column < 0 || static_cast<size_t>(column) >= columns.size()) return 1;
  const ColumnProfile& col = columns[static_cast<size_t>(column)];
  // Without enough live records every reading weighs 1, except empty texts and blobs, which weigh
  // 0 and so are never chosen.
  if (!Known()) return t == 12 || t == 13 ? 0 : 1;
  // No +1 here: a column whose live records held no empty value weighs 0 for one, while the other
  // types never weigh less than 1.
  if (t == 12 || t == 13) return col.empties;
  const uint8_t bit = StorageBitOf(t);
  if (t == 0) return col.nulls + 1;
  if (t == 8) return col.zeros + 1;
  if (t == 9) return col.ones + 1;
  switch (bit) {
    case kIntegerBit:
      return col.integers + 1;
    case kRealBit:
      return col.reals + 1;
    case kTextBit:
      return col.texts + 1;
    case kBlobBit:
      return col.blobs + 1;
    default:
      return 0;
  }
}

bool RealFits(double value) {
  if (!std::isfinite(value)) return false;
  const double magnitude = std::fabs(value);
  // Zero passes; any magnitude of 1e-100 or less, or 1e100 or more, fails.
  return magnitude == 0 || (magnitude > 1e-100 && magnitude < 1e100);
}

namespace {

struct CloseDatabase {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct Finalize {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};

}  // namespace

std::vector<bool> NotNullColumns(std::u16string_view statement) {
  std::vector<bool> out;
  sqlite3* raw = nullptr;
  if (sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    sqlite3_close_v2(raw);
    return out;
  }
  std::unique_ptr<sqlite3, CloseDatabase> db(raw);
  // Caps the statement at 1 MiB and expression depth 200 before the schema text is run.
  sqlite3_db_config(raw, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_limit(raw, SQLITE_LIMIT_SQL_LENGTH, 1 << 20);
  sqlite3_limit(raw, SQLITE_LIMIT_EXPR_DEPTH, 200);
  const std::string sql = Utf16ToUtf8(std::u16string(statement));
  sqlite3_stmt* created = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(raw, sql.c_str(), -1, &created, &tail) != SQLITE_OK) {
    sqlite3_finalize(created);
    return out;
  }
  std::unique_ptr<sqlite3_stmt, Finalize> create(created);
  // Only the first statement is run; anything that makes no table leaves the query below with no
  // rows, so the result is empty.
  if (created == nullptr || sqlite3_step(created) != SQLITE_DONE) return out;
  sqlite3_stmt* listed = nullptr;
  if (sqlite3_prepare_v2(raw,
                         "SELECT p.\"notnull\" FROM sqlite_master AS m,"
                         " pragma_table_info(m.name) AS p WHERE m.type = 'table' ORDER BY p.cid",
                         -1, &listed, nullptr) != SQLITE_OK) {
    sqlite3_finalize(listed);
    return out;
  }
  std::unique_ptr<sqlite3_stmt, Finalize> list(listed);
  while (sqlite3_step(listed) == SQLITE_ROW) out.push_back(sqlite3_column_int(listed, 0) != 0);
  return out;
}

}  // namespace korvel::format3
