/*
 * Tests the repaired writer. ScriptedEngine feeds prepared records for each root page, one at a
 * time, to the engine's insert target. RecordingHost supplies the object tree, settings, stop flag
 * and message answers, and records log lines, progress and messages. WriterTest builds the four
 * group items under a root and registers tables and schema objects in both the engine model and
 * the tree. Tests then call WriteTables, WriteSchemaObjects, SaveCheckedObjects or SaveObjects and
 * read the output back with SQLite. EachRoute runs each case once for UTF-8 output and once for
 * UTF-16 output. The cases cover exact values, batching and commits, refused records and statement
 * texts, stops, a process that dies mid-save, and replacing an earlier repaired file.
 */
#include "output/repaired_writer.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "core/app_title.h"
#include "core/text_codec.h"
#include "output/column_mapping.h"
#include "output/column_types.h"
#include "output/repaired_file.h"
#include "output/table_record_writer.h"
#include "tests/support/recording_host.h"
#include "tests/support/test_database.h"
#include "tests/support/typed_rows.h"

namespace korvel {
namespace {

using testing::Cell;
using testing::ReadCells;
using testing::RecordingHost;
using testing::TempDir;
using testing::U8;
using Record = std::vector<RecordValue>;

// An engine whose tables are scripted: LoadTableRecords hands the records of
// the table at a root page to the insert target, one by one, as the records
// carver does in save mode.
class ScriptedEngine : public sqlite_base {
 public:
  // Keyed by root page. LoadTableRecords and CountTableRows use operator[], so a root with no
  // script reads as zero records.
  std::map<int64_t, std::vector<Record>> tables;  // by root page
  // Called before each record is handed over (record index from 0).
  std::function<void(size_t)> beforeRecord;

  // One entry per LoadTableRecords call: its arguments plus the engine's saveMode at that moment,
  // so tests can see what the writer asked for.
  struct Call {
    int64_t rootPage;
    int columnCount;
    std::u16string name;
    int marker;
    int saveMode;
  };
  std::vector<Call> calls;

  // Checks StopRequested before each record, so a stop set inside beforeRecord still lets that
  // record through and ends the loop at the next one. rowsInserted is raised before the insert,
  // whether or not the database later refuses the record.
  void LoadTableRecords(const std::string&, int64_t rootPage, int columnCount,
                        const std::u16string& name, int marker) override {
    calls.push_back({rootPage, columnCount, name, marker, saveMode});
    // The reference stays valid through the loop because nothing adds to tables while records are
    // handed over.
    const auto& records = tables[rootPage];
    for (size_t i = 0; i < records.size(); ++i) {
      if (owner->StopRequested()) return;
      if (beforeRecord) beforeRecord(i);
      rowsInserted += 1;
      insertTarget->ExecuteRecordInsert(name, records[i]);
    }
  }
  // The row count is simply the number of scripted records for that root.
  uint64_t CountTableRows(const std::string&, int64_t rootPage) override {
    return tables[rootPage].size();
  }
  // Adds up the scripted record counts of the checked table items. Example: t with 10 records and
  // u with 1 give the "total 11 Entries" line.
  uint64_t CountCheckedEntries() override {
    uint64_t total = 0;
    TreeOps& tree = owner->Tree();
    for (TreeItem item = tree.GetChildItem(owner->Settings().tablesGroup); item != kNoItem;
         item = tree.GetNextSiblingItem(item)) {
      const int32_t n = tree.GetItemData(item);
      // Unchecked items, negative data and data past the descriptor list add nothing. The root
      // page comes from the descriptor's "#" number, the same key that tables uses.
      if (tree.GetCheck(item) == 1 && n >= 0 && size_t(n) < model.tableDescriptors.size()) {
        total += tables[ParseTableDescriptor(model.tableDescriptors[n]).rootPage].size();
      }
    }
    return total;
  }
};

// Compares a scripted record with a row read back: the same column count, and for each column the
// matching SQLite storage class and value.
void ExpectSame(const Record& expected, const std::vector<Cell>& actual) {
  ASSERT_EQ(expected.size(), actual.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("column " + std::to_string(i));
    const RecordValue& v = expected[i];
    const Cell& c = actual[i];
    switch (v.kind) {
      case RecordValue::Kind::Null:
        EXPECT_EQ(c.type, SQLITE_NULL);
        break;
      case RecordValue::Kind::Integer:
        EXPECT_EQ(c.type, SQLITE_INTEGER);
        EXPECT_EQ(c.integer, v.integer);
        break;
      case RecordValue::Kind::Real:
        EXPECT_EQ(c.type, SQLITE_FLOAT);
        // Reals are compared bit for bit, so values such as 1.0/3.0 and -1.5e-300 must round-trip
        // exactly, not approximately.
        EXPECT_EQ(std::memcmp(&c.real, &v.real, sizeof(double)), 0) << c.real << " vs " << v.real;
        break;
      case RecordValue::Kind::Text:
        EXPECT_EQ(c.type, SQLITE_TEXT);
        // Texts are compared by their characters, which TextCharacters derives from the record's
        // own text form.
        EXPECT_EQ(U8(c.text), U8(TextCharacters(v)));
        break;
      case RecordValue::Kind::Blob:
        EXPECT_EQ(c.type, SQLITE_BLOB);
        EXPECT_EQ(c.blob, v.blob);
        break;
    }
  }
}

// Reads the text encoding the output database was created with, e.g. "UTF-8" or "UTF-16le".
std::string DatabaseEncoding(const std::string& path) {
  return testing::QueryRows(path, "PRAGMA encoding")[0][0];
}

// A host with the four groups, an engine scripted through it, and a damaged
// file's path inside a fresh folder.
class WriterTest : public ::testing::Test {
 protected:
  // The input is shop.db in a fresh folder and the output is its Repaired_ path. The host settings
  // and the engine share the input path, and each group item carries the group data constant used
  // to tell the kinds apart.
  void SetUp() override {
    input = dir.File("shop.db");
    output = MakeRepairedPath(input);
    host.settings.request.inputPath = engine.file.inputPath = input;
    engine.owner = &host;
    ObjectTree& tree = host.tree;
    root = tree.InsertItem(Utf8ToUtf16(input), kNoItem, InsertPosition::Last);
    host.settings.tablesGroup = Group(kTablesGroupText, kTablesGroupData);
    host.settings.indexesGroup = Group(kIndexesGroupText, kIndexesGroupData);
    host.settings.viewsGroup = Group(kViewsGroupText, kViewsGroupData);
    host.settings.triggersGroup = Group(kTriggersGroupText, kTriggersGroupData);
  }

  TreeItem Group(const char16_t* text, int32_t data) {
    TreeItem item = host.tree.InsertItem(text, root, InsertPosition::Last);
    host.tree.SetItemData(item, data);
    return item;
  }

  // An item's data is its index into the matching engine list; its check state is 1 or 0.
  TreeItem Item(TreeItem group, const std::u16string& text, int32_t data, bool checked = true) {
    TreeItem item = host.tree.InsertItem(text, group, InsertPosition::Last);
    host.tree.SetItemData(item, data);
    host.tree.SetCheck(item, checked ? 1 : 0);
    return item;
  }

