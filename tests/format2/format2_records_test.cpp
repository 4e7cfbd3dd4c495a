// The rows of hand-made format-2.1 tables: preview, save mode, long values
// and damaged b-trees and overflow chains.

#include <gtest/gtest.h>

#include <algorithm>

#include "core/text_codec.h"
#include "tests/format2/format2_builder.h"
#include "tests/format2/format2_test_support.h"
#include "tests/support/test_database.h"

namespace korvel::testing::format2 {
namespace {

// id is an INTEGER PRIMARY KEY, so its value comes from the row number. That is why rows are built
// with an empty first value.
constexpr char kTable[] = "CREATE TABLE t1 (id INTEGER PRIMARY KEY, name TEXT, note TEXT)";

std::vector<std::string> Texts(const std::vector<RecordValue>& values) {
  std::vector<std::string> out;
  for (const RecordValue& v : values) out.push_back(ValueText(v));
  return out;
}

// Exact match of a whole host line, after converting the UTF-8 text to UTF-16.
bool HasLine(const std::vector<std::u16string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), Utf8ToUtf16(line)) != lines.end();
}

// True if any line begins with start; rfind at position 0 only matches a prefix.
bool HasLineStartingWith(const std::vector<std::u16string>& lines, const std::string& start) {
  const std::u16string wide = Utf8ToUtf16(start);
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::u16string& l) { return l.rfind(wide, 0) == 0; });
}

// Each test fills file, then Scan saves it to path and scans that copy. Tests that change file
// afterwards call Scan again to see the change.
class Format2Records : public ::testing::Test {
 protected:
  std::unique_ptr<Session> Scan() {
    file.Save(path);
    return ScanFile(path);
  }
  TempDir dir;
  std::string path = dir.File("rows.db");
  Format2File file;
};

TEST_F(Format2Records, PreviewShowsRowsInFileOrderWithKeyAndNullTexts) {
  file.AddTable("t1", kTable,
                {{1, {{}, "first", "it's"}}, {2, {{}, "second", {}}}, {3, {{}, "", "third"}}});
  auto s = Scan();
  const std::vector<RecordRow> rows = Preview(*s, 0);
  // The record list shows a text as it stands in the record's statement.
  EXPECT_EQ(rows,
            (std::vector<RecordRow>{
                {u"1", u"first", u"it''s"}, {u"2", u"second", u"NULL"}, {u"3", u"", u"third"}}));
  // The line text is checked exactly as the engine writes it. The progress range is the row count,
  // and each row reports its position, so three rows give positions 1, 2 and 3.
  EXPECT_TRUE(HasLine(s->host.lines, "Table t1have3 entry"));
  EXPECT_EQ(s->host.progressRanges.back(), 3u);
  EXPECT_EQ(s->host.progressPositions, (std::vector<uint64_t>{1, 2, 3}));
  // The first page a table gets is page 3 (as BuildThreeLevelTable's note shows), so 3 is t1's
  // root.
  EXPECT_EQ(s->engine().CountTableRows(path, 3), 3u);
}

// Save mode gives each value with its kind. It counts the rows in rowsInserted but leaves
// host.rows empty and writes no "Table t1have" line.
TEST_F(Format2Records, SaveModeHandsTypedValuesToTheWriterAndKeepsNoRows) {
  file.AddTable("t1", kTable,
                {{1, {{}, "O'Brien", {}}}, {70000, {{}, "big", "x"}}, {-5, {{}, {}, {}}}});
  auto s = Scan();
  const auto records = SaveModeRecords(*s, 0);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0][0].kind, RecordValue::Kind::Integer);
  EXPECT_EQ(records[0][1].kind, RecordValue::Kind::Text);
  // The last value NULL: the record ends with a NULL, not an empty text.
  EXPECT_EQ(records[0][2].kind, RecordValue::Kind::Null);
  EXPECT_EQ(Texts(records[0]), (std::vector<std::string>{"1", "O'Brien", "<null>"}));
  // The whole row number, not its low 16 bits.
  EXPECT_EQ(Texts(records[1]), (std::vector<std::string>{"70000", "big", "x"}));
  // Row number -5 with all values null: the id is still the row number, and both texts are Null.
  EXPECT_EQ(Texts(records[2]), (std::vector<std::string>{"-5", "<null>", "<null>"}));
  EXPECT_EQ(s->engine().rowsInserted, 3u);
  EXPECT_TRUE(s->host.rows.empty());
  EXPECT_FALSE(HasLineStartingWith(s->host.lines, "Table t1have"));
}

