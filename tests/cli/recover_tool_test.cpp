// End-to-end tests: the built korvel-recover run on generated databases.

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/format3_layout.h"
#include "tests/support/test_database.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using testing::QueryRows;
using testing::TempDir;
using Rows = std::vector<std::vector<std::string>>;

// Wraps text in single quotes for the shell that std::system runs. Each embedded quote becomes
// '\'' (close, escaped quote, reopen), so a'b becomes 'a'\''b' and still arrives as one argument.
std::string Quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// status holds the exit code, or -1 when the tool did not exit normally, for example when a signal
// ended it.
struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Two tables of three rows each, plus an index, a view and a trigger. One note is NULL and another
// holds a comma, so the CSV quoting and NULL output are tested.
const char kShopSql[] =
    "CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT, city TEXT);"
    "INSERT INTO customers VALUES (1, 'Ada', 'London'), (2, 'Grace', 'New York'),"
    "  (3, 'Edsger', 'Nuenen');"
    "CREATE TABLE orders (id INTEGER PRIMARY KEY, customer INTEGER, amount INTEGER, note TEXT);"
    "INSERT INTO orders VALUES (10, 1, 250, 'first'), (11, 2, 40, NULL), (12, 3, 120, 'x,y');"
    "CREATE INDEX orders_customer ON orders(customer);"
    "CREATE VIEW big_orders AS SELECT * FROM orders WHERE amount > 100;"
    "CREATE TRIGGER orders_check AFTER INSERT ON orders BEGIN SELECT 1; END;";

// Each test gets its own TempDir. SetUp builds shop.db and notes the default output path, which is
// Repaired_ plus the input name in the same directory.
class RecoverTool : public ::testing::Test {
 protected:
  void SetUp() override {
    input = dir.File("shop.db");
    repaired = dir.File("Repaired_shop.db");
    testing::MakeDatabase(input, kShopSql);
  }

  // Standard input comes from /dev/null, so it is never a terminal and questions are answered No
  // unless --yes is given. Output and errors are captured in files that are read and then deleted,
  // so each run starts empty.
  ToolRun Run(const std::vector<std::string>& args) {
    const std::string out = dir.File("stdout.txt");
    const std::string err = dir.File("stderr.txt");
    std::string command = Quote(KORVEL_RECOVER_BINARY);
    for (const auto& a : args) command += " " + Quote(a);
    command += " </dev/null >" + Quote(out) + " 2>" + Quote(err);
    const int rc = std::system(command.c_str());
    ToolRun run;
    run.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    run.out = ReadText(out);
    run.err = ReadText(err);
    fs::remove(out);
    fs::remove(err);
    return run;
  }

