// The format-3 save end to end: records carved from a database built with
// the SQLite library go through the repaired database writer into the
// repaired database, which must then hold exactly the original rows. The
// engine's lists and the tree are filled here from the original file, so
// these tests do not depend on the schema scan.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/app_title.h"
#include "core/reader.h"
#include "core/text_codec.h"
#include "format3/page_layout.h"
#include "format3/sqlite_ver3.h"
#include "output/repaired_writer.h"
#include "tests/support/recording_host.h"
#include "tests/support/test_database.h"
#include "tests/support/typed_rows.h"

namespace korvel {
namespace {

using testing::Cell;
using testing::QueryRows;
using testing::ReadCells;
using testing::RecordingHost;
using testing::U8;

// Stops the save after a number of records were written.
class StoppingHost : public RecordingHost {
 public:
  // Records the position through the base host first, so progressPositions still lists it, then
  // raises stop once the position reaches stopAtPosition; with 400, the call for position 400 sets
  // stop after the 400th record was already reported.
  void SetProgressPos(uint64_t position) override {
    RecordingHost::SetProgressPos(position);
    if (stopAtPosition != 0 && position >= stopAtPosition) stop = true;
  }
  // Zero, the default, never stops the save; any other value is the first progress position at
  // which stop becomes true.
  uint64_t stopAtPosition = 0;
};

// An engine on a database file with its lists and tree filled as a scan
// would fill them.
struct SaveSetup {
  // Builds the state a scan would leave: geometry from the header, a page table holding the header
  // of every whole page, and a tree with the root item and its four group items.
  SaveSetup(const std::string& path, bool utf16 = false) : input(path) {
    reader = OpenReader(path);
    EXPECT_TRUE(reader != nullptr);
    const auto bytes = testing::ReadBytes(path);
    // Bytes 16 and 17 of the database header hold the page size big-endian; 0x04 0x00 gives 1024.
    uint32_t pageSize = (bytes[16] << 8) | bytes[17];
    // The header stores 65536 as 1 because it does not fit in 16 bits.
    if (pageSize == 1) pageSize = 65536;
    ScanSettings& s = host.settings;
    s.request.inputPath = path;
    ScannedFile& f = engine.file;
    f.inputPath = path;
    // Version 2 is the value the scan's engine factory maps to sqlite_ver3.
    f.version = 2;
    f.pageSize = pageSize;
    // Whole pages only: trailing bytes short of a page are not counted.
    f.pageCount = bytes.size() / pageSize;
    f.reader = reader.get();
    // Exactly one of the two encoding flags is set, so records are read either as UTF-8 or as
    // UTF-16.
    f.utf8Chosen = !utf16;
    f.utf16Chosen = utf16;
    engine.owner = &host;
    const PageGeometry g = GeometryOf(f);
    // Pages are numbered from 1, so page p's header lands at pageTable index p - 1.
    for (uint64_t page = 1; page <= g.pageCount; ++page) {
      PageHeader h;
      ReadPageHeader(*reader, g, page, h);
      engine.model.pageTable.push_back(h);
    }
    TreeOps& tree = host.tree;
    // The root item carries the database path as its text; the group items hang under it and table
    // items under the tables group.
    rootItem = tree.InsertItem(Utf8ToUtf16(path), kNoItem, InsertPosition::Last);
    const char16_t* texts[] = {kTablesGroupText, kIndexesGroupText, kViewsGroupText,
                               kTriggersGroupText};
    TreeItem* items[] = {&s.tablesGroup, &s.indexesGroup, &s.viewsGroup, &s.triggersGroup};
    // Item data descends by one per group in the order tables, indexes, views, triggers, starting
    // at kTablesGroupData, which tells the four groups apart.
    for (int i = 0; i < 4; ++i) {
      *items[i] = tree.InsertItem(texts[i], rootItem, InsertPosition::Last);
      tree.SetItemData(*items[i], kTablesGroupData - i);
    }
  }

