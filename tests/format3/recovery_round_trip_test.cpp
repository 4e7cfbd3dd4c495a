// The whole format-3 recovery on healthy databases: detection, scan, every
// object checked, save. The repaired database must hold exactly the rows of
// the original, value by value, whatever the value kind or text encoding,
// also when the database starts after a prefix of other bytes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/repaired_writer.h"
#include "tests/support/format3_recovery.h"
#include "tests/support/recording_host.h"
#include "tests/support/test_database.h"
#include "tests/support/typed_rows.h"

namespace korvel {
namespace {

using testing::ReadCells;

using Recovery = testing::Format3Recovery;

const char* const kEveryKind =
    "CREATE TABLE t(id INTEGER PRIMARY KEY, a, r REAL, s TEXT, b BLOB);"
    "CREATE TABLE plain(x INTEGER, y TEXT);"
    "CREATE INDEX plain_y ON plain(y);"
    "BEGIN;"
    "INSERT INTO t VALUES(1, 0, 0.1, 'zero', x'00');"
    "INSERT INTO t VALUES(2, -1, -2.5e-300, 'O''Brien', x'ff00ff');"
    "INSERT INTO t VALUES(3, 8388607, 1e300, 'h\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80', NULL);"
    "INSERT INTO t VALUES(4, -8388609, 2.0, '', x'');"
    "INSERT INTO t VALUES(5, 140737488355328, NULL, NULL, randomblob(5000));"
    "INSERT INTO t VALUES(6, -9223372036854775808, 3.5, printf('%.9000c', 'q'), NULL);"
    "INSERT INTO t VALUES(7, 9223372036854775807, -0.0, 'tail', randomblob(1));"
    "INSERT INTO t VALUES(8, 1.25, 7, 12, 'text in a blob column');"
    "INSERT INTO t VALUES(-40, x'0102', 'x', 3.75, 99);"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2500)"
    " INSERT INTO plain SELECT i * 7919, 'row ' || i FROM n;"
    "COMMIT;";

// Each case gives the text encoding name passed to MakeDatabase, the page size in bytes, and
// whether the file handed to recovery starts with other bytes before the database.
class RecoveryRoundTripTest : public ::testing::TestWithParam<std::tuple<const char*, int, bool>> {
};

// Each case checks the data, the index list and the integrity of the repaired database against the
// original.
TEST_P(RecoveryRoundTripTest, RepairedDatabaseHoldsTheOriginalRows) {
  const auto [encoding, pageSize, prefixed] = GetParam();
  testing::TempDir dir;
  const std::string original = dir.File("orig.db");
  testing::MakeDatabase(original, kEveryKind, pageSize, encoding);
  std::string input = original;
  // The prefixed copy starts with 777 bytes of 0x5A, so recovery has to find the database after
  // them. The expected rows still come from the unprefixed original.
  if (prefixed) {
    input = dir.File("prefixed.bin");
    testing::WriteBytes(input, testing::ReadBytes(original));
    testing::Prepend(input, std::vector<uint8_t>(777, 0x5A));
  }
  Recovery recovery(input);
  ASSERT_TRUE(ScanReachedItsEnd(recovery.outcome));
  recovery.host.messages.clear();  // the scan's completion message
  ASSERT_TRUE(recovery.Save());
  // The repaired path is derived from the file given to recovery, so a prefixed run reads the
  // repair of the prefixed copy.
  const std::string repaired = MakeRepairedPath(input);
  for (const char* table : {"t", "plain"}) {
    SCOPED_TRACE(table);
    // Rows are compared in rowid order, so the check does not depend on how the repaired database
    // lays out its pages.
    const std::string query = std::string("SELECT * FROM ") + table + " ORDER BY rowid";
    const auto expected = ReadCells(original, query);
    const auto actual = ReadCells(repaired, query);
    // The sizes are checked first, so the loop below never indexes past the end of actual. Each
    // mismatch names its row.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(actual[i], expected[i]) << "row " << i;
  }
  // Since the completion message was cleared before saving, this shows that the save and the reads
  // after it added no messages.
  EXPECT_TRUE(recovery.host.messages.empty());
  // Exactly one index is listed, the one kEveryKind declares.
  EXPECT_EQ(testing::QueryRows(repaired, "SELECT name FROM sqlite_master WHERE type='index'"),
            (std::vector<std::vector<std::string>>{{"plain_y"}}));
  EXPECT_EQ(testing::QueryRows(repaired, "PRAGMA integrity_check")[0][0], "ok");
}

// There are seven combinations. Only the UTF-8 1024-byte and UTF-16be 512-byte cases use a prefix,
// and UTF-16be appears only with 4096 and 512.
INSTANTIATE_TEST_SUITE_P(EncodingsAndPages, RecoveryRoundTripTest,
                         ::testing::Values(std::make_tuple("UTF-8", 4096, false),
                                           std::make_tuple("UTF-16le", 4096, false),
                                           std::make_tuple("UTF-8", 512, false),
                                           std::make_tuple("UTF-16le", 1024, false),
                                           std::make_tuple("UTF-8", 1024, true),
                                           std::make_tuple("UTF-16be", 4096, false),
                                           std::make_tuple("UTF-16be", 512, true)));

}  // namespace
}  // namespace korvel
