// The table record operation of the format-3 engine: the walk of one
// table's b-tree from its root page down to its leaf pages, every leaf cell
// decoded into a record, shown in the record list while previewing or handed
// to the repaired database while saving; and the entry counts that the
// progress display and the save use.

#include <algorithm>
#include <memory>
#include <vector>

#include "core/app_title.h"
#include "core/reader.h"
#include "format3/column_defaults.h"
#include "format3/index_tree_records.h"
#include "format3/page_layout.h"
#include "format3/record_reader.h"
#include "format3/sqlite_ver3.h"
#include "format3/table_roots.h"
#include "format3/text_encoding_choice.h"

namespace korvel {

namespace {

using format3::CarvedRecord;
using format3::RecordDamage;
using format3::RecordLayout;
using format3::RecordReader;
using format3::TextEncoding;

// The most columns a table of the format can have.
constexpr int kMaxColumns = 32767;

constexpr char16_t kFileCorrupted[] = u"File is corrupted";

// The text encoding of the table texts: the one the scan settled, else the
// one chosen for the file or named by its header.
TextEncoding ChooseEncoding(const sqlite_ver3& engine, Reader& reader, const PageGeometry& g) {
  if (engine.textEncodingSettled) return engine.textEncoding;
  uint8_t header[kDatabaseHeaderSize];
  ReadDatabaseHeader(reader, g, header);
  return format3::ChooseTextEncoding(engine.file.utf8Chosen, engine.file.utf16Chosen,
                                     format3::TextEncodingField(header), reader, g)
      .encoding;
}

// The catalog table a walk reads: the one of that name and root page, else
// the first of that root page with that many columns; null when none is.
const CatalogEntry* TableEntryOf(const RecoveredModel& model, int64_t rootPage,
                                 const std::u16string& name, int columnCount) {
  const CatalogEntry* found = nullptr;
  for (const CatalogEntry& entry : model.catalog.Entries(ObjectKind::Table)) {
    if (entry.rootPage != rootPage || entry.ColumnCount() != columnCount) continue;
    if (entry.name == name) return &entry;
    if (found == nullptr) found = &entry;
  }
  return found;
}

// True when the tables that name this root page say their rows live in a
// tree of the other kind than the page is: a rowid table's root on an
// index b-tree page, or the other way round. Such a page holds none of
// their rows (a root check mends or drops such roots after a scan).
bool RootOfOtherKind(const RecoveredModel& model, int64_t rootPage, const CatalogEntry* table) {
  if (rootPage < 1 || static_cast<uint64_t>(rootPage) > model.pageTable.size()) return false;
  const bool indexTree = format3::IsIndexTreePage(model.pageTable[rootPage - 1]);
  if (table != nullptr) return table->withoutRowid != indexTree;
  bool named = false;
  for (const CatalogEntry& entry : model.catalog.Entries(ObjectKind::Table)) {
    if (entry.rootPage != rootPage) continue;
    if (entry.withoutRowid == indexTree) return false;
    named = true;
  }
  return named;
}

bool IsLeaf(const PageHeader& h) { return static_cast<int8_t>(h.pageType) >= 11; }
bool IsInterior(const PageHeader& h) { return h.pageType == format3::kTableInteriorPage; }

// One walk of a table b-tree from its root page. Every page, b-tree or
// overflow, is used at most once per walk, so a damaged page that points
// back at an ancestor or at another cell's overflow chain cannot make the
// walk loop or read the file over and over.
class TableWalk final : public format3::OverflowPageSource {
 public:
  TableWalk(sqlite_base& engine, EngineHost& host, Reader& reader, const PageGeometry& g)
      : engine_(engine),
        host_(host),
        g_(g),
        treePages_(reader, g),
        overflowPages_(reader, g),
        used_(g.pageCount + 1, false) {}

  // Records of the leaf pages below page: the cells the walk reads as
  // records, not what a damaged page header claims.
  uint64_t Count(uint64_t page, int depth) {
    if (!Enter(page, depth)) return 0;
    const PageHeader& h = engine_.model.pageTable[page - 1];
    if (IsLeaf(h)) return ReadableCells(page, h);
    if (!IsInterior(h)) return 0;
    size_t available = 0;
    const uint8_t* bytes = treePages_.Get(page, available);
    if (bytes == nullptr) return 0;
    std::vector<uint32_t> children;
    InteriorChildren(bytes, available, page, h, children);
    uint64_t total = 0;
    for (uint32_t child : children) total += Count(child, depth + 1);
    return total + Count(h.rightMostChild, depth + 1);
  }

