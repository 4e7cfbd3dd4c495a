// Deleted records carved out of free space and freelist pages, on databases
// built with the SQLite library (secure_delete off) whose deleted rows are
// known: every deleted row whose bytes survive comes back under
// "<table>_deleted" with its values, and nothing else does.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/text_codec.h"
#include "output/repaired_writer.h"
#include "tests/support/format3_recovery.h"
#include "tests/support/test_database.h"

namespace korvel {
namespace {

using testing::QueryRows;
using testing::U8;
using Rows = std::vector<std::vector<std::string>>;

// Runs statements on an existing database.
void Execute(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
      << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

Rows Sorted(Rows rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

struct Scanned : testing::Format3Recovery {
  explicit Scanned(const std::string& path) : Format3Recovery(path) {}

  bool HasTable(const std::u16string& name) {
    for (const std::u16string& d : engine().model.tableDescriptors) {
      if (TrimBlanks(ParseTableDescriptor(d).tableName) == name) return true;
    }
    return false;
  }

  std::string SaveAll() {
    host.answers.push_back(MessageAnswer::Yes);
    EXPECT_TRUE(Save());
    return MakeRepairedPath(host.settings.request.inputPath);
  }
};

// The confidence a preview row's first column ends with ("..., 95 % sure").
int Confidence(const std::string& foundAt) {
  const size_t end = foundAt.rfind(" % sure");
  const size_t start = foundAt.rfind(", ", end);
  if (end == std::string::npos || start == std::string::npos) return -1;
  return std::stoi(foundAt.substr(start + 2, end - start - 2));
}

struct ShapeCase {
  const char* name;
  const char* create;   // the table t
  const char* columns;  // its columns, as filled
  const char* shown;    // its columns, as compared
  const char* fill;     // a SELECT of the rows from i in n(i)
  int rows;
  int64_t firstRowid;
  int pageSize;
  const char* encoding;
  const char* keyColumn;  // an INTEGER PRIMARY KEY whose value may come back NULL, or ""
};

// Deletes every row whose rowid is in the list from a table of the case's
// shape, with neighbours deleted together so that their free blocks merge,
// and checks that exactly those rows come back.
void CheckShape(const ShapeCase& c) {
  testing::TempDir dir;
  const std::string path = dir.File("d.db");
  const std::string rowids = "1, 4, 5, 6, 11, 17, 18, 25, 31, 32, 33, 34, 40";
  std::string sql = std::string("PRAGMA secure_delete=OFF;") + c.create + ";" +
                    "WITH RECURSIVE n(i) AS (SELECT " + std::to_string(c.firstRowid) +
                    " UNION ALL SELECT i + 1 FROM n WHERE i < " +
                    std::to_string(c.firstRowid + c.rows - 1) + ") INSERT INTO t(rowid, " +
                    c.columns + ") " + c.fill + ";";
  const std::string shown = c.shown;
  testing::MakeDatabase(path, sql, c.pageSize, c.encoding);
  std::string where = "rowid - " + std::to_string(c.firstRowid - 1) + " IN (" + rowids + ")";
  const Rows gone = QueryRows(path, "SELECT " + shown + " FROM t WHERE " + where);
  ASSERT_EQ(gone.size(), 13u);
  Execute(path, "PRAGMA secure_delete=OFF; DELETE FROM t WHERE " + where + ";");
  const Rows live = QueryRows(path, "SELECT " + shown + " FROM t");

  Scanned scan(path);
  const std::string repaired = scan.SaveAll();
  EXPECT_EQ(Sorted(QueryRows(repaired, "SELECT " + shown + " FROM t")), Sorted(live));
  std::string columns = shown;
  if (*c.keyColumn) {
    // A rowid lost to a block header reads NULL: compare the rest, and the
    // key where it came back.
    const Rows keys =
        QueryRows(repaired, std::string("SELECT ") + c.keyColumn + " FROM t_deleted WHERE " +
                                c.keyColumn + " IS NOT NULL");
    for (const auto& k : keys) {
      bool known = false;
      for (const auto& g : gone) known = known || g[0] == k[0];
      EXPECT_TRUE(known) << k[0];
    }
    columns = columns.substr(columns.find(',') + 1);
  }
  Rows expected;
  for (auto g : gone) {
    if (*c.keyColumn) g.erase(g.begin());
    expected.push_back(g);
  }
  EXPECT_EQ(Sorted(QueryRows(repaired, "SELECT " + columns + " FROM t_deleted")), Sorted(expected));
  EXPECT_EQ(QueryRows(repaired,
                      "SELECT count(*) FROM t_deleted WHERE confidence BETWEEN 1 AND 100"
                      " AND page > 1 AND source = 'freeblock'"),
            (Rows{{"13"}}));

  // The preview shows them surest first.
  const auto previewed = scan.Preview(u"t_deleted");
  ASSERT_EQ(previewed.size(), 13u);
  for (size_t i = 1; i < previewed.size(); ++i) {
    EXPECT_GE(Confidence(previewed[i - 1][0]), Confidence(previewed[i][0])) << previewed[i][0];
  }
}

// The free block header overwrites a freed cell's payload length and rowid
// and, with rowids under 128, the record header's size and first serial
// type: the first column comes back whatever its type.
TEST(DeletedRecords, RowsComeBackWhateverTheirFirstColumn) {
  const ShapeCase cases[] = {
      {"integer key", "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, n INTEGER)", "id, name, n",
       "id, name, n", "SELECT i, i, 'name ' || i, i * 11 FROM n", 40, 1, 4096, "UTF-8", "id"},
      {"text first", "CREATE TABLE t(name TEXT, qty INTEGER, note TEXT)", "name, qty, note",
       "name, qty, note", "SELECT i, 'name number ' || i, i * 7, 'note ' || (i * 3) FROM n", 40, 1,
       4096, "UTF-8", ""},
      {"text first, long texts", "CREATE TABLE t(name TEXT, qty INTEGER)", "name, qty", "name, qty",
       "SELECT i, printf('%070d', i), i FROM n", 40, 1, 4096, "UTF-8", ""},
      {"real first", "CREATE TABLE t(r REAL, name TEXT, flag INTEGER)", "r, name, flag",
       "r, name, flag", "SELECT i, i * 1.25 + 0.5, 'real row ' || i, i % 2 FROM n", 40, 1, 1024,
       "UTF-8", ""},
      {"blob first", "CREATE TABLE t(b BLOB, name TEXT, at REAL)", "b, name, at",
       "quote(b), name, at",
       "SELECT i, CAST(printf('blob%06d', i) AS BLOB), 'blob row ' || i, i / 4.0 FROM n", 40, 1,
       4096, "UTF-8", ""},
      {"integer first", "CREATE TABLE t(n INTEGER, name TEXT)", "n, name", "n, name",
       "SELECT i, i * 1000, 'integer row ' || i FROM n", 40, 1, 4096, "UTF-8", ""},
      {"text first, rowids from 200", "CREATE TABLE t(name TEXT, qty INTEGER, note TEXT)",
       "name, qty, note", "name, qty, note",
       "SELECT i, 'name number ' || i, i * 7, 'note ' || (i * 3) FROM n", 40, 200, 4096, "UTF-8",
       ""},
      {"text first, UTF-16", "CREATE TABLE t(name TEXT, qty INTEGER, note TEXT)", "name, qty, note",
       "name, qty, note", "SELECT i, 'name number ' || i, i * 7, 'note ' || (i * 3) FROM n", 40, 1,
       4096, "UTF-16le", ""},
      // A block header leaves three bytes of a seven-byte rowid behind it.
      {"integer key, rowids of seven bytes",
       "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, n INTEGER)", "id, name, n", "id, name, n",
       "SELECT i, i, 'seven byte key ' || i, i % 1000 FROM n", 40, int64_t{1} << 45, 4096, "UTF-8",
       "id"},
      // Only deleted rows hold a NULL in the last column: no live row shows
      // that it may.
      {"NULL in deleted rows alone", "CREATE TABLE t(name TEXT, qty INTEGER, note TEXT)",
       "name, qty, note", "name, qty, quote(note)",
       "SELECT i, 'name number ' || i, i * 7, CASE WHEN i IN (1, 5, 17, 18, 33, 34) THEN NULL"
       " ELSE 'note ' || i END FROM n",
       40, 1, 4096, "UTF-8", ""},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    CheckShape(c);
  }
}

// Free space that holds no record gives none: zeroed by secure_delete, or
// swept by VACUUM, or freed cells of only NULLs.
TEST(DeletedRecords, SpaceWithoutRecordsGivesNoRows) {
  const struct {
    const char* name;
    const char* sql;
  } cases[] = {
      {"secure delete",
       "PRAGMA secure_delete=ON; CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT);"
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)"
       " INSERT INTO t SELECT i, 'name ' || i FROM n;"
       "DELETE FROM t WHERE id % 3 = 0;"},
      {"vacuum",
       "PRAGMA secure_delete=OFF; CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT);"
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)"
       " INSERT INTO t SELECT i, 'name ' || i FROM n;"
       "DELETE FROM t WHERE id % 2 = 0; VACUUM;"},
      {"secure delete, nullable columns after a real or a blob",
       "PRAGMA secure_delete=ON; CREATE TABLE t(r REAL, name TEXT, flag INTEGER);"
       "CREATE TABLE u(b BLOB, name TEXT, flag INTEGER);"
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400)"
       " INSERT INTO t SELECT i * 1.25, CASE WHEN i % 3 THEN 'n' || i END,"
       " CASE WHEN i % 5 THEN i END FROM n;"
       "INSERT INTO u SELECT CAST(name AS BLOB), name, flag FROM t;"
       "DELETE FROM t WHERE rowid % 3 = 0; DELETE FROM u WHERE rowid % 3 = 0;"},
      {"nulls",
       "PRAGMA secure_delete=OFF; CREATE TABLE t(a TEXT, b INTEGER, c REAL);"
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60)"
       " INSERT INTO t SELECT CASE WHEN i % 2 THEN 'a' || i END, NULL, NULL FROM n;"
       "DELETE FROM t WHERE a IS NULL;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const std::string path = dir.File("z.db");
    testing::MakeDatabase(path, c.sql, 1024);
    Scanned scan(path);
    EXPECT_EQ(scan.host.settings.deletedGroup, kNoItem);
    EXPECT_FALSE(scan.HasTable(u"t_deleted"));
    EXPECT_FALSE(scan.HasTable(u"u_deleted"));
  }
}

// Rows written before ALTER TABLE ADD COLUMN hold fewer values: their
// deleted records read the added columns as their DEFAULT values, as the
// live rows do. The tables a virtual table keeps its data in get no
// deleted records.
TEST(DeletedRecords, ShortRecordsReadDefaultsAndVirtualTablesGetNone) {
  testing::TempDir dir;
  const std::string path = dir.File("short.db");
  testing::MakeDatabase(
      path,
      "PRAGMA secure_delete=OFF;"
      "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40)"
      " INSERT INTO t SELECT i, 'short row ' || i FROM n;"
      "ALTER TABLE t ADD COLUMN tag TEXT DEFAULT 'untagged';"
      "ALTER TABLE t ADD COLUMN n INTEGER DEFAULT 7;"
      "CREATE VIRTUAL TABLE words USING fts5(body);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200)"
      " INSERT INTO words SELECT 'word ' || i || ' of the text' FROM n;"
      "DELETE FROM words WHERE rowid % 3 = 0;"
      "DELETE FROM t WHERE id IN (7, 8, 20, 31);",
      4096);
  Scanned scan(path);
  const std::string repaired = scan.SaveAll();
  EXPECT_EQ(Sorted(QueryRows(repaired, "SELECT name, tag, n FROM t_deleted")),
            Sorted(Rows{{"short row 7", "untagged", "7"},
                        {"short row 8", "untagged", "7"},
                        {"short row 20", "untagged", "7"},
                        {"short row 31", "untagged", "7"}}));
  EXPECT_EQ(
      QueryRows(repaired, "SELECT count(*) FROM sqlite_master WHERE name LIKE 'words%deleted'"),
      (Rows{{"0"}}));
}

// The pass keeps the records it carved for delivery, up to a budget; the
// pages beyond it are carved again when the rows are delivered. Both give
// the same rows, where they were found and how sure the carver is.
TEST(DeletedRecords, PagesCarvedAgainGiveTheRowsTheyKept) {
  testing::TempDir dir;
  const std::string path = dir.File("again.db");
  testing::MakeDatabase(
      path,
      "PRAGMA secure_delete=OFF;"
      "CREATE TABLE t(name TEXT, qty INTEGER, body TEXT);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)"
      " INSERT INTO t SELECT 'name ' || i, i * 3, CASE WHEN i % 25 = 0"
      " THEN printf('%.1500c', 'b') ELSE 'body ' || i END FROM n;"
      "DELETE FROM t WHERE rowid % 3 = 0 OR rowid BETWEEN 100 AND 110;",
      1024);
  const std::string rows = "SELECT * FROM t_deleted";
  Scanned kept(path);
  const Rows fromKept = Sorted(QueryRows(kept.SaveAll(), rows));
  ASSERT_GT(fromKept.size(), 60u);

  Scanned again(path);
  auto& engine = dynamic_cast<sqlite_ver3&>(again.engine());
  for (format3::DeletedTable& table : engine.unreached.deleted.tables) {
    table.stored.clear();
    for (format3::DeletedPageRef& page : table.pages) page.stored = false;
  }
  EXPECT_EQ(Sorted(QueryRows(again.SaveAll(), rows)), fromKept);
}

// A freed cell's block header takes its rowid, so an INTEGER PRIMARY KEY
// reads NULL from the table's leaf. The row's index entry, freed with it,
// still holds its values and its rowid: the key comes back from it. Where
// two deleted rows hold the same indexed values, their entries name two
// rowids for them: the key stays NULL, none is made up.
TEST(DeletedRecords, LostKeysComeBackFromDeletedIndexEntries) {
  const struct {
    const char* name;
    // On t(id INTEGER PRIMARY KEY, name TEXT, qty INTEGER, note TEXT); none:
    // name is declared UNIQUE (the library's own index).
    const char* index;
    const char* names;  // the name of row i
    int rows;           // few enough that the table and its index stay on one leaf each
    int64_t firstRowid;
    const char* encoding;
  } cases[] = {
      {"unique index on text", "CREATE UNIQUE INDEX t_name ON t(name)", "'customer ' || i", 60, 1,
       "UTF-8"},
      {"index on text, large rowids", "CREATE INDEX t_name ON t(name)", "printf('%x', i * 7919)",
       60, 100000, "UTF-8"},
      {"two-column index", "CREATE INDEX t_qty_name ON t(qty, name)", "'item ' || (i % 17)", 60, 1,
       "UTF-8"},
      {"long names", "CREATE INDEX t_name ON t(name)", "printf('%075d', i)", 30, 300, "UTF-8"},
      {"UTF-16", "CREATE INDEX t_name ON t(name)", "'customer ' || i", 60, 1, "UTF-16le"},
      {"UNIQUE constraint", "", "'customer ' || i", 60, 1, "UTF-8"},
      {"UNIQUE constraint, UTF-16", "", "'customer ' || i", 60, 300, "UTF-16be"},
  };
  for (const auto& c : cases) {
    for (bool twins : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (twins ? ", two deleted rows named alike" : ""));
      const bool unique = !*c.index || std::string(c.index).find("UNIQUE") != std::string::npos;
      if (twins && unique) continue;
      testing::TempDir dir;
      const std::string path = dir.File("keys.db");
      const int64_t first = c.firstRowid;
      const std::string last = std::to_string(first + c.rows - 1);
      const std::string offset = std::to_string(first - 1);
      // Rows 12 and 27 (both deleted) may hold the same indexed values.
      const std::string twin = twins ? "i - " + offset + " IN (12, 27)" : "0";
      testing::MakeDatabase(
          path,
          std::string("PRAGMA secure_delete=OFF;CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT") +
              (*c.index ? "" : " UNIQUE") + ", qty INTEGER, note TEXT);" + c.index +
              ";WITH RECURSIVE n(i) AS (SELECT " + std::to_string(first) +
              " UNION ALL SELECT i + 1 FROM n WHERE i < " + last +
              ") INSERT INTO t SELECT i, CASE WHEN " + twin + " THEN 'twin' ELSE " + c.names +
              " END, CASE WHEN " + twin + " THEN 5 ELSE i * 3 END, 'note ' || i FROM n;",
          4096, c.encoding);
      const std::string where =
          "(id - " + offset + ") % 5 = 2 OR (id - " + offset + ") BETWEEN 30 AND 36";
      const std::string columns = "quote(id), name, qty, note";
      const Rows gone = QueryRows(path, "SELECT " + columns + " FROM t WHERE " + where);
      Execute(path, "PRAGMA secure_delete=OFF; DELETE FROM t WHERE " + where + ";");
      const Rows live = QueryRows(path, "SELECT " + columns + " FROM t");

      Scanned scan(path);
      const std::string repaired = scan.SaveAll();
      EXPECT_EQ(Sorted(QueryRows(repaired, "SELECT " + columns + " FROM t")), Sorted(live));
      Rows expected;
      for (auto g : gone) {
        if (g[1] == "twin") g[0] = "NULL";
        expected.push_back(g);
      }
      EXPECT_EQ(Sorted(QueryRows(repaired, "SELECT " + columns + " FROM t_deleted")),
                Sorted(expected));
    }
  }
}

