// The habits of a desktop database program: a file dropped on the window or
// picked from the recent files is opened, the keyboard shortcuts run their
// commands, a closed pane comes back from the application button's menu,
// the window's layout is kept for the next start, Help opens the manual
// installed with the program.

#include <gtest/gtest.h>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QSettings>
#include <QToolButton>
#include <thread>

#include "app/app_menu.h"
#include "app/file_view.h"
#include "app/help_manual.h"
#include "app/output_wnd.h"
#include "app/recent_files.h"
#include "app/ribbon_bar.h"
#include "app/status_bar.h"
#include "tests/app/fake_engine.h"
#include "tests/app/frame_fixture.h"

namespace korvel::testing {
namespace {

class WindowHabitsTest : public ::testing::Test {
 protected:
  WindowHabitsTest() : script(std::make_shared<FakeEngineScript>()), f(FakeEngineFactory(script)) {
    dbPath = f.data.File("shop.db");
    MakeDatabase(dbPath, "CREATE TABLE t1 (id INTEGER PRIMARY KEY, name TEXT);");
  }
  ~WindowHabitsTest() override {
    // What the window keeps goes to the test settings; the next test starts
    // without it.
    for (const char* key : {"RecentFiles", "WindowGeometry", "WindowState"}) {
      f.frame->Registry().remove(QString::fromLatin1(key));
    }
  }

  // The root item's text once a scan has filled the tree.
  QString OpenedPath() {
    const TreeItem root = f.Tree().GetRootItem();
    return root == kNoItem ? QString() : Q(f.Tree().GetItemText(root));
  }
  bool WaitOpened(const std::string& path) {
    return WaitFor([&] { return f.frame->Idle() && OpenedPath() == QString::fromStdString(path); },
                   20000);
  }

