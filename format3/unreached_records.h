#pragma once
// The records that the walk of the tables' b-trees does not reach, found by
// the passes that run at the end of the format-3 scan, after every table's
// root page was checked (table_roots.h):
//   - orphan index pages that hold rows of tables without rowid
//     (orphan_index_pages.h): they join their table after the rows of its
//     b-tree, except those whose key the table already holds;
//   - orphan table-leaf pages (orphan_pages.h): the rows of a page assigned
//     to a table join that table after the rows of its b-tree, except those
//     whose rowid the table already holds; the records of unassigned pages
//     form the table "lost_and_found" (columns page, cell, rowid, c0, c1, ...),
//     the last item under "TABLES  ";
//   - deleted records (deleted_records.h): one table "<table>_deleted" per
//     table that has any (the table's columns, then page, offset and
//     source), each an item of the group "DELETED RECORDS  ", with the rows
//     of older page versions in the WAL or beside a hot journal
//     (log_history_records.h). A deleted record identical to a live row,
//     or to one carved before it, is dropped.
// lost_and_found and the deleted tables are tables found outside the
// b-trees (core/found_table.h), appended to the model's table lists like
// recovered tables, with a root page no file has, so that preview, save and
// the command line carry them; LoadTableRecords hands out their stored rows.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/engine_host.h"
#include "core/found_table.h"
#include "core/record_value.h"
#include "core/recovered_model.h"
#include "format3/deleted_pass.h"

namespace korvel {

class sqlite_base;
class sqlite_ver3;
class Reader;
struct PageGeometry;
struct IndexRoot;

namespace format3 {

// Root pages from here on name the tables these passes made: no page
// number of the format comes near it.
inline constexpr int64_t kFoundTableRootBase = int64_t{1} << 40;

inline constexpr char16_t kLostAndFoundName[] = u"lost_and_found";
struct UnreachedRecords {
  // Rows of assigned orphan pages, by the root page of their table.
  std::map<int64_t, std::vector<std::vector<RecordValue>>> orphanRows;
  // The tables made by the passes; table kFoundTableRootBase + i is entry i.
  std::vector<FoundTable> tables;
  // The deleted tables' records (deleted_pass.h), and per table of tables
  // the index of its records there, or -1.
  DeletedRecords deleted;
  std::vector<int> deletedOf;
  int DeletedOf(const FoundTable* table) const {
    const size_t i = static_cast<size_t>(table - tables.data());
    return i < deletedOf.size() ? deletedOf[i] : -1;
  }

  // Rows other passes offered to the deleted tables stay.
  void Clear() {
    auto offers = std::move(deleted.offers);
    *this = UnreachedRecords();
    deleted.offers = std::move(offers);
  }
  // The table a root page names, or null.
  const FoundTable* TableOf(int64_t rootPage) const;
  // Rows LoadTableRecords adds to the table of this root page.
  uint64_t ExtraRows(int64_t rootPage) const;
};

struct UnreachedPassInputs {
  sqlite_ver3& engine;
  EngineHost& host;
  Reader& reader;
  const PageGeometry& g;
  bool utf16;  // the scan read the file as UTF-16
  // The index statements of the schema and their roots: which table an
  // orphan page belongs to is read off the index entries.
  const std::vector<IndexRoot>* indexRoots = nullptr;
};

// Checks the tables' root pages (and says in the output pane what became of
// those that failed), then runs the passes that the settings ask for, keeps
// their rows in the engine, appends the tables they made to its lists and
// their items to the tree. A file where they find nothing is left as it
// was.
void RecoverUnreachedRecords(const UnreachedPassInputs& in);

// The rows LoadTableRecords adds for a root page: all rows of a table made
// by the passes, or the orphan rows of a recovered table after its b-tree's.
// Shown in the record list while previewing, handed to the engine's insert
// target while saving, with the progress and stop handling of the walk.
void DeliverUnreachedRows(sqlite_base& engine, EngineHost& host, const UnreachedRecords& found,
                          int64_t rootPage, const std::u16string& tableName, uint64_t stopPosition);

}  // namespace format3
}  // namespace korvel