TEST_F(Format2Records, TableLevelPrimaryKeyOnAnIntegerColumnGivesTheRowNumber) {
  // The key is declared at table level, not on the column. The id still comes from the row number,
  // as 70001 shows, although the stored first value is empty.
  file.AddTable("t", "CREATE TABLE t (id INTEGER, v TEXT, PRIMARY KEY (id))",
                {{7, {{}, "seven"}}, {70001, {{}, {}}}});
  auto s = Scan();
  EXPECT_EQ(Preview(*s, 0), (std::vector<RecordRow>{{u"7", u"seven"}, {u"70001", u"NULL"}}));
  const auto records = SaveModeRecords(*s, 0);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1][0].kind, RecordValue::Kind::Integer);
  EXPECT_EQ(records[1][0].integer, 70001);
}

TEST_F(Format2Records, OneColumnTableWithANullValue) {
  file.AddTable("t", "CREATE TABLE t (a TEXT)", {{1, {{}}}});
  auto s = Scan();
  const auto records = SaveModeRecords(*s, 0);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(Texts(records[0]), (std::vector<std::string>{"<null>"}));
}

TEST_F(Format2Records, RowNumberAbove65535ShowsWhole) {
  // 0x7fffffff is the largest signed 32-bit row number and must show as 2147483647.
  file.AddTable("t1", kTable, {{70000, {{}, "a", "b"}}, {0x7fffffff, {{}, "c", "d"}}});
  auto s = Scan();
  EXPECT_EQ(Preview(*s, 0),
            (std::vector<RecordRow>{{u"70000", u"a", u"b"}, {u"2147483647", u"c", u"d"}}));
}

class Format2DataLength : public ::testing::TestWithParam<size_t> {};

TEST_P(Format2DataLength, ValueIsReadWholeFromTheCellAndItsOverflowPages) {
  TempDir dir;
  Format2File file;
  const std::string record = RecordOfLength(GetParam());
  const uint32_t root = file.NewPage();
  file.SetTreePage(root, {{0, 1, record}});
  const size_t overflowPages = file.overflowPages[0].size();
  // Up to 232 record bytes stay in the cell, and the rest fills 1020-byte overflow pages. For 5000
  // bytes: (5000 - 232 + 1019) / 1020 = 5 pages. For 1252: 1 page. For 1253: 2 pages.
  EXPECT_EQ(overflowPages, GetParam() <= 232 ? 0u : (GetParam() - 232 + 1019) / 1020);
  file.AddMasterRecord("table", "t", "t", root, "CREATE TABLE t (a TEXT)");
  file.Save(dir.File("len.db"));
  auto s = ScanFile(dir.File("len.db"));
  const auto rows = Preview(*s, 0);
  ASSERT_EQ(rows.size(), 1u);
  // The expected value is the record without its first 2 * width bytes and its last byte. width
  // grows with the length: length 300 gives width 2, so 300 - 4 - 1 = 295 bytes starting at byte
  // 4.
  const size_t width = GetParam() < 256 ? 1 : (GetParam() < 65536 ? 2 : 3);
  const std::string expected = record.substr(2 * width, GetParam() - 2 * width - 1);
  const std::string got = Utf16ToUtf8(rows[0][0]);
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
  // A value read whole, however many pages it spans, must not be reported as damage.
  EXPECT_FALSE(HasLineStartingWith(s->host.lines, "Table t: damaged"));
}

// The lengths straddle each boundary the test above depends on: 232/233 (first overflow page), 255
// (last length with width 1), 1252/1253 (one or two overflow pages) and 70000 (width 3).
INSTANTIATE_TEST_SUITE_P(Lengths, Format2DataLength,
                         ::testing::Values(20, 232, 233, 238, 239, 240, 255, 1252, 1253, 5000,
                                           70000));

