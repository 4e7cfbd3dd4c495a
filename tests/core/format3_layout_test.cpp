/*
 * Tests the format 3 layout helpers: varint reading and writing, serial type sizes and classes,
 * how much of a cell's payload stays on its page, the usable page size given the reserved bytes,
 * and the page size and encoding header fields. Most cases are tables of inputs with the expected
 * result, so each rule is pinned by concrete numbers at its edges.
 */
#include "core/format3_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvel::format3 {
namespace {

using Bytes = std::vector<uint8_t>;

struct VarintCase {
  const char* name;
  Bytes bytes;
  size_t length;  // 0: the varint does not end inside the bytes
  uint64_t value;
};

class Varints : public ::testing::TestWithParam<VarintCase> {};

TEST_P(Varints, DecodeWithinTheirBytes) {
  const VarintCase& c = GetParam();
  // The value is set to 12345 first, so the cases expecting 0 show that a failed decode still
  // clears it.
  uint64_t value = 12345;
  EXPECT_EQ(ReadVarint(c.bytes.data(), c.bytes.data() + c.bytes.size(), value), c.length);
  EXPECT_EQ(value, c.value);
}

// Each byte gives 7 bits, high bit set meaning more follow: 0x82 0x80 0x01 gives (2 << 14) | (0 <<
// 7) | 1 = 0x8001. A ninth byte gives all 8 bits and ends the varint whatever its high bit; a
// varint cut short gives length 0.
INSTANTIATE_TEST_SUITE_P(
    Forms, Varints,
    ::testing::Values(
        VarintCase{"zero", {0x00}, 1, 0}, VarintCase{"oneByteMost", {0x7F}, 1, 127},
        VarintCase{"twoBytesLeast", {0x81, 0x00}, 2, 128},
        VarintCase{"threeBytes", {0x82, 0x80, 0x01}, 3, 0x8001},
        VarintCase{"stopsAtItsLastByte", {0x05, 0xFF, 0xFF}, 1, 5},
        VarintCase{
            "eightBytes", {0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, 8, uint64_t{1} << 49},
        VarintCase{"nineBytesAllOnes", Bytes(9, 0xFF), 9, ~uint64_t{0}},
        VarintCase{"ninthByteGivesEightBits",
                   {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0xFF},
                   9,
                   0xFF},
        VarintCase{"ninthByteEndsItEvenWithTheHighBit",
                   {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x81, 0x55},
                   9,
                   0x81},
        VarintCase{"nothingThere", {}, 0, 0}, VarintCase{"cutAfterOneByte", {0x81}, 0, 0},
        VarintCase{"cutAfterTwoBytes", {0x81, 0x81}, 0, 0},
        VarintCase{"cutBeforeTheNinthByte", Bytes(8, 0xFF), 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AppendVarint, WritesTheShortestFormThatReadsBack) {
  const struct {
    uint64_t value;
    size_t length;
  } cases[] = {{0, 1},
               {127, 1},
               {128, 2},
               {16383, 2},
               {16384, 3},
               {(uint64_t{1} << 56) - 1, 8},
               {uint64_t{1} << 56, 9},
               {~uint64_t{0}, 9}};
  for (const auto& c : cases) {
    // The leading "x" shows AppendVarint adds to the string without overwriting what is there.
    std::string out = "x";
    AppendVarint(out, c.value);
    ASSERT_EQ(out.size(), 1 + c.length) << c.value;
    const auto* p = reinterpret_cast<const uint8_t*>(out.data()) + 1;
    uint64_t back = 0;
    EXPECT_EQ(ReadVarint(p, p + c.length, back), c.length) << c.value;
    EXPECT_EQ(back, c.value);
  }
}

TEST(SerialTypes, SizesAndClasses) {
  const struct {
    uint64_t type;
    uint64_t size;
    bool reserved;
    bool text;
    bool blob;
  } cases[] = {
      {0, 0, false, false, false},   {1, 1, false, false, false},
      {2, 2, false, false, false},   {3, 3, false, false, false},
      {4, 4, false, false, false},   {5, 6, false, false, false},
      {6, 8, false, false, false},   {7, 8, false, false, false},
      {8, 0, false, false, false},   {9, 0, false, false, false},
      {10, 0, true, false, false},   {11, 0, true, false, false},
      {12, 0, false, false, true},   {13, 0, false, true, false},
      {14, 1, false, false, true},   {15, 1, false, true, false},
      {131, 59, false, true, false}, {1000000, 499994, false, false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SerialTypeSize(c.type), c.size) << c.type;
    EXPECT_EQ(IsReservedSerialType(c.type), c.reserved) << c.type;
    EXPECT_EQ(IsTextSerialType(c.type), c.text) << c.type;
    EXPECT_EQ(IsBlobSerialType(c.type), c.blob) << c.type;
  }
}

// For each usable size: X the most kept local, M the least; a payload just
// above X keeps M, and K = M + (P - M) % (U - 4) is kept while it stays
// within X.
struct LocalCase {
  uint32_t usable;
  bool index;
  uint64_t payload;
  uint64_t local;
};

class LocalPayloads : public ::testing::TestWithParam<LocalCase> {};

TEST_P(LocalPayloads, FollowTheOverflowRule) {
  const LocalCase& c = GetParam();
  const uint64_t local =
      c.index ? LocalIndexPayloadSize(c.payload, c.usable) : LocalPayloadSize(c.payload, c.usable);
  EXPECT_EQ(local, c.local) << "usable " << c.usable << " payload " << c.payload;
}

// For usable 512, X = 512 - 35 = 477 and M = (512 - 12) * 32 / 255 - 23 = 39; payload 1203 gives K
// = 39 + 1164 % 508 = 187, kept, while 1041 gives 39 + 494 = 533 > 477, so only M = 39 stays.
INSTANTIATE_TEST_SUITE_P(
    TableLeafCells, LocalPayloads,
    ::testing::Values(LocalCase{512, false, 0, 0}, LocalCase{512, false, 477, 477},
                      LocalCase{512, false, 478, 39}, LocalCase{512, false, 985, 477},
                      LocalCase{512, false, 986, 39}, LocalCase{512, false, 1203, 187},
                      LocalCase{512, false, 1041, 39}, LocalCase{1016, false, 981, 981},
                      LocalCase{1016, false, 982, 102}, LocalCase{4096, false, 4061, 4061},
                      LocalCase{4096, false, 4062, 489}, LocalCase{4096, false, 4096, 489},
                      LocalCase{4096, false, 100000, 1792}, LocalCase{65536, false, 65501, 65501},
                      LocalCase{65536, false, 65502, 8199},
                      LocalCase{65536, false, 131033, 65501}));

// Index cells keep at most (U - 12) * 64 / 255 - 23: 102 for usable 512 and 1002 for 4096, with
// the same least M.
INSTANTIATE_TEST_SUITE_P(
    IndexCells, LocalPayloads,
    ::testing::Values(LocalCase{512, true, 102, 102}, LocalCase{512, true, 103, 39},
                      LocalCase{512, true, 610, 102}, LocalCase{512, true, 611, 39},
                      LocalCase{1016, true, 228, 228}, LocalCase{1016, true, 229, 102},
                      LocalCase{4096, true, 1002, 1002}, LocalCase{4096, true, 1003, 489},
                      LocalCase{65536, true, 16422, 16422}, LocalCase{65536, true, 16423, 8199}));

// No page of the format is this small: everything counts as local.
INSTANTIATE_TEST_SUITE_P(BelowTheSmallestUsableSize, LocalPayloads,
                         ::testing::Values(LocalCase{479, false, 1000, 1000},
                                           LocalCase{479, true, 1000, 1000},
                                           LocalCase{0, false, 5, 5}));

TEST(LocalPayloads, BoundsOfEachCellKind) {
  // For 4096, table cells keep up to 4096 - 35 = 4061, index cells (4084 * 64 / 255) - 23 = 1002,
  // and the least is (4084 * 32 / 255) - 23 = 489.
  EXPECT_EQ(MaxLocalPayload(4096, false), 4061u);
  EXPECT_EQ(MaxLocalPayload(4096, true), 1002u);
  EXPECT_EQ(MinLocalPayload(4096), 489u);
}

Bytes HeaderWith(std::initializer_list<std::pair<size_t, uint8_t>> fields) {
  // A header of zeros with only the listed bytes set.
  Bytes header(kDatabaseHeaderSize, 0);
  for (const auto& [offset, value] : fields) header[offset] = value;
  return header;
}

struct UsableCase {
  const char* name;
  uint32_t pageSize;
  uint8_t reserved;
  uint8_t fractions[3];
  uint32_t usable;
};

class UsableSizes : public ::testing::TestWithParam<UsableCase> {};

TEST_P(UsableSizes, TrustTheReservedBytesOnlyWithIntactFractions) {
  const UsableCase& c = GetParam();
  const Bytes header = HeaderWith({{kReservedBytesOffset, c.reserved},
                                   {kMaxPayloadFractionOffset, c.fractions[0]},
                                   {kMinPayloadFractionOffset, c.fractions[1]},
                                   {kLeafPayloadFractionOffset, c.fractions[2]}});
  // The reserved bytes count only when the three fractions are 64, 32 and 32 and at least 480
  // usable bytes remain: 512 - 33 = 479 is refused and leaves 512.
  EXPECT_EQ(UsableSize(c.pageSize, TrustedReservedBytes(header.data())), c.usable);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, UsableSizes,
    ::testing::Values(UsableCase{"noneReserved", 4096, 0, {64, 32, 32}, 4096},
                      UsableCase{"eightReserved", 4096, 8, {64, 32, 32}, 4088},
                      UsableCase{"mostReserved", 65536, 255, {64, 32, 32}, 65281},
                      UsableCase{"leavesExactlyTheLeast", 512, 32, {64, 32, 32}, 480},
                      UsableCase{"wouldLeaveTooLittle", 512, 33, {64, 32, 32}, 512},
                      UsableCase{"maxFractionDamaged", 4096, 8, {65, 32, 32}, 4096},
                      UsableCase{"minFractionDamaged", 4096, 8, {64, 0, 32}, 4096},
                      UsableCase{"leafFractionDamaged", 4096, 8, {64, 32, 33}, 4096},
                      UsableCase{"wipedHeader", 4096, 0, {0, 0, 0}, 4096}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HeaderFields, PageSizeAndTextEncoding) {
  const struct {
    uint8_t high;
    uint8_t low;
    uint32_t pageSize;
  } sizes[] = {{0x02, 0x00, 512},   {0x10, 0x00, 4096}, {0x80, 0x00, 32768},
               {0x00, 0x01, 65536}, {0x00, 0x00, 0},    {0x12, 0x34, 0x1234}};
  for (const auto& c : sizes) {
    // The page size is read big-endian: 0x12 0x34 gives 0x1234, 1 stands for 65536, and 0 stays 0.
    const Bytes header = HeaderWith({{kPageSizeOffset, c.high}, {kPageSizeOffset + 1, c.low}});
    EXPECT_EQ(PageSizeField(header.data()), c.pageSize);
  }
  // The encoding is the low byte of the 4-byte field at 56.
  EXPECT_EQ(kTextEncodingByteOffset, 59u);
  // The high byte of the field is set to 1 as well, and the result is still the value of byte 59,
  // so only the low byte counts.
  const Bytes utf16be = HeaderWith({{kTextEncodingOffset, 0x01}, {59, kEncodingUtf16be}});
  EXPECT_EQ(TextEncodingField(utf16be.data()), kEncodingUtf16be);
}

}  // namespace
}  // namespace korvel::format3
