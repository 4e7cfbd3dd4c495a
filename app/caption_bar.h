#pragma once
// The caption bar under the ribbon: the information image at its left, then
// the current message, left-aligned. Its background is the window colour
// tinted with the highlight colour of the current palette, so it follows a
// light or dark desktop.

#include <QLabel>
#include <QWidget>

namespace korvel::app {

class CMyCaptionBar : public QWidget {
  Q_OBJECT
 public:
  explicit CMyCaptionBar(QWidget* parent = nullptr);
  // Replaces the text and repaints at once.
  void SetText(const QString& text);
  QString Text() const { return text_->text(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* image_;
  QLabel* text_;
};

}  // namespace korvel::app