  TempDir dir;
  std::string input;
  std::string repaired;
};

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Help and version exit with 0. Each usage error exits with 2, hints at --help and writes nothing
// to standard output.
TEST_F(RecoverTool, HelpVersionAndUsageErrors) {
  ToolRun run = Run({"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(Has(run.out, "Usage: korvel-recover [OPTIONS] FILE"));
  run = Run({"--version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "korvel-recover (Korvel Lumquist v22.0) 22.0\n");

  for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                               {"--bogus", input},
                                               {"--show", "t", "--format", "xml", input}}) {
    run = Run(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(Has(run.err, "Try 'korvel-recover --help'."));
    EXPECT_EQ(run.out, "");
  }
}

// Status 1 covers a path that does not exist and a file of 600 identical bytes that is no
// database.
TEST_F(RecoverTool, AFileThatIsNoDatabaseEndsWithStatusOne) {
  ToolRun run = Run({dir.File("missing.db")});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Has(run.err, "no such file"));

  const std::string junk = dir.File("junk.bin");
  testing::WriteBytes(junk, std::vector<uint8_t>(600, 0x5A));
  run = Run({"--list", junk});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(
      Has(run.err, "Korvel Lumquist v22.0: File Format not supported, please select file again"))
      << run.err;
  EXPECT_EQ(run.out, "");
}

// --list writes one tab-separated kind and name per object to standard output. It only parses, so
// no repaired file is made.
TEST_F(RecoverTool, ListPrintsEveryObjectInTreeOrder) {
  const ToolRun run = Run({"--list", input});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "table\tcustomers\n"
            "table\torders\n"
            "index\torders_customer ON orders\n"
            "view\tbig_orders\n"
            "trigger\torders_check\n");
  EXPECT_TRUE(Has(run.err, " File is Parsing \n"));
  EXPECT_FALSE(fs::exists(repaired));
}

// The modification time is set five hours back, so any write to the input, or a touch of it, would
// show up as a changed time. The bytes are compared as well.
TEST_F(RecoverTool, RecoversEverythingAndLeavesTheDamagedFileUntouched) {
  const auto past = fs::file_time_type::clock::now() - std::chrono::hours(5);
  fs::last_write_time(input, past);
  const auto bytes = testing::ReadBytes(input);

  const ToolRun run = Run({input});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  for (const char* line :
       {"Creating Database\n", "Database have total 6 Entries\n", " contain 3 rows\n",
        "Total 3 Rows inserted in table successfully\n", "Database Table created successfully\n",
        "Database Index schema created successfully\n", "Database views created successfully\n",
        "Database Triggers created successfully\n"}) {
    EXPECT_TRUE(Has(run.err, line)) << line << run.err;
  }
  EXPECT_FALSE(Has(run.err, "Error"));

  EXPECT_EQ(testing::ReadBytes(input), bytes);
  EXPECT_EQ(fs::last_write_time(input), past);

  // The repaired database must answer each query exactly as the original does, including the view,
  // whose rows depend on the copied table and statement.
  for (const char* query :
       {"SELECT * FROM customers ORDER BY id", "SELECT * FROM orders ORDER BY id",
        "SELECT type, name FROM sqlite_master ORDER BY name",
        "SELECT * FROM big_orders ORDER BY id"}) {
    EXPECT_EQ(QueryRows(repaired, query), QueryRows(input, query)) << query;
  }
}

// A first quiet run makes the repaired file, which is then replaced by an unrelated database.
// Without --yes, the question is answered No, the tool ends with status 3 and the file is left
// byte for byte.
TEST_F(RecoverTool, AnExistingRepairedFileIsKeptUnlessTheAnswerIsYes) {
  ASSERT_EQ(Run({"-q", input}).status, 0);
  testing::MakeDatabase(repaired, "CREATE TABLE keep (x);");
  const auto kept = testing::ReadBytes(repaired);

  ToolRun run = Run({input});
  EXPECT_EQ(run.status, 3);
  EXPECT_TRUE(Has(run.err, "Korvel Lumquist v22.0: The Database File " + repaired +
                               " Already exist.\n Exisitng file will be Deleted. Do you want to "
                               "Continue ? [y/N] n"))
      << run.err;
  EXPECT_EQ(testing::ReadBytes(repaired), kept);

  // With --yes, the old database is replaced: its table keep is gone and the recovered rows are
  // present.
  run = Run({"--yes", input});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(QueryRows(repaired, "SELECT count(*) FROM sqlite_master WHERE name='keep'"),
            (Rows{{"0"}}));
  EXPECT_EQ(QueryRows(repaired, "SELECT count(*) FROM customers"), (Rows{{"3"}}));
}

// The replacement must fail as a whole: status 1, a "was not saved" message, the old bytes
// unchanged and no .partial file left next to them.
TEST_F(RecoverTool, ARepairedFileThatCannotBeReplacedIsAFailureNotASuccess) {
  testing::MakeDatabase(repaired, "CREATE TABLE keep (x);");
  const auto kept = testing::ReadBytes(repaired);
  // Whatever stands beside the old file and cannot be removed keeps the new
  // one from taking its place.
  fs::create_directories(repaired + "-journal/inside");
  const ToolRun run = Run({"-y", input});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_FALSE(Has(run.err, "repaired database: ")) << run.err;
  EXPECT_TRUE(Has(run.err, "the repaired database " + repaired + " was not saved")) << run.err;
  EXPECT_EQ(testing::ReadBytes(repaired), kept);
  EXPECT_FALSE(fs::exists(repaired + ".partial"));
}

// -o picks another path, so the default file is never created. --only and -t both select objects
// by name.
TEST_F(RecoverTool, OutputAndOnlyChooseWhereAndWhat) {
  const std::string elsewhere = dir.File("out/elsewhere.db");
  fs::create_directory(dir.File("out"));
  ToolRun run = Run({"-q", "-o", elsewhere, "--only", "customers", "-t", "big_orders", input});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(fs::exists(repaired));
  EXPECT_EQ(QueryRows(elsewhere, "SELECT type, name FROM sqlite_master ORDER BY name"),
            (Rows{{"view", "big_orders"}, {"table", "customers"}}));

  // A name that matches nothing is a failure with status 1.
  run = Run({"--only", "nothing-like-it", input});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Has(run.err, "no recovered object is named \"nothing-like-it\""));

  // An output path equal to the input, or one that is an existing directory, is refused with
  // status 2, and the input and the directory stay as they were.
  const auto bytes = testing::ReadBytes(input);
  run = Run({"-y", "-o", input, input});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(testing::ReadBytes(input), bytes);
  run = Run({"-y", "-o", dir.File("out"), input});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(fs::is_directory(dir.File("out")));
}

