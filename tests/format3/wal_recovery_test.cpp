// Databases in WAL mode read with their write-ahead log, and databases left
// with a hot rollback journal: the recovery comes back with the last
// committed state, row for row, as the library itself would read it. The
// files are copied while the connection that wrote them is still open, so
// the log still holds what was not checkpointed (or the journal what an
// unfinished transaction overwrote).

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/database_detection.h"
#include "core/scan_worker.h"
#include "core/text_codec.h"
#include "core/wal_file.h"
#include "format3/sqlite_ver3.h"
#include "output/repaired_writer.h"
#include "tests/support/open_database_file.h"
#include "tests/support/recording_host.h"
#include "tests/support/test_database.h"
#include "tests/support/typed_rows.h"

namespace korvel {
namespace {

using testing::Cell;
using Rows = std::vector<std::vector<Cell>>;
using Tables = std::map<std::string, Rows>;

constexpr int kPageSize = 1024;

using testing::OpenDatabaseFile;

// The committed rows of the tables, as another connection sees them.
Tables Snapshot(const std::string& path, const std::vector<std::string>& tables) {
  Tables out;
  for (const std::string& t : tables) {
    out[t] = testing::ReadCells(path, "SELECT * FROM " + t + " ORDER BY rowid");
  }
  return out;
}

struct Recovered {
  DetectionResult detected;
  testing::RecordingHost host;
  OpenDatabase database;
  ScanOutcome outcome = ScanOutcome::NoReader;
  std::string repaired;
};

std::unique_ptr<Recovered> Recover(const std::string& path, const LogChoice& choice = {}) {
  auto r = std::make_unique<Recovered>();
  r->detected = DetectDatabaseFile(path, {}, choice);
  ScanRequest& s = r->host.settings.request;
  s.inputPath = path;
  ApplyDetection(r->detected, s);
  r->outcome = RunScanWorker(
      r->host,
      [](int version) -> std::unique_ptr<sqlite_base> {
        return version == 2 ? std::make_unique<sqlite_ver3>() : nullptr;
      },
      s, r->database);
  if (!r->database.engine) return r;
  r->host.tree.SetCheck(r->host.tree.GetRootItem(), 1);
  r->host.messages.clear();
  EXPECT_TRUE(r->database.engine->SaveRecovered(path));
  r->repaired = MakeRepairedPath(path);
  return r;
}

void ExpectTables(const std::string& repaired, const Tables& expected) {
  for (const auto& [table, rows] : expected) {
    SCOPED_TRACE(table);
    const Rows actual = testing::ReadCells(repaired, "SELECT * FROM " + table + " ORDER BY rowid");
    ASSERT_EQ(actual.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(actual[i], rows[i]) << "row " << i;
  }
}

bool HasLineStartingWith(const testing::RecordingHost& host, const std::u16string& start) {
  for (const std::u16string& line : host.lines) {
    if (line.rfind(start, 0) == 0) return true;
  }
  return false;
}

const char* const kCheckpointed =
    "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
    "CREATE TABLE customers(id INTEGER PRIMARY KEY, name TEXT, city TEXT, balance REAL);"
    "CREATE TABLE orders(id INTEGER PRIMARY KEY, customer INTEGER, item TEXT, qty INTEGER);"
    "CREATE INDEX orders_customer ON orders(customer);"
    "BEGIN;"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)"
    " INSERT INTO customers SELECT i, 'customer ' || i, 'city ' || (i % 17), i * 1.5 FROM n;"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000)"
    " INSERT INTO orders SELECT i, i % 300 + 1, 'item ' || i, i % 9 FROM n;"
    "COMMIT;"
    "PRAGMA wal_checkpoint(TRUNCATE);";

// Each a transaction of its own, only in the log.
const char* const kLater[] = {
    "WITH RECURSIVE n(i) AS (SELECT 1001 UNION ALL SELECT i + 1 FROM n WHERE i < 1258)"
    " INSERT INTO orders SELECT i, i % 300 + 1, 'late item ' || i, i % 5 FROM n;",
    "UPDATE customers SET city = 'moved', balance = -balance WHERE id % 6 = 0;",
    "DELETE FROM orders WHERE id % 10 = 3;",
    "CREATE TABLE audit(id INTEGER PRIMARY KEY, what TEXT, payload BLOB);"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)"
    " INSERT INTO audit SELECT i, 'event ' || i, zeroblob(i % 40) FROM n;",
    "DELETE FROM customers WHERE id BETWEEN 100 AND 130;"
    "INSERT INTO customers VALUES(1000, 'late customer', NULL, 0.25);",
};

const std::vector<std::string> kTables = {"customers", "orders", "audit"};