  // Adds a table as the statement parser would: its statement without the
  // closing parenthesis and its descriptor.
  void AddTable(const std::string& name) {
    // Takes the statement and root page from the original file through the library, not through
    // the scan.
    const auto info =
        QueryRows(input, "SELECT sql, rootpage FROM sqlite_master WHERE name='" + name + "'");
    std::string sql = info[0][0];
    // Cuts from the last closing parenthesis to the end, so "CREATE TABLE k(x INTEGER, y TEXT)"
    // becomes "CREATE TABLE k(x INTEGER, y TEXT".
    sql.erase(sql.rfind(')'));
    // The descriptor is the name, "+", each column followed by "~", then "#" and the root page;
    // for k that is "k+x~y~#" and k's root page.
    std::u16string descriptor = Utf8ToUtf16(name) + u"+";
    for (const auto& column : QueryRows(input, "PRAGMA table_info(" + name + ")")) {
      descriptor += Utf8ToUtf16(column[1]);
      // table_info's sixth field is the primary-key flag and its third the declared type; only an
      // INTEGER primary key gets the mark, as in "t+id< P.K >~a~r~s~b~#" and t's root page.
      if (column[5] == "1" && column[2] == "INTEGER") descriptor += u"< P.K >";
      descriptor += u"~";
    }
    descriptor += u"#" + Utf8ToUtf16(info[0][1]);
    auto& m = engine.model;
    FoundTableStatement found;
    found.descriptor = descriptor;
    // The statement goes to the list matching the chosen encoding, and the flag records which of
    // the two holds it.
    found.wide = engine.file.utf16Chosen;
    if (engine.file.utf16Chosen) {
      found.statement16 = Utf8ToUtf16(sql);
    } else {
      found.statement8 = sql;
    }
    m.AddTable(std::move(found));
    const TreeItem item =
        host.tree.InsertItem(Utf8ToUtf16(name), host.settings.tablesGroup, InsertPosition::Last);
    // The item's data is the index of the descriptor just added, which is how a table item finds
    // its entry in the model; items therefore follow the order of the AddTable calls.
    host.tree.SetItemData(item, static_cast<int32_t>(m.tableDescriptors.size() - 1));
  }

  bool Save() {
    // Checks the root item, then saves; SaveRecovered writes the repaired database at the path
    // Output returns.
    host.tree.SetCheck(rootItem, 1);
    return engine.SaveRecovered(input);
  }
  // The repaired database's path, derived from the input path; tests open it with the library to
  // compare rows.
  std::string Output() const { return MakeRepairedPath(input); }

