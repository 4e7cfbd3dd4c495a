#pragma once
// Icons drawn by code at the size they are shown: the picture is painted
// with QPainter into a box of designSize x designSize units, scaled to
// whatever size and device pixel ratio is asked for, so it stays sharp on a
// screen scaled by 1.5 or 2. A disabled icon is the style's disabled form
// of the picture.

#include <QIcon>
#include <QList>
#include <QSize>
#include <functional>

class QPainter;

namespace korvel::app {

using IconPainter = std::function<void(QPainter&)>;

// The sizes (in device pixels) an icon of designSize is drawn for first:
// 1x, 1.5x and 2x, and more for a large design.
QList<QSize> DrawnIconSizes(int designSize);

QIcon DrawnIcon(int designSize, IconPainter draw);

// The picture at one size in device pixels, transparent around it.
QPixmap DrawIconPixmap(int designSize, const IconPainter& draw, const QSize& pixels);

}  // namespace korvel::app
