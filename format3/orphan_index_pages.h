#pragma once
// Index b-tree pages, leaf and interior, that no walk reaches. Their cells
// hold the rows of tables declared WITHOUT ROWID, and the entries of
// ordinary indexes. A page whose records are each a whole row of exactly
// one table without rowid, and cannot be the entries of an index, gives
// its rows to that table (those whose key the table's own tree already
// holds excepted); any other such page is left alone: an index is built
// anew from its statement, so nothing of it is lost.

#include <cstdint>
#include <map>
#include <vector>

#include "core/recovered_model.h"
#include "format3/orphan_evidence.h"
#include "format3/orphan_pages.h"

namespace korvel::format3 {

struct WithoutRowidInputs {
  Reader& reader;
  PageReader& pages;
  const PageGeometry& g;
  const std::vector<PageHeader>& pageTable;
  const RecordLayout& layout;  // encoding and sizes
  const RecoveredModel& model;
  size_t realTables = 0;  // the first entries of the catalog, recovered from the schema
  const std::vector<IndexTree>& indexes;
};

// The rows found on the orphan index pages, in declared column order, by
// the root page of their table.
std::map<int64_t, std::vector<std::vector<RecordValue>>> ReadOrphanIndexPages(
    const WithoutRowidInputs& in, const std::vector<uint64_t>& orphanPages);

}  // namespace korvel::format3
