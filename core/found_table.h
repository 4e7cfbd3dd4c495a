#pragma once
// Tables that a recovery pass makes of records found outside the tables'
// b-trees: the deleted records of a table ("<table>_deleted": the table's
// columns, then page, offset and source, under "DELETED RECORDS  ") and
// the records of pages no table reaches (lost_and_found). Both engines add
// them to the model like recovered tables, with a root page no file has,
// and hand out their stored rows when such a table is previewed or saved.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalog.h"
#include "core/record_sink.h"
#include "core/record_value.h"
#include "core/recovered_model.h"

namespace korvel {

// Where a deleted record was found: in a free block or the free gap of its
// page, on a freelist page, or in an older version of its page that the
// write-ahead log or a hot rollback journal holds.
inline constexpr char16_t kDeletedSourceFreeblock[] = u"freeblock";
inline constexpr char16_t kDeletedSourceFreelist[] = u"freelist";
inline constexpr char16_t kDeletedSourceWal[] = u"wal";
inline constexpr char16_t kDeletedSourceJournal[] = u"journal";

struct FoundColumn {
  std::u16string name;  // as written in the statement
  const char16_t* type;
};

struct FoundRow {
  std::vector<RecordValue> values;
  // Deleted records only: where the record was found. With the write-ahead
  // log as source, page is the log's frame (0: the database file's own
  // page, which the log replaced).
  uint64_t page = 0;
  uint32_t offset = 0;
  const char16_t* source = nullptr;
};

struct FoundTable {
  bool deleted = false;  // a "<table>_deleted" table, else lost_and_found
  std::vector<FoundRow> rows;
};

// A name for the deleted records of a table: its own name with "_deleted"
// added, inside its quotes when it has any.
std::u16string DeletedTableName(const std::u16string& tableName);

// The location columns of a deleted table: page, offset and source, each
// renamed "found_..." while the table has a column of that name.
std::vector<FoundColumn> LocationColumns(const std::vector<std::u16string>& taken);

// Appends a table made by a pass to the model's table lists, all at one
// index, and returns that index.
int AppendFoundTable(RecoveredModel& model, bool utf16, const std::u16string& name,
                     const std::vector<FoundColumn>& columns, int64_t rootPage,
                     ObjectSource source);

// The row as the record list shows it: for a deleted record the place it
// was found ("page 5, offset 1200, freeblock"; "frame 12, offset 300, wal")
// first, then its values; as values and as display texts.
std::vector<RecordValue> FoundRowShown(const FoundTable& table, const FoundRow& row);
RecordRow FoundRowDisplay(const FoundTable& table, const FoundRow& row);
// The values as the repaired database receives them: for a deleted record
// its values, then page, offset and source.
std::vector<RecordValue> FoundRowValues(const FoundTable& table, const FoundRow& row);

}  // namespace korvel
