#pragma once
// The recovery engine interface. One engine holds everything known about one
// opened database file; sqlite_ver3 reads format-3 files, sqlite_ver2 reads
// format-2.1 files. The virtual operations keep this slot order:
//   0 destructor, 1 SaveRecovered, 2 Scan, 3 LoadTableRecords,
//   4 CountCheckedEntries, 5 MapType, 6 IsKnownType, 7 reserved,
//   8 CountTableRows, 9 CleanName; Save follows them.
// An engine reaches the application only through its owner (EngineHost).
//
// On top of them, the interface the application uses: the scan fills the
// model's catalog; ReadTable reads one catalog table into a record sink (the
// preview's, or the save's that writes); CountRows counts a table's records;
// a save takes the plan of the checked objects, captured where the tree
// lives.

#include <cstdint>
#include <memory>
#include <string>

#include "core/engine_host.h"
#include "core/record_sink.h"
#include "core/record_value.h"
#include "core/recovered_model.h"
#include "core/save_outcome.h"
#include "core/save_plan.h"
#include "core/scan_request.h"

namespace korvel {

class sqlite_base {
 public:
  virtual ~sqlite_base();
  // True when the repaired database was saved; false when the user declined
  // to replace an existing one, or the save was refused or failed.
  virtual bool SaveRecovered(const std::string& inputPath);
  // Reads the file the request names through `reader` and fills the
  // model's catalog; what it settled comes back, and stays in `file`.
  virtual ScanResult Scan(ScanRequest request);
  // keyColumnMarker: 0, or 10 + the index of the column marked "< P.K >".
  virtual void LoadTableRecords(const std::string& inputPath, int64_t rootPage, int columnCount,
                                const std::u16string& tableName, int keyColumnMarker);
  virtual uint64_t CountCheckedEntries();
  virtual std::u16string MapType(std::u16string declaredType);
  virtual bool IsKnownType(std::u16string type);
  virtual void Reserved(const std::string& inputPath, int64_t rootPage, int columnCount,
                        const std::u16string& tableName, int keyColumnMarker);
  virtual uint64_t CountTableRows(const std::string& inputPath, int64_t rootPage);
  virtual std::u16string CleanName(std::u16string name);

  // The save of the checked objects of the tree, with its outcome;
  // SaveRecovered is true only for Saved. Captures the plan through the
  // owner's tree and saves it.
  virtual SaveOutcome Save();
  // The save of a plan. An engine that saves overrides it.
  virtual SaveOutcome Save(const SavePlan& plan);

  // Reads the records of a catalog table into the sink, with the owner's
  // progress and stop request. Nothing for an id that names no table.
  void ReadTable(CatalogId id, RecordSink& sink);
  // The records of a catalog table; 0 for an id that names no table.
  uint64_t CountRows(CatalogId id);
  // The records of the plan's tables and deleted records' tables.
  uint64_t CountEntries(const SavePlan& plan);
  // CountEntries of the checked tables of the owner's tree; without a
  // tables group, the first group under the root holds the tables.
  uint64_t CountCheckedInTree();

  // Where the record walks deliver: the sink of the running ReadTable; for
  // a LoadTableRecords called directly, the insert target while the
  // settings say the save runs, the owner otherwise.
  RecordSink& Sink();

  EngineHost* owner = nullptr;  // set by the scan worker right after creation
  Reader* reader = nullptr;     // the same; the file the next Scan reads
  // The file the last Scan read, as it settled it; the preview and the save
  // read the same file.
  ScannedFile file;
  RecoveredModel model;
  uint64_t engineProgressCounter = 0;
  // Set by the table writer while a save runs; records go there in save mode.
  RecordInsertTarget* insertTarget = nullptr;
  // While a save runs: saveMode 2 (0 previewing), the save's progress
  // position, and the records of the current table written.
  int saveMode = 0;
  uint64_t saveProgressCounter = 0;
  uint64_t rowsInserted = 0;
  // The records the last save wrote, over all its tables.
  uint64_t recordsSaved = 0;
  // True when the last Scan stopped at an error it could not go past, or
  // reported damage it went past; the completion message says so.
  bool scanEndedEarly = false;
  bool scanReportedDamage = false;

 protected:
  // The start of every Scan: the file taken from the request and the reader,
  // its whole pages counted, the outcome flags cleared.
  void BeginScan(ScanRequest request);
  // What the scan gives back.
  ScanResult ScanResultOf() const;

 private:
  class DirectSink;
  RecordSink* sink_ = nullptr;
  std::unique_ptr<RecordSink> directSink_;
};

}  // namespace korvel
