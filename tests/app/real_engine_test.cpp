// The window on the real format-3 engine and a database built with the
// SQLite library: open, tree, preview and save end to end.

#include <filesystem>

#include "app/engine_factory.h"
#include "tests/app/frame_fixture.h"

namespace korvel::testing {
namespace {

// Each test gets a real database with two tables, an index, a view and a trigger, 50 rows in t1
// and one in t2, opened in the window before the test body runs.
class RealEngineTest : public ::testing::Test {
 protected:
  RealEngineTest() : f(&app::MakeEngine) {}

  void SetUp() override {
    // GTEST_SKIP in SetUp skips the test body too.
    if (!app::MakeEngine(2)) GTEST_SKIP() << "the format-3 engine is not part of this build";
    path = f.data.File("shop.db");
    // One transaction keeps the 50 inserts from each committing on its own.
    std::string sql =
        "BEGIN; CREATE TABLE t1 (id INTEGER PRIMARY KEY, name TEXT);"
        "CREATE TABLE t2 (a, b);"
        "CREATE INDEX i1 ON t1(name);"
        "CREATE VIEW vw AS SELECT 1;"
        "CREATE TRIGGER g1 AFTER INSERT ON t1 BEGIN SELECT 1; END;"
        "INSERT INTO t2 VALUES ('x', 1);";
    for (int i = 1; i <= 50; ++i) {
      sql += "INSERT INTO t1 VALUES (" + std::to_string(i) + ", 'name " + std::to_string(i) + "');";
    }
    MakeDatabase(path, sql + "COMMIT;", 1024);
    ASSERT_TRUE(f.OpenAndWait(path));
  }

  // Gives kNoItem when the group has no child with exactly this label, padding included.
  TreeItem Item(const std::u16string& group, const std::u16string& text) {
    return f.Child(f.Group(group), text);
  }

