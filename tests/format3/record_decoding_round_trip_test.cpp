// Records read as SQLite reads them, through the whole recovery (scan,
// save) of databases made with the library and then damaged: the reserved
// serial types, records written before ALTER TABLE ... ADD COLUMN, a
// free-block pointer aimed into a live cell and an overflow chain aimed at
// a b-tree page. The repaired database is compared row by row, value by
// value, with what SQLite reads from the original.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/format3_layout.h"
#include "format3/column_defaults.h"
#include "output/repaired_writer.h"
#include "tests/support/format3_recovery.h"
#include "tests/support/recording_host.h"
#include "tests/support/test_database.h"
#include "tests/support/typed_rows.h"

namespace korvel {
namespace {

using testing::Cell;
using testing::ReadCells;
using Recovery = testing::Format3Recovery;
using Rows = std::vector<std::vector<Cell>>;

int64_t RootPage(const std::string& path, const std::string& table) {
  return std::stoll(testing::QueryRows(
      path, "SELECT rootpage FROM sqlite_master WHERE name = '" + table + "'")[0][0]);
}

void ExpectSameRows(const Rows& expected, const Rows& actual) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(actual[i], expected[i]) << "row " << i;
}

// The lines of a save that come from a statement the library could not
// compile or that had too few values.
std::vector<std::string> MalformedInsertLines(const testing::RecordingHost& host) {
  std::vector<std::string> out;
  for (const std::u16string& line : host.lines) {
    const std::string text = testing::U8(line);
    if (text.find("values were supplied") != std::string::npos ||
        text.find("syntax error") != std::string::npos) {
      out.push_back(text);
    }
  }
  return out;
}

// Fills the DEFAULT expressions of the catalog's columns from the library's
// reading of the original, where the scan left them empty.
void FillDefaults(Recovery& recovery, const std::string& original) {
  for (CatalogEntry& entry : recovery.engine().model.catalog.MutableEntries(ObjectKind::Table)) {
    const std::string name = testing::U8(entry.name);
    const auto info = testing::QueryRows(original, "PRAGMA table_xinfo('" + name + "')");
    for (size_t i = 0; i < entry.columns.size() && i < info.size(); ++i) {
      if (entry.columns[i].defaultExpression.empty() && info[i][4] != "NULL") {
        entry.columns[i].defaultExpression = Utf8ToUtf16(info[i][4]);
      }
    }
  }
}

// The bytes of a database file, page by page.
struct Image {
  std::vector<uint8_t> bytes;
  uint32_t pageSize;

  size_t Start(uint64_t page) const { return (page - 1) * pageSize; }
  size_t Header(uint64_t page) const { return Start(page) + (page == 1 ? 100 : 0); }
  uint16_t U16(size_t at) const { return static_cast<uint16_t>((bytes[at] << 8) | bytes[at + 1]); }
  uint32_t U32(size_t at) const { return format3::Be32(bytes.data() + at); }
  void PutU16(size_t at, uint16_t v) {
    bytes[at] = static_cast<uint8_t>(v >> 8);
    bytes[at + 1] = static_cast<uint8_t>(v);
  }
  void PutU32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * (3 - i)));
  }
  // Cell offsets within the page, in pointer order.
  std::vector<uint16_t> Cells(uint64_t page) const {
    const size_t h = Header(page);
    const bool leaf = bytes[h] == 13 || bytes[h] == 10;
    std::vector<uint16_t> out;
    for (uint16_t i = 0; i < U16(h + 3); ++i) out.push_back(U16(h + (leaf ? 8 : 12) + 2 * i));
    return out;
  }
  // The table leaves below page, left to right.
  std::vector<uint64_t> Leaves(uint64_t page) const {
    const size_t h = Header(page);
    if (bytes[h] == 13) return {page};
    std::vector<uint64_t> out;
    for (uint16_t cell : Cells(page)) {
      for (uint64_t leaf : Leaves(U32(Start(page) + cell))) out.push_back(leaf);
    }
    for (uint64_t leaf : Leaves(U32(h + 8))) out.push_back(leaf);
    return out;
  }
  // Where the first overflow page number of the table leaf cell lies; 0
  // when its payload stays on the page.
  size_t OverflowPointerAt(uint64_t page, uint16_t cell) const {
    const uint8_t* p = bytes.data() + Start(page) + cell;
    const uint8_t* end = bytes.data() + Start(page) + pageSize;
    uint64_t payload = 0;
    uint64_t rowid = 0;
    const size_t n1 = format3::ReadVarint(p, end, payload);
    const size_t n2 = format3::ReadVarint(p + n1, end, rowid);
    const uint64_t local = format3::LocalPayloadSize(payload, pageSize);
    if (local >= payload) return 0;
    return Start(page) + cell + n1 + n2 + local;
  }
};

