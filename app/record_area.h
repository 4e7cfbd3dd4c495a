#pragma once
// The centre of the main window: the view CDravintHalvorkProjView and the
// record area CDravintStatic inside it, which holds the record list (a table
// of a recovered table's records: one 120-pixel column per table column,
// then the 1500-pixel filler column) with the value pane beside it, and the
// read-only statement box that shows an index's, view's or trigger's
// statement. One of the two is shown at a time; the shown one fills the
// area. User-interface thread only.
//
// The record list sorts by a click on a column's title and filters by the
// boxes under the titles; its cells, rows or all can be selected and copied
// as tab-separated text (Ctrl+C, with the titles Ctrl+Shift+C), and the
// shown rows exported as CSV, JSON or SQL from its context menu. The value
// pane shows the current cell exactly.

#include <QAction>
#include <QSplitter>
#include <QTableView>
#include <QTextEdit>
#include <QWidget>
#include <functional>

#include "app/filter_header.h"
#include "app/grid_export.h"
#include "app/record_list_model.h"
#include "app/value_pane.h"

namespace korvel::app {

class CDravintStatic : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kColumnWidth = 120;
  static constexpr int kFillerWidth = 1500;

  explicit CDravintStatic(QWidget* parent = nullptr);

  QTableView* RecordList() const { return list_; }
  QTextEdit* StatementBox() const { return statement_; }
  RecordListModel& Records() { return *model_; }
  FilterHeader* Header() const { return header_; }
  ValuePane* Values() const { return valuePane_; }

  void AddColumn(const QString& title);
  void RemoveAddedColumns();
  void ShowRecordList(bool shown);
  void ShowStatementBox(bool shown);
  void SetStatementText(const QString& text);
  QString StatementText() const;
  // The previewed table's name (for the statements of an SQL export).
  void SetTableName(const QString& name) { tableName_ = name; }

  // Copies the selected cells to the clipboard and gives the text.
  QString CopySelection(bool withHeaders);
  // Asks where to and writes the shown rows; false when nothing was written.
  bool ExportShown(ExportFormat format);
  // Where an export goes: asked of the user unless set (tests).
  using ExportPathChooser = std::function<QString(ExportFormat)>;
  void SetExportPathChooser(ExportPathChooser chooser) { chooseExportPath_ = std::move(chooser); }
  // The context menu's actions: Copy, Copy with Headers, Select All, Export.
  QList<QAction*> ContextActions() const;

 signals:
  // A line about a finished export, for the output pane.
  void Reported(const QString& line);

 private:
  void ApplyColumnWidths();
  void ShowCurrentValue();
  RecordListModel* model_;
  FilterHeader* header_;
  QTableView* list_;
  ValuePane* valuePane_;
  QSplitter* split_;
  QTextEdit* statement_;
  QString tableName_;
  ExportPathChooser chooseExportPath_;
  QAction* copy_;
  QAction* copyWithHeaders_;
  QAction* selectAll_;
  QAction* exportCsv_;
  QAction* exportJson_;
  QAction* exportSql_;
};

class CDravintHalvorkProjView : public QWidget {
  Q_OBJECT
 public:
  explicit CDravintHalvorkProjView(QWidget* parent = nullptr);
  CDravintStatic* RecordArea() const { return area_; }

 private:
  CDravintStatic* area_;
};

}  // namespace korvel::app
