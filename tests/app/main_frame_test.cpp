// The main window driven through its commands, on a scripted engine.

#include <QDockWidget>
#include <QHeaderView>
#include <QProgressBar>
#include <QSettings>
#include <QTableView>
#include <QTextEdit>
#include <QToolButton>
#include <filesystem>
#include <fstream>

#include "app/about_dialog.h"
#include "app/file_view.h"
#include "app/ribbon_bar.h"
#include "app/status_bar.h"
#include "core/app_title.h"
#include "tests/app/fake_engine.h"
#include "tests/app/frame_fixture.h"

namespace korvel::testing {
namespace {

using app::CMainFrame;

// Fixture for driving the main window: every test gets a new engine script, shared between the
// test and the fixture's fake engine factory, and a new shop.db that holds one table t1.
class MainFrameTest : public ::testing::Test {
 protected:
  // The factory is built from script, which already exists here only because script is declared
  // before f and members are built in declaration order; swapping the two declarations would hand
  // the factory an unconstructed pointer.
  MainFrameTest() : script(std::make_shared<FakeEngineScript>()), f(FakeEngineFactory(script)) {
    dbPath = f.data.File("shop.db");
    // The tree later lists an "endless " table that this schema lacks, so the tables the tests see
    // come from the scripted engine rather than from the file.
    MakeDatabase(dbPath, "CREATE TABLE t1 (id INTEGER PRIMARY KEY, name TEXT);");
  }

  // ASSERT in a helper only leaves the helper, so a test that goes on after a failed open runs
  // without a database.
  void OpenDatabase() { ASSERT_TRUE(f.OpenAndWait(dbPath)); }
  TreeItem Tables() { return f.Group(kTablesGroupText); }
  // Item texts keep the trailing space the tree shows them with, so the lookups must keep it too.
  TreeItem T1() { return f.Child(Tables(), u"t1 "); }
  TreeItem Endless() { return f.Child(Tables(), u"endless "); }

  // Starts the endless table's preview and waits until rows stream in.
  void StartEndlessPreview() {
    // A label click, unlike a check-box click, starts a preview, and the window must report Busy
    // at once, before any rows arrive.
    f.ClickLabel(Endless());
    ASSERT_TRUE(f.frame->Busy());
    // More than 100 rows guarantees the stop tests a preview that was cut off midway; the wait
    // gives up after 10 seconds.
    ASSERT_TRUE(WaitFor([&] { return f.frame->RecordArea()->Records().RowCount() > 100; }, 10000));
  }

