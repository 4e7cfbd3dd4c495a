/*
 * Finds and keeps the rows that the walk of the tables' b-trees leaves out.
 * RecoverUnreachedRecords checks the table roots and reports each repair. It then lets Passes
 * rebuild the page census without the failed roots and run the orphan and deleted passes the
 * settings ask for. Rows of orphan pages assigned to a table are kept under that table's root
 * page. Every other result becomes a found table whose root is kFoundTableRootBase plus its index
 * among the found tables. TableOf, ExtraRows and DeliverUnreachedRows later map a root page back
 * to these stored rows.
 */
#include "format3/unreached_records.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "core/reader.h"
#include "core/text_codec.h"
#include "format3/deleted_records.h"
#include "format3/log_history_records.h"
#include "format3/orphan_evidence.h"
#include "format3/orphan_index_pages.h"
#include "format3/orphan_pages.h"
#include "format3/page_census.h"
#include "format3/schema_discovery.h"
#include "format3/sqlite_ver3.h"
#include "format3/table_roots.h"

namespace korvel::format3 {

namespace {

// The encoding the scan settled on for the record texts.
TextEncoding EncodingOf(const sqlite_ver3& engine, bool utf16) {
  // A settled encoding wins; otherwise the UTF-16 flag picks UTF-16LE, else UTF-8.
  if (engine.textEncodingSettled) return engine.textEncoding;
  return utf16 ? TextEncoding::Utf16le : TextEncoding::Utf8;
}

// The rowids of the cells of a table-leaf page.
void LeafRowids(PageReader& pages, const PageGeometry& g, uint64_t page, const PageHeader& h,
                std::unordered_set<uint64_t>& out) {
  size_t available = 0;
  const uint8_t* bytes = pages.Get(page, available);
  if (bytes == nullptr) return;
  // Page 1 carries the database header before its page header, so its cell pointer array starts
  // that much later.
  const size_t array = (page == 1 ? kDatabaseHeaderSize : 0) + kLeafPageHeaderSize;
  const uint8_t* end = bytes + available;
  // The loop also stops where the pointer array would run past the bytes the reader returned.
  for (size_t i = 0; i < h.cellCount && array + 2 * i + 2 <= available; ++i) {
    // Each pointer is two big-endian bytes: 0x0F 0xA0 gives offset 4000.
    const size_t at = (bytes[array + 2 * i] << 8) | bytes[array + 2 * i + 1];
    if (at >= available) continue;
    uint64_t payload = 0, rowid = 0;
    const size_t n1 = ReadVarint(bytes + at, end, payload);
    // A cell starts with its payload-length varint, then its rowid varint; a read that returns
    // zero bytes skips the cell.
    if (n1 == 0 || ReadVarint(bytes + at + n1, end, rowid) == 0) continue;
    out.insert(rowid);
  }
}

// How the passes read records: the file's sizes and the encoding the scan
// settled on.
RecordLayout LayoutOf(const UnreachedPassInputs& in) {
  RecordLayout layout;
  layout.pageSize = in.g.pageSize;
  layout.usableSize = korvel::UsableSizeOf(in.reader, in.g);
  layout.pageCount = in.g.pageCount;
  layout.encoding = EncodingOf(in.engine, in.utf16);
  // The cap on values is the file's length.
  layout.valueCap = in.g.fileLength;
  return layout;
}

std::vector<IndexTree> IndexTreesOf(const UnreachedPassInputs& in) {
  std::vector<IndexTree> out;
  // Without index roots the list is empty.
  if (in.indexRoots == nullptr) return out;
  for (const IndexRoot& index : *in.indexRoots) out.push_back({index.statement, index.rootPage});
  return out;
}

class Passes {
 public:
  // Holds references into the engine and the inputs, so it must not outlive the call that builds
  // it.
  Passes(const UnreachedPassInputs& in, const std::vector<RootRepair>& repairs)
      : in_(in),
        repairs_(repairs),
        model_(in.engine.model),
        found_(in.engine.unreached),
        settings_(in.engine.file),
        pages_(in.reader, in.g) {
    layout_ = LayoutOf(in);
  }