Image Load(const std::string& path, uint32_t pageSize) {
  return {testing::ReadBytes(path), pageSize};
}

TEST(RecordDecodingRoundTrip, ReservedSerialTypesReadAsNull) {
  testing::TempDir dir;
  const std::string db = dir.File("reserved.db");
  testing::MakeDatabase(
      db,
      "CREATE TABLE r(id INTEGER PRIMARY KEY, a TEXT, b, c TEXT);"
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 39)"
      " INSERT INTO r SELECT NULL, printf('mark%03d', i), NULL, 'tail ' || i"
      " FROM n;");
  // The record of row i: header size, the rowid alias's NULL, the text's
  // type, b's NULL, c's type, then the text itself.
  for (int i = 0; i < 40; ++i) {
    char mark[16];
    std::snprintf(mark, sizeof mark, "mark%03d", i);
    const int64_t at = testing::FindInFile(db, mark);
    ASSERT_GT(at, 5);
    const uint64_t bType = static_cast<uint64_t>(at) - 2;
    ASSERT_EQ(testing::ReadBytes(db)[bType], 0) << mark;
    testing::PatchBytes(db, bType, {static_cast<uint8_t>(10 + i % 2)});
  }
  const Rows expected = ReadCells(db, "SELECT * FROM r ORDER BY id");
  ASSERT_EQ(expected.size(), 40u);
  EXPECT_EQ(expected[3][2].type, SQLITE_NULL);  // as SQLite reads them

  Recovery recovery(db);
  ASSERT_TRUE(ScanReachedItsEnd(recovery.outcome));
  const auto shown = recovery.Preview(u"r");
  ASSERT_EQ(shown.size(), 40u);
  EXPECT_EQ(shown[1][2], "NULL");
  ASSERT_TRUE(recovery.Save());
  ExpectSameRows(expected, ReadCells(MakeRepairedPath(db), "SELECT * FROM r ORDER BY id"));
}

TEST(RecordDecodingRoundTrip, RecordsOlderThanAddedColumnsTakeTheirDefaults) {
  testing::TempDir dir;
  const std::string db = dir.File("added.db");
  testing::MakeDatabase(
      db,
      "CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT);"
      "CREATE TABLE keyed(k TEXT PRIMARY KEY, v) WITHOUT ROWID;"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)"
      " INSERT INTO notes SELECT NULL, 'note ' || i FROM n;"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100)"
      " INSERT INTO keyed SELECT 'key ' || i, i FROM n;"
      "ALTER TABLE notes ADD COLUMN tag TEXT DEFAULT 'd';"
      "ALTER TABLE notes ADD COLUMN n INTEGER DEFAULT 7;"
      "ALTER TABLE notes ADD COLUMN b BLOB DEFAULT x'00';"
      "ALTER TABLE notes ADD COLUMN z REAL DEFAULT NULL;"
      "ALTER TABLE notes ADD COLUMN r REAL DEFAULT -5;"
      "ALTER TABLE notes ADD COLUMN plain;"
      "ALTER TABLE keyed ADD COLUMN extra TEXT DEFAULT 'e';"
      "INSERT INTO notes VALUES(NULL, 'new', 'x', 1, x'ff', 2.5, 3.5, 'p');"
      "INSERT INTO notes(body) VALUES('defaults written out');"
      "INSERT INTO keyed VALUES('new key', 0, 'given');");
  Recovery recovery(db);
  ASSERT_TRUE(ScanReachedItsEnd(recovery.outcome));
  FillDefaults(recovery, db);
  const auto shown = recovery.Preview(u"notes");
  ASSERT_EQ(shown.size(), 302u);
  EXPECT_EQ(shown[0], (std::vector<std::string>{"1", "note 1", "d", "7", "< Blob Data >", "NULL",
                                                "-5.000000", "NULL"}));
  ASSERT_TRUE(recovery.Save());
  EXPECT_EQ(MalformedInsertLines(recovery.host), std::vector<std::string>{});
  const std::string repaired = MakeRepairedPath(db);
  for (const char* query : {"SELECT *, typeof(r) FROM notes ORDER BY id",
                            "SELECT *, typeof(v) FROM keyed ORDER BY k"}) {
    SCOPED_TRACE(query);
    ExpectSameRows(ReadCells(db, query), ReadCells(repaired, query));
  }
}

