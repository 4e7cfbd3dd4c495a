// The record grid in the window on the real engine: sorting by a click on a
// title, the filter boxes, copying, exporting, the value pane, and rows
// fetched as the view scrolls.

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScrollBar>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/engine_factory.h"
#include "tests/app/frame_fixture.h"

namespace korvel::testing {
namespace {

// Number of rows the fixture inserts; scores are taken modulo this count, so they run from 0.1 to
// 5999.1.
constexpr int kRows = 6000;

std::string Real17(double v) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.17g", v);
  return buffer;
}

// Mirrors the SQL score expression. Id 1 gives 37.1 and id 6000 gives 0.1. Because 37 shares no
// factor with 6000, each id gets a different score.
double Score(int id) { return (id * 37) % kRows + 0.1; }

class RecordGridTest : public ::testing::Test {
 protected:
  RecordGridTest() : f(&app::MakeEngine) {}

  void SetUp() override {
    // The whole fixture is skipped when app::MakeEngine(2) yields nothing, so no test below runs
    // without that engine.
    if (!app::MakeEngine(2)) GTEST_SKIP() << "the format-3 engine is not part of this build";
    path = f.data.File("grid.db");
    // Row 1's name is written as 'O''Brien' because SQL doubles a quote inside a literal; it is
    // stored as O'Brien. Even ids get the 3-byte blob and odd ids a NULL pic.
    MakeDatabase(path,
                 "CREATE TABLE m (id INTEGER PRIMARY KEY, name TEXT, score REAL, pic BLOB);"
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                     std::to_string(kRows) +
                     ") INSERT INTO m SELECT i, CASE WHEN i = 1 THEN 'O''Brien' ELSE 'name ' || i "
                     "END, (i * 37) % " +
                     std::to_string(kRows) +
                     " + 0.1, CASE WHEN i % 2 = 0 THEN x'00FF10' END FROM n;",
                 4096);
    ASSERT_TRUE(f.OpenAndWait(path));
    const TreeItem m = f.Child(f.Group(kTablesGroupText), u" m ");
    ASSERT_NE(m, kNoItem);
    // Every test starts from a preview that already counts all 6000 rows, even though the view has
    // fetched only part of them.
    ASSERT_TRUE(f.Preview(m));
    ASSERT_EQ(Rows().RowCount(), static_cast<uint64_t>(kRows));
  }