  uint64_t ReadableCells(uint64_t page, const PageHeader& h) {
    size_t available = 0;
    const uint8_t* bytes = treePages_.Get(page, available);
    if (bytes == nullptr) return 0;
    uint64_t count = 0;
    for (uint16_t offset : ReadLeafCellPointers(*engine_.file.reader, g_, page, h)) {
      if (format3::TableCellReadable(bytes, available, g_.pageSize, offset)) ++count;
    }
    return count;
  }

  // Reads the records of the table below page.
  struct RecordJob {
    const std::u16string* tableName = nullptr;
    RecordLayout layout;
    bool saving = false;
    uint64_t stopPosition = 0;  // progress position sent when a stop ends the walk
  };

  void Records(RecordJob& job) {
    job_ = &job;
    reader_ = std::make_unique<RecordReader>(job.layout, *this);
  }

  void Walk(uint64_t page, int depth) {
    if (host_.StopRequested()) return;
    if (g_.pageSize == 0 || g_.headerPosition + page * g_.pageSize > g_.fileLength) {
      host_.ShowMessage(kFileCorrupted, kAppTitle, MessageButtons::Ok, MessageIcon::None);
      return;
    }
    if (!Enter(page, depth)) return;
    const PageHeader h = engine_.model.pageTable[page - 1];
    if (IsLeaf(h)) {
      Leaf(page, h);
      if (host_.StopRequested()) return;
    }
    if (!IsInterior(h)) return;
    size_t available = 0;
    const uint8_t* bytes = treePages_.Get(page, available);
    if (bytes == nullptr) return;
    std::vector<uint32_t> children;
    InteriorChildren(bytes, available, page, h, children);
    for (uint32_t child : children) {
      if (host_.StopRequested()) {
        host_.SetProgressPos(job_->stopPosition);
        return;
      }
      Walk(child, depth + 1);
    }
    Walk(h.rightMostChild, depth + 1);
  }

  const uint8_t* TakeOverflowPage(uint64_t page, size_t& available) override {
    available = 0;
    if (page == 0 || page > g_.pageCount || used_[page]) return nullptr;
    if (IsBtreePage(engine_.model.pageTable, page)) return nullptr;
    used_[page] = true;
    return overflowPages_.Get(page, available);
  }

 private:
  // True when page is a page of the page table that this walk has not used.
  bool Enter(uint64_t page, int depth) {
    return EnterTreePage(used_, page, depth, engine_.model.pageTable.size(), g_);
  }

  void Leaf(uint64_t page, const PageHeader& h) {
    Reader& reader = *engine_.file.reader;
    const std::vector<uint16_t> offsets = ReadLeafCellPointers(reader, g_, page, h);
    const std::vector<uint32_t> extents =
        ComputeCellExtents(offsets, ReadFreeblockList(reader, g_, page, h));
    size_t available = 0;
    const uint8_t* bytes = treePages_.Get(page, available);
    if (bytes == nullptr) return;
    for (size_t i = 0; i < offsets.size(); ++i) {
      if (host_.StopRequested()) {
        host_.SetProgressPos(job_->stopPosition);
        return;
      }
      if (job_->saving) {
        host_.SetProgressPos(engine_.saveProgressCounter++);
      } else {
        host_.SetProgressPos(engine_.engineProgressCounter++);
      }
      const uint32_t limit = CellLimit(g_.pageSize, offsets[i], extents[i]);
      const RecordDamage damage = reader_->Read(bytes, available, offsets[i], limit, record_);
      const format3::DamageEffect effect = format3::ReportRecordDamage(
          host_, damage, page, static_cast<int64_t>(i), *job_->tableName);
      // After PastEndOfFile the rest of the page lies beyond the end of the
      // file as well.
      if (effect == format3::DamageEffect::EndPage) return;
      if (effect == format3::DamageEffect::Skip) continue;
      Deliver();
    }
  }

  void Deliver() { engine_.Sink().AddValues(*job_->tableName, record_.values); }

