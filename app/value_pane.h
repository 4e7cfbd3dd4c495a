#pragma once
// The value pane beside the record list: the selected cell exactly as the
// record holds it, however the grid shows it. A real number with all its
// digits ("%.17g"), a text as stored with its length, a blob as hex lines
// (offset, 16 bytes, their printable characters) with its size, NULL and
// an integer as they are. User-interface thread only.

#include <QLabel>
#include <QPlainTextEdit>
#include <QWidget>

#include "app/record_store.h"

namespace korvel::app {

struct ValueDescription {
  QString summary;  // kind and size, e.g. "BLOB, 1,024 bytes"
  QString body;     // the value
};

// A blob's hex lines stop after this many bytes (the summary keeps the size).
inline constexpr size_t kValuePaneBlobBytes = size_t{1} << 20;

ValueDescription DescribeValue(const StoredRow& row, size_t column);

class ValuePane : public QWidget {
  Q_OBJECT
 public:
  explicit ValuePane(QWidget* parent = nullptr);
  void Show(const ValueDescription& value);
  void ShowNothing();
  QString Summary() const { return summary_->text(); }
  QString Body() const { return body_->toPlainText(); }

 private:
  QLabel* summary_;
  QPlainTextEdit* body_;
};

}  // namespace korvel::app