  // createText without its closing parenthesis; root page = 2 + table index.
  TreeItem AddTable(const std::string& createText, const std::u16string& name,
                    const std::vector<std::u16string>& columns, std::vector<Record> records,
                    bool checked = true, const std::u16string& descriptorEnd = {}) {
    // n is both the new table's descriptor index and its item data, and the root page is 2 + n, so
    // the first table gets root 2. Example: name u"t", columns a and b give "t+a~b~#2", plus
    // descriptorEnd such as " WITHOUT ROWID(0)".
    const int32_t n = static_cast<int32_t>(engine.model.tableDescriptors.size());
    const int64_t rootPage = 2 + n;
    std::u16string descriptor = name + u"+";
    for (const auto& c : columns) descriptor += c + u"~";
    descriptor += u"#" + U16Number(static_cast<long long>(rootPage)) + descriptorEnd;
    engine.model.AddTable({.descriptor = descriptor, .statement8 = createText});
    engine.model.tableStatements16.push_back(Utf8ToUtf16(createText));
    engine.tables[rootPage] = std::move(records);
    return Item(host.settings.tablesGroup, name, n, checked);
  }

  // Index and view kinds choose their own lists and group; any other kind goes to triggers.
  TreeItem AddSchemaObject(int32_t groupKind, const std::string& text, bool checked = true) {
    std::vector<std::string>* list8 = nullptr;
    std::vector<std::u16string>* list16 = nullptr;
    TreeItem group = kNoItem;
    if (groupKind == kIndexesGroupData) {
      list8 = &engine.model.indexStatements8;
      list16 = &engine.model.indexStatements16;
      group = host.settings.indexesGroup;
    } else if (groupKind == kViewsGroupData) {
      list8 = &engine.model.viewStatements8;
      list16 = &engine.model.viewStatements16;
      group = host.settings.viewsGroup;
    } else {
      list8 = &engine.model.triggerStatements8;
      list16 = &engine.model.triggerStatements16;
      group = host.settings.triggersGroup;
    }
    if (groupKind == kIndexesGroupData) {
      engine.model.AddIndex(text);
    } else if (groupKind == kViewsGroupData) {
      engine.model.AddView(text);
    } else {
      engine.model.AddTrigger(text);
    }
    // The model's Add call fills the 8-bit list, whose last index becomes the item data; the
    // 16-bit copy is pushed here so that both routes find the text at the same index.
    list16->push_back(Utf8ToUtf16(text));
    return Item(group, u"obj", static_cast<int32_t>(list8->size() - 1), checked);
  }

  // Writes every table under the TABLES group into the output path, without the save's question or
  // summary lines.
  void WriteAllTables() { WriteTables(host, engine, host.settings.tablesGroup, output); }
  void WriteGroup(int32_t kind) {
    TreeItem group = kind == kIndexesGroupData ? host.settings.indexesGroup
                     : kind == kViewsGroupData ? host.settings.viewsGroup
                                               : host.settings.triggersGroup;
    WriteSchemaObjects(host, engine, group, output, kind);
  }
  std::vector<std::string> Lines() const { return U8(host.lines); }
  // Queries the output file over its own connection, so it also works inside beforeRecord while
  // the writer is still running.
  int64_t CountRows(const std::string& table) {
    return std::stoll(testing::QueryRows(output, "SELECT count(*) FROM " + table)[0][0]);
  }

