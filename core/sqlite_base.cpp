/*
 * Holds the engine behaviour that both formats share. The per-format functions here return fixed
 * empty or neutral results, while Scan, Save, reading and counting are routed through them. Scan
 * copies the request into file, works out the page count and resets the per-scan flags, which
 * ScanResultOf then reports. ReadTable puts a caller's sink in place for one LoadTableRecords
 * walk. Without such a sink, records go through DirectSink, to the host's record list or, in save
 * mode, to the insert target.
 */
#include "core/sqlite_base.h"

#include "core/reader.h"

namespace korvel {

sqlite_base::~sqlite_base() = default;
bool sqlite_base::SaveRecovered(const std::string&) { return true; }
ScanResult sqlite_base::Scan(ScanRequest request) {
  BeginScan(std::move(request));
  return ScanResultOf();
}

void sqlite_base::BeginScan(ScanRequest request) {
  file = ScannedFile{};
  // Only the ScanRequest part is assigned, so the reader comes from the engine and the page count
  // is computed here.
  static_cast<ScanRequest&>(file) = std::move(request);
  file.reader = reader;
  const uint64_t length = reader != nullptr ? reader->length : 0;
  // Counts whole pages after the header. For example, a length of 10000, a header at 100 and a
  // page size of 4096 give 9900 / 4096 = 2. A zero page size or a header past the end leaves 0.
  if (file.pageSize != 0 && file.headerPosition <= length) {
    file.pageCount = (length - file.headerPosition) / file.pageSize;
  }
  scanEndedEarly = false;
  scanReportedDamage = false;
  engineProgressCounter = 0;
}

ScanResult sqlite_base::ScanResultOf() const {
  ScanResult result;
  result.pageCount = file.pageCount;
  result.utf8Chosen = file.utf8Chosen;
  result.utf16Chosen = file.utf16Chosen;
  result.endedEarly = scanEndedEarly;
  result.reportedDamage = scanReportedDamage;
  return result;
}
void sqlite_base::LoadTableRecords(const std::string&, int64_t, int, const std::u16string&, int) {}
uint64_t sqlite_base::CountCheckedEntries() { return 0; }
std::u16string sqlite_base::MapType(std::u16string) { return {}; }
bool sqlite_base::IsKnownType(std::u16string) { return true; }
void sqlite_base::Reserved(const std::string&, int64_t, int, const std::u16string&, int) {}
uint64_t sqlite_base::CountTableRows(const std::string&, int64_t) { return 0; }
std::u16string sqlite_base::CleanName(std::u16string) { return {}; }
SaveOutcome sqlite_base::Save() {
  // With no owner there is no tree to read, so an empty plan is passed on.
  if (owner == nullptr) return Save(SavePlan{});
  return Save(CaptureSavePlan(owner->Tree(), owner->Settings()));
}

SaveOutcome sqlite_base::Save(const SavePlan&) {
  // A false SaveRecovered becomes Declined, never Failed.
  return SaveRecovered(file.inputPath) ? SaveOutcome::Saved : SaveOutcome::Declined;
}

// Records of a LoadTableRecords called without a sink.
class sqlite_base::DirectSink final : public RecordSink {
 public:
  explicit DirectSink(sqlite_base& engine) : engine_(engine) {}
  bool Saving() const override { return engine_.saveMode != 0; }
  void AddValues(const std::u16string& tableName, const std::vector<RecordValue>& values) override {
    if (engine_.owner == nullptr) return;
    if (!Saving()) {
      engine_.owner->AddRecordValues(values);
      return;
    }
    // In save mode, each record becomes one insert, counted in rowsInserted. Display rows are
    // dropped.
    if (engine_.insertTarget == nullptr) return;
    ++engine_.rowsInserted;
    engine_.insertTarget->ExecuteRecordInsert(tableName, values);
  }
  void AddDisplayRow(RecordRow row) override {
    if (engine_.owner != nullptr && !Saving()) engine_.owner->AddRecordRow(std::move(row));
  }

 private:
  sqlite_base& engine_;
};

RecordSink& sqlite_base::Sink() {
  if (sink_ != nullptr) return *sink_;
  // Created on first need and then kept, so every call made without a caller's sink returns the
  // same DirectSink.
  if (!directSink_) directSink_ = std::make_unique<DirectSink>(*this);
  return *directSink_;
}

void sqlite_base::ReadTable(CatalogId id, RecordSink& sink) {
  const CatalogEntry* entry = id.kind == ObjectKind::Table ? model.catalog.Find(id) : nullptr;
  if (entry == nullptr || owner == nullptr) return;
  // The walk gets copies: nothing refers into the catalog while it runs.
  const int64_t rootPage = entry->rootPage;
  const int columnCount = entry->ColumnCount();
  const std::u16string name = entry->name;
  const int keyMarker = entry->KeyColumnMarker();
  // The previous sink is put back after the walk, so a ReadTable inside another one leaves the
  // outer sink in place.
  RecordSink* previous = sink_;
  sink_ = &sink;
  LoadTableRecords(file.inputPath, rootPage, columnCount, name, keyMarker);
  sink_ = previous;
}

uint64_t sqlite_base::CountRows(CatalogId id) {
  const CatalogEntry* entry = id.kind == ObjectKind::Table ? model.catalog.Find(id) : nullptr;
  if (entry == nullptr || owner == nullptr) return 0;
  return CountTableRows(file.inputPath, entry->rootPage);
}

uint64_t sqlite_base::CountEntries(const SavePlan& plan) {
  uint64_t total = 0;
  for (const auto* ids : {&plan.tables, &plan.deletedTables}) {
    for (CatalogId id : *ids) {
      // The progress counter starts again for each table counted.
      engineProgressCounter = 0;
      total += CountRows(id);
    }
  }
  return total;
}

uint64_t sqlite_base::CountCheckedInTree() {
  if (owner == nullptr) return 0;
  TreeOps& tree = owner->Tree();
  SavePlan plan = CaptureSavePlan(tree, owner->Settings());
  // When the tables group is unset, the first child of the root item is counted in its place.
  if (owner->Settings().tablesGroup == kNoItem) {
    plan.tables = CheckedEntries(tree, tree.GetChildItem(tree.GetRootItem()), ObjectKind::Table);
  }
  return CountEntries(plan);
}

}  // namespace korvel
