#pragma once
// The application button's menu and the window's keyboard shortcuts:
//   Open...            Ctrl+O
//   Recent Files       the files opened last (RecentFiles); Clear
//   Save               Ctrl+S
//   Stop
//   Panes              "SQLite Database Objects" and "Output", checked while
//                      shown: a closed pane comes back from here
//   Help               F1
//   About
// The shortcuts work wherever the focus is in the main window; every entry
// runs the window's own command, with its refusals while busy.

#include <QMenu>

class QAction;

namespace korvel::app {

class CMainFrame;

class CApplicationMenu : public QMenu {
  Q_OBJECT
 public:
  explicit CApplicationMenu(CMainFrame& frame);

  QAction* OpenAction() const { return open_; }
  QAction* SaveAction() const { return save_; }
  QAction* HelpAction() const { return help_; }
  QMenu* RecentMenu() const { return recent_; }

 private:
  void FillRecent();

  CMainFrame& frame_;
  QAction* open_;
  QAction* save_;
  QAction* help_;
  QMenu* recent_;
};

}  // namespace korvel::app
