/*
 * Runs the whole recovery on one file with a host that shows nothing. Detection picks the format,
 * and RunScanWorker scans with the engine CreateEngine makes. Each item under the tables group
 * then has its records loaded as a preview would. Checking the tree's root then saves into the
 * work folder. The result gives the detected version, the tables previewed, their rows and the
 * save's outcome.
 */
#include "fuzz/whole_recovery.h"

#include <filesystem>

#include "core/database_detection.h"
#include "core/object_tree.h"
#include "core/scan_worker.h"
#include "format3/sqlite_ver3.h"
#if __has_include("format2/sqlite_ver2.h")
#include "format2/sqlite_ver2.h"
#define KORVEL_HAVE_FORMAT2 1
#endif

namespace korvel {
namespace {

// Answers Yes, keeps nothing but counts: a hostile input must not be able to
// make this host grow.
class QuietHost final : public EngineHost {
 public:
  void WriteOutputLine(const std::u16string&) override {}
  void SetCaptionText(const std::u16string&) override {}
  void SetProgressRange(uint64_t) override {}
  void SetProgressPos(uint64_t) override {}
  MessageAnswer ShowMessage(const std::u16string&, const std::u16string&, MessageButtons buttons,
                            MessageIcon) override {
    // Every Yes/No question is answered Yes, every other message Ok.
    return buttons == MessageButtons::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
  }
  TreeOps& Tree() override { return tree; }
  void AddRecordRow(RecordRow) override { ++rows; }
  void ClearRecordRows() override { rows = 0; }
  uint64_t RecordRowCount() override { return rows; }
  bool StopRequested() override { return false; }
  ScanSettings& Settings() override { return settings; }

  ObjectTree tree;
  ScanSettings settings;
  uint64_t rows = 0;
};

std::unique_ptr<sqlite_base> CreateEngine(int version) {
  // Detected version 2 gets the format-3 engine. Version 1 gets an engine only when the format-2
  // header is built in, and other versions get none.
  if (version == 2) return std::make_unique<sqlite_ver3>();
#ifdef KORVEL_HAVE_FORMAT2
  if (version == 1) return std::make_unique<sqlite_ver2>();
#endif
  return nullptr;
}

}  // namespace

WholeRecoveryResult RunWholeRecovery(const std::string& inputPath, const std::string& workFolder) {
  WholeRecoveryResult result;
  const DetectionResult detected = DetectDatabaseFile(inputPath);
  result.version = detected.version;
  // Version 0 means no database was detected, and nothing else runs.
  if (detected.version == 0) return result;

  QuietHost host;
  ScanSettings& s = host.settings;
  s.request.inputPath = inputPath;
  ApplyDetection(detected, s.request);
  // The repaired file goes into the work folder, where the fuzz entry removes it.
  s.outputPathOverride = (std::filesystem::path(workFolder) / "Repaired_fuzz.db").string();

  OpenDatabase database;
  RunScanWorker(host, CreateEngine, s.request, database);
  if (!database.engine) return result;
  sqlite_base& engine = *database.engine;

  ObjectTree& tree = host.tree;
  for (TreeItem item = tree.GetChildItem(s.tablesGroup); item != kNoItem;
       item = tree.GetNextSiblingItem(item)) {
    const int32_t index = tree.GetItemData(item);
    // Items whose data indexes no table descriptor are skipped.
    if (index < 0 || static_cast<size_t>(index) >= engine.model.tableDescriptors.size()) continue;
    const TableDescriptorParts parts = ParseTableDescriptor(engine.model.tableDescriptors[index]);
    ++result.tables;
    // Both counters restart per table, so host.rows holds only this table's rows when added to the
    // total.
    host.rows = 0;
    engine.engineProgressCounter = 0;
    engine.LoadTableRecords(inputPath, parts.rootPage, static_cast<int>(parts.columnNames.size()),
                            parts.tableName, parts.keyColumnMarker);
    result.previewRows += host.rows;
  }

  const TreeItem root = tree.GetRootItem();
  if (root != kNoItem) {
    // The root is checked before saving; a tree without a root saves nothing and leaves saved at
    // its default.
    tree.SetCheck(root, 1);
    result.saved = engine.SaveRecovered(inputPath);
  }
  return result;
}

}  // namespace korvel