  std::string input;
  StoppingHost host;
  // Its owner is host and its file reader is reader, both set by the constructor.
  sqlite_ver3 engine;
  std::unique_ptr<Reader> reader;
  // kNoItem until the constructor inserts the root item.
  TreeItem rootItem = kNoItem;
};

// One script, run in a single transaction, whose t rows cover each kind of stored value and whose
// k table gets 300 plain rows.
std::string EveryKindSql() {
  std::string sql =
      "CREATE TABLE t(id INTEGER PRIMARY KEY, a, r REAL, s TEXT, b BLOB);"
      "CREATE TABLE k(x INTEGER, y TEXT);BEGIN;";
  // Integers on both sides of each size boundary of the record format's integer encodings (1, 2,
  // 3, 4, 6 and 8 bytes), plus 0 and 1, which the format can store with no value bytes, and the
  // two 64-bit extremes.
  const char* integers[] = {"0",
                            "1",
                            "-1",
                            "127",
                            "128",
                            "-129",
                            "32767",
                            "32768",
                            "-32769",
                            "8388607",
                            "8388608",
                            "-8388609",
                            "2147483647",
                            "2147483648",
                            "140737488355327",
                            "140737488355328",
                            "-140737488355329",
                            "9223372036854775807",
                            "-9223372036854775808"};
  // Ids run 1 to 19 for the integers and 20 to 26 for the reals; with the five fixed rows below, t
  // holds 31 rows, the count the round trip looks for.
  int id = 1;
  for (const char* v : integers) {
    // Each integer goes into the untyped column a, with a NULL real, text 'i' and an empty text in
    // the blob column.
    sql += "INSERT INTO t VALUES(" + std::to_string(id++) + "," + v + ",NULL,'i','');";
  }
  const char* reals[] = {"0.1", "-2.5e-300", "1e300",        "3.141592653589793",
                         "2.0", "-0.0",      "123456789.125"};
  for (const char* v : reals) {
    // Each real goes into both a and the REAL column r, with an empty blob in b.
    sql += "INSERT INTO t VALUES(" + std::to_string(id++) + "," + v + "," + v + ",'r',x'');";
  }
  // Every column NULL except the rowid.
  sql += "INSERT INTO t VALUES(100,NULL,NULL,NULL,NULL);";
  // A doubled quote, text '1.5' that REAL affinity stores as a real, non-ASCII UTF-8 text, and a
  // three-byte blob holding zero bytes.
  sql +=
      "INSERT INTO t VALUES(101,'O''Brien','1.5','h\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80',"
      "x'00ff00');";
  // A negative rowid, which ORDER BY rowid puts first, with an empty blob, an empty text and a
  // zero-length blob from zeroblob.
  sql += "INSERT INTO t VALUES(-5,x'',0,'',zeroblob(0));";
  // Values that spill onto overflow pages, one over several of them.
  sql +=
      "INSERT INTO t VALUES(200,printf('%.5000c','w'),1.25,printf('%.20000c','x'),"
      "randomblob(3000));";
  // 9000 random bytes span several overflow pages at this page size.
  sql += "INSERT INTO t VALUES(201,randomblob(9000),NULL,'tail',randomblob(10));";
  for (int i = 0; i < 300; ++i) {
    // Multiplying by 1000003 takes the values up to 299000897, so k's integers need several
    // integer sizes.
    sql += "INSERT INTO k VALUES(" + std::to_string(i * 1000003) + ",'row " + std::to_string(i) +
           "');";
  }
  sql += "COMMIT;";
  return sql;
}

// Runs the round trip once per text encoding handed to the database builder.
class RoundTripTest : public ::testing::TestWithParam<const char*> {};

TEST_P(RoundTripTest, RepairedDatabaseHoldsExactlyTheOriginalRows) {
  testing::TempDir dir;
  const std::string db = dir.File("every.db");
  const std::string encoding = GetParam();
  // 1024-byte pages put the large rows on overflow pages.
  testing::MakeDatabase(db, EveryKindSql(), 1024, encoding);
  // Any encoding other than UTF-8 selects the UTF-16 reading.
  SaveSetup setup(db, encoding != "UTF-8");
  setup.AddTable("t");
  setup.AddTable("k");
  ASSERT_TRUE(setup.Save());
  for (const char* table : {"t", "k"}) {
    // Ordering by rowid gives both files the same row order, so rows compare by position.
    const std::string query = std::string("SELECT * FROM ") + table + " ORDER BY rowid";
    const auto original = ReadCells(db, query);
    const auto repaired = ReadCells(setup.Output(), query);
    ASSERT_EQ(repaired.size(), original.size()) << table;
    for (size_t i = 0; i < original.size(); ++i) {
      // Every row must match cell for cell; the message names the table and row.
      ASSERT_EQ(repaired[i], original[i]) << table << " row " << i;
    }
  }
  // The writer reports one count line per table: 31 for t and 300 for k.
  const auto lines = U8(setup.host.lines);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Total 31 Rows inserted in table successfully"),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Total 300 Rows inserted in table successfully"),
            lines.end());
  // The save raised no question and no error message.
  EXPECT_TRUE(setup.host.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Encodings, RoundTripTest, ::testing::Values("UTF-8", "UTF-16le"));

class SaveTest : public ::testing::Test {
 protected:
  // shop.db gets 1000 rows, ids 1 to 1000 named "item 1" to "item 1000", on 1024-byte pages.
  void SetUp() override {
    db = dir.File("shop.db");
    std::string sql = "CREATE TABLE item(id INTEGER PRIMARY KEY, name TEXT);BEGIN;";
    for (int i = 1; i <= 1000; ++i) {
      sql += "INSERT INTO item VALUES(" + std::to_string(i) + ",'item " + std::to_string(i) + "');";
    }
    sql += "COMMIT;";
    testing::MakeDatabase(db, sql, 1024);
  }
  testing::TempDir dir;
  std::string db;
};

TEST_F(SaveTest, LinesProgressAndAnEmptyRecordList) {
  SaveSetup setup(db);
  setup.AddTable("item");
  // A row left in the host's list before the save; the test expects the save to empty that list.
  setup.host.rows.push_back({u"left over"});
  ASSERT_TRUE(setup.Save());
  const auto lines = U8(setup.host.lines);
  // The whole sequence: creation, the entry total, the table's row count, its insert count, then
  // one line per schema group.
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "Creating Database", "Database have total 1000 Entries",
                "Table item contain 1000 rows", "Total 1000 Rows inserted in table successfully",
                "Database Table created successfully", "Database Index schema created successfully",
                "Database views created successfully", "Database Triggers created successfully"}));
  // One progress range equal to the entry total, then one position per record, from 1 to 1000.
  EXPECT_EQ(setup.host.progressRanges, (std::vector<uint64_t>{1000}));
  ASSERT_EQ(setup.host.progressPositions.size(), 1000u);
  EXPECT_EQ(setup.host.progressPositions.front(), 1u);
  EXPECT_EQ(setup.host.progressPositions.back(), 1000u);
  EXPECT_TRUE(setup.host.rows.empty());
  // saveMode is back at 0 once the save ends.
  EXPECT_EQ(setup.engine.saveMode, 0);
  // 500500 is 1000 × 1001 / 2, the sum of ids 1 to 1000, so each id came across once.
  EXPECT_EQ(QueryRows(setup.Output(), "SELECT count(*), sum(id) FROM item")[0],
            (std::vector<std::string>{"1000", "500500"}));
}

