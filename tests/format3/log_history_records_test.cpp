// Rows that only older page versions hold: the database file's pages under
// a write-ahead log, frames a later commit superseded, frames of a
// transaction that never committed, and what an unfinished transaction
// wrote over the pages whose originals a hot journal puts back. They are
// offered with the deleted records ("<table>_deleted", source "wal" or
// "journal"), each version once and never one that is a live row; the live
// tables stay exactly the committed state.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "output/repaired_writer.h"
#include "tests/support/format3_recovery.h"
#include "tests/support/open_database_file.h"
#include "tests/support/test_database.h"
#include "tests/support/typed_rows.h"

namespace korvel {
namespace {

using testing::Cell;
using testing::OpenDatabaseFile;
using Rows = std::vector<std::vector<Cell>>;

constexpr int kPageSize = 1024;

// A row as one exact text: storage class and value of every column.
std::string Key(const std::vector<Cell>& row) {
  std::string out;
  for (const Cell& c : row) {
    out += std::to_string(c.type) + ":";
    switch (c.type) {
      case SQLITE_INTEGER:
        out += std::to_string(c.integer);
        break;
      case SQLITE_FLOAT: {
        uint64_t bits;
        std::memcpy(&bits, &c.real, sizeof bits);
        out += std::to_string(bits);
        break;
      }
      case SQLITE_TEXT:
        out += testing::U8(c.text);
        break;
      case SQLITE_BLOB:
        out += c.blob;
        break;
      default:
        break;
    }
    out += "|";
  }
  return out;
}

std::multiset<std::string> Keys(const Rows& rows) {
  std::multiset<std::string> out;
  for (const auto& r : rows) out.insert(Key(r));
  return out;
}

// The rows of any of the states that are no rows of the last one, once each.
std::multiset<std::string> Superseded(const std::vector<Rows>& states, const Rows& last) {
  const std::multiset<std::string> live = Keys(last);
  std::set<std::string> gone;
  for (const Rows& state : states) {
    for (const auto& r : state) {
      if (live.count(Key(r)) == 0) gone.insert(Key(r));
    }
  }
  return {gone.begin(), gone.end()};
}

// The rows one side has more of than the other: empty when both are equal.
std::string Difference(const std::multiset<std::string>& actual,
                       const std::multiset<std::string>& expected) {
  std::string out;
  for (const std::string& row : actual) {
    if (actual.count(row) > expected.count(row)) out += "extra " + row + "\n";
  }
  for (const std::string& row : expected) {
    if (expected.count(row) > actual.count(row)) out += "missing " + row + "\n";
  }
  return out;
}

struct Recovered : testing::Format3Recovery {
  using Format3Recovery::Format3Recovery;
  std::string SaveAll() {
    host.answers.push_back(MessageAnswer::Yes);
    EXPECT_TRUE(Save());
    return MakeRepairedPath(host.settings.request.inputPath);
  }
};

struct TableCase {
  const char* table;
  const char* columns;  // the table's own columns, as selected
};

const TableCase kTables[] = {{"customers", "id, name, city, balance"}, {"tags", "label, weight"}};

const char* const kWalBase =
    "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
    "CREATE TABLE customers(id INTEGER PRIMARY KEY, name TEXT, city TEXT, balance REAL);"
    "CREATE TABLE tags(label TEXT, weight INTEGER);"
    "BEGIN;"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)"
    " INSERT INTO customers SELECT i, 'customer ' || i, 'city ' || (i % 17), i * 1.5 FROM n;"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200)"
    " INSERT INTO tags SELECT 'tag ' || i, i FROM n;"
    "COMMIT;"
    "PRAGMA wal_checkpoint(TRUNCATE);";

// Each its own transaction, only in the log: rows updated once and twice,
// deleted, inserted and then changed, in a table with a rowid column and
// one without.
const char* const kWalCommits[] = {
    "UPDATE customers SET city = 'moved', balance = -balance WHERE id % 6 = 0;",
    "DELETE FROM customers WHERE id BETWEEN 100 AND 130;",
    "INSERT INTO customers VALUES(1000, 'late customer', NULL, 0.25);",
    "UPDATE customers SET name = 'later customer', city = 'far' WHERE id = 1000 OR id = 12;",
    "UPDATE tags SET weight = weight + 1000 WHERE weight % 5 = 0;",
    "DELETE FROM tags WHERE weight % 7 = 0;",
};

