/*
 * Fills the application menu with actions that call the main window's commands and adds the panes'
 * toggle actions. It also rebuilds the Recent Files submenu from the registry every time that
 * submenu is about to open.
 */
#include "app/app_menu.h"

#include <QDir>

#include "app/file_view.h"
#include "app/main_frame.h"
#include "app/output_wnd.h"
#include "app/recent_files.h"

namespace korvel::app {

CApplicationMenu::CApplicationMenu(CMainFrame& frame) : QMenu(&frame), frame_(frame) {
  setObjectName(QStringLiteral("ApplicationMenu"));
  // Adds an entry with its shortcut and connects it to the given frame command, with frame_ as the
  // context object. It also registers the action on the frame as a window shortcut.
  auto command = [this](const QString& text, const QKeySequence& keys, auto slot) {
    QAction* action = addAction(text);
    action->setShortcut(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, &frame_, slot);
    frame_.addAction(action);  // the shortcut works while the menu is closed
    return action;
  };
  open_ = command(QStringLiteral("&Open..."), QKeySequence::Open, [this] { frame_.OnOpen(); });
  recent_ = addMenu(QStringLiteral("&Recent Files"));
  connect(recent_, &QMenu::aboutToShow, this, &CApplicationMenu::FillRecent);
  save_ = command(QStringLiteral("&Save"), QKeySequence::Save, [this] { frame_.OnSave(); });
  command(QStringLiteral("Save &As..."), QKeySequence::SaveAs, [this] { frame_.OnSaveAs(); });
  command(QStringLiteral("S&top"), QKeySequence(), [this] { frame_.OnStop(); });
  addSection(QStringLiteral("Panes"));
  addAction(frame_.ObjectPane()->toggleViewAction());
  addAction(frame_.OutputPane()->toggleViewAction());
  addSeparator();
  help_ = command(QStringLiteral("&Help"), QKeySequence::HelpContents, [this] { frame_.OnHelp(); });
  command(QStringLiteral("&About"), QKeySequence(), [this] { frame_.OnAbout(); });
  FillRecent();
}

// Clearing and rebuilding on every aboutToShow picks up files opened or cleared since the menu was
// last shown. Each entry captures its own path by value. With no files, a disabled "(none)" entry
// appears and Clear is disabled. Clear only empties the stored list; the next opening rebuilds the
// menu.
void CApplicationMenu::FillRecent() {
  recent_->clear();
  RecentFiles recent(frame_.Registry());
  const QStringList files = recent.List();
  for (const QString& path : files) {
    QAction* action = recent_->addAction(QDir::toNativeSeparators(path));
    connect(action, &QAction::triggered, &frame_, [this, path] { frame_.OpenFile(path); });
  }
  if (files.isEmpty()) recent_->addAction(QStringLiteral("(none)"))->setEnabled(false);
  recent_->addSeparator();
  QAction* clear = recent_->addAction(QStringLiteral("Clear Recent Files"));
  clear->setEnabled(!files.isEmpty());
  connect(clear, &QAction::triggered, this, [this] { RecentFiles(frame_.Registry()).Clear(); });
}

}  // namespace korvel::app
