#pragma once
// Deleted records of a format-2.1 file: rows whose cells a delete turned
// into free space of their page.
//
// A page keeps its free space as a chain of free blocks (size u16, next
// u16, in the file's byte order), from the page header's first-free-block
// offset up the page. Freeing a cell writes such a header over the cell's
// first four bytes, its left child, or nothing at all when the space joins
// the free block just before it; the key and data lengths, the key and the
// record stay until the space is used again. Cells start at multiples of
// four, so every such offset inside a free block is tried: a cell is taken
// when its key is 4 bytes long, its record lies wholly on the page inside
// the block, and the record decodes into exactly the table's fields, each
// text ending with its zero byte where the next field starts and the
// INTEGER PRIMARY KEY field empty. The next cell of a run of freed cells
// starts where the cell's space ends.
//
// A record that spills onto overflow pages is not taken: those pages went
// to the freelist with the row.

#include <cstdint>
#include <string>
#include <vector>

#include "core/found_table.h"
#include "core/record_value.h"
#include "format2/format2_layout.h"

namespace korvel {
class sqlite_ver2;
}

namespace korvel::format2 {

struct FreedCell {
  uint16_t offset = 0;  // of the cell header within its page
  int64_t rowNumber = 0;
  std::vector<RecordValue> values;  // the INTEGER PRIMARY KEY column holds the row number
};

// The table whose rows are looked for: its field count and the field of
// its INTEGER PRIMARY KEY (-1 for none).
struct RowShape {
  size_t fieldCount = 0;
  long keyColumn = -1;
};

// The freed cells in the free blocks of one page.
std::vector<FreedCell> FreedCells(const PageBytes& page, ByteOrder order, const RowShape& shape);

// The pages of the b-tree below root, root first, each once; children
// outside the file or met before are passed over.
std::vector<uint64_t> TreePages(const PageFile& file, uint64_t root);

// Root pages from here on name the tables of deleted records: no page
// number of a format-2.1 file comes near it.
inline constexpr int64_t kDeletedTableRootBase = int64_t{1} << 40;

// The tables of deleted records a scan made; table kDeletedTableRootBase + i
// is entry i.
struct DeletedTables {
  std::vector<FoundTable> tables;
  const FoundTable* TableOf(int64_t rootPage) const;
};

// The pass after the scan: the free blocks of every page of every table's
// b-tree, and for each table with deleted records that are no live row of
// it (same row number and values) nor one found before, a table
// "<table>_deleted" in the engine's model, its rows kept in
// engine.deletedTables.
void RecoverDeletedRows(sqlite_ver2& engine, const PageFile& file);

// Hands the rows of a table of deleted records to the engine's sink: the
// place each was found first, then its values, while previewing; its
// values, then page, offset and source, while saving.
void DeliverDeletedRows(sqlite_ver2& engine, const FoundTable& table,
                        const std::u16string& tableName, uint64_t total);

}  // namespace korvel::format2