  // Tests change its fields before opening or previewing, and read the counters and last-call
  // values the fake engine writes into it.
  std::shared_ptr<FakeEngineScript> script;
  FrameFixture f;
  std::string dbPath;
};

TEST_F(MainFrameTest, StartsIdleWithTitleCaptionPanesAndRibbon) {
  CMainFrame& w = *f.frame;
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Korvel Lumquist v22.0"));
  EXPECT_EQ(f.Caption(), QStringLiteral("Select database file to continue the recovery process."));
  EXPECT_FALSE(w.Busy());
  // While idle the status bar hides its progress bar.
  EXPECT_FALSE(w.StatusBarControl()->Progress()->isVisible());
  EXPECT_EQ(w.StatusBarControl()->StatusPane()->text(), QStringLiteral("Korvel Lumquist v22.0"));
  EXPECT_EQ(w.ObjectPane()->windowTitle(), QStringLiteral("SQLite Database Objects"));
  EXPECT_EQ(w.OutputPane()->windowTitle(), QStringLiteral("Output"));
  EXPECT_EQ(w.dockWidgetArea(w.ObjectPane()), Qt::LeftDockWidgetArea);
  EXPECT_EQ(w.dockWidgetArea(w.OutputPane()), Qt::BottomDockWidgetArea);
  // Both docks are cast to QDockWidget so the braced list has a single element type.
  for (QDockWidget* pane :
       {static_cast<QDockWidget*>(w.ObjectPane()), static_cast<QDockWidget*>(w.OutputPane())}) {
    EXPECT_EQ(pane->allowedAreas(), Qt::AllDockWidgetAreas);
    EXPECT_TRUE(pane->features() & QDockWidget::DockWidgetClosable);
    EXPECT_TRUE(pane->features() & QDockWidget::DockWidgetFloatable);
    EXPECT_TRUE(pane->features() & QDockWidget::DockWidgetMovable);
  }
  struct Button {
    int id;
    const char* label;
    const char* tooltip;
  };
  // The ribbon's command ids with the text and tooltip each button must show.
  const Button buttons[] = {{app::kCmdOpen, "Open", "Open database file"},
                            {app::kCmdStop, "Stop", "Stop running process"},
                            {app::kCmdMapColumn, "Map Column", "Map Column"},
                            {app::kCmdSave, "Save", "Save recovered data"},
                            {app::kCmdHelp, "Help", "Help for Korvel Lumquist"},
                            {app::kCmdAbout, "About", "About Korvel Lumquist"}};
  for (const Button& b : buttons) {
    QToolButton* button = w.Ribbon()->Button(b.id);
    ASSERT_NE(button, nullptr) << b.label;
    EXPECT_EQ(button->text(), QString::fromLatin1(b.label));
    EXPECT_EQ(button->toolTip(), QString::fromLatin1(b.tooltip));
    EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    // While idle, Stop is the only disabled button.
    EXPECT_EQ(button->isEnabled(), b.id != app::kCmdStop) << b.label;
  }
  EXPECT_EQ(w.ApplicationLook(), 215);
  // A fresh QSettings under these names reads 215 back, so the window has already written its look
  // to the settings by the time it starts.
  QSettings settings(QStringLiteral("KorvelDaltropFullv22.0"),
                     QStringLiteral("Korvel Lumquist v22.0"));
  EXPECT_EQ(settings.value(QStringLiteral("ApplicationLook")).toInt(), 215);
  // No output line exists before the first open.
  EXPECT_TRUE(f.Lines().isEmpty());
}

TEST_F(MainFrameTest, OpenScansThroughTheDialogAndFillsTheTree) {
  OpenDatabase();
  // The file request is made exactly once for one open.
  EXPECT_EQ(f.platform.files.asked, 1);
  const QString path = QString::fromStdString(dbPath);
  // Output lines of one scan, in order: the selection, the parse notice, the engine's own line,
  // the completion summary.
  EXPECT_EQ(f.Lines(), (QStringList{path + " File is selected for recovery....",
                                    " File is Parsing ", "fake scan line", Q(kScanCompleted)}));
  EXPECT_TRUE(f.Messages().contains(Q(kScanCompleted)));
  EXPECT_EQ(f.Caption(), path);

  ObjectTree& tree = f.Tree();
  const TreeItem root = tree.GetRootItem();
  EXPECT_EQ(Q(tree.GetItemText(root)), QString::fromStdString(dbPath));
  EXPECT_EQ(tree.GetItemData(root), kRootItemData);
  EXPECT_EQ(f.ChildTexts(root), (std::vector<std::u16string>{kTablesGroupText, kIndexesGroupText,
                                                             kViewsGroupText, kTriggersGroupText}));
  // Each group item carries its own data value, in the same order as the group texts above.
  const int32_t groupData[] = {kTablesGroupData, kIndexesGroupData, kViewsGroupData,
                               kTriggersGroupData};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(tree.GetItemData(tree.Children(root)[i]), groupData[i]);
  }
  EXPECT_EQ(f.ChildTexts(Tables()), (std::vector<std::u16string>{u"t1 ", u"endless "}));
  // A table item's data is its position in the TABLES group: t1 is 0, endless is 1.
  EXPECT_EQ(tree.GetItemData(T1()), 0);
  EXPECT_EQ(tree.GetItemData(Endless()), 1);
  EXPECT_TRUE(tree.IsExpanded(root));
  // The root must be expanded both in the tree's own state and in the Qt view that shows it.
  EXPECT_TRUE(f.frame->TreeControl()->isExpanded(f.frame->TreeControl()->Model().IndexOf(root)));
  EXPECT_FALSE(f.frame->StatusBarControl()->Progress()->isVisible());
  EXPECT_EQ(f.frame->Settings().request.version, 0);
}

TEST_F(MainFrameTest, ScanThatStopsAtAnErrorSaysItEndedWithErrors) {
  // The scripted scan stops at an error, so the engine's error message comes first, followed by
  // the summary that the scan ended with errors, and the tables group stays empty.
  script->scanEndsEarly = true;
  OpenDatabase();
  const QStringList messages = f.Messages();
  ASSERT_EQ(messages.size(), 2);
  EXPECT_EQ(messages[0], QStringLiteral("Endian descriptor is corrupted or file is corrupted"));
  EXPECT_EQ(messages[1], Q(kScanEndedWithErrors));
  EXPECT_FALSE(f.Lines().contains(Q(kScanCompleted)));
  EXPECT_EQ(f.Tree().Children(Tables()).size(), 0u);
}

// A file whose version is not detected cannot be accepted: the dialog
// stays open for a choice by hand, and the open database stays as it was.
TEST_F(MainFrameTest, AnUndetectedFileLeavesTheOpenDatabaseAsItWas) {
  OpenDatabase();
  // Item count and output lines are snapshotted so the failed open can be shown to change neither.
  const size_t items = f.Tree().ItemCount();
  const QStringList lines = f.Lines();
  const std::string junk = f.data.File("junk.bin");
  // 600 bytes of the same value carry no database header, so no version is detected.
  WriteBytes(junk, std::vector<uint8_t>(600, 0x41));
  // Cleared so that Messages() holds only what this open shows.
  f.platform.messages.shown.clear();
  ASSERT_TRUE(f.OpenAndWait(junk));
  EXPECT_EQ(f.Messages(),
            (QStringList{"File Format not supported, please select file again",
                         "Version cannot be detected.Please select the version to continue"}));
  EXPECT_EQ(f.Tree().ItemCount(), items);
  EXPECT_EQ(f.Lines(), lines);
  EXPECT_EQ(f.frame->Selection().inputPath, dbPath);
  EXPECT_EQ(f.Caption(), QString::fromStdString(dbPath));
  EXPECT_FALSE(f.frame->Busy());
}

// OK without a chosen file and Cancel after a detected one change nothing:
// no scan, no message, the open database stays.
TEST_F(MainFrameTest, OkWithoutAFileAndCancelKeepTheSession) {
  OpenDatabase();
  const size_t items = f.Tree().ItemCount();
  const QStringList lines = f.Lines();
  const std::string other = f.data.File("other.db");
  MakeDatabase(other, "CREATE TABLE x(a);");
  f.platform.messages.shown.clear();
  // Two ways out of the file dialog: OK with no file examined, and Cancel after a file that would
  // have been accepted (OK was enabled).
  const std::function<void(QDialog&)> scripts[] = {
      [](QDialog& dialog) { dialog.accept(); },
      [&](QDialog& dialog) {
        auto& selection = static_cast<app::CDravintFileSettingDlg&>(dialog);
        selection.Examine(QString::fromStdString(other));
        ASSERT_TRUE(selection.WaitUntilExamined());
        EXPECT_TRUE(selection.OkButton()->isEnabled());
        selection.reject();
      },
  };
  // Each pass runs Open with one script and checks that no message, tree change, output line or
  // engine change followed.
  for (const auto& script : scripts) {
    f.platform.modals.script = script;
    f.frame->OnOpen();
    ASSERT_TRUE(f.WaitIdle());
    EXPECT_TRUE(f.platform.messages.shown.empty());
    EXPECT_EQ(f.Tree().ItemCount(), items);
    EXPECT_EQ(f.Lines(), lines);
    EXPECT_EQ(f.frame->Selection().inputPath, dbPath);
    EXPECT_NE(f.frame->Engine(), nullptr);
  }
}

TEST_F(MainFrameTest, GroupChecksPropagateAndShowMixedState) {
  OpenDatabase();
  ObjectTree& tree = f.Tree();
  const TreeItem tables = Tables();
  EXPECT_EQ(tree.GetCheckedCount(), 0);

  // Checking a group checks both of its tables, so three items count as checked: the group and its
  // two tables.
  f.ClickCheckBox(tables);
  EXPECT_EQ(tree.GetCheck(tables), 1);
  EXPECT_EQ(tree.GetCheck(T1()), 1);
  EXPECT_EQ(tree.GetCheck(Endless()), 1);
  EXPECT_EQ(tree.GetCheckedCount(), 3);
  // Only one of the root's four groups is checked, so the root shows the mixed state.
  EXPECT_TRUE(tree.IsMixed(tree.GetRootItem()));

  // Unchecking one table clears the group's own check and marks it mixed; its state image reads 3
  // in the low two bits, and only endless stays checked.
  f.ClickCheckBox(T1());
  EXPECT_EQ(tree.GetCheck(T1()), 0);
  EXPECT_EQ(tree.GetCheck(tables), 0);
  EXPECT_TRUE(tree.IsMixed(tables));
  EXPECT_EQ(tree.StateImage(tables) & 3, 3);
  EXPECT_EQ(tree.GetCheckedCount(), 1);

  // Rechecking t1 makes every table checked again, so the group returns to checked (state image 2)
  // and the count to 3.
  f.ClickCheckBox(T1());
  EXPECT_EQ(tree.GetCheck(tables), 1);
  EXPECT_EQ(tree.StateImage(tables) & 3, 2);
  EXPECT_EQ(tree.GetCheckedCount(), 3);
  // Check-box clicks never ask for a preview.
  EXPECT_FALSE(f.frame->Busy());
  // -1 shows the engine was never asked for any table's rows.
  EXPECT_EQ(script->lastRootPage.load(), -1);
}

TEST_F(MainFrameTest, TableLabelClickFillsGridColumnsRowsAndCaption) {
  OpenDatabase();
  // The preview passes t1's root page, column count, key marker and tree text to the engine, as
  // the script recorded them.
  ASSERT_TRUE(f.Preview(T1()));
  EXPECT_EQ(script->lastRootPage.load(), 2);
  EXPECT_EQ(script->lastColumnCount.load(), 2);
  EXPECT_EQ(script->lastKeyMarker.load(), 10);
  EXPECT_EQ(script->lastTableName, u"t1 ");

  // Two column titles, the key column marked "< P.K >", plus an untitled 1500-pixel filler column
  // after the 120-pixel data columns.
  EXPECT_EQ(f.GridColumnTitles(), (QStringList{"id< P.K >", "name", ""}));
  QTableView* list = f.frame->RecordArea()->RecordList();
  EXPECT_EQ(list->horizontalHeader()->sectionSize(0), 120);
  EXPECT_EQ(list->horizontalHeader()->sectionSize(1), 120);
  EXPECT_EQ(list->horizontalHeader()->sectionSize(2), 1500);
  auto& rows = f.frame->RecordArea()->Records();
  ASSERT_EQ(rows.RowCount(), 3u);
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(rows.Cell(r, 0), QString::number(r + 1));
    EXPECT_EQ(rows.Cell(r, 1), QStringLiteral("name %1").arg(r + 1));
  }
  EXPECT_TRUE(list->isVisible());
  EXPECT_FALSE(f.frame->RecordArea()->StatementBox()->isVisible());
  // The caption shows the row count in brackets once the preview has rows.
  EXPECT_EQ(f.Caption(), QStringLiteral("t1 [3]"));
  EXPECT_EQ(f.Lines().mid(f.Lines().size() - 2),
            (QStringList{"Please wait while t1  folder is scanning.",
                         "Scanning process completed for folder: t1 "}));

