/*
 * Scans a rollback journal segment by segment and indexes the original page images it holds. Each
 * segment header is checked for magic, sector size and page size. Its records are then read until
 * one is short, has page number 0 or fails its checksum, and the next segment is sought at the
 * following sector boundary. The first header fixes the page size and the pre-transaction database
 * size, and later headers must repeat that page size. The kept records are then sorted by page,
 * and only the first image of each page is kept.
 */
#include "core/journal_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/format3_layout.h"
#include "core/reader.h"

namespace korvel {
namespace {

using format3::Be32;

// Bytes of the header that are read: the 8-byte magic plus five 4-byte fields.
constexpr uint64_t kJournalHeaderFields = 28;
constexpr uint32_t kCountByFileSize = 0xffffffffu;

bool IsPowerOfTwoBetween(uint32_t v, uint32_t low, uint32_t high) {
  return v >= low && v <= high && (v & (v - 1)) == 0;
}

uint32_t RecordChecksum(uint32_t nonce, const uint8_t* page, uint32_t pageSize) {
  uint32_t sum = nonce;
  // Sums every 200th byte, counting down from pageSize - 200 while the offset stays above 0; for a
  // 1024-byte page that is bytes 824, 624, 424, 224 and 24.
  for (int64_t i = static_cast<int64_t>(pageSize) - 200; i > 0; i -= 200) sum += page[i];
  return sum;
}

}  // namespace

JournalIndex ReadJournal(Reader& journal, uint32_t expectedPageSize) {
  JournalIndex index;
  std::vector<std::pair<uint32_t, uint64_t>> taken;
  std::vector<uint8_t> record;
  uint64_t at = 0;
  uint64_t recordNumber = 0;
  bool stop = false;
  while (!stop && at + kJournalHeaderFields <= journal.length) {
    uint8_t header[kJournalHeaderFields];
    if (journal.ReadAt(at, header, sizeof header) != sizeof header) break;
    if (std::memcmp(header, kJournalMagic, sizeof kJournalMagic) != 0) break;
    const uint32_t sector = Be32(header + 20);
    const uint32_t pageSize = Be32(header + 24);
    if (!IsPowerOfTwoBetween(sector, 512, 65536) || !format3::IsPageSize(pageSize)) {
      break;
    }
    if (!index.hot) {
      if (expectedPageSize != 0 && pageSize != expectedPageSize) break;
      index.hot = true;
      index.pageSize = pageSize;
      index.originalPages = Be32(header + 16);
    } else if (pageSize != index.pageSize) {
      break;
    }
    const uint32_t nonce = Be32(header + 12);
    const uint64_t recordSize = 8 + uint64_t{pageSize};
    const uint64_t first = at + sector;
    uint64_t count = Be32(header + 8);
    // Whole records that fit between the first record and the end of the file; 0 when the header's
    // sector already runs past the end.
    const uint64_t fit = journal.length > first ? (journal.length - first) / recordSize : 0;
    if (count == kCountByFileSize || count > fit) count = fit;
    record.resize(recordSize);
    uint64_t i = 0;
    for (; i < count; ++i) {
      const uint64_t offset = first + i * recordSize;
      // Counted from 1 across all segments, so firstBadRecord names the record in the journal as a
      // whole.
      ++recordNumber;
      if (journal.ReadAt(offset, record.data(), recordSize) != recordSize) {
        stop = true;
        break;
      }
      const uint32_t page = Be32(record.data());
      if (page == 0 || RecordChecksum(nonce, record.data() + 4, pageSize) !=
                           Be32(record.data() + 4 + pageSize)) {
        index.firstBadRecord = recordNumber;
        stop = true;
        break;
      }
      ++index.records;
      taken.emplace_back(page, offset + 4);
    }
    if (count == 0) break;
    // The next segment starts at the sector boundary after the records.
    const uint64_t end = first + count * recordSize;
    // E.g. first 512 and two 4104-byte records give end 8720, which rounds up to 9216 with
    // 512-byte sectors.
    at = (end + sector - 1) / sector * sector;
  }
  // The first image of a page is the oldest.
  std::stable_sort(taken.begin(), taken.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < taken.size(); ++i) {
    if (i > 0 && taken[i - 1].first == taken[i].first) continue;
    index.pages.push_back(taken[i]);
  }
  return index;
}

}  // namespace korvel
