#pragma once
// The root page a table's schema record names is checked before any walk
// trusts it. A rowid table's root must be a table b-tree page, a WITHOUT
// ROWID table's an index b-tree page; the page must not be on the freelist;
// and the records of its tree must fit the table's columns. A table whose
// root fails is given back the tree its records fit when exactly one does:
// the root of another table that failed too (two tables whose root numbers
// were exchanged), or the top of a tree that no schema record names any
// more. A table that still has none keeps no tree at all: a walk reads
// nothing of the file for it, and its rows come from the pages no table
// reaches (orphan_pages.h), so that index entries or another table's rows
// never come out as its rows. Where several tables alike in shape could
// own a tree, their indexes tell: a tree whose rows are entries of one
// table's index, and of no other's, is that table's.

#include <cstdint>
#include <string>
#include <vector>

#include "core/recovered_model.h"
#include "format3/orphan_evidence.h"
#include "format3/orphan_pages.h"
#include "format3/page_layout.h"

namespace korvel::format3 {

// Root pages from here up to kFoundTableRootBase (unreached_records.h)
// stand for tables that have no usable b-tree: root kNoTreeRootBase + i is
// the table of catalog ordinal i.
inline constexpr int64_t kNoTreeRootBase = int64_t{1} << 39;
inline bool IsNoTreeRoot(int64_t rootPage) {
  return rootPage >= kNoTreeRootBase && rootPage < (int64_t{1} << 40);
}

// What the check did to one table.
struct RootRepair {
  int table = -1;         // catalog ordinal
  int64_t namedRoot = 0;  // the root page its schema record names
  int64_t rootPage = 0;   // the root it reads from now (maybe a no-tree root)
};

// What a table's records look like, in the order its records hold them:
// for a WITHOUT ROWID table its key's columns first. Used to judge any
// tree's records against the table.
TableShape RecordShapeOf(const CatalogEntry& table, int tableIndex);

// The serial types of the records of the first `most` cells of a b-tree
// page (bytes[0 .. available)): a table leaf's, or an index page's, leaf or
// interior. A cell that cannot be read gives an empty list, which fits no
// table.
void RecordTypesOfPage(const uint8_t* bytes, size_t available, uint64_t page, const PageHeader& h,
                       bool indexTree, size_t most, std::vector<std::vector<uint64_t>>& out);

// How a tree's sampled records fit a shape.
enum class TreeFit : uint8_t {
  None,    // records that cannot be the table's, or no records at all
  Short,   // the table's records, some with fewer values than it has columns
  Whole,   // the table's records, each with a value for every column
  Proven,  // and most of them are entries of the table's index
};

// Samples the records of the tree below root (its left-most and right-most
// leaves; an index tree's interior cells too) and judges them against the
// shape. indexTree: the tree must be an index b-tree, else a table b-tree;
// a page of the other kind gives no records.
struct TreeSample {
  bool rightKind = false;                      // the root is a b-tree page of the kind asked for
  std::vector<std::vector<uint64_t>> records;  // serial types of each record sampled
  std::vector<uint64_t> leaves;                // the leaf pages sampled
};
TreeSample SampleTree(PageReader& pages, const std::vector<PageHeader>& pageTable,
                      uint64_t pageCount, uint64_t root, bool indexTree);
TreeFit FitOfTree(const TableShape& shape, const TreeSample& sample);

struct RootCheckInputs {
  RecoveredModel& model;
  Reader& reader;
  const PageGeometry& g;
  uint32_t usableSize;
  const RecordLayout& layout;  // encoding and sizes, to read records for the indexes
  const std::vector<IndexTree>& indexes;
};

// Checks every table of the catalog that names a root page (virtual tables
// name none), mends the roots as above (catalog entry and descriptor alike)
// and returns what it changed.
std::vector<RootRepair> CheckTableRoots(const RootCheckInputs& in);

// The output line that tells what became of a table's root.
std::u16string RootRepairLine(const std::u16string& tableName, const RootRepair& repair);

}  // namespace korvel::format3
