// Healthy databases whose tables and columns have every kind of name
// SQLite allows: the repaired database holds exactly the original's rows,
// and a rowid alias keeps its ids, in both text encodings.

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "output/repaired_writer.h"
#include "tests/support/format3_recovery.h"
#include "tests/support/test_database.h"
#include "tests/support/typed_rows.h"

namespace korvel {
namespace {

using testing::ReadCells;
using Recovery = testing::Format3Recovery;

// A case pairs a statement with an unusual name and its expected catalog result. Here name becomes
// the test-name prefix and columns is the count the catalog must report.
struct NamedTable {
  const char* name;
  std::string create;
  std::string ref;  // the table's name in a statement
  int columns;
};

// 30 rows: the first column unique integers, the others texts.
std::string Fill(const NamedTable& t) {
  // The first column gets i * 37 + 5, which is 42 for i = 1 and 1115 for i = 30. These values are
  // unique, so ORDER BY 1 gives the same row order in both databases.
  std::string values = "i * 37 + 5";
  // Every further column c holds a text such as 'v2 7' for c = 2 and i = 7.
  for (int c = 1; c < t.columns; ++c) values += ", 'v" + std::to_string(c) + " ' || i";
  return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30) "
         "INSERT INTO " +
         t.ref + " SELECT " + values + " FROM n;";
}

// This is an 80-character unquoted table name.
const std::string kLongTable(80, 't');
// This is a column name of 7 + 73 = 80 characters.
const std::string kLongColumn = "Column_" + std::string(73, 'x');

// Fifteen statements cover quoting styles, embedded quotes, commas and parentheses, keywords,
// comments, named constraints and options after the column list. Each one's ref is the form Fill
// and the queries use to name the table.
const NamedTable kNamedTables[] = {
    {"parenthesis", "CREATE TABLE \"(\" (\"a\" INTEGER, \"b\" TEXT)", "\"(\"", 2},
    {"parenthesesAndBlanks",
     "CREATE TABLE \"x (Management Review)\" (id INTEGER PRIMARY KEY, \"reviewer (lead)\" TEXT, "
     "score REAL)",
     "\"x (Management Review)\"", 3},
    {"bracketsHoldingQuotesAndCommas",
     "CREATE TABLE [users] (id INTEGER PRIMARY KEY, [\"name\" NOT NULL,] TEXT, [e-mail] TEXT)",
     "[users]", 3},
    {"backticks", "CREATE TABLE `back``tick` (`col``1` INTEGER, `select` TEXT)", "`back``tick`", 2},
    {"singleQuotes", "CREATE TABLE 'single quoted' ('it''s' INTEGER, 'x y' TEXT)",
     "\"single quoted\"", 2},
    {"doubledQuotes", "CREATE TABLE \"dq\"\"name\" (\"a\"\"b\" INTEGER, \"c,d\" TEXT, \"e)\" REAL)",
     "\"dq\"\"name\"", 3},
    {"nonAscii",
     "CREATE TABLE \"prix \xE2\x82\xAC\" (\"prix \xE2\x82\xAC\" REAL, "
     "\"\xC3\x9Cn\xC3\xAF\x63\xC3\xB8\x64\xC3\xA9 "
     "\xE8\xA1\xA8\" TEXT, \"\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87\" INTEGER)",
     "\"prix \xE2\x82\xAC\"", 3},
    {"keywords",
     "CREATE TABLE \"order\" (\"group\" INTEGER, \"from\" TEXT, \"where\" TEXT, \"primary\" BLOB)",
     "\"order\"", 4},
    {"eightyCharacters",
     "CREATE TABLE " + kLongTable + " (" + kLongColumn + " INTEGER, \"" + std::string(80, 'y') +
         "\" TEXT)",
     kLongTable, 2},
    {"blanks",
     "CREATE TABLE \"  blanks  \" (\"  lead\" INTEGER, \"trail  \" TEXT, \"in side\" TEXT)",
     "\"  blanks  \"", 3},
    {"comments",
     "CREATE TABLE commented ( -- the first column, with a comma\n"
     " id INTEGER PRIMARY KEY, /* a, b, c ) */ label TEXT -- (and parentheses\n"
     " , qty INTEGER /* trailing, ) */ )",
     "commented", 3},
    {"constraints",
     "CREATE TABLE constrained (id INTEGER, code TEXT NOT NULL,\n"
     " qty TEXT CONSTRAINT qty_set CHECK (qty <> ''),\n"
     " CONSTRAINT pk PRIMARY KEY (id), CONSTRAINT code_unique UNIQUE (code),\n"
     " CONSTRAINT \"odd, check\" CHECK (length(code) > 0))",
     "constrained", 3},
    {"columnsNamedLikeConstraints", "CREATE TABLE t (a INTEGER, check_flag TEXT, uniqueid TEXT)",
     "t", 3},
    {"strictWithoutRowid",
     "CREATE TABLE \"w r\" (\"k k\" INTEGER PRIMARY KEY, v TEXT) STRICT, WITHOUT ROWID", "\"w r\"",
     2},
    {"noBlankBeforeTheList", "CREATE TABLE\"q\"(\"a b\"INTEGER,c)", "\"q\"", 2},
};

// Each parameter pairs one named table with one text-encoding name.
class NamedTables : public ::testing::TestWithParam<std::tuple<NamedTable, const char*>> {};

TEST_P(NamedTables, ComeBackWithExactlyTheirRows) {
  const auto& [table, encoding] = GetParam();
  testing::TempDir dir;
  const std::string original = dir.File("orig.db");
  // The table's statement and its 30-row fill run as one script, joined by a semicolon.
  testing::MakeDatabase(original, table.create + ";" + Fill(table), 0, encoding);
  Recovery recovery(original);
  ASSERT_TRUE(ScanReachedItsEnd(recovery.outcome));
  // The catalog must hold exactly one table and must count the declared columns. Constraint
  // clauses and comments must not be counted as columns, and the statement must be marked as
  // accepted.
  const std::vector<CatalogEntry>& tables =
      recovery.engine().model.catalog.Entries(ObjectKind::Table);
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].ColumnCount(), table.columns);
  EXPECT_TRUE(tables[0].statementAccepted);
  ASSERT_TRUE(recovery.Save());
  const std::string repaired = MakeRepairedPath(original);
  const std::string query = "SELECT * FROM " + table.ref + " ORDER BY 1";
  const auto expected = ReadCells(original, query);
  // Checking the 30 rows first makes sure the fill ran, so an empty comparison cannot pass.
  ASSERT_EQ(expected.size(), 30u);
  EXPECT_EQ(ReadCells(repaired, query), expected);
  // The same table: its statement as the original holds it.
  EXPECT_EQ(testing::QueryRows(repaired, "SELECT sql FROM sqlite_master WHERE type = 'table'"),
            testing::QueryRows(original, "SELECT sql FROM sqlite_master WHERE type = 'table'"));
  // Only the first cell of integrity_check's result is read, and it must be "ok".
  EXPECT_EQ(testing::QueryRows(repaired, "PRAGMA integrity_check")[0][0], "ok");
}