  TempDir dir;
  RecordingHost host;
  ScriptedEngine engine;
  TreeItem root = kNoItem;
  std::string input, output;
};

// Every case of this fixture runs once per route: the UTF-8 database and
// the UTF-16 database.
class EachRoute : public WriterTest, public ::testing::WithParamInterface<bool> {
 protected:
  // Exactly one of the two routes is chosen: true means UTF-16 output (UTF-16le), false means
  // UTF-8.
  void SetUp() override {
    WriterTest::SetUp();
    engine.file.utf16Chosen = GetParam();
    engine.file.utf8Chosen = !GetParam();
  }
};

INSTANTIATE_TEST_SUITE_P(BothEncodings, EachRoute, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Utf16" : "Utf8"; });

// ---- paths ----

TEST(RepairedPath, IsRepairedPrefixOnTheFileNameInItsFolder) {
  // Only "/" counts as a folder separator: a path written with backslashes gets the prefix at its
  // very start, and a trailing slash leaves just "Repaired_" after the folder.
  const std::pair<const char*, const char*> cases[] = {
      {"/data/shop.db", "/data/Repaired_shop.db"},
      {"shop.db", "Repaired_shop.db"},
      {"/shop.db", "/Repaired_shop.db"},
      {"a/b.c/d", "a/b.c/Repaired_d"},
      {"dir/", "dir/Repaired_"},
      {"C:\\data\\shop.db", "Repaired_C:\\data\\shop.db"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(MakeRepairedPath(in), out) << in;
}

// The override replaces the derived path as a whole.
TEST(RepairedPath, TheOverrideWinsWhenSet) {
  ScanSettings settings;
  settings.request.inputPath = "/x/y.db";
  EXPECT_EQ(RepairedPathFor(settings), "/x/Repaired_y.db");
  settings.outputPathOverride = "/tmp/out.db";
  EXPECT_EQ(RepairedPathFor(settings), "/tmp/out.db");
}

// ---- tables and records ----

Record EveryKind(int64_t id) {
  // The blob starts with a zero byte, so its length is given explicitly to keep all four bytes.
  std::string blob("\x00\x01\xff\x7f", 4);
  // One value of each kind, including edge values: an empty text, an empty blob, a character
  // outside the BMP, a tiny negative real and INT64_MIN.
  return {RecordValue::Integer(id),
          RecordValue::Real(0.1),
          RecordValue::Real(1.0 / 3.0),
          RecordValue::Real(-1.5e-300),
          RecordValue::Text(u"O'Brien \u00e9\U0001F600"),
          RecordValue::Text(u""),
          RecordValue::Blob(blob),
          RecordValue::Blob(""),
          RecordValue::Null(),
          RecordValue::Integer(INT64_MIN)};
}

// The table name "t1 " keeps its trailing blank, which is why the line shows two blanks before
// "contain". The marker passed to the load equals the column count 10, saveMode is 2 while
// loading, and insertTarget is reset afterwards.
TEST_P(EachRoute, EveryValueKindArrivesExactlyAndTheLinesCountTheRecords) {
  std::vector<Record> records = {EveryKind(1), EveryKind(2), EveryKind(3)};
  AddTable("CREATE TABLE t1 (id INTEGER PRIMARY KEY, r1, r2, r3, s1, s2, b1, b2, n, i", u"t1 ",
           {u"id< P.K >", u"r1", u"r2", u"r3", u"s1", u"s2", u"b1", u"b2", u"n", u"i"}, records);
  WriteAllTables();

  EXPECT_EQ(Lines(), (std::vector<std::string>{"Table t1  contain 3 rows",
                                               "Total 3 Rows inserted in table successfully"}));
  ASSERT_EQ(engine.calls.size(), 1u);
  EXPECT_EQ(engine.calls[0].rootPage, 2);
  EXPECT_EQ(engine.calls[0].columnCount, 10);
  EXPECT_EQ(engine.calls[0].name, u"t1 ");
  EXPECT_EQ(engine.calls[0].marker, 10);
  EXPECT_EQ(engine.calls[0].saveMode, 2);
  EXPECT_EQ(engine.insertTarget, nullptr);

  const auto rows = ReadCells(output, "SELECT * FROM t1 ORDER BY id");
  ASSERT_EQ(rows.size(), 3u);
  for (size_t i = 0; i < rows.size(); ++i) ExpectSame(records[i], rows[i]);
  EXPECT_EQ(DatabaseEncoding(output), GetParam() ? "UTF-16le" : "UTF-8");
  EXPECT_EQ(testing::QueryRows(output, "PRAGMA page_size")[0][0],
            std::to_string(repaired::kRepairedPageSize));
}

// Which check runs depends on the route: the UTF-8 route compares the raw stored bytes through a
// hand-built upper-case hex string, and the UTF-16 route compares characters.
TEST_P(EachRoute, TextsArriveExactly) {
  // A UTF-8 database receives a UTF-8 file's bytes as they are, valid
  // UTF-8 or not; a UTF-16 database receives their characters (bytes that
  // are no UTF-8 read as Windows-1252). UTF-16 texts of either byte order
  // keep their characters.
  const bool utf16 = GetParam();
  const struct {
    RecordValue value;
    std::u16string characters;
    std::string utf8Bytes;
  } cases[] = {
      {RecordValue::Text(std::string("h\xC3\xA9 \xF0\x9F\x98\x80"), TextForm::Utf8),
       u"h\u00E9 \U0001F600", "h\xC3\xA9 \xF0\x9F\x98\x80"},
      {RecordValue::Text(std::string("a\xE9\x80"), TextForm::Utf8), u"a\u00E9\u20AC", "a\xE9\x80"},
      {RecordValue::Text(std::string("\xAC\x20x\0", 4), TextForm::Utf16le), u"\u20ACx",
       "\xE2\x82\xACx"},
      {RecordValue::Text(std::string("\x20\xAC\0x", 4), TextForm::Utf16be), u"\u20ACx",
       "\xE2\x82\xACx"},
  };
  // Record i carries id i, so ORDER BY id brings the rows back in case order.
  std::vector<Record> records;
  for (size_t i = 0; i < std::size(cases); ++i) {
    records.push_back({RecordValue::Integer(static_cast<int64_t>(i)), cases[i].value});
  }
  AddTable("CREATE TABLE t (id INTEGER PRIMARY KEY, s", u"t", {u"id< P.K >", u"s"}, records);
  WriteAllTables();
  const auto rows = ReadCells(output, "SELECT s, typeof(s) FROM t ORDER BY id");
  const auto bytes = testing::QueryRows(output, "SELECT hex(CAST(s AS BLOB)) FROM t ORDER BY id");
  ASSERT_EQ(rows.size(), std::size(cases));
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i][0].type, SQLITE_TEXT) << i;
    if (utf16) {
      EXPECT_EQ(U8(rows[i][0].text), U8(cases[i].characters)) << i;
    } else {
      std::string hex;
      for (unsigned char c : cases[i].utf8Bytes) {
        hex += "0123456789ABCDEF"[c >> 4];
        hex += "0123456789ABCDEF"[c & 15];
      }
      EXPECT_EQ(bytes[i][0], hex) << i;
    }
  }
}

// w's first value is text in an INTEGER PRIMARY KEY column; in a WITHOUT ROWID table that column
// is no rowid alias, so SQLite stores the text and the row reads back unchanged. lost's descriptor
// names key column 1, but its statement declares no primary key.
TEST_P(EachRoute, ATableWithoutRowidIsCreatedWithoutRowidUnlessItsKeyWasLost) {
  // The stored statement stops before the closing parenthesis, so the
  // clause after it comes from the descriptor. A statement that lost its
  // key cannot be a table without rowid; it still becomes a table.
  AddTable("CREATE TABLE w (id INTEGER PRIMARY KEY, v", u"w", {u"id", u"v"},
           {{RecordValue::Text(u"not a number"), RecordValue::Integer(1)}}, true,
           u" WITHOUT ROWID(0)");
  AddTable("CREATE TABLE lost (a, b", u"lost", {u"a", u"b"},
           {{RecordValue::Integer(1), RecordValue::Integer(2)}}, true, u" WITHOUT ROWID(1)");
  WriteAllTables();
  EXPECT_EQ(Lines(),
            (std::vector<std::string>{
                "Table w contain 1 rows", "Total 1 Rows inserted in table successfully",
                "Table lost contain 1 rows", "Total 1 Rows inserted in table successfully"}));
  EXPECT_EQ(testing::QueryRows(output,
                               "SELECT name, sql LIKE '%WITHOUT ROWID' FROM sqlite_master "
                               "ORDER BY name"),
            (std::vector<std::vector<std::string>>{{"lost", "0"}, {"w", "1"}}));
  EXPECT_EQ(testing::QueryRows(output, "SELECT id, v FROM w"),
            (std::vector<std::vector<std::string>>{{"not a number", "1"}}));
}

// p has three uniqueness constraints (a TEXT primary key, a column UNIQUE and a table UNIQUE), so
// SQLite makes three autoindexes. q's AUTOINCREMENT creates sqlite_sequence, which records 7 from
// the inserted id. r, with a foreign key and a generated column, is created with zero records.
TEST_P(EachRoute, TablesWithTheirOwnIndexesAndSequencesAreCreated) {
  AddTable("CREATE TABLE p (code TEXT PRIMARY KEY, a UNIQUE, b, UNIQUE (a, b)", u"p",
           {u"code", u"a", u"b"},
           {{RecordValue::Text(u"x"), RecordValue::Integer(1), RecordValue::Integer(2)}});
  AddTable(
      "CREATE TABLE q (id INTEGER PRIMARY KEY AUTOINCREMENT, v CHECK (length(v) < 9) "
      "DEFAULT (lower('A'))",
      u"q", {u"id< P.K >", u"v"}, {{RecordValue::Integer(7), RecordValue::Text(u"ok")}});
  AddTable("CREATE TABLE r (a REFERENCES p(code) ON DELETE CASCADE, s AS (a || 'x')", u"r", {u"a"},
           {});
  WriteAllTables();
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "Table p contain 1 rows", "Total 1 Rows inserted in table successfully",
                         "Table q contain 1 rows", "Total 1 Rows inserted in table successfully",
                         "Table r contain 0 rows", "Total 0 Rows inserted in table successfully"}));
  EXPECT_EQ(testing::QueryRows(output, "SELECT name FROM sqlite_master ORDER BY name"),
            (std::vector<std::vector<std::string>>{{"p"},
                                                   {"q"},
                                                   {"r"},
                                                   {"sqlite_autoindex_p_1"},
                                                   {"sqlite_autoindex_p_2"},
                                                   {"sqlite_autoindex_p_3"},
                                                   {"sqlite_sequence"}}));
  EXPECT_EQ(testing::QueryRows(output, "SELECT seq FROM sqlite_sequence"),
            (std::vector<std::vector<std::string>>{{"7"}}));
}

TEST_P(EachRoute, LongRunsOfRecordsArriveEachWithItsOwnValues) {
  // Runs of records go in through INSERTs of many rows; every record keeps
  // its own values, also texts converted for a UTF-16 database.
  std::vector<Record> records;
  // total is three full runs plus 5, so the last run is a partial one.
  const size_t total = 3 * repaired::kRowsPerInsert + 5;
  for (size_t i = 0; i < total; ++i) {
    const auto n = static_cast<long long>(i);
    // The blob holds i % 5 copies of byte i, so every fifth blob is empty.
    Record record = {RecordValue::Integer(n),
                     RecordValue::Text(Utf16ToUtf8(u"r\u00e9 " + U16Number(n)), TextForm::Utf8),
                     RecordValue::Real(static_cast<double>(n) / 7.0),
                     RecordValue::Blob(std::string(i % 5, static_cast<char>(i)))};
    // The shorter record is refused by the writer with its own line, and the records around it
    // still arrive; row advances only for kept records.
    if (i == total / 2) record.pop_back();  // a shorter record breaks a run
    records.push_back(std::move(record));
  }
  AddTable("CREATE TABLE t (id INTEGER PRIMARY KEY, s, r, b", u"t",
           {u"id< P.K >", u"s", u"r", u"b"}, records);
  WriteAllTables();
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Table t contain " + std::to_string(total) + " rows",
                                               "table t has 4 columns but only 3 values of the "
                                               "record could be read",
                                               "Total " + std::to_string(total - 1) +
                                                   " Rows inserted in table successfully"}));
  const auto rows = ReadCells(output, "SELECT * FROM t ORDER BY id");
  ASSERT_EQ(rows.size(), total - 1);
  for (size_t i = 0, row = 0; i < total; ++i) {
    if (i == total / 2) continue;
    SCOPED_TRACE("record " + std::to_string(i));
    ExpectSame(records[i], rows[row++]);
  }
}

