// Databases whose texts are UTF-16 big-endian (text encoding 3): the scan
// finds their statements, the preview shows their values and the save
// writes them exactly, whether the encoding comes from the header or from a
// UTF-16 choice; texts with an odd byte count keep their whole units.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/text_codec.h"
#include "output/repaired_writer.h"
#include "tests/support/format3_recovery.h"
#include "tests/support/test_database.h"
#include "tests/support/typed_rows.h"

namespace korvel {
namespace {

using testing::Format3Recovery;
using testing::ReadCells;
using testing::U8;

// The database is created with the "UTF-16be" encoding, so every text is stored as big-endian
// units. The rows hold an escaped quote and characters of two, three and four UTF-8 bytes (the
// last needing a surrogate pair in UTF-16). They also hold an empty text, a text of more than 6000
// bytes that cannot fit a 1024-byte page and so must continue in overflow pages, a 4000-byte
// random blob, and texts stored in the untyped column n and the BLOB column b.
const char* const kBigEndianDatabase =
    "CREATE TABLE t(id INTEGER PRIMARY KEY, s TEXT, n, r REAL, b BLOB);"
    "CREATE TABLE [caf\xC3\xA9 \xE2\x82\xAC](x TEXT);"
    "CREATE INDEX t_s ON t(s);"
    "CREATE VIEW v AS SELECT s FROM t WHERE id > 1;"
    "CREATE TRIGGER g AFTER INSERT ON t BEGIN SELECT 1; END;"
    "BEGIN;"
    "INSERT INTO t VALUES(1, 'plain', 0, 0.1, x'00');"
    "INSERT INTO t VALUES(2, 'O''Brien', -1, -2.5e-300, NULL);"
    "INSERT INTO t VALUES(3, 'h\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xE4\xB8\xAD', 8388607, "
    "1e300, "
    "x'ff00ff');"
    "INSERT INTO t VALUES(4, '', 9223372036854775807, 2.25, x'');"
    "INSERT INTO t VALUES(5, printf('%.3000c', 'q') || '\xE2\x82\xAC', NULL, NULL, "
    "randomblob(4000));"
    "INSERT INTO t VALUES(6, NULL, 'text in n', 7.5, 'text in b');"
    "INSERT INTO [caf\xC3\xA9 \xE2\x82\xAC] VALUES('\xF0\x9F\x98\x80');"
    "COMMIT;";

// One way of setting the scan's encoding choice: name becomes the instantiated test's suffix, and
// adjust edits the ScanRequest before the scan.
struct ChoiceCase {
  const char* name;
  // Left empty in the headerDecides case, so only the file's header sets the encoding there.
  std::function<void(ScanRequest&)> adjust;
};

class BigEndianRecovery : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(BigEndianRecovery, PreviewShowsAndSaveWritesEveryValueExactly) {
  testing::TempDir dir;
  const std::string path = dir.File("be.db");
  testing::MakeDatabase(path, kBigEndianDatabase, 1024, "UTF-16be");
  // Bytes 56 to 59 of the SQLite header hold the text encoding as a big-endian integer, so byte 59
  // is its low byte; 3 means UTF-16be, which proves the file really has that encoding before
  // anything is scanned.
  ASSERT_EQ(testing::ReadBytes(path)[59], 3);
  Format3Recovery recovery(path, GetParam().adjust);
  ASSERT_EQ(recovery.outcome, ScanOutcome::Completed);

  // Everything after the scan reads the file as UTF-16.
  EXPECT_TRUE(recovery.engine().file.utf16Chosen);
  // Even in the bothChosen case, where the request sets utf8Chosen, the engine must end with UTF-8
  // off.
  EXPECT_FALSE(recovery.engine().file.utf8Chosen);
  EXPECT_TRUE(recovery.database.result.utf16Chosen);
  // The model keeps statements as UTF-16 strings; U8 turns them back to UTF-8 so they can be
  // compared with the literals, which lack the closing semicolon.
  const RecoveredModel& m = recovery.engine().model;
  ASSERT_EQ(m.viewStatements16.size(), 1u);
  EXPECT_EQ(U8(m.viewStatements16[0]), "CREATE VIEW v AS SELECT s FROM t WHERE id > 1");
  ASSERT_EQ(m.triggerStatements16.size(), 1u);
  EXPECT_EQ(U8(m.triggerStatements16[0]), "CREATE TRIGGER g AFTER INSERT ON t BEGIN SELECT 1; END");
  // Index 1 is the second table statement, whose bracketed name holds é and €, so non-ASCII text
  // must survive big-endian decoding.
  EXPECT_EQ(U8(m.tableStatements16.at(1)), "CREATE TABLE [caf\xC3\xA9 \xE2\x82\xAC](x TEXT");

