// The real format-2.1 files: every table, index, view, trigger and row that
// their JSON lists must come back, also from damaged copies.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "core/text_codec.h"
#include "output/column_types.h"
#include "tests/format2/fixture_truth.h"
#include "tests/format2/format2_test_support.h"
#include "tests/support/test_database.h"

namespace korvel::testing::format2 {
namespace {

const char* const kFixtures[] = {"f2_contacts",  "f2_shop", "f2_overflow",
                                 "f2_many_rows", "f2_utf8", "f2_prefixed"};

// Linear search for an exact match. Callers use it on group item texts and on recovered statement
// lists, so spacing and case must match exactly.
bool Contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// The expected row as the record list shows it.
// The record list shows a text as it stands in the row's statement.
RecordRow ExpectedPreviewRow(const Json& row) {
  // JSON null becomes u"NULL". Any other value becomes its text with each single quote doubled, so
  // "it's" is expected as u"it''s".
  RecordRow out;
  for (const Json& v : row) {
    out.push_back(v.is_null() ? u"NULL" : DoubleSingleQuotes(Utf8ToUtf16(Text(v))));
  }
  return out;
}

// JSON null becomes "<null>", the text ValueText gives a Null value (the records tests show
// "<null>" for RecordValue::Kind::Null). Other values keep their plain text, with quotes not
// doubled.
std::vector<std::string> ExpectedSavedRow(const Json& row) {
  std::vector<std::string> out;
  for (const Json& v : row) out.push_back(v.is_null() ? "<null>" : Text(v));
  return out;
}

// Turns each typed value that save mode hands over into ValueText, so it compares directly with
// ExpectedSavedRow.
std::vector<std::string> SavedRow(const std::vector<RecordValue>& values) {
  std::vector<std::string> out;
  for (const RecordValue& v : values) out.push_back(ValueText(v));
  return out;
}

// Checks every table of the truth against a scanned file; `complete` false
// allows rows to be missing (a cut file), but every row found must be right.
void ExpectTables(Session& session, const Json& truth, bool complete) {
  for (const Json& table : truth.at("tables")) {
    SCOPED_TRACE(Text(table.at("name")));
    const int index = FindTable(session, Utf8ToUtf16(Text(table.at("name"))));
    ASSERT_GE(index, 0);
    // The descriptor's parts hold the root page, the column names and the integer-key marker, and
    // each is checked against the truth's entry.
    const TableDescriptorParts parts = TableParts(session, index);
    EXPECT_EQ(parts.rootPage, table.at("root_page").get<int64_t>());
    // ASSERT rather than EXPECT, because the loop below indexes the truth's columns by the
    // recovered count.
    ASSERT_EQ(parts.columnNames.size(), table.at("columns").size());
    for (size_t c = 0; c < parts.columnNames.size(); ++c) {
      EXPECT_EQ(Utf16ToUtf8(CleanName(parts.columnNames[c])), Text(table.at("columns")[c]));
    }
    // A null "ipk" in the truth means the table has no integer-key column and no marker is
    // checked. Otherwise the marker is 10 plus the column's index, so ipk 0 expects 11.
    if (!table.at("ipk").is_null()) {
      EXPECT_EQ(parts.keyColumnMarker, 10 + table.at("ipk").get<int>());
    }

    // Preview and save mode read the table separately. Both must give the same rows in the same
    // order.
    const std::vector<RecordRow> rows = Preview(session, index);
    const auto records = SaveModeRecords(session, index);
    const Json& expected = table.at("rows");
    // The counts are only required for an undamaged file. rowsInserted is the engine's count of
    // rows handed on, which must match as well.
    if (complete) {
      EXPECT_EQ(rows.size(), expected.size());
      EXPECT_EQ(records.size(), expected.size());
      EXPECT_EQ(session.engine().rowsInserted, expected.size());
    }
    // Rows come in row-number order, as the truth lists them.
    size_t e = 0;
    // e only moves forward, so each row found must sit at or after the previous match in the
    // truth. Rows missing from a cut file are skipped over, but a row out of order or unknown runs
    // e past the end and fails. The first column is taken as the row's id.
    for (size_t r = 0; r < rows.size() && r < records.size(); ++r) {
      const std::string id = SavedRow(records[r]).at(0);
      while (e < expected.size() && Text(expected[e][0]) != id) ++e;
      ASSERT_LT(e, expected.size()) << "row " << r << " (id " << id << ") is not expected here";
      // For a cut file only the order of the ids is checked.
      if (complete) {
        EXPECT_TRUE(rows[r] == ExpectedPreviewRow(expected[e])) << "preview row " << r;
        EXPECT_TRUE(SavedRow(records[r]) == ExpectedSavedRow(expected[e])) << "saved row " << r;
      }
    }
  }
}

void ExpectSchemaObjects(Session& session, const Json& truth) {
  const RecoveredModel& model = session.engine().model;
  const ScanSettings& s = session.host.settings;
  // Table items carry the name with one space on each side, so " t1 " is looked for as a whole
  // item.
  const auto tableItems = GroupTexts(session, s.tablesGroup);
  for (const Json& table : truth.at("tables")) {
    const std::string& name = Text(table.at("name"));
    EXPECT_TRUE(Contains(tableItems, " " + name + " ")) << name;
  }
  const auto indexItems = GroupTexts(session, s.indexesGroup);
  // Indexes, views and triggers must match the truth in number. Tables are only checked for
  // presence, since their count is checked by the caller.
  EXPECT_EQ(indexItems.size(), truth.at("indexes").size());
  for (const Json& index : truth.at("indexes")) {
    const std::string& sql = Text(index.at("sql"));
    // The recovered statement is compared with the truth's SQL without its last character.
    EXPECT_TRUE(Contains(model.indexStatements8, sql.substr(0, sql.size() - 1))) << sql;
    // An index item reads " name ON table". A view item reads " name", and a trigger item is the
    // bare name.
    const std::string item = " " + Text(index.at("name")) + " ON " + Text(index.at("tbl_name"));
    EXPECT_TRUE(Contains(indexItems, item)) << sql;
  }
  const auto viewItems = GroupTexts(session, s.viewsGroup);
  EXPECT_EQ(viewItems.size(), truth.at("views").size());
  for (const Json& view : truth.at("views")) {
    EXPECT_TRUE(Contains(model.viewStatements8, Text(view.at("sql"))));
    EXPECT_TRUE(Contains(viewItems, " " + Text(view.at("name"))));
  }
  const auto triggerItems = GroupTexts(session, s.triggersGroup);
  EXPECT_EQ(triggerItems.size(), truth.at("triggers").size());
  for (const Json& trigger : truth.at("triggers")) {
    EXPECT_TRUE(Contains(model.triggerStatements8, Text(trigger.at("sql"))));
    EXPECT_TRUE(Contains(triggerItems, Text(trigger.at("name"))));
  }
}

class Format2Fixture : public ::testing::TestWithParam<const char*> {};

// Checks the whole result of an undamaged scan: the outcome is Completed, there is one descriptor
// per truth table, and a "Table <name> is found" line appears for each. Then it runs the schema
// and row checks above.
TEST_P(Format2Fixture, EveryObjectAndRowIsRecovered) {
  const Json truth = ReadTruth(GetParam());
  auto session = ScanFile(FixtureFile(GetParam()));
  EXPECT_EQ(session->outcome, ScanOutcome::Completed);
  EXPECT_EQ(session->engine().model.tableDescriptors.size(), truth.at("tables").size());
  for (const Json& table : truth.at("tables")) {
    const std::u16string line = u"Table " + Utf8ToUtf16(Text(table.at("name"))) + u" is found";
    EXPECT_TRUE(std::find(session->host.lines.begin(), session->host.lines.end(), line) !=
                session->host.lines.end());
  }
  ExpectSchemaObjects(*session, truth);
  ExpectTables(*session, truth, true);
}

// Runs the full check once per name in kFixtures.
INSTANTIATE_TEST_SUITE_P(Files, Format2Fixture, ::testing::ValuesIn(kFixtures));

// Copy writes a copy of a fixture into the test's temporary directory, so the damage each test
// does never touches the fixture itself. dir lives as long as the test.
class Format2DamagedFixture : public ::testing::Test {
 protected:
  std::string Copy(const std::string& name) {
    const std::string path = dir.File(name + ".db");
    WriteBytes(path, ReadBytes(FixtureFile(name)));
    return path;
  }
  TempDir dir;
};

// 3001 bytes of a fixed pattern are put before the file. The header must be found at 3001, and
// every table and row must still come back unchanged, so page offsets are taken from the header's
// position.
TEST_F(Format2DamagedFixture, GarbagePrefixMovesNothing) {
  const std::string path = Copy("f2_shop");
  std::vector<uint8_t> prefix(3001);
  for (size_t i = 0; i < prefix.size(); ++i) prefix[i] = static_cast<uint8_t>(i * 37 + 11);
  Prepend(path, prefix);
  auto session = ScanFile(path);
  EXPECT_EQ(session->engine().headerPosition, 3001u);
  ExpectSchemaObjects(*session, ReadTruth("f2_shop"));
  ExpectTables(*session, ReadTruth("f2_shop"), true);
}

TEST_F(Format2DamagedFixture, DamagedFirstLettersOfViewAndTrigger) {
  const std::string path = Copy("f2_shop");
  // Overwrites the first letter of each statement. Both statements must still be found and kept
  // with the damaged letter, and the groups must still list their names.
  PatchText(path, static_cast<uint64_t>(FindInFile(path, "CREATE VIEW")), "%");
  PatchText(path, static_cast<uint64_t>(FindInFile(path, "CREATE TRIGGER")), "&");
  auto session = ScanFile(path);
  const RecoveredModel& model = session->engine().model;
  ASSERT_EQ(model.viewStatements8.size(), 1u);
  EXPECT_EQ(model.viewStatements8[0].substr(0, 12), "%REATE VIEW ");
  ASSERT_EQ(model.triggerStatements8.size(), 1u);
  EXPECT_EQ(model.triggerStatements8[0].substr(0, 15), "&REATE TRIGGER ");
  EXPECT_EQ(GroupTexts(*session, session->host.settings.viewsGroup),
            (std::vector<std::string>{" v_big_orders"}));
  EXPECT_EQ(GroupTexts(*session, session->host.settings.triggersGroup),
            (std::vector<std::string>{"trg_count"}));
}

// Three cut lengths: half, half plus 511, and one byte short. Each scan must still find the one
// table and give between 1 and 1500 rows. ExpectTables runs with complete false, so each row found
// must be in truth order.
TEST_F(Format2DamagedFixture, TruncatedFileKeepsTheRowsItStillHolds) {
  const std::string path = Copy("f2_many_rows");
  const uint64_t length = ReadBytes(path).size();
  for (uint64_t cut : {length / 2, length / 2 + 511, length - 1}) {
    Truncate(path, cut);
    auto session = ScanFile(path);
    ASSERT_EQ(session->engine().model.tableDescriptors.size(), 1u);
    const size_t found = Preview(*session, 0).size();
    EXPECT_GT(found, 0u) << cut;
    EXPECT_LE(found, 1500u) << cut;
    ExpectTables(*session, ReadTruth("f2_many_rows"), false);
  }
}

TEST_F(Format2DamagedFixture, ZeroedOverflowPageDamagesOnlyItsRecord) {
  const std::string path = Copy("f2_overflow");
  // The first cell of the table's root page (page 3) starts a chain; zero
  // the chain's first page.
  std::vector<uint8_t> bytes = ReadBytes(path);
  // The root is page 3, which starts at (3 - 1) * 1024 = 2048. Bytes 4 and 5 of the page hold the
  // first cell's offset, little-endian.
  const size_t cell = 2048 + (bytes[2048 + 4] | (bytes[2048 + 5] << 8));
  // The link to the overflow chain follows the cell's 12-byte header and its 236 bytes of local
  // data.
  const size_t link = cell + 12 + 236;
  const uint32_t overflow = bytes[link] | (bytes[link + 1] << 8) | (bytes[link + 2] << 16) |
                            (static_cast<uint32_t>(bytes[link + 3]) << 24);
  // The chain's first page must lie past the root page 3, or zeroing it would damage the tree
  // itself.
  ASSERT_GT(overflow, 3u);
  std::memset(bytes.data() + (overflow - 1) * 1024, 0, 1024);
  WriteBytes(path, bytes);

  auto session = ScanFile(path);
  const Json truth = ReadTruth("f2_overflow");
  const Json& expected = truth.at("tables")[0].at("rows");
  const auto records = SaveModeRecords(*session, 0);
  // Zeroing the page must lose no row, only the values of the one record whose chain starts there.
  ASSERT_EQ(records.size(), expected.size());
  size_t intact = 0;
  for (size_t r = 0; r < records.size(); ++r) {
    if (SavedRow(records[r]) == ExpectedSavedRow(expected[r])) ++intact;
  }
  EXPECT_EQ(intact, expected.size() - 1);
}

}  // namespace
}  // namespace korvel::testing::format2
