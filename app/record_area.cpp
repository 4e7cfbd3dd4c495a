/*
 * Builds the record area's widgets and wires them together. The record list, a QTableView over
 * RecordListModel with a FilterHeader, sits in a splitter beside the value pane; the statement box
 * sits below it in one layout, and callers show one and hide the other. Model signals drive the
 * header: a clear drops the filters and sort indicator, an applied order sets the indicator, and
 * column changes or a reset reapply the widths. Keyboard shortcuts and the context menu share one
 * set of actions, which lead to copying and exporting.
 */
#include "app/record_area.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QScrollBar>
#include <QVBoxLayout>

namespace korvel::app {
namespace {

// Asks for an export file with a filter for the chosen format; an empty result means the user
// cancelled.
QString DefaultExportPath(QWidget* owner, ExportFormat format) {
  const QString filter = format == ExportFormat::Csv    ? QStringLiteral("CSV (*.csv)")
                         : format == ExportFormat::Json ? QStringLiteral("JSON (*.json)")
                                                        : QStringLiteral("SQL (*.sql)");
  return QFileDialog::getSaveFileName(owner, QObject::tr("Export"), QString(), filter);
}

}  // namespace

CDravintStatic::CDravintStatic(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("RecordArea"));
  model_ = new RecordListModel(this);
  list_ = new QTableView(this);
  list_->setObjectName(QStringLiteral("RecordList"));
  header_ = new FilterHeader(list_);
  list_->setHorizontalHeader(header_);
  list_->setModel(model_);
  list_->setShowGrid(true);
  list_->setSelectionBehavior(QAbstractItemView::SelectItems);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setWordWrap(false);
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  list_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  list_->verticalHeader()->setDefaultSectionSize(list_->fontMetrics().height() + 4);
  // The desktop's font, in bold for the column titles.
  QFont bold = header_->font();
  bold.setBold(true);
  header_->setFont(bold);
  header_->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  header_->setSectionResizeMode(QHeaderView::Interactive);
  header_->setDefaultSectionSize(kColumnWidth);
  // The last section is not stretched; the filler column sized in ApplyColumnWidths takes up the
  // spare width instead.
  header_->setStretchLastSection(false);
  list_->setSortingEnabled(true);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);

  valuePane_ = new ValuePane(this);
  split_ = new QSplitter(Qt::Horizontal, this);
  split_->setObjectName(QStringLiteral("RecordSplit"));
  split_->addWidget(list_);
  split_->addWidget(valuePane_);
  split_->setStretchFactor(0, 4);
  split_->setStretchFactor(1, 1);
  split_->setChildrenCollapsible(true);
  // The splitter starts hidden, so only the statement box shows until ShowRecordList(true).
  split_->hide();

  statement_ = new QTextEdit(this);
  statement_->setObjectName(QStringLiteral("StatementBox"));
  statement_->setReadOnly(true);
  statement_->setAcceptRichText(false);
  statement_->setLineWrapMode(QTextEdit::NoWrap);
  statement_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  statement_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  statement_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(split_);
  layout->addWidget(statement_);

  // Makes an action owned by the list; only actions with keys are added to the list, where the
  // shortcut works while the list or a child has focus, and the others are reached through the
  // context menu.
  auto action = [this](const QString& text, const QKeySequence& keys, auto slot) {
    auto* a = new QAction(text, list_);
    if (!keys.isEmpty()) {
      a->setShortcut(keys);
      a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
      list_->addAction(a);
    }
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  copy_ = action(tr("Copy"), QKeySequence::Copy, [this] { CopySelection(false); });
  copyWithHeaders_ = action(tr("Copy with Headers"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C),
                            [this] { CopySelection(true); });
  selectAll_ = action(tr("Select All"), QKeySequence(), [this] { list_->selectAll(); });
  exportCsv_ =
      action(tr("Export as CSV..."), QKeySequence(), [this] { ExportShown(ExportFormat::Csv); });
  exportJson_ =
      action(tr("Export as JSON..."), QKeySequence(), [this] { ExportShown(ExportFormat::Json); });
  exportSql_ =
      action(tr("Export as SQL..."), QKeySequence(), [this] { ExportShown(ExportFormat::Sql); });
  // A fresh menu is built per request over the shared actions; for a scroll area the requested
  // point is in viewport coordinates, hence the mapping from the viewport.
  connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    QMenu menu(this);
    menu.addAction(copy_);
    menu.addAction(copyWithHeaders_);
    menu.addAction(selectAll_);
    menu.addSeparator();
    QMenu* exportMenu = menu.addMenu(tr("Export"));
    exportMenu->addAction(exportCsv_);
    exportMenu->addAction(exportJson_);
    exportMenu->addAction(exportSql_);
    menu.exec(list_->viewport()->mapToGlobal(at));
  });

  connect(header_, &FilterHeader::FilterChanged, model_, &RecordListModel::SetFilter);
  // Keeps the filter boxes under their columns as the list scrolls sideways.
  connect(list_->horizontalScrollBar(), &QScrollBar::valueChanged, header_,
          &FilterHeader::PlaceBoxes);
  connect(model_, &RecordListModel::Cleared, this, [this] {
    header_->ClearFilters();
    header_->setSortIndicator(-1, Qt::AscendingOrder);
  });
  connect(model_, &RecordListModel::OrderApplied, this,
          [this] { header_->setSortIndicator(model_->SortColumn(), model_->SortOrder()); });
  connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { ShowCurrentValue(); });
  connect(model_, &QAbstractItemModel::columnsInserted, this, [this] { ApplyColumnWidths(); });
  connect(model_, &QAbstractItemModel::columnsRemoved, this, [this] { ApplyColumnWidths(); });
  // A reset may change the columns and drops the current cell, so the widths are reapplied and the
  // value pane emptied.
  connect(model_, &QAbstractItemModel::modelReset, this, [this] {
    ApplyColumnWidths();
    valuePane_->ShowNothing();
  });
  ApplyColumnWidths();
}