  // A second preview leaves only its own columns; the filler column stays.
  script->smallTableRows = 0;
  ASSERT_TRUE(f.Preview(T1()));
  EXPECT_EQ(f.GridColumnTitles(), (QStringList{"id< P.K >", "name", ""}));
  EXPECT_EQ(rows.RowCount(), 0u);
  EXPECT_EQ(f.Caption(), QStringLiteral("t1 "));
}

TEST_F(MainFrameTest, StatementItemsShowTheirStatementText) {
  OpenDatabase();
  struct Case {
    const char16_t* group;
    const char16_t* item;
    QString statement;
  };
  // One item per statement kind; the view's text holds a UTF-8 "é" so non-ASCII statements must
  // reach the box unchanged.
  const Case cases[] = {
      {kIndexesGroupText, u" i1 ON t1", "CREATE INDEX i1 ON t1(name)"},
      {kViewsGroupText, u" v1", QString::fromUtf8("CREATE VIEW v1 AS SELECT 'caf\xC3\xA9'")},
      {kTriggersGroupText, u"g1", "CREATE TRIGGER g1 AFTER INSERT ON t1 BEGIN SELECT 1; END"},
  };
  for (const Case& c : cases) {
    const TreeItem item = f.Child(f.Group(c.group), c.item);
    ASSERT_NE(item, kNoItem);
    ASSERT_TRUE(f.Preview(item));
    EXPECT_EQ(f.frame->RecordArea()->StatementText(), c.statement);
    // Statement items swap the grid for the statement box.
    EXPECT_TRUE(f.frame->RecordArea()->StatementBox()->isVisible());
    EXPECT_FALSE(f.frame->RecordArea()->RecordList()->isVisible());
    EXPECT_EQ(f.Caption(), Q(c.item));
    EXPECT_EQ(f.Lines().last(), "Scanning process completed for folder: " + Q(c.item));
  }
}

