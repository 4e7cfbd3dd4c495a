// What both engines promise alike, run on each: a file is recovered as
// korvel-recover recovers it (detection, the scan worker, every object
// checked, the save) and the repaired database is compared value by value
// with what the file is known to hold.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cli/recover_command.h"
#include "core/database_detection.h"
#include "core/scan_worker.h"
#include "tests/behaviour/engine_traits.h"
#include "tests/support/recording_host.h"

namespace korvel::testing::behaviour {
namespace {

namespace fs = std::filesystem;

// Presses Stop once the save's progress reaches a position.
class StoppingHost : public RecordingHost {
 public:
  // Passes the position on to the recording host first, then raises the host's stop flag at the
  // first report at or past the threshold, so the save sees Stop only after that position has been
  // recorded.
  void SetProgressPos(uint64_t position) override {
    RecordingHost::SetProgressPos(position);
    if (stopAtPosition != 0 && position >= stopAtPosition) stop = true;
  }
  uint64_t stopAtPosition = 0;  // 0: never
};

// One file through one engine, as korvel-recover runs it.
template <typename Engine>
struct Recovery {
  // Follows the command-line order: detection runs first, the detection result adjusts the request
  // that already carries the input path, and only then does the scan worker run with this engine's
  // factory, filling database and outcome.
  explicit Recovery(const std::string& path) : input(path) {
    detected = DetectDatabaseFile(path);
    host.settings.request.inputPath = path;
    ApplyDetection(detected, host.settings.request);
    outcome = RunScanWorker(host, &Engine::CreateEngine, host.settings.request, database);
  }

  // What --list prints.
  std::vector<std::string> Listed() { return cli::ListObjects(host.tree, host.settings); }

  // Checks every object and saves into output; false when the save declined.
  bool SaveAll(const std::string& output) {
    // A scan that created no engine fails the test and reports a declined save instead of
    // dereferencing a null engine.
    if (!database.engine) {
      ADD_FAILURE() << "the scan made no engine";
      return false;
    }
    // The output path must be set before the save; checking the root item with 1 is how every
    // object is selected, and the save then reads from the original input path.
    host.settings.outputPathOverride = output;
    host.tree.SetCheck(host.tree.GetRootItem(), 1);
    return database.engine->SaveRecovered(input);
  }