// Fifteen tables times two encodings give thirty cases.
INSTANTIATE_TEST_SUITE_P(Names, NamedTables,
                         ::testing::Combine(::testing::ValuesIn(kNamedTables),
                                            ::testing::Values("UTF-8", "UTF-16le")),
                         [](const auto& info) {
                           // The test name joins the case name with Utf8 or Utf16, for example
                           // keywordsUtf16.
                           return std::string(std::get<0>(info.param).name) +
                                  (std::string(std::get<1>(info.param)) == "UTF-8" ? "Utf8"
                                                                                   : "Utf16");
                         });

// Sparse ids inserted out of order: a rowid alias must keep them; the rows
// of a table without one keep their order.
struct AliasTable {
  // The name labels the test case.
  const char* name;
  std::string create;
  // width is how many values each INSERT supplies, either 2 or 3.
  int width;
  // rowidColumn is the index of the column the catalog must treat as the rowid alias, or -1 when
  // none may be.
  int rowidColumn;
};

class RowidAliases : public ::testing::TestWithParam<AliasTable> {};

TEST_P(RowidAliases, KeepTheirIds) {
  const AliasTable& t = GetParam();
  testing::TempDir dir;
  const std::string original = dir.File("orig.db");
  std::string sql = t.create + ";BEGIN;";
  for (int i = 0; i < 200; ++i) {
    // 7919 shares no factor with 200, so i * 7919 % 200 runs through 0..199 once each, out of
    // order. For example, i = 1 gives 119 * 1000003 + 11 = 119000368, and i = 0 gives 11, so the
    // ids are unique and far apart.
    const long long id = (static_cast<long long>(i) * 7919 % 200) * 1000003LL + 11;
    // With three columns, each row gets k = 4. The (id, k) key stays unique because id is unique.
    sql += "INSERT INTO t VALUES (" + std::to_string(id) + (t.width == 3 ? ", 4" : "") +
           ", 'name " + std::to_string(i) + "');";
  }
  testing::MakeDatabase(original, sql + "COMMIT;");
  Recovery recovery(original);
  ASSERT_TRUE(ScanReachedItsEnd(recovery.outcome));
  const std::vector<CatalogEntry>& tables =
      recovery.engine().model.catalog.Entries(ObjectKind::Table);
  ASSERT_EQ(tables.size(), 1u);
  // The expected alias follows SQLite's rule. INTEGER PRIMARY KEY, written on the column or as a
  // table constraint (even one with DESC), aliases the rowid. INT, a DESC on the column, a
  // two-column key and WITHOUT ROWID do not.
  EXPECT_EQ(tables[0].rowidColumn, t.rowidColumn);
  ASSERT_TRUE(recovery.Save());
  const std::string repaired = MakeRepairedPath(original);
  // A WITHOUT ROWID table has no rowid to select, so it is ordered by id. The others select rowid
  // explicitly, so tables without an alias also compare their rowids.
  const bool withoutRowid = t.create.find("WITHOUT ROWID") != std::string::npos;
  const std::string query =
      withoutRowid ? "SELECT * FROM t ORDER BY id" : "SELECT rowid, * FROM t ORDER BY rowid";
  EXPECT_EQ(ReadCells(repaired, query), ReadCells(original, query));
}