  void Run() {
    // Clear keeps the offers other passes made to the deleted tables.
    found_.Clear();
    // Counted before any found table is appended, so the shapes cover only recovered tables.
    realTables_ = model_.tableDescriptors.size();
    shapes_ = TableShapes(model_, realTables_, in_.utf16);
    std::vector<int64_t> roots =
        SchemaRootPages(pages_, in_.g, model_.pageTable, layout_.usableSize);
    // A root that failed its check is no tree of the file: its pages are
    // left to the passes (an index's root stays, named by the index).
    for (const RootRepair& r : repairs_) {
      // Only the first occurrence of each failed root is removed.
      const auto it = std::find(roots.begin(), roots.end(), r.namedRoot);
      if (it != roots.end()) roots.erase(it);
    }
    // Each catalog table's root is added after the removal and may repeat a root already listed.
    for (const CatalogEntry& table : model_.catalog.Entries(ObjectKind::Table)) {
      roots.push_back(table.rootPage);
    }
    census_ = TakePageCensus(pages_, in_.g, model_.pageTable, roots, layout_.usableSize);
    // Both maps start at -1, meaning no match; when two shapes share a root, the last shape wins
    // that root's slot.
    rootOfShape_.assign(shapes_.size(), -1);
    shapeOfRoot_.assign(census_.roots.size(), -1);
    for (size_t r = 0; r < census_.roots.size(); ++r) {
      for (size_t s = 0; s < shapes_.size(); ++s) {
        if (static_cast<uint64_t>(shapes_[s].rootPage) == census_.roots[r]) {
          shapeOfRoot_[r] = static_cast<int>(s);
          rootOfShape_[s] = static_cast<int>(r);
        }
      }
    }
    // Orphans runs before Deleted, so lost_and_found takes its found index before any deleted
    // table.
    if (settings_.recoverOrphans) Orphans();
    if (settings_.recoverDeleted) Deleted();
  }

 private:
  // The pages of the census that the walk from each shape's root reached.
  template <typename F>
  void ForEachLiveLeaf(const std::vector<bool>& wanted, F&& each) {
    // Page numbers start at 1 while the page table is indexed from 0, hence page - 1.
    for (size_t page = 1; page < census_.use.size(); ++page) {
      const int32_t owner = census_.owner[page];
      // A negative owner marks a page that no census root reached; only table-leaf pages count.
      if (owner < 0 || model_.pageTable[page - 1].pageType != kTableLeafPage) continue;
      const int shape = shapeOfRoot_[owner];
      // Shapes with no census root (-1) and shapes not wanted are skipped.
      if (shape >= 0 && wanted[shape]) each(page, shape);
    }
  }

  void Orphans() {
    const std::vector<IndexTree> indexes = IndexTreesOf(in_);
    // Index pages go first: each root's rows are set here, and rows of assigned leaves are
    // appended after them.
    const std::vector<uint64_t> indexPages = census_.OrphanIndexPages(model_.pageTable);
    if (!indexPages.empty()) {
      const WithoutRowidInputs inputs{in_.reader, pages_, in_.g,       model_.pageTable,
                                      layout_,    model_, realTables_, indexes};
      for (auto& [root, rows] : ReadOrphanIndexPages(inputs, indexPages)) {
        found_.orphanRows[root] = std::move(rows);
      }
    }
    const std::vector<uint64_t> leaves = census_.OrphanLeaves(model_.pageTable);
    if (leaves.empty()) return;
    const OrphanInputs inputs{in_.reader, pages_, in_.g, model_.pageTable, layout_};
    const EvidenceInputs evidenceInputs{in_.reader,
                                        in_.g,
                                        model_.pageTable,
                                        layout_,
                                        model_.catalog.Entries(ObjectKind::Table),
                                        shapes_,
                                        indexes,
                                        census_,
                                        shapeOfRoot_};
    OrphanEvidence evidence(evidenceInputs);
    std::vector<OrphanPage> orphans = ReadOrphanPages(inputs, leaves, shapes_, &evidence);

    // Only shapes that received an orphan page need their live rowids.
    std::vector<bool> assigned(shapes_.size(), false);
    for (const OrphanPage& p : orphans) {
      if (p.shape >= 0) assigned[p.shape] = true;
    }
    std::vector<std::unordered_set<uint64_t>> rowids(shapes_.size());
    // Seeding each set with the rowids of the table's own live leaves drops orphan rows the b-tree
    // already holds.
    ForEachLiveLeaf(assigned, [&](uint64_t page, int shape) {
      LeafRowids(pages_, in_.g, page, model_.pageTable[page - 1], rowids[shape]);
    });

    FoundTable lost;
    size_t widest = 0;
    for (OrphanPage& p : orphans) {
      if (p.shape >= 0) {
        // operator[] creates the entry, so a page whose records are all duplicates leaves an empty
        // list, removed below.
        auto& rows = found_.orphanRows[shapes_[p.shape].rootPage];
        for (OrphanRecord& r : p.records) {
          // Once per rowid: the table's own rows first, then the first
          // orphan that holds it.
          if (!rowids[p.shape].insert(r.rowid).second) continue;
          rows.push_back(std::move(r.values));
        }
        continue;
      }
      for (OrphanRecord& r : p.records) {
        FoundRow row;
        // The first three values locate the record: orphan page, cell and rowid.
        row.values.push_back(RecordValue::Integer(static_cast<int64_t>(p.page)));
        row.values.push_back(RecordValue::Integer(r.cell));
        row.values.push_back(RecordValue::Integer(static_cast<int64_t>(r.rowid)));
        for (RecordValue& v : r.values) row.values.push_back(std::move(v));
        // widest counts only the record's own values, not those three.
        widest = std::max(widest, row.values.size() - 3);
        lost.rows.push_back(std::move(row));
      }
    }
    for (auto it = found_.orphanRows.begin(); it != found_.orphanRows.end();) {
      // Dropping empty lists keeps ExtraRows and DeliverUnreachedRows from seeing roots with
      // nothing to add.
      it = it->second.empty() ? found_.orphanRows.erase(it) : std::next(it);
    }
    if (lost.rows.empty()) return;
    // Rows are padded with nulls to one width. Records of 2 and 5 values give widest 5, and the
    // short row gets 3 nulls. The columns then run page, cell, rowid, c0 to c4.
    for (FoundRow& row : lost.rows) row.values.resize(3 + widest, RecordValue::Null());
    std::vector<FoundColumn> columns = {
        {u"page", u"INTEGER"}, {u"cell", u"INTEGER"}, {u"rowid", u"INTEGER"}};
    for (size_t i = 0; i < widest; ++i) {
      columns.push_back({u"c" + U16Number(static_cast<long long>(i)), u"BLOB"});
    }
    AppendFound(kLostAndFoundName, columns, std::move(lost), ObjectSource::OrphanPages);
  }

