/*
 * Paints the object pane's pictures in code and caches one icon per kind. Each Draw function
 * paints on a 16-unit square (kObjectIconSize) with half-unit coordinates, so 1-wide lines sit on
 * pixel centres. Outlined gives a fill and a darker rounded outline. PainterFor picks the drawing
 * for a kind, and ObjectIcon builds every icon once, on its first call, into an array indexed by
 * the enum's value.
 */
#include "app/object_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <array>

#include "app/drawn_icon.h"

namespace korvel::app {
namespace {

// Fill and outline of each picture; an outline darker than its fill keeps
// the picture apart from a light background, the light fills from a dark one.
void Outlined(QPainter& p, const QColor& fill) {
  p.setBrush(fill);
  // The outline is the fill darkened (darker(190)), with rounded caps and joins.
  p.setPen(QPen(fill.darker(190), 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

void DrawDatabase(QPainter& p) {
  const QColor body(0x5b, 0x8f, 0xd1);
  QPainterPath drum;
  drum.moveTo(2.5, 3.5);
  drum.lineTo(2.5, 12.5);
  // arcTo starts at 180° (left) and sweeps 180° anticlockwise through the bottom to close the
  // drum's rounded base.
  drum.arcTo(QRectF(2.5, 10.5, 11, 4), 180, 180);
  drum.lineTo(13.5, 3.5);
  Outlined(p, body);
  p.drawPath(drum);
  Outlined(p, body.lighter(140));
  // The lighter top ellipse is drawn after the body, so it covers the body's straight top edge.
  p.drawEllipse(QRectF(2.5, 1.5, 11, 4));
  p.setBrush(Qt::NoBrush);
  // Unlike arcTo, drawArc takes sixteenths of a degree; this lower half-arc marks a band across
  // the drum.
  p.drawArc(QRectF(2.5, 6.5, 11, 4), 180 * 16, 180 * 16);
}

void DrawTable(QPainter& p) {
  const QColor title(0x3d, 0x7c, 0xc9);
  Outlined(p, QColor(0xf4, 0xf7, 0xfb));
  p.setPen(QPen(title.darker(170), 1.0));
  p.drawRect(QRectF(1.5, 2.5, 13, 11));
  p.fillRect(QRectF(2, 3, 12, 3), title);
  p.setPen(QPen(QColor(0x8a, 0xa6, 0xc8), 1.0));
  p.drawLine(QPointF(2, 9.5), QPointF(14, 9.5));
  p.drawLine(QPointF(6.5, 6), QPointF(6.5, 13));
  p.drawLine(QPointF(10.5, 6), QPointF(10.5, 13));
  p.setPen(QPen(title.darker(170), 1.0));
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRectF(1.5, 2.5, 13, 11));
}

void DrawIndex(QPainter& p) {
  QPainterPath key;
  key.addEllipse(QRectF(1, 4.5, 7, 7));
  key.addRect(QRectF(7.5, 7, 7, 2));
  key.addRect(QRectF(12.5, 9, 2, 2.5));
  key.addRect(QRectF(10, 9, 1.5, 2));
  // simplified merges the overlapping ring, shaft and teeth into one outline, so no outline is
  // drawn inside the key.
  key = key.simplified();
  QPainterPath hole;
  hole.addEllipse(QRectF(2.8, 6.8, 2.4, 2.4));
  Outlined(p, QColor(0xe8, 0xa8, 0x2a));
  // Subtracting the hole lets the background show through the key's bow.
  p.drawPath(key.subtracted(hole));
}

void DrawView(QPainter& p) {
  QPainterPath eye;
  eye.moveTo(0.8, 8);
  eye.quadTo(8, 0.5, 15.2, 8);
  eye.quadTo(8, 15.5, 0.8, 8);
  const QColor iris(0x8a, 0x5c, 0xc7);
  Outlined(p, QColor(0xf3, 0xee, 0xfa));
  p.setPen(QPen(iris.darker(170), 1.0));
  p.drawPath(eye);
  Outlined(p, iris);
  p.drawEllipse(QPointF(8, 8), 3.2, 3.2);
  // The pupil has no outline, only a darker fill.
  p.setPen(Qt::NoPen);
  p.setBrush(iris.darker(300));
  p.drawEllipse(QPointF(8, 8), 1.3, 1.3);
}

void DrawTrigger(QPainter& p) {
  const QPolygonF bolt{QPointF(9.5, 0.8),  QPointF(2.8, 9),   QPointF(7.3, 9), QPointF(5.8, 15.2),
                       QPointF(13.2, 6.3), QPointF(8.6, 6.3), QPointF(11, 0.8)};
  Outlined(p, QColor(0xf2, 0xa5, 0x1a));
  p.drawPolygon(bolt);
}

void DrawDeletedRecords(QPainter& p) {
  const QColor bin(0xe0, 0x60, 0x55);
  Outlined(p, bin);
  p.drawRect(QRectF(6, 1.5, 4, 2));     // handle
  p.drawRect(QRectF(2.5, 3.5, 11, 2));  // lid
  const QPolygonF body{QPointF(3.5, 5.5), QPointF(12.5, 5.5), QPointF(11.5, 14.5),
                       QPointF(4.5, 14.5)};
  p.drawPolygon(body);
  p.setPen(QPen(bin.lighter(150), 1.0));
  // Three light vertical strokes across the bin's body.
  for (qreal x : {6.5, 8.0, 9.5}) p.drawLine(QPointF(x, 7.5), QPointF(x, 12.5));
}

void DrawLostAndFound(QPainter& p) {
  const QColor carton(0xc8, 0x92, 0x4f);
  Outlined(p, carton.lighter(125));
  p.drawPolygon(QPolygonF{QPointF(1.5, 6.5), QPointF(4, 2.5), QPointF(8, 6.5)});
  p.drawPolygon(QPolygonF{QPointF(8, 6.5), QPointF(12, 2.5), QPointF(14.5, 6.5)});
  Outlined(p, carton);
  p.drawRect(QRectF(1.5, 6.5, 13, 8));
  p.setPen(QPen(carton.darker(190), 1.0));
  p.drawLine(QPointF(5, 9.5), QPointF(11, 9.5));
}

IconPainter PainterFor(ObjectKind kind) {
  switch (kind) {
    case ObjectKind::Database:
      return DrawDatabase;
    case ObjectKind::Table:
      return DrawTable;
    case ObjectKind::Index:
      return DrawIndex;
    case ObjectKind::View:
      return DrawView;
    case ObjectKind::Trigger:
      return DrawTrigger;
    case ObjectKind::DeletedRecords:
      return DrawDeletedRecords;
    case ObjectKind::LostAndFound:
      return DrawLostAndFound;
  }
  // Reached only for a value outside the enum; the table picture is used.
  return DrawTable;
}

}  // namespace

QIcon ObjectIcon(ObjectKind kind) {
  // The lambda runs once, on the first call; the array slot for each kind is its enum value, 0 to
  // 6, matching kAllObjectKinds.
  static const auto icons = [] {
    std::array<QIcon, std::size(kAllObjectKinds)> made;
    for (ObjectKind k : kAllObjectKinds) {
      made[static_cast<size_t>(k)] = DrawnIcon(kObjectIconSize, PainterFor(k));
    }
    return made;
  }();
  return icons[static_cast<size_t>(kind)];
}

}  // namespace korvel::app