// A record the database refuses inside a run of records: the run goes in
// record by record, so that the refused one alone is logged and uncounted
// and no other record is lost or stored twice.
struct RefusedInARun {
  const char* name;
  const char* create;  // without its closing parenthesis
  size_t refused;      // the record that breaks a constraint
  // The exact log line expected for the refused record.
  const char* line;
};

class RefusedRecordInARun : public WriterTest,
                            public ::testing::WithParamInterface<RefusedInARun> {};

// The refused record gets a = 1, repeating record 1, and b = NULL, so it breaks either a unique
// key on a or NOT NULL on b, depending on the case's statement. Ordering by rowid shows every
// other record kept once and in order.
TEST_P(RefusedRecordInARun, IsTheOnlyRecordMissing) {
  const RefusedInARun& c = GetParam();
  const size_t total = 2 * repaired::kRowsPerInsert;
  std::vector<Record> records;
  for (size_t i = 0; i < total; ++i) {
    const auto n = static_cast<int64_t>(i);
    records.push_back({RecordValue::Integer(i == c.refused ? 1 : n),
                       i == c.refused ? RecordValue::Null() : RecordValue::Integer(n)});
  }
  AddTable(c.create, u"t", {u"a", u"b"}, records);
  WriteAllTables();
  EXPECT_EQ(Lines(),
            (std::vector<std::string>{
                "Table t contain " + std::to_string(total) + " rows", c.line,
                "Total " + std::to_string(total - 1) + " Rows inserted in table successfully"}));
  std::vector<std::vector<std::string>> expected;
  for (size_t i = 0; i < total; ++i) {
    if (i != c.refused) expected.push_back({std::to_string(i), std::to_string(i)});
  }
  EXPECT_EQ(testing::QueryRows(output, "SELECT a, b FROM t ORDER BY rowid"), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedRecordInARun,
    ::testing::Values(
        RefusedInARun{"DuplicateKey", "CREATE TABLE t (a INTEGER PRIMARY KEY, b", 70,
                      "UNIQUE constraint failed: t.a"},
        RefusedInARun{"NotNull", "CREATE TABLE t (a, b NOT NULL", repaired::kRowsPerInsert + 3,
                      "NOT NULL constraint failed: t.b"},
        // FAIL keeps what an INSERT did before the failing row.
        RefusedInARun{"NotNullOnConflictFail", "CREATE TABLE t (a, b NOT NULL ON CONFLICT FAIL", 40,
                      "NOT NULL constraint failed: t.b"},
        RefusedInARun{"UniqueOnConflictFail", "CREATE TABLE t (a UNIQUE ON CONFLICT FAIL, b", 90,
                      "UNIQUE constraint failed: t.a"}),
    [](const auto& info) { return std::string(info.param.name); });

// Returns false once any ON CONFLICT FAIL or ROLLBACK clause appears, whatever its letter case;
// plain NOT NULL, REPLACE and IGNORE keep it true. Both 8-bit and 16-bit views are accepted.
TEST(RowsMayGoTogether, NotWhenTheStatementMayAskToFailOrRollBack) {
  EXPECT_TRUE(repaired::RowsMayGoTogether(std::string_view("CREATE TABLE t (a NOT NULL")));
  EXPECT_TRUE(repaired::RowsMayGoTogether(std::u16string_view(
      u"CREATE TABLE t (a UNIQUE ON CONFLICT REPLACE, b UNIQUE ON CONFLICT IGNORE")));
  EXPECT_FALSE(
      repaired::RowsMayGoTogether(std::string_view("CREATE TABLE t (a NOT NULL on conflict fail")));
  EXPECT_FALSE(repaired::RowsMayGoTogether(
      std::u16string_view(u"CREATE TABLE t (a UNIQUE ON CONFLICT FaIl")));
  EXPECT_FALSE(repaired::RowsMayGoTogether(
      std::string_view("CREATE TABLE t (a PRIMARY KEY ON CONFLICT ROLLBACK")));
}

// Seventy blob columns c0..c69, with blob i holding i + 1 copies of byte i, so the first blob is a
// single zero byte; each value must be bound.
TEST_F(WriterTest, ARecordWithManyBlobsBindsThemAll) {
  Record record;
  std::string create = "CREATE TABLE b (";
  std::vector<std::u16string> columns;
  for (int i = 0; i < 70; ++i) {
    record.push_back(RecordValue::Blob(std::string(static_cast<size_t>(i + 1), char(i))));
    create += (i ? ",c" : "c") + std::to_string(i);
    columns.push_back(u"c" + U16Number(static_cast<long long>(i)));
  }
  AddTable(create, u"b", columns, {record});
  WriteAllTables();
  const auto rows = ReadCells(output, "SELECT * FROM b");
  ASSERT_EQ(rows.size(), 1u);
  ExpectSame(record, rows[0]);
}

// The second record repeats id 1. SQLite's own message is logged between the two lines, and the
// total drops to 2.
TEST_F(WriterTest, ARejectedRecordLogsTheLibraryMessageAndLowersTheCount) {
  AddTable("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT", u"t", {u"id< P.K >", u"name"},
           {{RecordValue::Integer(1), RecordValue::Text(u"a")},
            {RecordValue::Integer(1), RecordValue::Text(u"duplicate")},
            {RecordValue::Integer(2), RecordValue::Text(u"b")}});
  WriteAllTables();
  EXPECT_EQ(Lines(),
            (std::vector<std::string>{"Table t contain 3 rows", "UNIQUE constraint failed: t.id",
                                      "Total 2 Rows inserted in table successfully"}));
  EXPECT_EQ(testing::QueryRows(output, "SELECT id, name FROM t ORDER BY id"),
            (std::vector<std::vector<std::string>>{{"1", "a"}, {"2", "b"}}));
}

TEST_F(WriterTest, RejectionsAcrossManyBatchesAreLoggedInTheirOrderAndCounted) {
  // Records go to the database in batches written by another thread; the
  // lines of refused records still come in record order, before the total.
  std::vector<Record> records;
  // Duplicates sit at the fifth record, at the first record of the second batch, inside the third
  // kRecordsInFlight window and at the very end.
  const size_t total = 3 * repaired::kRecordsInFlight + 17;
  const std::vector<size_t> duplicates = {5, repaired::kBatchRecords,
                                          2 * repaired::kRecordsInFlight + 3, total - 1};
  for (size_t i = 0; i < total; ++i) {
    const bool duplicate = std::find(duplicates.begin(), duplicates.end(), i) != duplicates.end();
    // Each duplicate reuses id 0, which record 0 already holds, so only the later ones are
    // refused.
    records.push_back({RecordValue::Integer(duplicate ? 0 : int64_t(i)),
                       RecordValue::Text(u"row " + U16Number(static_cast<long long>(i)))});
  }
  AddTable("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT", u"t", {u"id< P.K >", u"name"},
           records);
  WriteAllTables();
  std::vector<std::string> expected = {"Table t contain " + std::to_string(total) + " rows"};
  for (size_t i = 0; i < duplicates.size(); ++i)
    expected.push_back("UNIQUE constraint failed: t.id");
  expected.push_back("Total " + std::to_string(total - duplicates.size()) +
                     " Rows inserted in table successfully");
  EXPECT_EQ(Lines(), expected);
  EXPECT_EQ(CountRows("t"), int64_t(total - duplicates.size()));
  // The kept id 0 row belongs to record 0, showing that no later duplicate replaced it.
  EXPECT_EQ(testing::QueryRows(output, "SELECT name FROM t WHERE id = 0"),
            (std::vector<std::vector<std::string>>{{"row 0"}}));
}

// The two-value record and the empty record are each refused with a line giving the column count
// and the number of values read; only the two full records are stored.
TEST_P(EachRoute, ARecordCutShortByDamageIsRefusedWithoutAMalformedInsert) {
  // No INSERT with fewer values than columns, or with none, is built: the
  // writer refuses such a record itself, in its place among the lines.
  AddTable("CREATE TABLE t (a, b, c", u"t", {u"a", u"b", u"c"},
           {{RecordValue::Integer(1), RecordValue::Integer(2), RecordValue::Integer(3)},
            {RecordValue::Integer(4), RecordValue::Integer(5)},
            {},
            {RecordValue::Integer(6), RecordValue::Integer(7), RecordValue::Integer(8)}});
  WriteAllTables();
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "Table t contain 4 rows",
                         "table t has 3 columns but only 2 values of the record could be read",
                         "table t has 3 columns but only 0 values of the record could be read",
                         "Total 2 Rows inserted in table successfully"}));
  EXPECT_EQ(testing::QueryRows(output, "SELECT * FROM t ORDER BY a"),
            (std::vector<std::vector<std::string>>{{"1", "2", "3"}, {"6", "7", "8"}}));
}

