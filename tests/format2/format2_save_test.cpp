// The save of format-2.1 files into a repaired format-3 database.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "core/text_codec.h"
#include "output/repaired_writer.h"
#include "tests/format2/fixture_truth.h"
#include "tests/format2/format2_builder.h"
#include "tests/format2/format2_test_support.h"
#include "tests/support/test_database.h"

namespace korvel::testing::format2 {
namespace {

// The host logs UTF-16 lines. U8 turns them into UTF-8 so they can be compared with string
// literals.
std::vector<std::string> Lines(Session& s) { return U8(s.host.lines); }

// Matches a whole line exactly, not a substring.
bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Scans the file and saves every object into dir.
std::unique_ptr<Session> ScanAndSaveAll(const std::string& path, const std::string& output,
                                        bool& saved) {
  // The scan runs first. The override then sends the save to the given path. Checking the root
  // item selects every object. Clearing lines drops the scan's log, so after the save the log
  // holds only the save's lines. This is why callers can expect the first line to be " Creating
  // Database ".
  auto s = ScanFile(path);
  s->host.settings.outputPathOverride = output;
  s->host.tree.SetCheck(s->host.tree.GetRootItem(), 1);
  s->host.lines.clear();
  saved = s->engine().SaveRecovered(path);
  return s;
}

// Equal texts, or texts of the same number: the repaired database applies
// its column affinity, so "749.30" in a REAL column reads back as 749.3.
bool SameValue(const std::string& got, const std::string& expected) {
  // Same rule as the tool test: both texts must be non-empty and read fully as the same number, or
  // be equal as text.
  if (got == expected) return true;
  char* end1 = nullptr;
  char* end2 = nullptr;
  const double a = std::strtod(got.c_str(), &end1);
  const double b = std::strtod(expected.c_str(), &end2);
  return !got.empty() && !expected.empty() && *end1 == '\0' && *end2 == '\0' && a == b;
}

// A different column count fails before any cell is compared.
bool SameRow(const std::vector<std::string>& got, const std::vector<std::string>& expected) {
  if (got.size() != expected.size()) return false;
  for (size_t i = 0; i < got.size(); ++i) {
    if (!SameValue(got[i], expected[i])) return false;
  }
  return true;
}

const char* const kFixtures[] = {"f2_contacts",  "f2_shop", "f2_overflow",
                                 "f2_many_rows", "f2_utf8", "f2_prefixed"};

class Format2SaveFixture : public ::testing::TestWithParam<const char*> {};

// Saves every object of each real fixture and checks three things: the log, every row against the
// JSON, and every index, view and trigger in the output schema.
TEST_P(Format2SaveFixture, RepairedDatabaseHoldsEveryObjectAndRow) {
  const std::string name = GetParam();
  const std::string input = FixtureFile(name);
  const Json truth = ReadTruth(name);
  TempDir dir;
  const std::string output = dir.File("Repaired_" + name + ".db");
  bool saved = false;
  auto s = ScanAndSaveAll(input, output, saved);
  ASSERT_TRUE(saved);
  const auto lines = Lines(*s);
  EXPECT_EQ(lines.front(), " Creating Database ");
  size_t total = 0;
  for (const Json& table : truth.at("tables")) total += table.at("rows").size();
  // total is the sum of rows over all tables in the JSON. The log must report it in a single line.
  EXPECT_TRUE(Has(lines, "Database have total " + std::to_string(total) + " Entries"));
  for (const char* summary :
       {"Database Table created successfully", "Database Index schema created successfully",
        "Database views created successfully", "Database Triggers created successfully"}) {
    EXPECT_TRUE(Has(lines, summary)) << summary;
  }
  // rfind with position 0 only matches at the start, so no logged line may begin with "Error".
  for (const std::string& line : lines) EXPECT_NE(line.rfind("Error", 0), 0u) << line;
  // After a full save, saveMode must be back to 0 and the host's row buffer must be empty.
  EXPECT_EQ(s->engine().saveMode, 0);
  EXPECT_TRUE(s->host.rows.empty());

  for (const Json& table : truth.at("tables")) {
    const std::string& t = Text(table.at("name"));
    const size_t count = table.at("rows").size();
    // Each table logs its found count and its inserted count. When both equal the JSON count, no
    // row was rejected (compare the duplicate-key test below).
    EXPECT_TRUE(Has(lines, "Table " + t + " contain " + std::to_string(count) + " rows"));
    EXPECT_TRUE(
        Has(lines, "Total " + std::to_string(count) + " Rows inserted in table successfully"));
    const auto rows = QueryRows(output, "SELECT * FROM \"" + t + "\" ORDER BY rowid");
    ASSERT_EQ(rows.size(), count) << t;
    for (size_t r = 0; r < count; ++r) {
      std::vector<std::string> expected;
      for (const Json& v : table.at("rows")[r]) {
        expected.push_back(v.is_null() ? "NULL" : Text(v));
      }
      EXPECT_TRUE(SameRow(rows[r], expected)) << t << " row " << r;
    }
  }
  // The JSON names its kinds in plural ("indexes", "views", "triggers"). The loop maps them to
  // sqlite_master's type values before looking up each (type, name) pair.
  const auto schema = QueryRows(output, "SELECT type, name FROM sqlite_master");
  for (const char* kind : {"indexes", "views", "triggers"}) {
    for (const Json& object : truth.at(kind)) {
      const std::string type = std::string(kind) == "indexes" ? "index"
                               : std::string(kind) == "views" ? "view"
                                                              : "trigger";
      EXPECT_TRUE(std::find(schema.begin(), schema.end(),
                            std::vector<std::string>{type, Text(object.at("name"))}) !=
                  schema.end())
          << Text(object.at("name"));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, Format2SaveFixture, ::testing::ValuesIn(kFixtures));

class Format2Save : public ::testing::Test {
 protected:
  // Each test builds its own file with Format2File. The output follows the Repaired_ plus
  // input-name pattern used by the tool.
  TempDir dir;
  std::string input = dir.File("in.db");
  std::string output = dir.File("Repaired_in.db");
  Format2File file;
};

TEST_F(Format2Save, SecondSaveAsksBeforeReplacingTheFile) {
  // Both rows leave the id cell null. The expected rows show id read back as the row number (1 and
  // 70000), because an INTEGER PRIMARY KEY column is the rowid in SQLite.
  file.AddTable("t1", "CREATE TABLE t1 (id INTEGER PRIMARY KEY, name TEXT)",
                {{1, {{}, "a"}}, {70000, {{}, {}}}});
  file.Save(input);
  bool saved = false;
  auto s = ScanAndSaveAll(input, output, saved);
  ASSERT_TRUE(saved);
  EXPECT_EQ(QueryRows(output, "SELECT * FROM t1"),
            (std::vector<std::vector<std::string>>{{"1", "a"}, {"70000", "NULL"}}));

  // No: nothing is written, the file stays.
  s->host.lines.clear();
  // With No queued, the save returns false. Only " Creating Database " is logged, so the question
  // comes after that line and before anything is written.
  s->host.answers = {MessageAnswer::No};
  EXPECT_FALSE(s->engine().SaveRecovered(input));
  // There are exactly two messages: the scan's completion, then the overwrite question.
  ASSERT_EQ(s->host.messages.size(), 2u);  // the scan's completion, then the question
  EXPECT_EQ(s->host.messages.back().text, OverwriteQuestion(output));
  EXPECT_EQ(s->host.messages.back().buttons, MessageButtons::YesNo);
  EXPECT_EQ(Lines(*s), (std::vector<std::string>{" Creating Database "}));

  // Yes: the file is rebuilt from scratch.
  s->host.lines.clear();
  s->host.answers = {MessageAnswer::Yes};
  // After Yes the count is 2, not 4. The old rows are not kept alongside the new ones.
  EXPECT_TRUE(s->engine().SaveRecovered(input));
  EXPECT_TRUE(Has(Lines(*s), "Total 2 Rows inserted in table successfully"));
  EXPECT_EQ(QueryRows(output, "SELECT count(*) FROM t1"),
            (std::vector<std::vector<std::string>>{{"2"}}));
}

TEST_F(Format2Save, NeitherTheDamagedFileNorAFolderIsReplaced) {
  file.AddTable("t1", "CREATE TABLE t1 (a TEXT)", {{1, {"x"}}});
  file.Save(input);
  const auto bytes = ReadBytes(input);
  // The target is first the damaged input itself, then a directory. Even with Yes queued, each
  // save must fail with an Ok-only message. create_directories does nothing if the folder already
  // exists.
  for (const std::string& target : {input, dir.File("folder")}) {
    std::filesystem::create_directories(dir.File("folder"));
    auto s = ScanFile(input);
    s->host.settings.outputPathOverride = target;
    s->host.tree.SetCheck(s->host.tree.GetRootItem(), 1);
    s->host.answers = {MessageAnswer::Yes};
    EXPECT_FALSE(s->engine().SaveRecovered(input)) << target;
    EXPECT_EQ(s->host.messages.back().buttons, MessageButtons::Ok) << target;
  }
  // The input's bytes are unchanged and the folder is still a directory, so neither target was
  // replaced.
  EXPECT_EQ(ReadBytes(input), bytes);
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("folder")));
}

TEST_F(Format2Save, RejectedRowIsLoggedAndNotCounted) {
  // Two cells carry row number 5: the second breaks the primary key.
  const uint32_t root = file.NewPage();
  // Each tree cell is given as left child, key, record. With both ids null, the id column takes
  // the key, so the two cells keyed 5 collide on the primary key.
  file.SetTreePage(root, {{0, 5, EncodeRecord({{}, "first"})},
                          {0, 5, EncodeRecord({{}, "again"})},
                          {0, 6, EncodeRecord({{}, "next"})}});
  file.AddMasterRecord("table", "t", "t", root, "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)");
  file.Save(input);
  bool saved = false;
  auto s = ScanAndSaveAll(input, output, saved);
  ASSERT_TRUE(saved);
  const auto lines = Lines(*s);
  // Three rows are found but only two are inserted. The log carries SQLite's UNIQUE constraint
  // message, and the first of the two duplicates is the one kept.
  EXPECT_TRUE(Has(lines, "Table t contain 3 rows"));
  EXPECT_TRUE(Has(lines, "Total 2 Rows inserted in table successfully"));
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("UNIQUE") != std::string::npos;
  }));
  EXPECT_EQ(QueryRows(output, "SELECT * FROM t"),
            (std::vector<std::vector<std::string>>{{"5", "first"}, {"6", "next"}}));
}

