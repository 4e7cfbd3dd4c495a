// The record preview: a click on an object's label shows a table's records
// in the record list or an index's, view's or trigger's statement in the
// statement box. The records are loaded by the engine on a worker thread.

#include <QTableView>
#include <algorithm>

#include "app/main_frame.h"
#include "app/output_wnd.h"
#include "app/record_area.h"
#include "app/window_host.h"
#include "app/xhtml_tree.h"
#include "core/text_codec.h"

namespace korvel::app {
namespace {

// Copies UTF-16 text into a QString; the explicit length keeps embedded zero characters and needs
// no terminator.
QString Q(const std::u16string& text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// Returns 1 when a preview is started and 0 when refused; while busy, the tree's selection is put
// back on the item already previewed, so it keeps matching the record area.
int CMainFrame::OnObjectPreview(TreeItem item) {
  if (closing_) return 0;
  if (Busy()) {
    tree_->Tree().SelectItem(previewedItem_);
    Message(QStringLiteral("Please wait for the running process."));
    return 0;
  }
  SetBusy(true);
  previewedItem_ = item;
  // A stopped worker may still add rows: the list is emptied once it ended.
  WhenWorkerIdle([this] { BeginPreview(previewedItem_); });
  return 1;
}

void CMainFrame::BeginPreview(TreeItem item) {
  host_->ClearRecordRows();
  recordArea_->SetStatementText(QString());
  const QString name = Q(tree_->Tree().GetItemText(item));
  captionText_ = name;
  SetCaptionText(name);
  WriteOutputLine(QStringLiteral("Please wait while ") + name +
                  QStringLiteral(" folder is scanning."));
  host_->SetProgressPos(0);
  SetProgressShown(true);
  ObjectTree& tree = tree_->Tree();
  PreviewTarget target;
  target.name = tree.GetItemText(item);
  const TreeItem parent = tree.GetParentItem(item);
  // A top-level item gets group data 0; PreviewWorker stops early when KindOfGroup does not accept
  // the group data.
  target.groupData = parent == kNoItem ? 0 : tree.GetItemData(parent);
  target.ordinal = tree.GetItemData(item);
  StartWorker([this, target] { PreviewWorker(target); },
              [this] {
                recordArea_->Records().MarkComplete();
                SetProgressShown(false);
                SetBusy(false);
              });
}

void CMainFrame::PreviewWorker(const PreviewTarget& target) {
  WindowHost& host = *host_;
  sqlite_base* engine = database_.engine.get();
  // Without an engine the catalog lookup below gives null, so neither records nor a statement are
  // shown, only the caption and the output line.
  if (engine) {
    engine->engineProgressCounter = 0;
  }
  host.ClearRecordRows();
  host.ResetDamageCount();
  // This runs on the worker thread, so widgets are touched only through OnUi; the area starts as
  // an empty statement box with the record list hidden.
  host.OnUi([this] {
    recordArea_->SetStatementText(QString());
    mapping.columnNames.clear();
    mapping.columnTypes.clear();
    recordArea_->RemoveAddedColumns();
    recordArea_->ShowRecordList(false);
    recordArea_->SetStatementText(QString());
    recordArea_->ShowStatementBox(true);
  });

  const std::u16string& name = target.name;
  bool stopped = false;
  korvel::ObjectKind kind;
  // Group data that names no kind ends the preview here, without caption or output line.
  if (!KindOfGroup(target.groupData, kind)) return;
  const CatalogId id{kind, target.ordinal};
  const CatalogEntry* entry = engine ? engine->model.catalog.Find(id) : nullptr;

  if (kind == korvel::ObjectKind::Table) {
    host.OnUi([this] {
      recordArea_->ShowRecordList(true);
      recordArea_->ShowStatementBox(false);
    });
    if (entry != nullptr) {
      // Deleted records show where they were found as their first column.
      const bool deleted = target.groupData == kDeletedGroupData;
      host.OnUi([this, entry, deleted] {
        recordArea_->SetTableName(Q(entry->name));
        size_t shown = entry->columns.size();
        // For a deleted-records table the location column comes first and the last
        // kDeletedLocationColumns catalog columns are left out, never going below zero: with 5
        // columns and 2 location columns, the location title and columns 0 to 2 are shown.
        if (deleted) {
          recordArea_->AddColumn(Q(kDeletedLocationTitle));
          shown -= std::min<size_t>(shown, kDeletedLocationColumns);
        }
        for (size_t i = 0; i < shown; ++i) recordArea_->AddColumn(Q(entry->columns[i].title));
      });
      engine->engineProgressCounter = 0;
      HostRecordSink sink(host);
      engine->ReadTable(id, sink);
      host.FlushRows();
      // The stop flag is read and then cleared, so the next command does not start stopped.
      stopped = stop_.load();
      stop_ = false;
    }
  } else if (entry != nullptr) {
    const QString text = Q(engine->model.StatementText(id));
    host.OnUi([this, &text] { recordArea_->SetStatementText(text); });
  }

  const uint64_t rows = host.RecordRowCount();
  // For example, 42 loaded rows give "users[42]"; statements and empty tables keep the bare name.
  const QString caption = rows > 0 ? QStringLiteral("%1[%2]").arg(Q(name)).arg(rows) : Q(name);
  host.OnUi([this, &caption, &name, stopped, rows] {
    captionText_ = caption;
    SetCaptionText(caption);
    // A stopped preview says so, and how many records it shows.
    WriteOutputLine(stopped ? QStringLiteral("Preview of %1 stopped: %2 records shown")
                                  .arg(Q(TrimBlanks(name)))
                                  .arg(rows)
                            : QStringLiteral("Scanning process completed for folder: ") + Q(name));
  });
  host.ShowDamageSummary();
}

}  // namespace korvel::app
