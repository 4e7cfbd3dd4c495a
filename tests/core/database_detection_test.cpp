/*
 * Tests DetectDatabaseFile, which looks for a format 2 or format 3 header in a file, possibly
 * behind leading bytes, and reports the version (2 for format 3, 1 for format 2), a 1-based start
 * offset, page size, encoding choice, page count and a list of messages. Most cases build a small
 * database with the test helpers, patch or prefix its bytes and check the result fields. Further
 * tests cover FindHeaderPosition's block-wise search with its progress reports and stop flag, and
 * the hand-over of the reader kept from detection to the scan. The second half wipes the 100-byte
 * header and checks that RebuildHeader recovers page size and encoding from the pages, refuses
 * files that are no database, survives damage and reads only a bounded part of a huge file.
 */
#include "core/database_detection.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>

#include "core/reader.h"
#include "core/rebuilt_header.h"
#include "tests/support/recording_host.h"
#include "tests/support/test_database.h"

namespace korvel {
namespace {

using testing::TempDir;
using testing::U8;

TEST(Detection, Format3AtPositionZero) {
  TempDir dir;
  const std::string path = dir.File("a.db");
  testing::MakeDatabase(path, "CREATE TABLE t(a);", 1024);
  const DetectionResult r = DetectDatabaseFile(path);
  EXPECT_EQ(r.version, 2);
  // The start offset is one more than the byte position of the header, so a header at byte 0 gives
  // 1.
  EXPECT_EQ(r.startOffset, 1u);
  EXPECT_EQ(r.pageSize, 1024u);
  EXPECT_TRUE(r.utf8Chosen);
  EXPECT_FALSE(r.utf16Chosen);
  // The page count is the whole file length divided by the page size, with any partial last page
  // dropped by the integer division.
  EXPECT_EQ(r.pageCount, r.fileLength / 1024);
  EXPECT_TRUE(r.messages.empty());
  EXPECT_FALSE(r.headerRebuilt);
  EXPECT_TRUE(r.notice.empty());
}

TEST(Detection, Format3BehindAPrefixReadsTheHeaderThere) {
  TempDir dir;
  const std::string path = dir.File("a.db");
  testing::MakeDatabase(path, "CREATE TABLE t(a);", 2048, "UTF-16le");
  testing::Prepend(path, std::vector<uint8_t>(4096, 0x5A));
  const DetectionResult r = DetectDatabaseFile(path);
  EXPECT_EQ(r.version, 2);
  // The 4096 prefix bytes put the header at byte 4096, so the offset is 4097, and page size and
  // encoding come from the header there, not from byte 0.
  EXPECT_EQ(r.startOffset, 4097u);
  EXPECT_EQ(r.pageSize, 2048u);
  EXPECT_FALSE(r.utf8Chosen);
  EXPECT_TRUE(r.utf16Chosen);
}

TEST(Detection, MagicIsMatchedWithoutRegardToCase) {
  TempDir dir;
  const std::string path = dir.File("a.db");
  testing::MakeDatabase(path, "CREATE TABLE t(a);", 1024);
  // The rewritten magic differs only in letter case; after three more prefix bytes the header sits
  // at byte 3, offset 4.
  testing::PatchText(path, 0, "sqlite FORMAT 3");
  testing::Prepend(path, {'x', 'y', 'z'});
  const DetectionResult r = DetectDatabaseFile(path);
  EXPECT_EQ(r.version, 2);
  EXPECT_EQ(r.startOffset, 4u);
}

TEST(Detection, PageSizeFieldOneMeans65536) {
  TempDir dir;
  const std::string path = dir.File("a.db");
  // The two-byte page size field cannot hold 65536, so a database with that page size stores 1
  // there and detection must map it back.
  testing::MakeDatabase(path, "CREATE TABLE t(a);", 65536);
  const DetectionResult r = DetectDatabaseFile(path);
  EXPECT_EQ(r.version, 2);
  EXPECT_EQ(r.pageSize, 65536u);
  EXPECT_EQ(r.pageCount, r.fileLength / 65536);
}

TEST(Detection, EncodingByteThreeChoosesNeither) {
  TempDir dir;
  const std::string path = dir.File("a.db");
  testing::MakeDatabase(path, "CREATE TABLE t(a);", 1024);
  // Byte 59 is the low byte of the encoding field; the value 3 sets neither flag, since only 1
  // chooses UTF-8 and only 2 chooses UTF-16 here.
  testing::PatchBytes(path, 59, {3});
  const DetectionResult r = DetectDatabaseFile(path);
  EXPECT_EQ(r.version, 2);
  EXPECT_FALSE(r.utf8Chosen);
  EXPECT_FALSE(r.utf16Chosen);
}

TEST(Detection, Format2FileIsVersionOneWithPageSize1024) {
  const std::string path = testing::FixturePath("format2/f2_shop.db");
  const DetectionResult r = DetectDatabaseFile(path);
  EXPECT_EQ(r.version, 1);
  EXPECT_EQ(r.startOffset, 1u);
  EXPECT_EQ(r.pageSize, 1024u);
  EXPECT_TRUE(r.utf8Chosen);
  EXPECT_EQ(r.pageCount, r.fileLength / 1024);
}

TEST(Detection, Format2BehindAPrefix) {
  const DetectionResult r = DetectDatabaseFile(testing::FixturePath("format2/f2_prefixed.bin"));
  EXPECT_EQ(r.version, 1);
  EXPECT_EQ(r.startOffset, 1001u);
}

// One file made of size copies of 'q' and the exact list of messages detection must report for it.
struct FailureCase {
  const char* name;
  size_t size;
  std::vector<std::string> messages;
};

class DetectionFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(DetectionFailure, ReportsItsMessages) {
  TempDir dir;
  const std::string path = dir.File("junk.bin");
  // A file of one repeated byte holds no magic anywhere, so detection must fail and report nothing
  // but messages.
  testing::WriteBytes(path, std::vector<uint8_t>(GetParam().size, 'q'));
  const DetectionResult r = DetectDatabaseFile(path);
  EXPECT_EQ(r.version, 0);
  EXPECT_EQ(r.pageSize, 0u);
  EXPECT_EQ(U8(r.messages), GetParam().messages);
}

// Files of 100, 512 and 600 bytes get the unsupported-format message, files of 1024 and 100000
// bytes the content message; both lists end with the version message.
INSTANTIATE_TEST_SUITE_P(
    Cases, DetectionFailure,
    ::testing::Values(
        FailureCase{"tiny",
                    100,
                    {"File Format not supported, please select file again",
                     "Version cannot be detected.Please select the version to continue"}},
        FailureCase{"exactly512",
                    512,
                    {"File Format not supported, please select file again",
                     "Version cannot be detected.Please select the version to continue"}},
        FailureCase{"600",
                    600,
                    {"File Format not supported, please select file again",
                     "Version cannot be detected.Please select the version to continue"}},
        FailureCase{"exactly1024",
                    1024,
                    {"The Database content is not in its appropriate form",
                     "Version cannot be detected.Please select the version to continue"}},
        FailureCase{"large",
                    100000,
                    {"The Database content is not in its appropriate form",
                     "Version cannot be detected.Please select the version to continue"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Detection, MissingFileIsReportedAsUsedByAnotherProcess) {
  TempDir dir;
  const DetectionResult r = DetectDatabaseFile(dir.File("missing.db"));
  // A path that does not exist leaves the reader unopened, and the single message reported is the
  // one about another process.
  EXPECT_FALSE(r.readerOpened);
  EXPECT_EQ(U8(r.messages),
            std::vector<std::string>{"The database file is used by other process."});
}

// The file selection can keep the file it opened, with its WAL applied, for
// the scan that follows; the scan takes it only when it reads the file the
// same way, and only once.
TEST(Detection, TheKeptFileIsHandedOverOnceAndOnlyForTheSameReading) {
  TempDir dir;
  const std::string live = dir.File("live.db");
  const std::string copy = dir.File("copy.db");
  sqlite3* db = nullptr;
  // The live database keeps its table only in the WAL: journal mode is WAL and automatic
  // checkpoints are off.
  ASSERT_EQ(sqlite3_open(live.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "PRAGMA page_size=1024; PRAGMA journal_mode=WAL;"
                         "PRAGMA wal_autocheckpoint=0; CREATE TABLE t(a);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // Both files are copied while the connection is still open, before closing can move the WAL into
  // the database file, so the copy is a database whose change exists only in its -wal file.
  testing::WriteBytes(copy, testing::ReadBytes(live));
  testing::WriteBytes(copy + "-wal", testing::ReadBytes(live + "-wal"));
  sqlite3_close(db);

  // Without keepOpened, detection keeps no reader.
  EXPECT_EQ(DetectDatabaseFile(copy).opened, nullptr);
  SearchControl keep;
  keep.keepOpened = true;
  const DetectionResult r = DetectDatabaseFile(copy, keep);
  ASSERT_EQ(r.version, 2);
  // walApplied confirms the detection read the WAL frames, so the kept reader holds the applied
  // view.
  ASSERT_TRUE(r.logs.walApplied);
  ASSERT_NE(r.opened, nullptr);

  // What the scan would read opening the file itself.
  LogSummary logs;
  // The reference reader is opened apart from detection, at the detected header position, with
  // page size 1024 and a default LogChoice, the same reading the kept reader was made with.
  const std::unique_ptr<Reader> fresh =
      OpenDatabaseReader(copy, r.HeaderPosition(), 1024, LogChoice{}, logs);
  ASSERT_NE(fresh, nullptr);

  struct Asked {
    const char* what;
    std::string path;
    int version;
    uint64_t position;
    uint32_t pageSize;
    LogChoice choice;
  };
  // Each entry differs from the kept reading in exactly one argument: the path, the version, the
  // header position, the page size or one of the two log choices; Take must refuse every one.
  const Asked others[] = {
      {"another file", live, 2, 0, 1024, {}},
      {"format 2.1", copy, 1, 0, 1024, {}},
      {"another header position", copy, 2, 100, 1024, {}},
      {"another page size", copy, 2, 0, 4096, {}},
      {"without the WAL", copy, 2, 0, 1024, {false, true}},
      {"without the journal", copy, 2, 0, 1024, {true, false}},
  };
  for (const Asked& a : others) {
    EXPECT_EQ(r.opened->Take(a.path, a.version, a.position, a.pageSize, a.choice), nullptr)
        << a.what;
  }
  // Only the exact reading hands the reader over, and the first successful Take moves ownership
  // out, so a second identical call gets nothing.
  std::unique_ptr<Reader> taken = r.opened->Take(copy, 2, 0, 1024, LogChoice{});
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(r.opened->Take(copy, 2, 0, 1024, LogChoice{}), nullptr) << "handed over twice";
  // The taken reader must serve the same length and the same bytes as the fresh one, so a scan
  // using it sees what it would see opening the file itself.
  ASSERT_EQ(taken->length, fresh->length);
  std::vector<uint8_t> a(taken->length), b(fresh->length);
  EXPECT_EQ(taken->ReadAt(0, a.data(), a.size()), a.size());
  EXPECT_EQ(fresh->ReadAt(0, b.data(), b.size()), b.size());
  EXPECT_EQ(a, b);
}

TEST(FindHeaderPosition, FindsEveryPositionOfABlockBoundaryOnTheDiskReader) {
  TempDir dir;
  const std::string path = dir.File("big.bin");
  // Place the magic across the 4 MiB block boundary of the chunked search.
  const uint64_t size = (4u << 20) + 4096;
  for (uint64_t at : std::vector<uint64_t>{0, (4u << 20) - 7, (4u << 20) + 10, size - 15}) {
    std::vector<uint8_t> bytes(size, '3');
    std::copy(kFormat3Magic, kFormat3Magic + 15, bytes.begin() + static_cast<std::ptrdiff_t>(at));
    testing::WriteBytes(path, bytes);
    Reader_Disk disk;
    ASSERT_TRUE(disk.Open(path, 0));
    // The disk reader searches by block reads and the buffer reader from memory; both must give
    // the same position.
    EXPECT_EQ(FindHeaderPosition(disk, {kFormat3Magic, 15}, 0, size), at);
    Reader_Buffer buffer;
    ASSERT_TRUE(buffer.Open(path, 0));
    EXPECT_EQ(FindHeaderPosition(buffer, {kFormat3Magic, 15}, 0, size), at);
    // A match after the last allowed start is not taken.
    if (at > 0) {
      // The last argument is the last start allowed, so ending it one byte before the match must
      // miss it.
      EXPECT_EQ(FindHeaderPosition(disk, {kFormat3Magic, 15}, 0, at - 1), kNotFound);
    }
  }
}

// A long search tells how far it got and ends early when asked to; both the
// block reads and the memory readers search in blocks.
TEST(FindHeaderPosition, TellsItsProgressAndStopsWhenAsked) {
  TempDir dir;
  const std::string path = dir.File("long.bin");
  // With 5 blocks plus 1000 bytes and the match at size - 600, the match starts at 5 *
  // kSearchBlock + 400, inside the sixth block, and the last allowed start size - 513 still lies
  // after it.
  const uint64_t size = 5 * kSearchBlock + 1000;
  std::vector<uint8_t> bytes(size, 0);
  const uint64_t at = size - 600;
  std::copy(kFormat3Magic, kFormat3Magic + 15, bytes.begin() + static_cast<std::ptrdiff_t>(at));
  testing::WriteBytes(path, bytes);
  Reader_Disk disk;
  ASSERT_TRUE(disk.Open(path, 0));
  Reader_Buffer buffer;
  ASSERT_TRUE(buffer.Open(path, 0));
  for (Reader* reader : std::vector<Reader*>{&disk, &buffer}) {
    std::vector<uint64_t> done;
    SearchControl follow;
    follow.progress = [&](uint64_t d, uint64_t total) {
      // The total reported is twice the file length, in every report.
      EXPECT_EQ(total, 2 * size);
      done.push_back(d);
    };
    EXPECT_EQ(FindHeaderPosition(*reader, {kFormat3Magic, 15}, 0, size - 513, follow), at);
    // Six rising reports, the last at 5 * kSearchBlock, the start of the block that holds the
    // match.
    EXPECT_EQ(done.size(), 6u);
    EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
    EXPECT_EQ(done.back(), 5 * kSearchBlock);

    std::atomic<bool> stop{false};
    int calls = 0;
    SearchControl stopping;
    stopping.stop = &stop;
    stopping.progress = [&](uint64_t, uint64_t) {
      // Raising the stop flag during the second report ends the search before the match, and no
      // further report follows.
      if (++calls == 2) stop = true;
    };
    EXPECT_EQ(FindHeaderPosition(*reader, {kFormat3Magic, 15}, 0, size - 513, stopping), kNotFound);
    EXPECT_EQ(calls, 2);
  }
}

TEST(Detection, AStoppedSearchDetectsNothingAndSaysNothing) {
  TempDir dir;
  const std::string path = dir.File("long.bin");
  std::vector<uint8_t> bytes(3 * kSearchBlock, 0);
  testing::WriteBytes(path, bytes);
  // The stop flag is set before the call, so the search over three zero blocks ends at once.
  std::atomic<bool> stop{true};
  SearchControl control;
  control.stop = &stop;
  const DetectionResult result = DetectDatabaseFile(path, control);
  EXPECT_TRUE(result.stopped);
  EXPECT_EQ(result.version, 0);
  // A stopped detection reports no messages, only the stopped flag, so it is not shown as a failed
  // file.
  EXPECT_TRUE(result.messages.empty());
  EXPECT_EQ(result.pageSize, 0u);
}

// ---- a wiped header: page size and encoding from the pages ----

const char* const kShop =
    "CREATE TABLE customers(id INTEGER PRIMARY KEY, name TEXT, city TEXT);"
    "CREATE TABLE orders(id INTEGER PRIMARY KEY, customer INTEGER, note TEXT);"
    "CREATE INDEX orders_customer ON orders(customer);"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)"
    " INSERT INTO customers SELECT i, 'name ' || i, 'city ' || (i % 7) FROM n;"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600)"
    " INSERT INTO orders SELECT i, i % 300, printf('%.*c', i % 50, 'n') FROM n;";

// One wiped-header database: page size, encoding name, the encoding byte expected back (1, 2 or
// 3), and SQL added after the shop schema.
struct WipedCase {
  const char* name;
  int pageSize;
  const char* encoding;
  uint8_t encodingByte;
  std::string extraSql;
};

class WipedHeader : public ::testing::TestWithParam<WipedCase> {};

TEST_P(WipedHeader, IsOfferedWithThePageSizeAndEncodingOfItsPages) {
  const WipedCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("wiped.db");
  testing::MakeDatabase(path, kShop + c.extraSql, c.pageSize, c.encoding);
  // Zeroing the first 100 bytes removes the whole database header, magic included, while page 1's
  // own page header right after it stays intact.
  testing::PatchBytes(path, 0, std::vector<uint8_t>(100, 0));
  const DetectionResult r = DetectDatabaseFile(path);
  // On failure the first message is printed to show why the file was refused.
  EXPECT_TRUE(r.messages.empty()) << U8(r.messages)[0];
  EXPECT_EQ(r.version, 2);
  EXPECT_EQ(r.startOffset, 1u);
  EXPECT_TRUE(r.headerRebuilt);
  EXPECT_EQ(r.pageSize, static_cast<uint64_t>(c.pageSize));
  EXPECT_EQ(r.pageCount, r.fileLength / c.pageSize);
  EXPECT_EQ(r.encodingByte, c.encodingByte);
  EXPECT_EQ(r.utf8Chosen, c.encodingByte == 1);
  EXPECT_EQ(r.utf16Chosen, c.encodingByte == 2);
  // The notice names the recovered page size and encoding, e.g. "page size 4096, UTF-16le".
  EXPECT_EQ(U8(r.notice),
            "No database header was found; the header was rebuilt from the pages (page size " +
                std::to_string(c.pageSize) + ", " + c.encoding + ").");

  ScanRequest request;
  // ApplyDetection carries the rebuilt flag, the recovered encoding and the page size into the
  // scan request; the header position is 0 because the start offset is 1.
  ApplyDetection(r, request);
  EXPECT_TRUE(request.headerRebuilt);
  EXPECT_EQ(request.rebuiltTextEncoding, c.encodingByte);
  EXPECT_EQ(request.pageSize, r.pageSize);
  EXPECT_EQ(request.headerPosition, 0u);
}

// Page sizes range from 512 to 65536 and all three encodings appear; mostly_overflow stores 20
// blobs of 20000 bytes on 1024-byte pages, and mostly_freelist deletes 400 rows of 3000 bytes so
// their pages fall free.
INSTANTIATE_TEST_SUITE_P(
    Cases, WipedHeader,
    ::testing::Values(
        WipedCase{"utf8_512", 512, "UTF-8", 1, ""}, WipedCase{"utf8_1024", 1024, "UTF-8", 1, ""},
        WipedCase{"utf8_4096", 4096, "UTF-8", 1, ""},
        WipedCase{"utf8_65536", 65536, "UTF-8", 1, ""},
        WipedCase{"utf16le_4096", 4096, "UTF-16le", 2, ""},
        WipedCase{"utf16le_1024", 1024, "UTF-16le", 2, ""},
        WipedCase{"utf16be_2048", 2048, "UTF-16be", 3, ""},
        // Most pages are overflow pages of large values, or freelist pages.
        WipedCase{"mostly_overflow", 1024, "UTF-8", 1,
                  "CREATE TABLE big(b);"
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20)"
                  " INSERT INTO big SELECT randomblob(20000) FROM n;"},
        WipedCase{"mostly_freelist", 4096, "UTF-8", 1,
                  "CREATE TABLE gone(b);"
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400)"
                  " INSERT INTO gone SELECT randomblob(3000) FROM n;"
                  "DELETE FROM gone;"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WipedHeaderDetection, PageOneIsReallyInteriorInTheLargeSchemaCase) {
  TempDir dir;
  const std::string path = dir.File("wide.db");
  std::string sql;
  // Forty tables with long names give page 1 more schema rows than it can hold, so page 1 becomes
  // an interior page and carries no schema records of its own.
  for (int i = 0; i < 40; ++i) {
    sql += "CREATE TABLE table_with_a_long_name_" + std::to_string(i) +
           "(first_column_of_it INTEGER, second_column_of_it TEXT);";
  }
  testing::MakeDatabase(path, sql, 1024);
  ASSERT_EQ(testing::ReadBytes(path)[100], 5);  // an interior table page
  testing::PatchBytes(path, 0, std::vector<uint8_t>(100, 0));
  const DetectionResult r = DetectDatabaseFile(path);
  EXPECT_TRUE(r.headerRebuilt);
  EXPECT_EQ(r.pageSize, 1024u);
  EXPECT_EQ(r.encodingByte, 1);
}

// Tables dropped from the top of page 1 leave its live cells in the first
// half of the page: only the free block that reaches to the page's end tells
// that the page is not 2048 bytes long.
TEST(WipedHeaderDetection, PageOneWithItsCellsLowInThePageKeepsItsSize) {
  TempDir dir;
  const std::string path = dir.File("dropped.db");
  std::string sql;
  for (int i = 0; i < 30; ++i) {
    sql += "CREATE TABLE t" + std::to_string(i) +
           "(column_number_0, column_number_1, column_number_2, column_number_3);";
  }
  for (int i = 0; i < 25; ++i) sql += "DROP TABLE t" + std::to_string(i) + ";";
  for (int i = 25; i < 30; ++i)
    sql += "INSERT INTO t" + std::to_string(i) + " VALUES (1, 2, 3, 4);";
  testing::MakeDatabase(path, sql, 4096);
  const std::vector<uint8_t> bytes = testing::ReadBytes(path);
  // Page 1's page header starts at byte 100: bytes 103 and 104 hold the cell count, and the 2-byte
  // cell pointers start at byte 108.
  const size_t cells = (bytes[103] << 8) | bytes[104];
  ASSERT_EQ(cells, 5u);
  for (size_t i = 0; i < cells; ++i) {
    // Every live cell starts below 1848, so the cells alone would fit inside a 2048-byte page.
    ASSERT_LT((bytes[108 + 2 * i] << 8) | bytes[109 + 2 * i], 2048 - 200);
  }
  testing::PatchBytes(path, 0, std::vector<uint8_t>(100, 0));
  const DetectionResult r = DetectDatabaseFile(path);
  EXPECT_TRUE(r.headerRebuilt);
  EXPECT_EQ(r.pageSize, 4096u);
}

TEST(WipedHeaderDetection, AFileThatDoesNotEndOnAPageIsStillOffered) {
  TempDir dir;
  const std::string path = dir.File("cut.db");
  testing::MakeDatabase(path, kShop, 4096);
  testing::PatchBytes(path, 0, std::vector<uint8_t>(100, 0));
  // The 300 extra bytes leave the length off any multiple of 4096.
  testing::AppendBytes(path, std::vector<uint8_t>(300, 0xAB));
  const DetectionResult r = DetectDatabaseFile(path);
  EXPECT_TRUE(r.headerRebuilt);
  EXPECT_EQ(r.pageSize, 4096u);
}

// Files that are no database stay refused with the messages of a file
// without any header.
TEST(WipedHeaderDetection, NothingThatIsNoDatabaseIsOffered) {
  TempDir dir;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
  files.emplace_back("zeros_8k", std::vector<uint8_t>(8192, 0));
  files.emplace_back("zeros_1m", std::vector<uint8_t>(1 << 20, 0));
  files.emplace_back("ones", std::vector<uint8_t>(65536 * 3, 0xFF));
  // A fixed seed makes the random files and the JPEG bytes the same on every run.
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<uint8_t>(seed >> 16);
  };
  // Random files of 4096 bytes, 100000 bytes and 3 MiB.
  for (size_t size : {size_t{4096}, size_t{100000}, size_t{3} << 20}) {
    std::vector<uint8_t> random(size);
    for (uint8_t& b : random) b = next();
    files.emplace_back("random_" + std::to_string(size), random);
  }
  std::string text;
  while (text.size() < 50000) text += "CREATE TABLE t(a, b);\r\nINSERT INTO t VALUES (1, 2);\r\n";
  files.emplace_back("text", std::vector<uint8_t>(text.begin(), text.end()));
  // A JPEG: start of image, a JFIF segment, then entropy-coded bytes.
  std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00};
  while (jpeg.size() < 30000) jpeg.push_back(next());
  jpeg.push_back(0xFF);
  jpeg.push_back(0xD9);
  files.emplace_back("jpeg", jpeg);
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    const std::string path = dir.File(name);
    testing::WriteBytes(path, bytes);
    const DetectionResult r = DetectDatabaseFile(path);
    EXPECT_EQ(r.version, 0);
    EXPECT_FALSE(r.headerRebuilt);
    EXPECT_TRUE(r.notice.empty());
    // Every file gets the same two messages as a file without any header, with no notice.
    EXPECT_EQ(U8(r.messages),
              (std::vector<std::string>{
                  "The Database content is not in its appropriate form",
                  "Version cannot be detected.Please select the version to continue"}));
  }
}

TEST(WipedHeaderDetection, ADatabaseShorterThan512BytesOrWithoutItsSchemaIsNotOffered) {
  TempDir dir;
  const std::string path = dir.File("db");
  testing::MakeDatabase(path, kShop, 1024);
  testing::PatchBytes(path, 0, std::vector<uint8_t>(100, 0));
  const std::vector<uint8_t> whole = testing::ReadBytes(path);

  // Cutting the file to 511 bytes gives the unsupported-format message, the same as the short
  // files in the failure cases.
  testing::WriteBytes(path, std::vector<uint8_t>(whole.begin(), whole.begin() + 511));
  DetectionResult r = DetectDatabaseFile(path);
  EXPECT_EQ(r.version, 0);
  EXPECT_EQ(U8(r.messages)[0], "File Format not supported, please select file again");

  // Page 1 wiped as a whole: the pages alone are no database one can read.
  std::vector<uint8_t> noSchema = whole;
  // The first 1024 bytes are all of page 1 at this page size, so the schema page is gone as well
  // as the header.
  std::fill(noSchema.begin(), noSchema.begin() + 1024, 0);
  testing::WriteBytes(path, noSchema);
  r = DetectDatabaseFile(path);
  EXPECT_EQ(r.version, 0);
  EXPECT_FALSE(r.headerRebuilt);
}

TEST(WipedHeaderDetection, AFormat2HeaderIsStillFoundFirst) {
  // The format 2 header is found and used, so no rebuild takes place.
  const DetectionResult r = DetectDatabaseFile(testing::FixturePath("format2/f2_shop.db"));
  EXPECT_EQ(r.version, 1);
  EXPECT_FALSE(r.headerRebuilt);
}

// A reader of a very large file: the first page of a real database with
// 65536-byte pages, then zeros. Counts what is read.
class CountingReader final : public Reader {
 public:
  // Bytes beyond the given first page read as zero up to the stated length; read counts every byte
  // served.
  CountingReader(std::vector<uint8_t> firstPage, uint64_t size) : first_(std::move(firstPage)) {
    length = size;
  }
  size_t ReadAt(uint64_t offset, void* destination, size_t count) override {
    // Reads at or past the end return 0, and counts are cut at the end.
    if (offset >= length) return 0;
    count = static_cast<size_t>(std::min<uint64_t>(count, length - offset));
    auto* out = static_cast<uint8_t*>(destination);
    for (size_t i = 0; i < count; ++i) {
      const uint64_t at = offset + i;
      out[i] = at < first_.size() ? first_[at] : 0;
    }
    read += count;
    return count;
  }
  uint64_t read = 0;