// A table of three levels whose interior cells hold rows too:
//   root 3: cells 40 (left 4), 80 (left 5), right 6
//   page 4: cells 10 (left 7), 20, 30; page 7: cells 1, 2
void BuildThreeLevelTable(Format2File& file, uint32_t& root) {
  root = file.NewPage();  // 3
  // The next four pages are 4, 5, 6 and 7, in the order they are created, matching the layout
  // above.
  const uint32_t p4 = file.NewPage(), p5 = file.NewPage(), p6 = file.NewPage(), p7 = file.NewPage();
  // Each row has an empty first value, since the id is the row number, and the text "r" plus that
  // number.
  auto row = [](int32_t n) { return EncodeRecord({{}, "r" + std::to_string(n)}); };
  file.SetTreePage(p7, {{0, 1, row(1)}, {0, 2, row(2)}});
  file.SetTreePage(p4, {{p7, 10, row(10)}, {0, 20, row(20)}, {0, 30, row(30)}});
  file.SetTreePage(p5, {{0, 50, row(50)}});
  file.SetTreePage(p6, {{0, 90, row(90)}, {0, 95, row(95)}});
  // p6 is the root's right child, read after the root's last cell.
  file.SetTreePage(root, {{p4, 40, row(40)}, {p5, 80, row(80)}}, p6);
  file.AddMasterRecord("table", "t", "t", root, "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)");
}

std::vector<std::string> FirstColumn(const std::vector<RecordRow>& rows) {
  std::vector<std::string> out;
  for (const RecordRow& r : rows) out.push_back(Utf16ToUtf8(r.at(0)));
  return out;
}

TEST_F(Format2Records, TreeOfThreeLevelsIsReadInKeyOrder) {
  uint32_t root = 0;
  BuildThreeLevelTable(file, root);
  auto s = Scan();
  // The order is each cell's left subtree, then the cell's own row, then the right child: page 7
  // (1, 2), 10, 20, 30, 40, page 5 (50), 80, then page 6 (90, 95).
  EXPECT_EQ(FirstColumn(Preview(*s, 0)),
            (std::vector<std::string>{"1", "2", "10", "20", "30", "40", "50", "80", "90", "95"}));
  EXPECT_EQ(s->engine().CountTableRows(path, root), 10u);
}

TEST_F(Format2Records, StopEndsThePreviewAfterTheCurrentRow) {
  uint32_t root = 0;
  BuildThreeLevelTable(file, root);
  auto s = Scan();
  // Stopping after three rows must leave exactly three preview rows. The last progress position
  // reported is still 10, the table's row count.
  s->host.stopAfterRows = 3;
  EXPECT_EQ(Preview(*s, 0).size(), 3u);
  EXPECT_EQ(s->host.progressPositions.back(), 10u);
}

TEST(Format2ByteOrder, FileWrittenOnABigEndianMachineReadsTheSame) {
  TempDir dir;
  for (bool bigEndian : {false, true}) {
    // The same tree and a 3000-byte value on overflow pages, built once in each byte order. Both
    // scans must give the same rows.
    Format2File file(bigEndian);
    uint32_t root = 0;
    BuildThreeLevelTable(file, root);
    const uint32_t second = file.NewPage();
    file.SetTreePage(second, {{0, 1, EncodeRecord({{}, std::string(3000, 'q')})}});
    file.AddMasterRecord("table", "long", "long", second,
                         "CREATE TABLE long (id INTEGER PRIMARY KEY, v TEXT)");
    const std::string path = dir.File(bigEndian ? "be.db" : "le.db");
    file.Save(path);
    auto s = ScanFile(path);
    ASSERT_EQ(s->engine().model.tableDescriptors.size(), 2u) << bigEndian;
    EXPECT_EQ(FirstColumn(Preview(*s, 0)),
              (std::vector<std::string>{"1", "2", "10", "20", "30", "40", "50", "80", "90", "95"}));
    const auto rows = Preview(*s, 1);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][1].size(), 3000u);
    // Page numbers start at 1, so the root's entry is at root - 1. Its first cell sits at offset
    // 8, right after the page header, in either byte order.
    EXPECT_EQ(s->engine().model.pageTable2[root - 1].firstCell, 8);
  }
}