  void Deleted() {
    // Older versions of rows in the WAL or beside a hot journal join the
    // deleted records, offered by their table's name.
    const CarveInputs carve{in_.reader, pages_,  in_.g,   model_.pageTable,
                            layout_,    census_, shapes_, shapeOfRoot_};
    const std::vector<CatalogEntry>& tables = model_.catalog.Entries(ObjectKind::Table);
    for (const HistoryRecord& h :
         FindHistoryRecords(carve, settings_.inputPath, settings_.logChoice)) {
      // History records without a valid shape, or whose shape names no catalog table, are dropped.
      if (h.shape < 0 || static_cast<size_t>(h.shape) >= shapes_.size()) continue;
      const size_t table = static_cast<size_t>(shapes_[static_cast<size_t>(h.shape)].tableIndex);
      if (table >= tables.size()) continue;
      // Offered under the table's catalog name.
      found_.deleted.Offer(tables[table].name, h.row);
    }
    const std::vector<IndexTree> indexes = IndexTreesOf(in_);
    const DeletedPassInputs inputs{in_.host, in_.reader,         pages_,           in_.g,
                                   model_,   layout_.usableSize, layout_.encoding, census_,
                                   shapes_,  shapeOfRoot_,       &indexes};
    // Each entry becomes one found table, while its rows stay in the deleted store.
    for (const DeletedTableEntry& entry : RecoverDeletedRecords(inputs, found_.deleted)) {
      std::vector<FoundColumn> columns;
      for (const auto& [name, type] : entry.columns) columns.push_back({name, type});
      FoundTable table;
      // The table holds no rows itself; ExtraRows and DeliverUnreachedRows reach them through
      // deletedOf.
      table.deleted = true;
      // Padding with -1 up to the current table count keeps deletedOf aligned with tables. With
      // lost_and_found at index 0, deletedOf becomes [-1] and then takes this entry's index at 1,
      // the slot of the table about to be appended.
      found_.deletedOf.resize(found_.tables.size(), -1);
      found_.deletedOf.push_back(static_cast<int>(entry.table));
      AppendFound(entry.name, columns, std::move(table), ObjectSource::DeletedRecords);
    }
  }

  int AppendFound(const std::u16string& name, const std::vector<FoundColumn>& columns,
                  FoundTable table, ObjectSource source) {
    // The root is taken before the push, so table i gets kFoundTableRootBase + i, which TableOf
    // undoes.
    const int64_t root = kFoundTableRootBase + static_cast<int64_t>(found_.tables.size());
    found_.tables.push_back(std::move(table));
    return AppendFoundTable(model_, in_.utf16, name, columns, root, source);
  }

