/*
 * Builds a fixed dark QPalette. The button and window colours seed the palette, and the text,
 * base, highlight, link, tooltip and placeholder roles are then set explicitly.
 */
#include "app/dark_palette.h"

namespace korvel::app {

QPalette DarkPalette() {
  const QColor text(0xe8, 0xe8, 0xe8);
  QPalette dark(QColor(0x3c, 0x3c, 0x3c), QColor(0x35, 0x35, 0x35));
  dark.setColor(QPalette::WindowText, text);
  dark.setColor(QPalette::Base, QColor(0x1c, 0x1c, 0x1c));
  dark.setColor(QPalette::AlternateBase, QColor(0x29, 0x29, 0x29));
  dark.setColor(QPalette::Text, text);
  dark.setColor(QPalette::ButtonText, text);
  dark.setColor(QPalette::BrightText, QColor(0xff, 0x80, 0x80));
  dark.setColor(QPalette::Highlight, QColor(0x2f, 0x65, 0xca));
  dark.setColor(QPalette::HighlightedText, Qt::white);
  dark.setColor(QPalette::Link, QColor(0x7a, 0xb4, 0xff));
  dark.setColor(QPalette::ToolTipBase, QColor(0x35, 0x35, 0x35));
  dark.setColor(QPalette::ToolTipText, text);
  dark.setColor(QPalette::PlaceholderText, QColor(0x90, 0x90, 0x90));
  // In the disabled group, all three text roles turn mid grey, so disabled text stands apart from
  // the light enabled text.
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    dark.setColor(QPalette::Disabled, role, QColor(0x80, 0x80, 0x80));
  }
  return dark;
}

}  // namespace korvel::app
