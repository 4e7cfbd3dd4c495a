/*
 * Checks how ParseTableStatement and ParseIndexStatement turn one statement text into entries in
 * the engine's model. Each run builds a ParseContext from a RulesEngine, a RecordingHost and a
 * fresh ScanReporter. The test then reads back what the parser appended: descriptors, stored
 * statement prefixes, column types, create statements and index entries, plus the host's lines and
 * messages. UTF-8 and UTF-16 runs differ only in the TextPass and the kind of string view handed
 * over, yet their expected output differs in blanks. Calls made on one ParserRun accumulate in the
 * same model, which the shared-index test relies on.
 */
#include "format3/statement_parser.h"

#include <gtest/gtest.h>

#include "core/text_codec.h"
#include "output/column_types.h"
#include "tests/support/recording_host.h"

namespace korvel {
namespace {

using testing::RecordingHost;
using testing::U8;

// An engine with the shared type and name rules, nothing else.
class RulesEngine : public sqlite_base {
 public:
  // Each override forwards to the free function of the same name, so the parser sees the shared
  // rules; for example the mappedTypes case expects "blob" to map to "OLE Object" and
  // "varchar(20)" to "TEXT".
  std::u16string MapType(std::u16string t) override { return korvel::MapType(std::move(t)); }
  bool IsKnownType(std::u16string t) override { return korvel::IsKnownType(std::move(t)); }
  std::u16string CleanName(std::u16string n) override { return korvel::CleanName(std::move(n)); }
};

// One parser run over a text, with the lists and the host it wrote to.
struct ParserRun {
  RecordingHost host;
  RulesEngine engine;
  // Holds the return of the latest Table or Index call, so a test can read it after the helper
  // returns.
  ParseResult result = ParseResult::NothingStored;

  // The host is set as the engine's owner before any parse, so the lines and messages the tests
  // check are recorded in host.
  ParserRun() { engine.owner = &host; }