  app::CDravintStatic& Area() { return *f.frame->RecordArea(); }
  app::RecordListModel& Rows() { return Area().Records(); }
  QTableView& List() { return *Area().RecordList(); }
  // Sorting and filtering finish asynchronously, so each request is followed by this wait, which
  // is bounded at 20 s.
  bool WaitOrder() {
    return WaitFor([&] { return !Rows().OrderPending(); }, 20000);
  }
  // The click lands 10 px inside the section's left edge. Its height is half of QHeaderView's own
  // size hint, not FilterHeader's, so it hits the title strip.
  void ClickTitle(int column) {
    app::FilterHeader* header = Area().Header();
    const QPoint at(header->sectionViewportPosition(column) + 10,
                    header->QHeaderView::sizeHint().height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
  }
  // The selection is cleared first, so each call replaces the previous one rather than adding to
  // it.
  void Select(std::initializer_list<std::pair<int, int>> cells) {
    QItemSelectionModel* selection = List().selectionModel();
    selection->clearSelection();
    for (const auto& [row, column] : cells) {
      selection->select(Rows().index(row, column), QItemSelectionModel::Select);
    }
  }
  // Replaces the path chooser so no dialog opens, then triggers the context action by position: 3
  // for CSV, 4 for JSON, and 5 for any other format. This depends on the order of ContextActions.
  std::string ExportTo(app::ExportFormat format, const char* name) {
    const std::string file = f.data.File(name);
    Area().SetExportPathChooser([file](app::ExportFormat) { return QString::fromStdString(file); });
    const QList<QAction*> actions = Area().ContextActions();
    const int at = format == app::ExportFormat::Csv ? 3 : format == app::ExportFormat::Json ? 4 : 5;
    actions[at]->trigger();
    return file;
  }

  FrameFixture f;
  std::string path;
};

TEST_F(RecordGridTest, AClickOnATitleSortsUpThenDownThenBackToFileOrder) {
  ClickTitle(2);
  ASSERT_TRUE(WaitOrder());
  EXPECT_EQ(Rows().SortColumn(), 2);
  EXPECT_EQ(Area().Header()->sortIndicatorSection(), 2);
  // The smallest score, 0.1, is row 6000's.
  EXPECT_EQ(Rows().Cell(0, 0), QStringLiteral("6000"));
  // The grid shows a real with six decimals, unlike the copy, export and value pane texts.
  EXPECT_EQ(Rows().Cell(0, 2), QStringLiteral("0.100000"));
  // Strict ordering holds because every score is distinct.
  for (uint64_t r = 1; r < 50; ++r) {
    EXPECT_LT(Rows().Cell(r - 1, 2).toDouble(), Rows().Cell(r, 2).toDouble()) << r;
  }
  ClickTitle(2);
  ASSERT_TRUE(WaitOrder());
  EXPECT_EQ(Rows().SortOrder(), Qt::DescendingOrder);
  // 5999.1 is the largest score.
  EXPECT_EQ(Rows().Cell(0, 2), QStringLiteral("5999.100000"));
  ClickTitle(2);
  ASSERT_TRUE(WaitOrder());
  // The third click clears the sort: no sort column, file order again, and the row count is
  // untouched.
  EXPECT_EQ(Rows().SortColumn(), -1);
  EXPECT_EQ(Rows().Cell(0, 0), QStringLiteral("1"));
  EXPECT_EQ(Rows().RowCount(), static_cast<uint64_t>(kRows));
}

TEST_F(RecordGridTest, TheFilterBoxUnderATitleFiltersOnEnterAndClearingItShowsAll) {
  QLineEdit* box = Area().Header()->Box(1);
  ASSERT_NE(box, nullptr);
  // There is one box per table column (id, name, score, pic).
  EXPECT_EQ(Area().Header()->FilterCount(), 4);
  // Typing alone does not filter; Return applies it. Among 6000 names, only 599 and 5990 to 5999
  // contain "name 599".
  QTest::keyClicks(box, "name 599");
  QTest::keyClick(box, Qt::Key_Return);
  ASSERT_TRUE(WaitOrder());
  // name 599 and name 5990 to 5999.
  ASSERT_EQ(Rows().RowCount(), 11u);
  EXPECT_EQ(Rows().Cell(0, 1), QStringLiteral("name 599"));
  // The filtered rows stay in id order, so the last of the 11 is name 5999.
  EXPECT_EQ(Rows().Cell(10, 1), QStringLiteral("name 5999"));

  // A leading "<" makes the score box compare numbers, and this filter narrows the name filter
  // already applied.
  QLineEdit* score = Area().Header()->Box(2);
  QTest::keyClicks(score, "<100");
  QTest::keyClick(score, Qt::Key_Return);
  ASSERT_TRUE(WaitOrder());
  // Of those, the ones whose score is below 100: (i * 37) % 6000 < 100.
  int expected = 0;
  for (int i : {599, 5990, 5991, 5992, 5993, 5994, 5995, 5996, 5997, 5998, 5999}) {
    if (Score(i) < 100) ++expected;
  }
  EXPECT_EQ(Rows().RowCount(), static_cast<uint64_t>(expected));

  box->clear();
  score->clear();
  // After the boxes are emptied, ApplyFilters runs the empty filters and brings back all rows.
  Area().Header()->ApplyFilters();
  ASSERT_TRUE(WaitOrder());
  EXPECT_EQ(Rows().RowCount(), static_cast<uint64_t>(kRows));
}

TEST_F(RecordGridTest, CopyGivesTheSelectedValuesAsTabSeparatedText) {
  Select({{0, 1}, {0, 2}, {1, 1}});
  // With true the first line holds the column titles. Row 1 selected only its name, so its score
  // cell is empty and the line ends "name 2\t". The name is copied unquoted as O'Brien, and the
  // same text goes to the clipboard.
  const QString text = Area().CopySelection(true);
  // A real as the shortest text that reads back exactly.
  const QString expected = QStringLiteral("name\tscore\nO'Brien\t37.1\nname 2\t\n");
  EXPECT_EQ(text, expected);
  EXPECT_EQ(QApplication::clipboard()->text(), expected);

  // Ctrl+C on the list, a blob as hex.
  Select({{1, 3}});
  List().setFocus();
  QTest::keyClick(&List(), Qt::Key_C, Qt::ControlModifier);
  // Ctrl+C writes no title line, and the blob is written as an SQL hex literal.
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("x'00FF10'\n"));

  // Select all takes the rows the view has not fetched yet.
  ASSERT_LT(Rows().rowCount(), kRows);
  List().selectAll();
  // With false there is no title line, so exactly 6000 lines are expected. The last is id 6000,
  // which is even and so has the blob.
  const QStringList lines = Area().CopySelection(false).split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), kRows);
  EXPECT_EQ(lines.last(), QStringLiteral("6000\tname 6000\t0.1\tx'00FF10'"));
}

