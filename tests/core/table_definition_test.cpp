/*
 * Tests DefineTable, which reads a CREATE TABLE text with the SQLite library and, when the library
 * refuses it, with its own tokenizer. ReadTableWithLibrary is also tested on its own. RowidAlias
 * runs each case both ways and requires the two readings to agree on the rowid column, on WITHOUT
 * ROWID and on the column names. The other tests cover quoting, key order, virtual tables,
 * statements the library must refuse, isolation between statements, and texts with no closed
 * column list, for which DefineTable gives nothing.
 */
#include "core/table_definition.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text_codec.h"

namespace korvel {
namespace {

std::string U8(const std::u16string& s) { return Utf16ToUtf8(s); }

// Column names in their stored form, quotes included.
std::vector<std::string> Names(const TableDefinition& d) {
  std::vector<std::string> out;
  for (const CatalogColumn& c : d.columns) out.push_back(U8(c.name));
  return out;
}

// Which column the rowid gives its value to, as SQLite decides it; each
// statement is read twice: by the library, and, with a collation the
// library does not know added to its last column, by the tokenizer.
struct AliasCase {
  const char* name;
  std::string statement;  // ends in ")" plus its table options
  // Index of the column that takes the rowid's value, or -1 when no column does.
  int rowidColumn;
  bool withoutRowid = false;
};

class RowidAlias : public ::testing::TestWithParam<AliasCase> {};

TEST_P(RowidAlias, IsWhereSqliteMakesIt) {
  const AliasCase& c = GetParam();
  const std::optional<TableDefinition> library = DefineTable(std::string_view(c.statement), 0);
  ASSERT_TRUE(library.has_value());
  // libraryRead tells which of the two readers produced the definition.
  EXPECT_TRUE(library->libraryRead);
  EXPECT_EQ(library->rowidColumn, c.rowidColumn);
  EXPECT_EQ(library->withoutRowid, c.withoutRowid);

  std::string refused = c.statement;
  // Inserts the collation after the 10 characters of " name TEXT", which every case contains. The
  // library then refuses the text, and the tokenizer must reach the same answer.
  refused.insert(refused.find(" name TEXT") + 10, " COLLATE nosuch");
  const std::optional<TableDefinition> tokens = DefineTable(std::string_view(refused), 0);
  ASSERT_TRUE(tokens.has_value()) << refused;
  EXPECT_FALSE(tokens->libraryRead);
  EXPECT_EQ(tokens->rowidColumn, c.rowidColumn);
  EXPECT_EQ(tokens->withoutRowid, c.withoutRowid);
  EXPECT_EQ(Names(*tokens), Names(*library));
  // The alias column's title is its name followed by "< P.K >".
  if (c.rowidColumn >= 0) {
    EXPECT_EQ(U8(library->columns[c.rowidColumn].title),
              U8(library->columns[c.rowidColumn].name) + "< P.K >");
  }
}

// INTEGER PRIMARY KEY in any letter case, or a one-column table constraint (even with DESC), makes
// an alias. INT, a column-level DESC, a two-column key, a TEXT key and WITHOUT ROWID do not. Each
// case's name labels the generated test.
INSTANTIATE_TEST_SUITE_P(
    Keys, RowidAlias,
    ::testing::Values(
        AliasCase{"integerPrimaryKey", "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)", 0},
        AliasCase{"lowerCase", "CREATE TABLE t (id integer primary key, name TEXT)", 0},
        AliasCase{"tableConstraint", "CREATE TABLE t (v, id INTEGER, name TEXT, PRIMARY KEY (id))",
                  1},
        AliasCase{"tableConstraintDesc",
                  "CREATE TABLE t (id INTEGER, name TEXT, PRIMARY KEY (id DESC))", 0},
        AliasCase{
            "namedConstraintQuoted",
            "CREATE TABLE t (id integer NOT NULL, name TEXT, CONSTRAINT pk PRIMARY KEY (\"id\"))",
            0},
        AliasCase{"intIsNoAlias", "CREATE TABLE t (id INT PRIMARY KEY, name TEXT)", -1},
        AliasCase{"columnDescIsNoAlias", "CREATE TABLE t (id INTEGER PRIMARY KEY DESC, name TEXT)",
                  -1},
        AliasCase{"twoColumnKey",
                  "CREATE TABLE t (id INTEGER, k INTEGER, name TEXT, PRIMARY KEY (id, k))", -1},
        AliasCase{"textKey", "CREATE TABLE t (id TEXT PRIMARY KEY, name TEXT)", -1},
        AliasCase{"withoutRowid",
                  "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT) WITHOUT ROWID", -1, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TableDefinition, NamesAreNeverCutAndKeepTheirQuotes) {
  // Each column name hides a comma, a closing parenthesis or a comment marker inside its quotes,
  // and a line comment and a block comment sit between columns. None of these may end a name or
  // the column list.
  const std::string statement =
      "CREATE TABLE \"x (Management Review)\" (id INTEGER PRIMARY KEY, [\"name\" NOT NULL,] TEXT,"
      " -- a, comment )\n `back``tick` /* ) , */ REAL DEFAULT -1.5, 'it''s' varchar(20) DEFAULT "
      "'d',"
      " \"e)\" TEXT, CONSTRAINT \"odd, check\" CHECK (length(\"e)\") > 0))";
  for (const std::string& text :
       {statement, statement.substr(0, statement.size() - 1) + " COLLATE nosuch)"}) {
    SCOPED_TRACE(text);
    const std::optional<TableDefinition> d = DefineTable(std::string_view(text), 0);
    ASSERT_TRUE(d.has_value());
    // The table name keeps its quotes and the blank that follows it.
    EXPECT_EQ(U8(d->name), "\"x (Management Review)\" ");
    EXPECT_EQ(Names(*d), (std::vector<std::string>{"id", "[\"name\" NOT NULL,]", "`back``tick`",
                                                   "'it''s'", "\"e)\""}));
    EXPECT_EQ(U8(d->columns[2].declaredType), "REAL");
    EXPECT_EQ(U8(d->columns[2].defaultExpression), "-1.5");
    EXPECT_EQ(U8(d->columns[3].declaredType), "varchar(20)");
    EXPECT_EQ(U8(d->columns[3].defaultExpression), "'d'");
    EXPECT_EQ(d->rowidColumn, 0);
    // listClose points at the column list's closing parenthesis, which is the text's last
    // character.
    EXPECT_EQ(text.substr(d->listClose), ")");
  }
}

TEST(TableDefinition, WithoutRowidKeyInKeyOrder) {
  const std::string text = "CREATE TABLE w (a, b, c, PRIMARY KEY (c, a)) WITHOUT ROWID";
  const std::optional<TableDefinition> d = DefineTable(std::string_view(text), 0);
  ASSERT_TRUE(d.has_value());
  EXPECT_TRUE(d->withoutRowid);
  // Key columns are given in key order: c is index 2 and a is index 0.
  EXPECT_EQ(d->withoutRowidKey, (std::vector<int>{2, 0}));
  // end lies past the table options that follow the column list.
  EXPECT_EQ(d->end, text.size());
}

TEST(TableDefinition, VirtualTablesAreKeptWithTheirColumns) {
  const std::u16string text = u"CREATE VIRTUAL TABLE docs USING fts5(title, body)";
  const std::optional<TableDefinition> d = DefineTable(std::u16string_view(text), 0);
  ASSERT_TRUE(d.has_value());
  EXPECT_TRUE(d->isVirtual);
  EXPECT_EQ(U8(d->name), "docs");
  // At least two: fts5 adds two hidden columns when the library reads it, as
  // EachStatementIsReadAsIfAlone expects.
  ASSERT_GE(d->columns.size(), 2u);
  EXPECT_EQ(U8(d->columns[0].name), "title");
  EXPECT_EQ(U8(d->columns[1].name), "body");
}

TEST(TableDefinition, TheLibraryRunsNothingButOneCreateTable) {
  for (const char16_t* text :
       {u"CREATE TABLE t (a); DROP TABLE t", u"CREATE TABLE t (a); CREATE TABLE u (b)",
        u"CREATE TABLE t AS SELECT 1", u"CREATE INDEX i ON t (a)", u"ATTACH 'x.db' AS x",
        u"CREATE TABLE t (a) garbage", u"SELECT 1; CREATE TABLE t (a)"}) {
    SCOPED_TRACE(Utf16ToUtf8(text));
    // A second statement, a table built from a SELECT, other kinds of statement, and trailing text
    // must all be refused.
    EXPECT_FALSE(ReadTableWithLibrary(text).has_value());
  }
  // A trailing semicolon and blank still leave one statement.
  EXPECT_TRUE(ReadTableWithLibrary(u"CREATE TABLE t (a); ").has_value());
}

// Every statement is read as if it were alone in its database: nothing a
// statement before it made, or failed to make, is left behind.
TEST(TableDefinition, EachStatementIsReadAsIfAlone) {
  struct Read {
    const char16_t* text;
    size_t columns;  // 0: refused
    int rowidColumn;
  };
  const Read reads[] = {
      {u"CREATE TABLE t (id INTEGER PRIMARY KEY, b)", 2, 0},
      {u"CREATE TABLE t (x TEXT, y, z)", 3, -1},  // the same name again
      {u"CREATE TABLE t (a) garbage", 0, -1},
      {u"CREATE TABLE u (a CHECK (a > (SELECT 1)))", 0, -1},
      {u"CREATE VIRTUAL TABLE t USING fts5(a, b)", 4, -1},  // with its two hidden columns
      {u"CREATE TABLE t_data (id INTEGER PRIMARY KEY, block BLOB)", 2, 0},  // a shadow's name
      {u"CREATE TABLE t (id INTEGER PRIMARY KEY, b)", 2, 0},
  };
  // The second round reruns every text, so anything left behind by the first round would show up.
  for (int round = 0; round < 2; ++round) {
    for (const Read& r : reads) {
      SCOPED_TRACE(Utf16ToUtf8(r.text));
      const std::optional<LibraryTable> table = ReadTableWithLibrary(r.text);
      ASSERT_EQ(table.has_value(), r.columns != 0);
      if (!table) continue;
      EXPECT_EQ(table->columns.size(), r.columns);
      EXPECT_EQ(table->rowidColumn, r.rowidColumn);
    }
  }
}

TEST(TableDefinition, TextsWithoutAClosedColumnListAreLeftToTheCaller) {
  for (const char* text :
       {"CREATE TABLE t (a, b", "CREATE TABLE t (\"a)", "CREATE TABLE", "CREATE TABLE t (a /* b)",
        "CREATE TABLE t", "CREATE VIEW v AS SELECT 1"}) {
    SCOPED_TRACE(text);
    // Each text lacks a closed column list: it stops early, a quote or a comment swallows the
    // closing parenthesis, or it is not a table.
    EXPECT_FALSE(DefineTable(std::string_view(text), 0).has_value());
  }
}

}  // namespace
}  // namespace korvel