// A generated STORED column's value is in the record but the library
// computes it; a VIRTUAL one is not stored at all. Every row comes back,
// with the generated values the library computes from the saved ones.
TEST(RecordDecodingRoundTrip, TablesWithGeneratedColumnsKeepEveryRow) {
  testing::TempDir dir;
  const std::string db = dir.File("generated.db");
  testing::MakeDatabase(
      db,
      "CREATE TABLE t(a INTEGER PRIMARY KEY, b TEXT,"
      " c TEXT GENERATED ALWAYS AS (upper(b)) STORED,"
      " d INT GENERATED ALWAYS AS (a * 2) VIRTUAL, e REAL);"
      "CREATE TABLE w(k TEXT PRIMARY KEY, s INT AS (length(k)) STORED, v) WITHOUT ROWID;"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200)"
      " INSERT INTO t(a, b, e) SELECT i, 'row ' || i, i / 4.0 FROM n;"
      "INSERT INTO w(k, v) VALUES('one', 1), ('three', x'33');");
  Recovery recovery(db);
  ASSERT_TRUE(ScanReachedItsEnd(recovery.outcome));
  ASSERT_TRUE(recovery.Save());
  EXPECT_EQ(MalformedInsertLines(recovery.host), std::vector<std::string>{});
  const std::string repaired = MakeRepairedPath(db);
  for (const char* query :
       {"SELECT a, b, c, d, e FROM t ORDER BY a", "SELECT k, s, v FROM w ORDER BY k"}) {
    SCOPED_TRACE(query);
    ExpectSameRows(ReadCells(db, query), ReadCells(repaired, query));
  }
}

TEST(RecordDecodingRoundTrip, DefaultsThatAreNoConstantReadAsNull) {
  // What SQLite would refuse for an added column, or a text that would
  // bring a statement of its own, gives NULL.
  std::vector<CatalogColumn> columns(6);
  columns[0].defaultExpression = u"'d'";
  columns[1].defaultExpression = u"CURRENT_TIMESTAMP";
  columns[2].defaultExpression = u"(1 + 1)";
  columns[3].defaultExpression = u"1; DROP TABLE t";
  columns[4].defaultExpression = u"'7'";
  columns[4].declaredType = u"INTEGER";
  columns[5].defaultExpression = u"x'0102'";
  const std::vector<RecordValue> values = format3::AbsentFieldValues(columns);
  ASSERT_EQ(values.size(), 6u);
  EXPECT_EQ(testing::U8(DisplayText(values[0])), "d");
  EXPECT_EQ(values[1].kind, RecordValue::Kind::Null);
  EXPECT_EQ(values[2].kind, RecordValue::Kind::Null);
  EXPECT_EQ(values[3].kind, RecordValue::Kind::Null);
  EXPECT_EQ(values[4].kind, RecordValue::Kind::Integer);  // the column's affinity
  EXPECT_EQ(values[4].integer, 7);
  EXPECT_EQ(values[5].blob, std::string("\x01\x02"));
  EXPECT_TRUE(format3::AbsentFieldValues(std::vector<CatalogColumn>(3)).empty());
}

const char* const kItemsAndDocs =
    "CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT, qty INTEGER, price REAL);"
    "CREATE TABLE docs(id INTEGER PRIMARY KEY, title TEXT, body TEXT);"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400)"
    " INSERT INTO items SELECT NULL, 'item ' || i || ' ' || hex(randomblob(6)), i * 3, i / 4.0"
    " FROM n;"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30)"
    " INSERT INTO docs SELECT NULL, 'doc ' || i, printf('%.*c', 1500 + 37 * i, 'a' + i % 20)"
    " FROM n;";

// The items-and-docs database with 1024-byte pages, its bytes to damage,
// and where the damaged copy goes.
struct ItemsAndDocs {
  ItemsAndDocs() : original(dir.File("orig.db")), db(dir.File("damaged.db")) {
    testing::MakeDatabase(original, kItemsAndDocs, 1024);
    image = Load(original, 1024);
  }
  void WriteDamaged() const { testing::WriteBytes(db, image.bytes); }