// Deleting a run of index values empties index leaves: the tree merges
// them and gives pages up (one becomes a freelist trunk, which keeps what
// the page held after its list), and the root keeps the entries it held
// as a leaf before its first split. Entries found there give their rows'
// keys back too; a row whose entry survives nowhere (its name is in the
// file once, in its own record) keeps a NULL key.
TEST(DeletedRecords, LostKeysComeBackFromIndexPagesTheTreeGaveUp) {
  testing::TempDir dir;
  const std::string path = dir.File("merged.db");
  testing::MakeDatabase(
      path,
      "PRAGMA secure_delete=OFF;"
      "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, qty INTEGER);"
      "CREATE INDEX t_name ON t(name);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400)"
      " INSERT INTO t SELECT i, printf('name %05d', (i * 7919) % 400), i * 3 FROM n;",
      1024);
  const std::string where = "name BETWEEN 'name 00100' AND 'name 00160'";
  const Rows gone = QueryRows(path, "SELECT quote(id), name, qty FROM t WHERE " + where);
  Execute(path, "PRAGMA secure_delete=OFF; DELETE FROM t WHERE " + where + ";");
  const std::vector<uint8_t> bytes = testing::ReadBytes(path);
  const std::string file(bytes.begin(), bytes.end());

  Scanned scan(path);
  const std::string repaired = scan.SaveAll();
  Rows expected;
  bool keys = false;
  for (auto g : gone) {
    const size_t first = file.find(g[1]);
    const bool entry =
        first != std::string::npos && file.find(g[1], first + 1) != std::string::npos;
    if (!entry) g[0] = "NULL";
    keys = keys || entry;
    expected.push_back(g);
  }
  EXPECT_TRUE(keys);
  EXPECT_EQ(Sorted(QueryRows(repaired, "SELECT quote(id), name, qty FROM t_deleted")),
            Sorted(expected));
}

