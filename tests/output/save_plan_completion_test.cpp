/*
 * Tests how the save plan is completed from a recovered model. TableOfStatement reads the table
 * that an index or trigger statement names, and CompleteSavePlan uses those names to add missing
 * tables and drop indexes whose table is unknown. CompleteSavePlan edits the plan in place and
 * returns one message line per change.
 */
#include "output/save_plan_completion.h"

#include <gtest/gtest.h>

#include "tests/support/recording_host.h"

namespace korvel {
namespace {

using testing::U8;

// Covers every quote style, doubled quotes inside a name, a schema prefix and comments; an empty
// result means no ON table could be read.
TEST(SavePlanCompletion, TheTableOfAnIndexOrTriggerIsReadAsSqliteReadsNames) {
  struct Case {
    std::u16string statement;
    ObjectKind kind;
    std::string table;
  };
  const Case cases[] = {
      {u"CREATE INDEX i ON t(a", ObjectKind::Index, "t"},
      {u"CREATE UNIQUE INDEX IF NOT EXISTS i ON  \"my \"\"t\"\"\" (a", ObjectKind::Index,
       "my \"t\""},
      {u"create index i on [a table](x", ObjectKind::Index, "a table"},
      {u"CREATE INDEX \"on\" ON `b`(x", ObjectKind::Index, "b"},
      {u"CREATE INDEX i ON main.t(a", ObjectKind::Index, "t"},
      {u"CREATE INDEX icon ON t2 (a", ObjectKind::Index, "t2"},
      {u"CREATE TRIGGER g AFTER UPDATE OF a, b ON orders BEGIN SELECT 1; END", ObjectKind::Trigger,
       "orders"},
      {u"CREATE TRIGGER g INSTEAD OF INSERT ON 'v w' BEGIN SELECT 1; END", ObjectKind::Trigger,
       "v w"},
      // Comments are no words, wherever they stand.
      {u"CREATE TRIGGER g /* runs on every insert */ AFTER INSERT ON log BEGIN SELECT 1; END",
       ObjectKind::Trigger, "log"},
      {u"CREATE INDEX i -- on x\n ON /* the table */ main . \"t\"(a", ObjectKind::Index, "t"},
      {u"CREATE INDEX broken", ObjectKind::Index, ""},
      {u"CREATE VIEW v AS SELECT 1 ON", ObjectKind::View, ""},
  };
  for (const Case& c : cases) {
    // Puts the failing statement into the failure message.
    SCOPED_TRACE(U8(c.statement));
    EXPECT_EQ(U8(TableOfStatement(c.statement, c.kind)), c.table);
  }
}

TEST(SavePlanCompletion, AnIndexBringsItsTableAndAnOrphanIndexIsLeftOut) {
  RecoveredModel m;
  const CatalogId t = m.AddTable({.descriptor = u"t +a~#2", .statement8 = "CREATE TABLE t (a"});
  const CatalogId u =
      m.AddTable({.descriptor = u"\"U\" +b~#3", .statement8 = "CREATE TABLE \"U\" (b"});
  const CatalogId onT = m.AddIndex(std::string("CREATE INDEX it ON t(a"));
  // The index says u but the table is "U", so the name match ignores case.
  const CatalogId onU = m.AddIndex(std::string("CREATE INDEX iu ON u(b"));
  // No table gone exists in the model, which makes this index an orphan.
  const CatalogId onGone = m.AddIndex(std::string("CREATE INDEX ig ON gone(c"));
  const CatalogId trigger =
      m.AddTrigger(std::string("CREATE TRIGGER g AFTER INSERT ON t BEGIN SELECT 1; END"));

  SavePlan plan;
  plan.tables = {t};
  plan.indexes = {onT, onU, onGone};
  plan.triggers = {trigger};
  const std::vector<std::u16string> lines = CompleteSavePlan(m, plan);
  // U is pulled in after t because index iu needs it.
  EXPECT_EQ(plan.tables, (std::vector<CatalogId>{t, u}));
  EXPECT_EQ(plan.indexes, (std::vector<CatalogId>{onT, onU}));
  EXPECT_EQ(plan.triggers, (std::vector<CatalogId>{trigger}));
  // One line reports the added table and one reports the dropped orphan index.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(U8(lines[0]).substr(0, 11), "Table \"U\" i");
  EXPECT_NE(U8(lines[1]).find("its table gone was not recovered"), std::string::npos);

  // Nothing left to write: the plan is empty.
  SavePlan alone;
  // Dropping the only index leaves every list empty.
  alone.indexes = {onGone};
  CompleteSavePlan(m, alone);
  EXPECT_TRUE(alone.Empty());
}

}  // namespace
}  // namespace korvel
