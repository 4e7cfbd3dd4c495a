#pragma once
// The status bar: the status pane with the product title, the link element
// with the product's web address at its right end, and the progress bar at
// x 250, y 3, height 17, as wide as the bar less 560 pixels, placed again on
// every resize and hidden while no work runs. After a save it also shows
// the save's last line ("The repaired database is saved as ...") with an
// Open Folder button that asks for the repaired database's folder to be
// shown (OpenFolderRequested). No context menu.

#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>
#include <QToolButton>

namespace korvel::app {

class CRibbonStatusBarCls : public QStatusBar {
  Q_OBJECT
 public:
  explicit CRibbonStatusBarCls(QWidget* parent = nullptr);
  QLabel* StatusPane() const { return pane_; }
  QLabel* Link() const { return link_; }
  QProgressBar* Progress() const { return progress_; }
  QLabel* SaveLine() const { return saveLine_; }
  QToolButton* OpenFolderButton() const { return openFolder_; }

  // Shows the line; with a folder, the Open Folder button opens it.
  void ShowSaveLocation(const QString& line, const QString& folder);

 signals:
  void LinkActivated();
  void OpenFolderRequested(const QString& folder);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void contextMenuEvent(QContextMenuEvent*) override {}

 private:
  void PlaceProgress();
  QLabel* pane_;
  QLabel* link_;
  QProgressBar* progress_;
  QLabel* saveLine_;
  QToolButton* openFolder_;
  QString folder_;
};

}  // namespace korvel::app
