// Tables whose root page number no longer leads to their own b-tree, and
// orphan leaves of tables alike in shape: databases built with the SQLite
// library, damaged in their bytes, recovered and saved; every row of the
// repaired database is compared with the original, and no row may come out
// that the original does not hold.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "output/repaired_writer.h"
#include "tests/support/format3_recovery.h"
#include "tests/support/test_database.h"

namespace korvel {
namespace {

using testing::Cell;
using testing::QueryRows;
using testing::ReadCells;
using testing::U8;

// ---------------------------------------------------------------------------
// Reading and damaging the pages of a file the library made.

class PageFile {
 public:
  PageFile(const std::string& path) : path_(path), bytes_(testing::ReadBytes(path)) {
    pageSize_ = static_cast<uint32_t>((bytes_[16] << 8) | bytes_[17]);
  }
  void Write() const { testing::WriteBytes(path_, bytes_); }

  uint32_t pageSize() const { return pageSize_; }
  size_t Start(uint32_t page) const { return size_t{page - 1} * pageSize_; }
  size_t Header(uint32_t page) const { return Start(page) + (page == 1 ? 100 : 0); }
  uint8_t Type(uint32_t page) const { return bytes_[Header(page)]; }
  uint16_t U16(size_t at) const {
    return static_cast<uint16_t>((bytes_[at] << 8) | bytes_[at + 1]);
  }
  uint32_t U32(size_t at) const {
    return (uint32_t{bytes_[at]} << 24) | (uint32_t{bytes_[at + 1]} << 16) |
           (uint32_t{bytes_[at + 2]} << 8) | bytes_[at + 3];
  }
  void PutU32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  }
  void Zero(uint32_t page) {
    std::fill(bytes_.begin() + Start(page), bytes_.begin() + Start(page) + pageSize_, 0);
  }

  std::vector<size_t> Cells(uint32_t page) const {
    const size_t h = Header(page);
    const bool leaf = Type(page) == 10 || Type(page) == 13;
    std::vector<size_t> out;
    for (uint16_t i = 0; i < U16(h + 3); ++i)
      out.push_back(Start(page) + U16(h + (leaf ? 8 : 12) + 2 * i));
    return out;
  }
  // Children of an interior table page, the right-most last.
  std::vector<uint32_t> Children(uint32_t page) const {
    std::vector<uint32_t> out;
    for (size_t cell : Cells(page)) out.push_back(U32(cell));
    out.push_back(U32(Header(page) + 8));
    return out;
  }
  std::vector<uint32_t> Leaves(uint32_t root) const {
    if (Type(root) == 13) return {root};
    std::vector<uint32_t> out;
    for (uint32_t child : Children(root)) {
      for (uint32_t leaf : Leaves(child)) out.push_back(leaf);
    }
    return out;
  }

  uint64_t Varint(size_t& at) const {
    uint64_t v = 0;
    for (int i = 0; i < 9; ++i) {
      const uint8_t b = bytes_[at++];
      if (i == 8) return (v << 8) | b;
      v = (v << 7) | (b & 0x7f);
      if (!(b & 0x80)) break;
    }
    return v;
  }

  // Where the root page number of a schema record (on page 1, a leaf)
  // lies, and its size in bytes.
  std::pair<size_t, size_t> SchemaRootField(const std::string& name) const {
    EXPECT_EQ(Type(1), 13) << "the schema is not one leaf";
    for (size_t cell : Cells(1)) {
      size_t at = cell;
      Varint(at);  // payload
      Varint(at);  // rowid
      const size_t header = at;
      const uint64_t headerSize = Varint(at);
      uint64_t types[5];
      for (uint64_t& t : types) t = Varint(at);
      size_t body = header + headerSize;
      const size_t nameAt = body + (types[0] - 13) / 2;
      const std::string recordName(bytes_.begin() + nameAt,
                                   bytes_.begin() + nameAt + (types[1] - 13) / 2);
      body += (types[0] - 13) / 2 + (types[1] - 13) / 2 + (types[2] - 13) / 2;
      if (recordName == name) {
        const size_t size = types[3] <= 4 ? types[3] : types[3] == 5 ? 6 : 8;
        return {body, size};
      }
    }
    ADD_FAILURE() << "no schema record " << name;
    return {0, 0};
  }
  uint64_t SchemaRoot(const std::string& name) const {
    const auto [at, size] = SchemaRootField(name);
    uint64_t v = 0;
    for (size_t i = 0; i < size; ++i) v = (v << 8) | bytes_[at + i];
    return v;
  }
  void SetSchemaRoot(const std::string& name, uint64_t root) {
    const auto [at, size] = SchemaRootField(name);
    ASSERT_LT(root, uint64_t{1} << (8 * size - 1)) << "root " << root << " needs more bytes";
    for (size_t i = 0; i < size; ++i)
      bytes_[at + i] = static_cast<uint8_t>(root >> (8 * (size - 1 - i)));
  }

