#pragma once
// What the file still says about which table an orphan table-leaf page
// belongs to, when its records fit more than one table:
//   - the tables' indexes: every index entry holds the indexed values of a
//     row and its rowid, so a page whose (values, rowid) pairs are entries
//     of one table's index holds that table's rows;
//   - the rowids each table's own b-tree already holds: a page whose rowids
//     a table already holds with other values is no page of that table (a
//     page holding them with the same values is a stale copy of it).
// Each index is read once, the first time a page needs it.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/recovered_model.h"
#include "format3/orphan_pages.h"
#include "format3/page_census.h"

namespace korvel::format3 {

// An index statement of the schema and the root page its record names.
struct IndexTree {
  std::u16string statement;
  int64_t rootPage = 0;
};

// A value as the evidence compares it: a real that holds a whole number
// equals that integer (a REAL column keeps such values as integers in its
// table records), texts and blobs compare by their bytes.
uint64_t KeyOfValues(const std::vector<const RecordValue*>& values, int64_t rowid);

// The records of the cells of index b-tree pages (leaf and interior), each
// value followed onto its own overflow chain (a page once per record, a
// b-tree page never). A record that does not hold `fields` values is
// passed over.
class IndexPageRecords final : public OverflowPageSource {
 public:
  IndexPageRecords(Reader& reader, const PageGeometry& g, const std::vector<PageHeader>& pageTable,
                   const RecordLayout& layout, int fields);
  // each(cell, values) for every record of the page, in cell order; the
  // child page numbers of an interior page, the right-most last, are
  // appended to children.
  void Read(uint64_t page, const std::function<void(size_t, const std::vector<RecordValue>&)>& each,
            std::vector<uint32_t>* children = nullptr);
  const uint8_t* TakeOverflowPage(uint64_t page, size_t& available) override;

 private:
  Reader& reader_;
  PageGeometry g_;
  const std::vector<PageHeader>& pageTable_;
  RecordLayout layout_;
  PageReader pages_;
  PageReader overflow_;
  std::unordered_set<uint64_t> used_;
  std::unique_ptr<RecordReader> records_;
  CarvedRecord record_;
};

// Calls each(values) for every record of the index b-tree below root, leaf
// and interior cells alike; no page twice, no deeper than a sound tree.
void ForEachIndexTreeRecord(Reader& reader, const PageGeometry& g,
                            const std::vector<PageHeader>& pageTable, const RecordLayout& layout,
                            uint64_t root, int fields,
                            const std::function<void(const std::vector<RecordValue>&)>& each);

struct EvidenceInputs {
  Reader& reader;
  const PageGeometry& g;
  const std::vector<PageHeader>& pageTable;
  const RecordLayout& layout;  // encoding and sizes
  const std::vector<CatalogEntry>& tables;
  const std::vector<TableShape>& shapes;
  const std::vector<IndexTree>& indexes;
  const PageCensus& census;
  const std::vector<int>& shapeOfRoot;  // census root index -> shape, -1 none
};

// One record of an orphan page as read without a table: the values it
// holds, the key column left as stored.
struct RawRecord {
  uint64_t rowid = 0;
  std::vector<RecordValue> values;
};

class OrphanEvidence {
 public:
  explicit OrphanEvidence(const EvidenceInputs& in);

  // How many of the records one index of the shape's table holds (the
  // index that holds the most), and whether the table has an index that
  // could be read at all.
  size_t IndexMatches(int shape, const std::vector<RawRecord>& records);
  bool HasIndexes(int shape) { return !IndexesOf(shape).empty(); }

  // The candidate (an index into the shapes) whose indexes hold the most of
  // the page's records, when one holds more than any other and at least
  // half of them; else -1.
  int ByIndexes(const std::vector<int>& candidates, const std::vector<RawRecord>& records);

  // Among candidates that fit the page equally well: the one whose own
  // tree holds the page's records unchanged (a stale copy); else the only
  // one that holds none of its rowids; else -1.
  int ByRowids(const std::vector<int>& candidates, const std::vector<RawRecord>& records);

 private:
  struct IndexKeys {
    std::vector<int> columns;  // table columns, in index order
    std::unordered_set<uint64_t> keys;
  };
  const std::vector<IndexKeys>& IndexesOf(int shape);
  // The readable index statements by the key of the table they name (read
  // once: a file may hold thousands of tables and indexes).
  struct IndexStatement {
    int64_t rootPage = 0;
    std::vector<std::u16string> columns;  // the names as written
  };
  const std::vector<IndexStatement>* IndexStatementsOf(const std::u16string& tableKey);
  // rowid -> fingerprint of the values, for the rows the shape's tree holds.
  const std::unordered_map<uint64_t, uint64_t>& HeldRows(int shape);
  uint64_t RowFingerprint(int shape, const std::vector<RecordValue>& values) const;

  const EvidenceInputs& in_;
  std::map<int, std::vector<IndexKeys>> indexes_;
  std::unordered_map<std::u16string, std::vector<IndexStatement>> statements_;
  bool statementsRead_ = false;
  std::map<int, std::unordered_map<uint64_t, uint64_t>> held_;
};

}  // namespace korvel::format3
