// Deleted records of the real format-2.1 files: rows deleted from a copy of
// a fixture as the format's own delete does it (the cell taken out of its
// page's chain of cells, its space given to the page's free blocks) come
// back in "<table>_deleted", each once, with the page and offset of their
// cell, and none of them a live row; the live tables keep exactly their
// other rows. Files without deleted rows get no such table.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/text_codec.h"
#include "tests/format2/fixture_truth.h"
#include "tests/format2/format2_test_support.h"
#include "tests/support/test_database.h"

namespace korvel::testing::format2 {
namespace {

constexpr uint32_t kPage = 1024;

uint32_t Le16(const std::vector<uint8_t>& b, size_t at) { return b[at] | (b[at + 1] << 8); }
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return Le16(b, at) | (Le16(b, at + 2) << 16);
}
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

struct FileCell {
  uint32_t offset = 0;
  uint32_t leftChild = 0;
  uint32_t dataLength = 0;
  int64_t rowNumber = 0;
};

// The cells of a page (little-endian headers, as the fixtures were written),
// along the chain from the page's first cell.
std::vector<FileCell> PageCells(const std::vector<uint8_t>& file, uint32_t page) {
  const size_t start = size_t{page - 1} * kPage;
  std::vector<FileCell> cells;
  for (uint32_t at = Le16(file, start + 4); at != 0; at = Le16(file, start + at + 6)) {
    FileCell c;
    c.offset = at;
    c.leftChild = Le32(file, start + at);
    c.dataLength = Le16(file, start + at + 10) | (file[start + at + 9] << 16);
    uint32_t key = 0;
    for (int i = 0; i < 4; ++i) key = (key << 8) | file[start + at + 12 + i];
    c.rowNumber = static_cast<int32_t>(key ^ 0x80000000u);
    cells.push_back(c);
  }
  return cells;
}

// The leaf pages of the b-tree below root.
std::vector<uint32_t> Leaves(const std::vector<uint8_t>& file, uint32_t root) {
  std::vector<uint32_t> pages = {root}, leaves;
  for (size_t i = 0; i < pages.size(); ++i) {
    const uint32_t right = Le32(file, size_t{pages[i] - 1} * kPage);
    bool leaf = right == 0;
    for (const FileCell& c : PageCells(file, pages[i])) {
      if (c.leftChild != 0) pages.push_back(c.leftChild), leaf = false;
    }
    if (right != 0) pages.push_back(right);
    if (leaf) leaves.push_back(pages[i]);
  }
  return leaves;
}

// The bytes a cell's space takes.
uint32_t CellSpace(uint32_t dataLength) {
  const uint32_t payload = 4 + dataLength;
  return 12 + (payload > 236 ? 236 + 4 : (payload + 3) / 4 * 4);
}

// Deletes cells of a page as the format's delete does: the remaining cells
// are chained again, and each freed space joins the page's free blocks
// (size, next), merged with a block just before or after it.
void DeleteCells(std::vector<uint8_t>& file, uint32_t page, const std::set<uint32_t>& offsets) {
  const size_t start = size_t{page - 1} * kPage;
  std::vector<FileCell> keep, drop;
  for (const FileCell& c : PageCells(file, page))
    (offsets.count(c.offset) ? drop : keep).push_back(c);
  Put16(file, start + 4, keep.empty() ? 0 : keep.front().offset);
  for (size_t i = 0; i < keep.size(); ++i) {
    Put16(file, start + keep[i].offset + 6, i + 1 < keep.size() ? keep[i + 1].offset : 0);
  }
  for (const FileCell& c : drop) {
    const uint32_t size = CellSpace(c.dataLength);
    size_t link = start + 6;  // where the offset of the next block is kept
    uint32_t previous = 0;
    uint32_t block = Le16(file, link);
    while (block != 0 && block < c.offset) {
      previous = block;
      link = start + block + 2;
      block = Le16(file, link);
    }
    if (previous != 0 && previous + Le16(file, start + previous) == c.offset) {
      uint32_t merged = Le16(file, start + previous) + size;
      if (previous + merged == block) {
        merged += Le16(file, start + block);
        Put16(file, start + previous + 2, Le16(file, start + block + 2));
      }
      Put16(file, start + previous, merged);
      continue;
    }
    if (c.offset + size == block) {
      Put16(file, start + c.offset, size + Le16(file, start + block));
      Put16(file, start + c.offset + 2, Le16(file, start + block + 2));
    } else {
      Put16(file, start + c.offset, size);
      Put16(file, start + c.offset + 2, block);
    }
    Put16(file, link, c.offset);
  }
}

std::vector<std::string> SavedRow(const std::vector<RecordValue>& values) {
  std::vector<std::string> out;
  for (const RecordValue& v : values) out.push_back(ValueText(v));
  return out;
}

std::vector<std::string> TruthRow(const Json& row) {
  std::vector<std::string> out;
  for (const Json& v : row) out.push_back(v.is_null() ? "<null>" : Text(v));
  return out;
}

using RowSet = std::multiset<std::vector<std::string>>;

struct DeleteCase {
  const char* name;
  const char* fixture;
  // Which cells of a leaf page to delete, by their place in its chain.
  std::function<bool(size_t cell, size_t cells)> chosen;
};

const DeleteCase kCases[] = {
    // Every third cell: free blocks apart from each other.
    {"EveryThirdRow", "f2_shop", [](size_t i, size_t) { return i % 3 == 1; }},
    // Two of every three, so freed neighbours merge into one block.
    {"MergedBlocks", "f2_contacts", [](size_t i, size_t) { return i % 3 != 0; }},
    // Every leaf emptied but its first cell: runs of freed cells.
    {"LongRuns", "f2_many_rows", [](size_t i, size_t) { return i != 0; }},
    {"Utf8Texts", "f2_utf8", [](size_t i, size_t) { return i % 2 == 0; }},
    // Records spilling onto overflow pages are left: those pages are gone.
    {"OverflowRecords", "f2_overflow", [](size_t, size_t) { return true; }},
};

void PrintTo(const DeleteCase& c, std::ostream* os) { *os << c.name; }

class DeletedRows : public ::testing::TestWithParam<DeleteCase> {};

TEST_P(DeletedRows, ComeBackApartFromTheLiveRowsEachOnce) {
  const DeleteCase& c = GetParam();
  const Json truth = ReadTruth(c.fixture);
  TempDir dir;
  const std::string path = dir.File("deleted.db");
  std::vector<uint8_t> file = ReadBytes(FixtureFile(c.fixture));

  // (row number -> page, offset) of the deleted cells, per table.
  std::map<std::string, std::map<int64_t, std::pair<uint32_t, uint32_t>>> deleted;
  std::map<std::string, std::set<int64_t>> removed;
  for (const Json& table : truth.at("tables")) {
    auto& gone = deleted[Text(table.at("name"))];
    auto& all = removed[Text(table.at("name"))];
    for (uint32_t leaf : Leaves(file, table.at("root_page").get<uint32_t>())) {
      const std::vector<FileCell> cells = PageCells(file, leaf);
      std::set<uint32_t> offsets;
      for (size_t i = 0; i < cells.size(); ++i) {
        if (!c.chosen(i, cells.size())) continue;
        offsets.insert(cells[i].offset);
        all.insert(cells[i].rowNumber);
        // Only a record wholly on its page can come back.
        if (4 + cells[i].dataLength <= 236) gone[cells[i].rowNumber] = {leaf, cells[i].offset};
      }
      DeleteCells(file, leaf, offsets);
    }
  }
  WriteBytes(path, file);

  auto session = ScanFile(path);
  size_t found = 0;
  for (const Json& table : truth.at("tables")) {
    const std::string name = Text(table.at("name"));
    SCOPED_TRACE(name);
    const auto& gone = deleted[name];
    RowSet live, offered;
    std::map<std::vector<std::string>, std::pair<uint32_t, uint32_t>> where;
    for (size_t r = 0; r < table.at("rows").size(); ++r) {
      const int64_t rowNumber = table.at("rowids")[r].get<int64_t>();
      const std::vector<std::string> row = TruthRow(table.at("rows")[r]);
      if (removed[name].count(rowNumber) == 0) live.insert(row);
      const auto it = gone.find(rowNumber);
      if (it != gone.end()) {
        offered.insert(row);
        where[row] = it->second;
      }
    }
    const int index = FindTable(*session, Utf8ToUtf16(name));
    ASSERT_GE(index, 0);
    // The live table holds exactly the rows that were not deleted.
    RowSet liveRows;
    for (const auto& r : SaveModeRecords(*session, index)) liveRows.insert(SavedRow(r));
    EXPECT_TRUE(liveRows == live) << liveRows.size() << " live rows, " << live.size() << " kept";

    const int deletedIndex = FindTable(*session, Utf8ToUtf16(name + "_deleted"));
    if (offered.empty()) {
      EXPECT_LT(deletedIndex, 0);
      continue;
    }
    ASSERT_GE(deletedIndex, 0);
    RowSet got;
    for (const auto& r : SaveModeRecords(*session, deletedIndex)) {
      const std::vector<std::string> all = SavedRow(r);
      ASSERT_GE(all.size(), 3u);
      const std::vector<std::string> values(all.begin(), all.end() - 3);
      EXPECT_EQ(all.back(), "freeblock");
      const auto w = where.find(values);
      if (w != where.end()) {
        EXPECT_EQ(all[all.size() - 3], std::to_string(w->second.first));
        EXPECT_EQ(all[all.size() - 2], std::to_string(w->second.second));
      }
      got.insert(values);
    }
    EXPECT_TRUE(got == offered) << got.size() << " rows offered, " << offered.size() << " deleted";
    // The record list shows where each was found before its values.
    for (const RecordRow& row : Preview(*session, deletedIndex)) {
      ASSERT_FALSE(row.empty());
      EXPECT_EQ(row[0].rfind(u"page ", 0), 0u);
      EXPECT_NE(row[0].find(u", freeblock"), std::u16string::npos);
    }
    found += got.size();
  }
  EXPECT_GT(found, 0u);
  EXPECT_NE(session->host.settings.deletedGroup, kNoItem);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DeletedRows, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A cell moved within its page leaves its old copy in free space: that copy
// is a live row, not a deleted one.
TEST(DeletedRows, AnOldCopyOfALiveCellIsNoDeletedRow) {
  const Json truth = ReadTruth("f2_shop");
  std::vector<uint8_t> file = ReadBytes(FixtureFile("f2_shop"));
  const uint32_t leaf = Leaves(file, truth.at("tables")[0].at("root_page").get<uint32_t>()).at(0);
  const std::vector<FileCell> cells = PageCells(file, leaf);
  // A cell freed, and a live cell no larger copied over its space (all but
  // the free block's header).
  const FileCell* freed = nullptr;
  const FileCell* copied = nullptr;
  for (const FileCell& a : cells) {
    for (const FileCell& b : cells) {
      if (&a != &b && CellSpace(b.dataLength) <= CellSpace(a.dataLength)) freed = &a, copied = &b;
    }
  }
  ASSERT_NE(freed, nullptr);
  const int64_t gone = freed->rowNumber;
  DeleteCells(file, leaf, {freed->offset});
  const size_t start = size_t{leaf - 1} * kPage;
  std::copy_n(file.begin() + start + copied->offset + 4, CellSpace(copied->dataLength) - 4,
              file.begin() + start + freed->offset + 4);
  TempDir dir;
  const std::string path = dir.File("moved.db");
  WriteBytes(path, file);

  auto session = ScanFile(path);
  const int index = FindTable(*session, Utf8ToUtf16(Text(truth.at("tables")[0].at("name"))));
  ASSERT_GE(index, 0);
  EXPECT_EQ(SaveModeRecords(*session, index).size(), truth.at("tables")[0].at("rows").size() - 1)
      << "row " << gone << " is gone";
  EXPECT_LT(FindTable(*session, Utf8ToUtf16(Text(truth.at("tables")[0].at("name")) + "_deleted")),
            0);
  EXPECT_EQ(session->host.settings.deletedGroup, kNoItem);
}

// The fixtures as they are hold no deleted row: no table of them, no group.
TEST(DeletedRows, UntouchedFilesOfferNone) {
  for (const char* fixture :
       {"f2_contacts", "f2_shop", "f2_overflow", "f2_many_rows", "f2_utf8", "f2_prefixed"}) {
    SCOPED_TRACE(fixture);
    auto session = ScanFile(FixtureFile(fixture));
    EXPECT_EQ(session->host.settings.deletedGroup, kNoItem);
  }
}

}  // namespace
}  // namespace korvel::testing::format2