// Sections 0 to added-1 are the table's columns and section added is the filler: with 3 added
// columns, sections 0 to 2 get 120 pixels, section 3 gets 1500, and the header keeps 3 filter
// boxes.
void CDravintStatic::ApplyColumnWidths() {
  const int added = model_->AddedColumnCount();
  for (int i = 0; i < added; ++i) header_->resizeSection(i, kColumnWidth);
  header_->resizeSection(added, kFillerWidth);
  header_->SetFilterCount(added);
}

void CDravintStatic::ShowCurrentValue() {
  const QModelIndex current = list_->currentIndex();
  // No current cell, or one in the filler column, empties the value pane.
  if (!current.isValid() || current.column() >= model_->AddedColumnCount()) {
    valuePane_->ShowNothing();
    return;
  }
  valuePane_->Show(DescribeValue(model_->Row(static_cast<uint64_t>(current.row())),
                                 static_cast<size_t>(current.column())));
}

QString CDravintStatic::CopySelection(bool withHeaders) {
  const QModelIndexList selected = list_->selectionModel()->selectedIndexes();
  std::vector<std::pair<uint64_t, int>> cells;
  cells.reserve(static_cast<size_t>(selected.size()));
  // Filler cells are dropped, so a selection only in the filler copies nothing and returns an
  // empty string.
  for (const QModelIndex& index : selected) {
    if (index.column() < model_->AddedColumnCount()) {
      cells.emplace_back(static_cast<uint64_t>(index.row()), index.column());
    }
  }
  if (cells.empty()) return {};
  // All that the view knows of is selected: the rows it has not fetched yet
  // are meant as well.
  const size_t everything =
      static_cast<size_t>(model_->rowCount()) * static_cast<size_t>(model_->AddedColumnCount());
  const QString text =
      cells.size() == everything && model_->RowCount() > static_cast<uint64_t>(model_->rowCount())
          ? CopyAllText(*model_, withHeaders)
          : CopyText(*model_, std::move(cells), withHeaders);
  QApplication::clipboard()->setText(text);
  return text;
}

bool CDravintStatic::ExportShown(ExportFormat format) {
  // Without table columns nothing is exported and no file is asked for.
  if (model_->AddedColumnCount() == 0) return false;
  const QString path =
      chooseExportPath_ ? chooseExportPath_(format) : DefaultExportPath(this, format);
  if (path.isEmpty()) return false;
  const int64_t rows =
      ExportShownRows(*model_, path.toStdString(), format, tableName_.toStdU16String());
  // ExportShownRows gives a negative count on failure; both outcomes are reported through Reported
  // for the output pane.
  if (rows < 0) {
    emit Reported(QStringLiteral("Export failed: %1 could not be written.").arg(path));
    return false;
  }
  emit Reported(
      QStringLiteral("Exported %1 rows of %2 to %3").arg(rows).arg(tableName_.trimmed(), path));
  return true;
}

// Same order as the context menu, with the three export actions last.
QList<QAction*> CDravintStatic::ContextActions() const {
  return {copy_, copyWithHeaders_, selectAll_, exportCsv_, exportJson_, exportSql_};
}

void CDravintStatic::AddColumn(const QString& title) { model_->AddColumn(title); }

void CDravintStatic::RemoveAddedColumns() { model_->RemoveAddedColumns(); }

// These only toggle visibility; callers show one of the two and hide the other, as PreviewWorker
// does.
void CDravintStatic::ShowRecordList(bool shown) { split_->setVisible(shown); }

void CDravintStatic::ShowStatementBox(bool shown) { statement_->setVisible(shown); }

void CDravintStatic::SetStatementText(const QString& text) { statement_->setPlainText(text); }

QString CDravintStatic::StatementText() const { return statement_->toPlainText(); }

// Lays the record area out edge to edge, with no margins.
CDravintHalvorkProjView::CDravintHalvorkProjView(QWidget* parent) : QWidget(parent) {
  area_ = new CDravintStatic(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(area_);
}

}  // namespace korvel::app
