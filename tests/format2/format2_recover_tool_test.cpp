// End to end: the built korvel-recover on each real format-2.1 file lists
// every object and writes a repaired format-3 database whose rows equal the
// file's JSON.

#ifdef KORVEL_RECOVER_BINARY

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/format2/fixture_truth.h"
#include "tests/support/test_database.h"

namespace korvel::testing::format2 {
namespace {

namespace fs = std::filesystem;

// Wraps text in single quotes for the POSIX shell. Each embedded quote becomes '\'' (close,
// escaped quote, reopen), so it's turns into 'it'\''s'. A path with blanks or quotes therefore
// reaches the tool as one argument.
std::string Quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// status holds the tool's exit code, or -1 when the process did not exit normally. out holds
// everything it wrote to stdout.
struct ToolRun {
  int status = -1;
  std::string out;
};

// Builds one shell command and runs it with std::system. Stdin comes from /dev/null, so the tool
// can never wait for typed input. Stdout goes to stdout.txt in dir and stderr is dropped. The file
// is then read back whole. Each call overwrites the same stdout.txt, so runs must not overlap.
ToolRun RunTool(const TempDir& dir, const std::vector<std::string>& args) {
  const std::string out = dir.File("stdout.txt");
  std::string command = Quote(KORVEL_RECOVER_BINARY);
  for (const std::string& a : args) command += " " + Quote(a);
  command += " </dev/null >" + Quote(out) + " 2>/dev/null";
  const int rc = std::system(command.c_str());
  ToolRun run;
  // A run killed by a signal gives -1, which never matches the expected 0.
  run.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  std::ifstream in(out, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  run.out = text.str();
  return run;
}

// Equal texts, or texts of the same number (column affinity of the repaired
// database: "749.30" in a REAL column reads back as 749.3).
bool SameValue(const std::string& got, const std::string& expected) {
  // Both strtod calls must consume the whole text. So "749.30" matches "749.3", but "749.3x" does
  // not. Empty texts are rejected first, because strtod reads "" as 0 with nothing left over, and
  // "" would otherwise equal "0".
  if (got == expected) return true;
  char* end1 = nullptr;
  char* end2 = nullptr;
  const double a = std::strtod(got.c_str(), &end1);
  const double b = std::strtod(expected.c_str(), &end2);
  return !got.empty() && !expected.empty() && *end1 == '\0' && *end2 == '\0' && a == b;
}

class Format2RecoverTool : public ::testing::TestWithParam<const char*> {};

TEST_P(Format2RecoverTool, ListsEveryObjectAndSavesEveryRow) {
  const std::string name = GetParam();
  const std::string file = name + (name == "f2_prefixed" ? ".bin" : ".db");
  const Json truth = ReadTruth(name);
  TempDir dir;
  const std::string input = dir.File(file);
  WriteBytes(input, ReadBytes(FixturePath("format2/" + file)));

  // The expected listing is one tab-separated line per object: tables first, then indexes with "
  // ON " and their table, then views, then triggers. Within each group the lines follow the order
  // in the JSON.
  std::string expectedList;
  for (const Json& t : truth.at("tables")) {
    expectedList += "table\t" + Text(t.at("name")) + "\n";
  }
  for (const Json& i : truth.at("indexes")) {
    expectedList += "index\t" + Text(i.at("name")) + " ON " + Text(i.at("tbl_name")) + "\n";
  }
  for (const Json& v : truth.at("views")) expectedList += "view\t" + Text(v.at("name")) + "\n";
  for (const Json& g : truth.at("triggers")) {
    expectedList += "trigger\t" + Text(g.at("name")) + "\n";
  }
  const ToolRun list = RunTool(dir, {"--list", input});
  EXPECT_EQ(list.status, 0);
  EXPECT_EQ(list.out, expectedList);

  // This run has no --list. Because stdin is /dev/null, it must finish and exit 0 without reading
  // an answer.
  const ToolRun save = RunTool(dir, {"-q", "-y", input});
  ASSERT_EQ(save.status, 0);
  const std::string repaired = dir.File("Repaired_" + file);
  ASSERT_TRUE(fs::exists(repaired));
  for (const Json& table : truth.at("tables")) {
    const std::string& t = Text(table.at("name"));
    // Ordering by rowid lines the rows up with the JSON's row order.
    const auto rows = QueryRows(repaired, "SELECT * FROM \"" + t + "\" ORDER BY rowid");
    ASSERT_EQ(rows.size(), table.at("rows").size()) << t;
    for (size_t r = 0; r < rows.size(); ++r) {
      const Json& expected = table.at("rows")[r];
      ASSERT_EQ(rows[r].size(), expected.size()) << t << " row " << r;
      for (size_t c = 0; c < rows[r].size(); ++c) {
        // A JSON null is compared as the text "NULL", which is how QueryRows reads back an SQL
        // NULL.
        const std::string want = expected[c].is_null() ? "NULL" : Text(expected[c]);
        EXPECT_TRUE(SameValue(rows[r][c], want)) << t << " row " << r << " column " << c;
      }
    }
  }
  // The object count must equal the JSON's four lists combined, so the repair may add no extra
  // object.
  const auto schema = QueryRows(repaired, "SELECT count(*) FROM sqlite_master");
  EXPECT_EQ(schema[0][0], std::to_string(truth.at("tables").size() + truth.at("indexes").size() +
                                         truth.at("views").size() + truth.at("triggers").size()));
}

// The test runs once for each of the six fixtures.
INSTANTIATE_TEST_SUITE_P(Files, Format2RecoverTool,
                         ::testing::Values("f2_contacts", "f2_shop", "f2_overflow", "f2_many_rows",
                                           "f2_utf8", "f2_prefixed"));

}  // namespace
}  // namespace korvel::testing::format2

#endif  // KORVEL_RECOVER_BINARY