// The line shows that a closing parenthesis is appended to "CREATE TABLE t (a,", which fails as a
// syntax error. No "contain" line follows for t, and LoadTableRecords is called only for u.
TEST_P(EachRoute, AFailedCreateTableLogsOnlyItsErrorAndSkipsTheRecords) {
  AddTable("CREATE TABLE t (a,", u"t", {u"a"}, {{RecordValue::Integer(1)}});
  AddTable("CREATE TABLE u (a", u"u", {u"a"}, {{RecordValue::Integer(1)}});
  WriteAllTables();
  // A failed statement is reported in both encodings, and its table's
  // records are not attempted.
  EXPECT_EQ(Lines(),
            (std::vector<std::string>{"Error: near \")\": syntax error", "Table u contain 1 rows",
                                      "Total 1 Rows inserted in table successfully"}));
  ASSERT_EQ(engine.calls.size(), 1u);
  EXPECT_EQ(engine.calls[0].name, u"u");
}

// An unchecked table, data 7 past the list and data -1 all produce no line and no load call.
TEST_F(WriterTest, UncheckedAndOutOfRangeItemsAreSkippedSilently) {
  AddTable("CREATE TABLE t (a", u"t", {u"a"}, {{RecordValue::Integer(1)}}, /*checked=*/false);
  Item(host.settings.tablesGroup, u"ghost", 7);
  Item(host.settings.tablesGroup, u"negative", -1);
  WriteAllTables();
  EXPECT_TRUE(host.lines.empty());
  EXPECT_TRUE(engine.calls.empty());
}

TEST_F(WriterTest, RecordsAreCommittedInBatchesSoAnInterruptionLosesAtMostOne) {
  // The records handed over are written by the writer's own thread; once
  // kRecordsInFlight more have been handed over, the earlier ones are in the
  // database, committed at every kRecordsPerCommit-th record.
  std::vector<Record> records;
  // Two full commits plus one window of in-flight records plus 10 more, so each probe below is
  // reached before the end.
  const size_t total = 2 * kRecordsPerCommit + repaired::kRecordsInFlight + 10;
  for (size_t i = 0; i < total; ++i) records.push_back({RecordValue::Integer(int64_t(i))});
  AddTable("CREATE TABLE t (a", u"t", {u"a"}, records);
  std::vector<int64_t> visible;
  // Just before record commit + kRecordsInFlight is handed over, the other connection must see
  // exactly commit rows.
  engine.beforeRecord = [&](size_t i) {
    for (size_t commit : {kRecordsPerCommit, 2 * kRecordsPerCommit}) {
      if (i == commit + repaired::kRecordsInFlight) visible.push_back(CountRows("t"));
    }
  };
  WriteAllTables();
  EXPECT_EQ(visible,
            (std::vector<int64_t>{int64_t(kRecordsPerCommit), int64_t(2 * kRecordsPerCommit)}));
  EXPECT_EQ(CountRows("t"), int64_t(total));
}

// t has 10 records and u has 1, so the entries total 11.
TEST_F(WriterTest, AStopKeepsTheRecordsWrittenSoFarInAValidDatabase) {
  std::vector<Record> records;
  for (int i = 0; i < 10; ++i)
    records.push_back({RecordValue::Integer(i), RecordValue::Text(u"x")});
  AddTable("CREATE TABLE t (a, b", u"t", {u"a", u"b"}, records);
  AddTable("CREATE TABLE u (a", u"u", {u"a"}, {{RecordValue::Integer(1)}});
  AddSchemaObject(kIndexesGroupData, "CREATE INDEX iu ON u(a");
  // The stop is set before record 2 is handed over; that record still goes in, so t keeps 3 rows.
  // The flag stays set, so u gets 0 rows, while its table, index iu and the summary lines are
  // still written and the file passes integrity_check.
  engine.beforeRecord = [&](size_t i) {
    if (i == 2) host.stop = true;  // Stop pressed while the third record is read
  };
  EXPECT_TRUE(SaveCheckedObjects(host, engine));
  EXPECT_EQ(Lines(),
            (std::vector<std::string>{
                "Creating Database", "Database have total 11 Entries", "Table t contain 10 rows",
                "Total 3 Rows inserted in table successfully", "Table u contain 1 rows",
                "Total 0 Rows inserted in table successfully",
                "Database Table created successfully", "Database Index schema created successfully",
                "Database views created successfully", "Database Triggers created successfully"}));
  EXPECT_EQ(testing::QueryRows(output, "PRAGMA integrity_check")[0][0], "ok");
  EXPECT_EQ(CountRows("t"), 3);
  EXPECT_EQ(CountRows("u"), 0);
  EXPECT_EQ(testing::QueryRows(output, "SELECT name FROM sqlite_master WHERE type='index'"),
            (std::vector<std::vector<std::string>>{{"iu"}}));
}

// ---- indexes, views, triggers ----

