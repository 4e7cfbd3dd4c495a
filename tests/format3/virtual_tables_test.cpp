// Virtual tables (FTS5, FTS4, R*Tree) through the whole recovery: the
// repaired database gets each virtual table back, created by its own
// statement, with the rows of its shadow tables, so that full-text and range
// queries return what the original returns. A virtual table whose module the
// library lacks leaves its shadow tables as plain tables, and says so.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "output/repaired_writer.h"
#include "tests/support/format3_recovery.h"
#include "tests/support/recording_host.h"
#include "tests/support/test_database.h"
#include "tests/support/typed_rows.h"

namespace korvel {
namespace {

using testing::ReadCells;
using Recovery = testing::Format3Recovery;

// The catalog entry of a virtual table, as the scan makes it from the
// statement: added here when the scan did not.
CatalogId VirtualTable(Recovery& recovery, const std::string& name, const std::string& statement) {
  // The virtual table's entry is looked up first, so that a table the scan already found is not
  // added twice.
  RecoveredModel& model = recovery.engine().model;
  const auto& tables = model.catalog.Entries(ObjectKind::Table);
  for (const CatalogEntry& entry : tables) {
    // Entry names are UTF-16, so each is turned into UTF-8 before it is compared.
    if (entry.isVirtual && testing::U8(entry.name) == name) return entry.id;
  }
  FoundTableStatement found;
  found.descriptor = Utf8ToUtf16(name) + u"+#0";
  found.statement8 = statement;
  const CatalogId id = model.AddTable(std::move(found));
  // The new entry is taken as the last Table entry, so this relies on AddTable appending it there.
  CatalogEntry& entry = model.catalog.MutableEntries(ObjectKind::Table).back();
  entry.isVirtual = true;
  // A virtual table owns no b-tree of its own; SQLite records its root page as 0.
  entry.rootPage = 0;
  entry.statement = Utf8ToUtf16(statement);
  return id;
}

// Saves every object of the tree and the virtual tables.
SaveOutcome SaveWith(Recovery& recovery, const std::vector<CatalogId>& virtualTables) {
  // Checking the tree's root item checks every object under it, which CaptureSavePlan then turns
  // into the plan's tables.
  recovery.host.tree.SetCheck(recovery.host.tree.GetRootItem(), 1);
  SavePlan plan = CaptureSavePlan(recovery.host.tree, recovery.host.settings);
  // Each virtual table is appended only when the plan does not already hold it, so none is saved
  // twice.
  for (CatalogId id : virtualTables) {
    bool planned = false;
    for (CatalogId t : plan.tables) planned = planned || t == id;
    if (!planned) plan.tables.push_back(id);
  }
  return recovery.engine().Save(plan);
}

// Creating a virtual table fails when the library lacks its module, so an in-memory probe shows
// whether the module is present. R*Tree needs an odd column count of at least three (an id and
// pairs of bounds), hence "(id, a, b)".
bool HasModule(const char* module) {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  const std::string sql = std::string("CREATE VIRTUAL TABLE probe USING ") + module +
                          (std::string(module) == "rtree" ? "(id, a, b)" : "(a)");
  const bool ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

// The error message is returned, or an empty string when the SQL ran without error; the FTS
// integrity-check commands below report failure only this way.
std::string Exec(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  char* message = nullptr;
  sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  std::string out = message != nullptr ? message : "";
  sqlite3_free(message);
  sqlite3_close(db);
  return out;
}

TEST(VirtualTablesRoundTrip, FullTextAndRangeQueriesReturnWhatTheOriginalHeld) {
  // Skipping on the first missing module is needed because the test needs all three.
  for (const char* module : {"fts5", "fts4", "rtree"}) {
    if (!HasModule(module)) GTEST_SKIP() << "this SQLite library has no " << module;
  }
  struct Table {
    const char* name;
    const char* statement;
  } const virtualTables[] = {
      {"docs", "CREATE VIRTUAL TABLE docs USING fts5(title, body)"},
      {"notes", "CREATE VIRTUAL TABLE notes USING fts4(subject, text)"},
      {"boxes", "CREATE VIRTUAL TABLE boxes USING rtree(id, minX, maxX, minY, maxY)"},
  };
  testing::TempDir dir;
  const std::string db = dir.File("virtual.db");
  std::string sql =
      "CREATE TABLE plain(id INTEGER PRIMARY KEY, v TEXT);"
      "INSERT INTO plain VALUES(1, 'one'), (2, 'two');";
  for (const Table& t : virtualTables) sql += std::string(t.statement) + ";";
  // docs row i holds the tokens alphaN for i % 7, betaN for i % 11, gammaN for i % 13, and common;
  // for example, i = 10 gives "alpha3 beta10 gamma10 common". boxes row 1 spans x from -143 to
  // -138 and y from -37 to -31.
  sql +=
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)"
      " INSERT INTO docs SELECT 'doc ' || i, 'alpha' || (i % 7) || ' beta' || (i % 11) ||"
      " ' gamma' || (i % 13) || ' common' FROM n;"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200)"
      " INSERT INTO notes SELECT 'subject ' || i, 'delta' || (i % 5) || ' eps' || (i % 9) FROM n;"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400)"
      " INSERT INTO boxes SELECT i, (i * 37) % 360 - 180, (i * 37) % 360 - 175,"
      " (i * 53) % 180 - 90, (i * 53) % 180 - 84 FROM n;"
      "DELETE FROM docs WHERE rowid % 10 = 0;"
      "DELETE FROM boxes WHERE id % 9 = 0;";
  testing::MakeDatabase(db, sql, 1024);

