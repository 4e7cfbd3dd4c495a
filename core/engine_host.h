#pragma once
// What a recovery engine needs of the application that runs it. The desktop
// window implements it (marshalling to its user-interface thread), the
// command-line tool implements it on a terminal, and tests implement it with
// scripted answers. Engines never open a window themselves.

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/app_title.h"
#include "core/catalog.h"
#include "core/damage_report.h"
#include "core/log_files.h"
#include "core/record_sink.h"
#include "core/record_value.h"
#include "core/scan_request.h"
#include "core/tree_ops.h"

namespace korvel {

class Reader;

enum class MessageButtons { Ok, YesNo };
enum class MessageIcon { None, Information, Exclamation, Question };
enum class MessageAnswer { Ok, Yes, No };

// The fifth group of the tree, after the four of the scan worker.
inline constexpr int32_t kDeletedGroupData = -6;
inline constexpr char16_t kDeletedGroupText[] = u"DELETED RECORDS  ";
// The table of an item of that group ends with four columns (page, offset,
// source, confidence) telling where each record was found and how sure the
// carver is of it; the record list shows them as one first column of this
// title.
inline constexpr int kDeletedLocationColumns = 4;
inline constexpr char16_t kDeletedLocationTitle[] = u"found at";

// The window's state of one open database: the request its file selection
// made, the tree's group items and where a save goes. The engine keeps its
// own copy of the file it scanned.
struct ScanSettings {
  // The file chosen and how to read it; the next scan gets a copy.
  ScanRequest request;

  TreeItem tablesGroup = kNoItem;
  TreeItem indexesGroup = kNoItem;
  TreeItem viewsGroup = kNoItem;
  TreeItem triggersGroup = kNoItem;
  // "DELETED RECORDS  ": made by the scan only when it carved any.
  TreeItem deletedGroup = kNoItem;

  // When not empty, the repaired database goes here instead of beside the
  // damaged file.
  std::string outputPathOverride;

  // Per kind (tables, indexes, views, triggers): object name to the indexes
  // of the statements that carry it.
  std::array<std::map<std::u16string, std::vector<int>>, 4> nameMaps;
};

class EngineHost {
 public:
  virtual ~EngineHost() = default;

  // Called from the worker thread, often once per record: every call here
  // must be cheap (a window host coalesces progress and batches rows).

  // One line of the output pane and the log file.
  virtual void WriteOutputLine(const std::u16string& text) = 0;
  virtual void SetCaptionText(const std::u16string& text) = 0;

  virtual void SetProgressRange(uint64_t upper) = 0;
  virtual void SetProgressPos(uint64_t position) = 0;
  // Shows or hides the progress bar; a host without one ignores it.
  virtual void SetProgressVisible(bool visible) {}

  // A modal message or question; blocks the calling worker until answered.
  virtual MessageAnswer ShowMessage(const std::u16string& text, const std::u16string& caption,
                                    MessageButtons buttons, MessageIcon icon) = 0;

  virtual TreeOps& Tree() = 0;

  // After a scan: lists the catalog's objects in the tree. A host whose
  // tree lives on another thread builds it there in one go.
  virtual void ShowCatalog(const Catalog& catalog);

  // Damage met while reading records, with where it lies; the engine reads
  // on. Unless the host shows damage its own way, a report that carries a
  // message shows it as a message box.
  virtual void ReportDamage(const DamageReport& report) {
    if (report.message.empty()) return;
    ShowMessage(report.message, kAppTitle, MessageButtons::Ok, MessageIcon::None);
  }

  // The record list: rows arrive in file order.
  virtual void AddRecordRow(RecordRow row) = 0;
  // A record by its values, in the record list's columns; cells beyond the
  // values read empty. A host that keeps the values can show each exactly;
  // by default the row's display texts are added.
  virtual void AddRecordValues(const std::vector<RecordValue>& values) {
    RecordRow row;
    row.reserve(values.size());
    for (const RecordValue& v : values) row.push_back(DisplayText(v));
    AddRecordRow(std::move(row));
  }
  virtual void ClearRecordRows() = 0;
  virtual uint64_t RecordRowCount() = 0;

  virtual bool StopRequested() = 0;
  virtual ScanSettings& Settings() = 0;
};

// The preview's sink: records go to the host's record list.
class HostRecordSink final : public RecordSink {
 public:
  explicit HostRecordSink(EngineHost& host) : host_(host) {}
  bool Saving() const override { return false; }
  void AddValues(const std::u16string&, const std::vector<RecordValue>& values) override {
    host_.AddRecordValues(values);
  }
  void AddDisplayRow(RecordRow row) override { host_.AddRecordRow(std::move(row)); }

 private:
  EngineHost& host_;
};

}  // namespace korvel