TEST_P(EachRoute, DamagedFirstLettersAreRepairedInPlaceAndEachObjectIsCreated) {
  // The leading '%' and '&' are replaced in the model's statement list of the chosen route, as the
  // final checks show. Successful indexes, views and triggers write no lines, and each of the four
  // objects advances the progress from saveProgressCounter 5, giving positions 5 to 8 and a
  // counter of 9.
  AddTable("CREATE TABLE t (a, b", u"t", {u"a", u"b"}, {});
  AddSchemaObject(kIndexesGroupData, "CREATE INDEX i1 ON t(a");
  AddSchemaObject(kIndexesGroupData, "CREATE UNIQUE INDEX i2 ON t(lower(b), a");
  AddSchemaObject(kViewsGroupData, "%REATE VIEW v AS SELECT a FROM t");
  AddSchemaObject(kTriggersGroupData, "&REATE TRIGGER g AFTER INSERT ON t BEGIN SELECT 1; END");
  WriteAllTables();
  engine.saveProgressCounter = 5;
  WriteGroup(kIndexesGroupData);
  WriteGroup(kViewsGroupData);
  WriteGroup(kTriggersGroupData);

  EXPECT_EQ(Lines(), (std::vector<std::string>{"Table t contain 0 rows",
                                               "Total 0 Rows inserted in table successfully"}));
  EXPECT_EQ(
      testing::QueryRows(output, "SELECT type, name FROM sqlite_master ORDER BY rowid"),
      (std::vector<std::vector<std::string>>{
          {"table", "t"}, {"index", "i1"}, {"index", "i2"}, {"view", "v"}, {"trigger", "g"}}));
  EXPECT_EQ(host.progressPositions, (std::vector<uint64_t>{5, 6, 7, 8}));
  EXPECT_EQ(engine.saveProgressCounter, 9u);
  if (GetParam()) {
    EXPECT_EQ(U8(engine.model.viewStatements16[0]), "CREATE VIEW v AS SELECT a FROM t");
    EXPECT_EQ(U8(engine.model.triggerStatements16[0]).substr(0, 14), "CREATE TRIGGER");
  } else {
    EXPECT_EQ(engine.model.viewStatements8[0], "CREATE VIEW v AS SELECT a FROM t");
    EXPECT_EQ(engine.model.triggerStatements8[0].substr(0, 14), "CREATE TRIGGER");
  }
}

// Both indexes fail on the missing table; each failure is logged and still advances the progress.
TEST_P(EachRoute, AFailedStatementIsLoggedAndTheNextObjectIsStillWritten) {
  AddSchemaObject(kIndexesGroupData, "CREATE INDEX i1 ON missing(a");
  AddSchemaObject(kIndexesGroupData, "CREATE INDEX i2 ON missing(a");
  WriteGroup(kIndexesGroupData);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Error: no such table: main.missing",
                                               "Error: no such table: main.missing"}));
  EXPECT_EQ(host.progressPositions.size(), 2u);
}

// ---- hostile texts ----

// Texts from a crafted file. None may run anything but one statement of its
// kind, and none may make another file appear.
TEST_P(EachRoute, HostileTextsAreRefusedAndNoOtherFileAppears) {
  // evil.db is the file an ATTACH or VACUUM INTO would create; it must never appear.
  const std::string evil = dir.File("evil.db");
  const std::string attach = "ATTACH DATABASE '" + evil + "' AS e";
  // A table whose statement carries further statements.
  AddTable("CREATE TABLE t1 (a); " + attach + "; CREATE TABLE e.x (a", u"t1", {u"a"},
           {{RecordValue::Integer(1)}});
  // A table text that is itself an ATTACH.
  AddTable(attach + " --", u"t2", {u"a"}, {{RecordValue::Integer(1)}});
  // A sound table whose name carries an ATTACH into the record INSERT.
  AddTable("CREATE TABLE t3 (a", u"t3 values(1); " + Utf8ToUtf16(attach) + u"; --", {u"a"},
           {{RecordValue::Integer(1)}, {RecordValue::Integer(2)}});
  // A sound table whose name turns the INSERT into one that takes no values.
  AddTable("CREATE TABLE t4 (a", u"t4 default values --", {u"a"}, {{RecordValue::Integer(1)}});
  AddSchemaObject(kViewsGroupData, "CREATE VIEW v AS SELECT 1; " + attach);
  AddSchemaObject(kViewsGroupData, "COMMIT");
  AddSchemaObject(kIndexesGroupData, "VACUUM INTO '" + evil + "' --");
  AddSchemaObject(kIndexesGroupData, "PRAGMA journal_mode=WAL --");
  AddSchemaObject(kTriggersGroupData, "CREATE TABLE sneaky (a)");
  // An empty trigger text is refused on its own grounds.
  AddSchemaObject(kTriggersGroupData, "");
  WriteAllTables();
  WriteGroup(kIndexesGroupData);
  WriteGroup(kViewsGroupData);
  WriteGroup(kTriggersGroupData);

  // Every refusal line starts with this prefix, followed by the expected statement kind and a
  // reason. Tables t3 and t4 are created because their statements are sound, while each of t3's
  // two record INSERTs and t4's one are refused because of the table names.
  const std::string refused = "Error: refused a text that is not a single ";
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         refused + "CREATE TABLE statement (further statements follow it)",
                         refused + "CREATE TABLE statement (it would attach another database file)",
                         "Table t3 values(1); " + attach + "; -- contain 2 rows",
                         refused + "INSERT statement (further statements follow it)",
                         refused + "INSERT statement (further statements follow it)",
                         "Total 0 Rows inserted in table successfully",
                         "Table t4 default values -- contain 1 rows",
                         refused + "INSERT statement (the table name changes its values)",
                         "Total 0 Rows inserted in table successfully",
                         refused + "CREATE INDEX statement (it is not a CREATE INDEX statement)",
                         refused + "CREATE INDEX statement (it would change a connection setting)",
                         refused + "CREATE VIEW statement (further statements follow it)",
                         refused + "CREATE VIEW statement (it would control transactions)",
                         refused + "CREATE TRIGGER statement (it is a statement of another kind)",
                         refused + "CREATE TRIGGER statement (the text is empty)",
                     }));
  EXPECT_FALSE(std::filesystem::exists(evil));
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    files.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(files, std::vector<std::string>{"Repaired_shop.db"});
  EXPECT_EQ(testing::QueryRows(output, "SELECT name FROM sqlite_master ORDER BY rowid"),
            (std::vector<std::vector<std::string>>{{"t3"}, {"t4"}}));
  EXPECT_EQ(testing::QueryRows(output, "PRAGMA journal_mode")[0][0], "delete");
}

// ---- the whole save ----

TEST_F(WriterTest, SaveLogsItsSummaryLinesAndProgressEvenWithNothingUnderAGroup) {
  // With one table and one index checked, the entry total is 2. A summary line is written for
  // every group, even the empty views and triggers groups.
  AddTable("CREATE TABLE t (a", u"t", {u"a"},
           {{RecordValue::Integer(1)}, {RecordValue::Integer(2)}});
  AddSchemaObject(kIndexesGroupData, "CREATE INDEX i ON t(a");
  host.rows.push_back({u"leftover"});
  EXPECT_TRUE(SaveCheckedObjects(host, engine));
  EXPECT_EQ(Lines(),
            (std::vector<std::string>{
                "Creating Database", "Database have total 2 Entries", "Table t contain 2 rows",
                "Total 2 Rows inserted in table successfully",
                "Database Table created successfully", "Database Index schema created successfully",
                "Database views created successfully", "Database Triggers created successfully"}));
  // The progress range is the entry total 2, with a single position reported.
  EXPECT_EQ(host.progressRanges, std::vector<uint64_t>{2});
  EXPECT_EQ(host.progressPositions, std::vector<uint64_t>{1});
  // host.rows is emptied, saveMode returns to 0, and no question is asked because no output file
  // existed.
  EXPECT_TRUE(host.rows.empty());
  EXPECT_EQ(engine.saveMode, 0);
  EXPECT_TRUE(host.messages.empty());
}