// --show writes one table to standard output and saves nothing. TSV is the default. CSV uses CRLF
// line ends, quotes the value holding a comma and writes NULL as an empty field. JSON is an array
// of objects, and with -q standard error stays empty.
TEST_F(RecoverTool, ShowStreamsATableInEachFormat) {
  ToolRun run = Run({"--show", "customers", input});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "id\tname\tcity\n1\tAda\tLondon\n2\tGrace\tNew York\n3\tEdsger\tNuenen\n");

  run = Run({"-s", "orders", "--format", "csv", input});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "id,customer,amount,note\r\n10,1,250,first\r\n11,2,40,\r\n12,3,120,\"x,y\"\r\n");

  run = Run({"-s", "customers", "--format=json", "-q", input});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "[\n"
            "  {\"id\": 1, \"name\": \"Ada\", \"city\": \"London\"},\n"
            "  {\"id\": 2, \"name\": \"Grace\", \"city\": \"New York\"},\n"
            "  {\"id\": 3, \"name\": \"Edsger\", \"city\": \"Nuenen\"}\n"
            "]\n");
  EXPECT_EQ(run.err, "");
  EXPECT_FALSE(fs::exists(repaired));
}

// The records are printed as the values themselves, not as the record list
// shows them: a quote stays single, a NULL is no text, a blob is its bytes.
TEST_F(RecoverTool, ShowPrintsValuesNotTheirDisplayForms) {
  const std::string odd = dir.File("odd.db");
  testing::MakeDatabase(odd,
                        "CREATE TABLE t(a TEXT, b BLOB, c, d REAL);"
                        "INSERT INTO t VALUES('O''Brien', x'00FF', NULL, 0.1);"
                        "INSERT INTO t VALUES('', x'', 'NULL', -2.5e300);");
  // Reals are printed with 17 significant digits, enough to read back the same double, so 0.1
  // shows as 0.10000000000000001. Blobs appear as x'..' literals in every format.
  ToolRun run = Run({"-q", "--show", "t", "--format", "json", odd});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "[\n"
            "  {\"a\": \"O'Brien\", \"b\": \"x'00FF'\", \"c\": null, \"d\": 0.10000000000000001},\n"
            "  {\"a\": \"\", \"b\": \"x''\", \"c\": \"NULL\", \"d\": -2.5000000000000001e+300}\n"
            "]\n");
  run = Run({"-q", "--show", "t", "--format", "csv", odd});
  EXPECT_EQ(run.out,
            "a,b,c,d\r\nO'Brien,x'00FF',,0.10000000000000001\r\n"
            "\"\",x'',NULL,-2.5000000000000001e+300\r\n");
  // In TSV a NULL is \N and an empty text is an empty field. In CSV, by contrast, an empty text is
  // quoted as "" and a NULL is the empty field. Either way the two stay apart from each other and
  // from the text 'NULL'.
  run = Run({"-q", "--show", "t", odd});
  EXPECT_EQ(run.out,
            "a\tb\tc\td\nO'Brien\tx'00FF'\t\\N\t0.10000000000000001\n"
            "\tx''\tNULL\t-2.5000000000000001e+300\n");
}