// With no output present the save asks nothing; with one present it asks once, and the answer
// decides.
TEST_F(SaveTest, OverwriteQuestionBothWays) {
  {
    SaveSetup first(db);
    first.AddTable("item");
    ASSERT_TRUE(first.Save());
    EXPECT_TRUE(first.host.messages.empty());
  }
  const std::string out = MakeRepairedPath(db);
  // An output that differs from any save's result, so a replaced file can be told from an
  // untouched one.
  testing::MakeDatabase(out, "CREATE TABLE marker(v);");  // something to replace
  {
    SaveSetup no(db);
    no.AddTable("item");
    no.host.answers = {MessageAnswer::No};
    // Answering No makes Save return false.
    EXPECT_FALSE(no.Save());
    ASSERT_EQ(no.host.messages.size(), 1u);
    EXPECT_EQ(U8(no.host.messages[0].text),
              "The Database File " + out +
                  " Already exist.\n Exisitng file will be Deleted. Do you want to Continue ?");
    EXPECT_EQ(no.host.messages[0].buttons, MessageButtons::YesNo);
    EXPECT_EQ(no.host.messages[0].caption, kAppTitle);
    // The question comes after the entry total and before any table line, so nothing was written.
    EXPECT_EQ(U8(no.host.lines),
              (std::vector<std::string>{"Creating Database", "Database have total 1000 Entries"}));
    // The existing output still holds only the marker table.
    EXPECT_EQ(QueryRows(out, "SELECT name FROM sqlite_master")[0][0], "marker");
  }
  {
    SaveSetup yes(db);
    yes.AddTable("item");
    yes.host.answers = {MessageAnswer::Yes};
    EXPECT_TRUE(yes.Save());
    // A Yes answer is still asked exactly once.
    EXPECT_EQ(yes.host.messages.size(), 1u);
    // Only item remains: the output was replaced, not added to.
    EXPECT_EQ(QueryRows(out, "SELECT name FROM sqlite_master"),
              (std::vector<std::vector<std::string>>{{"item"}}));
    EXPECT_EQ(QueryRows(out, "SELECT count(*) FROM item")[0][0], "1000");
  }
}

TEST_F(SaveTest, StopInTheMiddleKeepsAValidDatabaseWithTheRowsWritten) {
  SaveSetup setup(db);
  setup.AddTable("item");
  // stop is raised at the 400th progress position.
  setup.host.stopAtPosition = 400;
  // A stopped save still returns true.
  ASSERT_TRUE(setup.Save());
  const auto lines = U8(setup.host.lines);
  ASSERT_GE(lines.size(), 4u);
  // The four schema-group lines still come last, so the schema is completed after the stop.
  EXPECT_EQ(lines[lines.size() - 4], "Database Table created successfully");
  EXPECT_EQ(lines.back(), "Database Triggers created successfully");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Total 400 Rows inserted in table successfully"),
            lines.end());
  // The library's integrity check on the output passes.
  EXPECT_EQ(QueryRows(setup.Output(), "PRAGMA integrity_check")[0][0], "ok");
  // Exactly ids 1 to 400 were written, in order.
  EXPECT_EQ(QueryRows(setup.Output(), "SELECT count(*), min(id), max(id) FROM item")[0],
            (std::vector<std::string>{"400", "1", "400"}));
}

