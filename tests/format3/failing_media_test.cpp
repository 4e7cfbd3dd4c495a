// Failing media: a read error on a page, or a file that shrinks while it is
// open, ends neither the scan nor the process. The pages that cannot be read
// are named as damaged pages, and every table on the readable pages comes
// back exactly.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/unreadable_pages.h"
#include "output/repaired_writer.h"
#include "tests/support/failing_reads.h"
#include "tests/support/format3_recovery.h"
#include "tests/support/test_database.h"
#include "tests/support/typed_rows.h"

namespace korvel {
namespace {

using testing::ReadCells;

constexpr uint64_t kPageSize = 1024;

// Two small tables on the first pages, then a large one behind them.
const char* const kTables =
    "CREATE TABLE a(id INTEGER PRIMARY KEY, t TEXT);"
    "CREATE TABLE c(id INTEGER PRIMARY KEY, x INTEGER);"
    "CREATE TABLE b(id INTEGER PRIMARY KEY, t TEXT);"
    "BEGIN;"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20)"
    " INSERT INTO a SELECT i, 'a-' || i FROM n;"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30)"
    " INSERT INTO c SELECT i, i * 11 FROM n;"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)"
    " INSERT INTO b SELECT i, printf('b-row-%06d', i) FROM n;"
    "COMMIT;";

std::vector<std::u16string> LinesStartingWith(const testing::RecordingHost& host,
                                              const std::u16string& start) {
  std::vector<std::u16string> found;
  for (const std::u16string& line : host.lines) {
    if (line.rfind(start, 0) == 0) found.push_back(line);
  }
  return found;
}

void ExpectSameRows(const std::string& original, const std::string& repaired,
                    const std::string& table) {
  SCOPED_TRACE(table);
  const std::string query = "SELECT * FROM " + table + " ORDER BY rowid";
  const auto expected = ReadCells(original, query);
  const auto actual = ReadCells(repaired, query);
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(actual[i], expected[i]) << "row " << i;
}

// Every row of b that came back is the original row of its id.
void ExpectOnlyOriginalRowsOfB(const std::string& original, const std::string& repaired,
                               size_t atLeast) {
  const auto expected = ReadCells(original, "SELECT id, t FROM b ORDER BY id");
  const auto actual = ReadCells(repaired, "SELECT id, t FROM b ORDER BY id");
  EXPECT_GE(actual.size(), atLeast);
  EXPECT_LT(actual.size(), expected.size());
  for (const auto& row : actual) {
    const int64_t id = row[0].integer;
    ASSERT_GE(id, 1);
    ASSERT_LE(id, static_cast<int64_t>(expected.size()));
    EXPECT_EQ(row, expected[static_cast<size_t>(id - 1)]) << "id " << id;
  }
}

TEST(FailingMedia, APageWithAReadErrorIsNamedAndTheRestIsRecovered) {
  testing::TempDir dir;
  const std::string path = dir.File("bad-sector.db");
  testing::MakeDatabase(path, kTables, kPageSize);
  const std::string original = dir.File("original.db");
  testing::WriteBytes(original, testing::ReadBytes(path));
  const int64_t at = testing::FindInFile(path, "b-row-001500");
  ASSERT_GT(at, 0);
  const uint64_t page = static_cast<uint64_t>(at) / kPageSize + 1;

  testing::FailingReads faults({{static_cast<uint64_t>(at), 1}});
  testing::Format3Recovery recovery(path);
  EXPECT_EQ(recovery.outcome, ScanOutcome::CompletedWithDamage);
  const std::u16string pageText = Utf8ToUtf16(std::to_string(page));
  EXPECT_EQ(LinesStartingWith(recovery.host, u"Pages that could not be read: "),
            std::vector<std::u16string>{u"Pages that could not be read: " + pageText});
  bool named = false;
  for (const DamageReport& d : recovery.host.damage) {
    named = named || (d.kind == DamageKind::UnreadablePage && d.page == page);
  }
  EXPECT_TRUE(named);

  recovery.host.messages.clear();
  ASSERT_TRUE(recovery.Save());
  const std::string repaired = MakeRepairedPath(path);
  ExpectSameRows(original, repaired, "a");
  ExpectSameRows(original, repaired, "c");
  ExpectOnlyOriginalRowsOfB(original, repaired, 3000 - 100);
}

TEST(FailingMedia, AFileThatShrinksWhileOpenLosesOnlyThePagesItNoLongerHolds) {
  testing::TempDir dir;
  const std::string path = dir.File("shrinking.db");
  testing::MakeDatabase(path, kTables, kPageSize);
  const std::string original = dir.File("original.db");
  testing::WriteBytes(original, testing::ReadBytes(path));
  const uint64_t pages = testing::ReadBytes(path).size() / kPageSize;
  const uint64_t keep = pages * 6 / 10;

  testing::RecordingHost host;
  ScanRequest& s = host.settings.request;
  s.inputPath = path;
  ApplyDetection(DetectDatabaseFile(path), s);
  OpenDatabase database;
  {
    // The file is cut right after the scan opened it.
    testing::FailingReads shrink({}, path, keep * kPageSize);
    const ScanOutcome outcome = RunScanWorker(
        host,
        [](int version) -> std::unique_ptr<sqlite_base> {
          return version == 2 ? std::make_unique<sqlite_ver3>() : nullptr;
        },
        s, database);
    EXPECT_EQ(outcome, ScanOutcome::CompletedWithDamage);
  }
  const std::u16string lost = Utf8ToUtf16(std::to_string(keep + 1) + "-" + std::to_string(pages));
  EXPECT_EQ(LinesStartingWith(host, u"Pages that could not be read: "),
            std::vector<std::u16string>{u"Pages that could not be read: " + lost});
  host.tree.SetCheck(host.tree.GetRootItem(), 1);
  host.messages.clear();
  ASSERT_TRUE(database.engine->SaveRecovered(path));
  const std::string repaired = MakeRepairedPath(path);
  ExpectSameRows(original, repaired, "a");
  ExpectSameRows(original, repaired, "c");
  ExpectOnlyOriginalRowsOfB(original, repaired, 1000);
}

TEST(UnreadablePages, RangesBecomePagesCountedFromTheHeaderPosition) {
  // Pages of 1024 bytes from position 100: page 1 is [100, 1124).
  EXPECT_EQ(UnreadablePages({{0, 100}}, 100, 1024, 10), std::vector<uint64_t>{});
  EXPECT_EQ(UnreadablePages({{1123, 2}, {5000, 100}, {5220, 1}}, 100, 1024, 10),
            (std::vector<uint64_t>{1, 2, 5, 6}));
  EXPECT_EQ(UnreadablePages({{9000, 100000}}, 100, 1024, 10), (std::vector<uint64_t>{9, 10}));
  EXPECT_EQ(PageRunsText({1, 2, 3, 5, 7, 8}), u"1-3, 5, 7-8");
}

TEST(UnreadablePages, TheDamageSummaryCountsThemApartFromRecords) {
  DamageTally tally;
  tally.Add({DamageKind::UnreadablePage, 7, kNoCell, {}, {}});
  tally.Add({DamageKind::UnreadablePage, 8, kNoCell, {}, {}});
  tally.Add({DamageKind::UnreadableCell, 9, 0, u"notes", {}});
  EXPECT_EQ(tally.Summary(),
            u"2 pages could not be read, 1 damaged record in notes; see the output pane");
  EXPECT_EQ(DamageLine({DamageKind::UnreadablePage, 7, kNoCell, {}, {}}),
            u"Page could not be read: page 7");
}

}  // namespace
}  // namespace korvel