TEST_F(MainFrameTest, GroupAndRootClicksAnnounceButDoNotComplete) {
  OpenDatabase();
  // Group and root clicks log the "please wait" line only: no completion line, no busy state, no
  // progress bar.
  for (TreeItem item : {Tables(), f.Tree().GetRootItem()}) {
    const QString name = Q(f.Tree().GetItemText(item));
    ASSERT_TRUE(f.Preview(item));
    EXPECT_EQ(f.Lines().last(), "Please wait while " + name + " folder is scanning.");
    EXPECT_FALSE(f.frame->Busy());
    EXPECT_FALSE(f.frame->StatusBarControl()->Progress()->isVisible());
  }
}

TEST_F(MainFrameTest, SaveNeedsACheckAndAsksBeforeReplacing) {
  OpenDatabase();
  // With nothing checked, Save only asks for a selection.
  f.frame->OnSave();
  EXPECT_EQ(f.Messages().last(), QStringLiteral("Please select folder to save data."));

  f.ClickCheckBox(T1());
  f.frame->OnSave();
  ASSERT_TRUE(f.WaitIdle());
  EXPECT_EQ(script->saves.load(), 1);
  // The repaired copy is written beside the opened file, named with the "Repaired_" prefix.
  const std::string repaired = f.data.File("Repaired_shop.db");
  ASSERT_TRUE(std::filesystem::exists(repaired));

  // The exact wording, spelling included, of the question asked before replacing an existing
  // repaired file.
  const auto question = [&] {
    return QString::fromStdString("The Database File " + repaired +
                                  " Already exist.\n Exisitng file will be Deleted. Do you want "
                                  "to Continue ?");
  };
  // Answering No leaves the existing file and the save count as they were.
  f.platform.messages.answers = {MessageAnswer::No};
  f.frame->OnSave();
  ASSERT_TRUE(f.WaitIdle());
  EXPECT_EQ(f.Messages().last(), question());
  EXPECT_EQ(script->saves.load(), 1);

  f.platform.messages.answers = {MessageAnswer::Yes};
  f.frame->OnSave();
  ASSERT_TRUE(f.WaitIdle());
  EXPECT_EQ(f.Messages().last(), question());
  EXPECT_EQ(script->saves.load(), 2);
  std::ifstream in(repaired);
  std::string content;
  std::getline(in, content);
  // The fake engine's second save wrote this line, so the file was replaced, not kept.
  EXPECT_EQ(content, "saved 2");
  // The save's own summary, then the line that says where the repaired
  // database went.
  ASSERT_GE(f.Lines().size(), 2);
  EXPECT_EQ(f.Lines()[f.Lines().size() - 2],
            QStringLiteral("Database Triggers created successfully"));
  EXPECT_EQ(f.Lines().last(), QStringLiteral("The repaired database is saved as ") +
                                  QString::fromStdString(repaired));
}

