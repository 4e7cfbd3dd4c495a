#pragma once
// The rollback journal (FILE-journal) of a database in rollback mode. A
// transaction copies the original image of every page it is about to
// change into the journal before it writes the database file; when the
// transaction ends unfinished (a crash, a copy taken while it ran), the
// journal is "hot" and its images are the last committed state of those
// pages. Only read, never written or played back into the file.
//
// LAYOUT (all numbers big-endian)
//
//   a header at the start of every segment, one sector long:
//      0  8  magic d9 d5 05 f9 20 a1 63 d7
//      8  4  number of page records in this segment; 0xffffffff: as many
//            as fit before the end of the file (the journal was not synced)
//     12  4  nonce of the record checksums
//     16  4  database size in pages before the transaction
//     20  4  sector size (the header's length; a power of two, >= 512)
//     24  4  page size
//   page records after it: page number (4), the page's original bytes, a
//   checksum (4) = nonce + the page's bytes at offsets page size - 200,
//   page size - 400, ... down to above 0.
//   A further segment starts at the next sector boundary after the records.
//
// A journal whose first header has not the magic (deleted, zeroed or
// truncated by a commit) is not hot. Records are taken until the first
// whose page number is 0 or whose checksum does not hold; for a page met
// twice the first image, the oldest, wins.

#include <cstdint>
#include <utility>
#include <vector>

namespace korvel {

class Reader;

inline constexpr uint8_t kJournalMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};

struct JournalIndex {
  bool hot = false;  // a valid first header
  uint32_t pageSize = 0;
  uint32_t originalPages = 0;   // the database size before the transaction
  uint64_t records = 0;         // records whose checksums hold
  uint64_t firstBadRecord = 0;  // counted from 1; 0 when none failed
  // The original image of each page: (page number, offset of its bytes in
  // the journal), by page number.
  std::vector<std::pair<uint32_t, uint64_t>> pages;
};

// Reads the journal; expectedPageSize (0: unknown) must match its page size.
JournalIndex ReadJournal(Reader& journal, uint32_t expectedPageSize);

}  // namespace korvel