  // Where the first overflow page number of a table leaf cell lies
  // (usable size = page size); 0 when the payload fits on the page.
  size_t OverflowPointerAt(size_t cell) const {
    size_t at = cell;
    const uint64_t payload = Varint(at);
    Varint(at);
    const size_t minLocal = (pageSize_ - 12) * 32 / 255 - 23;
    const size_t maxLocal = pageSize_ - 35;
    if (payload <= maxLocal) return 0;
    size_t local = minLocal + (payload - minLocal) % (pageSize_ - 4);
    if (local > maxLocal) local = minLocal;
    return at + local;
  }

  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  std::string path_;
  std::vector<uint8_t> bytes_;
  uint32_t pageSize_ = 0;
};

uint32_t RootPage(const std::string& path, const std::string& name) {
  return static_cast<uint32_t>(std::stoul(
      QueryRows(path, "SELECT rootpage FROM sqlite_master WHERE name='" + name + "'")[0][0]));
}

// ---------------------------------------------------------------------------
// Recovering and comparing.

struct Recovered : testing::Format3Recovery {
  // deleted: also carve deleted records (into "<table>_deleted" tables).
  explicit Recovered(const std::string& path, bool deleted = true)
      : Format3Recovery(path, [&](ScanRequest& s) { s.recoverDeleted = deleted; }) {
    EXPECT_TRUE(ScanReachedItsEnd(outcome));
    host.answers.push_back(MessageAnswer::Yes);
    EXPECT_TRUE(Save());
    repaired = MakeRepairedPath(path);
  }
  std::string repaired;
};

// A row as text that keeps its storage classes apart.
std::string Key(const std::vector<Cell>& row) {
  std::string out;
  for (const Cell& c : row) {
    out += std::to_string(c.type) + ":" + std::to_string(c.integer) + ":" + std::to_string(c.real) +
           ":" + U8(c.text) + ":" + std::to_string(c.blob.size()) + c.blob + "|";
  }
  return out;
}

std::multiset<std::string> Rows(const std::string& path, const std::string& table) {
  std::string sql =
      QueryRows(path, "SELECT upper(sql) FROM sqlite_master WHERE name='" + table + "'")[0][0];
  const bool rowid = sql.find("WITHOUT ROWID") == std::string::npos;
  std::multiset<std::string> out;
  for (const auto& row : ReadCells(
           path, std::string("SELECT ") + (rowid ? "rowid, " : "") + "* FROM \"" + table + "\"")) {
    out.insert(Key(row));
  }
  return out;
}

std::set<std::string> Tables(const std::string& path) {
  std::set<std::string> out;
  for (const auto& r : QueryRows(path, "SELECT name FROM sqlite_master WHERE type='table'")) {
    out.insert(r[0]);
  }
  return out;
}

// Every table of the original comes back with exactly its rows, and the
// repaired file holds no other table but those named in extra.
void ExpectSameRows(const std::string& original, const std::string& repaired,
                    const std::set<std::string>& extra = {}) {
  std::set<std::string> expected = Tables(original);
  expected.insert(extra.begin(), extra.end());
  EXPECT_EQ(Tables(repaired), expected);
  for (const std::string& table : Tables(original)) {
    SCOPED_TRACE(table);
    EXPECT_EQ(Rows(repaired, table), Rows(original, table));
  }
  EXPECT_EQ(QueryRows(repaired, "PRAGMA integrity_check"),
            (std::vector<std::vector<std::string>>{{"ok"}}));
}

// Builds the original and a copy to damage; the copy's path.
std::string Damaged(const testing::TempDir& dir, const std::string& sql, int pageSize,
                    std::string& original) {
  original = dir.File("original.db");
  testing::MakeDatabase(original, sql, pageSize);
  const std::string damaged = dir.File("damaged.db");
  testing::WriteBytes(damaged, testing::ReadBytes(original));
  return damaged;
}

const std::string kRows =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ";

// ---------------------------------------------------------------------------

// A table whose root page number points at the root of its own index: no
// index entry may come out as a row, and its rows, on pages no root
// reaches any more, come back into it.
TEST(TableRoots, ARootOnItsOwnIndexGivesTheTableItsRowsBack) {
  for (const int rows : {40, 3000}) {
    SCOPED_TRACE(rows);
    testing::TempDir dir;
    std::string original;
    const std::string path = Damaged(
        dir,
        "CREATE TABLE items(id INTEGER PRIMARY KEY, label TEXT, qty INTEGER, price REAL);"
        "CREATE INDEX items_label ON items(label);"
        "CREATE TABLE other(a TEXT, b INTEGER);" +
            kRows + std::to_string(rows) +
            ") INSERT INTO items SELECT i, 'label ' || (i * 7 % 1000), i % 13, i / 4.0 FROM n;"
            "INSERT INTO other VALUES ('x', 1), ('y', 2);",
        1024, original);
    PageFile file(path);
    file.SetSchemaRoot("items", file.SchemaRoot("items_label"));
    file.Write();

    Recovered r(path);
    ExpectSameRows(original, r.repaired);
    EXPECT_EQ(QueryRows(r.repaired, "PRAGMA index_list(items)").size(), 1u);
  }
}

// Two tables whose root page numbers were exchanged: each gets back the
// tree whose records fit it, whether both sets of records misfit the other
// table or only one does (the shorter table's records fit the longer one),
// or, for tables alike in shape, the tree whose rows its index holds.
TEST(TableRoots, SwappedRootsArePutBack) {
  struct Case {
    const char* name;
    std::string sql;
    const char* first;
    const char* second;
  };
  const Case cases[] = {
      {"both misfit",
       "CREATE TABLE customers(id INTEGER PRIMARY KEY, name TEXT, city TEXT, since INTEGER);"
       "CREATE TABLE orders(no INTEGER PRIMARY KEY, customer INTEGER, total REAL, placed TEXT,"
       " status TEXT);" +
           kRows +
           "300) INSERT INTO customers SELECT i, 'name ' || i, 'city ' || (i % 9), 1990 + i % 30 "
           "FROM n;" +
           kRows +
           "400) INSERT INTO orders SELECT i, i % 300, i * 1.25, '2024-01-' || (i % 28), 'open' "
           "FROM n;",
       "customers", "orders"},
      {"short records fit the longer table",
       "CREATE TABLE tags(id INTEGER PRIMARY KEY, label TEXT);"
       "CREATE TABLE notes(id INTEGER PRIMARY KEY, title TEXT, body TEXT);" +
           kRows + "250) INSERT INTO tags SELECT i, 'tag ' || i FROM n;" + kRows +
           "350) INSERT INTO notes SELECT i, 'title ' || i, 'body ' || i FROM n;",
       "tags", "notes"},
      {"alike in shape, told apart by their indexes",
       "CREATE TABLE left_t(id INTEGER PRIMARY KEY, name TEXT, qty INTEGER);"
       "CREATE INDEX left_name ON left_t(name);"
       "CREATE TABLE right_t(id INTEGER PRIMARY KEY, name TEXT, qty INTEGER);"
       "CREATE INDEX right_qty ON right_t(qty, name);" +
           kRows + "300) INSERT INTO left_t SELECT i, 'left ' || i, i % 7 FROM n;" + kRows +
           "280) INSERT INTO right_t SELECT i, 'right ' || i, i % 11 FROM n;",
       "left_t", "right_t"},
      {"one tree a single leaf",
       "CREATE TABLE a(id INTEGER PRIMARY KEY, v TEXT);"
       "CREATE TABLE b(k TEXT, n INTEGER, r REAL);" +
           kRows + "5) INSERT INTO a SELECT i, 'v' || i FROM n;" + kRows +
           "500) INSERT INTO b SELECT 'k' || i, i, i + 0.5 FROM n;",
       "a", "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    std::string original;
    const std::string path = Damaged(dir, c.sql, 1024, original);
    PageFile file(path);
    const uint64_t first = file.SchemaRoot(c.first);
    file.SetSchemaRoot(c.first, file.SchemaRoot(c.second));
    file.SetSchemaRoot(c.second, first);
    file.Write();

    Recovered r(path);
    ExpectSameRows(original, r.repaired);
  }
}

// A root that points at no page of its table's kind: an overflow page, a
// freelist page still holding a dropped table's leaf of the same shape, a
// page beyond the end of the file, an index leaf of another table. The
// table's own tree, which no root names any more, gives its rows back;
// nothing of the page it points at becomes a row.
TEST(TableRoots, ARootOnAPageOfAnotherKindOrAFreePage) {
  enum class Target { Overflow, Free, BeyondTheFile, OtherIndex };
  struct Case {
    const char* name;
    Target target;
  };
  const Case cases[] = {{"overflow page", Target::Overflow},
                        {"freelist page", Target::Free},
                        {"beyond the file", Target::BeyondTheFile},
                        {"another table's index", Target::OtherIndex}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    std::string original;
    const std::string path =
        Damaged(dir,
                "PRAGMA secure_delete=OFF;"
                "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, n INTEGER);"
                "CREATE TABLE gone(id INTEGER PRIMARY KEY, name TEXT, n INTEGER);"
                "CREATE TABLE docs(id INTEGER PRIMARY KEY, body TEXT);"
                "CREATE TABLE u(k TEXT, v INTEGER);"
                "CREATE INDEX u_k ON u(k);" +
                    kRows + "600) INSERT INTO t SELECT i, 'name ' || i, i * 3 FROM n;" + kRows +
                    "600) INSERT INTO gone SELECT i, 'old ' || i, i FROM n;" + kRows +
                    "3) INSERT INTO docs SELECT i, printf('%.3000c', 'a') FROM n;" + kRows +
                    "200) INSERT INTO u SELECT 'key ' || i, i FROM n;"
                    "DROP TABLE gone;",
                1024, original);
    PageFile file(path);
    uint64_t target = 0;
    switch (c.target) {
      case Target::Overflow: {
        const size_t pointer =
            file.OverflowPointerAt(file.Cells(file.Leaves(RootPage(original, "docs"))[0])[0]);
        ASSERT_NE(pointer, 0u);
        target = file.U32(pointer);
        ASSERT_EQ(file.Type(static_cast<uint32_t>(target)), 0);
        break;
      }
      case Target::Free: {
        const uint32_t trunk = file.U32(32);
        ASSERT_NE(trunk, 0u);
        ASSERT_GT(file.U32(file.Start(trunk) + 4), 0u);
        // A freelist leaf that still holds a leaf of the dropped table.
        for (uint32_t i = 0; i < file.U32(file.Start(trunk) + 4) && target == 0; ++i) {
          const uint32_t leaf = file.U32(file.Start(trunk) + 8 + 4 * i);
          if (file.Type(leaf) == 13 && !file.Cells(leaf).empty()) target = leaf;
        }
        ASSERT_NE(target, 0u) << "no freed leaf kept its records";
        break;
      }
      case Target::BeyondTheFile:
        target = file.bytes().size() / file.pageSize() + 20;
        break;
      case Target::OtherIndex:
        target = RootPage(original, "u_k");
        break;
    }
    file.SetSchemaRoot("t", target);
    file.Write();

    // The dropped table's records are deleted records, which a pass of
    // their own would carve into t_deleted: left out here.
    Recovered r(path, false);
    ExpectSameRows(original, r.repaired);
  }
}

// A table without rowid keeps its rows in an index b-tree, on interior
// pages as well as on leaves: when its root number names a table b-tree
// page, or its root no longer points at a subtree, the pages no walk reaches give its
// rows back, each once. The orphaned pages of an ordinary index never
// become rows.
TEST(TableRoots, RowsOfATableWithoutRowidOnPagesNoWalkReaches) {
  enum class Damage { RootOnATablePage, SubtreeCutOff };
  for (const Damage damage : {Damage::RootOnATablePage, Damage::SubtreeCutOff}) {
    SCOPED_TRACE(damage == Damage::RootOnATablePage ? "root on a table page" : "subtree cut off");
    testing::TempDir dir;
    std::string original;
    const std::string path = Damaged(
        dir,
        "CREATE TABLE kv(k TEXT PRIMARY KEY, v INTEGER, note TEXT) WITHOUT ROWID;"
        "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, n INTEGER);"
        "CREATE INDEX t_name ON t(name, n);" +
            kRows +
            "2500) INSERT INTO kv SELECT printf('key %05d', i * 7919 % 100000), i, 'note ' || i "
            "FROM n;" +
            kRows + "2500) INSERT INTO t SELECT i, 'name ' || (i * 31 % 997), i % 5 FROM n;",
        512, original);
    PageFile file(path);
    // The right-most child of an interior page made to point at its first
    // child: the subtree it pointed at is reached no more.
    auto cutOff = [&](uint32_t page) {
      ASSERT_EQ(file.Type(page), 2);
      const std::vector<uint32_t> children = file.Children(page);
      ASSERT_GE(children.size(), 2u);
      file.PutU32(file.Header(page) + 8, children.front());
    };
    if (damage == Damage::RootOnATablePage) {
      file.SetSchemaRoot("kv", RootPage(original, "t"));
    } else {
      cutOff(RootPage(original, "kv"));
    }
    cutOff(RootPage(original, "t_name"));
    file.Write();

    Recovered r(path, false);
    ExpectSameRows(original, r.repaired);
  }
}

// Two tables of the same shape, rows interleaved in the file, whose
// interior root pages were zeroed: their leaves fit both, and each goes
// back to its own table by what the indexes hold or by the rowids the
// other table's tree already holds.
TEST(TableRoots, OrphanLeavesOfTablesAlikeGoWhereTheEvidenceSays) {
  struct Case {
    const char* name;
    bool indexes;
    std::vector<const char*> zeroed;
  };
  const Case cases[] = {
      {"indexes, both roots zeroed", true, {"twin_a", "twin_b"}},
      {"indexes, one root zeroed", true, {"twin_b"}},
      {"no indexes, one root zeroed", false, {"twin_a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string sql;
    // Blanks around the names, as statements often have them.
    for (const char* twin : {"twin_a", "twin_b"}) {
      sql += std::string("CREATE TABLE ") + twin +
             " (id INTEGER PRIMARY KEY, name TEXT, qty INTEGER);";
      if (c.indexes) sql += std::string("CREATE INDEX ") + twin + "_name ON " + twin + " ( name );";
    }
    // Interleaved, so that the two tables' leaves alternate in the file.
    sql += "BEGIN;";
    for (int i = 1; i <= 300; ++i) {
      for (const char* twin : {"twin_a", "twin_b"}) {
        sql += std::string("INSERT INTO ") + twin + " VALUES (NULL, '" + twin + " " +
               std::to_string(i * 37 % 1000) + "', " + std::to_string(i % 17) + ");";
      }
    }
    sql += "COMMIT;";
    testing::TempDir dir;
    std::string original;
    const std::string path = Damaged(dir, sql, 512, original);
    PageFile file(path);
    for (const char* twin : c.zeroed) {
      const uint32_t root = RootPage(original, twin);
      ASSERT_EQ(file.Type(root), 5) << twin << " has no interior root";
      file.Zero(root);
    }
    file.Write();

    Recovered r(path);
    ExpectSameRows(original, r.repaired);
  }
}

// Leaves that fit two tables equally when nothing else tells them apart
// (no index, both roots zeroed) go to lost_and_found, every record once,
// and neither table gets a row that is not its own.
TEST(TableRoots, APageNoEvidenceDecidesIsLostAndFound) {
  std::string sql =
      "CREATE TABLE p(id INTEGER PRIMARY KEY, name TEXT);"
      "CREATE TABLE q(id INTEGER PRIMARY KEY, name TEXT);"
      "CREATE TABLE keep(v TEXT);INSERT INTO keep VALUES ('kept');BEGIN;";
  for (int i = 1; i <= 200; ++i) {
    sql += "INSERT INTO p VALUES (NULL, 'p" + std::to_string(i) + "');";
    sql += "INSERT INTO q VALUES (NULL, 'q" + std::to_string(i) + "');";
  }
  sql += "COMMIT;";
  testing::TempDir dir;
  std::string original;
  const std::string path = Damaged(dir, sql, 512, original);
  PageFile file(path);
  for (const char* table : {"p", "q"}) {
    ASSERT_EQ(file.Type(RootPage(original, table)), 5);
    file.Zero(RootPage(original, table));
  }
  file.Write();

  Recovered r(path);
  EXPECT_EQ(Tables(r.repaired), (std::set<std::string>{"p", "q", "keep", "lost_and_found"}));
  EXPECT_EQ(QueryRows(r.repaired, "SELECT count(*) FROM p")[0][0], "0");
  EXPECT_EQ(QueryRows(r.repaired, "SELECT count(*) FROM q")[0][0], "0");
  EXPECT_EQ(Rows(r.repaired, "keep"), Rows(original, "keep"));
  // lost_and_found: page, cell, rowid, then the record's values (the key
  // column as stored, NULL).
  std::multiset<std::vector<std::string>> lost, expected;
  for (const auto& row : QueryRows(r.repaired, "SELECT \"rowid\", c0, c1 FROM lost_and_found")) {
    lost.insert(row);
  }
  for (const char* table : {"p", "q"}) {
    for (const auto& row :
         QueryRows(original, std::string("SELECT id, NULL, name FROM ") + table)) {
      expected.insert(row);
    }
  }
  EXPECT_EQ(lost, expected);
}

// An orphan leaf whose record names a b-tree page as its overflow page:
// that page is never read as part of the value, and it still gives its own
// rows to its own table.
TEST(TableRoots, AnOverflowPointerIntoABtreePageIsBrokenThere) {
  testing::TempDir dir;
  std::string original;
  const std::string path =
      Damaged(dir,
              "CREATE TABLE docs(id INTEGER PRIMARY KEY, body TEXT);"
              "CREATE TABLE small(id INTEGER PRIMARY KEY, word TEXT);" +
                  kRows + "12) INSERT INTO docs SELECT i, printf('%.2000c', char(64 + i)) FROM n;" +
                  kRows + "120) INSERT INTO small SELECT i, 'marker' || i FROM n;",
              1024, original);
  PageFile file(path);
  const uint32_t docsRoot = RootPage(original, "docs");
  ASSERT_EQ(file.Type(docsRoot), 5);
  const std::vector<uint32_t> docsLeaves = file.Leaves(docsRoot);
  const uint32_t smallLeaf = file.Leaves(RootPage(original, "small"))[0];
  // The first overflow page number of the first row on the first leaf.
  const size_t pointer = file.OverflowPointerAt(file.Cells(docsLeaves[0])[0]);
  ASSERT_NE(pointer, 0u);
  ASSERT_EQ(file.Type(file.U32(pointer)), 0) << "not an overflow page number";
  file.PutU32(pointer, smallLeaf);
  file.Zero(docsRoot);
  file.Write();

  Recovered r(path);
  EXPECT_EQ(Rows(r.repaired, "small"), Rows(original, "small"));
  const auto docs = QueryRows(r.repaired, "SELECT id, body FROM docs");
  const auto want = QueryRows(original, "SELECT id, body FROM docs");
  size_t exact = 0;
  for (const auto& row : docs) {
    EXPECT_EQ(row[1].find("marker"), std::string::npos) << "row " << row[0];
    exact += std::count(want.begin(), want.end(), row);
  }
  EXPECT_EQ(exact, want.size() - 1);
  EXPECT_EQ(Tables(r.repaired).count("lost_and_found"), 0u);
}

}  // namespace
}  // namespace korvel