TEST_F(MainFrameTest, BusyWindowRefusesCommandsWithTheirMessages) {
  OpenDatabase();
  StartEndlessPreview();
  CMainFrame& w = *f.frame;
  EXPECT_TRUE(w.Ribbon()->Button(app::kCmdStop)->isEnabled());
  EXPECT_TRUE(w.StatusBarControl()->Progress()->isVisible());

  struct Refusal {
    std::function<void()> command;
    QString message;
  };
  // Each command, given while a preview runs, with the message it is refused with; Save with
  // nothing checked still asks for a selection first, so that check precedes the busy check.
  const Refusal refusals[] = {
      {[&] { w.OnOpen(); }, "Please wait for the running process."},
      {[&] { w.OnHelp(); }, "Please stop the running process to continue the process."},
      {[&] { w.OnAbout(); }, "Please stop the running process to continue the process."},
      {[&] { w.OnMapColumn(); }, "Please wait for the running process."},
      {[&] { w.OnSave(); }, "Please select folder to save data."},
      {[&] { w.close(); }, "Please stop the running process to close the application."},
      {[&] { f.ClickLabel(T1()); }, "Please wait for the running process."},
  };
  for (const Refusal& r : refusals) {
    r.command();
    EXPECT_EQ(f.Messages().last(), r.message);
  }
  // The refused Open showed no dialog, Help and About opened no URL, and the refused close ended
  // nothing.
  EXPECT_EQ(f.platform.modals.runs, 1);  // the first Open only
  EXPECT_TRUE(f.platform.urls.opened.empty());
  EXPECT_TRUE(f.platform.terminator.codes.empty());
  // The refused click put the selection back on the previewed item.
  EXPECT_EQ(f.Tree().GetSelectedItem(), Endless());
  EXPECT_TRUE(w.Busy());

  // Save while busy, with something checked.
  f.ClickCheckBox(T1());
  w.OnSave();
  EXPECT_EQ(f.Messages().last(), QStringLiteral("Please wait for the running process."));
  EXPECT_EQ(script->saves.load(), 0);

  // Answering No to the stop question leaves the worker running and the window busy.
  f.platform.messages.answers = {MessageAnswer::No};
  w.OnStop();
  EXPECT_EQ(f.Messages().last(), QStringLiteral("Are you sure to stop the running process?"));
  EXPECT_TRUE(w.Busy());
  EXPECT_TRUE(script->endlessRunning.load());

  f.platform.messages.answers = {MessageAnswer::Yes};
  w.OnStop();
  // Yes clears Busy and disables Stop at once; WaitIdle then waits for the worker itself to end.
  EXPECT_FALSE(w.Busy());
  EXPECT_FALSE(w.Ribbon()->Button(app::kCmdStop)->isEnabled());
  ASSERT_TRUE(f.WaitIdle());
  // The row count is read only after idle, since rows may still land until the worker ends;
  // caption and output line both quote it.
  const uint64_t rows = w.RecordArea()->Records().RowCount();
  EXPECT_GT(rows, 100u);
  EXPECT_EQ(f.Caption(), QStringLiteral("endless [%1]").arg(rows));
  EXPECT_EQ(f.Lines().last(),
            QStringLiteral("Preview of endless stopped: %1 records shown").arg(rows));
  // The stop request is reset once the stop has been handled, so the next run starts without it.
  EXPECT_FALSE(w.StopRequest().load());
  EXPECT_FALSE(w.StatusBarControl()->Progress()->isVisible());
  // Rows arrive in the order the engine produced them.
  for (uint64_t r = 0; r < rows; r += 97) {
    ASSERT_EQ(w.RecordArea()->Records().Cell(r, 0), QString::number(r));
  }
}