// DROP TABLE leaves the schema record in page 1's free space and the
// table's pages on the freelist: the table comes back as "gone_deleted"
// with every row, alone in its file or beside a live table.
TEST(DeletedRecords, DroppedTablesComeBack) {
  for (bool beside : {false, true}) {
    SCOPED_TRACE(beside ? "beside a live table" : "alone");
    testing::TempDir dir;
    const std::string path = dir.File("dropped.db");
    std::string sql = "PRAGMA secure_delete=OFF;";
    if (beside) {
      sql +=
          "CREATE TABLE kept(id INTEGER PRIMARY KEY, name TEXT);"
          "INSERT INTO kept VALUES (1, 'one'), (2, 'two');";
    }
    sql +=
        "CREATE TABLE gone(id INTEGER PRIMARY KEY, title TEXT NOT NULL, amount REAL);"
        "CREATE INDEX gone_title ON gone(title);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 150)"
        " INSERT INTO gone SELECT i, 'title of row ' || i, i * 2.5 FROM n;";
    testing::MakeDatabase(path, sql, 1024);
    const Rows rows = QueryRows(path, "SELECT id, title, amount FROM gone");
    Execute(path, "PRAGMA secure_delete=OFF; DROP TABLE gone;");

    Scanned scan(path);
    ASSERT_NE(scan.host.settings.deletedGroup, kNoItem);
    const std::string repaired = scan.SaveAll();
    EXPECT_EQ(Sorted(QueryRows(repaired, "SELECT id, title, amount FROM gone_deleted")),
              Sorted(rows));
    EXPECT_TRUE(std::any_of(scan.host.lines.begin(), scan.host.lines.end(), [](const auto& l) {
      return U8(l).find("Dropped table gone is found: CREATE TABLE gone(") != std::string::npos;
    }));
    if (beside) {
      EXPECT_EQ(QueryRows(repaired, "SELECT * FROM kept"), (Rows{{"1", "one"}, {"2", "two"}}));
    }
  }
}