  std::string input;
  DetectionResult detected;
  StoppingHost host;
  OpenDatabase database;
  ScanOutcome outcome = ScanOutcome::NoReader;
};

// Bytes that hold nothing either format would read as a header or a page.
std::vector<uint8_t> Garbage(size_t length, uint32_t seed) {
  // Deterministic xorshift bytes: the same seed always gives the same bytes, so a failure
  // reproduces. A zero seed would stay zero and give all-zero bytes.
  std::vector<uint8_t> bytes(length);
  uint32_t x = seed;
  for (uint8_t& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Takes the top byte of each step's state.
    b = static_cast<uint8_t>(x >> 24);
  }
  return bytes;
}

// Returns only the file names directly inside the folder, not recursively; tests compare these
// sets before and after a save to show that no extra file was left behind.
std::set<std::string> FolderEntries(const TempDir& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// A count query always returns one row, so [0][0] exists; the table name is placed inside single
// quotes in the SQL text.
bool HasTable(const std::string& database, const std::string& name) {
  return QueryRows(database,
                   "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = '" + name +
                       "'")[0][0] == "1";
}

// SQLite's integrity check puts "ok" in the first row's first cell when it finds no problem.
std::string IntegrityOf(const std::string& database) {
  return QueryRows(database, "PRAGMA integrity_check")[0][0];
}

template <typename Engine>
class EngineBehaviour : public ::testing::Test {
 protected:
  // Builds the known database inside dir, which works because dir is declared before known and so
  // is constructed first.
  EngineBehaviour() : known(Engine::MakeDatabase(dir)) {}

  std::string Repaired() const { return dir.File("repaired.db"); }

  // One line per known object, in the order of known.objects; an index also names its table, e.g.
  // kind "index", name orders_customer and table orders give "index\torders_customer ON orders".
  std::vector<std::string> ExpectedList() const {
    std::vector<std::string> lines;
    for (const KnownObject& o : known.objects) {
      lines.push_back(o.kind + "\t" + o.name + (o.kind == "index" ? " ON " + o.table : ""));
    }
    return lines;
  }

  static std::vector<std::vector<Cell>> RepairedRows(const std::string& repaired,
                                                     const KnownTable& table) {
    // Quotes the name as an identifier; ordering by rowid gives the same row order in which the
    // known rows were read.
    return ReadCells(repaired, "SELECT * FROM \"" + table.name + "\" ORDER BY rowid");
  }

  // Rows of different widths never match; otherwise each value pair goes through the engine's own
  // value comparison.
  static bool SameRow(const std::vector<Cell>& repaired, const std::vector<Cell>& original) {
    if (repaired.size() != original.size()) return false;
    for (size_t c = 0; c < repaired.size(); ++c) {
      if (!Engine::SameValue(repaired[c], original[c])) return false;
    }
    return true;
  }

  // Every row and value of the table, in row-number order.
  static void ExpectWholeTable(const std::string& repaired, const KnownTable& table) {
    // A failed ASSERT here returns only from this helper, so the caller still goes on to check the
    // other tables.
    SCOPED_TRACE(table.name);
    ASSERT_TRUE(HasTable(repaired, table.name));
    const auto rows = RepairedRows(repaired, table);
    ASSERT_EQ(rows.size(), table.rows.size());
    for (size_t r = 0; r < rows.size(); ++r) {
      ASSERT_EQ(rows[r].size(), table.rows[r].size()) << "row " << r;
      for (size_t c = 0; c < rows[r].size(); ++c) {
        EXPECT_TRUE(Engine::SameValue(rows[r][c], table.rows[r][c]))
            << "row " << r << " column " << c << ": " << ::testing::PrintToString(rows[r][c])
            << " instead of " << ::testing::PrintToString(table.rows[r][c]);
      }
    }
  }

  // Expects each row the table holds to be one of its original rows, none
  // twice; returns how many it holds.
  static size_t ExpectOnlyOriginalRows(const std::string& repaired, const KnownTable& table) {
    SCOPED_TRACE(table.name);
    if (!HasTable(repaired, table.name)) return 0;
    const auto rows = RepairedRows(repaired, table);
    // Marks original rows already matched, so a row the repaired table holds twice cannot match
    // the same original twice.
    std::vector<bool> seen(table.rows.size(), false);
    for (size_t r = 0; r < rows.size(); ++r) {
      size_t match = 0;
      // Takes the first unmatched original row that is equal. E.g. originals A,B and repaired A,A:
      // the first A takes slot 0, and the second finds no free A and fails.
      while (match < table.rows.size() && (seen[match] || !SameRow(rows[r], table.rows[match]))) {
        ++match;
      }
      if (match == table.rows.size()) {
        ADD_FAILURE() << "row " << r << " is not an original row";
      } else {
        seen[match] = true;
      }
    }
    // The count includes rows that matched nothing.
    return rows.size();
  }

  // The repaired database holds the same objects, and every table whole.
  void ExpectRoundTrip(const std::string& repaired) const {
    EXPECT_EQ(IntegrityOf(repaired), "ok");
    // Objects are compared as a set of (type, name) pairs, so their order in sqlite_master does
    // not matter, but any missing or extra object fails.
    std::set<std::vector<std::string>> expected;
    for (const KnownObject& o : known.objects) expected.insert({o.kind, o.name});
    const auto schema = QueryRows(repaired, "SELECT type, name FROM sqlite_master");
    EXPECT_EQ(std::set<std::vector<std::string>>(schema.begin(), schema.end()), expected);
    for (const KnownTable& table : known.tables) ExpectWholeTable(repaired, table);
  }

  TempDir dir;
  KnownDatabase known;
};

struct EngineName {
  // Uses each engine's kName as the typed test's name suffix.
  template <typename Engine>
  static std::string GetName(int) {
    return Engine::kName;
  }
};

using Engines = ::testing::Types<Format3Engine, Format2Engine>;
TYPED_TEST_SUITE(EngineBehaviour, Engines, EngineName);

TYPED_TEST(EngineBehaviour, ListsEveryObject) {
  Recovery<TypeParam> recovery(this->known.path);
  EXPECT_EQ(recovery.outcome, ScanOutcome::Completed);
  EXPECT_EQ(recovery.Listed(), this->ExpectedList());
}

TYPED_TEST(EngineBehaviour, RepairedDatabaseHoldsEveryRowAndValue) {
  Recovery<TypeParam> recovery(this->known.path);
  ASSERT_EQ(recovery.outcome, ScanOutcome::Completed);
  ASSERT_TRUE(recovery.SaveAll(this->Repaired()));
  this->ExpectRoundTrip(this->Repaired());
}

TYPED_TEST(EngineBehaviour, HeaderBehindAPrefixIsFoundAndEverythingComesBack) {
  // A prefix of 3001 bytes is not a multiple of any page size, so the header must be found at an
  // unaligned offset.
  const size_t prefix = 3001;
  Prepend(this->known.path, Garbage(prefix, 0x9E3779B9u));
  Recovery<TypeParam> recovery(this->known.path);
  EXPECT_EQ(recovery.detected.HeaderPosition(), prefix);
  ASSERT_EQ(recovery.outcome, ScanOutcome::Completed);
  EXPECT_EQ(recovery.Listed(), this->ExpectedList());
  ASSERT_TRUE(recovery.SaveAll(this->Repaired()));
  this->ExpectRoundTrip(this->Repaired());
}

TYPED_TEST(EngineBehaviour, DamagedPageLeavesTheOtherTablesWhole) {
  // The root page of the first table becomes noise.
  const KnownTable& damaged = this->known.tables.front();
  const uint64_t pageSize = this->known.pageSize;
  // Page numbers start at 1, so page n begins at (n - 1) * pageSize; a root page of 3 with
  // 1024-byte pages starts at byte 2048.
  PatchBytes(this->known.path, (damaged.rootPage - 1) * pageSize, Garbage(pageSize, 0xC0FFEEu));

  Recovery<TypeParam> recovery(this->known.path);
  // The damaged page may change how the scan ends, so only reaching its end is required, not
  // Completed.
  ASSERT_TRUE(ScanReachedItsEnd(recovery.outcome));
  ASSERT_TRUE(recovery.SaveAll(this->Repaired()));
  EXPECT_EQ(IntegrityOf(this->Repaired()), "ok");
  // Tables from index 1 onwards are untouched and must come back whole.
  for (size_t t = 1; t < this->known.tables.size(); ++t) {
    this->ExpectWholeTable(this->Repaired(), this->known.tables[t]);
  }
  // Its rows may come back from its leaves, but only as they were.
  this->ExpectOnlyOriginalRows(this->Repaired(), damaged);
}

TYPED_TEST(EngineBehaviour, DeclinedOverwriteLeavesTheOldRepairedFileIntact) {
  // A previous repaired file at the output path makes the save ask before overwriting it.
  MakeDatabase(this->Repaired(), "CREATE TABLE earlier(x); INSERT INTO earlier VALUES('kept');");
  const std::vector<uint8_t> before = ReadBytes(this->Repaired());
  const std::set<std::string> entries = FolderEntries(this->dir);

  Recovery<TypeParam> recovery(this->known.path);
  ASSERT_TRUE(ScanReachedItsEnd(recovery.outcome));
  recovery.host.messages.clear();
  // Answering No to the single Yes/No question must leave both the old file's bytes and the
  // folder's contents unchanged.
  recovery.host.answers = {MessageAnswer::No};
  EXPECT_FALSE(recovery.SaveAll(this->Repaired()));
  ASSERT_EQ(recovery.host.messages.size(), 1u);
  EXPECT_EQ(recovery.host.messages[0].buttons, MessageButtons::YesNo);
  EXPECT_EQ(ReadBytes(this->Repaired()), before);
  EXPECT_EQ(FolderEntries(this->dir), entries);
}

TYPED_TEST(EngineBehaviour, StopMidSaveKeepsTheRowsWrittenInAValidDatabase) {
  const uint64_t stopAt = 50;
  Recovery<TypeParam> recovery(this->known.path);
  ASSERT_EQ(recovery.outcome, ScanOutcome::Completed);
  recovery.host.stopAtPosition = stopAt;
  // A save that is stopped still reports success; what it wrote is kept.
  EXPECT_TRUE(recovery.SaveAll(this->Repaired()));
  ASSERT_TRUE(recovery.host.stop);
  // No temporary or partial files remain beside the input and output.
  EXPECT_EQ(FolderEntries(this->dir), (std::set<std::string>{"shop.db", "repaired.db"}));

  EXPECT_EQ(IntegrityOf(this->Repaired()), "ok");
  size_t kept = 0;
  size_t total = 0;
  for (const KnownTable& table : this->known.tables) {
    kept += this->ExpectOnlyOriginalRows(this->Repaired(), table);
    total += table.rows.size();
  }
  // Every row read before Stop was pressed is kept; the rest are not read.
  EXPECT_GE(kept, stopAt - 1);
  EXPECT_LT(kept, total);
}

}  // namespace
}  // namespace korvel::testing::behaviour