  testing::TempDir dir;
  std::string original;
  std::string db;
  Image image;
};

TEST(CellBoundsRoundTrip, AFreeBlockPointerIntoALiveCellCutsNothing) {
  struct Case {
    const char* what;
    int into;  // bytes into the cell
  } cases[] = {{"into the varints", 1}, {"into the record header", 4}, {"into the values", 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ItemsAndDocs files;
    const std::string& original = files.original;
    const std::string& db = files.db;
    Image& image = files.image;
    const std::vector<uint64_t> leaves = image.Leaves(RootPage(original, "items"));
    ASSERT_GE(leaves.size(), 4u);
    for (size_t k : {size_t{0}, leaves.size() / 2, leaves.size() - 1}) {
      const uint64_t page = leaves[k];
      const std::vector<uint16_t> cells = image.Cells(page);
      image.PutU16(image.Header(page) + 1, static_cast<uint16_t>(cells[cells.size() / 2] + c.into));
    }
    files.WriteDamaged();

    Recovery recovery(db);
    ASSERT_TRUE(ScanReachedItsEnd(recovery.outcome));
    ASSERT_TRUE(recovery.Save());
    for (const char* query :
         {"SELECT * FROM items ORDER BY id", "SELECT * FROM docs ORDER BY id"}) {
      SCOPED_TRACE(query);
      ExpectSameRows(ReadCells(original, query), ReadCells(MakeRepairedPath(db), query));
    }
  }
}

TEST(CellBoundsRoundTrip, AnOverflowChainThatPointsAtABtreePageStopsThere) {
  struct Case {
    const char* what;
    bool itsOwnLastLeaf;  // else a leaf of another table
  } cases[] = {{"a later leaf of the same table", true}, {"a leaf of another table", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ItemsAndDocs files;
    const std::string& original = files.original;
    const std::string& db = files.db;
    Image& image = files.image;
    const std::vector<uint64_t> docLeaves = image.Leaves(RootPage(original, "docs"));
    const std::vector<uint64_t> itemLeaves = image.Leaves(RootPage(original, "items"));
    ASSERT_GE(docLeaves.size(), 2u);
    const uint64_t target = c.itsOwnLastLeaf ? docLeaves.back() : itemLeaves[itemLeaves.size() / 2];
    // The first row of docs spills onto overflow pages; its chain now
    // starts at the b-tree page.
    const uint16_t firstCell = image.Cells(docLeaves.front()).front();
    const size_t pointer = image.OverflowPointerAt(docLeaves.front(), firstCell);
    ASSERT_NE(pointer, 0u);
    image.PutU32(pointer, static_cast<uint32_t>(target));
    files.WriteDamaged();

    Recovery recovery(db);
    ASSERT_TRUE(ScanReachedItsEnd(recovery.outcome));
    ASSERT_TRUE(recovery.Save());
    EXPECT_EQ(MalformedInsertLines(recovery.host), std::vector<std::string>{});
    const std::string repaired = MakeRepairedPath(db);
    ExpectSameRows(ReadCells(original, "SELECT * FROM items ORDER BY id"),
                   ReadCells(repaired, "SELECT * FROM items ORDER BY id"));
    // Every other row comes back whole; the row whose chain broke is
    // reported and keeps what its own page holds of it.
    ExpectSameRows(ReadCells(original, "SELECT * FROM docs WHERE id > 1 ORDER BY id"),
                   ReadCells(repaired, "SELECT * FROM docs WHERE id > 1 ORDER BY id"));
    const auto broken = ReadCells(repaired, "SELECT title, body FROM docs WHERE id = 1");
    const auto whole = ReadCells(original, "SELECT title, body FROM docs WHERE id = 1");
    ASSERT_EQ(broken.size(), 1u);
    EXPECT_EQ(broken[0][0], whole[0][0]);
    EXPECT_LT(broken[0][1].text.size(), whole[0][1].text.size());
    EXPECT_EQ(whole[0][1].text.substr(0, broken[0][1].text.size()), broken[0][1].text);
    ASSERT_FALSE(recovery.host.damage.empty());
    EXPECT_EQ(recovery.host.damage.front().kind, DamageKind::OverflowPointer);
  }
}

}  // namespace
}  // namespace korvel