TEST_F(MainFrameTest, StopWhileIdleIsDisabledAndDoesNothing) {
  // With nothing running, Stop shows no message and raises no request.
  f.frame->OnStop();
  EXPECT_TRUE(f.Messages().isEmpty());
  EXPECT_FALSE(f.frame->StopRequest().load());
}

TEST_F(MainFrameTest, OpenAfterStopWaitsForTheStoppedWorker) {
  // The stopped worker lingers 400 ms, so Busy is already false while endless still runs.
  script->stopDelayMilliseconds = 400;
  OpenDatabase();
  StartEndlessPreview();
  f.platform.messages.answers = {MessageAnswer::Yes};
  f.frame->OnStop();
  ASSERT_FALSE(f.frame->Busy());
  ASSERT_TRUE(script->endlessRunning.load());

  // Open without waiting, so the state in between can be checked.
  f.Open(dbPath);
  // Accepted, but the engine and the tree stay until the stopped worker ended.
  EXPECT_TRUE(f.frame->Busy());
  EXPECT_TRUE(script->endlessRunning.load());
  EXPECT_NE(f.frame->Engine(), nullptr);
  EXPECT_GT(f.Tree().ItemCount(), 5u);
  EXPECT_EQ(script->scans.load(), 1);

  ASSERT_TRUE(f.WaitIdle());
  EXPECT_FALSE(script->endlessRunning.load());
  // After the worker ended, the second scan ran, the grid was emptied and the tree rebuilt with
  // the same tables.
  EXPECT_EQ(script->scans.load(), 2);
  EXPECT_EQ(f.frame->RecordArea()->Records().RowCount(), 0u);
  EXPECT_EQ(f.ChildTexts(Tables()), (std::vector<std::u16string>{u"t1 ", u"endless "}));
}