  // The start offset is where "CREATE TABLE" first occurs, so leading bytes such as "xx\x01\x02"
  // in runsOnIntoOtherBytes are skipped. rightMost is passed into the context unchanged.
  ParseResult Table(const std::string& text, int64_t root, bool rightMost = false) {
    // A new reporter is made per call, while host and engine.model persist across calls on one
    // ParserRun.
    ScanReporter report(host, engine);
    ParseContext ctx{engine, host, report, TextPass::Utf8, rightMost};
    const size_t at = text.find("CREATE TABLE");
    return result = ParseTableStatement(ctx, std::string_view(text), at, root);
  }
  // The UTF-8 test text is converted first and the keyword is searched in the wide string, so the
  // offset counts UTF-16 units rather than bytes. rightMost is always false on this path.
  ParseResult Table16(const std::string& text, int64_t root) {
    ScanReporter report(host, engine);
    ParseContext ctx{engine, host, report, TextPass::Utf16, false};
    const std::u16string wide = Utf8ToUtf16(text);
    const size_t at = wide.find(u"CREATE TABLE");
    return result = ParseTableStatement(ctx, std::u16string_view(wide), at, root);
  }
  // Uniqueness is decided by whether "CREATE UNIQUE INDEX" occurs anywhere in the text. The offset
  // is then taken for that keyword, and the flag is handed to the parser.
  ParseResult Index(const std::string& text, bool rightMost = false) {
    ScanReporter report(host, engine);
    ParseContext ctx{engine, host, report, TextPass::Utf8, rightMost};
    const bool unique = text.find("CREATE UNIQUE INDEX") != std::string::npos;
    const size_t at = text.find(unique ? "CREATE UNIQUE INDEX" : "CREATE INDEX");
    return result = ParseIndexStatement(ctx, std::string_view(text), at, unique);
  }
  // Wide twin of Index, with the same keyword choice made on the converted text; it takes no
  // rightMost and passes false.
  ParseResult Index16(const std::string& text) {
    ScanReporter report(host, engine);
    ParseContext ctx{engine, host, report, TextPass::Utf16, false};
    const std::u16string wide = Utf8ToUtf16(text);
    const bool unique = wide.find(u"CREATE UNIQUE INDEX") != std::u16string::npos;
    const size_t at = wide.find(unique ? u"CREATE UNIQUE INDEX" : u"CREATE INDEX");
    return result = ParseIndexStatement(ctx, std::u16string_view(wide), at, unique);
  }
  // Short access to engine.model, where both parsers append their results.
  const RecoveredModel& m() const { return engine.model; }
};

TEST(TableParser, TheDescribedExample) {
  ParserRun run;
  EXPECT_EQ(run.Table("CREATE TABLE t1 (id INTEGER PRIMARY KEY, name TEXT)", 2),
            ParseResult::Stored);
  ASSERT_EQ(run.m().tableDescriptors.size(), 1u);
  // Descriptor layout as the expected text shows it: the name exactly as written up to "(" (here
  // "t1 " with its blank), then "+". Each column name follows, closed by "~", with "< P.K >" after
  // an INTEGER PRIMARY KEY column. It ends with "#" and the root passed in, 2.
  EXPECT_EQ(U8(run.m().tableDescriptors[0]), "t1 +id< P.K >~name~#2");
  ASSERT_EQ(run.m().tableStatements8.size(), 1u);
  // The stored statement stops before the parenthesis that closes the column list.
  EXPECT_EQ(run.m().tableStatements8[0], "CREATE TABLE t1 (id INTEGER PRIMARY KEY, name TEXT");
  ASSERT_EQ(run.m().columnTypes.size(), 1u);
  EXPECT_EQ(U8(run.m().columnTypes[0]), (std::vector<std::string>{"INTEGER", "TEXT"}));
  EXPECT_EQ(U8(run.m().createStatements[0]), "create Table [t1] ( [id]  INTEGER, [name]  TEXT )");
  EXPECT_EQ(U8(run.host.lines), (std::vector<std::string>{"Table t1 is found"}));
  // The per-statement working list of types is expected to be empty once the table is stored; only
  // columnTypes keeps them.
  EXPECT_TRUE(run.m().currentColumnTypes.empty());
  EXPECT_TRUE(run.host.messages.empty());
}

// The same statement through the UTF-16 pass: two blanks after "t1" in the descriptor, four before
// "is found" in the line, and the statement goes to tableStatements16 only.
TEST(TableParser, UsesUtf16SeparatorsAndTheExtraBlank) {
  ParserRun run;
  EXPECT_EQ(run.Table16("CREATE TABLE t1 (id INTEGER PRIMARY KEY, name TEXT)", 2),
            ParseResult::Stored);
  EXPECT_EQ(U8(run.m().tableDescriptors[0]), "t1  +id< P.K >~name~#2");
  ASSERT_EQ(run.m().tableStatements16.size(), 1u);
  EXPECT_EQ(U8(run.m().tableStatements16[0]), "CREATE TABLE t1 (id INTEGER PRIMARY KEY, name TEXT");
  EXPECT_TRUE(run.m().tableStatements8.empty());
  EXPECT_EQ(U8(run.m().createStatements[0]), "create Table [t1] ( [id]  INTEGER , [name]  TEXT )");
  EXPECT_EQ(U8(run.host.lines), (std::vector<std::string>{"Table t1    is found"}));
}

// One table statement with its expected entries; every case is parsed with root 7, so each
// expected descriptor ends in "#7".
struct TableCase {
  const char* name;
  std::string text;
  std::string descriptor;  // empty: nothing stored
  std::string statement;
  std::vector<std::string> types;
  bool rightMost = false;
};

class TableParserCases : public ::testing::TestWithParam<TableCase> {};

// The return code is not checked here; a case with an empty descriptor only checks that neither
// the descriptor list nor the UTF-8 statement list grew.
TEST_P(TableParserCases, GiveTheirEntries) {
  const TableCase& c = GetParam();
  ParserRun run;
  run.Table(c.text, 7, c.rightMost);
  if (c.descriptor.empty()) {
    EXPECT_TRUE(run.m().tableDescriptors.empty());
    EXPECT_TRUE(run.m().tableStatements8.empty());
    return;
  }
  ASSERT_EQ(run.m().tableDescriptors.size(), 1u);
  EXPECT_EQ(U8(run.m().tableDescriptors[0]), c.descriptor);
  ASSERT_EQ(run.m().tableStatements8.size(), 1u);
  EXPECT_EQ(run.m().tableStatements8[0], c.statement);
  ASSERT_EQ(run.m().columnTypes.size(), 1u);
  EXPECT_EQ(U8(run.m().columnTypes[0]), c.types);
  EXPECT_EQ(run.m().createStatements.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Statements, TableParserCases,
    ::testing::Values(
        TableCase{"noBlankBeforeTheParenthesis",
                  "CREATE TABLE t1(a)",
                  "t1+a~#7",
                  "CREATE TABLE t1(a",
                  {"TEXT"}},
        TableCase{"bracketQuotedName",
                  "CREATE TABLE t ([my col] TEXT, b)",
                  "t +[my col]~b~#7",
                  "CREATE TABLE t ([my col] TEXT, b",
                  {"TEXT", "TEXT"}},
        TableCase{"lowerCasePrimaryKey",
                  "CREATE TABLE t (id integer primary key, b)",
                  "t +id< P.K >~b~#7",
                  "CREATE TABLE t (id integer primary key, b",
                  {"INTEGER", "TEXT"}},
        TableCase{"intPrimaryKeyIsNotMarked",
                  "CREATE TABLE t (id INT PRIMARY KEY, b)",
                  "t +id~b~#7",
                  "CREATE TABLE t (id INT PRIMARY KEY, b",
                  {"TEXT", "TEXT"}},
        TableCase{"mappedTypes",
                  "CREATE TABLE t (a INTEGER, b text, c blob, d double, e date, f varchar(20), "
                  "g real, h)",
                  "t +a~b~c~d~e~f~g~h~#7",
                  "CREATE TABLE t (a INTEGER, b text, c blob, d double, e date, f varchar(20), "
                  "g real, h",
                  {"INTEGER", "TEXT", "OLE Object", "DOUBLE", "DATE", "TEXT", "TEXT", "TEXT"}},
        TableCase{"tableConstraint",
                  "CREATE TABLE t (a INTEGER, b TEXT, PRIMARY KEY (a, b))",
                  "t +a~b~#7",
                  "CREATE TABLE t (a INTEGER, b TEXT, PRIMARY KEY (a, b)",
                  {"INTEGER", "TEXT"}},
        TableCase{"foreignKeyConstraint",
                  "CREATE TABLE t (a INTEGER, FOREIGN KEY (a) REFERENCES u(x))",
                  "t +a~#7",
                  "CREATE TABLE t (a INTEGER, FOREIGN KEY (a) REFERENCES u(x)",
                  {"INTEGER"}},
        TableCase{"checkFlagColumnIsAColumn",
                  "CREATE TABLE t (a TEXT, check_flag INTEGER, b CHECK (b > 0))",
                  "t +a~check_flag~b~#7",
                  "CREATE TABLE t (a TEXT, check_flag INTEGER, b CHECK (b > 0)",
                  {"TEXT", "INTEGER", "TEXT"}},
        TableCase{"checksumWordIsPassedOver",
                  "CREATE TABLE t (total INTEGER checksum, b TEXT, c CHECK(c>0))",
                  "t +total~b~c~#7",
                  "CREATE TABLE t (total INTEGER checksum, b TEXT, c CHECK(c>0)",
                  {"INTEGER", "TEXT", "TEXT"}},
        TableCase{"checksumInTheRightMostChildIsPassedOverToo",
                  "CREATE TABLE t (total INTEGER checksum, b TEXT, c CHECK(c>0))",
                  "t +total~b~c~#7",
                  "CREATE TABLE t (total INTEGER checksum, b TEXT, c CHECK(c>0)",
                  {"INTEGER", "TEXT", "TEXT"},
                  true},
        TableCase{"nameIsAParenthesis", "CREATE TABLE ) (a)", "", "", {}},
        TableCase{"runsOnIntoOtherBytes",
                  "xx\x01\x02"
                  "CREATE TABLE t (a TEXT, b)garbage)",
                  "t +a~b~#7",
                  "CREATE TABLE t (a TEXT, b",
                  {"TEXT", "TEXT"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A text the table parser must treat as corrupted; root 3 is used for all.
struct CorruptCase {
  const char* name;
  std::string text;
};

class TableParserCorrupt : public ::testing::TestWithParam<CorruptCase> {};

// Each case must return Corrupted, show exactly the one message "File is corrupted", leave every
// model list empty and set scanReportedDamage on the engine.
TEST_P(TableParserCorrupt, ReportsAndStoresNothing) {
  ParserRun run;
  EXPECT_EQ(run.Table(GetParam().text, 3), ParseResult::Corrupted);
  EXPECT_EQ(U8(run.host.MessageTexts()), (std::vector<std::string>{"File is corrupted"}));
  EXPECT_EQ(U8(run.host.messages[0].caption), "Korvel Lumquist v22.0");
  EXPECT_TRUE(run.m().tableDescriptors.empty());
  EXPECT_TRUE(run.m().tableStatements8.empty());
  EXPECT_TRUE(run.m().createStatements.empty());
  EXPECT_TRUE(run.m().columnTypes.empty());
  EXPECT_TRUE(run.m().currentColumnTypes.empty());
  EXPECT_TRUE(run.engine.scanReportedDamage);
}

// Texts cut before or inside the column list, an unclosed table constraint, an unbalanced CHECK, a
// text that is only the keyword, and a bracket quote that never closes.
INSTANTIATE_TEST_SUITE_P(
    Statements, TableParserCorrupt,
    ::testing::Values(CorruptCase{"noParenthesis", "CREATE TABLE t"},
                      CorruptCase{"columnListNeverCloses", "CREATE TABLE t (a TEXT, b INT"},
                      CorruptCase{"constraintNeverCloses", "CREATE TABLE t (a, PRIMARY KEY (a"},
                      CorruptCase{"checkNeverBalances", "CREATE TABLE t (a CHECK (a > (1)"},
                      CorruptCase{"cutAfterTheKeyword", "CREATE TABLE"},
                      CorruptCase{"openBracketNeverCloses", "CREATE TABLE t ([a b, c)"}),
    [](const auto& info) { return std::string(info.param.name); });

// The two runs differ only in the final ")". Without it the parser still reports corruption, yet
// unlike the cases above it keeps one descriptor holding only column a.
TEST(TableParser, UniqueConstraintPastTheTextIsStoredUpToItsLastParenthesis) {
  // Whole, the statement is the library's: "uniqueid" is a column.
  ParserRun run;
  EXPECT_EQ(run.Table("CREATE TABLE t (a TEXT, uniqueid INTEGER)", 4), ParseResult::Stored);
  EXPECT_TRUE(run.host.messages.empty());
  ASSERT_EQ(run.m().tableDescriptors.size(), 1u);
  EXPECT_EQ(U8(run.m().tableDescriptors[0]), "t +a~uniqueid~#4");
  EXPECT_EQ(run.m().tableStatements8[0], "CREATE TABLE t (a TEXT, uniqueid INTEGER");

  ParserRun noParenthesis;
  noParenthesis.Table("CREATE TABLE t (a TEXT, uniqueid INTEGER", 4);
  EXPECT_EQ(U8(noParenthesis.host.MessageTexts()), (std::vector<std::string>{"File is corrupted"}));
  ASSERT_EQ(noParenthesis.m().tableDescriptors.size(), 1u);
  EXPECT_EQ(U8(noParenthesis.m().tableDescriptors[0]), "t +a~#4");
  EXPECT_EQ(noParenthesis.m().tableStatements8[0], "CREATE TABLE t (a TEXT, uniqueid INTEGER");
}

// The corrupted second call appends nothing, so the third lands at index 1 of all four lists and
// they stay aligned; a repeated name "a" is appended again, not merged.
TEST(TableParser, TablesAppendAtOneSharedIndex) {
  ParserRun run;
  run.Table("CREATE TABLE a (x)", 2);
  run.Table("CREATE TABLE b (x, y", 3);  // corrupted: nothing appended
  run.Table("CREATE TABLE a (z INTEGER)", 4);
  ASSERT_EQ(run.m().tableDescriptors.size(), 2u);
  EXPECT_EQ(run.m().tableStatements8.size(), 2u);
  EXPECT_EQ(run.m().createStatements.size(), 2u);
  EXPECT_EQ(run.m().columnTypes.size(), 2u);
  EXPECT_EQ(U8(run.m().tableDescriptors[1]), "a +z~#4");
  EXPECT_EQ(run.m().tableStatements8[1], "CREATE TABLE a (z INTEGER");
}

// An index yields one stored prefix per step through its column list. For "(a DESC, b)" that is
// three prefixes, ending after "a ", after "DESC" and after "b". A UNIQUE index writes no line, a
// plain one writes "INDEX i1 is found", rightMost drops the blank after INDEX, and the UTF-16 pass
// writes "Index".
TEST(IndexParser, OneEntryPerColumnAndTheOutputLines) {
  struct Case {
    std::string text;
    bool rightMost;
    bool wide;
    std::vector<std::string> entries;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"CREATE UNIQUE INDEX i2 ON t1(a, b)",
       false,
       false,
       {"CREATE UNIQUE INDEX i2 ON t1(a", "CREATE UNIQUE INDEX i2 ON t1(a, b"},
       {}},
      {"CREATE INDEX i1 ON t1(name)",
       false,
       false,
       {"CREATE INDEX i1 ON t1(name"},
       {"INDEX i1 is found"}},
      {"CREATE INDEX i1 ON t1(name)",
       true,
       false,
       {"CREATE INDEX i1 ON t1(name"},
       {"INDEXi1 is found"}},
      {"CREATE INDEX i1 ON t1 (a DESC, b)",
       false,
       false,
       {"CREATE INDEX i1 ON t1 (a ", "CREATE INDEX i1 ON t1 (a DESC",
        "CREATE INDEX i1 ON t1 (a DESC, b"},
       {"INDEX i1 is found"}},
      {"CREATE INDEX i1 ON t1(name)",
       false,
       true,
       {"CREATE INDEX i1 ON t1(name"},
       {"Index i1 is found"}},
  };
  // Each case gets a fresh ParserRun so entries do not carry over; rightMost is only used on the
  // UTF-8 path since Index16 takes none.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ParserRun run;
    const ParseResult r = c.wide ? run.Index16(c.text) : run.Index(c.text, c.rightMost);
    EXPECT_EQ(r, ParseResult::Stored);
    if (c.wide) {
      EXPECT_EQ(U8(run.m().indexStatements16), c.entries);
    } else {
      EXPECT_EQ(run.m().indexStatements8, c.entries);
    }
    EXPECT_EQ(U8(run.host.lines), c.lines);
    EXPECT_TRUE(run.host.messages.empty());
  }
}

// Texts cut inside the column list, after the index name, and right after the keyword; each must
// return Corrupted with one message and no entry.
TEST(IndexParser, ATextThatEndsInsideTheColumnsIsDropped) {
  for (const std::string text : {"CREATE INDEX i1 ON t1(a, b", "CREATE INDEX i1", "CREATE INDEX"}) {
    SCOPED_TRACE(text);
    ParserRun run;
    EXPECT_EQ(run.Index(text), ParseResult::Corrupted);
    EXPECT_TRUE(run.m().indexStatements8.empty());
    EXPECT_EQ(U8(run.host.MessageTexts()), (std::vector<std::string>{"File is corrupted"}));
  }
}

TEST(Parsers, NeverReadPastAnyCutOfAStatement) {
  // Every prefix of a rich statement: each either parses or reports, and none
  // reads outside the text (the sanitizer build checks the reads).
  const std::string tableText =
      "CREATE TABLE [t x] ([a b] INTEGER PRIMARY KEY, c varchar(20) check(c <> ''), "
      "d char (4), e INTEGER checksum, CONSTRAINT k UNIQUE (c, d))";
  // The loop starts at 12, the length of "CREATE TABLE", so every prefix still holds the keyword
  // and the offset found is never npos. Results are not checked, only that each call returns.
  for (size_t n = 12; n <= tableText.size(); ++n) {
    ParserRun run;
    run.Table(tableText.substr(0, n), 1);
    // Each prefix also goes through the UTF-16 path on a separate run.
    ParserRun wide;
    wide.Table16(tableText.substr(0, n), 1);
  }
  const std::string indexText = "CREATE UNIQUE INDEX i ON t (a, b DESC, c)";
  // Starts at 19, the length of "CREATE UNIQUE INDEX", so the unique keyword and its offset are
  // found for every prefix.
  for (size_t n = 19; n <= indexText.size(); ++n) {
    ParserRun run;
    run.Index(indexText.substr(0, n));
  }
}

}  // namespace
}  // namespace korvel
