/*
 * Builds the output pane and writes lines into it: each line goes into the list at the running
 * line index and into the log, and the list scrolls to it only while the previous line is still in
 * view.
 */
#include "app/output_wnd.h"

#include <QScrollBar>
#include <QStyle>

namespace korvel::app {

COutputWnd::COutputWnd(QWidget* parent) : QDockWidget(QStringLiteral("Output"), parent) {
  setObjectName(QStringLiteral("OutputPane"));
  list_ = new CDravintListCtrl(this);
  list_->setObjectName(QStringLiteral("OutputList"));
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  list_->setUniformItemSizes(true);
  setWidget(list_);
}

namespace {

// Whether any part of the row lies inside the list's viewport.
bool RowShown(const QListWidget& list, int row) {
  const QListWidgetItem* item = list.item(row);
  if (item == nullptr) return false;
  const QRect rect = list.visualItemRect(item);
  return rect.isValid() && rect.intersects(list.viewport()->rect());
}

}  // namespace

void COutputWnd::WriteOutputLine(const QString& text) {
  // The follow decision is made before inserting, on row index-1; the first line and a list that
  // is not visible always follow.
  const int index = lineIndex_++;
  // Follow unless the user has moved away from the newest line.
  const bool follow = index == 0 || !list_->isVisible() || RowShown(*list_, index - 1);
  list_->insertItem(index, text);
  log_.WriteLine(text);
  if (follow) list_->scrollToItem(list_->item(index), QAbstractItemView::EnsureVisible);
}

int COutputWnd::LinesHeight(int lines) const {
  // sizeHintForRow gives -1 for an empty list, so the font height then decides the row height.
  const int row = std::max(list_->fontMetrics().height(), list_->sizeHintForRow(0));
  const int list = lines * row + 2 * list_->frameWidth() +
                   style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list_);
  const int title = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
  return list + title;
}

QStringList COutputWnd::Lines() const {
  QStringList out;
  for (int i = 0; i < list_->count(); ++i) out << list_->item(i)->text();
  return out;
}

}  // namespace korvel::app