  const UnreachedPassInputs& in_;
  const std::vector<RootRepair>& repairs_;
  RecoveredModel& model_;
  UnreachedRecords& found_;
  const ScannedFile& settings_;
  PageReader pages_;
  RecordLayout layout_;
  size_t realTables_ = 0;
  std::vector<TableShape> shapes_;
  PageCensus census_;
  std::vector<int> shapeOfRoot_;
  std::vector<int> rootOfShape_;
};

}  // namespace

const FoundTable* UnreachedRecords::TableOf(int64_t rootPage) const {
  // Roots below the base are file pages, not found tables.
  if (rootPage < kFoundTableRootBase) return nullptr;
  const uint64_t i = static_cast<uint64_t>(rootPage - kFoundTableRootBase);
  return i < tables.size() ? &tables[i] : nullptr;
}

uint64_t UnreachedRecords::ExtraRows(int64_t rootPage) const {
  if (const FoundTable* t = TableOf(rootPage)) {
    // A deleted table counts the rows of its deleted records; any other found table counts its own
    // rows.
    const int d = DeletedOf(t);
    if (d >= 0 && static_cast<size_t>(d) < deleted.tables.size()) {
      return deleted.tables[static_cast<size_t>(d)].rows;
    }
    return t->rows.size();
  }
  // Otherwise the root is a recovered table's, and the extra rows are its assigned orphan rows, or
  // none.
  const auto it = orphanRows.find(rootPage);
  return it == orphanRows.end() ? 0 : it->second.size();
}

void RecoverUnreachedRecords(const UnreachedPassInputs& in) {
  // Cleared first, so a file with no pages or page size keeps no rows from an earlier scan.
  in.engine.unreached.Clear();
  if (in.g.pageSize == 0 || in.engine.model.pageTable.empty()) return;
  RecoveredModel& model = in.engine.model;
  const RecordLayout layout = LayoutOf(in);
  const std::vector<IndexTree> indexes = IndexTreesOf(in);
  const std::vector<RootRepair> repairs =
      CheckTableRoots({model, in.reader, in.g, layout.usableSize, layout, indexes});
  for (const RootRepair& r : repairs) {
    const CatalogEntry* table = model.catalog.Find({ObjectKind::Table, r.table});
    // A repair whose table is not in the catalog goes unreported.
    if (table == nullptr) continue;
    in.host.WriteOutputLine(RootRepairLine(table->name, r));
    in.engine.scanReportedDamage = true;
  }
  const ScannedFile& s = in.engine.file;
  // Root repairs are reported even when no pass is asked for.
  if (!s.recoverOrphans && !s.recoverDeleted) return;
  Passes(in, repairs).Run();
}

}  // namespace korvel::format3

namespace korvel::format3 {

void DeliverUnreachedRows(sqlite_base& engine, EngineHost& host, const UnreachedRecords& found,
                          int64_t rootPage, const std::u16string& tableName,
                          uint64_t stopPosition) {
  const FoundTable* table = found.TableOf(rootPage);
  // Deleted tables hand their rows over from the deleted store.
  if (table != nullptr && found.DeletedOf(table) >= 0) {
    DeliverDeletedRows(engine, host, found.deleted, static_cast<size_t>(found.DeletedOf(table)),
                       tableName, stopPosition);
    return;
  }
  const std::vector<std::vector<RecordValue>>* orphans = nullptr;
  if (table == nullptr) {
    const auto it = found.orphanRows.find(rootPage);
    // A root with neither a found table nor orphan rows delivers nothing.
    if (it == found.orphanRows.end()) return;
    orphans = &it->second;
  }
  RecordSink& sink = engine.Sink();
  const bool saving = sink.Saving();
  // Exactly one of table and orphans is set at this point.
  const size_t count = table ? table->rows.size() : orphans->size();
  for (size_t i = 0; i < count; ++i) {
    // On a stop request the progress moves to the caller's stop position and the remaining rows
    // are skipped.
    if (host.StopRequested()) {
      host.SetProgressPos(stopPosition);
      return;
    }
    if (saving) {
      // Saving advances the save counter and writes the stored values. Previewing advances the
      // engine counter and writes the shown form. Orphan rows go out unchanged either way.
      host.SetProgressPos(engine.saveProgressCounter++);
      if (table) {
        sink.AddValues(tableName, FoundRowValues(*table, table->rows[i]));
      } else {
        sink.AddValues(tableName, (*orphans)[i]);
      }
      continue;
    }
    host.SetProgressPos(engine.engineProgressCounter++);
    sink.AddValues(tableName, table ? FoundRowShown(*table, table->rows[i]) : (*orphans)[i]);
  }
}

}  // namespace korvel::format3
