#pragma once
// Rows of the older page versions that the write-ahead log or a hot
// rollback journal holds (core/log_history.h): older versions of rows and
// rows deleted since, or rows of a transaction that never committed. They
// are offered with the deleted records, never among the live rows.
//
// A version is read when it is a table-leaf page (never one of the schema
// table's). It belongs to the table whose tree holds its page now, when its
// records fit that table, else to the table its records fit best; each
// record is decoded with that table's columns. A record whose cell is the
// same, byte for byte, as a cell of a live leaf (same rowid, same values)
// or as one taken from an earlier version is passed over, so an unchanged
// row is never offered and each older version of a row once. Only records
// whose payload lies wholly on their page are read: the overflow pages a
// version pointed to may since hold other bytes.

#include <cstdint>
#include <string>
#include <vector>

#include "core/found_table.h"
#include "core/log_files.h"
#include "core/log_history.h"
#include "core/record_value.h"
#include "format3/deleted_pass.h"
#include "format3/deleted_records.h"

namespace korvel::format3 {

// A row that only the history holds: where its cell lies and the keys of
// its values (its values are read again when delivered: ReadHistoryRow).
struct HistoryRecord {
  int shape = -1;  // the table, an index in the shapes
  DeletedCandidate row;
};

// The rows that only the history holds, in the order of the file that
// holds them. in: the scan's pages, census and tables, as the carver of
// deleted records has them.
std::vector<HistoryRecord> ReadHistoryRecords(const CarveInputs& in, const PageHistory& history);

// ReadHistoryRecords of the log files beside the database at path.
std::vector<HistoryRecord> FindHistoryRecords(const CarveInputs& in, const std::string& path,
                                              const LogChoice& choice);

// The cell of a history row in the bytes of its version, as the carver
// of deleted records reads a record whose cell is whole; false when the
// bytes hold no cell there whose payload lies on the page (at most
// maxLocal bytes).
bool HistoryCellAt(const uint8_t* bytes, uint32_t size, uint32_t offset, uint64_t maxLocal,
                   CarvedDeleted& cell);

}  // namespace korvel::format3
