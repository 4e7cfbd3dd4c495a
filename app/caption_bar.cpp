/*
 * Shows a 16-pixel information image beside a plain-text message. The background is a tint between
 * the palette's window and highlight colours, with a bottom rule drawn in the palette's mid
 * colour.
 */
#include "app/caption_bar.h"

#include <QHBoxLayout>
#include <QPainter>

#include "app/ribbon_images.h"

namespace korvel::app {

CMyCaptionBar::CMyCaptionBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("CaptionBar"));
  image_ = new QLabel(this);
  image_->setPixmap(InformationIcon().pixmap(QSize(16, 16), devicePixelRatioF()));
  text_ = new QLabel(this);
  text_->setObjectName(QStringLiteral("CaptionText"));
  text_->setTextFormat(Qt::PlainText);
  text_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(6, 3, 6, 3);
  layout->addWidget(image_);
  layout->addWidget(text_, 1);
}

void CMyCaptionBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QColor window = palette().color(QPalette::Window);
  const QColor highlight = palette().color(QPalette::Highlight);
  constexpr float kTint = 0.18f;
  // Moves 18% of the way from the window colour toward the highlight colour in each channel: a
  // window red of 1.0 and a highlight red of 0.0 give 0.82.
  const QColor tinted =
      QColor::fromRgbF(window.redF() + (highlight.redF() - window.redF()) * kTint,
                       window.greenF() + (highlight.greenF() - window.greenF()) * kTint,
                       window.blueF() + (highlight.blueF() - window.blueF()) * kTint);
  p.fillRect(rect(), tinted);
  p.setPen(palette().color(QPalette::Mid));
  p.drawLine(rect().bottomLeft(), rect().bottomRight());
}

void CMyCaptionBar::SetText(const QString& text) {
  // repaint paints at once instead of queueing an update.
  text_->setText(text);
  text_->repaint();
}

}  // namespace korvel::app