// Patches the original file so two records share a rowid; the writer keeps the first and drops the
// second.
TEST_F(SaveTest, RecordRejectedForADuplicateKeyLowersTheCount) {
  // The third record's rowid becomes 2, the key of the second record.
  auto reader = OpenReader(db);
  // Only the fields GeometryOf and the page readers need; 1024 matches the page size SetUp builds
  // with.
  ScannedFile s;
  s.pageSize = 1024;
  s.pageCount = testing::ReadBytes(db).size() / 1024;
  s.reader = reader.get();
  const PageGeometry g = GeometryOf(s);
  // The first leaf page of the table holds the rowids 1, 2, 3, ...
  const int64_t root = std::stoll(QueryRows(db, "SELECT rootpage FROM sqlite_master")[0][0]);
  PageHeader h;
  ASSERT_TRUE(ReadPageHeader(*reader, g, root, h));
  // Type 5 is an interior table page: 1000 rows do not fit on one 1024-byte page.
  ASSERT_EQ(h.pageType, 5);
  uint16_t cellPointer = 0;
  uint32_t firstLeaf = 0;
  // An interior page's header is 12 bytes, so the first cell pointer sits right after it, at
  // offset 12.
  ASSERT_TRUE(ReadBE16(*reader, PageOffset(g, root) + 12, cellPointer));
  // An interior cell starts with its 4-byte left child page number; the first cell's child holds
  // the smallest rowids.
  ASSERT_TRUE(ReadBE32(*reader, PageOffset(g, root) + cellPointer, firstLeaf));
  PageHeader leaf;
  ASSERT_TRUE(ReadPageHeader(*reader, g, firstLeaf, leaf));
  const auto cells = ReadLeafCellPointers(*reader, g, firstLeaf, leaf);
  ASSERT_GE(cells.size(), 3u);
  // The third cell in pointer order, the record with rowid 3.
  const uint64_t third = PageOffset(g, firstLeaf) + cells[2];
  // Releases the file before PatchBytes writes to it.
  reader.reset();
  // Payload length is one byte for these short records; then the rowid.
  ASSERT_EQ(testing::ReadBytes(db)[third + 1], 3);
  // Rowid 3 becomes 2, the key of the second record.
  testing::PatchBytes(db, third + 1, {2});

  SaveSetup setup(db);
  setup.AddTable("item");
  ASSERT_TRUE(setup.Save());
  const auto lines = U8(setup.host.lines);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Total 999 Rows inserted in table successfully"),
            lines.end());
  // 999 rows: inserting the second rowid 2 was rejected and the count line reflects it.
  EXPECT_EQ(QueryRows(setup.Output(), "SELECT count(*) FROM item")[0][0], "999");
  // Id 2 keeps the second record's name, so the earlier record won.
  EXPECT_EQ(QueryRows(setup.Output(), "SELECT name FROM item WHERE id=2")[0][0], "item 2");
}

// The save reads the damaged file only: its bytes and modification time stay as they were.
TEST_F(SaveTest, DamagedFileIsNeverWritten) {
  const auto before = testing::ReadBytes(db);
  struct stat st1 {};
  ASSERT_EQ(::stat(db.c_str(), &st1), 0);
  SaveSetup setup(db);
  setup.AddTable("item");
  ASSERT_TRUE(setup.Save());
  // Closes the engine's file before the file is stat'ed and read again.
  setup.reader.reset();
  struct stat st2 {};
  ASSERT_EQ(::stat(db.c_str(), &st2), 0);
  EXPECT_EQ(testing::ReadBytes(db), before);
  // Seconds and nanoseconds of st_mtim are compared separately.
  EXPECT_EQ(st1.st_mtim.tv_sec, st2.st_mtim.tv_sec);
  EXPECT_EQ(st1.st_mtim.tv_nsec, st2.st_mtim.tv_nsec);
}

// An output path naming the input itself makes Save return false even after a Yes answer, and the
// input keeps its bytes.
TEST_F(SaveTest, OutputPathOverrideNamingTheDamagedFileIsRefused) {
  const auto before = testing::ReadBytes(db);
  SaveSetup setup(db);
  setup.AddTable("item");
  setup.host.settings.outputPathOverride = db;
  setup.host.answers = {MessageAnswer::Yes};
  EXPECT_FALSE(setup.Save());
  setup.reader.reset();
  EXPECT_EQ(testing::ReadBytes(db), before);
}

}  // namespace
}  // namespace korvel