TEST_F(Format2Save, OnlyAnIndexCheckedTakesItsTableAndLogsEverySummaryLine) {
  file.AddTable("t1", "CREATE TABLE t1 (a TEXT)", {});
  file.AddMasterRecord("index", "i1", "t1", 4, "CREATE INDEX i1 ON t1 (a)");
  file.Save(input);
  auto s = ScanFile(input);
  s->host.settings.outputPathOverride = output;
  // Only the first child of the index group is checked. The save still creates t1 in the output,
  // and its empty table gives a total of 0.
  s->host.tree.SetCheck(s->host.tree.GetChildItem(s->host.settings.indexesGroup), 1);
  s->host.lines.clear();
  EXPECT_TRUE(s->engine().SaveRecovered(input));
  const auto lines = Lines(*s);
  EXPECT_TRUE(Has(lines, "Database have total 0 Entries"));
  EXPECT_TRUE(std::none_of(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.rfind("Error: ", 0) == 0; }));
  EXPECT_EQ(QueryRows(output, "SELECT type, name FROM sqlite_master ORDER BY name"),
            (std::vector<std::vector<std::string>>{{"index", "i1"}, {"table", "t1"}}));
  // Each summary line is logged even when its group had nothing checked.
  for (const char* summary :
       {"Database Table created successfully", "Database Index schema created successfully",
        "Database views created successfully", "Database Triggers created successfully"}) {
    EXPECT_TRUE(Has(lines, summary)) << summary;
  }
}

