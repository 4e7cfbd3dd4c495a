#pragma once
// The deleted entries of a table's indexes, as evidence for the rowids of
// its deleted records whose rowid a free-block header took.
//
// An index keeps one entry per row: the indexed values, then the rowid.
// Deleting the row frees its entry too, and freeing leaves of an index cell
// what it leaves of a table cell (deleted_records.h): the whole cell when
// it merged into the free block before it, lay at the start of the cell
// content area or its page went to the freelist; else the cell without its
// first four bytes (payload length, header size and the first serial
// types), its values and the rowid behind them still in place.
//
// The entries are carved from the free space of the index's live leaves and
// from the freelist pages that were index leaves, and only those whose
// values some record of the table looks for are kept (as hashes of the
// values, so that memory follows the carved records, not the index). A
// record whose rowid is lost takes the rowid of the one deleted entry that
// holds its indexed values, unless
//   - another deleted entry holds the same values with another rowid, or
//     an entry's rowid (or where its values end) can be read more than one
//     way;
//   - a live row of the table has that rowid, or another carved record
//     holds it or takes it too.
// Where the evidence is not clear the rowid stays unknown: none is made up.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core/catalog.h"
#include "format3/deleted_pass.h"
#include "format3/orphan_evidence.h"

namespace korvel::format3 {

// Where a carved record lies: its page and the offset of its cell.
inline uint64_t CarvedPlace(uint64_t page, uint32_t offset) { return page << 16 | offset; }

// Rowids found for carved records, as (place, rowid), sorted by place.
using RowidEvidence = std::vector<std::pair<uint64_t, uint64_t>>;

struct IndexEvidenceInputs {
  Reader& reader;
  const PageGeometry& g;
  const std::vector<PageHeader>& pageTable;
  const PageCensus& census;
  uint32_t usableSize = 0;
  TextEncoding encoding = TextEncoding::Utf8;
  const std::vector<IndexTree>& indexes;
};

// The records the pass carved for one live table.
struct CarvedTableRecords {
  const CatalogEntry& table;
  const DeletedTableProfile& profile;
  const std::vector<DeletedPageRef>& pages;
  const std::vector<CarvedDeleted>& stored;
};

// The rowids the table's indexes give its carved records whose rowid was
// lost (none for a table without an INTEGER PRIMARY KEY or without an index
// on plain columns).
RowidEvidence RowidsFromIndexEntries(const IndexEvidenceInputs& in, DeletedPageCarver& carver,
                                     const CarvedTableRecords& records);

// The rowids the evidence gives the records at places, looked up fastest
// in increasing order of place.
class EvidenceLookup {
 public:
  explicit EvidenceLookup(const RowidEvidence& evidence) : e_(evidence) {}
  // The rowid of the record at this place, or false.
  bool Find(uint64_t place, uint64_t& rowid);

 private:
  const RowidEvidence& e_;
  size_t at_ = 0;
};

// Gives the records of a page whose rowid was lost the rowids the evidence
// names for them.
void ApplyRowidEvidence(const RowidEvidence& evidence, uint64_t page,
                        std::span<CarvedDeleted> records);

}  // namespace korvel::format3