// For a view or a trigger, --show prints its CREATE statement, or in JSON an object with type,
// name and sql. An unknown name gives status 1.
TEST_F(RecoverTool, ShowPrintsTheStatementOfOtherObjects) {
  ToolRun run = Run({"--show", "big_orders", input});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "CREATE VIEW big_orders AS SELECT * FROM orders WHERE amount > 100\n");
  run = Run({"--show", "orders_check", "--format", "json", input});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "{\"type\": \"trigger\", \"name\": \"orders_check\", \"sql\": \"CREATE TRIGGER "
            "orders_check AFTER INSERT ON orders BEGIN SELECT 1; END\"}\n");
  run = Run({"--show", "nope", input});
  EXPECT_EQ(run.status, 1);
}

// 4096 bytes of patterned garbage are put in front of the file, so the header has to be found at
// an offset; the orders rows must still come back.
TEST_F(RecoverTool, AHeaderBehindGarbageAndAUtf16DatabaseAreRecovered) {
  std::vector<uint8_t> garbage(4096);
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 7 + 3);
  testing::Prepend(input, garbage);
  ToolRun run = Run({"-q", input});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(
      QueryRows(repaired, "SELECT * FROM orders ORDER BY id"),
      (Rows{{"10", "1", "250", "first"}, {"11", "2", "40", "NULL"}, {"12", "3", "120", "x,y"}}));

  // This database stores its text as UTF-16le. The repaired copy must match the text, the blob
  // bytes and type, and the reals.
  const std::string wide = dir.File("wide.db");
  testing::MakeDatabase(wide,
                        "CREATE TABLE t (id INTEGER PRIMARY KEY, s TEXT, b BLOB, r REAL);"
                        "INSERT INTO t VALUES (1, 'Zo\u00eb \u4e2d\u6587', x'00ff10', 2.5),"
                        " (2, '', x'', -0.125);",
                        0, "UTF-16le");
  run = Run({"-q", wide});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string query = "SELECT id, s, hex(b), typeof(b), r FROM t ORDER BY id";
  EXPECT_EQ(QueryRows(dir.File("Repaired_wide.db"), query), QueryRows(wide, query));
}

// Ctrl-C in the middle of a long save: the save ends after the current
// record, the repaired database is valid and holds the rows written so far,
// and the summary lines still follow.
TEST_F(RecoverTool, AWipedHeaderIsRebuiltAndSaidSo) {
  // The first 100 bytes, the database header, are zeroed. The tool must rebuild a header from the
  // pages and report it, even with -q.
  const std::string wiped = dir.File("wiped.db");
  testing::WriteBytes(wiped, testing::ReadBytes(input));
  testing::PatchBytes(wiped, 0, std::vector<uint8_t>(100, 0));
  const std::string notice =
      "Korvel Lumquist v22.0: No database header was found; the header was rebuilt from the "
      "pages (page size 4096, UTF-8).\n";
  // Also with -q: the rows come from a header the tool made up.
  ToolRun run = Run({"-q", wiped});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Has(run.err, notice)) << run.err;
  const std::string repairedWiped = dir.File("Repaired_wiped.db");
  for (const char* query :
       {"SELECT * FROM customers ORDER BY id", "SELECT * FROM orders ORDER BY id",
        "SELECT type, name FROM sqlite_master ORDER BY name"}) {
    EXPECT_EQ(QueryRows(repairedWiped, query), QueryRows(input, query)) << query;
  }

  // Neither an intact file nor a file of zeros may trigger the rebuild notice; the zeros fail with
  // status 1.
  run = Run({"--list", input});
  EXPECT_EQ(run.status, 0);
  EXPECT_FALSE(Has(run.err, "rebuilt")) << run.err;

  const std::string zeros = dir.File("zeros.bin");
  testing::WriteBytes(zeros, std::vector<uint8_t>(16384, 0));
  run = Run({"--list", zeros});
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(Has(run.err, "rebuilt")) << run.err;
}