TEST_F(Format2Save, StopStillCreatesTheCheckedObjects) {
  file.AddTable("t1", "CREATE TABLE t1 (a TEXT)", {{1, {"x"}}, {2, {"y"}}});
  file.AddMasterRecord("view", "v", "v", 0, "%REATE VIEW v AS SELECT a FROM t1");
  file.Save(input);
  auto s = ScanFile(input);
  s->host.settings.outputPathOverride = output;
  s->host.tree.SetCheck(s->host.tree.GetRootItem(), 1);
  // With stop set before the save, no row is inserted ("Total 0"). Table t1 and view v are still
  // created, even though the view's statement starts with a damaged first letter.
  s->host.stop = true;
  EXPECT_TRUE(s->engine().SaveRecovered(input));
  EXPECT_TRUE(Has(Lines(*s), "Total 0 Rows inserted in table successfully"));
  EXPECT_EQ(QueryRows(output, "SELECT type, name FROM sqlite_master ORDER BY name"),
            (std::vector<std::vector<std::string>>{{"table", "t1"}, {"view", "v"}}));
}

TEST_F(Format2Save, CheckedEntriesCountOnlyCheckedTables) {
  file.AddTable("a", "CREATE TABLE a (x TEXT)", {{1, {"1"}}, {2, {"2"}}, {3, {"3"}}});
  file.AddTable("b", "CREATE TABLE b (x TEXT)", {{1, {"1"}}, {2, {"2"}}});
  file.Save(input);
  auto s = ScanFile(input);
  // With nothing checked the count is 0. Checking table a's item gives its 3 rows. Checking the
  // tables group counts both tables, 3 + 2 = 5.
  EXPECT_EQ(s->engine().CountCheckedEntries(), 0u);
  TreeOps& tree = s->host.tree;
  tree.SetCheck(tree.GetChildItem(s->host.settings.tablesGroup), 1);
  EXPECT_EQ(s->engine().CountCheckedEntries(), 3u);
  tree.SetCheck(s->host.settings.tablesGroup, 1);
  EXPECT_EQ(s->engine().CountCheckedEntries(), 5u);
}

}  // namespace
}  // namespace korvel::testing::format2
