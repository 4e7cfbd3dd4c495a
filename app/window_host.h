#pragma once
// The window's side of the engine interface. Engines and workers call it
// from their worker thread; everything that touches a widget runs on the
// user-interface thread:
//   - output lines, the caption, tree operations and messages are blocking
//     queued calls (the worker waits for each);
//   - records go on the worker into the preview's store, committed in
//     batches (RecordFeed); the record list is told after each commit, so
//     millions of rows stream in while the event loop stays free;
//   - progress values are stored atomically and applied by a timer of the
//     window (ApplyProgress);
//   - damaged records are output lines naming their page and cell, and are
//     counted, so that a preview or a save ends with one message summing
//     them up (ShowDamageSummary) instead of a message box per record.
// Every blocking call first hands over the rows collected so far, so rows,
// lines and tree changes reach the window in the order they were made.

#include <QPointer>
#include <atomic>
#include <memory>

#include "app/record_list_model.h"
#include "app/ui_dispatcher.h"
#include "core/engine_host.h"

class QProgressBar;
class QWidget;

namespace korvel::app {

class CXHtmlTree;
class MessageService;

// What the host reaches in the window; all used on the user-interface thread.
struct WindowParts {
  QWidget* owner = nullptr;  // owner of message boxes
  MessageService* messages = nullptr;
  CXHtmlTree* tree = nullptr;
  RecordListModel* records = nullptr;
  QProgressBar* progress = nullptr;
  std::function<void(const QString&)> writeOutputLine;
  std::function<void(const QString&)> setCaptionText;
};

class WindowHost final : public EngineHost {
 public:
  WindowHost(UiDispatcher& dispatcher, WindowParts parts, ScanSettings& settings,
             std::atomic<bool>& stopRequest);
  ~WindowHost() override;

  void WriteOutputLine(const std::u16string& text) override;
  void SetCaptionText(const std::u16string& text) override;
  void SetProgressRange(uint64_t upper) override;
  void SetProgressPos(uint64_t position) override;
  void SetProgressVisible(bool visible) override;
  MessageAnswer ShowMessage(const std::u16string& text, const std::u16string& caption,
                            MessageButtons buttons, MessageIcon icon) override;
  TreeOps& Tree() override;
  void ShowCatalog(const Catalog& catalog) override;
  void ReportDamage(const DamageReport& report) override;
  void AddRecordRow(RecordRow row) override;
  void AddRecordValues(const std::vector<RecordValue>& values) override;
  void ClearRecordRows() override;
  uint64_t RecordRowCount() override;
  bool StopRequested() override { return stop_.load(); }
  ScanSettings& Settings() override { return settings_; }

  // Hands the collected rows to the window (any thread).
  void FlushRows();

  // Damaged records reported since the count last started (any thread).
  uint64_t DamagedRecordCount() const { return damage_.Total(); }
  // Starts the count again, at the start of a preview or a save.
  void ResetDamageCount() { damage_.Clear(); }
  // At the end of a preview or a save: when records were reported damaged,
  // one message "N damaged records in <table>; see the output pane"; then
  // the count starts again. Blocks a worker until the message is closed.
  void ShowDamageSummary();
  // Runs f on the user-interface thread after the collected rows; waits.
  void OnUi(const std::function<void()>& f);
  // User-interface thread: shows the stored progress values.
  void ApplyProgress();
  // User-interface thread, when the window goes away. Rows wait on nothing
  // of the window (they go to the store), so there is nothing to wake; the
  // dispatcher's own Abandon drops the notices of rows still to come.
  void Abandon();

 private:
  class MarshalledTree;

  UiDispatcher& dispatcher_;
  WindowParts parts_;
  ScanSettings& settings_;
  std::atomic<bool>& stop_;
  std::unique_ptr<MarshalledTree> tree_;

  // The way in to the record list's store, made with a preview's first row.
  RecordFeed& Feed();
  std::shared_ptr<RecordFeed> feed_;

  DamageTally damage_;

  std::atomic<uint64_t> progressUpper_{100};
  std::atomic<uint64_t> progressPos_{0};
};

}  // namespace korvel::app