TEST_F(RecordGridTest, ExportWritesTheShownRowsInTheirSortAsCsvJsonAndSql) {
  // Filtered and sorted: what is shown is what is written.
  Rows().SetFilter(1, "name 10");
  Rows().SetFilter(0, "<110");
  Rows().SortBy(0, Qt::DescendingOrder);
  ASSERT_TRUE(WaitOrder());
  ASSERT_EQ(Rows().RowCount(), 11u);  // 109 down to 100, then 10
  QFile csv(QString::fromStdString(ExportTo(app::ExportFormat::Csv, "shown.csv")));
  ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
  // CSV rows end in CRLF; 12 lines are the title plus the 11 shown rows.
  const QStringList lines = QString::fromUtf8(csv.readAll()).split("\r\n", Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 12);
  EXPECT_EQ(lines[0], QStringLiteral("id,name,score,pic"));
  // Reals are written with 17 significant digits. Id 109 is odd, so its pic field is empty, while
  // id 108 carries the hex blob.
  EXPECT_EQ(lines[1],
            QStringLiteral("109,name 109,%1,").arg(QString::fromStdString(Real17(Score(109)))));
  EXPECT_EQ(
      lines[2],
      QStringLiteral("108,name 108,%1,x'00FF10'").arg(QString::fromStdString(Real17(Score(108)))));
  // The output pane's last line reports the number of rows written.
  EXPECT_TRUE(f.Lines().last().startsWith(QStringLiteral("Exported 11 rows of m to ")));

  QFile json(QString::fromStdString(ExportTo(app::ExportFormat::Json, "shown.json")));
  ASSERT_TRUE(json.open(QIODevice::ReadOnly));
  // The array keeps the sorted order, so index 10 is id 10 and index 0 is id 109, whose pic is
  // null.
  const QJsonArray array = QJsonDocument::fromJson(json.readAll()).array();
  ASSERT_EQ(array.size(), 11);
  EXPECT_EQ(array[10].toObject()["id"].toInt(), 10);
  EXPECT_DOUBLE_EQ(array[10].toObject()["score"].toDouble(), Score(10));
  EXPECT_TRUE(array[0].toObject()["pic"].isNull());

  // The SQL statements rebuild exactly the rows shown.
  Rows().SetFilter(1, "");
  Rows().SetFilter(0, "");
  // Filters and sort are cleared first, so the SQL export covers all 6000 rows in file order.
  Rows().SortBy(-1, Qt::AscendingOrder);
  ASSERT_TRUE(WaitOrder());
  const std::string sql = ExportTo(app::ExportFormat::Sql, "all.sql");
  std::ifstream in(sql);
  const std::string statements((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
  const std::string copy = f.data.File("copy.db");
  // The statements are replayed into a new table with the same columns. quote() then compares the
  // exact stored real and blob text of both databases.
  MakeDatabase(copy, "CREATE TABLE m (id INTEGER PRIMARY KEY, name TEXT, score REAL, pic BLOB);" +
                         statements);
  const char* query = "SELECT id, name, quote(score), quote(pic) FROM m ORDER BY id";
  EXPECT_EQ(QueryRows(copy, query), QueryRows(path, query));
}

TEST_F(RecordGridTest, TheValuePaneShowsTheCurrentCellExactly) {
  app::ValuePane* pane = Area().Values();
  List().setCurrentIndex(Rows().index(0, 1));
  EXPECT_EQ(Rows().Cell(0, 1), QStringLiteral("O''Brien"));  // as the grid shows it
  // The pane shows the stored text, with the quote not doubled.
  EXPECT_EQ(pane->Body(), QStringLiteral("O'Brien"));
  // O'Brien is 7 characters.
  EXPECT_EQ(pane->Summary(), QStringLiteral("TEXT, 7 characters"));
  List().setCurrentIndex(Rows().index(0, 2));
  // Where the grid rounds to six decimals, the pane shows the 17-digit form.
  EXPECT_EQ(Rows().Cell(0, 2), QStringLiteral("37.100000"));
  EXPECT_EQ(pane->Body(), QString::fromStdString(Real17(37.1)));
  EXPECT_EQ(pane->Summary(), QStringLiteral("REAL"));
  List().setCurrentIndex(Rows().index(1, 3));
  // The grid shows a placeholder for blobs; the pane gives the size and a hex dump starting at
  // offset 00000000 with lowercase bytes.
  EXPECT_EQ(Rows().Cell(1, 3), QStringLiteral("< Blob Data >"));
  EXPECT_EQ(pane->Summary(), QStringLiteral("BLOB, 3 bytes"));
  EXPECT_TRUE(pane->Body().startsWith(QStringLiteral("00000000  00 ff 10")))
      << pane->Body().toStdString();
  // Row 0 is id 1, which is odd, so its pic is NULL.
  List().setCurrentIndex(Rows().index(0, 3));
  EXPECT_EQ(pane->Body(), QStringLiteral("NULL"));
}

TEST_F(RecordGridTest, ScrollingDownFetchesRowsAStepAtATime) {
  // Right after the preview the view has been told of only one fetch step of rows.
  EXPECT_EQ(Rows().rowCount(), app::RecordListModel::kFetchRows);
  EXPECT_TRUE(Rows().canFetchMore({}));
  // The first scroll only proves that one more step arrives. The second scroll and wait require
  // the full 6000, and the last row must read "name 6000".
  List().scrollToBottom();
  ASSERT_TRUE(WaitFor([&] { return Rows().rowCount() > app::RecordListModel::kFetchRows; }, 5000));
  List().scrollToBottom();
  ASSERT_TRUE(WaitFor([&] { return Rows().rowCount() == kRows; }, 5000));
  EXPECT_EQ(Rows().data(Rows().index(kRows - 1, 1), Qt::DisplayRole).toString(),
            QStringLiteral("name 6000"));
  // Even after every row has been read, the model keeps no more than kCachedBlocks blocks in
  // memory.
  EXPECT_LE(Rows().CachedBlockCount(), app::RecordListModel::kCachedBlocks);
}

}  // namespace
}  // namespace korvel::testing
