// Damage met by the format-3 record walk is reported with its page, its
// cell and its table, and the walk reads on.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/format3_layout.h"
#include "tests/support/format3_recovery.h"
#include "tests/support/test_database.h"

namespace korvel::testing {
namespace {

constexpr uint32_t kPageSize = 1024;
constexpr int kRows = 6;

std::string LongText(int row) {
  std::string text = "Rec" + std::to_string(row) + "start";
  while (text.size() < 3000) text.push_back(static_cast<char>('a' + text.size() % 26));
  return text;
}

// Six rows whose 3000-byte texts spill over onto overflow pages, so that
// every leaf page holds one or two of them.
class RecordDamageReport : public ::testing::Test {
 protected:
  void SetUp() override {
    path = dir.File("notes.db");
    std::string sql = "BEGIN; CREATE TABLE notes(id INTEGER PRIMARY KEY, v TEXT);";
    for (int row = 1; row <= kRows; ++row) {
      sql += "INSERT INTO notes VALUES(" + std::to_string(row) + ",'" + LongText(row) + "');";
    }
    MakeDatabase(path, sql + "COMMIT;", kPageSize);
  }

  struct Place {
    uint64_t page = 0;
    int64_t cell = -1;
    int64_t overflowPointerAt = 0;  // file offset of the first overflow page number
  };

  // Where the record of a row lies: its leaf page, its place in the page's
  // cell pointer array, and its first overflow page number.
  Place PlaceOf(int row) {
    const int64_t textAt = FindInFile(path, "Rec" + std::to_string(row) + "start");
    EXPECT_GT(textAt, 0);
    // Record header: size, NULL for the key, a 2-byte text type; before it
    // the 2-byte payload length and the 1-byte rowid.
    const int64_t recordAt = textAt - 4;
    const int64_t cellAt = recordAt - 3;
    Place place;
    place.page = static_cast<uint64_t>(cellAt / kPageSize) + 1;
    place.overflowPointerAt =
        recordAt + static_cast<int64_t>(format3::LocalPayloadSize(3004, kPageSize));
    const std::vector<uint8_t> bytes = ReadBytes(path);
    const uint8_t* page = bytes.data() + (place.page - 1) * kPageSize;
    const uint16_t cells = format3::Be16(page + format3::kCellCountOffset);
    for (uint16_t i = 0; i < cells; ++i) {
      const uint16_t offset = format3::Be16(page + format3::kLeafPageHeaderSize + 2 * i);
      if (offset == cellAt % kPageSize) place.cell = i;
    }
    EXPECT_GE(place.cell, 0) << "row " << row;
    return place;
  }

  void Patch32(int64_t at, uint32_t v) {
    PatchBytes(path, at,
               {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
  }

  TempDir dir;
  std::string path;
};

TEST_F(RecordDamageReport, SoundTableReportsNothing) {
  Format3Recovery r(path);
  EXPECT_EQ(r.Preview(u"notes").size(), static_cast<size_t>(kRows));
  EXPECT_TRUE(r.host.damage.empty());
}

TEST_F(RecordDamageReport, EachDamagedRecordNamesItsPageAndCell) {
  const Place second = PlaceOf(2);
  const Place fifth = PlaceOf(5);
  Patch32(second.overflowPointerAt, 0);
  Patch32(fifth.overflowPointerAt, 0x7FFFFFFF);
  Format3Recovery r(path);
  const auto rows = r.Preview(u"notes");
  // The walk read on: every row is there, the damaged ones cut short.
  ASSERT_EQ(rows.size(), static_cast<size_t>(kRows));
  EXPECT_EQ(rows[5][1], LongText(6));
  EXPECT_LT(rows[1][1].size(), LongText(2).size());

  ASSERT_EQ(r.host.damage.size(), 2u);
  const Place places[] = {second, fifth};
  for (size_t i = 0; i < 2; ++i) {
    const DamageReport& d = r.host.damage[i];
    EXPECT_EQ(d.kind, DamageKind::OverflowPointer);
    EXPECT_EQ(d.page, places[i].page);
    EXPECT_EQ(d.cell, places[i].cell);
    EXPECT_EQ(U8(d.table), "notes");
    EXPECT_EQ(U8(d.message), "Corruption in file Cell content area");
  }
  EXPECT_EQ(U8(DamageLine(r.host.damage[0])),
            "Corruption in file Cell content area: table notes, page " +
                std::to_string(second.page) + ", cell " + std::to_string(second.cell));
}

TEST_F(RecordDamageReport, BrokenChainIsAnErrorInReadingAtItsCell) {
  const Place third = PlaceOf(3);
  const std::vector<uint8_t> bytes = ReadBytes(path);
  const uint32_t firstOverflow = format3::Be32(bytes.data() + third.overflowPointerAt);
  // The first overflow page names a page far beyond the file as the next.
  Patch32((firstOverflow - 1) * int64_t{kPageSize}, 0x7FFFFFFF);
  Format3Recovery r(path);
  EXPECT_EQ(r.Preview(u"notes").size(), static_cast<size_t>(kRows));
  ASSERT_EQ(r.host.damage.size(), 1u);
  EXPECT_EQ(r.host.damage[0].kind, DamageKind::OverflowChainBroken);
  EXPECT_EQ(U8(r.host.damage[0].message), "Error in reading");
  EXPECT_EQ(r.host.damage[0].page, third.page);
  EXPECT_EQ(r.host.damage[0].cell, third.cell);
}

TEST_F(RecordDamageReport, UnreadableCellIsReportedWithoutAMessageBox) {
  const Place fourth = PlaceOf(4);
  // The cell pointer now points past the page's end.
  const int64_t pointerAt = static_cast<int64_t>((fourth.page - 1) * kPageSize) +
                            format3::kLeafPageHeaderSize + 2 * fourth.cell;
  PatchBytes(path, pointerAt, {0xFF, 0xF0});
  Format3Recovery r(path);
  r.host.messages.clear();
  EXPECT_EQ(r.Preview(u"notes").size(), static_cast<size_t>(kRows - 1));
  ASSERT_EQ(r.host.damage.size(), 1u);
  EXPECT_EQ(r.host.damage[0].kind, DamageKind::UnreadableCell);
  EXPECT_EQ(r.host.damage[0].page, fourth.page);
  EXPECT_EQ(r.host.damage[0].cell, fourth.cell);
  EXPECT_TRUE(r.host.messages.empty());
}

}  // namespace
}  // namespace korvel::testing
