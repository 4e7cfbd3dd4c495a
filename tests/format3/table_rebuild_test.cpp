// A table whose schema record kept its type, name and root page but whose
// statement became garbage: it is rebuilt from its records and comes back
// with its rows, its index and its trigger.

#include "format3/table_rebuild.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/repaired_writer.h"
#include "tests/support/format3_recovery.h"
#include "tests/support/test_database.h"
#include "tests/support/typed_rows.h"

namespace korvel {
namespace {

using testing::QueryRows;
using testing::ReadCells;
using testing::U8;
using Recovery = testing::Format3Recovery;

// The parameter is the text encoding handed to MakeDatabase, "UTF-8" or "UTF-16le".
class GarbageStatement : public ::testing::TestWithParam<const char*> {};

TEST_P(GarbageStatement, TableIsRebuiltWithItsRowsIndexAndTrigger) {
  testing::TempDir dir;
  const std::string path = dir.File("garbage.db");
  // Kept as its own string so the same bytes can be located in the file once it is written.
  const std::string create =
      "CREATE TABLE items (id INTEGER PRIMARY KEY, label TEXT NOT NULL, qty INTEGER, price REAL, "
      "note TEXT)";
  // 700 rows at a 1024-byte page size, with ids i*13+1 and a NULL note on every fifth row.
  testing::MakeDatabase(
      path,
      create +
          ";CREATE INDEX items_label ON items (label);"
          "CREATE TRIGGER items_touch AFTER UPDATE ON items BEGIN SELECT 1; END;"
          "CREATE TABLE other (a TEXT);INSERT INTO other VALUES ('x');"
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 700)"
          " INSERT INTO items SELECT i * 13 + 1, 'label ' || i, i % 7, i / 2.0,"
          " CASE WHEN i % 5 = 0 THEN NULL ELSE printf('%.*c', i % 90, 'n') END FROM n;",
      1024, GetParam());
  // The untouched copy supplies the expected rows, since the file at path is patched below.
  const std::string original = dir.File("original.db");
  testing::WriteBytes(original, testing::ReadBytes(path));
  const std::vector<std::vector<testing::Cell>> rows =
      ReadCells(original, "SELECT * FROM items ORDER BY id");

  // The statement's text overwritten in place, its length kept.
  const bool wide = std::string(GetParam()) != "UTF-8";
  std::string needle;
  for (char c : create) {
    needle.push_back(c);
    if (wide) needle.push_back('\0');
  }
  const int64_t at = testing::FindInFile(path, needle);
  ASSERT_GE(at, 0);
  std::string garbage(needle.size(), '\0');
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = "q7;#x!z%"[i % 8];
  testing::PatchText(path, static_cast<uint64_t>(at), garbage);

  Recovery recovery(path);
  ASSERT_TRUE(ScanReachedItsEnd(recovery.outcome));
  const std::vector<CatalogEntry>& tables =
      recovery.engine().model.catalog.Entries(ObjectKind::Table);
  // The rebuilt table is picked by its source; if several were rebuilt, the last one in the list
  // is taken.
  const CatalogEntry* items = nullptr;
  for (const CatalogEntry& e : tables) {
    if (e.source == ObjectSource::Rebuilt) items = &e;
  }
  ASSERT_NE(items, nullptr);
  EXPECT_EQ(U8(TrimBlanks(items->name)), "items");
  ASSERT_EQ(items->ColumnCount(), 5);
  // Column 0 is the rowid column, the one declared INTEGER PRIMARY KEY.
  EXPECT_EQ(items->rowidColumn, 0);
  EXPECT_EQ(U8(items->columns[1].name), "label");  // named after the index
  // A column that no index names is called "c" plus its position.
  EXPECT_EQ(U8(items->columns[2].name), "c2");
  // Whole numbers of a REAL column are integers in the records.
  EXPECT_EQ(U8(items->columns[3].declaredType), "REAL");
  EXPECT_NE(U8(items->label).find("(statement rebuilt)"), std::string::npos);
  bool told = false;
  for (const std::u16string& line : recovery.host.lines) {
    told = told || U8(line).find("Table items: its statement is damaged; rebuilt as") == 0;
  }
  EXPECT_TRUE(told);

  ASSERT_TRUE(recovery.Save());
  const std::string repaired = MakeRepairedPath(path);
  // The repaired file must hold the original rows cell for cell, ordered by c0, the rebuilt name
  // of the id column.
  EXPECT_EQ(ReadCells(repaired, "SELECT * FROM items ORDER BY c0"), rows);
  EXPECT_EQ(QueryRows(repaired,
                      "SELECT name FROM sqlite_master WHERE type IN ('index', 'trigger') "
                      "ORDER BY name"),
            (std::vector<std::vector<std::string>>{{"items_label"}, {"items_touch"}}));
  // Every label is non-empty, so a count through items_label must reach all 700 rows.
  EXPECT_EQ(
      QueryRows(repaired, "SELECT count(*) FROM items INDEXED BY items_label WHERE label > ''"),
      (std::vector<std::vector<std::string>>{{"700"}}));
  EXPECT_EQ(QueryRows(repaired, "PRAGMA integrity_check")[0][0], "ok");
}

INSTANTIATE_TEST_SUITE_P(Encodings, GarbageStatement, ::testing::Values("UTF-8", "UTF-16le"));

// Plain names stay bare, while "order" and names with blanks or quotes are double-quoted, with an
// inner quote doubled.
TEST(RebuiltTableStatement, QuotesWhatNeedsQuoting) {
  EXPECT_EQ(U8(format3::RebuiltTableStatement(u"items", {u"c0", u"label"})),
            "CREATE TABLE items (c0, label)");
  EXPECT_EQ(U8(format3::RebuiltTableStatement(u"order", {u"a b", u"x\"y"})),
            "CREATE TABLE \"order\" (\"a b\", \"x\"\"y\")");
}

}  // namespace
}  // namespace korvel