// There are eight key shapes, each test named by its name field.
INSTANTIATE_TEST_SUITE_P(
    Keys, RowidAliases,
    ::testing::Values(
        AliasTable{"integerPrimaryKey", "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)", 2, 0},
        AliasTable{"tableConstraint", "CREATE TABLE t (id INTEGER, name TEXT, PRIMARY KEY (id))", 2,
                   0},
        AliasTable{"tableConstraintDesc",
                   "CREATE TABLE t (id INTEGER, name TEXT, PRIMARY KEY (id DESC))", 2, 0},
        AliasTable{
            "namedConstraint",
            "CREATE TABLE t (id integer NOT NULL, name TEXT, CONSTRAINT pk PRIMARY KEY (\"id\"))",
            2, 0},
        AliasTable{"intIsNoAlias", "CREATE TABLE t (id INT PRIMARY KEY, name TEXT)", 2, -1},
        AliasTable{"columnDescIsNoAlias", "CREATE TABLE t (id INTEGER PRIMARY KEY DESC, name TEXT)",
                   2, -1},
        AliasTable{"twoColumnKey",
                   "CREATE TABLE t (id INTEGER, k INTEGER, name TEXT, PRIMARY KEY (id, k))", 3, -1},
        AliasTable{"withoutRowid",
                   "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT) WITHOUT ROWID", 2, -1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvel
