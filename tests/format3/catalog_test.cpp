// The catalog a scan fills, the tree built from it, and the engine's narrow
// interface: a table read by catalog id into a sink, a save from a plan that
// never reads the tree.

#include <gtest/gtest.h>

#include "core/save_plan.h"
#include "output/repaired_writer.h"
#include "tests/support/format3_recovery.h"
#include "tests/support/test_database.h"

namespace korvel {
namespace {

using testing::Format3Recovery;
using testing::TempDir;

// Matches an entry by its trimmed name or label. On a miss it records a test failure and returns a
// static empty entry, so callers can continue without a dangling reference.
const CatalogEntry& Named(const Catalog& catalog, ObjectKind kind, const std::u16string& name) {
  for (const CatalogEntry& e : catalog.Entries(kind)) {
    if (TrimBlanks(e.name) == name || TrimBlanks(e.label) == name) return e;
  }
  static const CatalogEntry none;
  ADD_FAILURE() << "no entry " << testing::U8(name);
  return none;
}

TEST(Catalog, AScanFillsTypedEntriesThatTheTreeRefersTo) {
  TempDir dir;
  const std::string path = dir.File("shop.db");
  // secure_delete=OFF makes SQLite leave deleted content in its pages, which is what the
  // deleted-records table is recovered from. The insert adds ids 1 to 200, and the delete removes
  // the twenty multiples of 10.
  testing::MakeDatabase(
      path,
      "PRAGMA secure_delete=OFF;"
      "CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT NOT NULL, price REAL);"
      "CREATE TABLE pairs(a TEXT, b INT, c, PRIMARY KEY (b, a)) WITHOUT ROWID;"
      "CREATE INDEX items_name ON items(name);"
      "CREATE VIEW cheap AS SELECT * FROM items WHERE price < 2;"
      "CREATE TRIGGER stamp AFTER INSERT ON items BEGIN SELECT 1; END;"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200)"
      "  INSERT INTO items SELECT i, 'item number ' || i, i / 10.0 FROM n;"
      "INSERT INTO pairs VALUES ('x', 1, 'one'), ('y', 2, 'two');"
      "DELETE FROM items WHERE id % 10 = 0;");
  Format3Recovery r(path);
  ASSERT_TRUE(ScanReachedItsEnd(r.outcome));
  const Catalog& catalog = r.engine().model.catalog;

  const CatalogEntry& items = Named(catalog, ObjectKind::Table, u"items");
  EXPECT_EQ(items.source, ObjectSource::Schema);
  // Page 1 holds the schema, so the first table created gets root page 2.
  EXPECT_EQ(items.rootPage, 2);
  ASSERT_EQ(items.ColumnCount(), 3);
  EXPECT_EQ(items.columns[0].name, u"id");
  EXPECT_EQ(items.columns[0].primaryKeyPosition, 1);
  EXPECT_EQ(items.columns[1].name, u"name");
  EXPECT_EQ(items.columns[2].declaredType, u"REAL");
  EXPECT_EQ(items.rowidColumn, 0);
  EXPECT_FALSE(items.withoutRowid);
  EXPECT_NE(items.statement.find(u"CREATE TABLE items"), std::u16string::npos);

  const CatalogEntry& pairs = Named(catalog, ObjectKind::Table, u"pairs");
  EXPECT_TRUE(pairs.withoutRowid);
  // The key lists column indexes in key order, so PRIMARY KEY (b, a) gives {1, 0}.
  EXPECT_EQ(pairs.withoutRowidKey, (std::vector<int>{1, 0}));
  // A WITHOUT ROWID table has no rowid alias, shown as -1.
  EXPECT_EQ(pairs.rowidColumn, -1);

  EXPECT_EQ(catalog.Entries(ObjectKind::View).size(), 1u);
  EXPECT_EQ(catalog.Entries(ObjectKind::Trigger).size(), 1u);
  EXPECT_FALSE(catalog.Entries(ObjectKind::Index).empty());

  // The deleted rows came back as a table of their own, under their group.
  const CatalogEntry& deleted = Named(catalog, ObjectKind::Table, u"items_deleted");
  EXPECT_EQ(deleted.source, ObjectSource::DeletedRecords);
  ASSERT_NE(r.host.settings.deletedGroup, kNoItem);

