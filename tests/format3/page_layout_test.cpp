/*
 * Tests the format-3 page layout readers on hand-built byte images and, last, on a page that the
 * library writes: page geometry, page headers, cell pointer arrays, freeblock chains, cell
 * extents, cell limits and varints. MemoryReader exposes its bytes directly, and SlowReader hides
 * them so that the readers must go through ReadAt; the pointer tests run both. Geometry builds the
 * PageGeometry that every read takes, with pages numbered from 1. ReferenceExtents restates the
 * extent rule by brute force, and ComputeCellExtents is checked against it on listed cases and on
 * 300 pseudo-random cells.
 */
#include "format3/page_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "core/reader.h"
#include "tests/support/test_database.h"

namespace korvel {
namespace {

using testing::TempDir;

// A reader over bytes held in the test, with a length of its own.
class MemoryReader : public Reader {
 public:
  // The Reader length field is filled from the byte count, and GeometryOf takes the file length
  // from it, as the page count test checks.
  explicit MemoryReader(std::vector<uint8_t> bytes) : data(std::move(bytes)) {
    length = data.size();
  }
  size_t ReadAt(uint64_t offset, void* destination, size_t count) override {
    // A read at or past the end gives 0 bytes, and a read that crosses the end is cut short: 100
    // bytes at offset 500 of a 532-byte image give 32.
    if (offset >= data.size()) return 0;
    const size_t n = std::min<uint64_t>(count, data.size() - offset);
    std::memcpy(destination, data.data() + offset, n);
    return n;
  }
  const uint8_t* Bytes() const override { return data.data(); }
  std::vector<uint8_t> data;
};

// The same bytes without the in-memory shortcut, as the disk reader serves them.
class SlowReader : public MemoryReader {
 public:
  using MemoryReader::MemoryReader;
  // A null Bytes() makes the code under test read through ReadAt, so that path is checked against
  // the direct one.
  const uint8_t* Bytes() const override { return nullptr; }
};

// Writes v big-endian, the order the page fields use; at + 1 must lie inside b.
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}

// pageCount and fileLength are taken as given, unlike in GeometryOf, so a test can claim pages
// that the file does not hold.
PageGeometry Geometry(uint64_t header, uint32_t pageSize, uint64_t pages, uint64_t length) {
  PageGeometry g;
  g.headerPosition = header;
  g.pageSize = pageSize;
  g.pageCount = pages;
  g.fileLength = length;
  return g;
}

TEST(PageGeometry, OffsetsCountFromTheHeaderPosition) {
  // Pages start at header + (page - 1) * pageSize, so page 3 lies at 4096 + 2 * 1024.
  const PageGeometry g = Geometry(4096, 1024, 3, 4096 + 3 * 1024);
  EXPECT_EQ(PageOffset(g, 1), 4096u);
  EXPECT_EQ(PageOffset(g, 3), 4096u + 2048u);
  // Page 1's header follows the 100-byte database header, at 4096 + 100; the headers of other
  // pages start with their page.
  EXPECT_EQ(PageHeaderOffset(g, 1), 4196u);
  EXPECT_EQ(PageHeaderOffset(g, 2), 5120u);
  // Valid page numbers run from 1 to pageCount, so 0 and pageCount + 1 are out.
  EXPECT_TRUE(PageInRange(g, 3));
  EXPECT_FALSE(PageInRange(g, 0));
  EXPECT_FALSE(PageInRange(g, 4));
}

TEST(PageGeometry, PageCountNeverExceedsTheWholePagesOfTheFile) {
  MemoryReader reader(std::vector<uint8_t>(4096 + 2 * 1024 + 7));
  ScannedFile s;
  s.reader = &reader;
  s.headerPosition = 4096;
  s.pageSize = 1024;
  // The stored count is far above what the file holds: 4096 + 2048 + 7 bytes leave two whole
  // 1024-byte pages after the header, and the 7 spare bytes make no page.
  s.pageCount = 99;
  const PageGeometry g = GeometryOf(s);
  EXPECT_EQ(g.headerPosition, 4096u);
  EXPECT_EQ(g.pageSize, 1024u);
  EXPECT_EQ(g.pageCount, 2u);
  EXPECT_EQ(g.fileLength, reader.length);

  s.pageSize = 65536;  // stored as 1 in the header; the full value is used
  s.pageCount = 0;
  EXPECT_EQ(GeometryOf(s).pageSize, 65536u);
  EXPECT_EQ(GeometryOf(s).pageCount, 0u);
}

TEST(PageHeaderRead, DecodesBigEndianFieldsAndPageOneAfterTheDatabaseHeader) {
  std::vector<uint8_t> bytes(2 * 512, 0);
  // Type, 2-byte first freeblock, 2-byte cell count, 2-byte content start, fragmented byte count,
  // then a 4-byte right-most child, all big-endian.
  const uint8_t page1[12] = {5, 0x01, 0x02, 0x00, 0x03, 0x01, 0xF0, 7, 0, 0, 0, 2};
  std::memcpy(bytes.data() + 100, page1, 12);
  // Page 2's header starts at 512 with no 100-byte offset.
  bytes[512] = 13;
  MemoryReader reader(bytes);
  const PageGeometry g = Geometry(0, 512, 2, bytes.size());
  PageHeader h;
  ASSERT_TRUE(ReadPageHeader(reader, g, 1, h));
  EXPECT_EQ(h.pageType, 5);
  EXPECT_EQ(h.firstFreeblock, 0x0102);
  EXPECT_EQ(h.cellCount, 3);
  EXPECT_EQ(h.cellContentStart, 0x01F0);
  EXPECT_EQ(h.fragmentedBytes, 7);
  EXPECT_EQ(h.rightMostChild, 2u);
  ASSERT_TRUE(ReadPageHeader(reader, g, 2, h));
  EXPECT_EQ(h.pageType, 13);
  // Page numbers outside 1..pageCount are refused rather than read.
  EXPECT_FALSE(ReadPageHeader(reader, g, 3, h));
  EXPECT_FALSE(ReadPageHeader(reader, g, 0, h));
}

TEST(LeafCellPointers, ReadFromBothReadersAndNeverPastThePage) {
  std::vector<uint8_t> bytes(2 * 512, 0);
  // page 2: three cells
  bytes[512] = 13;
  // The pointer array begins 8 bytes into a leaf header; the calls below set h.cellCount
  // themselves instead of taking it from these bytes.
  Put16(bytes, 512 + 3, 3);
  Put16(bytes, 512 + 8, 500);
  Put16(bytes, 512 + 10, 400);
  Put16(bytes, 512 + 12, 300);
  // page 1: pointers at 108
  Put16(bytes, 108, 450);
  // Each case runs once through the direct bytes and once through ReadAt alone.
  for (int slow = 0; slow < 2; ++slow) {
    std::unique_ptr<MemoryReader> reader =
        slow ? std::make_unique<SlowReader>(bytes) : std::make_unique<MemoryReader>(bytes);
    const PageGeometry g = Geometry(0, 512, 2, bytes.size());
    PageHeader h;
    h.cellCount = 3;
    EXPECT_EQ(ReadLeafCellPointers(*reader, g, 2, h), (std::vector<uint16_t>{500, 400, 300}));
    h.cellCount = 1;
    EXPECT_EQ(ReadLeafCellPointers(*reader, g, 1, h), (std::vector<uint16_t>{450}));
    // A cell count far beyond the page's room: only the pointers inside the page.
    h.cellCount = 0xFFFF;
    // A count of 0xFFFF is cut at the page end: (512 - 8) / 2 = 252 pointers on page 2, and (512 -
    // 108) / 2 = 202 on page 1.
    EXPECT_EQ(ReadLeafCellPointers(*reader, g, 2, h).size(), (512u - 8u) / 2u);
    EXPECT_EQ(ReadLeafCellPointers(*reader, g, 1, h).size(), (512u - 108u) / 2u);
  }
}

TEST(LeafCellPointers, StopAtTheEndOfATruncatedFile) {
  std::vector<uint8_t> bytes(512 + 20, 0);
  MemoryReader reader(bytes);
  const PageGeometry g = Geometry(0, 512, 2, bytes.size());
  PageHeader h;
  // The geometry claims two pages, but the file stops 20 bytes into page 2, so the bytes from 520
  // to 532 hold only 6 pointers.
  h.cellCount = 100;
  EXPECT_EQ(ReadLeafCellPointers(reader, g, 2, h).size(), 6u);
}

struct FreeblockCase {
  const char* name;
  std::vector<std::pair<uint16_t, uint16_t>> links;  // offset -> next
  uint16_t first;
  uint16_t cellCount;
  std::vector<uint16_t> expected;
};

class FreeblockList : public ::testing::TestWithParam<FreeblockCase> {};

TEST_P(FreeblockList, FollowsTheChainWithinItsRoom) {
  const FreeblockCase& c = GetParam();
  std::vector<uint8_t> bytes(2 * 512, 0);
  // Each link writes the next-block offset into the block's first two bytes on page 2.
  for (const auto& [at, next] : c.links) Put16(bytes, 512 + at, next);
  MemoryReader reader(bytes);
  const PageGeometry g = Geometry(0, 512, 2, bytes.size());
  PageHeader h;
  h.firstFreeblock = c.first;
  h.cellCount = c.cellCount;
  EXPECT_EQ(ReadFreeblockList(reader, g, 2, h), c.expected);
}

// A chain that ends normally keeps its terminating 0; one that stops early has none. It stops on a
// revisited offset, when the cell count leaves no room (1 cell lets two entries in, 0 cells only
// the first), at 510, which is listed but not followed, and before 2000, which lies beyond the
// 512-byte page.
INSTANTIATE_TEST_SUITE_P(
    Chains, FreeblockList,
    ::testing::Values(FreeblockCase{"none", {}, 0, 3, {0}},
                      FreeblockCase{"two", {{100, 200}, {200, 0}}, 100, 3, {100, 200, 0}},
                      FreeblockCase{"loop", {{100, 200}, {200, 100}}, 100, 9, {100, 200}},
                      FreeblockCase{"selfLoop", {{100, 100}}, 100, 9, {100}},
                      FreeblockCase{
                          "noRoom", {{100, 200}, {200, 300}, {300, 0}}, 100, 1, {100, 200}},
                      FreeblockCase{"pastThePage", {{100, 510}}, 100, 9, {100, 510}},
                      FreeblockCase{"beyondThePage", {{100, 2000}}, 100, 9, {100}},
                      FreeblockCase{"zeroCells", {{100, 0}}, 100, 0, {100}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FreeblockList, ALongChainThatLoopsBackEndsAtTheLoop) {
  // 100 blocks, 8 bytes apart, the last pointing back to the tenth.
  std::vector<uint8_t> bytes(2 * 4096, 0);
  for (uint16_t i = 0; i < 100; ++i) {
    const uint16_t at = static_cast<uint16_t>(100 + 8 * i);
    // Block i sits at 100 + 8i; block 99, at 892, points back to block 9 at 172, so each offset is
    // met once before any repeat.
    Put16(bytes, 4096 + at, i == 99 ? uint16_t{100 + 8 * 9} : static_cast<uint16_t>(at + 8));
  }
  MemoryReader reader(bytes);
  const PageGeometry g = Geometry(0, 4096, 2, bytes.size());
  PageHeader h;
  h.firstFreeblock = 100;
  // 500 cells leave room for all 100 blocks, so only the revisit ends the list.
  h.cellCount = 500;
  const auto list = ReadFreeblockList(reader, g, 2, h);
  ASSERT_EQ(list.size(), 100u);
  EXPECT_EQ(list.front(), 100);
  EXPECT_EQ(list.back(), 100 + 8 * 99);
}

struct ExtentCase {
  const char* name;
  std::vector<uint16_t> cells;
  std::vector<uint16_t> freeblocks;
  std::vector<uint32_t> expected;
};

// The rule as stated, cell by cell over every other cell: the reference the
// fast computation must agree with.
std::vector<uint32_t> ReferenceExtents(const std::vector<uint16_t>& cells,
                                       const std::vector<uint16_t>& blocks) {
  size_t blockCount = 0;
  while (blockCount < blocks.size() && blocks[blockCount] != 0) ++blockCount;
  std::vector<uint32_t> out(cells.size(), 0);
  for (size_t i = 0; i < cells.size(); ++i) {
    const int c = cells[i];
    int best = 0;
    for (size_t j = 0; j < cells.size(); ++j) {
      if (j == i) continue;
      const int e = cells[j];
      int candidate = e - c;
      for (size_t k = 0; k < blockCount; ++k) {
        // The last listed freeblock that lies strictly between the two cells wins, not the nearest
        // one.
        if (blocks[k] > c && blocks[k] < e) candidate = blocks[k] - c;
      }
      // Zero and negative candidates are skipped, so duplicate offsets and lower cells never end a
      // cell; the smallest positive candidate wins.
      if (candidate > 0 && (best == 0 || candidate < best)) best = candidate;
    }
    // A cell with no cell above it ends at the first listed freeblock if that lies above it;
    // otherwise it gets 0, meaning it reaches the page end.
    if (best == 0 && blockCount > 0 && blocks[0] > c) best = blocks[0] - c;
    out[i] = static_cast<uint32_t>(best);
  }
  return out;
}

class CellExtents : public ::testing::TestWithParam<ExtentCase> {};

TEST_P(CellExtents, MatchTheRule) {
  const ExtentCase& c = GetParam();
  EXPECT_EQ(ComputeCellExtents(c.cells, c.freeblocks), c.expected);
  EXPECT_EQ(ReferenceExtents(c.cells, c.freeblocks), c.expected);
}

// In unorderedListLastListedWins, cell 300's next cell is 450; blocks 360 and 320 both lie between
// them, and 320 is listed last, so the extent is 20. In firstFreeBlockBelowTheLastCell, cell 300
// gets 0 because the first block, 150, lies below it, even though 400 lies above.
INSTANTIATE_TEST_SUITE_P(
    Pages, CellExtents,
    ::testing::Values(
        ExtentCase{"empty", {}, {0}, {}}, ExtentCase{"oneCellReachesTheEnd", {400}, {0}, {0}},
        ExtentCase{"descending", {450, 400, 300}, {0}, {0, 50, 100}},
        ExtentCase{"freeBlockBetween", {450, 300}, {350, 0}, {0, 50}},
        ExtentCase{"lastListedFreeBlockWins", {450, 300}, {320, 360, 0}, {0, 60}},
        ExtentCase{"unorderedListLastListedWins", {450, 300}, {360, 320, 0}, {0, 20}},
        ExtentCase{"firstFreeBlockAboveTheLastCell", {300, 200}, {400, 0}, {100, 100}},
        ExtentCase{"firstFreeBlockBelowTheLastCell", {300, 100}, {150, 400, 0}, {0, 50}},
        ExtentCase{"duplicateOffsets", {300, 300, 200}, {0}, {0, 0, 100}},
        ExtentCase{"truncatedChainWithoutZero", {300, 200}, {250, 400}, {0, 50}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CellExtents, AgreeWithTheRuleOnAFullPage) {
  std::vector<uint16_t> cells;
  std::vector<uint16_t> blocks;
  uint32_t seed = 12345;
  auto next = [&seed] {
    // Unsigned wraparound keeps the sequence fixed from run to run; the offsets fall in 8..4007.
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % 4000 + 8;
  };
  for (int i = 0; i < 300; ++i) cells.push_back(static_cast<uint16_t>(next()));
  for (int i = 0; i < 20; ++i) blocks.push_back(static_cast<uint16_t>(next()));
  blocks.push_back(0);
  EXPECT_EQ(ComputeCellExtents(cells, blocks), ReferenceExtents(cells, blocks));
}

TEST(CellLimit, ZeroExtentReachesTheEndOfThePage) {
  // An extent of 0 reaches the page end; otherwise the limit is offset + extent, capped at the
  // page size, so 1000 + 500 gives 1024.
  EXPECT_EQ(CellLimit(1024, 1000, 0), 1024u);
  EXPECT_EQ(CellLimit(1024, 100, 50), 150u);
  EXPECT_EQ(CellLimit(1024, 1000, 500), 1024u);
  // A 65536-byte page gives a limit that does not fit in 16 bits.
  EXPECT_EQ(CellLimit(65536, 65000, 0), 65536u);
}

struct VarintCase {
  const char* name;
  std::vector<uint8_t> bytes;
  uint64_t limit;
  bool ok;
  uint64_t value;
  uint32_t length;
};

class Varints : public ::testing::TestWithParam<VarintCase> {};

TEST_P(Varints, ReadWithinTheLimit) {
  const VarintCase& c = GetParam();
  MemoryReader reader(c.bytes);
  uint64_t value = 0;
  uint32_t length = 0;
  EXPECT_EQ(ReadVarint(reader, 0, c.limit, value, length), c.ok);
  if (c.ok) {
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(length, c.length);
  }
}

// Each byte gives 7 bits while its high bit is set, so 0x81 0x00 is 1 * 128 + 0. A ninth byte
// gives all 8 bits, so nine 0xFF bytes set all 64. A limit of 1, or a file of one byte, cuts the
// two-byte form and the read fails.
INSTANTIATE_TEST_SUITE_P(Forms, Varints,
                         ::testing::Values(VarintCase{"oneByte", {0x05}, 10, true, 5, 1},
                                           VarintCase{"twoBytes", {0x81, 0x00}, 10, true, 128, 2},
                                           VarintCase{"nineBytes", std::vector<uint8_t>(9, 0xFF),
                                                      10, true, UINT64_MAX, 9},
                                           VarintCase{
                                               "cutByTheLimit", {0x81, 0x00}, 1, false, 0, 0},
                                           VarintCase{"cutByTheFile", {0x81}, 10, false, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PageLayout, ReadsARealLeafPage) {
  TempDir dir;
  const std::string path = dir.File("a.db");
  // Deleting the middle row leaves a freeblock among the two live cells on the table's leaf, page
  // 2.
  testing::MakeDatabase(path,
                        "CREATE TABLE t(a);"
                        "INSERT INTO t VALUES('one'),('two'),('three');"
                        "DELETE FROM t WHERE a='two';",
                        1024);
  auto reader = OpenReader(path);
  ASSERT_TRUE(reader);
  const PageGeometry g = Geometry(0, 1024, reader->length / 1024, reader->length);
  PageHeader h;
  ASSERT_TRUE(ReadPageHeader(*reader, g, 2, h));
  EXPECT_EQ(h.pageType, 13);
  EXPECT_EQ(h.cellCount, 2);
  const auto cells = ReadLeafCellPointers(*reader, g, 2, h);
  ASSERT_EQ(cells.size(), 2u);
  const auto blocks = ReadFreeblockList(*reader, g, 2, h);
  // One freeblock and then the terminating 0.
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_NE(blocks[0], 0);
  EXPECT_EQ(blocks[1], 0);
  const auto extents = ComputeCellExtents(cells, blocks);
  // Cells are stored from the end of the page down: the first cell ends the page.
  EXPECT_EQ(extents[0], 0u);
  // The second cell ends at the freeblock that lies between it and the first cell.
  EXPECT_EQ(extents[1], static_cast<uint32_t>(blocks[0] - cells[1]));
}

}  // namespace
}  // namespace korvel