// The database after kCheckpointed and the first `transactions` of kLater.
struct WalCase {
  testing::TempDir dir;
  std::string live = dir.File("live.db");
  std::unique_ptr<OpenDatabaseFile> db;
  WalCase() { db = std::make_unique<OpenDatabaseFile>(live, kPageSize, kCheckpointed); }
  void Apply(size_t first, size_t end) {
    for (size_t i = first; i < end; ++i) db->Run(std::string("BEGIN;") + kLater[i] + "COMMIT;");
  }
  Tables Now(const std::vector<std::string>& tables) const { return Snapshot(live, tables); }
};

TEST(WalRecovery, InsertsUpdatesDeletesAndANewTableOnlyInTheLogComeBackExactly) {
  WalCase c;
  c.Apply(0, std::size(kLater));
  const Tables expected = c.Now(kTables);
  const std::string copy = c.dir.File("copy.db");
  c.db->CopyTo(copy);
  ASSERT_GT(testing::ReadBytes(copy + "-wal").size(), 0u);

  auto r = Recover(copy);
  EXPECT_EQ(r->outcome, ScanOutcome::Completed);
  EXPECT_TRUE(r->detected.logs.walApplied);
  EXPECT_EQ(r->detected.logs.walCommits, std::size(kLater));
  EXPECT_EQ(r->detected.logs.walFramesApplied, c.db->WalFrames());
  EXPECT_TRUE(HasLineStartingWith(r->host, u"Write-ahead log: " +
                                               Utf8ToUtf16(std::to_string(c.db->WalFrames())) +
                                               u" frames applied, 5 commits, "));
  ExpectTables(r->repaired, expected);
  // Only read: the copies keep their bytes.
  EXPECT_EQ(testing::ReadBytes(copy + "-wal").size(),
            kWalHeaderSize + c.db->WalFrames() * (kWalFrameHeaderSize + kPageSize));
}

TEST(WalRecovery, WithoutTheLogTheFileAloneIsRead) {
  WalCase c;
  const Tables checkpointed = c.Now({"customers", "orders"});
  c.Apply(0, std::size(kLater));
  const std::string copy = c.dir.File("copy.db");
  c.db->CopyTo(copy);
  auto r = Recover(copy, LogChoice{false, true});
  EXPECT_FALSE(r->detected.logs.walApplied);
  EXPECT_TRUE(HasLineStartingWith(r->host, u"Write-ahead log found but not applied: left unread"));
  ExpectTables(r->repaired, checkpointed);
  EXPECT_TRUE(
      testing::QueryRows(r->repaired, "SELECT name FROM sqlite_master WHERE name='audit'").empty());
}

// The damage of the log, what it leaves out and the state that is left.
struct TailCase {
  const char* name;
  // Damages the copied log; frames: the frames of the first three
  // transactions, then those of all five.
  void (*damage)(const std::string& wal, uint64_t framesAfterThree, uint64_t allFrames);
  bool expectThreeOnly;  // else all five transactions
};

uint64_t FrameAt(uint64_t frame) {
  return kWalHeaderSize + (frame - 1) * (kWalFrameHeaderSize + kPageSize);
}

const TailCase kTailCases[] = {
    {"TornLastFrame",
     [](const std::string& wal, uint64_t, uint64_t all) {
       testing::Truncate(wal, FrameAt(all) + kWalFrameHeaderSize + kPageSize / 2);
     },
     false},
    {"BadChecksumInTheMiddle",
     [](const std::string& wal, uint64_t three, uint64_t) {
       const uint64_t at = FrameAt(three + 2) + kWalFrameHeaderSize + 500;
       std::vector<uint8_t> bytes = testing::ReadBytes(wal);
       testing::PatchBytes(wal, at, {static_cast<uint8_t>(bytes[at] ^ 0x5A)});
     },
     true},
    {"SaltOfAnOlderLog",
     [](const std::string& wal, uint64_t three, uint64_t) {
       std::vector<uint8_t> bytes = testing::ReadBytes(wal);
       const uint64_t salt = FrameAt(three + 1) + 8;
       testing::PatchBytes(wal, salt, {static_cast<uint8_t>(bytes[salt] ^ 1)});
     },
     true},
};

class WalTail : public ::testing::TestWithParam<TailCase> {};

TEST_P(WalTail, FramesFromTheDamageOnAreLeftOutAndTheCommitBeforeItHolds) {
  const TailCase& t = GetParam();
  WalCase c;
  c.Apply(0, 3);
  const Tables afterThree = c.Now({"customers", "orders"});
  const uint64_t three = c.db->WalFrames();
  c.Apply(3, 4);
  const Tables afterFour = c.Now(kTables);
  c.Apply(4, 5);
  const uint64_t all = c.db->WalFrames();
  const std::string copy = c.dir.File("copy.db");
  c.db->CopyTo(copy);
  t.damage(copy + "-wal", three, all);

  auto r = Recover(copy);
  EXPECT_TRUE(r->detected.logs.walApplied);
  if (t.expectThreeOnly) {
    EXPECT_EQ(r->detected.logs.walFramesApplied, three);
    EXPECT_EQ(r->detected.logs.walCommits, 3u);
    ExpectTables(r->repaired, afterThree);
    EXPECT_TRUE(HasLineStartingWith(
        r->host, u"Write-ahead log: frames " + Utf8ToUtf16(std::to_string(three + 1)) + u" to "));
  } else {
    // The torn frame is the last, the commit of the fifth transaction:
    // that transaction never committed.
    EXPECT_EQ(r->detected.logs.walCommits, 4u);
    ExpectTables(r->repaired, afterFour);
  }
}

