/*
 * Walks the index b-tree that holds a WITHOUT ROWID table's rows, either to count its cells or to
 * read each record and hand it on. IndexPages guards both walks: Enter admits each tree page once,
 * within a depth bound, and TakeOnce does the same for the overflow pages the record reader asks
 * for through TakeOverflowPage. IndexTreeWalk reads a page's cell pointer array. On an interior
 * page it walks each cell's child before reading that cell, and walks the right-most child last.
 * Deliver moves each record's values from key-first order into declared order and passes them to
 * the engine's sink.
 */
#include "format3/index_tree_records.h"

#include <algorithm>
#include <memory>

#include "core/app_title.h"
#include "format3/page_layout.h"
#include "format3/statement_parser.h"

namespace korvel::format3 {

namespace {

bool IsIndexLeaf(const PageHeader& h) { return h.pageType == kIndexLeafPage; }

// Pages of the tree, each taken at most once per walk.
class IndexPages {
 public:
  IndexPages(const sqlite_base& engine, Reader& reader, const PageGeometry& g)
      : engine_(engine), reader_(reader), g_(g), used_(g.pageCount + 1, false) {}

  // True when page is an unused page of the page table; marks it used.
  bool Enter(uint64_t page, int depth) {
    // used_ is shared with TakeOnce, so a page entered as a tree page is not handed out again as
    // an overflow page, and the reverse.
    return EnterTreePage(used_, page, depth, engine_.model.pageTable.size(), g_);
  }

  // The bytes of the page that lie in the file (into buffer unless the
  // reader holds the file in memory); null when none do.
  const uint8_t* Get(uint64_t page, std::vector<uint8_t>& buffer, size_t& available) {
    return ReadPage(reader_, g_, page, buffer, available);
  }

  // used_ has pageCount + 1 entries, so any page from 1 to pageCount indexes it directly; page 0
  // and pages past the count are refused.
  bool TakeOnce(uint64_t page) {
    if (page == 0 || page > g_.pageCount || used_[page]) return false;
    used_[page] = true;
    return true;
  }

  const sqlite_base& engine() const { return engine_; }
  Reader& reader() { return reader_; }
  const PageGeometry& geometry() const { return g_; }

 private:
  const sqlite_base& engine_;
  Reader& reader_;
  PageGeometry g_;
  std::vector<bool> used_;
};

// The cell offsets of an index page, from its cell pointer array; pointers
// beyond the bytes of the page end the array.
std::vector<uint16_t> CellOffsets(const uint8_t* bytes, size_t available, uint64_t page,
                                  const PageHeader& h) {
  std::vector<uint16_t> offsets;
  // The pointer array follows the page header, which is shorter on a leaf than on an interior
  // page. On page 1 the array also comes after the database header.
  const size_t array = (page == 1 ? kDatabaseHeaderSize : 0) +
                       (IsIndexLeaf(h) ? kLeafPageHeaderSize : kInteriorPageHeaderSize);
  for (size_t i = 0; i < h.cellCount; ++i) {
    const size_t at = array + 2 * i;
    // A cell count from a damaged header can run past the bytes that were read, so the array is
    // cut there.
    if (at + 2 > available) break;
    offsets.push_back(Be16(bytes + at));
  }
  return offsets;
}

// Counts interior cells as well as leaf cells, because in this b-tree both hold rows. Example: an
// interior root with 2 cells, whose two children are leaves of 3 cells each and whose right-most
// child is a leaf of 4 cells, gives 2 + 3 + 3 + 4 = 12. A page that is already entered, or that is
// not an index page, counts 0.
uint64_t Count(IndexPages& pages, uint64_t page, int depth) {
  if (!pages.Enter(page, depth)) return 0;
  const PageHeader& h = pages.engine().model.pageTable[page - 1];
  if (!IsIndexTreePage(h)) return 0;
  // A leaf's count comes from the page table, without reading the page.
  if (IsIndexLeaf(h)) return h.cellCount;
  std::vector<uint8_t> buffer;
  size_t available = 0;
  const uint8_t* bytes = pages.Get(page, buffer, available);
  if (bytes == nullptr) return 0;
  uint64_t total = 0;
  for (uint16_t cell : CellOffsets(bytes, available, page, h)) {
    ++total;
    // A child number needs 4 bytes at the cell. A cell too near the end of the read bytes is still
    // counted, but its child is not followed.
    if (static_cast<size_t>(cell) + 4 <= available)
      total += Count(pages, Be32(bytes + cell), depth + 1);
  }
  return total + Count(pages, h.rightMostChild, depth + 1);
}

class IndexTreeWalk final : public OverflowPageSource {
 public:
  IndexTreeWalk(sqlite_base& engine, EngineHost& host, Reader& reader, const PageGeometry& g,
                IndexTreeJob& job)
      : engine_(engine), host_(host), pages_(engine, reader, g), job_(job) {
    // The layout must be set before reader_ is built, because the reader is constructed from it.
    job_.layout.indexCells = true;
    job_.layout.keyColumn = -1;  // no rowid to put back
    order_ = RecordToDeclaredOrder(job_.layout.columnCount, job_.keyColumns);
    reader_ = std::make_unique<RecordReader>(job_.layout, *this);
  }