// The child execs the tool directly, so SIGINT reaches the tool and not a shell. The parent polls
// the error file up to 2000 times, 5 ms apart (about 10 s), for the first row-count line, waits 30
// ms more and then interrupts.
TEST_F(RecoverTool, AnInterruptKeepsWhatWasSaved) {
  const std::string big = dir.File("big.db");
  testing::MakeDatabase(big,
                        "CREATE TABLE t (id INTEGER PRIMARY KEY, s TEXT);"
                        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                        "WHERE i < 400000) INSERT INTO t SELECT i, printf('row %d', i) FROM n;"
                        "CREATE TABLE u (a); INSERT INTO u VALUES (1);");
  const std::string out = dir.File("Repaired_big.db");
  const std::string errPath = dir.File("err.txt");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // In the child only: stdin and stdout go to /dev/null and stderr to the file the parent polls.
  // If exec fails, _exit(127) ends the child without running the parent's test code.
  if (child == 0) {
    freopen("/dev/null", "r", stdin);
    freopen("/dev/null", "w", stdout);
    freopen(errPath.c_str(), "w", stderr);
    execl(KORVEL_RECOVER_BINARY, KORVEL_RECOVER_BINARY, big.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Interrupt once the first records are being written.
  for (int i = 0; i < 2000 && !Has(ReadText(errPath), "Table t contain"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  kill(child, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // Even when interrupted, the tool exits with 0 and finishes its summary. The saved file must
  // pass integrity_check, and the reported row total must equal the rows actually stored.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string err = ReadText(errPath);
  EXPECT_TRUE(Has(err, "Database Triggers created successfully")) << err;
  EXPECT_EQ(QueryRows(out, "PRAGMA integrity_check"), (Rows{{"ok"}}));
  const long saved = std::stol(QueryRows(out, "SELECT count(*) FROM t")[0][0]);
  EXPECT_TRUE(Has(err, "Total " + std::to_string(saved) + " Rows inserted in table successfully"))
      << err;
  // When the stop notice appears, fewer than the 400000 rows are saved and the later table u gets
  // none. Otherwise the run may have finished before the signal.
  if (Has(err, "stopping after the current record")) {
    EXPECT_LT(saved, 400000);
    EXPECT_EQ(QueryRows(out, "SELECT count(*) FROM u"), (Rows{{"0"}}));
  }
}

// A table with deleted rows in its free space and a page appended that fits
// no table: both show up by default and each flag leaves its part out.
TEST_F(RecoverTool, DeletedRecordsAndLostAndFoundFollowTheirFlags) {
  // secure_delete off keeps the deleted row's bytes in the page's free space, where the tool can
  // find them.
  const std::string damaged = dir.File("deep.db");
  testing::MakeDatabase(
      damaged,
      "PRAGMA secure_delete=OFF;"
      "CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT, stars INTEGER);"
      "INSERT INTO notes VALUES (1, 'kept', 5), (2, 'gone', 1), (3, 'also kept', 4);"
      "DELETE FROM notes WHERE id = 2;",
      1024);
  const std::string stranger = dir.File("stranger.db");
  testing::MakeDatabase(stranger,
                        "CREATE TABLE w (a INTEGER, b INTEGER, c INTEGER, d INTEGER, e INTEGER);"
                        "INSERT INTO w VALUES (1, 2, 3, 4, 5);",
                        1024);
  // The second 1024-byte page of another database, which holds the row of table w, is appended as
  // a page that belongs to no table.
  const auto page = testing::ReadBytes(stranger);
  testing::AppendBytes(damaged, std::vector<uint8_t>(page.begin() + 1024, page.begin() + 2048));

  // The listing shows notes, a lost_and_found table for the orphan page and a deleted entry named
  // after its table. Each flag removes its own part.
  ToolRun run = Run({"--list", damaged});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "table\tnotes\ntable\tlost_and_found\ndeleted\tnotes_deleted\n");
  run = Run({"--list", "--no-deleted", damaged});
  EXPECT_EQ(run.out, "table\tnotes\ntable\tlost_and_found\n");
  run = Run({"--list", "--no-orphans", damaged});
  EXPECT_EQ(run.out, "table\tnotes\ndeleted\tnotes_deleted\n");
  run = Run({"--list", "--no-orphans", "--no-deleted", damaged});
  EXPECT_EQ(run.out, "table\tnotes\n");

  run = Run({"--show", "notes_deleted", damaged});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Has(run.out, "\tgone\t1\t2\t")) << run.out;
  EXPECT_TRUE(Has(run.out, "\tfreeblock\t")) << run.out;

  // Once saved, the deleted row carries its page and its source, freeblock. The orphan row carries
  // page 3, cell 0, its rowid and columns c0 to c4, and notes keeps its two live rows.
  const std::string out = dir.File("out.db");
  run = Run({"-y", "-q", "-o", out, damaged});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(QueryRows(out, "SELECT body, stars, page, source FROM notes_deleted"),
            (Rows{{"gone", "1", "2", "freeblock"}}));
  EXPECT_EQ(QueryRows(out, "SELECT page, cell, rowid, c0, c4 FROM lost_and_found"),
            (Rows{{"3", "0", "1", "1", "5"}}));
  EXPECT_EQ(QueryRows(out, "SELECT count(*) FROM notes"), (Rows{{"2"}}));

  fs::remove(out);
  run = Run({"-y", "-q", "--no-deleted", "--no-orphans", "-o", out, damaged});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(QueryRows(out, "SELECT name FROM sqlite_master"), (Rows{{"notes"}}));
}

// A file whose only table was dropped still holds that table's rows: they
// are recovered and the tool succeeds; "nothing to recover" is for a file
// where nothing at all was found.
TEST_F(RecoverTool, ADroppedTableAloneIsRecoveredAndNothingAtAllIsNot) {
  // The dropped table's 40 rows must come back as gone_deleted with 40 distinct words. A file that
  // only ever had a user_version set has nothing, so it ends with status 1 and "nothing to
  // recover".
  const struct {
    const char* name;
    const char* sql;
    int status;
    const char* rows;  // of gone_deleted, when saved
  } cases[] = {
      {"dropped alone",
       "PRAGMA secure_delete=OFF; CREATE TABLE gone(id INTEGER PRIMARY KEY, word TEXT);"
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40)"
       " INSERT INTO gone SELECT i, 'word ' || i FROM n; DROP TABLE gone;",
       0, "40"},
      {"nothing ever held", "PRAGMA user_version = 7;", 1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("alone.db");
    const std::string out = dir.File("alone-out.db");
    // out is removed first, so a file left by the previous case cannot satisfy the next one.
    fs::remove(out);
    testing::MakeDatabase(path, c.sql, 1024);
    const ToolRun run = Run({"-y", "-q", "-o", out, path});
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(Has(run.err, "nothing to recover"), c.rows == nullptr) << run.err;
    if (c.rows != nullptr) {
      EXPECT_EQ(QueryRows(out, "SELECT count(*), count(DISTINCT word) FROM gone_deleted"),
                (Rows{{c.rows, c.rows}}));
    }
  }
}

// A database whose newest commits are only in its -wal: read with the log
// and said so on standard error, also with -q; --no-wal reads the file alone.
TEST_F(RecoverTool, TheWalIsAppliedAndSaidUnlessLeftOut) {
  // The first table is checkpointed into the main file with TRUNCATE, and automatic checkpoints
  // are off, so the later table lives only in the -wal. Both files are copied while the connection
  // is still open, because closing the last connection would checkpoint the log into the database.
  const std::string live = dir.File("live.db");
  const std::string copy = dir.File("copy.db");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(live.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "PRAGMA page_size=1024; PRAGMA journal_mode=WAL;"
                         "PRAGMA wal_autocheckpoint=0; CREATE TABLE kept(a);"
                         "INSERT INTO kept VALUES (1); PRAGMA wal_checkpoint(TRUNCATE);"
                         "CREATE TABLE late(b); INSERT INTO late VALUES ('only in the log');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  testing::WriteBytes(copy, testing::ReadBytes(live));
  testing::WriteBytes(copy + "-wal", testing::ReadBytes(live + "-wal"));
  sqlite3_close(db);

  // The log is applied and reported even with -q. With --no-wal, only the checkpointed table is
  // seen, and the log is reported as left unread.
  ToolRun run = Run({"--list", "-q", copy});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "table\tkept\ntable\tlate\n");
  EXPECT_TRUE(Has(run.err, "korvel-recover: Write-ahead log: ")) << run.err;
  EXPECT_TRUE(Has(run.err, " frames applied, 2 commits, ")) << run.err;
  run = Run({"--show", "late", copy});
  EXPECT_TRUE(Has(run.out, "only in the log")) << run.out;
  run = Run({"--list", "--no-wal", copy});
  EXPECT_EQ(run.out, "table\tkept\n");
  EXPECT_TRUE(Has(run.err, "Write-ahead log found but not applied: left unread as asked"))
      << run.err;
}

// Damaged records are lines on standard error naming page and cell; -q
// keeps only their number.
TEST_F(RecoverTool, DamagedRecordsAreNamedOnStandardErrorAndCountedWithQuiet) {
  // Each 3000-byte text is too big for a 1024-byte page and spills into an overflow chain. It
  // starts with its own marker, so it can be found in the file.
  const std::string damaged = dir.File("notes.db");
  std::string sql = "BEGIN; CREATE TABLE notes(id INTEGER PRIMARY KEY, v TEXT);";
  for (int row = 1; row <= 4; ++row) {
    std::string text = "Rec" + std::to_string(row) + "start";
    text.resize(3000, 'x');
    sql += "INSERT INTO notes VALUES(" + std::to_string(row) + ",'" + text + "');";
  }
  testing::MakeDatabase(damaged, sql + "COMMIT;", 1024);
  // textAt - 4 is taken as the start of the payload, so adding the size LocalPayloadSize gives for
  // the local part lands on the four bytes of the first overflow page number. Zeroing them breaks
  // the chain of rows 2 and 3.
  for (int row : {2, 3}) {
    const int64_t textAt = testing::FindInFile(damaged, "Rec" + std::to_string(row) + "start");
    ASSERT_GT(textAt, 0);
    // The record's first overflow page number, after its local part.
    testing::PatchBytes(damaged,
                        textAt - 4 + static_cast<int64_t>(format3::LocalPayloadSize(3004, 1024)),
                        {0, 0, 0, 0});
  }

  // Each broken record gives one line naming table, page and cell. Exactly two are expected, and
  // the run still ends with 0.
  ToolRun run = Run({"--show", "notes", damaged});
  EXPECT_EQ(run.status, 0) << run.err;
  size_t lines = 0;
  for (size_t at = 0; (at = run.err.find("Corruption in file Cell content area: table notes, page ",
                                         at)) != std::string::npos;
       ++at) {
    ++lines;
    const size_t end = run.err.find('\n', at);
    EXPECT_TRUE(Has(run.err.substr(at, end - at), ", cell ")) << run.err;
  }
  EXPECT_EQ(lines, 2u) << run.err;

  // With -q, only the count line remains.
  run = Run({"--show", "notes", "-q", damaged});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "korvel-recover: 2 damaged records (run without -q to see where)\n");
}

}  // namespace
}  // namespace korvel