INSTANTIATE_TEST_SUITE_P(Damage, WalTail, ::testing::ValuesIn(kTailCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WalRecovery, ALogFromAnOlderGenerationBehindARestartedOneIsLeftOut) {
  WalCase c;
  c.Apply(0, 3);  // a long log
  c.db->Run("PRAGMA wal_checkpoint(PASSIVE);");
  c.Apply(3, 4);  // restarts the log from its start with new salts
  const Tables expected = c.Now(kTables);
  const uint64_t frames = c.db->WalFrames();
  const std::string copy = c.dir.File("copy.db");
  c.db->CopyTo(copy);
  auto r = Recover(copy);
  EXPECT_TRUE(r->detected.logs.walApplied);
  EXPECT_EQ(r->detected.logs.walCommits, 1u);
  EXPECT_LT(r->detected.logs.walFramesApplied, frames);
  ExpectTables(r->repaired, expected);
}

TEST(WalRecovery, AWipedHeaderIsReadFromTheLogsPageOne) {
  WalCase c;
  c.Apply(0, std::size(kLater));  // the new table rewrites page 1
  const Tables expected = c.Now(kTables);
  const std::string copy = c.dir.File("copy.db");
  c.db->CopyTo(copy);
  testing::PatchBytes(copy, 0, std::vector<uint8_t>(100, 0));
  auto r = Recover(copy);
  EXPECT_EQ(r->detected.version, 2);
  EXPECT_FALSE(r->detected.headerRebuilt);
  EXPECT_EQ(r->detected.pageSize, static_cast<uint64_t>(kPageSize));
  ExpectTables(r->repaired, expected);
}

// The database starts after a prefix of other bytes: page n of the log is
// page n counted from the database's header, wherever that lies.
TEST(WalRecovery, ADatabaseBehindAPrefixTakesItsLogsPagesFromItsHeader) {
  WalCase c;
  c.Apply(0, std::size(kLater));
  const Tables expected = c.Now(kTables);
  const std::string copy = c.dir.File("copy.db");
  c.db->CopyTo(copy);
  testing::Prepend(copy, std::vector<uint8_t>(3000, 0x7E));
  auto r = Recover(copy);
  EXPECT_EQ(r->detected.startOffset, 3001u);
  EXPECT_TRUE(r->detected.logs.walApplied);
  ExpectTables(r->repaired, expected);
}

// A transaction that wrote some of its pages into the file before it was
// cut off: the journal's original images give back the committed state.
TEST(JournalRecovery, AHotJournalGivesBackTheCommittedState) {
  testing::TempDir dir;
  const std::string live = dir.File("live.db");
  OpenDatabaseFile db(
      live, kPageSize,
      "PRAGMA journal_mode=DELETE;"
      "CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT, n INTEGER);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000)"
      " INSERT INTO notes SELECT i, printf('note %05d', i), i * 3 FROM n;");
  const Tables committed = Snapshot(live, {"notes"});
  const std::vector<uint8_t> before = testing::ReadBytes(live);
  // A small cache makes the transaction write pages into the file early.
  db.Run(
      "PRAGMA cache_size=5; BEGIN;"
      "UPDATE notes SET body = 'changed ' || id, n = -n WHERE id % 2 = 0;"
      "DELETE FROM notes WHERE id % 7 = 0;"
      "WITH RECURSIVE n(i) AS (SELECT 5000 UNION ALL SELECT i + 1 FROM n WHERE i < 6000)"
      " INSERT INTO notes SELECT i, 'new', 0 FROM n;");
  const std::string copy = dir.File("copy.db");
  db.CopyTo(copy);
  db.Run("ROLLBACK;");
  ASSERT_NE(testing::ReadBytes(copy), before) << "the transaction wrote nothing into the file";
  ASSERT_TRUE(testing::FileExists(copy + "-journal"));

  auto r = Recover(copy);
  EXPECT_TRUE(r->detected.logs.journalApplied);
  EXPECT_TRUE(HasLineStartingWith(r->host, u"Rollback journal: the original images of "));
  ExpectTables(r->repaired, committed);
}

}  // namespace
}  // namespace korvel