  // Reads the subtree below page, in key order.
  void Walk(uint64_t page, int depth) {
    if (host_.StopRequested()) return;
    const PageGeometry& g = pages_.geometry();
    // A page that would end past the file means a damaged child or root number; only this branch
    // is dropped.
    if (g.pageSize == 0 || g.headerPosition + page * g.pageSize > g.fileLength) {
      host_.ShowMessage(kFileIsCorrupted, kAppTitle, MessageButtons::Ok, MessageIcon::None);
      return;
    }
    if (!pages_.Enter(page, depth)) return;
    const PageHeader h = engine_.model.pageTable[page - 1];
    if (!IsIndexTreePage(h)) return;
    std::vector<uint8_t> buffer;
    size_t available = 0;
    const uint8_t* bytes = pages_.Get(page, buffer, available);
    if (bytes == nullptr) return;
    const std::vector<uint16_t> offsets = CellOffsets(bytes, available, page, h);
    // Each cell is bounded by the next cell or free block, so that CellLimit keeps a damaged
    // record from reading on into its neighbour.
    const std::vector<uint32_t> extents =
        ComputeCellExtents(offsets, ReadFreeblockList(pages_.reader(), g, page, h));
    const bool leaf = IsIndexLeaf(h);
    for (size_t i = 0; i < offsets.size(); ++i) {
      if (host_.StopRequested()) {
        host_.SetProgressPos(job_.stopPosition);
        return;
      }
      const uint16_t cell = offsets[i];
      // The child subtree comes before the cell's own record, which is how key order is kept on
      // interior pages.
      if (!leaf && static_cast<size_t>(cell) + 4 <= available) {
        Walk(Be32(bytes + cell), depth + 1);
        if (host_.StopRequested()) {
          host_.SetProgressPos(job_.stopPosition);
          return;
        }
      }
      const uint32_t limit = CellLimit(g.pageSize, cell, extents[i]);
      // On an interior page the record starts after the 4-byte child number. A false return skips
      // the rest of the page, including the right-most child.
      if (!Record(bytes, available, page, i, leaf ? cell : cell + 4u, limit)) return;
    }
    if (!leaf) Walk(h.rightMostChild, depth + 1);
  }

  const uint8_t* TakeOverflowPage(uint64_t page, size_t& available) override {
    available = 0;
    // A page that the page table marks as a b-tree page is never read as overflow.
    if (IsBtreePage(engine_.model.pageTable, page) || !pages_.TakeOnce(page)) return nullptr;
    return pages_.Get(page, overflowBuffer_, available);
  }

 private:
  // Reads and hands on one record; false when the rest of the page cannot
  // be read.
  bool Record(const uint8_t* bytes, size_t available, uint64_t page, size_t cell, uint32_t offset,
              uint32_t limit) {
    // Saving and previewing advance separate counters, so one does not move the other's progress.
    if (job_.saving) {
      host_.SetProgressPos(engine_.saveProgressCounter++);
    } else {
      host_.SetProgressPos(engine_.engineProgressCounter++);
    }
    const RecordDamage damage = reader_->Read(bytes, available, offset, limit, record_);
    const DamageEffect effect =
        ReportRecordDamage(host_, damage, page, static_cast<int64_t>(cell), *job_.tableName);
    if (effect == DamageEffect::EndPage) return false;
    if (effect == DamageEffect::Skip) return true;
    Deliver();
    return true;
  }

  void Deliver() {
    const std::vector<RecordValue>& values = record_.values;
    RecordSink& sink = engine_.Sink();
    // Example: columns (a, b, c) with key c give order_ {2, 0, 1}, so the record values (c, a, b)
    // land in declared_ as (a, b, c).
    if (values.size() == order_.size()) {
      declared_.resize(order_.size());
      for (size_t i = 0; i < values.size(); ++i) declared_[order_[i]] = values[i];
      sink.AddValues(*job_.tableName, declared_);
      return;
    }
    // A record that damage cut short keeps its fewer values when saved, so
    // that the writer refuses it as it refuses any such record;
    // the record list shows what arrived in its own columns, the columns
    // damage left out empty.
    if (sink.Saving()) {
      sink.AddValues(*job_.tableName, values);
      return;
    }
    // The row has one slot per declared column; slots for values the damage left out stay empty.
    RecordRow row(order_.size());
    for (size_t i = 0; i < values.size() && i < order_.size(); ++i) {
      row[order_[i]] = DisplayText(values[i]);
    }
    sink.AddDisplayRow(std::move(row));
  }

  sqlite_base& engine_;
  EngineHost& host_;
  IndexPages pages_;
  IndexTreeJob& job_;
  std::vector<int> order_;
  std::unique_ptr<RecordReader> reader_;
  CarvedRecord record_;
  std::vector<RecordValue> declared_;
  std::vector<uint8_t> overflowBuffer_;
};

}  // namespace

bool IsIndexTreePage(const PageHeader& h) {
  return h.pageType == kIndexLeafPage || h.pageType == kIndexInteriorPage;
}

// Example: columnCount 3 and keyColumns {2, 2, 5}. Column 2 is taken first, the repeated 2 and the
// out-of-range 5 are skipped, and then 0 and 1 follow, giving {2, 0, 1}. A count of zero or less
// gives an empty order.
std::vector<int> RecordToDeclaredOrder(int columnCount, const std::vector<int>& keyColumns) {
  std::vector<int> order;
  if (columnCount <= 0) return order;
  std::vector<bool> taken(static_cast<size_t>(columnCount), false);
  for (int k : keyColumns) {
    if (k < 0 || k >= columnCount || taken[k]) continue;
    taken[k] = true;
    order.push_back(k);
  }
  for (int c = 0; c < columnCount; ++c) {
    if (!taken[c]) order.push_back(c);
  }
  return order;
}

// A table with both the root page and the name wins. Otherwise the first WITHOUT ROWID table with
// that root page is used.
std::vector<int> WithoutRowidKeyOf(const RecoveredModel& model, int64_t rootPage,
                                   const std::u16string& tableName) {
  const std::vector<int>* found = nullptr;
  for (const CatalogEntry& entry : model.catalog.Entries(ObjectKind::Table)) {
    if (!entry.withoutRowid || entry.rootPage != rootPage) continue;
    if (entry.name == tableName) return entry.withoutRowidKey;
    if (found == nullptr) found = &entry.withoutRowidKey;
  }
  return found != nullptr ? *found : std::vector<int>();
}

uint64_t CountIndexTreeEntries(const sqlite_base& engine, Reader& reader, const PageGeometry& g,
                               uint64_t rootPage) {
  // Each count builds its own IndexPages, so pages taken by an earlier count or walk do not block
  // this one.
  IndexPages pages(engine, reader, g);
  return Count(pages, rootPage, 0);
}

void LoadIndexTreeRecords(sqlite_base& engine, EngineHost& host, Reader& reader,
                          const PageGeometry& g, uint64_t rootPage, IndexTreeJob& job) {
  IndexTreeWalk walk(engine, host, reader, g, job);
  walk.Walk(rootPage, 0);
}

}  // namespace korvel::format3