// With secure delete on, the freed cells of the live pages are zeroed and
// only the log's versions hold the older rows; with it off, the carver
// also finds some of them in free blocks, and each still comes back once.
class WalHistory : public ::testing::TestWithParam<bool> {};

TEST_P(WalHistory, EveryOlderVersionComesBackOnceAndNoLiveRowAmongThem) {
  const bool secureDelete = GetParam();
  testing::TempDir dir;
  const std::string live = dir.File("live.db");
  OpenDatabaseFile db(
      live, kPageSize,
      std::string("PRAGMA secure_delete=") + (secureDelete ? "ON;" : "OFF;") + kWalBase);
  std::map<std::string, std::vector<Rows>> states;
  auto snapshot = [&] {
    for (const TableCase& t : kTables) {
      states[t.table].push_back(db.Query(std::string("SELECT ") + t.columns + " FROM " + t.table));
    }
  };
  snapshot();
  for (const char* commit : kWalCommits) {
    db.Run(std::string("BEGIN;") + commit + "COMMIT;");
    snapshot();
  }
  const std::string copy = dir.File("copy.db");
  db.CopyTo(copy);
  const uint64_t frames = db.WalFrames();

  Recovered r(copy);
  ASSERT_TRUE(r.detected.logs.walApplied);
  // The record list says where: "frame 12, offset 300, wal".
  size_t shownFromLog = 0;
  for (const auto& row : r.Preview(u"customers_deleted")) {
    if (row[0].find(", wal, ") != std::string::npos) {
      EXPECT_EQ(row[0].rfind("frame ", 0), 0u) << row[0];
      ++shownFromLog;
    }
  }
  EXPECT_GT(shownFromLog, 0u);
  const std::string repaired = r.SaveAll();
  for (const TableCase& t : kTables) {
    SCOPED_TRACE(t.table);
    const Rows& last = states[t.table].back();
    const std::string name = t.table;
    EXPECT_EQ(Difference(Keys(testing::ReadCells(
                             repaired, "SELECT " + std::string(t.columns) + " FROM " + name)),
                         Keys(last)),
              "");
    // The log's rows are exactly the older versions; what the carver finds
    // in the live pages' free space adds none of them a second time.
    std::multiset<std::string> fromLog, fromElsewhere;
    for (const auto& row :
         testing::ReadCells(repaired, "SELECT " + std::string(t.columns) + ", page, source FROM " +
                                          name + "_deleted")) {
      const std::string source = testing::U8(row.back().text);
      const std::vector<Cell> values(row.begin(), row.end() - 2);
      if (source == "wal") {
        // The frame, or 0 for the database file's own page under the log.
        EXPECT_LE(static_cast<uint64_t>(row[row.size() - 2].integer), frames);
        fromLog.insert(Key(values));
      } else {
        EXPECT_EQ(source, "freeblock");
        fromElsewhere.insert(Key(values));
      }
    }
    const std::multiset<std::string> expected = Superseded(states[t.table], last);
    if (secureDelete) {
      EXPECT_EQ(Difference(fromLog, expected), "");
    } else {
      for (const std::string& row : expected) {
        EXPECT_EQ(fromLog.count(row) + fromElsewhere.count(row), 1u) << row;
      }
      for (const std::string& row : fromLog) EXPECT_EQ(expected.count(row), 1u) << row;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(SecureDelete, WalHistory, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

// A row changed by a hair and deleted in one transaction: the log holds the
// row as it was, the free block the row as it went. The two differ only in
// the seventh decimal of a real, and both are offered.
TEST(WalHistoryValues, ARowFoundInFreeSpaceIsKeptBesideALogRowThatDiffersByAHair) {
  testing::TempDir dir;
  const std::string live = dir.File("live.db");
  OpenDatabaseFile db(live, kPageSize,
                      "PRAGMA secure_delete=OFF; PRAGMA journal_mode=WAL;"
                      "PRAGMA wal_autocheckpoint=0;"
                      "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, r REAL);"
                      "INSERT INTO t VALUES (1, 'kept', 5.5), (2, 'reading', 0.1234561),"
                      " (3, 'kept too', 6.5);");
  db.Run("BEGIN; UPDATE t SET r = 0.1234562 WHERE id = 2; DELETE FROM t WHERE id = 2; COMMIT;");
  const std::string copy = dir.File("copy.db");
  db.CopyTo(copy);

  Recovered r(copy);
  ASSERT_TRUE(r.detected.logs.walApplied);
  const std::string repaired = r.SaveAll();
  std::multiset<std::string> offered;
  for (const auto& row : testing::ReadCells(repaired, "SELECT name, r, source FROM t_deleted")) {
    offered.insert(testing::U8(row[0].text) + " " + std::to_string(row[1].real) + "/" +
                   (row[1].real == 0.1234561   ? "before"
                    : row[1].real == 0.1234562 ? "after"
                                               : "?") +
                   " " + testing::U8(row[2].text));
  }
  EXPECT_EQ(offered, (std::multiset<std::string>{"reading 0.123456/before wal",
                                                 "reading 0.123456/after freeblock"}));
}

// Scans the deleted table of `table`: the rows offered and their sources.
struct Offered {
  std::multiset<std::string> rows;
  std::set<std::string> sources;
};

Offered OfferedRows(const std::string& repaired, const std::string& table,
                    const std::string& columns) {
  Offered out;
  out.rows =
      Keys(testing::ReadCells(repaired, "SELECT " + columns + " FROM " + table + "_deleted"));
  for (const auto& row :
       testing::ReadCells(repaired, "SELECT DISTINCT source FROM " + table + "_deleted")) {
    out.sources.insert(testing::U8(row[0].text));
  }
  return out;
}

// A transaction whose pages a small cache pushed out before it finished:
// in WAL mode its frames follow the last commit; in rollback mode it wrote
// them over the file, and the hot journal holds their originals. Either
// way the committed state is recovered, and rows only that transaction
// wrote are offered apart, with the log they came from.
struct UnfinishedCase {
  const char* name;
  const char* mode;
  const char* source;
};

const UnfinishedCase kUnfinished[] = {
    {"Wal", "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;", "wal"},
    {"Journal", "PRAGMA journal_mode=DELETE;", "journal"}};

void PrintTo(const UnfinishedCase& c, std::ostream* os) { *os << c.name; }

class UnfinishedTransaction : public ::testing::TestWithParam<UnfinishedCase> {};

TEST_P(UnfinishedTransaction, ItsRowsAreOfferedApartFromTheCommittedOnes) {
  const UnfinishedCase& c = GetParam();
  testing::TempDir dir;
  const std::string live = dir.File("live.db");
  OpenDatabaseFile db(
      live, kPageSize,
      std::string(c.mode) +
          "CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT, n INTEGER);"
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)"
          " INSERT INTO notes SELECT i, printf('note %05d', i), i * 3 FROM n;"
          "PRAGMA wal_checkpoint(TRUNCATE);");
  const Rows committed = db.Query("SELECT id, body, n FROM notes");
  // The pages go out at any moment: a version may hold the rows of either
  // state the transaction passes through.
  db.Run(
      "PRAGMA cache_size=5; BEGIN;"
      "UPDATE notes SET body = 'changed ' || id, n = -n WHERE id % 2 = 0;");
  const Rows updated = db.Query("SELECT id, body, n FROM notes");
  db.Run(
      "DELETE FROM notes WHERE id % 7 = 0;"
      "WITH RECURSIVE n(i) AS (SELECT 5000 UNION ALL SELECT i + 1 FROM n WHERE i < 6000)"
      " INSERT INTO notes SELECT i, 'new ' || i, 0 FROM n;");
  const Rows unfinished = db.Query("SELECT id, body, n FROM notes");
  const std::string copy = dir.File("copy.db");
  db.CopyTo(copy);
  db.Run("ROLLBACK;");

  Recovered r(copy);
  const std::string repaired = r.SaveAll();
  EXPECT_EQ(Difference(Keys(testing::ReadCells(repaired, "SELECT id, body, n FROM notes")),
                       Keys(committed)),
            "");
  const Offered offered = OfferedRows(repaired, "notes", "id, body, n");
  EXPECT_EQ(offered.sources, std::set<std::string>{c.source});
  // Only rows of the unfinished states, none of them committed, each once;
  // with a small cache most of the last state's pages were written out.
  const std::multiset<std::string> only = Superseded({updated, unfinished}, committed);
  EXPECT_GT(offered.rows.size(), Superseded({unfinished}, committed).size() / 2);
  std::set<std::string> once;
  for (const std::string& row : offered.rows) {
    EXPECT_EQ(only.count(row), 1u) << row;
    EXPECT_TRUE(once.insert(row).second) << row;
  }
}

INSTANTIATE_TEST_SUITE_P(Logs, UnfinishedTransaction, ::testing::ValuesIn(kUnfinished),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvel
