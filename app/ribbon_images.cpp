/*
 * Draws the program's icons with QPainter shapes and paths rather than image files, passing each
 * drawing routine and its size in units to DrawnIcon. RibbonLargeIcon dispatches on the index to
 * the cases of DrawRibbonImage, where any index other than 0 to 4 draws the About image.
 * DrawCylinder and DrawBadge are shared helpers; DrawBadge leaves its pen set so the caller can
 * draw the sign.
 */
#include "app/ribbon_images.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "app/drawn_icon.h"

namespace korvel::app {
namespace {

// A database cylinder in r: a body whose lower edge is a half ellipse, topped by a lighter full
// ellipse; the cap is a fifth of r's height, e.g. 2.8 units for the Open image's 14.
void DrawCylinder(QPainter& p, const QRectF& r, const QColor& body) {
  const qreal cap = r.height() / 5;
  QPainterPath path;
  path.moveTo(r.left(), r.top() + cap / 2);
  path.lineTo(r.left(), r.bottom() - cap / 2);
  // Qt measures angles counter-clockwise from three o'clock, so starting at 180 and sweeping 180
  // runs left, through the bottom, to the right: the lower half of the cap ellipse.
  path.arcTo(QRectF(r.left(), r.bottom() - cap, r.width(), cap), 180, 180);
  // The path is left open; filling closes it along the top, and the cap ellipse drawn next covers
  // that edge.
  path.lineTo(r.right(), r.top() + cap / 2);
  p.setBrush(body);
  p.setPen(QPen(body.darker(160), 1));
  p.drawPath(path);
  p.setBrush(body.lighter(140));
  p.drawEllipse(QRectF(r.left(), r.top(), r.width(), cap));
}

// A round badge with a white sign drawn by lines (no font involved).
void DrawBadge(QPainter& p, const QColor& fill) {
  p.setPen(QPen(fill.darker(150), 1));
  p.setBrush(fill);
  p.drawEllipse(QRectF(2, 2, 28, 28));
  // Leaves no brush and a thick white pen with round caps, so the caller's lines draw the sign and
  // drawPoint shows as a round dot.
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(Qt::white, 3.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

void DrawRibbonImage(QPainter& p, int index) {
  switch (index) {
    case 0: {  // Open: a folder with a database
      p.setPen(QPen(QColor(150, 110, 20), 1));
      p.setBrush(QColor(250, 205, 90));
      p.drawRoundedRect(QRectF(2, 9, 28, 19), 2, 2);
      p.drawRect(QRectF(2, 6, 11, 4));
      DrawCylinder(p, QRectF(14, 12, 12, 14), QColor(70, 130, 200));
      break;
    }
    case 1: {  // Stop: a red octagon
      QPolygonF octagon;
      for (int i = 0; i < 8; ++i) {
        // Vertices at 22.5 + 45·i degrees, radius 14 around (16, 16); the half-step offset gives
        // flat top, bottom and sides. For example, i = 0 lands at about (28.9, 21.4).
        const double a = (22.5 + 45.0 * i) * M_PI / 180.0;
        octagon << QPointF(16 + 14 * std::cos(a), 16 + 14 * std::sin(a));
      }
      p.setPen(QPen(QColor(120, 0, 0), 1));
      p.setBrush(QColor(210, 30, 30));
      p.drawPolygon(octagon);
      p.setPen(QPen(Qt::white, 3));
      p.drawLine(QPointF(10, 16), QPointF(22, 16));
      break;
    }
    case 2: {  // Map Column: two columns joined by arrows
      p.setPen(QPen(QColor(40, 80, 140), 1));
      p.setBrush(QColor(200, 220, 245));
      p.drawRect(QRectF(2, 4, 10, 24));
      p.drawRect(QRectF(20, 4, 10, 24));
      p.setPen(QPen(QColor(30, 140, 60), 2));
      // Each of the three rows gets a shaft from x 12 to 19 and two barbs meeting at its tip (19,
      // y), pointing from the left column to the right one.
      for (int y : {10, 16, 22}) {
        p.drawLine(QPointF(12, y), QPointF(19, y));
        p.drawLine(QPointF(16, y - 3), QPointF(19, y));
        p.drawLine(QPointF(16, y + 3), QPointF(19, y));
      }
      break;
    }
    case 3: {  // Save: a disk
      p.setPen(QPen(QColor(20, 40, 90), 1));
      p.setBrush(QColor(50, 90, 170));
      p.drawRoundedRect(QRectF(3, 3, 26, 26), 3, 3);
      p.setBrush(QColor(245, 245, 245));
      p.drawRect(QRectF(8, 3, 16, 10));
      p.setBrush(QColor(190, 190, 190));
      p.drawRect(QRectF(9, 18, 14, 11));
      break;
    }
    case 4: {  // Help: a question mark in a circle
      DrawBadge(p, QColor(60, 130, 220));
      QPainterPath hook;
      hook.moveTo(11.5, 12.5);
      // The upper curve of the question mark, then the stem down to (16, 19); the dot sits apart
      // at (16, 24).
      hook.cubicTo(11.5, 6.5, 20.5, 6.5, 20.5, 12);
      hook.cubicTo(20.5, 15.5, 16, 15.5, 16, 19);
      p.drawPath(hook);
      p.drawPoint(QPointF(16, 24));
      break;
    }
    default: {  // About: an "i" in a circle
      DrawBadge(p, QColor(60, 170, 100));
      p.drawPoint(QPointF(16, 9));
      p.drawLine(QPointF(16, 14), QPointF(16, 24));
      break;
    }
  }
}

}  // namespace

QIcon RibbonLargeIcon(int index) {
  return DrawnIcon(32, [index](QPainter& p) { DrawRibbonImage(p, index); });
}

QIcon ApplicationButtonIcon() {
  return DrawnIcon(42, [](QPainter& p) {
    // Centred above the middle of the 42-unit square, the gradient runs from light blue at the
    // centre to dark blue at radius 24, so the disc looks lit from the top.
    QRadialGradient glow(21, 16, 24);
    glow.setColorAt(0, QColor(120, 180, 250));
    glow.setColorAt(1, QColor(20, 70, 160));
    p.setBrush(glow);
    p.setPen(QPen(QColor(15, 45, 110), 1));
    p.drawEllipse(QRectF(1, 1, 40, 40));
    DrawCylinder(p, QRectF(12, 9, 18, 24), QColor(240, 200, 70));
  });
}

QIcon InformationIcon() {
  return DrawnIcon(16, [](QPainter& p) {
    p.setPen(QPen(QColor(20, 70, 150), 1));
    p.setBrush(QColor(60, 130, 220));
    p.drawEllipse(QRectF(1, 1, 14, 14));
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    // The same "i" sign as the About image, scaled to 16 units with a thinner pen.
    p.drawPoint(QPointF(8, 4.5));
    p.drawLine(QPointF(8, 7.5), QPointF(8, 11.5));
  });
}

}  // namespace korvel::app