TEST_F(MainFrameTest, PreviewAfterStopWaitsForTheStoppedWorker) {
  script->stopDelayMilliseconds = 300;
  OpenDatabase();
  StartEndlessPreview();
  f.platform.messages.answers = {MessageAnswer::Yes};
  f.frame->OnStop();
  // The t1 click during the 300 ms linger is queued behind the stopped worker, not refused, and
  // runs once it ends.
  f.ClickLabel(T1());
  EXPECT_TRUE(f.frame->Busy());
  ASSERT_TRUE(f.WaitIdle());
  EXPECT_EQ(f.Caption(), QStringLiteral("t1 [3]"));
  EXPECT_EQ(f.frame->RecordArea()->Records().RowCount(), 3u);
}

TEST_F(MainFrameTest, CloseAsksThenShowsTheLogPathAndEndsTheProcess) {
  OpenDatabase();
  f.platform.messages.answers = {MessageAnswer::No};
  // Answering No leaves the window open and ends nothing; the question uses the question icon.
  f.frame->close();
  EXPECT_EQ(f.Messages().last(), QStringLiteral("Do you want to close the application?"));
  EXPECT_EQ(f.platform.messages.shown.back().icon, MessageIcon::Question);
  EXPECT_TRUE(f.platform.terminator.codes.empty());
  EXPECT_TRUE(f.frame->isVisible());

  f.platform.messages.answers = {MessageAnswer::Yes};
  // On Yes the end is reached asynchronously, so the test waits up to 5 seconds for the exit code
  // to be recorded.
  f.frame->close();
  ASSERT_TRUE(WaitFor([&] { return !f.platform.terminator.codes.empty(); }, 5000));
  EXPECT_EQ(f.platform.terminator.codes, std::vector<unsigned>{0xFFFFFFFFu});
  EXPECT_EQ(f.Messages().last(), "Log file path: " + f.frame->LogPath());
  ASSERT_EQ(f.platform.urls.opened.size(), 1u);
  EXPECT_EQ(f.platform.urls.opened[0], QUrl("https://korvel-lumquist.example/"));
  // By then the engine has been released and the log file closed.
  EXPECT_EQ(f.frame->Engine(), nullptr);
  EXPECT_FALSE(f.frame->OutputPane()->Log().IsOpen());
}

TEST_F(MainFrameTest, HelpOpensTheHelpPageAndAboutShowsTheProduct) {
  f.frame->OnHelp();
  ASSERT_EQ(f.platform.urls.opened.size(), 1u);
  // The manual installed with the program, or the web page without one.
  const QUrl help = f.platform.urls.opened[0];
  // Either the manual installed with the program or, without one, the web help page.
  EXPECT_TRUE(help == QUrl("https://korvel-lumquist.example/help") ||
              (help.isLocalFile() && help.toLocalFile().endsWith("/manual.html")))
      << help.toString().toStdString();
  QStringList shown;
  // Only the About dialog's title is recorded; other modal dialogs pass unnoticed.
  f.platform.modals.script = [&](QDialog& dialog) {
    if (dynamic_cast<app::CDravintAboutDlg*>(&dialog)) shown << dialog.windowTitle();
  };
  f.frame->OnAbout();
  EXPECT_EQ(shown, QStringList{QStringLiteral("Korvel Lumquist v22.0")});
}

TEST_F(MainFrameTest, SecondOpenPutsItsLinesAboveTheFirstRunAndTheLogKeepsTimeOrder) {
  OpenDatabase();
  const QStringList first = f.Lines();
  const std::string second = f.data.File("second.db");
  MakeDatabase(second, "CREATE TABLE x (a);");
  ASSERT_TRUE(f.OpenAndWait(second));
  const QString path = QString::fromStdString(second);
  const QStringList secondRun{path + " File is selected for recovery....", " File is Parsing ",
                              "fake scan line", Q(kScanCompleted)};
  // The second run's lines sit above the first run's in the pane: newest first.
  EXPECT_EQ(f.Lines(), secondRun + first);
  EXPECT_EQ(Q(f.Tree().GetItemText(f.Tree().GetRootItem())), QString::fromStdString(second));

  // The log is closed before reading so everything written is in the file.
  f.frame->OutputPane()->Log().Close();
  const std::vector<uint8_t> bytes = ReadBytes(f.frame->LogPath().toStdString());
  ASSERT_GE(bytes.size(), 2u);
  // 0xFF 0xFE is the UTF-16 little-endian byte order mark.
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xFE);
  // The log starts with one line of 80 asterisks between CRLFs, then holds both runs in time
  // order, the reverse of the pane, each line ending in CRLF.
  QString expected = "\r\n" + QString(80, '*') + "\r\n";
  for (const QString& line : first + secondRun) expected += line + "\r\n";
  // The bytes after the mark are read as UTF-16 code units, two bytes each.
  const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.data() + 2),
                                          static_cast<qsizetype>((bytes.size() - 2) / 2));
  EXPECT_EQ(text, expected);
}

}  // namespace
}  // namespace korvel::testing