  Recovery recovery(db);
  ASSERT_TRUE(ScanReachedItsEnd(recovery.outcome));
  std::vector<CatalogId> ids;
  // Makes sure each of the three virtual tables has a catalog entry, so that the save recreates
  // it.
  for (const Table& t : virtualTables) ids.push_back(VirtualTable(recovery, t.name, t.statement));
  ASSERT_EQ(SaveWith(recovery, ids), SaveOutcome::Saved);
  const std::string repaired = MakeRepairedPath(db);

  const char* const queries[] = {
      "SELECT rowid, * FROM docs WHERE docs MATCH 'alpha3' ORDER BY rowid",
      "SELECT rowid, * FROM docs WHERE docs MATCH 'beta4 AND gamma5' ORDER BY rowid",
      "SELECT rowid, title FROM docs WHERE docs MATCH 'common' ORDER BY rank, rowid",
      "SELECT count(*) FROM docs",
      "SELECT rowid, * FROM notes WHERE notes MATCH 'delta2' ORDER BY rowid",
      "SELECT rowid, * FROM notes WHERE notes MATCH 'eps4 delta4' ORDER BY rowid",
      "SELECT * FROM boxes WHERE minX >= -50 AND maxX <= 60 AND minY >= -20 ORDER BY id",
      "SELECT * FROM boxes ORDER BY id",
      "SELECT * FROM plain ORDER BY id",
  };
  for (const char* query : queries) {
    SCOPED_TRACE(query);
    const auto expected = ReadCells(db, query);
    // A non-empty expectation keeps the comparison from passing on two empty results.
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(ReadCells(repaired, query), expected);
  }
  // Virtual tables appear in sqlite_master with type "table", so this shows that all three were
  // created under their own names.
  EXPECT_EQ(
      testing::QueryRows(repaired,
                         "SELECT type FROM sqlite_master WHERE name IN ('docs', 'notes', 'boxes')"),
      (std::vector<std::vector<std::string>>{{"table"}, {"table"}, {"table"}}));
  EXPECT_EQ(testing::QueryRows(repaired, "PRAGMA integrity_check")[0][0], "ok");
  // Inserting 'integrity-check' into an FTS table raises an error when the index disagrees with
  // its content, so the empty message means both indexes check out.
  EXPECT_EQ(Exec(repaired,
                 "INSERT INTO docs(docs) VALUES('integrity-check');"
                 "INSERT INTO notes(notes) VALUES('integrity-check');"),
            "");
  // rtreecheck returns "ok" when the R*Tree's structure is consistent.
  EXPECT_EQ(testing::QueryRows(repaired, "SELECT rtreecheck('boxes')")[0][0], "ok");
  // Each virtual table must also be reported as created in the host's log.
  for (const char* line : {"Virtual table docs created", "Virtual table notes created",
                           "Virtual table boxes created"}) {
    EXPECT_NE(std::find(recovery.host.lines.begin(), recovery.host.lines.end(), Utf8ToUtf16(line)),
              recovery.host.lines.end())
        << line << ::testing::PrintToString(testing::U8(recovery.host.lines));
  }
}

TEST(VirtualTablesRoundTrip, AMissingModuleKeepsTheShadowTablesAsPlainTables) {
  testing::TempDir dir;
  const std::string db = dir.File("nomodule.db");
  // Tables shaped as a virtual table's shadow tables, whose module no
  // library has.
  testing::MakeDatabase(db,
                        "CREATE TABLE ghost_data(id INTEGER PRIMARY KEY, block BLOB);"
                        "CREATE TABLE ghost_config(k PRIMARY KEY, v) WITHOUT ROWID;"
                        "INSERT INTO ghost_data VALUES(1, x'0102'), (10, x'ff');"
                        "INSERT INTO ghost_config VALUES('version', 4);");
  Recovery recovery(db);
  ASSERT_TRUE(ScanReachedItsEnd(recovery.outcome));
  // No statement for ghost exists in the file, so its entry is added here with a module that no
  // library has.
  const CatalogId ghost =
      VirtualTable(recovery, "ghost", "CREATE VIRTUAL TABLE ghost USING nosuchmodule(a, b)");
  // The save still succeeds even though the virtual table cannot be created.
  ASSERT_EQ(SaveWith(recovery, {ghost}), SaveOutcome::Saved);
  const std::string repaired = MakeRepairedPath(db);
  for (const char* query : {"SELECT * FROM ghost_data ORDER BY id", "SELECT * FROM ghost_config"}) {
    SCOPED_TRACE(query);
    EXPECT_EQ(ReadCells(repaired, query), ReadCells(db, query));
  }
  // The virtual table itself must be absent from the repaired schema, while its shadow tables stay
  // as plain tables.
  EXPECT_EQ(testing::QueryRows(repaired, "SELECT count(*) FROM sqlite_master WHERE name = 'ghost'"),
            (std::vector<std::vector<std::string>>{{"0"}}));
  // The exact line is expected, naming the table and the missing module.
  const std::u16string line =
      u"Virtual table ghost not created: the module nosuchmodule is not in this SQLite library; "
      u"its shadow tables are kept as plain tables";
  EXPECT_NE(std::find(recovery.host.lines.begin(), recovery.host.lines.end(), line),
            recovery.host.lines.end())
      << ::testing::PrintToString(testing::U8(recovery.host.lines));
}

}  // namespace
}  // namespace korvel