 private:
  std::vector<uint8_t> first_;
};

// The bytes of a file held in memory, offered either as memory or only
// through reads.
class MemoryReader final : public Reader {
 public:
  // With asMemory false, Bytes returns null, so the same bytes can be searched either through
  // memory or only through ReadAt.
  MemoryReader(std::vector<uint8_t> bytes, bool asMemory)
      : bytes_(std::move(bytes)), asMemory_(asMemory) {
    length = bytes_.size();
  }
  size_t ReadAt(uint64_t offset, void* destination, size_t count) override {
    if (offset >= length) return 0;
    count = static_cast<size_t>(std::min<uint64_t>(count, length - offset));
    std::memcpy(destination, bytes_.data() + offset, count);
    return count;
  }
  const uint8_t* Bytes() const override { return asMemory_ ? bytes_.data() : nullptr; }

 private:
  std::vector<uint8_t> bytes_;
  bool asMemory_;
};

// Damaged page headers, cell pointers, free blocks and records: the guess
// stays inside the file's bytes (the sanitizer build checks every read) and
// never offers a page size the file cannot have.
TEST(WipedHeaderDetection, SurvivesRandomDamageToThePagesItLooksAt) {
  TempDir dir;
  const std::string path = dir.File("db");
  testing::MakeDatabase(path, kShop, 1024);
  std::vector<uint8_t> wiped = testing::ReadBytes(path);
  std::fill(wiped.begin(), wiped.begin() + 100, 0);
  uint32_t seed = 99;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (int round = 0; round < 400; ++round) {
    std::vector<uint8_t> bytes = wiped;
    // Each round changes between 1 and 40 bytes.
    const int flips = 1 + static_cast<int>(next() % 40);
    for (int i = 0; i < flips; ++i) {
      // Mostly page 1 and the page headers and pointers at page starts.
      const size_t at =
          next() % 3 == 0 ? next() % 2048 : (next() % (bytes.size() / 512)) * 512 + next() % 32;
      bytes[at] = static_cast<uint8_t>(next());
    }
    // Every tenth round sets the length between 512 and the full length plus 511 bytes, cutting
    // the file or padding it with zeros.
    if (round % 10 == 0) bytes.resize(512 + next() % bytes.size());
    // Even rounds offer the bytes as memory, odd rounds only through reads.
    MemoryReader reader(bytes, round % 2 == 0);
    if (const auto rebuilt = RebuildHeader(reader)) {
      // Whatever is rebuilt must name a page size that fits in the bytes and an encoding byte from
      // 1 to 3.
      EXPECT_LE(rebuilt->pageSize, bytes.size());
      EXPECT_TRUE(rebuilt->textEncoding >= 1 && rebuilt->textEncoding <= 3);
    }
  }
}

TEST(WipedHeaderDetection, ReadsABoundedPartOfAHugeFile) {
  TempDir dir;
  const std::string path = dir.File("db");
  testing::MakeDatabase(path, kShop, 65536);
  std::vector<uint8_t> firstPage = testing::ReadBytes(path);
  firstPage.resize(65536);
  std::fill(firstPage.begin(), firstPage.begin() + 100, 0);
  // Page 1 passes at 65536 only, and the samples of the other pages then
  // decide against: every page size is tried.
  CountingReader reader(firstPage, uint64_t{64} << 30);
  EXPECT_FALSE(RebuildHeader(reader).has_value());
  // Fewer than 16 MiB read but more than kRebuildSamplePages full pages of 65536 bytes: other
  // pages were sampled, yet the file was never read through.
  EXPECT_LT(reader.read, uint64_t{16} << 20);
  EXPECT_GT(reader.read, uint64_t{kRebuildSamplePages} * 65536);
}

}  // namespace
}  // namespace korvel