TEST_F(Format2Records, ChildrenPointingBackOrOutsideTheFileAreSkippedOnce) {
  const uint32_t root = file.NewPage();   // 3
  const uint32_t child = file.NewPage();  // 4
  auto row = [](int32_t n) { return EncodeRecord({{}, "r" + std::to_string(n)}); };
  // The child's cells point back at the root, at the child itself and
  // beyond the end of the file; the root's right child is page 1.
  file.SetTreePage(child, {{root, 1, row(1)}, {child, 2, row(2)}, {5000, 3, row(3)}}, root);
  file.SetTreePage(root, {{child, 10, row(10)}, {0xffffffff, 11, row(11)}}, 1);
  file.AddMasterRecord("table", "t", "t", root, "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)");
  auto s = Scan();
  // Each page is walked once. Cells whose left child is the root, the page itself, page 5000 or
  // 0xffffffff still give their own rows. The bad children and the right child page 1 are skipped,
  // giving 1, 2, 3, 10, 11 and one damage line.
  EXPECT_EQ(FirstColumn(Preview(*s, 0)), (std::vector<std::string>{"1", "2", "3", "10", "11"}));
  EXPECT_TRUE(HasLineStartingWith(s->host.lines, "Table t: damaged"));
  EXPECT_EQ(s->engine().CountTableRows(path, root), 5u);
}

TEST_F(Format2Records, RootPagesOutsideTheFileGiveNoRows) {
  file.AddTable("t", "CREATE TABLE t (a TEXT)", {{1, {"x"}}});
  auto s = Scan();
  // None of these is a table page of this file. Each load starts from a cleared row list and
  // progress counter, so a stray row from an earlier root cannot pass.
  for (int64_t root : std::vector<int64_t>{0, 1, -3, 4, 99999, int64_t{1} << 40}) {
    s->host.rows.clear();
    s->engine().engineProgressCounter = 0;
    s->engine().LoadTableRecords(path, root, 1, u"t", 0);
    EXPECT_TRUE(s->host.rows.empty()) << root;
    EXPECT_EQ(s->engine().CountTableRows(path, root), 0u) << root;
  }
}

// One row with a value on a chain of three overflow pages, damaged in
// different ways; the record ends where its chain stops being readable.
class Format2BrokenChain : public Format2Records {
 protected:
  void SetUp() override {
    // A 3000-byte value needs a chain of three overflow pages. overflowPages[0] is the chain of
    // the page's first cell.
    root = file.NewPage();
    value = std::string(3000, 'v');
    file.SetTreePage(root, {{0, 1, EncodeRecord({{}, value, "after"})}});
    chain = file.overflowPages[0];
    ASSERT_EQ(chain.size(), 3u);
    file.AddMasterRecord("table", "t", "t", root,
                         "CREATE TABLE t (id INTEGER PRIMARY KEY, big TEXT, tail TEXT)");
  }
  // A page's first four bytes hold the number of the next page in the chain, written here
  // little-endian.
  void SetNext(uint32_t page, uint32_t next) {
    uint8_t* p = file.Page(page);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(next >> (8 * i));
  }
  // Each call saves and scans file anew, so edits made since SetUp take effect. It records whether
  // damage was reported, then checks that save mode gives the same number of records.
  std::vector<RecordRow> Rows() {
    auto s = Scan();
    auto rows = Preview(*s, 0);
    damageReported = HasLineStartingWith(s->host.lines, "Table t: damaged");
    // The same record in save mode ends at the same place.
    const auto records = SaveModeRecords(*s, 0);
    EXPECT_EQ(records.size(), rows.size());
    return rows;
  }
  uint32_t root = 0;
  std::string value;
  std::vector<uint32_t> chain;
  bool damageReported = false;
};

TEST_F(Format2BrokenChain, IntactChainGivesTheWholeRow) {
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(Utf16ToUtf8(rows[0][1]) == value);
  EXPECT_EQ(rows[0][2], u"after");
  EXPECT_FALSE(damageReported);
}