  FrameFixture f;
  std::string path;
};

TEST_F(RealEngineTest, TreeShowsEveryObjectUnderItsGroup) {
  EXPECT_TRUE(f.Messages().contains(Q(kScanCompleted)));
  // The root item's label is the full path of the opened file.
  EXPECT_EQ(Q(f.Tree().GetItemText(f.Tree().GetRootItem())), QString::fromStdString(path));
  EXPECT_NE(Item(kTablesGroupText, u" t1 "), kNoItem);
  EXPECT_NE(Item(kTablesGroupText, u" t2 "), kNoItem);
  EXPECT_NE(Item(kIndexesGroupText, u" i1 ON t1"), kNoItem);
  EXPECT_NE(Item(kViewsGroupText, u" vw"), kNoItem);
  // Trigger labels carry no padding, unlike those of tables, indexes and views.
  EXPECT_NE(Item(kTriggersGroupText, u"g1"), kNoItem);
}

TEST_F(RealEngineTest, TablePreviewShowsRowsInFileOrder) {
  const TreeItem t1 = Item(kTablesGroupText, u" t1 ");
  ASSERT_NE(t1, kNoItem);
  ASSERT_TRUE(f.Preview(t1));
  auto& rows = f.frame->RecordArea()->Records();
  ASSERT_EQ(rows.RowCount(), 50u);
  EXPECT_EQ(rows.Cell(0, 1), QStringLiteral("name 1"));
  // Row 0 holds "name 1" and row 49 holds "name 50", the order in which they were inserted.
  EXPECT_EQ(rows.Cell(49, 1), QStringLiteral("name 50"));
  EXPECT_EQ(f.Caption(), QStringLiteral(" t1 [50]"));
  // Three grid titles for a table of two columns.
  EXPECT_EQ(f.GridColumnTitles().size(), 3);
}

TEST_F(RealEngineTest, IndexPreviewShowsItsStatement) {
  const TreeItem i1 = Item(kIndexesGroupText, u" i1 ON t1");
  ASSERT_NE(i1, kNoItem);
  ASSERT_TRUE(f.Preview(i1));
  EXPECT_TRUE(f.frame->RecordArea()->StatementText().contains("i1 ON t1"));
  EXPECT_EQ(f.Caption(), QStringLiteral(" i1 ON t1"));
}

TEST_F(RealEngineTest, SaveWritesCheckedTablesAndAsksBeforeReplacing) {
  f.ClickCheckBox(f.Group(kTablesGroupText));
  ASSERT_EQ(f.Tree().GetCheck(f.Group(kTablesGroupText)), 1);
  f.frame->OnSave();
  // The first Save writes Repaired_shop.db beside the source without asking, since nothing is
  // there yet.
  ASSERT_TRUE(f.WaitIdle());
  const std::string repaired = f.data.File("Repaired_shop.db");
  ASSERT_TRUE(std::filesystem::exists(repaired));
  EXPECT_EQ(QueryRows(repaired, "SELECT count(*) FROM t1")[0][0], "50");

  // Answering No to the replace question keeps the earlier file; t2 still holds its single row.
  f.platform.messages.answers = {MessageAnswer::No};
  f.frame->OnSave();
  ASSERT_TRUE(f.WaitIdle());
  EXPECT_TRUE(f.Messages().last().startsWith("The Database File "));
  EXPECT_EQ(QueryRows(repaired, "SELECT count(*) FROM t2")[0][0], "1");

  // Answering Yes replaces the file with a new one holding the same 50 rows.
  f.platform.messages.answers = {MessageAnswer::Yes};
  f.frame->OnSave();
  ASSERT_TRUE(f.WaitIdle());
  EXPECT_EQ(QueryRows(repaired, "SELECT count(*) FROM t1")[0][0], "50");
}

TEST_F(RealEngineTest, AfterASaveTheEmptiedGridIsNoLongerNamedInTheCaption) {
  const TreeItem t1 = Item(kTablesGroupText, u" t1 ");
  ASSERT_TRUE(f.Preview(t1));
  ASSERT_EQ(f.Caption(), QStringLiteral(" t1 [50]"));
  f.ClickCheckBox(f.Group(kTablesGroupText));
  f.frame->OnSave();
  ASSERT_TRUE(f.WaitIdle());
  // The save empties the grid, and the caption falls back to the database path.
  EXPECT_EQ(f.frame->RecordArea()->Records().RowCount(), 0u);
  EXPECT_EQ(f.Caption(), QString::fromStdString(path));
  // Every record of both tables, counted for a line that says how many a
  // stopped save kept.
  EXPECT_EQ(f.frame->Engine()->recordsSaved, 51u);

  // The same item previews again.
  ASSERT_TRUE(f.Preview(t1));
  // The item that was shown before the save can be previewed again.
  EXPECT_EQ(f.Caption(), QStringLiteral(" t1 [50]"));
}

TEST_F(RealEngineTest, TheLastLineOfASaveSaysHowItEndedAndWhereTheDatabaseIs) {
  const std::string repaired = f.data.File("Repaired_shop.db");
  f.ClickCheckBox(f.Group(kTablesGroupText));
  f.frame->OnSave();
  ASSERT_TRUE(f.WaitIdle());
  EXPECT_EQ(f.Lines().last(), QStringLiteral("The repaired database is saved as ") +
                                  QString::fromStdString(repaired));

  // Something beside the old file that cannot be removed keeps the new one
  // from taking its place: the save says it failed and the old file stays.
  const auto before = ReadBytes(repaired);
  std::filesystem::create_directories(repaired + "-journal/inside");
  f.platform.messages.answers = {MessageAnswer::Yes};
  f.frame->OnSave();
  ASSERT_TRUE(f.WaitIdle());
  EXPECT_EQ(f.Lines().last(),
            QStringLiteral("The repaired database could not be saved; nothing was written to ") +
                QString::fromStdString(repaired));
  // Looks only at the lines from the last "Creating Database" on, so the earlier save's success
  // line doesn't count.
  for (const QString& line : f.Lines().mid(f.Lines().lastIndexOf("Creating Database"))) {
    EXPECT_FALSE(line.startsWith("The repaired database is saved")) << line.toStdString();
  }
  // The failed replace leaves the earlier file byte for byte as it was.
  EXPECT_EQ(ReadBytes(repaired), before);
}

}  // namespace
}  // namespace korvel::testing

