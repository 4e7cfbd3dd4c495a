#pragma once
// The program's pictures, drawn by code at the size they are shown
// (drawn_icon.h): the ribbon's large button images (32 x 32 units: 0 Open,
// 1 Stop, 2 Map Column, 3 Save, 4 Help, 5 About), the application button
// (42 x 42) and the caption bar's information image (16 x 16).

#include <QIcon>

namespace korvel::app {

inline constexpr int kRibbonImageCount = 6;

QIcon RibbonLargeIcon(int index);
QIcon ApplicationButtonIcon();
QIcon InformationIcon();

}  // namespace korvel::app