// With No, the save returns false after the first two lines and the old file still reads 42. With
// Yes, a second question is asked and the file then holds only t.
TEST_F(WriterTest, AnExistingRepairedFileIsReplacedOnlyAfterYes) {
  AddTable("CREATE TABLE t (a", u"t", {u"a"}, {{RecordValue::Integer(1)}});
  testing::MakeDatabase(output, "CREATE TABLE old (x); INSERT INTO old VALUES (42);");

  host.answers = {MessageAnswer::No};
  EXPECT_FALSE(SaveCheckedObjects(host, engine));
  ASSERT_EQ(host.messages.size(), 1u);
  // The question text and its spelling are matched exactly.
  EXPECT_EQ(U8(host.messages[0].text),
            "The Database File " + output +
                " Already exist.\n Exisitng file will be Deleted. Do you want to Continue ?");
  EXPECT_EQ(host.messages[0].caption, kAppTitle);
  EXPECT_EQ(host.messages[0].buttons, MessageButtons::YesNo);
  EXPECT_EQ(Lines(),
            (std::vector<std::string>{"Creating Database", "Database have total 1 Entries"}));
  EXPECT_EQ(testing::QueryRows(output, "SELECT x FROM old")[0][0], "42");

  host.lines.clear();
  host.answers = {MessageAnswer::Yes};
  EXPECT_TRUE(SaveCheckedObjects(host, engine));
  EXPECT_EQ(host.messages.size(), 2u);
  EXPECT_EQ(testing::QueryRows(output, "SELECT name FROM sqlite_master"),
            (std::vector<std::vector<std::string>>{{"t"}}));
  EXPECT_EQ(CountRows("t"), 1);
}

// An output path equal to the input is refused with an Ok-only message, although a Yes answer is
// queued, and the input's bytes stay the same.
TEST_F(WriterTest, TheDamagedFileIsNeverTheOutput) {
  testing::MakeDatabase(input, "CREATE TABLE precious (x);");
  const auto before = testing::ReadBytes(input);
  host.settings.outputPathOverride = input;
  host.answers = {MessageAnswer::Yes};
  AddTable("CREATE TABLE t (a", u"t", {u"a"}, {{RecordValue::Integer(1)}});
  EXPECT_FALSE(SaveCheckedObjects(host, engine));
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].buttons, MessageButtons::Ok);
  EXPECT_EQ(testing::ReadBytes(input), before);
}

// A folder where the output should go fails the save with an Ok-only message and is left in place.
TEST_F(WriterTest, AFolderInTheOutputsPlaceIsNeverDeleted) {
  std::filesystem::create_directory(output);
  host.answers = {MessageAnswer::Yes};
  AddTable("CREATE TABLE t (a", u"t", {u"a"}, {{RecordValue::Integer(1)}});
  EXPECT_FALSE(SaveCheckedObjects(host, engine));
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].buttons, MessageButtons::Ok);
  EXPECT_TRUE(std::filesystem::is_directory(output));
}

// A journal of 2048 bytes of 0xAB beside the output is removed rather than played back, and the
// new table reads normally.
TEST_F(WriterTest, AStaleJournalOfAnEarlierSaveIsNotPlayedBack) {
  testing::WriteBytes(output + "-journal", std::vector<uint8_t>(2048, 0xAB));
  AddTable("CREATE TABLE t (a", u"t", {u"a"}, {{RecordValue::Integer(1)}});
  EXPECT_TRUE(SaveCheckedObjects(host, engine));
  EXPECT_FALSE(std::filesystem::exists(output + "-journal"));
  EXPECT_EQ(CountRows("t"), 1);
}

// ---- the repaired file: built beside the target, put in its place at the end ----

std::vector<std::string> FolderEntries(const std::string& folder) {
  // Names are sorted so that the comparisons do not depend on directory order.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// While each record is handed over, the old file at the output path still reads 42, because the
// new one is built in a separate file. Afterwards only Repaired_shop.db remains in the folder.
TEST_F(WriterTest, TheOldRepairedFileStaysUntilTheNewOneIsCompleteAndOnlyOneFileRemains) {
  testing::MakeDatabase(output, "CREATE TABLE old (x); INSERT INTO old VALUES (42);");
  AddTable("CREATE TABLE t (a", u"t", {u"a"},
           {{RecordValue::Integer(1)}, {RecordValue::Integer(2)}});
  host.answers = {MessageAnswer::Yes};
  std::vector<std::vector<std::string>> oldSeenMidSave;
  engine.beforeRecord = [&](size_t) {
    oldSeenMidSave.push_back({testing::QueryRows(output, "SELECT x FROM old")[0][0]});
  };
  EXPECT_EQ(SaveObjects(host, engine, kFormat3SaveWording), SaveOutcome::Saved);
  EXPECT_EQ(oldSeenMidSave, (std::vector<std::vector<std::string>>{{"42"}, {"42"}}));
  EXPECT_EQ(CountRows("t"), 2);
  EXPECT_EQ(FolderEntries(dir.path().string()), std::vector<std::string>{"Repaired_shop.db"});
}

// The save reports Failed, the old file's bytes are unchanged, the last line starts with "Error: "
// and no line claims success.
TEST_F(WriterTest, AFileThatCannotBeWrittenIsAFailureAndLeavesTheOldFileIntact) {
  // A folder in the temporary file's place (with something in it) can be
  // neither removed nor written.
  testing::MakeDatabase(output, "CREATE TABLE old (x); INSERT INTO old VALUES (42);");
  const auto before = testing::ReadBytes(output);
  std::filesystem::create_directories(output + repaired::kPartialSuffix + "/inside");
  AddTable("CREATE TABLE t (a", u"t", {u"a"}, {{RecordValue::Integer(1)}});
  host.answers = {MessageAnswer::Yes};
  EXPECT_EQ(SaveObjects(host, engine, kFormat3SaveWording), SaveOutcome::Failed);
  EXPECT_EQ(testing::ReadBytes(output), before);
  const std::vector<std::string> lines = Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("Error: ", 0), 0u) << lines.back();
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("successfully"), std::string::npos) << line;
  }
}

// A folder at output-journal fails the save before the new file takes the old one's place. The
// error line names the replacement, and the partial file is removed.
TEST_F(WriterTest, AJournalBesideTheTargetThatCannotBeRemovedFailsTheSaveBeforeTheRename) {
  testing::MakeDatabase(output, "CREATE TABLE old (x); INSERT INTO old VALUES (42);");
  const auto before = testing::ReadBytes(output);
  std::filesystem::create_directories(output + "-journal/inside");
  AddTable("CREATE TABLE t (a", u"t", {u"a"}, {{RecordValue::Integer(1)}});
  host.answers = {MessageAnswer::Yes};
  EXPECT_EQ(SaveObjects(host, engine, kFormat3SaveWording), SaveOutcome::Failed);
  EXPECT_EQ(testing::ReadBytes(output), before);
  EXPECT_EQ(Lines().back().rfind("Error: the repaired database could not replace ", 0), 0u)
      << Lines().back();
  EXPECT_FALSE(std::filesystem::exists(output + repaired::kPartialSuffix));
}

// Answering No gives Declined; an override that names the folder itself gives Refused. Neither
// writes anything.
TEST_F(WriterTest, ADeclinedOrRefusedSaveWritesNothing) {
  testing::MakeDatabase(output, "CREATE TABLE old (x); INSERT INTO old VALUES (42);");
  const auto before = testing::ReadBytes(output);
  AddTable("CREATE TABLE t (a", u"t", {u"a"}, {{RecordValue::Integer(1)}});
  host.answers = {MessageAnswer::No};
  EXPECT_EQ(SaveObjects(host, engine, kFormat3SaveWording), SaveOutcome::Declined);
  host.settings.outputPathOverride = dir.path().string();
  EXPECT_EQ(SaveObjects(host, engine, kFormat3SaveWording), SaveOutcome::Refused);
  EXPECT_EQ(testing::ReadBytes(output), before);
  EXPECT_EQ(FolderEntries(dir.path().string()), std::vector<std::string>{"Repaired_shop.db"});
}

