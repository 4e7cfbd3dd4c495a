/*
 * Recovers rows of tables declared without rowid from orphan index b-tree pages. It builds a
 * record-order shape for each such table and reads the serial types of each orphan page. It keeps
 * pages that fit exactly one such table with full-width records and that could not be an index's
 * entries, then decodes their cells. Rows whose key the table's own tree holds, or that repeat one
 * already taken, are dropped. The rest are put into declared column order and grouped by root
 * page.
 */
#include "format3/orphan_index_pages.h"

#include <algorithm>
#include <unordered_set>

#include "core/table_definition.h"
#include "core/text_codec.h"
#include "format3/index_tree_records.h"
#include "format3/table_roots.h"

namespace korvel::format3 {

namespace {

struct RowShape {
  TableShape shape;        // in record order
  std::vector<int> order;  // record position -> declared column
  size_t keyCount = 0;     // the key's columns, first in the record
};

// Counts distinct in-range key columns. A key {2, 0, 2} over 3 columns gives 2.
size_t KeyCount(const CatalogEntry& table) {
  std::unordered_set<int> seen;
  for (int k : table.withoutRowidKey) {
    if (k >= 0 && k < table.ColumnCount()) seen.insert(k);
  }
  return seen.size();
}

// The serial types that decode to integers: 1 to 6 are sized integers, and 8 and 9 are the
// constants 0 and 1.
bool IntegerType(uint64_t t) { return (t >= 1 && t <= 6) || t == 8 || t == 9; }

// What an index entry holds: its indexed values, then the rowid (an
// integer) of a rowid table's row or the key of a table without rowid.
struct EntryShape {
  size_t fields = 0;
  bool endsWithRowid = false;
};

std::u16string Key(std::u16string_view written) { return NameKey(TrimBlanks(written)); }

// One shape per parsable index statement, whether or not its table is found. An index of a table
// without rowid ends with that table's key columns instead of a rowid. An index on (x) of a rowid
// table, or of an unknown table, gives 2 fields ending in an integer.
std::vector<EntryShape> IndexEntryShapes(const std::vector<IndexTree>& indexes,
                                         const std::vector<CatalogEntry>& tables) {
  std::vector<EntryShape> out;
  for (const IndexTree& index : indexes) {
    std::u16string tableName;
    std::vector<std::u16string> names;
    if (!ReadIndexStatement(index.statement, tableName, names)) continue;
    const CatalogEntry* table = nullptr;
    for (const CatalogEntry& t : tables) {
      if (Key(t.name) == Key(tableName)) table = &t;
    }
    if (table != nullptr && table->withoutRowid) {
      out.push_back({names.size() + KeyCount(*table), false});
    } else {
      out.push_back({names.size() + 1, true});
    }
  }
  return out;
}

// Hashes the first keyCount values (all of them when keyCount is 0) with a fixed rowid of 0, so
// two rows compare by key alone.
uint64_t KeyOfRow(const std::vector<RecordValue>& values, size_t keyCount) {
  std::vector<const RecordValue*> key;
  const size_t n = keyCount == 0 ? values.size() : std::min(keyCount, values.size());
  for (size_t i = 0; i < n; ++i) key.push_back(&values[i]);
  return KeyOfValues(key, 0);
}

}  // namespace

std::map<int64_t, std::vector<std::vector<RecordValue>>> ReadOrphanIndexPages(
    const WithoutRowidInputs& in, const std::vector<uint64_t>& orphanPages) {
  std::map<int64_t, std::vector<std::vector<RecordValue>>> out;
  const std::vector<CatalogEntry>& tables = in.model.catalog.Entries(ObjectKind::Table);
  std::vector<RowShape> shapes;
  std::vector<TableShape> plain;
  std::unordered_set<int64_t> roots;
  // Walks backwards, so the last catalog entry for a root page is the one kept; the roots set
  // drops earlier ones.
  for (size_t i = std::min(in.realTables, tables.size()); i-- > 0;) {
    // The last entry of a name is the one its tree item refers to.
    const CatalogEntry& table = tables[i];
    if (!table.withoutRowid || table.isVirtual || table.rootPage <= 0 || table.columns.empty()) {
      continue;
    }
    if (!roots.insert(table.rootPage).second) continue;
    RowShape r;
    r.shape = RecordShapeOf(table, static_cast<int>(i));
    r.order = RecordToDeclaredOrder(table.ColumnCount(), table.withoutRowidKey);
    r.keyCount = KeyCount(table);
    // A key order that does not cover every column cannot place the values, so the table is
    // skipped.
    if (r.order.size() != static_cast<size_t>(table.ColumnCount())) continue;
    plain.push_back(r.shape);
    shapes.push_back(std::move(r));
  }
  if (shapes.empty()) return out;
  const std::vector<EntryShape> entries = IndexEntryShapes(in.indexes, tables);

  std::vector<std::vector<std::vector<RecordValue>>> found(shapes.size());
  std::vector<std::vector<uint64_t>> types;
  for (uint64_t page : orphanPages) {
    if (page == 0 || page > in.pageTable.size()) continue;
    const PageHeader& h = in.pageTable[page - 1];
    size_t available = 0;
    const uint8_t* bytes = in.pages.Get(page, available);
    if (bytes == nullptr) continue;
    types.clear();
    RecordTypesOfPage(bytes, available, page, h, true, h.cellCount, types);
    std::vector<std::vector<uint64_t>> readable;
    for (const auto& t : types) {
      if (!t.empty()) readable.push_back(t);
    }
    // Exactly one fitting table is needed; a page that two tables could hold is left alone.
    const std::vector<std::pair<int, long long>> fitting = FittingShapes(plain, readable);
    if (fitting.size() != 1) continue;
    const int s = fitting.front().first;
    const size_t columns = static_cast<size_t>(plain[s].columnCount);
    bool whole = true, rowidLast = true;
    for (const auto& t : readable) {
      // Each readable record must hold every column. rowidLast records whether each one also ends
      // in an integer, as a rowid-table index entry would.
      whole = whole && t.size() == columns;
      rowidLast = rowidLast && IntegerType(t.back());
    }
    if (!whole) continue;
    // Records that an index's entries could be as well stay where they are.
    const bool entryLike = std::any_of(entries.begin(), entries.end(), [&](const EntryShape& e) {
      return e.fields == columns && (!e.endsWithRowid || rowidLast);
    });
    // Example: a 3-column table whose records end in an integer also looks like a 2-column index
    // on a rowid table, which has 3 fields ending in a rowid. Such a page is skipped.
    if (entryLike) continue;
    IndexPageRecords records(in.reader, in.g, in.pageTable, in.layout, static_cast<int>(columns));
    records.Read(page, [&](size_t cell, const std::vector<RecordValue>& values) {
      // types is indexed by cell, as Read reports cells. A cell whose own types do not fit the
      // table is dropped even though the page as a whole fits.
      if (cell >= types.size() || FitScore(plain[s], types[cell]) < 0) return;
      found[static_cast<size_t>(s)].push_back(values);
    });
  }

  for (size_t s = 0; s < shapes.size(); ++s) {
    if (found[s].empty()) continue;
    const RowShape& shape = shapes[s];
    const int columns = shape.shape.columnCount;
    // Once per key: the rows of the table's own tree first.
    std::unordered_set<uint64_t> keys;
    const int64_t root = shape.shape.rootPage;
    // The root is read only when it is an index page inside the page table. Otherwise only
    // duplicates among the found rows are removed.
    if (root > 0 && static_cast<uint64_t>(root) <= in.pageTable.size() &&
        IsIndexTreePage(in.pageTable[root - 1])) {
      ForEachIndexTreeRecord(in.reader, in.g, in.pageTable, in.layout, static_cast<uint64_t>(root),
                             columns, [&](const std::vector<RecordValue>& values) {
                               keys.insert(KeyOfRow(values, shape.keyCount));
                             });
    }
    std::vector<std::vector<RecordValue>>& rows = out[root];
    for (std::vector<RecordValue>& values : found[s]) {
      // keys holds both the tree's rows and the rows already taken, so each key is delivered at
      // most once.
      if (!keys.insert(KeyOfRow(values, shape.keyCount)).second) continue;
      std::vector<RecordValue> declared(values.size());
      for (size_t i = 0; i < values.size(); ++i) {
        // Record position i goes to declared column order[i]. This undoes the key-first record
        // order.
        declared[static_cast<size_t>(shape.order[i])] = std::move(values[i]);
      }
      rows.push_back(std::move(declared));
    }
    // out[root] was created above; it is removed again when every found row was a duplicate.
    if (rows.empty()) out.erase(root);
  }
  return out;
}

}  // namespace korvel::format3
