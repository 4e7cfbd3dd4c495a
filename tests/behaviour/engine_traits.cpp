/*
 * Supplies the two engine traits that the typed behaviour tests run on. Each trait builds a
 * database whose contents are known, creates its reader only for the version that detection
 * reports, and decides whether a repaired value equals an original. The third-format trait writes
 * the file through SQLite and reads the truth back from sqlite_master and the tables. The
 * second-format trait copies a fixture file and takes the truth from its JSON record, in which
 * every value is text or null.
 */
#include "tests/behaviour/engine_traits.h"

#include <cstdlib>
#include <string_view>

#include "core/text_codec.h"
#include "format2/sqlite_ver2.h"
#include "format3/sqlite_ver3.h"
#include "tests/format2/fixture_truth.h"

namespace korvel::testing::behaviour {

namespace {

// Two tables of different widths (so that no row of one fits the other),
// spread over many 1024-byte pages; rows only inserted, so that free space
// holds no old records.
const char kFormat3Shop[] =
    "CREATE TABLE customers(id INTEGER PRIMARY KEY, name TEXT, score REAL, photo BLOB);"
    "CREATE TABLE orders(id INTEGER PRIMARY KEY, customer INTEGER, placed_at TEXT, total REAL,"
    " status TEXT, note);"
    "BEGIN;"
    "INSERT INTO customers VALUES(1, 'O''Brien', -0.0, x'');"
    "INSERT INTO customers VALUES(2, 'h\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80', 1e300, NULL);"
    "INSERT INTO customers VALUES(3, '', -2.5e-300, randomblob(3000));"
    "INSERT INTO customers VALUES(4, printf('%.5000c', 'q'), NULL, x'00ff00');"
    "WITH RECURSIVE n(i) AS (SELECT 5 UNION ALL SELECT i + 1 FROM n WHERE i < 300)"
    " INSERT INTO customers SELECT i, 'customer ' || i, i * 1.25 + 0.1,"
    " CASE WHEN i % 7 = 0 THEN randomblob(i % 50) END FROM n;"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600)"
    " INSERT INTO orders SELECT i * 3, 1 + i % 300, date('2024-01-01', '+' || i || ' days'),"
    " i * 0.5, CASE i % 3 WHEN 0 THEN 'open' WHEN 1 THEN 'sent' END,"
    " CASE i % 4 WHEN 0 THEN i WHEN 1 THEN 'note ' || i WHEN 2 THEN x'0102' END FROM n;"
    "INSERT INTO orders VALUES(-9223372036854775808, 9223372036854775807, NULL, 3.5, '', -1);"
    "COMMIT;"
    "CREATE INDEX orders_customer ON orders(customer, placed_at);"
    "CREATE VIEW big_orders AS SELECT id, total FROM orders WHERE total > 100;"
    "CREATE TRIGGER orders_count AFTER INSERT ON orders BEGIN"
    " UPDATE customers SET score = score + 1 WHERE id = new.customer; END;";

// The text is a number from its first character to its last.
bool SpellsANumber(const std::string& text, double& value) {
  // strtod must consume the whole text, so "12" passes and "12a" fails; strtod skips leading
  // whitespace, so " 12" also passes.
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return *end == '\0';
}

}  // namespace

std::unique_ptr<sqlite_base> Format3Engine::CreateEngine(int version) {
  // Detection version 2 is the only one this engine reads; any other version gets no engine.
  if (version == 2) return std::make_unique<sqlite_ver3>();
  return nullptr;
}

KnownDatabase Format3Engine::MakeDatabase(const TempDir& dir) {
  KnownDatabase known;
  known.path = dir.File("shop.db");
  known.pageSize = 1024;
  // A page size of 1024 spreads the tables over many pages, so a single damaged page hits only
  // part of them.
  testing::MakeDatabase(known.path, kFormat3Shop, static_cast<int>(known.pageSize));
  // Ranks the types as tables, indexes, views, then the rest, each group in rowid order, which is
  // the order ExpectedList and the listing are compared in.
  const auto master = QueryRows(known.path,
                                "SELECT type, name, tbl_name, rootpage FROM sqlite_master ORDER BY"
                                " CASE type WHEN 'table' THEN 0 WHEN 'index' THEN 1"
                                " WHEN 'view' THEN 2 ELSE 3 END, rowid");
  for (const auto& row : master) {
    known.objects.push_back({row[0], row[1], row[2]});
    if (row[0] != "table") continue;
    // Only tables get a record; the root page is parsed from its text form, and the rows are read
    // in rowid order.
    known.tables.push_back(
        {row[1], std::stoll(row[3]),
         ReadCells(known.path, "SELECT * FROM \"" + row[1] + "\" ORDER BY rowid")});
  }
  return known;
}

bool Format3Engine::SameValue(const Cell& repaired, const Cell& original) {
  // Both files are written and read by SQLite itself, so values must match exactly.
  return repaired == original;
}

// Detection version 1 is the only one this engine reads.
std::unique_ptr<sqlite_base> Format2Engine::CreateEngine(int version) {
  if (version == 1) return std::make_unique<sqlite_ver2>();
  return nullptr;
}

KnownDatabase Format2Engine::MakeDatabase(const TempDir& dir) {
  using format2::Json;
  using format2::Text;
  KnownDatabase known;
  known.path = dir.File("shop.db");
  known.pageSize = 1024;
  // Copies the fixture into the temp folder so that tests can patch or prepend bytes without
  // touching the fixture.
  WriteBytes(known.path, ReadBytes(format2::FixtureFile("f2_shop")));
  const Json truth = format2::ReadTruth("f2_shop");
  for (const Json& table : truth.at("tables")) {
    KnownTable t{Text(table.at("name")), table.at("root_page").get<int64_t>(), {}};
    for (const Json& row : table.at("rows")) {
      std::vector<Cell> cells;
      for (const Json& value : row) {
        Cell cell;
        // A JSON null leaves the cell default-constructed; every other value is stored as UTF-16
        // text.
        if (!value.is_null()) {
          cell.type = SQLITE_TEXT;
          cell.text = Utf8ToUtf16(Text(value));
        }
        cells.push_back(cell);
      }
      t.rows.push_back(cells);
    }
    known.tables.push_back(t);
    known.objects.push_back({"table", t.name, t.name});
  }
  // Indexes, views and triggers follow the tables in this order, so objects keep tables first as
  // the listing expects.
  for (const auto& [member, kind] : {std::pair{"indexes", "index"}, std::pair{"views", "view"},
                                     std::pair{"triggers", "trigger"}}) {
    for (const Json& object : truth.at(member)) {
      known.objects.push_back({kind, Text(object.at("name")), Text(object.at("tbl_name"))});
    }
  }
  return known;
}

bool Format2Engine::SameValue(const Cell& repaired, const Cell& original) {
  // Originals are only text or null, so a null or a repaired text is compared exactly; otherwise
  // the original must spell a number that equals the repaired integer or float as a double, e.g.
  // "4.50" equals float 4.5 and "7" equals integer 7; any other type, such as a blob, fails.
  if (original.type == SQLITE_NULL || repaired.type == SQLITE_TEXT) return repaired == original;
  double number = 0;
  if (!SpellsANumber(Utf16ToUtf8(original.text), number)) return false;
  if (repaired.type == SQLITE_INTEGER) return number == static_cast<double>(repaired.integer);
  if (repaired.type == SQLITE_FLOAT) return number == repaired.real;
  return false;
}

}  // namespace korvel::testing::behaviour
