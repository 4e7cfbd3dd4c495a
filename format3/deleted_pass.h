#pragma once
// The deleted-record pass at the end of the format-3 scan, and the tables
// "<table>_deleted" it makes (group "DELETED RECORDS  ").
//
// The pass learns what each table's live records hold (deleted_profile.h),
// adds the tables that DROP TABLE left behind (dropped_schema.h), carves the
// free space of the tables' leaves and the freelist pages (deleted_records.h;
// a freelist page goes to the table its records fit best) and drops every
// record that is a live row or was carved before. A deleted table keeps
// where its records are (pages, and the few records it dropped) and, for
// the first million or so, the records as the carver found them (where
// their header and values lie): the values are read again, page by page,
// whenever they are delivered, and pages beyond that budget are carved
// again, so that memory stays bounded whatever the number of deleted
// records. Records go out surest first.
//
// Other passes offer rows of their own to the same tables (the older row
// versions of the WAL and of a hot journal do): a pass that runs before
// this one calls
// DeletedRecords::Offer with the live table's name and a DeletedCandidate
// (where its cell lies in an older version of a page, the keys of its
// values, its source "wal" or "journal" and how sure it is); the pass adds
// them to "<table>_deleted" (making that table if the file itself has no
// deleted record of it), among its own records by their confidence. Their
// values are read again from the log when they are delivered, so that a
// log of millions of older rows holds none of them in memory. The pass
// takes the offers it was given.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/engine_host.h"
#include "core/found_table.h"
#include "core/key_set.h"
#include "core/record_value.h"
#include "format3/deleted_profile.h"
#include "format3/deleted_records.h"
#include "format3/page_census.h"

namespace korvel {
class sqlite_base;
class Reader;
struct PageGeometry;
struct RecoveredModel;
}  // namespace korvel

namespace korvel::format3 {

struct IndexTree;

// Added to the source of a record whose overflow chain is broken: its last
// values are cut short.
inline constexpr char16_t kDeletedCutShort[] = u" (cut short)";

// A row that an older version of a page in the logs holds, offered for a
// table's deleted records.
struct DeletedCandidate {
  DeletedSource source = DeletedSource::Wal;  // Wal or Journal
  uint64_t frame = 0;      // the log's frame that holds the version; 0: a page of the database file
  uint32_t page = 0;       // the database page it is a version of
  uint32_t offset = 0;     // where its cell starts in that version
  uint8_t confidence = 0;  // percent
  // Its values, as the table's columns read them (RowKeysOf).
  RowKeys keys;

  // Where it was found as the location columns give it: with the log, the
  // frame; with the journal, the page of the database file.
  uint64_t Location() const { return source == DeletedSource::Wal ? frame : page; }
};

// One page to carve again for a deleted table.
struct DeletedPageRef {
  uint64_t page = 0;
  uint32_t from = 0;  // where a Raw page's free space starts
  CarvedPageKind kind = CarvedPageKind::LiveLeaf;
  DeletedSource source = DeletedSource::Freeblock;
  // Bit i: the page holds a record of the table's i-th confidence level (a
  // level from the 32nd on sets every bit).
  uint32_t levels = 0;
  // The page's records as carved, when kept: DeletedTable::stored[first ..
  // first + count).
  bool stored = false;
  uint32_t first = 0;
  uint32_t count = 0;
};

struct DeletedTable {
  DeletedTableProfile profile;
  std::vector<DeletedPageRef> pages;  // in page order
  std::vector<CarvedDeleted> stored;  // the records of the pages that keep them
  std::vector<uint8_t> levels;        // the confidences of its records, highest first
  // Carved records left out (a live row, or carved before): page << 16 | offset.
  std::vector<uint64_t> dropped;
  // Rowids that deleted index entries give records whose rowid was lost:
  // (page << 16 | offset, rowid), sorted (deleted_index_entries.h).
  std::vector<std::pair<uint64_t, uint64_t>> rowids;
  std::vector<DeletedCandidate> offered;  // surest first
  uint64_t rows = 0;
};

struct DeletedRecords {
  std::vector<DeletedTable> tables;
  // What carving a page again needs besides the file: the pages in use
  // (Tree also for the overflow pages of live records).
  std::vector<PageUse> pageUse;
  uint32_t usableSize = 0;
  TextEncoding encoding = TextEncoding::Utf8;
  // Rows offered by other passes, by the name of their live table.
  std::map<std::u16string, std::vector<DeletedCandidate>> offers;

  void Offer(const std::u16string& tableName, const DeletedCandidate& candidate) {
    offers[tableName].push_back(candidate);
  }
};

// A table the pass made, for the model's lists.
struct DeletedTableEntry {
  size_t table = 0;  // in DeletedRecords::tables
  std::u16string name;
  std::vector<std::pair<std::u16string, const char16_t*>> columns;  // name, type
};

struct DeletedPassInputs {
  EngineHost& host;
  Reader& reader;
  PageReader& pages;
  const PageGeometry& g;
  const RecoveredModel& model;
  uint32_t usableSize;
  TextEncoding encoding;
  const PageCensus& census;
  const std::vector<TableShape>& shapes;
  const std::vector<int>& shapeOfRoot;  // per census root
  // The indexes of the schema, whose deleted entries tell lost rowids.
  const std::vector<IndexTree>* indexes = nullptr;
};

// Runs the pass; fills found (its offers kept) and returns the tables to add,
// in the order of their tables in the file.
std::vector<DeletedTableEntry> RecoverDeletedRecords(const DeletedPassInputs& in,
                                                     DeletedRecords& found);

// The rows of a deleted table as the record list shows them (where each was
// found and how sure the carver is, as one first column, then its values)
// or, while saving, as the repaired database receives them (values, page,
// offset, source, confidence): surest first.
void DeliverDeletedRows(sqlite_base& engine, EngineHost& host, const DeletedRecords& found,
                        size_t table, const std::u16string& tableName, uint64_t stopPosition);

}  // namespace korvel::format3
