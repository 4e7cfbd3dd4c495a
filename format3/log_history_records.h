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
#include "format3/deleted_records.h"

namespace korvel::format3 {

struct HistoryRecord {
  int shape = -1;  // the table, an index in the shapes
  PageVersionSource source = PageVersionSource::Wal;
  uint32_t page = 0;
  uint64_t frame = 0;   // the log's frame that holds it; 0 for the database file
  uint32_t offset = 0;  // where its cell starts in the page
  uint64_t rowid = 0;
  std::vector<RecordValue> values;

  // Where it was found as the location columns give it: with the log, the
  // frame (0: the database file's own page, which the log replaced); with
  // the journal, the page of the database file.
  uint64_t Location() const { return source == PageVersionSource::Wal ? frame : page; }
  const char16_t* SourceText() const {
    return source == PageVersionSource::Wal ? kDeletedSourceWal : kDeletedSourceJournal;
  }
};

// The rows that only the history holds, in the order of the file that
// holds them. in: the scan's pages, census and tables, as the carver of
// deleted records has them.
std::vector<HistoryRecord> ReadHistoryRecords(const CarveInputs& in, const PageHistory& history);

// Appends the records to the deleted records, as records whose rowid is
// known and whose page is their location.
void AppendHistoryRecords(std::vector<HistoryRecord> history, std::vector<DeletedRecord>& out);
const char16_t* HistorySourceText(DeletedSource source);

// ReadHistoryRecords of the log files beside the database at path.
std::vector<HistoryRecord> FindHistoryRecords(const CarveInputs& in, const std::string& path,
                                              const LogChoice& choice);

}  // namespace korvel::format3