  std::shared_ptr<FakeEngineScript> script;
  FrameFixture f;
  std::string dbPath;
};

TEST_F(WindowHabitsTest, AFileDroppedOnTheWindowIsOpened) {
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(dbPath))});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(f.frame.get(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(f.frame.get(), &drop);
  EXPECT_TRUE(drop.isAccepted());
  ASSERT_TRUE(WaitOpened(dbPath));
  EXPECT_EQ(f.frame->Selection().inputPath, dbPath);

  // Text that is no file is not taken.
  QMimeData text;
  text.setText(QStringLiteral("hello"));
  QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  refused.setAccepted(false);
  QCoreApplication::sendEvent(f.frame.get(), &refused);
  EXPECT_FALSE(refused.isAccepted());
}

// Opened files are listed newest first, without repeats, at most eight;
// picking one opens it.
TEST_F(WindowHabitsTest, RecentFilesAreKeptAndOpenAgain) {
  app::RecentFiles recent(f.frame->Registry());
  recent.Clear();
  const std::string other = f.data.File("other.db");
  MakeDatabase(other, "CREATE TABLE x(a);");
  ASSERT_TRUE(f.OpenAndWait(dbPath));
  ASSERT_TRUE(f.OpenAndWait(other));
  ASSERT_TRUE(f.OpenAndWait(dbPath));
  EXPECT_EQ(recent.List(),
            (QStringList{QString::fromStdString(dbPath), QString::fromStdString(other)}));
  for (int i = 0; i < 10; ++i) recent.Add(QStringLiteral("/f%1.db").arg(i));
  EXPECT_EQ(recent.List().size(), app::kRecentFileCount);
  EXPECT_EQ(recent.List().front(), QStringLiteral("/f9.db"));
  recent.Add(QString::fromStdString(other));

  QMenu* menu = f.frame->ApplicationMenu()->RecentMenu();
  emit menu->aboutToShow();
  QAction* entry = nullptr;
  for (QAction* action : menu->actions()) {
    if (action->text() == QString::fromStdString(other)) entry = action;
  }
  ASSERT_NE(entry, nullptr);
  entry->trigger();
  ASSERT_TRUE(WaitOpened(other));
}

TEST_F(WindowHabitsTest, ShortcutsRunTheirCommands) {
  f.frame->activateWindow();
  QApplication::setActiveWindow(f.frame.get());
  // Ctrl+O: the file selection.
  f.platform.files.paths.push_back(QString::fromStdString(dbPath));
  QTest::keyClick(f.frame.get(), Qt::Key_O, Qt::ControlModifier);
  ASSERT_TRUE(WaitOpened(dbPath));
  EXPECT_EQ(f.platform.files.asked, 1);
  // Ctrl+S with nothing checked: the Save command's answer.
  f.platform.messages.shown.clear();
  QTest::keyClick(f.frame.get(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(f.Messages(), QStringList{"Please select folder to save data."});
  // F1: the manual.
  f.platform.urls.opened.clear();
  QTest::keyClick(f.frame.get(), Qt::Key_F1);
  EXPECT_EQ(f.platform.urls.opened.size(), 1u);

  // In the tree: Space checks the selected item, Enter previews it.
  const TreeItem t1 = f.Child(f.Group(kTablesGroupText), u"t1 ");
  ASSERT_NE(t1, kNoItem);
  f.Tree().SelectItem(t1);
  app::CXHtmlTree* tree = f.frame->TreeControl();
  tree->setFocus();
  QTest::keyClick(tree, Qt::Key_Space);
  EXPECT_EQ(f.Tree().GetCheck(t1), 1);
  QTest::keyClick(tree, Qt::Key_Return);
  EXPECT_EQ(f.frame->PreviewedItem(), t1);
  ASSERT_TRUE(f.WaitIdle());
}

TEST_F(WindowHabitsTest, AClosedPaneComesBackFromTheMenu) {
  app::CApplicationMenu* menu = f.frame->ApplicationMenu();
  EXPECT_EQ(f.frame->Ribbon()->ApplicationButton()->menu(), menu);
  for (QDockWidget* pane : {static_cast<QDockWidget*>(f.frame->ObjectPane()),
                            static_cast<QDockWidget*>(f.frame->OutputPane())}) {
    pane->close();
    EXPECT_FALSE(pane->isVisible());
    QAction* show = nullptr;
    for (QAction* action : menu->actions()) {
      if (action == pane->toggleViewAction()) show = action;
    }
    ASSERT_NE(show, nullptr) << pane->windowTitle().toStdString();
    EXPECT_FALSE(show->isChecked());
    show->trigger();
    EXPECT_TRUE(pane->isVisible());
  }
}

// The layout the user left (a pane moved, another closed) is there at the
// next start.
TEST_F(WindowHabitsTest, TheLayoutIsKeptForTheNextStart) {
  f.frame->addDockWidget(Qt::RightDockWidgetArea, f.frame->OutputPane());
  f.frame->ObjectPane()->close();
  f.platform.messages.answers.push_back(MessageAnswer::Yes);
  f.frame->close();
  ASSERT_EQ(f.platform.terminator.codes.size(), 1u);

  FrameFixture next(nullptr);
  EXPECT_EQ(next.frame->dockWidgetArea(next.frame->OutputPane()), Qt::RightDockWidgetArea);
  EXPECT_FALSE(next.frame->ObjectPane()->isVisible());
  EXPECT_TRUE(next.frame->RestoreGeometry());
}

// The output pane keeps the height the user gives it, at the next start
// too; at the first start it shows several lines, not three.
TEST_F(WindowHabitsTest, TheOutputPaneKeepsTheHeightTheUserGivesIt) {
  app::COutputWnd* pane = f.frame->OutputPane();
  const int row = pane->List()->fontMetrics().height();
  EXPECT_GE(pane->List()->viewport()->height(), 6 * row);

  const int wanted = pane->height() + 120;
  f.frame->resizeDocks({pane}, {wanted}, Qt::Vertical);
  QCoreApplication::processEvents();
  const int given = pane->height();
  EXPECT_NEAR(given, wanted, 2);
  for (int i = 0; i < 200; ++i) f.frame->WriteOutputLine(QStringLiteral("line %1").arg(i));
  QCoreApplication::processEvents();
  EXPECT_EQ(pane->height(), given);

  f.platform.messages.answers.push_back(MessageAnswer::Yes);
  f.frame->close();
  ASSERT_EQ(f.platform.terminator.codes.size(), 1u);
  FrameFixture next(nullptr);
  QCoreApplication::processEvents();
  EXPECT_NEAR(next.frame->OutputPane()->height(), given, 2);
}

// After a save the status bar says where the repaired database is, and its
// Open Folder button shows that folder through the platform's opener (no
// file manager starts in the test). The line may come from the save's
// worker thread.
TEST_F(WindowHabitsTest, TheStatusBarOpensTheFolderOfTheSavedDatabase) {
  app::CRibbonStatusBarCls* bar = f.frame->StatusBarControl();
  EXPECT_FALSE(bar->OpenFolderButton()->isVisible());
  const QString folder = QString::fromStdString(f.data.path().string());
  const QString line = QStringLiteral("The repaired database is saved as ") +
                       QDir(folder).filePath(QStringLiteral("Repaired_shop.db"));
  std::thread worker([&] { f.frame->ShowSaveLocation(line, folder); });
  worker.join();
  ASSERT_TRUE(WaitFor([&] { return bar->SaveLine()->text() == line; }, 2000));
  EXPECT_TRUE(bar->SaveLine()->isVisible());
  ASSERT_TRUE(bar->OpenFolderButton()->isVisible());
  bar->OpenFolderButton()->click();
  ASSERT_EQ(f.platform.urls.opened.size(), 1u);
  EXPECT_EQ(f.platform.urls.opened[0], QUrl::fromLocalFile(folder));

  // A failed save has no folder to show.
  f.frame->ShowSaveLocation(QStringLiteral("The repaired database could not be saved"), QString());
  EXPECT_FALSE(bar->OpenFolderButton()->isVisible());
}

TEST(HelpManual, IsFoundBesideTheProgramOrUnderTheInstallation) {
  TempDir beside, installed, empty;
  WriteBytes(installed.File("manual.html"), {'<', 'p', '>'});
  const QString besideFolder = QString::fromStdString(beside.path().string());
  const QString installedFolder = QString::fromStdString(installed.path().string());
  EXPECT_EQ(app::FindManual({besideFolder, installedFolder}),
            QString::fromStdString(installed.File("manual.html")));
  WriteBytes(beside.File("manual.html"), {'<', 'p', '>'});
  EXPECT_EQ(app::FindManual({besideFolder, installedFolder}),
            QString::fromStdString(beside.File("manual.html")));
  EXPECT_EQ(app::FindManual({QString::fromStdString(empty.path().string())}), QString());
  EXPECT_TRUE(app::ManualFolders().front() == QCoreApplication::applicationDirPath());
}

TEST(HelpManual, HelpOpensTheManualWhereItIsFound) {
  TempDir docs, logs;
  WriteBytes(docs.File("manual.html"), {'<', 'p', '>'});
  app::ScriptedPlatform platform;
  app::MainFrameOptions options;
  options.logFolder = QString::fromStdString(logs.path().string());
  options.manualFolders = {QString::fromStdString(docs.path().string())};
  options.showSplash = false;
  app::CMainFrame frame(platform.Services(), options);
  frame.OnHelp();
  ASSERT_EQ(platform.urls.opened.size(), 1u);
  EXPECT_EQ(platform.urls.opened[0],
            QUrl::fromLocalFile(QString::fromStdString(docs.File("manual.html"))));
}

}  // namespace
}  // namespace korvel::testing