  // Cleared here so that the two emptiness checks below see only what the previews and the save
  // add.
  recovery.host.messages.clear();
  // ShownRows asks the library itself for the rows, so each value of the preview, REALs and blobs
  // included, must match the library's own rendering.
  EXPECT_EQ(recovery.Preview(u"t"), testing::ShownRows(path, "SELECT * FROM t ORDER BY id"));
  EXPECT_EQ(recovery.Preview(u"[caf\u00E9 \u20AC]"),
            (std::vector<std::vector<std::string>>{{"\xF0\x9F\x98\x80"}}));
  EXPECT_TRUE(recovery.host.messages.empty());

  // Save writes the repaired copy to the path MakeRepairedPath gives for the input.
  ASSERT_TRUE(recovery.Save());
  EXPECT_TRUE(recovery.host.messages.empty());
  const std::string repaired = MakeRepairedPath(path);
  // The schema query compares type, name, table and statement of every object, so the view,
  // trigger and index must come back too.
  for (const char* query :
       {"SELECT * FROM t ORDER BY id", "SELECT * FROM [caf\xC3\xA9 \xE2\x82\xAC]",
        "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name"}) {
    SCOPED_TRACE(query);
    EXPECT_EQ(ReadCells(repaired, query), ReadCells(path, query));
  }
  // The integrity check answers a single row "ok" when the repaired file is well formed.
  EXPECT_EQ(testing::QueryRows(repaired, "PRAGMA integrity_check")[0][0], "ok");
}

// The test runs once per choice, and the lambda below names each run after its ChoiceCase.
INSTANTIATE_TEST_SUITE_P(Choices, BigEndianRecovery,
                         ::testing::Values(ChoiceCase{"headerDecides", {}},
                                           ChoiceCase{"utf16Chosen",
                                                      [](ScanRequest& s) {
                                                        // Only UTF-16 is chosen, agreeing with the header.
                                                        s.utf8Chosen = false;
                                                        s.utf16Chosen = true;
                                                      }},
                                           ChoiceCase{"bothChosen",
                                                      [](ScanRequest& s) {
                                                        // Both encodings are chosen; the test above expects
                                                        // UTF-16 to win.
                                                        s.utf8Chosen = true;
                                                        s.utf16Chosen = true;
                                                      }}),
                         [](const ::testing::TestParamInfo<ChoiceCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(BigEndianTexts, AnOddByteCountKeepsTheWholeUnits) {
  testing::TempDir dir;
  const std::string path = dir.File("odd.db");
  testing::MakeDatabase(path,
                        "CREATE TABLE t(id INTEGER PRIMARY KEY, s TEXT);"
                        "INSERT INTO t VALUES(1, 'ab');",
                        1024, "UTF-16be");
  // Record header: size 3, NULL for the key, text of 4 bytes (serial type
  // 21); then 00 61 00 62. The serial type becomes 19: a text of 3 bytes.
  const std::string record("\x03\x00\x15\x00\x61\x00\x62", 7);
  const int64_t at = testing::FindInFile(path, record);
  ASSERT_GE(at, 0);
  // Offset at + 2 skips the header-size byte and the NULL key's byte. Text serial types are odd
  // and at least 13, with (N - 13) / 2 bytes: (21 - 13) / 2 = 4 before the patch and (19 - 13) / 2
  // = 3 after it.
  testing::PatchBytes(path, at + 2, {0x13});

  Format3Recovery recovery(path);
  // The three bytes 00 61 00 hold one whole unit, 0x0061 ('a'), and half of the next unit; only
  // the whole unit is shown.
  EXPECT_EQ(recovery.Preview(u"t"), (std::vector<std::vector<std::string>>{{"1", "a"}}));
  ASSERT_TRUE(recovery.Save());
  // length(s) of 1 shows that the saved text holds just the whole unit and not the stray byte.
  EXPECT_EQ(testing::QueryRows(MakeRepairedPath(path), "SELECT id, s, length(s) FROM t"),
            (std::vector<std::vector<std::string>>{{"1", "a", "1"}}));
}

}  // namespace
}  // namespace korvel
