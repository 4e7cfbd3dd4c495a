#pragma once
// What the behaviour suite needs of each engine: how to make the engine, a
// healthy database of that format whose every object and row is known, and
// how a value of the repaired database compares with the original's.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/sqlite_base.h"
#include "tests/support/test_database.h"
#include "tests/support/typed_rows.h"

namespace korvel::testing::behaviour {

struct KnownTable {
  std::string name;
  int64_t rootPage = 0;
  std::vector<std::vector<Cell>> rows;  // in row-number order
};

struct KnownObject {
  std::string kind;  // "table", "index", "view" or "trigger"
  std::string name;
  std::string table;  // the table an index or trigger belongs to
};

// A healthy database file and everything it holds.
struct KnownDatabase {
  std::string path;
  uint64_t pageSize = 0;
  std::vector<KnownTable> tables;    // at least two, each on pages of its own
  std::vector<KnownObject> objects;  // tables, indexes, views, triggers, in that order
};

// Format 3: a database written by the SQLite library in the test, with every
// storage class, overflow chains, an index, a view and a trigger.
struct Format3Engine {
  static constexpr const char* kName = "Format3";
  static std::unique_ptr<sqlite_base> CreateEngine(int version);
  static KnownDatabase MakeDatabase(const TempDir& dir);
  // Exact: same storage class and value, reals bit for bit.
  static bool SameValue(const Cell& repaired, const Cell& original);
};

// Format 2.1: a real file written by SQLite 2.8.17 (fixture f2_shop) and its
// known contents. Format 2.1 stores every value as text; the repaired
// database applies its columns' affinity, so a text may come back as the
// number it spells.
struct Format2Engine {
  static constexpr const char* kName = "Format2";
  static std::unique_ptr<sqlite_base> CreateEngine(int version);
  static KnownDatabase MakeDatabase(const TempDir& dir);
  static bool SameValue(const Cell& repaired, const Cell& original);
};

}  // namespace korvel::testing::behaviour