TEST_F(Format2BrokenChain, ChainLoopingBackEndsTheRecord) {
  // The second page now points back to the first, so the chain would loop forever if followed.
  SetNext(chain[1], chain[0]);
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], u"1");
  EXPECT_LT(rows[0][1].size(), value.size());
  EXPECT_EQ(rows[0][2], u"");  // not read
  EXPECT_TRUE(damageReported);
}

TEST_F(Format2BrokenChain, ChainLeavingTheFileEndsTheRecord) {
  // The first page's link is set to page 1, past the end, to 0xffffffff and to 0. The value keeps
  // the cell's 224 bytes plus the first page's 1020, which is 1244 bytes.
  for (uint32_t next : {1u, 5000u, 0xffffffffu, 0u}) {
    SetNext(chain[0], next);
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 1u) << next;
    EXPECT_EQ(rows[0][1].size(), 232u - 8 + 1020) << next;
    EXPECT_TRUE(damageReported) << next;
  }
  // The cell's own link to the chain.
  for (uint32_t next : {1u, 5000u, 0u}) {
    // The cell sits at offset 8. Its link follows the 12-byte header and 236 bytes of local data,
    // so a bad link here leaves only the cell's 224 value bytes.
    uint8_t* link = file.Page(root) + 8 + 12 + 236;
    for (int i = 0; i < 4; ++i) link[i] = static_cast<uint8_t>(next >> (8 * i));
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 1u) << next;
    EXPECT_EQ(rows[0][1].size(), 232u - 8) << next;
    EXPECT_TRUE(damageReported) << next;
  }
}

TEST_F(Format2BrokenChain, ZeroedOverflowPageEndsTheValueThere) {
  // A zeroed page makes the chain unreadable from chain[1] on, though its link would read as 0.
  std::fill(file.Page(chain[1]), file.Page(chain[1]) + 1024, 0);
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  // The cell (232 record bytes after an 8-byte header) and the first
  // overflow page still give their part of the value.
  EXPECT_EQ(rows[0][1].size(), 232u - 8 + 1020);
  EXPECT_TRUE(damageReported);
}

TEST_F(Format2BrokenChain, FileCutInsideTheChainKeepsWhatIsThere) {
  file.Save(path);
  // The file ends 500 bytes into the second chain page. That partial page adds nothing: the value
  // keeps only the cell and the first page, and the row is not lost.
  Truncate(path, (chain[1] - 1) * 1024 + 500);
  auto s = ScanFile(path);
  const auto rows = Preview(*s, 0);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][1].size(), 232u - 8 + 1020);
}

TEST_F(Format2Records, RecordLongerThanItsCellIsCutAtThePageEnd) {
  const uint32_t root = file.NewPage();
  file.SetTreePage(root, {{0, 1, EncodeRecord({{}, "abc", "def"})}});
  // The cell now claims 200 record bytes, which its page does not hold past
  // the record's real end; the offsets still give both values.
  file.Page(root)[8 + 10] = 200;
  file.AddMasterRecord("table", "t", "t", root,
                       "CREATE TABLE t (id INTEGER PRIMARY KEY, a TEXT, b TEXT)");
  auto s = Scan();
  auto rows = Preview(*s, 0);
  ASSERT_EQ(rows.size(), 1u);
  // Claimed length 200 with a 1-byte header: offsets 4, 4, 8, 12 still hold.
  EXPECT_EQ(rows[0], (RecordRow{u"1", u"abc", u"def"}));

  // A cell at the end of the page claiming more than the page holds.
  uint8_t* page = file.Page(root);
  // 0x03e0 = 992 leaves 32 bytes to the page end. The cell is zeroed, so its left child and next
  // offset are 0, and its record starts at cell + 16.
  page[4] = 0xe0;  // first cell at 992
  page[5] = 0x03;
  uint8_t* cell = page + 992;
  std::fill(cell, page + 1024, 0);
  cell[10] = 200;  // data length 200, of which 16 bytes lie in the page
  cell[11] = 0;
  const std::string record = EncodeRecord({{}, "xy", "zw"});
  std::copy(record.begin(), record.end(), cell + 16);
  auto t = Scan();
  rows = Preview(*t, 0);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][1], u"xy");
  EXPECT_EQ(rows[0][2], u"zw");
  // The record is read from the 16 bytes the page holds, and the over-long claim is reported as
  // damage.
  EXPECT_TRUE(HasLineStartingWith(t->host.lines, "Table t: damaged"));
}

