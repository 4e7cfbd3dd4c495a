/*
 * Tests the column-mapping dialog model against an object tree built by hand. MappingFixture holds
 * the tree, an engine model with two tables, the scan settings and a MappingState shared by every
 * model it opens. Each test selects an item, calls Initialise, and then reads the rows, labels and
 * combo selection or drives ClickRow, ChangeColumnType and SaveChanges. SaveChanges writes back
 * into the engine model's create statements. The tests cover finding a table by name, what a table
 * selection shows, selections that show nothing, rebuilding a definition after a type change,
 * refusing an empty combo, and list entries that are missing or out of range.
 */
#include "output/column_mapping.h"

#include <gtest/gtest.h>

#include "core/object_tree.h"
#include "output/column_types.h"
#include "tests/support/recording_host.h"

namespace korvel {
namespace {

using testing::U8;

// Points the engine's CleanName at korvel::CleanName, the function tested in column_types_test;
// sqlite_base supplies the rest of the engine.
class NamingEngine : public sqlite_base {
 public:
  std::u16string CleanName(std::u16string name) override {
    return korvel::CleanName(std::move(name));
  }
};

// Tables t (a TEXT, b INTEGER) and [u v] (id INTEGER PRIMARY KEY), one index.
struct MappingFixture {
  ObjectTree tree;
  NamingEngine engine;
  ScanSettings settings;
  MappingState state;
  // Each tree item's data is its index into the model's lists: t is table 0, [u v] is table 1 and
  // i is index 0.
  TreeItem root, tables, indexes, t, uv, idx;
  MappingFixture() {
    auto& m = engine.model;
    m.AddTable({.descriptor = u"t +a~b~#2",
                .create = u"create Table [t] ( [a] TEXT, [b] INTEGER )",
                .columnTypes = {u"TEXT", u"INTEGER"}});
    m.AddTable({.descriptor = u"[u v] +id< P.K >~#3",
                .create = u"create Table [uv] ( [id] INTEGER )",
                .columnTypes = {u"INTEGER"}});
    root = tree.InsertItem(u"/x.db", kNoItem, InsertPosition::Last);
    tables = tree.InsertItem(u"TABLES  ", root, InsertPosition::Last);
    tree.SetItemData(tables, kTablesGroupData);
    indexes = tree.InsertItem(u"INDEXES  ", root, InsertPosition::Last);
    tree.SetItemData(indexes, kIndexesGroupData);
    // [u v] is inserted first and t after it, both with InsertPosition::First, so t ends up ahead
    // of [u v] under TABLES; FindTablePosition then gives 1 for t and 2 for [u v].
    uv = tree.InsertItem(u" [u v] ", tables, InsertPosition::First);
    tree.SetItemData(uv, 1);
    t = tree.InsertItem(u" t ", tables, InsertPosition::First);
    tree.SetItemData(t, 0);
    idx = tree.InsertItem(u" i ON t", indexes, InsertPosition::First);
    tree.SetItemData(idx, 0);
  }
  // Selects the item before Initialise because the model reads its table from the tree's
  // selection; state is shared, so a second Open overwrites the first one's names and types.
  ColumnMappingModel Open(TreeItem selected) {
    tree.SelectItem(selected);
    ColumnMappingModel model;
    model.Initialise(tree, engine, settings, state);
    return model;
  }
};

// The position counts from 1 among the tables group's children, and 0 means no match; brackets and
// blanks around the queried name are ignored but letter case is not.
TEST(ColumnMapping, FindTablePositionIgnoresBracketsAndBlanks) {
  MappingFixture f;
  EXPECT_EQ(FindTablePosition(f.tree, u"t"), 1);
  EXPECT_EQ(FindTablePosition(f.tree, u"u v"), 2);
  EXPECT_EQ(FindTablePosition(f.tree, u"[u v] "), 2);
  EXPECT_EQ(FindTablePosition(f.tree, u"T"), 0);  // case-sensitive
  EXPECT_EQ(FindTablePosition(f.tree, u"missing"), 0);
}

TEST(ColumnMapping, ShowsTheTablesColumnsAndTypes) {
  MappingFixture f;
  ColumnMappingModel model = f.Open(f.uv);
  ASSERT_EQ(model.rows().size(), 1u);
  EXPECT_EQ(U8(model.rows()[0].columnText), "id< P.K >");
  EXPECT_EQ(U8(model.rows()[0].dataType), "INTEGER");
  EXPECT_EQ(U8(model.selectedTableText()), " [u v] ");
  // The shared state receives the column name and the table name in brackets, without the blanks
  // around the tree text.
  EXPECT_EQ(U8(f.state.columnNames[0]), "[id]");
  EXPECT_EQ(U8(f.state.tableName), "[u v]");
}

// A fresh fixture is built for each of the index item, the root and the TABLES group; with nothing
// shown, SaveChanges returns an empty text.
TEST(ColumnMapping, IndexRootOrGroupSelectionShowsNothing) {
  for (int which = 0; which < 3; ++which) {
    MappingFixture f;
    const TreeItem pick = which == 0 ? f.idx : which == 1 ? f.root : f.tables;
    ColumnMappingModel model = f.Open(pick);
    EXPECT_TRUE(model.empty());
    EXPECT_EQ(model.SaveChanges(), u"");
  }
}

// Row 1 is column b. Saving after the change to Memo rebuilds only statement 0, with its own
// spacing and capital C, and leaves [uv]'s statement as it was.
TEST(ColumnMapping, MemoOnTheSecondColumnRebuildsTheDefinition) {
  MappingFixture f;
  ColumnMappingModel model = f.Open(f.t);
  EXPECT_TRUE(model.ClickRow(1));
  EXPECT_EQ(U8(model.columnNameLabel()), "[b]");
  EXPECT_EQ(U8(model.comboSelection()), "INTEGER");
  EXPECT_EQ(model.ChangeColumnType(u"Memo"), u"");
  EXPECT_EQ(U8(model.rows()[1].mapping), "Memo");
  EXPECT_EQ(U8(model.SaveChanges()), "Changes Done");
  EXPECT_EQ(U8(f.engine.model.createStatements[0]), "Create Table [t] ([a] TEXT , [b] Memo )");
  EXPECT_EQ(U8(f.engine.model.createStatements[1]), "create Table [uv] ( [id] INTEGER )");
}

// The refusal returns the prompt text, the row keeps its shown type TEXT, and state.columnTypes[0]
// stays empty.
TEST(ColumnMapping, EmptyComboIsRefusedAndKeepsTheShownType) {
  MappingFixture f;
  ColumnMappingModel model = f.Open(f.t);
  model.ClickRow(0);
  EXPECT_EQ(U8(model.ChangeColumnType(u"")), "please select column type from combo box");
  EXPECT_EQ(U8(model.rows()[0].mapping), "TEXT");
  EXPECT_EQ(U8(f.state.columnTypes[0]), "");
}

// Popping the last columnTypes entry leaves table 1 with no types. Data 7 points past every list,
// and a model that was never initialised refuses a click and returns an empty text for a type
// change.
TEST(ColumnMapping, MissingListEntriesLeaveTheDialogEmpty) {
  MappingFixture f;
  f.engine.model.columnTypes.pop_back();  // the second table has no types
  EXPECT_TRUE(f.Open(f.uv).empty());
  f.tree.SetItemData(f.t, 7);  // data beyond every list
  EXPECT_TRUE(f.Open(f.t).empty());
  ColumnMappingModel model;
  EXPECT_FALSE(model.ClickRow(0));  // never initialised
  EXPECT_EQ(model.ChangeColumnType(u"TEXT"), u"");
}

// The choices must come in exactly this order.
TEST(ColumnMapping, TheTwelveChoices) {
  EXPECT_EQ(
      U8(MappingTypeChoices()),
      (std::vector<std::string>{"TEXT", "Memo", "Number", "INTEGER", "double", "CURRENCY",
                                "AUTONUMBER", "date", "OLEOBJECT", "time", "YesNO", "BINARY"}));
}

}  // namespace
}  // namespace korvel