  // Every item of the tree names the entry its text came from.
  const ScanSettings& s = r.host.settings;
  // The deleted group holds recovered tables, so it is looked up under the Table kind.
  const std::pair<TreeItem, ObjectKind> groups[] = {{s.tablesGroup, ObjectKind::Table},
                                                    {s.indexesGroup, ObjectKind::Index},
                                                    {s.viewsGroup, ObjectKind::View},
                                                    {s.triggersGroup, ObjectKind::Trigger},
                                                    {s.deletedGroup, ObjectKind::Table}};
  size_t items_seen = 0;
  for (const auto& [group, kind] : groups) {
    for (TreeItem item : r.host.tree.Children(group)) {
      // An item's data is the entry's number within the group's kind, and together they form the
      // catalog id.
      const CatalogEntry* entry = catalog.Find({kind, r.host.tree.GetItemData(item)});
      ASSERT_NE(entry, nullptr) << testing::U8(r.host.tree.GetItemText(item));
      const std::u16string text = r.host.tree.GetItemText(item);
      EXPECT_TRUE(text == entry->label || text == entry->name) << testing::U8(text);
      ++items_seen;
    }
  }
  // The tree items across all groups must add up to exactly six entries.
  EXPECT_EQ(items_seen, 6u);
}

// Collects what a table read delivers.
struct CollectingSink final : RecordSink {
  // The engine asks Saving() for the mode, and the test runs both values against the same table.
  bool saving = false;
  std::vector<std::vector<RecordValue>> records;
  bool Saving() const override { return saving; }
  // The table name argument is ignored, and only the values are kept.
  void AddValues(const std::u16string&, const std::vector<RecordValue>& values) override {
    records.push_back(values);
  }
};

TEST(Catalog, ATableIsReadByItsIdIntoASinkAndCounted) {
  TempDir dir;
  const std::string path = dir.File("a.db");
  testing::MakeDatabase(path,
                        "CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT);"
                        "INSERT INTO t VALUES (5, 'five'), (9, 'nine');");
  Format3Recovery r(path);
  const CatalogEntry& t = Named(r.engine().model.catalog, ObjectKind::Table, u"t");
  // Both modes must deliver the same two rows, in rowid order, into the sink.
  for (bool saving : {false, true}) {
    CollectingSink sink;
    sink.saving = saving;
    r.engine().engineProgressCounter = 0;
    r.engine().ReadTable(t.id, sink);
    ASSERT_EQ(sink.records.size(), 2u) << saving;
    EXPECT_EQ(sink.records[0][0].integer, 5);
    EXPECT_EQ(testing::U8(TextCharacters(sink.records[1][1])), "nine");
    // Nothing reaches the host's record list: the sink took it all.
    EXPECT_TRUE(r.host.rows.empty());
  }
  EXPECT_EQ(r.engine().CountRows(t.id), 2u);
  // An id that names nothing reads nothing.
  CollectingSink none;
  // An id past the table entries and an id of a kind with no entries both read nothing.
  r.engine().ReadTable({ObjectKind::Table, 99}, none);
  r.engine().ReadTable({ObjectKind::View, 0}, none);
  EXPECT_TRUE(none.records.empty());
  EXPECT_EQ(r.engine().CountRows({ObjectKind::Table, -1}), 0u);
}

// A host whose tree fails the test once the save has started.
class TreelessHost final : public testing::RecordingHost {
 public:
  bool saving = false;
  // Any call to Tree() while saving is set counts as a test failure.
  TreeOps& Tree() override {
    if (saving) ADD_FAILURE() << "the save read the tree";
    return tree;
  }
};

TEST(Catalog, TheSaveWritesItsPlanWithoutReadingTheTree) {
  TempDir dir;
  const std::string path = dir.File("b.db");
  testing::MakeDatabase(path,
                        "CREATE TABLE keep(a, b); CREATE TABLE skip(c);"
                        "CREATE INDEX keep_a ON keep(a);"
                        "INSERT INTO keep VALUES (1, 'x'), (2, 'y'); INSERT INTO skip VALUES (3);");
  TreelessHost host;
  host.settings.request.inputPath = path;
  // The detected version, page size and encoding go into the request before the scan.
  ApplyDetection(DetectDatabaseFile(path), host.settings.request);
  OpenDatabase database;
  // The factory ignores the version and always makes the format-3 engine.
  RunScanWorker(
      host, [](int) -> std::unique_ptr<sqlite_base> { return std::make_unique<sqlite_ver3>(); },
      host.settings.request, database);
  sqlite_base& engine = *database.engine;
  const Catalog& catalog = engine.model.catalog;

  SavePlan plan;
  plan.tables = {Named(catalog, ObjectKind::Table, u"keep").id};
  // Only the last index entry is planned, and the table skip is left out.
  plan.indexes = {catalog.Entries(ObjectKind::Index).back().id};
  // From here until the save returns, any read of the tree fails the test.
  host.saving = true;
  EXPECT_EQ(SaveObjects(host, engine, kFormat3SaveWording, plan), SaveOutcome::Saved);
  host.saving = false;

  // The save writes the repaired database at the path MakeRepairedPath derives from the input.
  const std::string repaired = MakeRepairedPath(path);
  EXPECT_EQ(testing::QueryRows(repaired, "SELECT a, b FROM keep ORDER BY a"),
            (std::vector<std::vector<std::string>>{{"1", "x"}, {"2", "y"}}));
  // Only the planned objects appear in the repaired schema, so skip and its row are absent.
  EXPECT_EQ(
      testing::QueryRows(repaired, "SELECT type, name FROM sqlite_master ORDER BY type, name"),
      (std::vector<std::vector<std::string>>{{"index", "keep_a"}, {"table", "keep"}}));
}

}  // namespace
}  // namespace korvel