  sqlite_base& engine_;
  EngineHost& host_;
  PageGeometry g_;
  PageReader treePages_;      // the b-tree page being read
  PageReader overflowPages_;  // the overflow page being read
  std::vector<bool> used_;
  RecordJob* job_ = nullptr;
  std::unique_ptr<RecordReader> reader_;
  CarvedRecord record_;
};

}  // namespace

uint64_t sqlite_ver3::CountTableEntries(int64_t rootPage) {
  if (owner == nullptr || rootPage <= 0) return 0;
  if (unreached.TableOf(rootPage) != nullptr || format3::IsNoTreeRoot(rootPage) ||
      RootOfOtherKind(model, rootPage, nullptr)) {
    return unreached.ExtraRows(rootPage);
  }
  const ScannedFile& settings = file;
  if (settings.reader == nullptr) return 0;
  const PageGeometry g = GeometryOf(settings);
  if (g.pageSize == 0) return 0;
  const uint64_t root = static_cast<uint64_t>(rootPage);
  if (root <= model.pageTable.size() && format3::IsIndexTreePage(model.pageTable[root - 1])) {
    return format3::CountIndexTreeEntries(*this, *settings.reader, g, root) +
           unreached.ExtraRows(rootPage);
  }
  const auto known = entryCounts_.find(rootPage);
  if (known != entryCounts_.end()) return known->second;
  TableWalk walk(*this, *owner, *settings.reader, g);
  const uint64_t count = walk.Count(root, 0) + unreached.ExtraRows(rootPage);
  entryCounts_[rootPage] = count;
  return count;
}

uint64_t sqlite_ver3::CountTableRows(const std::string&, int64_t rootPage) {
  return CountTableEntries(rootPage);
}

uint64_t sqlite_ver3::CountCheckedEntries() { return CountCheckedInTree(); }

void sqlite_ver3::LoadTableRecords(const std::string&, int64_t rootPage, int columnCount,
                                   const std::u16string& tableName, int keyColumnMarker) {
  if (owner == nullptr) return;
  EngineHost& host = *owner;
  if (host.StopRequested()) return;
  const ScannedFile& settings = file;
  if (settings.reader == nullptr) return;
  const PageGeometry g = GeometryOf(settings);
  const bool saving = Sink().Saving();

  uint64_t count = 0;
  if (!saving && engineProgressCounter == 0) {
    count = CountTableEntries(rootPage);
    host.SetProgressRange(count);
    engineProgressCounter = 1;
  }

  if (rootPage < 0) return;  // no page of the file
  if (unreached.TableOf(rootPage) != nullptr || format3::IsNoTreeRoot(rootPage)) {
    format3::DeliverUnreachedRows(*this, host, unreached, rootPage, tableName, count);
    return;
  }
  if (g.pageSize == 0 ||
      g.headerPosition + static_cast<uint64_t>(rootPage) * g.pageSize > g.fileLength) {
    host.ShowMessage(kFileCorrupted, kAppTitle, MessageButtons::Ok, MessageIcon::None);
    return;
  }

  TableWalk::RecordJob job;
  job.layout.encoding = ChooseEncoding(*this, *settings.reader, g);
  job.tableName = &tableName;
  job.saving = saving;
  job.stopPosition = count;
  job.layout.pageSize = g.pageSize;
  job.layout.usableSize = UsableSizeOf(*settings.reader, g);
  job.layout.pageCount = g.pageCount;
  job.layout.columnCount = std::clamp(columnCount, 0, kMaxColumns);
  job.layout.keyColumn = keyColumnMarker > 9 ? keyColumnMarker - 10 : -1;
  job.layout.valueCap = g.fileLength;
  // Columns added after a record was written read as their DEFAULT values.
  std::vector<RecordValue> absent;
  if (const CatalogEntry* entry = TableEntryOf(model, rootPage, tableName, columnCount)) {
    absent = format3::AbsentFieldValues(entry->columns);
  }
  job.layout.absentFieldValues = absent.empty() ? nullptr : &absent;

  const uint64_t root = static_cast<uint64_t>(rootPage);
  if (RootOfOtherKind(model, rootPage, TableEntryOf(model, rootPage, tableName, columnCount))) {
    format3::DeliverUnreachedRows(*this, host, unreached, rootPage, tableName, count);
    return;
  }
  if (root >= 1 && root <= model.pageTable.size() &&
      format3::IsIndexTreePage(model.pageTable[root - 1])) {
    // A table without rowid: its rows live in an index b-tree.
    format3::IndexTreeJob rows;
    rows.tableName = &tableName;
    rows.layout = job.layout;
    rows.keyColumns = format3::WithoutRowidKeyOf(model, rootPage, tableName);
    // Its records hold the key's columns first.
    std::vector<RecordValue> absentInRecordOrder;
    if (!absent.empty()) {
      for (int column : format3::RecordToDeclaredOrder(job.layout.columnCount, rows.keyColumns)) {
        absentInRecordOrder.push_back(static_cast<size_t>(column) < absent.size()
                                          ? absent[static_cast<size_t>(column)]
                                          : RecordValue::Null());
      }
      rows.layout.absentFieldValues = &absentInRecordOrder;
    }
    rows.saving = saving;
    rows.stopPosition = count;
    format3::LoadIndexTreeRecords(*this, host, *settings.reader, g, root, rows);
    format3::DeliverUnreachedRows(*this, host, unreached, rootPage, tableName, count);
    return;
  }
  TableWalk walk(*this, host, *settings.reader, g);
  walk.Records(job);
  walk.Walk(static_cast<uint64_t>(rootPage), 0);
  format3::DeliverUnreachedRows(*this, host, unreached, rootPage, tableName, count);
}

}  // namespace korvel
