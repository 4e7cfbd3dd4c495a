/*
 * Tests the format-2 statement parsers. ParseTableStatement turns one CREATE TABLE text into four
 * entries appended at the same index of the model's lists: a descriptor string, a rebuilt create
 * statement, the column types, and the stored prefix of the original text. It also reports the
 * table to the host. ParseIndexStatement appends one stored prefix per indexed column. A fixture
 * wires an engine to a recording host, a parameterized suite checks many statement shapes, and a
 * seeded random test feeds piece-built texts to both parsers and checks the lists stay aligned and
 * hold only prefixes.
 */
#include "format2/format2_statement_parser.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>

#include "format2/sqlite_ver2.h"
#include "tests/support/recording_host.h"

namespace korvel::format2 {
namespace {

using testing::RecordingHost;
using testing::U8;

class Format2Parser : public ::testing::Test {
 protected:
  // The parsers report found objects through owner, so pointing it at the recording host is what
  // fills host.lines for the checks below.
  void SetUp() override { engine.owner = &host; }
  RecordingHost host;
  sqlite_ver2 engine;
  // Bound when the fixture is built; this is valid because engine is declared before it and so is
  // constructed first.
  RecoveredModel& model = engine.model;
};

TEST_F(Format2Parser, TableWithIntegerPrimaryKeyGivesAllFourEntries) {
  ParseTableStatement(engine, "CREATE TABLE t1 (id INTEGER PRIMARY KEY, name TEXT)", 2);
  ASSERT_EQ(model.tableDescriptors.size(), 1u);
  // The descriptor holds the table name, '+', the columns joined by '~' with a P.K mark on the
  // INTEGER PRIMARY KEY column, then '#' and the root page passed in, here 2.
  EXPECT_EQ(U8(model.tableDescriptors[0]), "t1+id < P.K >~name ~#2");
  // The rebuilt statement differs from the input: the keywords are recased and every name is
  // wrapped in brackets.
  EXPECT_EQ(U8(model.createStatements[0]), "create Table [t1] ( [id] INTEGER , [name] TEXT )");
  EXPECT_EQ(U8(model.columnTypes[0]), (std::vector<std::string>{"INTEGER", "TEXT"}));
  // The stored text is the input cut just before the column list's closing parenthesis.
  EXPECT_EQ(model.tableStatements8[0], "CREATE TABLE t1 (id INTEGER PRIMARY KEY, name TEXT");
  EXPECT_EQ(U8(host.lines), (std::vector<std::string>{"Table t1 is found"}));
  // The per-statement scratch list of types is empty again once the table's entries are stored.
  EXPECT_TRUE(model.currentColumnTypes.empty());
  // The descriptor is read back by ParseTableDescriptor, which recovers the root page passed to
  // the parser.
  const TableDescriptorParts parts = ParseTableDescriptor(model.tableDescriptors[0]);
  EXPECT_EQ(parts.keyColumnMarker, 10);
  EXPECT_EQ(parts.rootPage, 2);
}

// One statement and the outputs expected from parsing it with root page 7.
struct TableCase {
  std::string statement;
  // Expected descriptor text, compared after UTF-8 conversion.
  const char* descriptor;
  const char* stored;  // the text kept for the repaired database
  // Expected mapped type per column, in column order.
  std::vector<std::string> types;
};

// gtest calls this to print a failing parameter, so a failure shows the statement rather than the
// struct's bytes.
void PrintTo(const TableCase& c, std::ostream* os) { *os << c.statement; }

class Format2TableCase : public ::testing::TestWithParam<TableCase> {};

// Each case builds its own host and engine, so the lists start empty and exactly one entry is
// expected per statement.
TEST_P(Format2TableCase, Parses) {
  RecordingHost host;
  sqlite_ver2 engine;
  engine.owner = &host;
  ParseTableStatement(engine, GetParam().statement, 7);
  ASSERT_EQ(engine.model.tableDescriptors.size(), 1u);
  EXPECT_EQ(U8(engine.model.tableDescriptors[0]), GetParam().descriptor);
  EXPECT_EQ(engine.model.tableStatements8[0], GetParam().stored);
  EXPECT_EQ(U8(engine.model.columnTypes[0]), GetParam().types);
  // The four lists stay at one index.
  EXPECT_EQ(engine.model.createStatements.size(), 1u);
}

// The type cases map INT to TEXT because three-character types are skipped, BLOB to "OLE Object",
// double to DOUBLE, date to DATE, and varchar(20), real and a missing type to TEXT.
INSTANTIATE_TEST_SUITE_P(
    Table, Format2TableCase,
    ::testing::Values(
        // A declared type of three characters or fewer is not examined.
        TableCase{"CREATE TABLE t (a INT, b INTEGER)",
                  "t+a ~b ~#7",
                  "CREATE TABLE t (a INT, b INTEGER",
                  {"TEXT", "INTEGER"}},
        TableCase{"CREATE TABLE t (a BLOB)", "t+a ~#7", "CREATE TABLE t (a BLOB", {"OLE Object"}},
        TableCase{"CREATE TABLE t (a double, b date, c varchar(20), d real, e)",
                  "t+a ~b ~c ~d ~e~#7",
                  "CREATE TABLE t (a double, b date, c varchar(20), d real, e",
                  {"DOUBLE", "DATE", "TEXT", "TEXT", "TEXT"}},
        TableCase{"CREATE TABLE t ([first name] TEXT, last TEXT)",
                  "t+[first name]~last ~#7",
                  "CREATE TABLE t ([first name] TEXT, last TEXT",
                  {"TEXT", "TEXT"}},
        // A table constraint ends the columns; the stored text keeps every
        // constraint up to the list's closing parenthesis.
        TableCase{"CREATE TABLE t (a INTEGER, b INTEGER, PRIMARY KEY (a))",
                  "t+a < P.K >~b ~#7",
                  "CREATE TABLE t (a INTEGER, b INTEGER, PRIMARY KEY (a)",
                  {"INTEGER", "INTEGER"}},
        // A table-level primary key on one INTEGER column makes it the row
        // number, like "a INTEGER PRIMARY KEY"; on other columns it does not.
        TableCase{
            "CREATE TABLE t ([a] INTEGER, b TEXT, CONSTRAINT pk PRIMARY KEY ( A ), UNIQUE (b))",
            "t+[a] < P.K >~b ~#7",
            "CREATE TABLE t ([a] INTEGER, b TEXT, CONSTRAINT pk PRIMARY KEY ( A ), UNIQUE (b)",
            {"INTEGER", "TEXT"}},
        TableCase{"CREATE TABLE t (a INT, b TEXT, PRIMARY KEY (a))",
                  "t+a ~b ~#7",
                  "CREATE TABLE t (a INT, b TEXT, PRIMARY KEY (a)",
                  {"TEXT", "TEXT"}},
        TableCase{"CREATE TABLE t (a INTEGER, b INTEGER, PRIMARY KEY (a, b))",
                  "t+a ~b ~#7",
                  "CREATE TABLE t (a INTEGER, b INTEGER, PRIMARY KEY (a, b)",
                  {"INTEGER", "INTEGER"}},
        TableCase{"CREATE TABLE t (a INTEGER, b TEXT, CONSTRAINT pk PRIMARY KEY (a), UNIQUE (b))",
                  "t+a < P.K >~b ~#7",
                  "CREATE TABLE t (a INTEGER, b TEXT, CONSTRAINT pk PRIMARY KEY (a), UNIQUE (b)",
                  {"INTEGER", "TEXT"}},
        TableCase{"CREATE TABLE t (a INTEGER, FOREIGN KEY (a) REFERENCES p(id))",
                  "t+a ~#7",
                  "CREATE TABLE t (a INTEGER, FOREIGN KEY (a) REFERENCES p(id)",
                  {"INTEGER"}},
        // Parentheses and quotes inside a column do not end it.
        TableCase{"CREATE TABLE t (a INTEGER CHECK (a > 0), b TEXT)",
                  "t+a ~b ~#7",
                  "CREATE TABLE t (a INTEGER CHECK (a > 0), b TEXT",
                  {"INTEGER", "TEXT"}},
        TableCase{"CREATE TABLE t (price NUMERIC(10,2), qty INTEGER)",
                  "t+price ~qty ~#7",
                  "CREATE TABLE t (price NUMERIC(10,2), qty INTEGER",
                  {"TEXT", "INTEGER"}},
        TableCase{"CREATE TABLE t (a TEXT DEFAULT 'x,y)', b TEXT)",
                  "t+a ~b ~#7",
                  "CREATE TABLE t (a TEXT DEFAULT 'x,y)', b TEXT",
                  {"TEXT", "TEXT"}},
        // Columns whose names begin like a constraint keyword stay columns.
        TableCase{"CREATE TABLE t (checked TEXT, unique_code TEXT)",
                  "t+checked ~unique_code ~#7",
                  "CREATE TABLE t (checked TEXT, unique_code TEXT",
                  {"TEXT", "TEXT"}},
        // Line breaks count as blanks; the stored text keeps them.
        TableCase{"CREATE TABLE t\n(\n  id INTEGER PRIMARY KEY,\n  name TEXT\n)",
                  "t+id < P.K >~name ~#7",
                  "CREATE TABLE t\n(\n  id INTEGER PRIMARY KEY,\n  name TEXT\n",
                  {"INTEGER", "TEXT"}},
        // Comments are not columns, whatever they hold.
        TableCase{"CREATE TABLE t (\n  a TEXT, -- the a, (first\n  b TEXT /* , c ) */\n)",
                  "t+a ~b ~#7",
                  "CREATE TABLE t (\n  a TEXT, -- the a, (first\n  b TEXT /* , c ) */\n",
                  {"TEXT", "TEXT"}},
        // Only INTEGER PRIMARY KEY (the row number) is marked.
        TableCase{"CREATE TABLE t (name TEXT PRIMARY KEY, n INTEGER NOT NULL PRIMARY KEY)",
                  "t+name ~n < P.K >~#7",
                  "CREATE TABLE t (name TEXT PRIMARY KEY, n INTEGER NOT NULL PRIMARY KEY",
                  {"TEXT", "INTEGER"}},
        // A text cut short, or running on into the next statement, ends there.
        TableCase{"CREATE TABLE t (a TEXT, b TEXT",
                  "t+a ~b ~#7",
                  "CREATE TABLE t (a TEXT, b TEXT",
                  {"TEXT", "TEXT"}},
        TableCase{"CREATE TABLE t (a TEXT, b TEXT CREATE TABLE u (x TEXT)",
                  "t+a ~b ~#7",
                  "CREATE TABLE t (a TEXT, b TEXT ",
                  {"TEXT", "TEXT"}},
        TableCase{std::string("CREATE TABLE t (a TEXT\0, b TEXT)", 32),
                  "t+a ~#7",
                  "CREATE TABLE t (a TEXT",
                  {"TEXT"}}));

// In the rebuilt statement, the blank inside a bracketed name is dropped, giving [firstname]. The
// descriptor of the same text keeps "[first name]".
TEST_F(Format2Parser, BracketedNameKeepsItsBlankInTheCreateStatementOnlyCleaned) {
  ParseTableStatement(engine, "CREATE TABLE t ([first name] TEXT, last TEXT)", 3);
  EXPECT_EQ(U8(model.createStatements[0]), "create Table [t] ( [firstname]  TEXT , [last] TEXT )");
}

// When the whole statement is accepted, the catalog entry keeps column names exactly as written,
// including quotes and a bracketed comma. The descriptor reuses those names, so a quoted table
// name with parentheses survives whole.
TEST_F(Format2Parser, IntactStatementsAreReadByTheLibraryWithWholeNames) {
  const std::string statement =
      "CREATE TABLE \"a (b)\" (\"x y\" INTEGER, [c,d] TEXT, e, PRIMARY KEY (\"x y\"))";
  ParseTableStatement(engine, statement, 3);
  const std::vector<CatalogEntry>& tables = model.catalog.Entries(ObjectKind::Table);
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_TRUE(tables[0].statementAccepted);
  EXPECT_EQ(U8(tables[0].statement), statement);
  ASSERT_EQ(tables[0].ColumnCount(), 3);
  EXPECT_EQ(U8(tables[0].columns[0].name), "\"x y\"");
  EXPECT_EQ(U8(tables[0].columns[1].name), "[c,d]");
  EXPECT_EQ(U8(tables[0].columns[2].name), "e");
  // The table constraint makes the INTEGER column the rowid alias.
  EXPECT_EQ(tables[0].rowidColumn, 0);
  // The untyped column e is followed by '~' with no blank, matching the earlier "e~#7" case.
  EXPECT_EQ(U8(model.tableDescriptors[0]), "\"a (b)\"+\"x y\"< P.K >~[c,d] ~e~#3");
}

// Text without a column list, and the empty text, append nothing to any list.
TEST_F(Format2Parser, TextWithoutColumnsAppendsNothing) {
  for (const char* text : {"CREATE TABLE )", "CREATE TABLE", "CREATE TABLE t", ""}) {
    ParseTableStatement(engine, text, 2);
  }
  EXPECT_TRUE(model.tableDescriptors.empty());
  EXPECT_TRUE(model.tableStatements8.empty());
}

// Non-ASCII name bytes pass through unchanged as UTF-8 into both the host line and the descriptor.
TEST_F(Format2Parser, NonAsciiTableNameIsReadAsUtf8) {
  ParseTableStatement(engine, "CREATE TABLE \xc3\xa9t\xc3\xa9 (a TEXT)", 4);
  EXPECT_EQ(U8(host.lines), (std::vector<std::string>{"Table \xc3\xa9t\xc3\xa9 is found"}));
  EXPECT_EQ(U8(model.tableDescriptors[0]), "\xc3\xa9t\xc3\xa9+a ~#4");
}

// Each column adds one prefix that ends right after that column, so two columns give two growing
// prefixes.
TEST_F(Format2Parser, IndexOnTwoColumnsGivesOneEntryPerColumn) {
  ParseIndexStatement(engine, "CREATE INDEX i ON t (a, b)");
  EXPECT_EQ(model.indexStatements8,
            (std::vector<std::string>{"CREATE INDEX i ON t (a", "CREATE INDEX i ON t (a, b"}));
  // Only one host line is written per index, not one per column.
  EXPECT_EQ(U8(host.lines), (std::vector<std::string>{"Index i is found"}));
}

// A UNIQUE index is still stored, but unlike a plain index it writes no host line.
TEST_F(Format2Parser, UniqueIndexGivesItsEntryWithoutALine) {
  ParseIndexStatement(engine, "CREATE UNIQUE INDEX u ON t (x)");
  EXPECT_EQ(model.indexStatements8, (std::vector<std::string>{"CREATE UNIQUE INDEX u ON t (x"}));
  EXPECT_TRUE(host.lines.empty());
}

// The column list is found even when "(" follows the table name with no blank.
TEST_F(Format2Parser, IndexWithoutBlankBeforeItsColumnList) {
  ParseIndexStatement(engine, "CREATE INDEX orders_cust_date ON orders(customer_id, placed_at)");
  EXPECT_EQ(
      model.indexStatements8,
      (std::vector<std::string>{"CREATE INDEX orders_cust_date ON orders(customer_id",
                                "CREATE INDEX orders_cust_date ON orders(customer_id, placed_at"}));
}

// A stray ")" with no name stores nothing, and a list cut short is stored up to its last byte.
TEST_F(Format2Parser, DamagedIndexTextsEndAtTheirEnd) {
  ParseIndexStatement(engine, "CREATE INDEX )");
  EXPECT_TRUE(model.indexStatements8.empty());
  ParseIndexStatement(engine, "CREATE INDEX i ON t (a, b");
  EXPECT_EQ(model.indexStatements8.back(), "CREATE INDEX i ON t (a, b");
  ParseIndexStatement(engine, "CREATE INDEX i");
  ParseIndexStatement(engine, "CREATE INDEX i ON t (a,,, ,");
  // These damaged texts are only checked for ending with a bounded number of entries, not for
  // exact contents.
  EXPECT_LE(model.indexStatements8.size(), 8u);
}

}  // namespace
}  // namespace korvel::format2

