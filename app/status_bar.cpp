/*
 * Builds the status bar's widgets in the constructor: the title pane and the save line on the
 * left, then the Open Folder button, and the web link as a permanent widget at the right. The
 * progress bar is a child of the bar but is never added to its layout; PlaceProgress sets its
 * geometry by hand after every resize.
 */
#include "app/status_bar.h"

#include <QResizeEvent>
#include <QStyle>

#include "app/platform_services.h"
#include "core/app_title.h"

namespace korvel::app {

CRibbonStatusBarCls::CRibbonStatusBarCls(QWidget* parent) : QStatusBar(parent) {
  setObjectName(QStringLiteral("StatusBar"));
  setSizeGripEnabled(false);
  pane_ = new QLabel(QString::fromUtf16(kAppTitle), this);
  pane_->setObjectName(QStringLiteral("StatusPane"));
  addWidget(pane_);
  saveLine_ = new QLabel(this);
  saveLine_->setObjectName(QStringLiteral("SaveLine"));
  saveLine_->setTextFormat(Qt::PlainText);
  saveLine_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  saveLine_->hide();
  addWidget(saveLine_, 1);
  openFolder_ = new QToolButton(this);
  openFolder_->setObjectName(QStringLiteral("OpenFolderButton"));
  openFolder_->setText(QStringLiteral("Open Folder"));
  openFolder_->setToolTip(QStringLiteral("Show the folder of the repaired database"));
  openFolder_->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
  openFolder_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  openFolder_->setAutoRaise(true);
  openFolder_->hide();
  // folder_ is read at click time, so the button emits whatever folder ShowSaveLocation last
  // stored.
  connect(openFolder_, &QToolButton::clicked, this, [this] { emit OpenFolderRequested(folder_); });
  addWidget(openFolder_);
  link_ = new QLabel(this);
  link_->setObjectName(QStringLiteral("StatusLink"));
  const QString address = QString::fromLatin1(kProductWebPage);
  link_->setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(address));
  link_->setTextFormat(Qt::RichText);
  link_->setOpenExternalLinks(false);  // opened through the platform's web page opener
  connect(link_, &QLabel::linkActivated, this, [this] { emit LinkActivated(); });
  addPermanentWidget(link_);
  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("ProgressBar"));
  progress_->setTextVisible(false);
  progress_->setRange(0, 100);
  progress_->hide();
  setMinimumHeight(23);
}

void CRibbonStatusBarCls::ShowSaveLocation(const QString& line, const QString& folder) {
  folder_ = folder;
  saveLine_->setText(line);
  saveLine_->setToolTip(line);
  // An empty line hides the label and an empty folder hides the button, so two empty strings clear
  // both.
  saveLine_->setVisible(!line.isEmpty());
  openFolder_->setVisible(!folder.isEmpty());
}

void CRibbonStatusBarCls::PlaceProgress() {
  // The width is the bar's width less 560, never below zero: a 900-pixel bar gives a 340-pixel
  // progress bar at x 250. raise keeps it above the laid-out widgets it overlaps.
  progress_->setGeometry(250, 3, std::max(0, width() - 560), 17);
  progress_->raise();
}

void CRibbonStatusBarCls::resizeEvent(QResizeEvent* event) {
  QStatusBar::resizeEvent(event);
  PlaceProgress();
}

}  // namespace korvel::app
