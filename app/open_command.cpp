// The Open command and the scan worker: the file selection dialog, the reset
// of the previous file's state, and the scan on a worker thread.

#include "app/file_setting_dialog.h"
#include "app/main_frame.h"
#include "app/output_wnd.h"
#include "app/recent_files.h"
#include "app/record_area.h"
#include "app/window_host.h"
#include "app/xhtml_tree.h"

namespace korvel::app {

void CMainFrame::OnOpen() { RunOpen(QString()); }

void CMainFrame::OpenFile(const QString& path) {
  raise();
  activateWindow();
  RunOpen(path);
}

void CMainFrame::RunOpen(const QString& path) {
  if (closing_) return;
  if (Busy()) {
    Message(QStringLiteral("Please wait for the running process."));
    return;
  }
  CDravintFileSettingDlg dialog(selection_, services_, this);
  if (!path.isEmpty()) {
    // The search always reports through the event loop, so the dialog is
    // running by then.
    dialog.SetAcceptWhenDetected(true);
    dialog.Examine(path);
  }
  if (services_.modals->Run(dialog) != QDialog::Accepted) return;
  RecentFiles(registry_).Add(QString::fromStdString(selection_.inputPath));
  SetBusy(true);
  // A stopped worker may still use the engine, the reader and the tree.
  WhenWorkerIdle([this] { BeginScan(); });
}

void CMainFrame::BeginScan() {
  database_ = OpenDatabase();
  for (auto& map : settings_.nameMaps) map.clear();

  outputWnd_->ResetLineIndex();
  ScanRequest& request = settings_.request;
  request = ScanRequest{};
  request.inputPath = selection_.inputPath;
  request.version = selection_.version;
  // The selection counts the header position from 1; 0 when none was found.
  request.headerPosition = selection_.startOffset == 0 ? 0 : selection_.startOffset - 1;
  request.pageSize = selection_.pageSize;
  request.utf8Chosen = selection_.utf8Chosen;
  request.utf16Chosen = selection_.utf16Chosen;
  request.headerRebuilt = selection_.headerRebuilt;
  request.rebuiltTextEncoding = selection_.rebuiltTextEncoding;
  settings_.tablesGroup = settings_.indexesGroup = kNoItem;
  settings_.viewsGroup = settings_.triggersGroup = kNoItem;
  // A new file's repaired database goes beside it until the user chooses.
  settings_.outputPathOverride.clear();
  stop_ = false;
  previewedItem_ = kNoItem;

  tree_->Tree().DeleteAllItems();
  recordArea_->SetStatementText(QString());
  host_->ClearRecordRows();

  const QString path = QString::fromStdString(request.inputPath);
  captionText_ = path;
  SetCaptionText(path);
  SetProgressShown(true);
  WriteOutputLine(path + QStringLiteral(" File is selected for recovery...."));

  StartWorker([this] { ScanWorker(); },
              [this] {
                settings_.request.version = 0;
                SetProgressShown(false);
                SetBusy(false);
              });
}

void CMainFrame::ScanWorker() {
  host_->OnUi([this] { recordArea_->RemoveAddedColumns(); });
  RunScanWorker(*host_, options_.engineFactory, settings_.request, database_);
  host_->FlushRows();
}

}  // namespace korvel::app
