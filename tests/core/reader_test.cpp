/*
 * Checks the three Reader strategies (whole-file buffer, memory mapping, plain disk reads) against
 * files whose byte i is i*7+1 cut to eight bits, so any byte that is read can be checked from its
 * offset alone. EveryReader runs each shared test once per strategy through OpenAs. MemoryReader
 * covers rules shared only by the buffer and mapped readers, and the OpenReader tests pin which
 * strategy a file's size selects. The last tests use FailingReads and truncation to show that lost
 * or vanished bytes read as zeros, are listed by Unreadable(), and still count as read.
 */
#include "core/reader.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/failing_reads.h"
#include "tests/support/test_database.h"

namespace korvel {
namespace {

using testing::TempDir;

// Byte i is i*7+1 cut to eight bits: byte 100 is 701 mod 256 = 189. Returns the file's path inside
// dir.
std::string MakeFile(const TempDir& dir, const std::string& name, uint64_t size) {
  const std::string path = dir.File(name);
  std::vector<uint8_t> bytes(size);
  for (uint64_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  testing::WriteBytes(path, bytes);
  return path;
}

// Parameter 0 gives the buffer reader, 1 the mapped reader and 2 the disk reader. Returns nullptr
// when Open fails, so callers can assert on the result.
std::unique_ptr<Reader> OpenAs(int kind, const std::string& path) {
  std::unique_ptr<Reader> reader;
  if (kind == 0) reader = std::make_unique<Reader_Buffer>();
  if (kind == 1) reader = std::make_unique<Reader_MemoryMapped>();
  if (kind == 2) reader = std::make_unique<Reader_Disk>();
  if (!reader->Open(path, 0)) return nullptr;
  return reader;
}

class EveryReader : public ::testing::TestWithParam<int> {};

TEST_P(EveryReader, OpensAtPositionZeroWithTheFileLength) {
  TempDir dir;
  const std::string path = MakeFile(dir, "f.bin", 4096);
  auto reader = OpenAs(GetParam(), path);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->GetPosition(), 0u);
  EXPECT_EQ(reader->length, 4096u);
}

TEST_P(EveryReader, ReadCopiesAndAdvances) {
  TempDir dir;
  const std::string path = MakeFile(dir, "f.bin", 4096);
  auto reader = OpenAs(GetParam(), path);
  ASSERT_NE(reader, nullptr);
  ASSERT_TRUE(reader->Seek(100, 0));
  uint8_t bytes[4] = {};
  ASSERT_TRUE(reader->Read(bytes, 4));
  EXPECT_EQ(bytes[0], static_cast<uint8_t>(100 * 7 + 1));
  EXPECT_EQ(bytes[3], static_cast<uint8_t>(103 * 7 + 1));
  EXPECT_EQ(reader->GetPosition(), 104u);
}

TEST_P(EveryReader, ReadAtStopsAtTheEndOfTheFile) {
  TempDir dir;
  const std::string path = MakeFile(dir, "f.bin", 1000);
  auto reader = OpenAs(GetParam(), path);
  ASSERT_NE(reader, nullptr);
  uint8_t bytes[16] = {};
  // Only 1000 - 990 = 10 bytes remain, so ReadAt returns a short count rather than failing.
  EXPECT_EQ(reader->ReadAt(990, bytes, 16), 10u);
  EXPECT_EQ(bytes[9], static_cast<uint8_t>(999 * 7 + 1));
  EXPECT_EQ(reader->ReadAt(1000, bytes, 16), 0u);
  // An offset whose end would pass UINT64_MAX also yields 0 bytes.
  EXPECT_EQ(reader->ReadAt(UINT64_MAX - 3, bytes, 16), 0u);
  // ReadAt takes its offset explicitly and leaves the position where it was.
  EXPECT_EQ(reader->GetPosition(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Strategies, EveryReader, ::testing::Values(0, 1, 2));

class MemoryReader : public ::testing::TestWithParam<int> {};

TEST_P(MemoryReader, RefusesAReadOfTheWholeLengthAndAReadPastTheEnd) {
  TempDir dir;
  const std::string path = MakeFile(dir, "f.bin", 512);
  auto reader = OpenAs(GetParam(), path);
  ASSERT_NE(reader, nullptr);
  std::vector<uint8_t> buffer(512);
  // These two strategies refuse a Read of all 512 bytes from position 0 but accept 511. A refused
  // read leaves the position unchanged.
  EXPECT_FALSE(reader->Read(buffer.data(), 512));
  EXPECT_EQ(reader->GetPosition(), 0u);
  EXPECT_TRUE(reader->Read(buffer.data(), 511));
  ASSERT_TRUE(reader->Seek(510, 0));
  EXPECT_FALSE(reader->Read(buffer.data(), 4));  // would run past the data
  EXPECT_EQ(reader->GetPosition(), 510u);
}

TEST_P(MemoryReader, SeekToTheLengthFailsAndToTheLastByteSucceeds) {
  TempDir dir;
  const std::string path = MakeFile(dir, "f.bin", 512);
  auto reader = OpenAs(GetParam(), path);
  ASSERT_NE(reader, nullptr);
  ASSERT_TRUE(reader->Seek(7, 0));
  // Seeking to the length fails and keeps the earlier position 7; 511 is the last position that
  // can be reached.
  EXPECT_FALSE(reader->Seek(512, 0));
  EXPECT_EQ(reader->GetPosition(), 7u);
  EXPECT_TRUE(reader->Seek(511, 0));
  EXPECT_EQ(reader->GetPosition(), 511u);
}

INSTANTIATE_TEST_SUITE_P(Strategies, MemoryReader, ::testing::Values(0, 1));

TEST(OpenReader, BuffersSmallFilesAndMapsFilesOfTheLimitAndMore) {
  TempDir dir;
  const std::string below = dir.File("below.bin");
  const std::string at = dir.File("at.bin");
  // Sparse files: no disk space is used for their zeros.
  testing::WriteBytes(below, {1});
  // Truncate extends each one-byte file, putting one length just below kBufferReaderLimit and the
  // other exactly at it.
  testing::Truncate(below, kBufferReaderLimit - 1);
  testing::WriteBytes(at, {1});
  testing::Truncate(at, kBufferReaderLimit);
  auto first = OpenReader(below);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(dynamic_cast<Reader_Buffer*>(first.get()), nullptr);
  // Releases the first reader, which holds nearly kBufferReaderLimit bytes, before the second file
  // is opened.
  first.reset();
  auto second = OpenReader(at);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(dynamic_cast<Reader_MemoryMapped*>(second.get()), nullptr);
}

TEST(OpenReader, EmptyFileFallsThroughToTheDiskReader) {
  TempDir dir;
  const std::string path = dir.File("empty.bin");
  // An empty file gets neither a buffer nor a mapping; the disk reader accepts it with length 0.
  testing::WriteBytes(path, {});
  auto reader = OpenReader(path);
  ASSERT_NE(reader, nullptr);
  EXPECT_NE(dynamic_cast<Reader_Disk*>(reader.get()), nullptr);
  EXPECT_EQ(reader->length, 0u);
}

TEST(OpenReader, MissingFileAndFolderGiveNoReader) {
  TempDir dir;
  EXPECT_EQ(OpenReader(dir.File("missing.db")), nullptr);
  EXPECT_EQ(OpenReader(dir.path().string()), nullptr);
}

TEST(ReaderDisk, DoesNothingOnceTheFileIsDeleted) {
  TempDir dir;
  const std::string path = MakeFile(dir, "f.bin", 64);
  Reader_Disk reader;
  ASSERT_TRUE(reader.Open(path, 0));
  std::filesystem::remove(path);
  uint8_t byte = 0xAA;
  EXPECT_FALSE(reader.Seek(10, 0));
  EXPECT_FALSE(reader.Read(&byte, 1));
  // The failed Read must not touch the output byte or move the position.
  EXPECT_EQ(byte, 0xAA);
  EXPECT_EQ(reader.GetPosition(), 0u);
}

// Failing media: a sector that cannot be read reads as zeros and is listed;
// the bytes around it arrive as they are, whatever the strategy.
TEST_P(EveryReader, ASectorThatCannotBeReadReadsAsZerosAndIsListed) {
  TempDir dir;
  const std::string path = MakeFile(dir, "f.bin", 64 * 1024);
  // Makes 10 bytes at offset 20000 fail to read while faults is alive. The reader is opened after
  // it, inside its scope.
  testing::FailingReads faults({{20000, 10}});
  auto reader = OpenAs(GetParam(), path);
  ASSERT_NE(reader, nullptr);
  std::vector<uint8_t> bytes(4096, 0xEE);
  ASSERT_EQ(reader->ReadAt(18000, bytes.data(), bytes.size()), bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    const uint64_t at = 18000 + i;
    // The whole kUnreadableUnit starting at 19968, the unit that holds offset 20000, comes back
    // zeroed, not just the 10 failing bytes. The 4096 bytes from 18000 span it, with good bytes on
    // both sides.
    const bool lost = at >= 19968 && at < 19968 + kUnreadableUnit;  // the sector of 20000
    ASSERT_EQ(bytes[i], lost ? 0 : static_cast<uint8_t>(at * 7 + 1)) << "at " << at;
  }
  EXPECT_EQ(reader->Unreadable(), (std::vector<UnreadableRange>{{19968, kUnreadableUnit}}));
  // Shows that this strategy's reads actually reached the injected failure.
  EXPECT_GT(testing::FailingReads::Failures(), 0u);
}

// A file that shrinks after it was opened: what it no longer holds reads as
// zeros, listed as one stretch, and the process lives on (a mapping of the
// file would have been killed with SIGBUS here).
TEST_P(EveryReader, AFileThatShrinksWhileOpenReadsAsZerosPastItsNewEnd) {
  TempDir dir;
  const std::string path = MakeFile(dir, "f.bin", 256 * 1024);
  auto reader = OpenAs(GetParam(), path);
  ASSERT_NE(reader, nullptr);
  // The file shrinks from 262144 to 100000 bytes after opening, yet both reads below must return
  // their full counts.
  testing::Truncate(path, 100000);
  std::vector<uint8_t> bytes(200 * 1024, 0xEE);
  ASSERT_EQ(reader->ReadAt(0, bytes.data(), bytes.size()), bytes.size());
  uint8_t small[16];
  EXPECT_EQ(reader->ReadAt(250000, small, sizeof small), sizeof small);
  if (GetParam() == 0) {  // read whole when opened: nothing is lost
    EXPECT_EQ(bytes[150000], static_cast<uint8_t>(150000 * 7 + 1));
    EXPECT_TRUE(reader->Unreadable().empty());
    return;
  }
  EXPECT_EQ(bytes[99999], static_cast<uint8_t>(99999 * 7 + 1));
  EXPECT_EQ(bytes[100000], 0);
  EXPECT_EQ(bytes[150000], 0);
  EXPECT_EQ(small[0], 0);
  const std::vector<UnreadableRange> lost = reader->Unreadable();
  ASSERT_FALSE(lost.empty());
  // Bytes past 99999 are zero, and the first listed stretch starts at the new end.
  EXPECT_EQ(lost.front().offset, 100000u);
  // True only when one listed range alone spans [first, end); coverage split across several
  // entries does not count.
  auto covered = [&](uint64_t first, uint64_t end) {
    for (const UnreadableRange& r : lost) {
      if (r.offset <= first && end <= r.offset + r.length) return true;
    }
    return false;
  };
  EXPECT_TRUE(covered(100000, 200 * 1024));
  EXPECT_TRUE(covered(250000, 250000 + sizeof small));
}

TEST(ReaderBuffer, AFileThatShrinksWhileItIsReadIsBufferedWithTheRestListed) {
  TempDir dir;
  const std::string path = MakeFile(dir, "f.bin", 8192);
  // Makes the file end at 5000 while the buffer reader reads it during Open.
  testing::FailingReads shrink({}, path, 5000);
  Reader_Buffer reader;
  ASSERT_TRUE(reader.Open(path, 0));
  EXPECT_EQ(reader.length, 8192u);
  EXPECT_EQ(reader.Bytes()[4999], static_cast<uint8_t>(4999 * 7 + 1));
  EXPECT_EQ(reader.Bytes()[5000], 0);
  // The missing tail is listed as one range of 8192 - 5000 = 3192 bytes, while length keeps the
  // 8192 seen at open.
  EXPECT_EQ(reader.Unreadable(), (std::vector<UnreadableRange>{{5000, 3192}}));
}

}  // namespace
}  // namespace korvel
