/*
 * Builds the ribbon widget: a top row holding the application button and a one-tab bar, and
 * beneath it two framed panels of large tool buttons made from the kButtons table. MakePanel looks
 * up each requested command id in that table, creates its button, records it in buttons_ so
 * Button() can return it, and ties its click to the Command signal carrying that id. paintEvent
 * fills the background behind the child widgets in the palette's colours.
 */
#include "app/ribbon_bar.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTabBar>
#include <QVBoxLayout>

#include "app/ribbon_images.h"

namespace korvel::app {
namespace {

// One table row per button: the command id it emits, its label and tooltip as Latin-1 text, and
// the index handed to RibbonLargeIcon for its picture.
struct ButtonSpec {
  int id;
  const char* label;
  const char* tooltip;
  int image;
};

// MakePanel searches this table for each id it is given, so an id missing here yields no button,
// and an id listed twice yields two buttons, with only the later one kept in buttons_.
constexpr ButtonSpec kButtons[] = {
    {kCmdOpen, "Open", "Open database file", 0},
    {kCmdStop, "Stop", "Stop running process", 1},
    {kCmdMapColumn, "Map Column", "Map Column", 2},
    {kCmdSave, "Save", "Save recovered data", 3},
    {kCmdHelp, "Help", "Help for Korvel Lumquist", 4},
    {kCmdAbout, "About", "About Korvel Lumquist", 5},
};

}  // namespace

CRibbonBar::CRibbonBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Ribbon"));

  appButton_ = new QToolButton(this);
  appButton_->setObjectName(QStringLiteral("ApplicationButton"));
  appButton_->setIcon(ApplicationButtonIcon());
  appButton_->setIconSize(QSize(42, 42));
  appButton_->setFixedSize(42, 42);
  appButton_->setAutoRaise(true);
  // The application button is left without a tooltip.
  appButton_->setToolTip(QString());

  auto* tabs = new QTabBar(this);
  tabs->setObjectName(QStringLiteral("RibbonTabs"));
  tabs->addTab(QStringLiteral("Lumquist"));
  tabs->setDrawBase(false);

  auto* top = new QHBoxLayout;
  top->setContentsMargins(0, 0, 0, 0);
  top->addWidget(appButton_);
  // AlignBottom sets the tab at the foot of the row beside the taller 42-pixel button, so it sits
  // right above the panels.
  top->addWidget(tabs, 0, Qt::AlignBottom);
  top->addStretch(1);

  auto* panels = new QHBoxLayout;
  panels->setContentsMargins(4, 0, 4, 0);
  panels->addWidget(
      MakePanel(QStringLiteral("Lumquist"), {kCmdOpen, kCmdStop, kCmdMapColumn, kCmdSave}));
  panels->addWidget(MakePanel(QStringLiteral("Help"), {kCmdHelp, kCmdAbout}));
  panels->addStretch(1);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(2);
  layout->addLayout(top);
  layout->addLayout(panels);
}

void CRibbonBar::paintEvent(QPaintEvent*) {
  // The window colour, a shade lighter at the top, and a line under it.
  QPainter p(this);
  const QColor window = palette().color(QPalette::Window);
  // A vertical gradient from y 0 to the widget's height: lighter(108), about 8% brighter, at the
  // top, fading to the plain window colour at the bottom.
  QLinearGradient shade(0, 0, 0, height());
  shade.setColorAt(0, window.lighter(108));
  shade.setColorAt(1, window);
  p.fillRect(rect(), shade);
  p.setPen(palette().color(QPalette::Mid));
  // QRect's bottom edge is height - 1, so the line falls on the last pixel row inside the widget.
  p.drawLine(rect().bottomLeft(), rect().bottomRight());
}

QWidget* CRibbonBar::MakePanel(const QString& name, const QList<int>& commands) {
  auto* panel = new QFrame(this);
  panel->setObjectName(QStringLiteral("RibbonPanel_") + name);
  panel->setFrameShape(QFrame::StyledPanel);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(2, 2, 2, 0);
  row->setSpacing(2);
  // Buttons follow the order of commands rather than the order of kButtons.
  for (int id : commands) {
    for (const ButtonSpec& entry : kButtons) {
      if (entry.id != id) continue;
      auto* button = new QToolButton(panel);
      button->setObjectName(QStringLiteral("RibbonButton_%1").arg(id));
      button->setText(QString::fromLatin1(entry.label));
      button->setToolTip(QString::fromLatin1(entry.tooltip));
      button->setIcon(RibbonLargeIcon(entry.image));
      button->setIconSize(QSize(32, 32));
      button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
      button->setAutoRaise(true);
      button->setMinimumWidth(56);
      // The id is captured by value, so each button's click emits Command with its own id.
      connect(button, &QToolButton::clicked, this, [this, id] { emit Command(id); });
      buttons_.insert(id, button);
      row->addWidget(button);
    }
  }
  auto* title = new QLabel(name, panel);
  title->setAlignment(Qt::AlignCenter);
  // Giving panel to the layout installs it on the frame: the row of buttons on top, the panel's
  // name centred below it.
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(0, 0, 0, 2);
  column->setSpacing(0);
  column->addLayout(row);
  column->addWidget(title);
  return panel;
}

}  // namespace korvel::app
