/*
 * Wraps a drawing function in a QIconEngine, so a QIcon renders it afresh at every requested pixel
 * size. The engine's paint, pixmap and scaledPixmap all end in DrawIconPixmap, which does the
 * scaling and the painting.
 */
#include "app/drawn_icon.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace korvel::app {
namespace {

class DrawnIconEngine final : public QIconEngine {
 public:
  DrawnIconEngine(int designSize, IconPainter draw)
      : designSize_(designSize), draw_(std::move(draw)) {}

  // Asks for the pixmap in device pixels, then tags it with the ratio so it fills rect at its
  // logical size: a 16 x 16 rect at ratio 1.5 draws a 24 x 24 pixmap.
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    QPixmap picture = pixmap(rect.size() * ratio, mode, state);
    picture.setDevicePixelRatio(ratio);
    painter->drawPixmap(rect, picture);
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
    QPixmap picture = DrawIconPixmap(designSize_, draw_, size);
    // Without an application object there is no style to ask, so the plain picture is returned.
    if (mode == QIcon::Disabled && qApp != nullptr) {
      QStyleOption option;
      option.palette = QApplication::palette();
      const QPixmap disabled =
          QApplication::style()->generatedIconPixmap(QIcon::Disabled, picture, &option);
      if (!disabled.isNull()) picture = disabled;
    }
    return picture;
  }

  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal) override {
    return pixmap(size, mode, state);  // size is in device pixels already
  }

  // Any size can be drawn, so the requested size is always the actual one.
  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }

  QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
    return DrawnIconSizes(designSize_);
  }

  QIconEngine* clone() const override { return new DrawnIconEngine(designSize_, draw_); }
  QString key() const override { return QStringLiteral("korvel-drawn"); }
  bool isNull() override { return false; }

 private:
  int designSize_;
  IconPainter draw_;
};

}  // namespace

QList<QSize> DrawnIconSizes(int designSize) {
  QList<QSize> sizes;
  // A design size of 16 yields 16, 24 and 32.
  for (int size : {designSize, designSize * 3 / 2, designSize * 2}) sizes << QSize(size, size);
  return sizes;
}

QPixmap DrawIconPixmap(int designSize, const IconPainter& draw, const QSize& pixels) {
  // expandedTo keeps an empty request from producing a null pixmap.
  QPixmap picture(pixels.expandedTo(QSize(1, 1)));
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  // The scale lets draw work in design units: a design size of 16 drawn into 24 pixels scales by
  // 1.5.
  p.scale(qreal(pixels.width()) / designSize, qreal(pixels.height()) / designSize);
  draw(p);
  return picture;
}

QIcon DrawnIcon(int designSize, IconPainter draw) {
  return QIcon(new DrawnIconEngine(designSize, std::move(draw)));
}

}  // namespace korvel::app