namespace korvel::format2 {
namespace {

// Texts made of statement pieces in random order: the parsers end on each,
// keep the four table lists at one index, and store only prefixes of the text.
TEST(Format2ParserRandomText, EveryTextEndsCleanly) {
  // The "\0" piece reads as an empty C string, so it is handled separately below.
  static const char* const kPieces[] = {"CREATE TABLE ",
                                        "CREATE INDEX ",
                                        "CREATE UNIQUE INDEX ",
                                        "t",
                                        " ",
                                        "(",
                                        ")",
                                        ",",
                                        "'",
                                        "\"",
                                        "[",
                                        "]",
                                        "`",
                                        "--",
                                        "/*",
                                        "*/",
                                        "\n",
                                        "INTEGER",
                                        " PRIMARY KEY",
                                        "CHECK (",
                                        "unique",
                                        "CONSTRAINT c",
                                        "FOREIGN KEY",
                                        "char(",
                                        "varchar(20)",
                                        "ON",
                                        "a",
                                        "b b",
                                        "\0"};
  // A fixed seed makes every round, and so any failure, reproducible.
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    // Even rounds start as a table statement and odd rounds as an index statement, though both
    // parsers see every text.
    std::string text = round % 2 == 0 ? "CREATE TABLE " : "CREATE INDEX ";
    const int pieces = static_cast<int>(random() % 30);
    for (int p = 0; p < pieces; ++p) {
      const char* piece = kPieces[random() % std::size(kPieces)];
      // Appending the piece with += would add nothing for "\0", so a real NUL byte is pushed
      // instead.
      if (*piece == '\0') {
        text.push_back('\0');
      } else {
        text += piece;
      }
    }
    sqlite_ver2 engine;
    // Both parsers run on the same text whatever it starts with, so each must cope with the
    // other's statement kind.
    ParseTableStatement(engine, text, 3);
    ParseIndexStatement(engine, text);
    const RecoveredModel& m = engine.model;
    ASSERT_EQ(m.tableDescriptors.size(), m.tableStatements8.size());
    ASSERT_EQ(m.createStatements.size(), m.tableStatements8.size());
    ASSERT_EQ(m.columnTypes.size(), m.tableStatements8.size());
    // rfind(stored, 0) returns 0 only when stored is a prefix of text.
    for (const std::string& stored : m.tableStatements8) ASSERT_EQ(text.rfind(stored, 0), 0u);
    for (const std::string& stored : m.indexStatements8) ASSERT_EQ(text.rfind(stored, 0), 0u);
    // The number of index entries must not exceed the text's length in bytes.
    ASSERT_LE(m.indexStatements8.size(), text.size());
  }
}

}  // namespace
}  // namespace korvel::format2