namespace korvel::testing {
namespace {

// A format-2.1 file goes through the same window: its own engine scans it
// and its table previews in the grid.
TEST(RealFormat2Engine, OpensAndPreviewsAFormat21File) {
  // MakeEngine(1) is the format-2.1 engine; a null result skips the test.
  if (!app::MakeEngine(1)) GTEST_SKIP() << "the format-2.1 engine is not part of this build";
  FrameFixture f(&app::MakeEngine);
  ASSERT_TRUE(f.OpenAndWait(FixturePath("format2/f2_contacts.db")));
  EXPECT_TRUE(f.Messages().contains(Q(kScanCompleted)));
  const TreeItem tables = f.Group(kTablesGroupText);
  // The fixture file has a single table.
  ASSERT_EQ(f.Tree().Children(tables).size(), 1u);
  const TreeItem contacts = f.Tree().GetChildItem(tables);
  EXPECT_TRUE(Q(f.Tree().GetItemText(contacts)).contains("contacts"));
  ASSERT_TRUE(f.Preview(contacts));
  // Eleven rows in the grid, which the caption ends with as "[11]".
  EXPECT_EQ(f.frame->RecordArea()->Records().RowCount(), 11u);
  EXPECT_EQ(f.GridColumnTitles().size(), 5);
  EXPECT_TRUE(f.Caption().endsWith("[11]"));
}

// A file whose header is wiped opens through the dialog's rebuilt header and
// previews and saves like the healthy file.
TEST(RealEngineWipedHeader, OpensPreviewsAndSaves) {
  FrameFixture f(&app::MakeEngine);
  // The fixture is built before this check, unlike the other tests, but nothing is opened before
  // the skip.
  if (!app::MakeEngine(2)) GTEST_SKIP() << "the format-3 engine is not part of this build";
  const std::string path = f.data.File("wiped.db");
  std::string sql = "BEGIN; CREATE TABLE t1 (id INTEGER PRIMARY KEY, name TEXT);";
  for (int i = 1; i <= 80; ++i) {
    sql += "INSERT INTO t1 VALUES (" + std::to_string(i) + ", 'name " + std::to_string(i) + "');";
  }
  MakeDatabase(path, sql + "COMMIT;", 1024);
  // Zeroes the first 100 bytes of the file, the size of the SQLite file header.
  PatchBytes(path, 0, std::vector<uint8_t>(100, 0));
  ASSERT_TRUE(f.OpenAndWait(path));
  EXPECT_TRUE(f.Messages().contains(QStringLiteral(
      "No database header was found; the header was rebuilt from the pages (page size 1024, "
      "UTF-8).")));
  EXPECT_TRUE(f.Messages().contains(Q(kScanCompleted)));
  const TreeItem t1 = f.Child(f.Group(kTablesGroupText), u" t1 ");
  ASSERT_NE(t1, kNoItem);
  ASSERT_TRUE(f.Preview(t1));
  EXPECT_EQ(f.frame->RecordArea()->Records().RowCount(), 80u);

  f.ClickCheckBox(f.Group(kTablesGroupText));
  f.frame->OnSave();
  ASSERT_TRUE(f.WaitIdle());
  // Every row survives: 80 rows whose ids 1..80 sum to 80 × 81 / 2 = 3240.
  EXPECT_EQ(QueryRows(f.data.File("Repaired_wiped.db"), "SELECT count(*), sum(id) FROM t1"),
            (std::vector<std::vector<std::string>>{{"80", "3240"}}));
}

TEST_F(RealEngineTest, SaveAsWritesWhereTheUserChoseAndAReadOnlyFolderLeadsToTheChoice) {
  f.ClickCheckBox(f.Group(kTablesGroupText));
  const std::filesystem::path elsewhere = f.data.path() / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  const std::string chosen = (elsewhere / "mine.db").string();

  // Cancelling the choice saves nothing.
  f.frame->OnSaveAs();
  ASSERT_TRUE(f.WaitIdle());
  EXPECT_EQ(f.platform.files.suggestedSavePaths,
            QStringList{QString::fromStdString(f.data.File("Repaired_shop.db"))});
  EXPECT_FALSE(std::filesystem::exists(f.data.File("Repaired_shop.db")));

  // The queued path is what the next file choice returns.
  f.platform.files.savePaths = {QString::fromStdString(chosen)};
  f.frame->OnSaveAs();
  ASSERT_TRUE(f.WaitIdle());
  EXPECT_EQ(QueryRows(chosen, "SELECT count(*) FROM t1")[0][0], "50");
  EXPECT_EQ(f.Lines().last(),
            QStringLiteral("The repaired database is saved as ") + QString::fromStdString(chosen));
  // Save As writes only to the chosen path, not to the default one beside the source.
  EXPECT_FALSE(std::filesystem::exists(f.data.File("Repaired_shop.db")));

  // The choice holds for this file: the next Save goes there too, after
  // asking before replacing it.
  f.platform.messages.answers = {MessageAnswer::Yes};
  // The file at the chosen path already exists, so Save asks before replacing it.
  f.frame->OnSave();
  ASSERT_TRUE(f.WaitIdle());
  EXPECT_TRUE(f.Messages().last().startsWith("The Database File "));
  EXPECT_TRUE(f.Messages().last().contains(QString::fromStdString(chosen)));
}

TEST(RealEngineSave, AFolderThatCannotBeWrittenLeadsToTheChoiceOfAnother) {
  if (!app::MakeEngine(2)) GTEST_SKIP() << "the format-3 engine is not part of this build";
  std::string dataFolder;
  // The damaged file's folder is a read-only mount; the others are not.
  FrameFixture f(&app::MakeEngine, [&](app::MainFrameOptions& options) {
    options.canWriteFolder = [&](const std::string& folder) { return folder != dataFolder; };
  });
  dataFolder = f.data.path().string();
  const std::string db = f.data.File("shop.db");
  MakeDatabase(db,
               "CREATE TABLE t1(id INTEGER PRIMARY KEY, v); INSERT INTO t1(v) VALUES (1), (2);");
  const std::filesystem::path elsewhere = f.data.path() / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  const std::string chosen = (elsewhere / "Repaired_shop.db").string();
  ASSERT_TRUE(f.OpenAndWait(db));
  f.ClickCheckBox(f.Group(kTablesGroupText));
  // Two queued answers: the first file choice, again.db, is in the same read-only folder; the
  // second is in a folder that can be written.
  f.platform.files.savePaths = {QString::fromStdString(f.data.File("again.db")),
                                QString::fromStdString(chosen)};
  f.frame->OnSave();
  ASSERT_TRUE(f.WaitIdle());
  // The first choice was that folder again: said, and asked once more.
  EXPECT_EQ(f.platform.files.suggestedSavePaths.size(), 2);
  EXPECT_TRUE(
      f.Messages().last().startsWith("The repaired database cannot be written to the folder of"));
  EXPECT_EQ(QueryRows(chosen, "SELECT count(*) FROM t1")[0][0], "2");
  // Nothing is written beside the source in the read-only folder.
  EXPECT_FALSE(std::filesystem::exists(f.data.File("Repaired_shop.db")));
}

TEST_F(RealEngineTest, AnIndexSavedAloneTakesItsTableWithIt) {
  const TreeItem i1 = Item(kIndexesGroupText, u" i1 ON t1");
  ASSERT_NE(i1, kNoItem);
  // Only the index is checked, not its table.
  f.ClickCheckBox(i1);
  f.frame->OnSave();
  ASSERT_TRUE(f.WaitIdle());
  const std::string repaired = f.data.File("Repaired_shop.db");
  // The saved file holds the index and the table it is built on, and nothing else.
  EXPECT_EQ(QueryRows(repaired, "SELECT type, name FROM sqlite_master ORDER BY name"),
            (std::vector<std::vector<std::string>>{{"index", "i1"}, {"table", "t1"}}));
  EXPECT_EQ(QueryRows(repaired, "SELECT count(*) FROM t1")[0][0], "50");
  EXPECT_TRUE(
      f.Lines().contains(QStringLiteral("Table t1 is saved with Index i1 ON t1, which needs it")))
      << f.Lines().join('\n').toStdString();
}

}  // namespace
}  // namespace korvel::testing