// EXPECT_EXIT runs the save in a child process that exits with code 7 at record 4000. The old file
// survives and the partial file is left behind; the next save in this process succeeds, stores all
// 5000 rows and leaves only the repaired file.
TEST_F(WriterTest, ASaveThatDiesLeavesTheOldFileIntactAndTheNextSaveClearsWhatItLeft) {
  testing::MakeDatabase(output, "CREATE TABLE old (x); INSERT INTO old VALUES (42);");
  const auto before = testing::ReadBytes(output);
  std::vector<Record> records;
  for (int i = 0; i < 5000; ++i) records.push_back({RecordValue::Integer(i)});
  AddTable("CREATE TABLE t (a", u"t", {u"a"}, records);
  host.answers = {MessageAnswer::Yes, MessageAnswer::Yes};
  engine.beforeRecord = [&](size_t i) {
    if (i == 4000) std::_Exit(7);  // the process dies in the middle of the save
  };
  EXPECT_EXIT(SaveObjects(host, engine, kFormat3SaveWording), ::testing::ExitedWithCode(7), "");
  EXPECT_EQ(testing::ReadBytes(output), before);
  EXPECT_TRUE(std::filesystem::exists(output + repaired::kPartialSuffix));

  engine.beforeRecord = nullptr;
  host.answers = {MessageAnswer::Yes};
  EXPECT_EQ(SaveObjects(host, engine, kFormat3SaveWording), SaveOutcome::Saved);
  EXPECT_EQ(CountRows("t"), 5000);
  EXPECT_EQ(FolderEntries(dir.path().string()), std::vector<std::string>{"Repaired_shop.db"});
}

TEST_P(EachRoute, AStoppedSaveReplacesTheOldFileWithAValidOneHoldingEveryHandedOverRow) {
  testing::MakeDatabase(output, "CREATE TABLE old (x);");
  std::vector<Record> records;
  // One full commit plus three batches, so the stop falls inside the second transaction.
  const size_t total = kRecordsPerCommit + 3 * repaired::kBatchRecords;
  for (size_t i = 0; i < total; ++i) {
    records.push_back({RecordValue::Integer(int64_t(i)), RecordValue::Text(u"r")});
  }
  AddTable("CREATE TABLE t (a INTEGER PRIMARY KEY, b", u"t", {u"a", u"b"}, records);
  AddSchemaObject(kIndexesGroupData, "CREATE INDEX tb ON t(b");
  const size_t stopAt = kRecordsPerCommit + 1500;  // inside the second transaction and a batch
  engine.beforeRecord = [&](size_t i) {
    if (i == stopAt) host.stop = true;
  };
  host.answers = {MessageAnswer::Yes};
  EXPECT_EQ(SaveObjects(host, engine, kFormat3SaveWording), SaveOutcome::Saved);
  EXPECT_EQ(testing::QueryRows(output, "PRAGMA integrity_check")[0][0], "ok");
  // Rows 0 through stopAt are kept, stopAt + 1 in all, because the record at the stop is still
  // handed over. The result is still Saved, with index tb in place.
  EXPECT_EQ(CountRows("t"), int64_t(stopAt + 1));
  EXPECT_EQ(testing::QueryRows(output, "SELECT min(a), max(a) FROM t"),
            (std::vector<std::vector<std::string>>{{"0", std::to_string(stopAt)}}));
  EXPECT_EQ(testing::QueryRows(output, "SELECT name FROM sqlite_master WHERE type='index'"),
            (std::vector<std::vector<std::string>>{{"tb"}}));
}

// Forty tables share one output connection. Table t gets t + 1 records of (t, r), so the count,
// min(a), max(a) and max(b) per table show that no records leak between tables.
TEST_F(WriterTest, ManyTablesShareOneConnectionAndEachGetsItsOwnRecords) {
  for (int t = 0; t < 40; ++t) {
    std::vector<Record> records;
    for (int r = 0; r <= t; ++r)
      records.push_back({RecordValue::Integer(t), RecordValue::Integer(r)});
    const std::string name = "t" + std::to_string(t);
    AddTable("CREATE TABLE " + name + " (a, b", Utf8ToUtf16(name), {u"a", u"b"}, records);
  }
  EXPECT_EQ(SaveObjects(host, engine, kFormat3SaveWording), SaveOutcome::Saved);
  for (int t = 0; t < 40; ++t) {
    const std::string name = "t" + std::to_string(t);
    EXPECT_EQ(testing::QueryRows(output, "SELECT count(*), min(a), max(a), max(b) FROM " + name),
              (std::vector<std::vector<std::string>>{{std::to_string(t + 1), std::to_string(t),
                                                      std::to_string(t), std::to_string(t)}}));
  }
}

// ---- Column Mapping ----

class MappingEngine : public ScriptedEngine {
 public:
  // Uses the same CleanName as the column-mapping tests, so the mapping model can run against a
  // scripted engine.
  std::u16string CleanName(std::u16string name) override {
    return korvel::CleanName(std::move(name));
  }
};

// End to end: the mapping changes b to Memo, and the repaired table declares b as Memo although
// statement8 says INTEGER; the record's values are unchanged.
TEST(ColumnMappingSave, TheTypesChosenInColumnMappingReachTheRepairedSchema) {
  TempDir dir;
  RecordingHost host;
  MappingEngine engine;
  host.settings.request.inputPath = engine.file.inputPath = dir.File("shop.db");
  engine.owner = &host;
  const TreeItem root = host.tree.InsertItem(u"shop.db", kNoItem, InsertPosition::Last);
  host.settings.tablesGroup = host.tree.InsertItem(kTablesGroupText, root, InsertPosition::Last);
  host.tree.SetItemData(host.settings.tablesGroup, kTablesGroupData);
  engine.model.AddTable({.descriptor = u"t +a~b~#2",
                         .statement8 = "CREATE TABLE t (a TEXT, b INTEGER",
                         .create = u"create Table [t] ( [a] TEXT, [b] INTEGER )",
                         .columnTypes = {u"TEXT", u"INTEGER"}});
  engine.model.tableStatements16 = {u"CREATE TABLE t (a TEXT, b INTEGER"};
  engine.tables[2] = {{RecordValue::Text(u"x"), RecordValue::Integer(5)}};
  const TreeItem t = host.tree.InsertItem(u" t ", host.settings.tablesGroup, InsertPosition::Last);
  host.tree.SetItemData(t, 0);
  host.tree.SetCheck(t, 1);

  host.tree.SelectItem(t);
  MappingState state;
  ColumnMappingModel mapping;
  mapping.Initialise(host.tree, engine, host.settings, state);
  ASSERT_TRUE(mapping.ClickRow(1));
  EXPECT_EQ(mapping.ChangeColumnType(u"Memo"), u"");
  EXPECT_EQ(mapping.SaveChanges(), u"Changes Done");

  EXPECT_TRUE(SaveCheckedObjects(host, engine));
  const std::string output = MakeRepairedPath(engine.file.inputPath);
  EXPECT_EQ(testing::QueryRows(output, "SELECT name, type FROM pragma_table_info('t')"),
            (std::vector<std::vector<std::string>>{{"a", "TEXT"}, {"b", "Memo"}}));
  EXPECT_EQ(testing::QueryRows(output, "SELECT a, b FROM t"),
            (std::vector<std::vector<std::string>>{{"x", "5"}}));
}

}  // namespace
}  // namespace korvel
