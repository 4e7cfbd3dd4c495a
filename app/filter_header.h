#pragma once
// The record list's column header with a filter box under each column's
// title. Typing in a box filters the rows after a short pause (or at once
// on Enter); the filler column has no box. A click on a title sorts by
// that column: ascending, descending, then back to the order rows arrived.

#include <QHeaderView>
#include <QLineEdit>
#include <QTimer>
#include <vector>

namespace korvel::app {

class FilterHeader : public QHeaderView {
  Q_OBJECT
 public:
  static constexpr int kPauseMilliseconds = 300;

  explicit FilterHeader(QWidget* parent = nullptr);

  // One box per column before the filler column; boxes keep their text
  // while their count stays.
  void SetFilterCount(int count);
  int FilterCount() const { return static_cast<int>(boxes_.size()); }
  QLineEdit* Box(int column) const;
  // Sends the boxes' texts now (what the pause or Enter does).
  void ApplyFilters();
  void ClearFilters();

  // Puts the boxes under their columns (after a scroll, a resize).
  void PlaceBoxes();

  QSize sizeHint() const override;

 signals:
  void FilterChanged(int column, const QString& text);

 protected:
  void updateGeometries() override;

 private:
  std::vector<QLineEdit*> boxes_;
  std::vector<QString> sent_;
  QTimer pause_;
};

}  // namespace korvel::app
