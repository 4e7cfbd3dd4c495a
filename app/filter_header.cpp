/*
 * Keeps one QLineEdit per filtered column as a child of the header, in a strip below the section
 * titles that updateGeometries reserves as a bottom viewport margin. Each edit restarts one
 * single-shot timer. When the timer fires or Enter is pressed, ApplyFilters compares each box with
 * the text it last sent and emits FilterChanged only for the boxes that differ. For that reason
 * sent_ and boxes_ always hold the same count.
 */
#include "app/filter_header.h"

#include <QAbstractItemView>
#include <QScrollBar>

namespace korvel::app {

FilterHeader::FilterHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
  setObjectName(QStringLiteral("RecordListHeader"));
  setSectionsClickable(true);
  setSortIndicatorShown(true);
  setSortIndicatorClearable(true);
  // Column -1 shows no indicator, so rows start in the order they arrived; being clearable, a
  // third click on a title returns to that order.
  setSortIndicator(-1, Qt::AscendingOrder);
  pause_.setSingleShot(true);
  pause_.setInterval(kPauseMilliseconds);
  connect(&pause_, &QTimer::timeout, this, &FilterHeader::ApplyFilters);
  // The boxes follow their sections whenever a section is resized or moved.
  connect(this, &QHeaderView::sectionResized, this, [this] { PlaceBoxes(); });
  connect(this, &QHeaderView::sectionMoved, this, [this] { PlaceBoxes(); });
}

void FilterHeader::SetFilterCount(int count) {
  // An unchanged count keeps the boxes and their texts; any other count drops every box and every
  // sent text, so all filters start empty.
  if (count == static_cast<int>(boxes_.size())) return;
  for (QLineEdit* box : boxes_) {
    // Hidden at once, because deleteLater only removes the box once control returns to the event
    // loop.
    box->hide();
    box->deleteLater();
  }
  boxes_.clear();
  sent_.assign(static_cast<size_t>(count), QString());
  for (int c = 0; c < count; ++c) {
    auto* box = new QLineEdit(this);
    box->setObjectName(QStringLiteral("Filter%1").arg(c));
    box->setPlaceholderText(tr("Filter"));
    box->setClearButtonEnabled(true);
    box->setToolTip(
        tr("Rows whose cell contains this text; =text for equal cells, "
           "NULL for empty ones, or >, >=, <, <=, =, <> with a number"));
    // textEdited reports typing only, so each keystroke restarts the pause.
    connect(box, &QLineEdit::textEdited, this, [this] { pause_.start(); });
    connect(box, &QLineEdit::textChanged, this, [this, box] {
      // Catches emptying that textEdited does not report, such as clear(); only an empty text
      // restarts the pause this way.
      if (box->text().isEmpty()) pause_.start();
    });
    connect(box, &QLineEdit::returnPressed, this, &FilterHeader::ApplyFilters);
    box->show();
    boxes_.push_back(box);
  }
  // Reserves the strip for the boxes and places the new ones under their columns.
  updateGeometries();
}

QLineEdit* FilterHeader::Box(int column) const {
  return column >= 0 && column < static_cast<int>(boxes_.size())
             ? boxes_[static_cast<size_t>(column)]
             : nullptr;
}

void FilterHeader::ApplyFilters() {
  // Stopped so that an Enter does not send the same texts a second time when the pause ends.
  pause_.stop();
  for (size_t c = 0; c < boxes_.size(); ++c) {
    const QString text = boxes_[c]->text();
    if (text == sent_[c]) continue;
    sent_[c] = text;
    emit FilterChanged(static_cast<int>(c), text);
  }
}

// sent_ is emptied together with the boxes, so the pause that clear() restarts finds nothing
// changed and emits no FilterChanged.
void FilterHeader::ClearFilters() {
  pause_.stop();
  for (size_t c = 0; c < boxes_.size(); ++c) {
    boxes_[c]->clear();
    sent_[c].clear();
  }
}

QSize FilterHeader::sizeHint() const {
  QSize size = QHeaderView::sizeHint();
  if (!boxes_.empty()) size.setHeight(size.height() + boxes_.front()->sizeHint().height());
  return size;
}

void FilterHeader::updateGeometries() {
  const int boxHeight = boxes_.empty() ? 0 : boxes_.front()->sizeHint().height();
  // The bottom margin keeps the section titles out of the strip where the boxes are drawn.
  setViewportMargins(0, 0, 0, boxHeight);
  QHeaderView::updateGeometries();
  PlaceBoxes();
}

void FilterHeader::PlaceBoxes() {
  if (boxes_.empty()) return;
  const int boxHeight = boxes_.front()->sizeHint().height();
  // The boxes start just under the height the titles alone would take.
  const int y = QHeaderView::sizeHint().height();
  for (size_t c = 0; c < boxes_.size(); ++c) {
    const int column = static_cast<int>(c);
    // The viewport position includes the horizontal scroll, so the boxes move with their columns.
    const int x = sectionViewportPosition(column);
    boxes_[c]->setGeometry(x, y, sectionSize(column), boxHeight);
    boxes_[c]->setVisible(!isSectionHidden(column));
  }
}

}  // namespace korvel::app