// Free space holds cells of many generations: a page split leaves stale
// copies of live rows' cells, and a cell written later may take the last
// bytes of an older one. The older cell then reads whole, with a value
// that was never the row's: it is no row. The later cell is.
TEST(DeletedRecords, ACellWhoseLastBytesALaterCellTookIsNoRow) {
  testing::TempDir dir;
  const std::string path = dir.File("generations.db");
  testing::MakeDatabase(
      path,
      "PRAGMA secure_delete=OFF; CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, score REAL);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 12)"
      " INSERT INTO t SELECT i, printf('row-%02d aaaaaaaaaa', i), i * 1.37 + 0.001 FROM n;"
      "DELETE FROM t WHERE id BETWEEN 5 AND 9;",
      1024);
  // A cell of the table as the library writes it: payload length, rowid,
  // header (NULL key, a text of 17 bytes, a real), values.
  auto cellOf = [](uint8_t rowid, const std::string& name, double score) {
    std::vector<uint8_t> cell;
    cell.reserve(6 + name.size() + 8);
    for (const uint8_t b :
         {uint8_t{29}, rowid, uint8_t{4}, uint8_t{0}, uint8_t{13 + 2 * 17}, uint8_t{7}}) {
      cell.push_back(b);
    }
    for (const char c : name) cell.push_back(static_cast<uint8_t>(c));
    uint64_t bits;
    std::memcpy(&bits, &score, sizeof bits);
    for (int i = 7; i >= 0; --i) cell.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    return cell;
  };
  const std::vector<uint8_t> stale = cellOf(2, "row-02 aaaaaaaaaa", 2 * 1.37 + 0.001);
  const std::vector<uint8_t> later = cellOf(6, "row-06 aaaaaaaaaa", 6 * 1.37 + 0.001);
  // Both in the free block of the table's leaf (page 2), the later one over
  // the stale copy's last three bytes.
  const std::vector<uint8_t> bytes = testing::ReadBytes(path);
  const uint32_t block = bytes[1024 + 1] << 8 | bytes[1024 + 2];
  ASSERT_NE(block, 0u);
  const uint32_t blockSize = bytes[1024 + block + 2] << 8 | bytes[1024 + block + 3];
  ASSERT_GE(blockSize, 8 + stale.size() + later.size());
  const uint64_t at = 1024 + block + 8;
  testing::PatchBytes(path, at, stale);
  testing::PatchBytes(path, at + stale.size() - 3, later);
  const Rows live = QueryRows(path, "SELECT id, name, score FROM t");

  Scanned scan(path);
  const std::string repaired = scan.SaveAll();
  EXPECT_EQ(Sorted(QueryRows(repaired, "SELECT id, name, score FROM t")), Sorted(live));
  EXPECT_EQ(QueryRows(repaired, "SELECT count(*) FROM t_deleted WHERE id = 2"), (Rows{{"0"}}));
  EXPECT_EQ(QueryRows(repaired, "SELECT name, score FROM t_deleted WHERE id = 6"),
            QueryRows(path, "SELECT 'row-06 aaaaaaaaaa', 6 * 1.37 + 0.001"));
}