TEST_F(Format2Records, CellChainRunningIntoZerosGivesNoEmptyRows) {
  const uint32_t root = file.NewPage();
  file.SetTreePage(root, {{0, 1, EncodeRecord({{}, "real"})}});
  // The only cell's next offset points into the zero-filled rest of the page.
  file.Page(root)[8 + 6] = 0x84;
  file.Page(root)[8 + 7] = 0x03;
  file.AddMasterRecord("table", "t", "t", root, "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)");
  auto s = Scan();
  // Zeros reached through the chain must not become a row. Preview, the row count and save mode
  // all give the one real row.
  EXPECT_EQ(Preview(*s, 0), (std::vector<RecordRow>{{u"1", u"real"}}));
  EXPECT_EQ(s->engine().CountTableRows(path, root), 1u);
  EXPECT_EQ(SaveModeRecords(*s, 0).size(), 1u);
}

TEST_F(Format2Records, RecordHeaderWithFewerFieldsGivesAShortRecord) {
  const uint32_t root = file.NewPage();
  file.SetTreePage(root,
                   {{0, 1, EncodeRecord({{}, "only"})}, {0, 2, EncodeRecord({{}, "a", "b"})}});
  file.AddMasterRecord("table", "t", "t", root,
                       "CREATE TABLE t (id INTEGER PRIMARY KEY, a TEXT, b TEXT)");
  auto s = Scan();
  const auto records = SaveModeRecords(*s, 0);
  ASSERT_EQ(records.size(), 2u);
  // A record with two fields in a three-column table gives two values. It is not padded with a
  // Null for the missing column.
  EXPECT_EQ(Texts(records[0]), (std::vector<std::string>{"1", "only"}));
  EXPECT_EQ(Texts(records[1]), (std::vector<std::string>{"2", "a", "b"}));
}

// Each damaged record is reported with the page and the place in the page's
// chain of cells where the walk met it, and the rows after it are read.
TEST_F(Format2Records, DamagedRecordIsReportedWithItsPageAndCell) {
  const uint32_t root = file.NewPage();
  file.SetTreePage(root, {{0, 1, EncodeRecord({{}, "one", "a"})},
                          {0, 2, EncodeRecord({{}, std::string(3000, 'v'), "b"})},
                          {0, 3, EncodeRecord({{}, "three", "c"})}});
  // The second cell's chain loops back to its own first page.
  const std::vector<uint32_t> chain = file.overflowPages[1];
  ASSERT_EQ(chain.size(), 3u);
  file.AddMasterRecord("table", "t", "t", root,
                       "CREATE TABLE t (id INTEGER PRIMARY KEY, big TEXT, tail TEXT)");
  uint8_t* next = file.Page(chain[1]);
  for (int i = 0; i < 4; ++i) next[i] = static_cast<uint8_t>(chain[0] >> (8 * i));
  auto s = Scan();
  const auto rows = Preview(*s, 0);
  // The looping chain damages only the second record. The third row is still read, after it.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2][1], u"three");
  ASSERT_EQ(s->host.damage.size(), 1u);
  const DamageReport& d = s->host.damage[0];
  EXPECT_EQ(d.kind, DamageKind::IncompleteRecord);
  EXPECT_EQ(d.page, root);
  // The cell number counts from 0 along the page's chain, so the second cell is 1.
  EXPECT_EQ(d.cell, 1);
  EXPECT_EQ(d.table, u"t");
  EXPECT_TRUE(d.message.empty());  // read on without a message box
  EXPECT_EQ(Utf16ToUtf8(DamageLine(d)),
            "Damaged record: table t, page " + std::to_string(root) + ", cell 1");
}

}  // namespace
}  // namespace korvel::testing::format2
