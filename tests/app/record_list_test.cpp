// The record list's model: rows kept in the preview's scratch database and
// read back a window at a time, sorting and filtering as queries, columns
// and the filler column.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "app/record_area.h"
#include "app/record_store.h"
#include "tests/support/test_database.h"

namespace korvel::testing {
namespace {

using app::RecordListModel;
using app::RecordStore;
using app::StoredRow;

// Writes each UTF-16 code unit as its low byte then its high byte; é (0x00E9) becomes E9 00. A
// surrogate pair is written as two separate units.
RecordValue Utf16le(std::u16string_view text) {
  std::string bytes;
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return RecordValue::Text(bytes, TextForm::Utf16le);
}

// Values must be of the same kind to match.
bool SameValue(const RecordValue& a, const RecordValue& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case RecordValue::Kind::Null:
      return true;
    case RecordValue::Kind::Integer:
      return a.integer == b.integer;
    case RecordValue::Kind::Real:
      // Reals are compared bit for bit, so a NaN matches itself and 0.0 does not match -0.0.
      return std::memcmp(&a.real, &b.real, sizeof a.real) == 0;
    case RecordValue::Kind::Text:
      // Texts are compared through TextCharacters, not by their raw bytes.
      return TextCharacters(a) == TextCharacters(b);
    case RecordValue::Kind::Blob:
      return a.blob == b.blob;
  }
  // Reached only for a kind outside the listed enumerators.
  return false;
}

// Every kind of value comes back exactly, and shows as the grid shows it.
TEST(RecordStore, KeepsValuesExactlyAndShowsTheirDisplayTexts) {
  struct Case {
    RecordValue value;
    std::u16string shown;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // -9007199254740993 is one past 2^53 in size, so no double holds it exactly; it checks that
  // integers are not passed through a double. The -1e300 and NaN entries expect whatever
  // DisplayText gives, so the store must agree with it.
  const std::vector<Case> cases = {
      {RecordValue::Null(), u"NULL"},
      {RecordValue::Integer(-9007199254740993LL), u"-9007199254740993"},
      {RecordValue::Real(0.1), u"0.100000"},
      {RecordValue::Real(-1e300), DisplayText(RecordValue::Real(-1e300))},
      {RecordValue::Real(nan), DisplayText(RecordValue::Real(nan))},
      {RecordValue::Text(std::string("it's")), u"it''s"},
      {Utf16le(u"\u00e9t\u00e9"), u"\u00e9t\u00e9"},
      {RecordValue::Text(std::string("")), u""},
      {RecordValue::Blob(std::string("\0\x01\xff", 3)), u"< Blob Data >"},
  };
  RecordStore store;
  // One column for each case, 9 in all.
  store.SetColumnCount(static_cast<int>(cases.size()));
  std::vector<RecordValue> values;
  for (const Case& c : cases) values.push_back(c.value);
  store.AddValues(values);
  store.AddValues({RecordValue::Integer(7)});  // cut short by damage
  // Rows added as texts are kept as already-shown strings and flagged texts, so their quotes are
  // not doubled again.
  store.AddTexts({u"shown", u"as is''"});
  // Commit returns the number of rows written, here 3.
  EXPECT_EQ(store.Commit(), 3u);

  // Reading through a separate connection on the store's path shows that the rows are in the file
  // itself.
  app::StoreConnection db(store.Path());
  // Starts at 1, the first row added, and returns the three committed rows.
  const std::vector<StoredRow> rows = RecordStore::ReadRange(db.get(), 1, 3);
  ASSERT_EQ(rows.size(), 3u);
  ASSERT_EQ(rows[0].values.size(), cases.size());
  EXPECT_FALSE(rows[0].texts);
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_TRUE(SameValue(rows[0].values[i], cases[i].value)) << i;
    EXPECT_EQ(app::StoredDisplayText(rows[0], i), cases[i].shown) << i;
  }
  EXPECT_EQ(rows[1].values.size(), 1u);
  EXPECT_EQ(app::StoredDisplayText(rows[1], 0), u"7");
  EXPECT_EQ(app::StoredDisplayText(rows[1], 1), u"");  // missing, not NULL
  EXPECT_TRUE(rows[2].texts);
  EXPECT_EQ(app::StoredDisplayText(rows[2], 1), u"as is''");

  // One entry per requested id, in the order asked. Id 99 does not exist, so it yields a row with
  // no values instead of being dropped.
  const std::vector<StoredRow> picked = RecordStore::ReadRows(db.get(), {3, 1, 99});
  ASSERT_EQ(picked.size(), 3u);
  EXPECT_TRUE(picked[0].texts);
  EXPECT_EQ(picked[1].values.size(), cases.size());
  // Row 99 comes back empty, not NULL.
  EXPECT_TRUE(picked[2].values.empty());
}

// The store's file must exist while the store lives and be deleted when it is destroyed.
TEST(RecordStore, FileGoesWithTheStore) {
  std::string path;
  {
    RecordStore store;
    store.SetColumnCount(1);
    store.AddValues({RecordValue::Integer(1)});
    store.Commit();
    path = store.Path();
    EXPECT_TRUE(std::filesystem::exists(path));
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

// Only preview-named files carrying a process number that is not running are removed, and the
// return value counts them. The file with this process's number and the file with no number stay.
TEST(RecordStore, StoresLeftByAProgramNoLongerRunningAreRemoved) {
  TempDir folder;
  // The largest process number is never running; this process is.
  const std::string left = folder.File("korvel-preview-4194304-0-1.db");
  const std::string ours = folder.File("korvel-preview-" + std::to_string(::getpid()) + "-0-1.db");
  const std::string other = folder.File("korvel-preview-notes.db");
  // Each file gets one byte so that it exists.
  for (const std::string& p : {left, ours, other}) std::ofstream(p) << "x";
  EXPECT_EQ(RecordStore::RemoveAbandoned(folder.path().string()), 1);
  EXPECT_FALSE(std::filesystem::exists(left));
  EXPECT_TRUE(std::filesystem::exists(ours));
  EXPECT_TRUE(std::filesystem::exists(other));
}

// A model filled through a feed as the preview worker fills it.
struct FedModel {
  // Titles must be set before the feed is made. Flush commits the rows and processEvents lets the
  // model see them. MarkComplete declares that no more rows will come, which sorts wait for.
  explicit FedModel(int rows, QStringList titles = {"id", "name", "score"}) {
    model.SetColumns(titles);
    auto feed = model.NewFeed();
    for (int i = 1; i <= rows; ++i) Add(*feed, i);
    feed->Flush();
    QCoreApplication::processEvents();
    model.MarkComplete();
  }
  static void Add(app::RecordFeed& feed, int i) {
    // Scores repeat every 7 rows; every 5th name is NULL.
    feed.AddValues(
        {RecordValue::Integer(i),
         i % 5 == 0 ? RecordValue::Null() : RecordValue::Text("name " + std::to_string(i)),
         RecordValue::Real((i % 7) * 1.5)});
  }
  // The ids of the shown rows.
  std::vector<int> Ids() {
    std::vector<int> ids;
    // Walks RowCount, the full count, and not the view's fetched rowCount.
    for (uint64_t r = 0; r < model.RowCount(); ++r) ids.push_back(model.Cell(r, 0).toInt());
    return ids;
  }
  bool WaitOrder() {
    return QTest::qWaitFor([&] { return !model.OrderPending(); }, 10000);
  }
  RecordListModel model;
};

// Rows reach the model only after Flush and a pass of the event loop. Missing cells read empty,
// and an extra empty-titled filler column follows the data columns.
TEST(RecordList, RowsReachTheModelAsTheyAreCommittedAndShortRowsReadEmpty) {
  RecordListModel model;
  model.SetColumns({"a", "b"});
  auto feed = model.NewFeed();
  feed->AddTexts({u"1", u"x"});
  feed->AddTexts({u"2"});           // cut short by damage
  EXPECT_EQ(model.RowCount(), 0u);  // nothing committed yet
  // Nothing is visible before this pair of calls; after it, both rows are counted.
  feed->Flush();
  QCoreApplication::processEvents();
  feed->AddValues({RecordValue::Text(std::string("")), RecordValue::Text(std::string("z"))});
  // An empty value list still makes a row, with every cell empty.
  feed->AddValues({});
  feed->Flush();
  QCoreApplication::processEvents();
  ASSERT_EQ(model.RowCount(), 4u);
  EXPECT_EQ(model.rowCount(), 4);
  // Two columns plus the filler.
  EXPECT_EQ(model.columnCount(), 3);
  const char* expected[4][3] = {{"1", "x", ""}, {"2", "", ""}, {"", "z", ""}, {"", "", ""}};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(model.data(model.index(r, c), Qt::DisplayRole).toString(), QString(expected[r][c]))
          << r << "," << c;
    }
  }
  // A row past the end gives a null QString rather than failing.
  EXPECT_EQ(model.Cell(9, 0), QString());
  const std::string path = model.Store()->Path();
  // The feed is released before Clear, and Clear removes the store's file.
  feed.reset();
  model.Clear();
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(RecordList, TheViewLearnsOfRowsAStepAtATimeAndTheModelHoldsOnlyAFewBlocks) {
  FedModel f(20000);
  RecordListModel& m = f.model;
  EXPECT_EQ(m.RowCount(), 20000u);
  // RowCount is the full 20000 while rowCount grows one kFetchRows step per fetchMore.
  EXPECT_EQ(m.rowCount(), RecordListModel::kFetchRows);
  EXPECT_TRUE(m.canFetchMore({}));
  m.fetchMore({});
  EXPECT_EQ(m.rowCount(), 2 * RecordListModel::kFetchRows);
  while (m.canFetchMore({})) m.fetchMore({});
  EXPECT_EQ(m.rowCount(), 20000);
  // Reading every row keeps no more than the cache's blocks.
  for (int r = 0; r < 20000; r += 97) {
    // Sampling every 97th row across all 20000 moves through every block, testing that old blocks
    // are dropped.
    ASSERT_EQ(m.Cell(static_cast<uint64_t>(r), 0), QString::number(r + 1));
  }
  // Row 19998 holds id 19999.
  EXPECT_EQ(m.Cell(19998, 1), QStringLiteral("name 19999"));
  EXPECT_LE(m.CachedBlockCount(), RecordListModel::kCachedBlocks);
}

TEST(RecordList, SortsByAColumnBothWaysAndBack) {
  FedModel f(30);
  // The sort runs asynchronously, so OrderPending is true right after the request.
  f.model.SortBy(2, Qt::AscendingOrder);
  EXPECT_TRUE(f.model.OrderPending());
  ASSERT_TRUE(f.WaitOrder());
  std::vector<int> ids = f.Ids();
  ASSERT_EQ(ids.size(), 30u);
  // By score, equal scores in the order they arrived.
  EXPECT_EQ(std::vector<int>(ids.begin(), ids.begin() + 5), (std::vector<int>{7, 14, 21, 28, 1}));
  // Scores are (id % 7) * 1.5, so ids with score 0 (7, 14, 21, 28) come first in arrival order,
  // then id 1 with 1.5.
  for (size_t i = 1; i < ids.size(); ++i) {
    EXPECT_LE((ids[i - 1] % 7), (ids[i] % 7)) << i;
  }
  f.model.SortBy(1, Qt::DescendingOrder);
  ASSERT_TRUE(f.WaitOrder());
  ids = f.Ids();
  // Texts descend, NULLs last.
  EXPECT_EQ(f.model.Cell(0, 1), QStringLiteral("name 9"));
  // Names compare as text, so "name 9" is above "name 29". NULL cells, shown as "NULL", come last.
  EXPECT_EQ(f.model.Cell(29, 1), QStringLiteral("NULL"));
  // Column -1 drops the sort and restores arrival order.
  f.model.SortBy(-1, Qt::AscendingOrder);
  ASSERT_TRUE(f.WaitOrder());
  ids = f.Ids();
  for (int i = 0; i < 30; ++i) EXPECT_EQ(ids[static_cast<size_t>(i)], i + 1);
}

TEST(RecordList, ALargeSortShowsItsFirstRowsFirstAndThenTheWholeOrder) {
  FedModel f(20000);
  // OrderApplied must fire at least once by the time the order is done.
  QSignalSpy applied(&f.model, &RecordListModel::OrderApplied);
  f.model.SortBy(0, Qt::DescendingOrder);
  ASSERT_TRUE(f.WaitOrder());
  EXPECT_GE(applied.count(), 1);
  ASSERT_EQ(f.model.RowCount(), 20000u);
  // After a sort the view again knows of only the first step of rows.
  EXPECT_EQ(f.model.rowCount(), RecordListModel::kFetchRows);
  EXPECT_TRUE(f.model.canFetchMore({}));
  f.model.fetchMore({});
  // Across the end of the first rows the order goes on.
  const uint64_t edge = RecordListModel::kFetchRows;
  // Descending by id, row r holds id 20000 - r, and this holds on both sides of the first fetch
  // step.
  EXPECT_EQ(f.model.Cell(edge - 1, 0), QString::number(20000 - edge + 1));
  EXPECT_EQ(f.model.Cell(edge, 0), QString::number(20000 - edge));
  EXPECT_EQ(f.model.Cell(19999, 0), QStringLiteral("1"));
}

TEST(RecordList, FiltersMatchWhatTheCellsShowOrCompareNumbers) {
  struct Case {
    int column;
    const char* filter;
    std::vector<int> ids;
  };
  // Text filters match, without case, part of the shown text, so "NULL" finds NULL cells and "name
  // 1" finds 1 and 11 to 19 but not 10 or 15, which are NULL. A leading "=" wants the whole text,
  // and a leading comparison sign compares numbers.
  const std::vector<Case> cases = {
      {1, "name 1", {1, 11, 12, 13, 14, 16, 17, 18, 19}},
      {1, "NAME 2", {2, 21, 22, 23, 24}},
      {1, "NULL", {5, 10, 15, 20, 25}},
      {1, "=name 3", {3}},
      {2, "4.500000", {3, 10, 17, 24}},  // a real as the grid shows it
      {2, ">=7.5", {5, 6, 12, 13, 19, 20}},
      {0, "<3", {1, 2}},
      {0, "<>24", {}},  // checked below by count
      {1, "50%", {}},   // % is a character to look for, not a wildcard
      {1, "name_1", {}},
  };
  for (const Case& c : cases) {
    // A new model for each case, so filters never stack.
    FedModel f(25);
    f.model.SetFilter(c.column, QString::fromUtf8(c.filter));
    ASSERT_TRUE(f.WaitOrder());
    // All but id 24 is 24 rows, so only the count is checked.
    if (std::string(c.filter) == "<>24") {
      EXPECT_EQ(f.model.RowCount(), 24u);
      continue;
    }
    EXPECT_EQ(f.Ids(), c.ids) << c.filter;
  }
}

TEST(RecordList, FiltersCombineWithASortAndClearingThemShowsAllRows) {
  FedModel f(40);
  f.model.SetFilter(2, ">6");
  f.model.SetFilter(1, "name 3");
  f.model.SortBy(0, Qt::DescendingOrder);
  ASSERT_TRUE(f.WaitOrder());
  // A score over 6 means id % 7 of 5 or 6. Among the ids containing "name 3" up to 40, only 33 and
  // 34 pass, shown descending.
  EXPECT_EQ(f.Ids(), (std::vector<int>{34, 33}));
  // Clearing both filters keeps the descending sort, so row 0 is id 40.
  f.model.SetFilter(1, "");
  f.model.SetFilter(2, "");
  ASSERT_TRUE(f.WaitOrder());
  EXPECT_EQ(f.model.RowCount(), 40u);
  EXPECT_EQ(f.model.Cell(0, 0), QStringLiteral("40"));
}

TEST(RecordList, ASortAskedForWhileRowsArriveWaitsForTheirEnd) {
  RecordListModel model;
  model.SetColumns({"id", "name", "score"});
  auto feed = model.NewFeed();
  for (int i = 1; i <= 10; ++i) FedModel::Add(*feed, i);
  feed->Flush();
  QCoreApplication::processEvents();
  // Asked while the feed is still open.
  model.SortBy(0, Qt::DescendingOrder);
  for (int i = 11; i <= 20; ++i) FedModel::Add(*feed, i);
  feed->Flush();
  QTest::qWait(50);
  // The sort is still pending, and the rows keep arrival order until MarkComplete.
  EXPECT_TRUE(model.OrderPending());
  EXPECT_EQ(model.Cell(0, 0), QStringLiteral("1"));
  model.MarkComplete();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !model.OrderPending(); }, 10000));
  EXPECT_EQ(model.RowCount(), 20u);
  // The sort, once run, includes all 20 rows.
  EXPECT_EQ(model.Cell(0, 0), QStringLiteral("20"));
}

TEST(RecordList, RemovingAddedColumnsKeepsTheFillerColumn) {
  app::CDravintStatic area;
  area.AddColumn("id< P.K >");
  area.AddColumn("name");
  // Two added columns plus a filler with an empty title.
  EXPECT_EQ(area.Records().columnCount(), 3);
  EXPECT_EQ(area.Records().headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), QString());
  // Removing leaves only the filler; a second removal changes nothing.
  area.RemoveAddedColumns();
  EXPECT_EQ(area.Records().columnCount(), 1);
  EXPECT_EQ(area.Records().AddedColumnCount(), 0);
  area.RemoveAddedColumns();
  EXPECT_EQ(area.Records().columnCount(), 1);
}

// A newly shown area hides the record list and shows a read-only statement box.
TEST(RecordList, StartsHiddenWithTheStatementBoxShownAndReadOnly) {
  app::CDravintStatic area;
  area.show();
  EXPECT_FALSE(area.RecordList()->isVisible());
  EXPECT_TRUE(area.StatementBox()->isVisible());
  EXPECT_TRUE(area.StatementBox()->isReadOnly());
}

}  // namespace
}  // namespace korvel::testing