// Deleted rows whose texts spill onto overflow pages come back whole while
// their chains are whole; a chain that lost a page (the first freed page
// became a freelist trunk) gives a row flagged as cut short.
TEST(DeletedRecords, RowsOnOverflowPagesFollowWholeChains) {
  testing::TempDir dir;
  const std::string path = dir.File("o.db");
  testing::MakeDatabase(
      path,
      "PRAGMA secure_delete=OFF;"
      "CREATE TABLE t(id INTEGER PRIMARY KEY, body TEXT);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 12)"
      " INSERT INTO t SELECT i, printf('%04d', i) || replace(printf('%.2500c', 'x'),"
      " 'x', 'body ' || i || ' ') FROM n;",
      1024);
  const Rows gone = QueryRows(path, "SELECT body FROM t WHERE id IN (3, 4, 8)");
  Execute(path, "PRAGMA secure_delete=OFF; DELETE FROM t WHERE id IN (3, 4, 8);");

  Scanned scan(path);
  const std::string repaired = scan.SaveAll();
  const Rows whole =
      QueryRows(repaired, "SELECT body FROM t_deleted WHERE source NOT LIKE '%cut short%'");
  const Rows cut =
      QueryRows(repaired, "SELECT body, confidence FROM t_deleted WHERE source LIKE '%cut short%'");
  EXPECT_EQ(whole.size() + cut.size(), 3u);
  EXPECT_GE(whole.size(), 2u);
  for (const auto& r : whole) {
    EXPECT_NE(std::find(gone.begin(), gone.end(), r), gone.end()) << r[0].substr(0, 40);
  }
  for (const auto& r : cut) {
    bool prefix = false;
    for (const auto& g : gone) prefix = prefix || g[0].rfind(r[0].substr(0, 1000), 0) == 0;
    EXPECT_TRUE(prefix);
    EXPECT_LT(std::stoi(r[1]), 50);
  }
}

}  // namespace
}  // namespace korvel
