#pragma once
// Deleted records: records carved out of the free space of table-leaf pages
// (free blocks and the gap between the cell pointers and the cell content)
// and out of the pages of the freelist, one page and one table at a time.
// The free space of a table's interior pages is read too: a root page that
// was a leaf before the table grew keeps its old records there.
//
// What deleting leaves on a leaf page (secure_delete off): the freed cell's
// bytes stay where they were. When it becomes a free block, its first four
// bytes (payload length, rowid and, for small rowids, the record header's
// size and first serial type) are overwritten by the block header (next
// block, block size). A cell freed next to a free block merges with it: the
// lower block's size grows over both and the upper block's header stays in
// the middle, stale. A cell freed at the start of the cell content area
// gets no header: the content start moves past it and the cell stays whole
// in the gap. A page emptied this way goes to the freelist as it is; a
// freelist trunk page keeps what it held after its list of leaves.
//
// The carver looks for records at every position of that free space:
//   - whole cells: payload length, rowid, record header, values, where the
//     payload length is what the header and values take;
//   - cells behind a block header (at each free block, and wherever bytes
//     read like a stale one): the k bytes of payload length and rowid are
//     tried for k = 2 to 12; with k = 3 the header size is rebuilt from the
//     serial types that follow, with k = 2 also the first serial type, from
//     where the record ends (the block's end or the next block's start),
//     the column's declared type and what its live records hold;
//   - a record whose payload goes on to overflow pages: followed when its
//     chain is whole and takes no page of a live b-tree, else cut short.
// Every reading must fit the table (deleted_profile.h) and decode; where
// readings overlap, the surest is kept (whole cells before rebuilt ones,
// then the longest), the others dropped.
//
// The carver keeps nothing between pages: a page carved twice gives the same
// records, so the deleted tables re-read their pages when delivered instead
// of holding the values.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/record_value.h"
#include "format3/deleted_profile.h"
#include "format3/page_census.h"
#include "format3/record_reader.h"

namespace korvel::format3 {

enum class DeletedSource : uint8_t { Freeblock, Freelist };

// How sure the carver is of a record, in percent.
inline constexpr uint8_t kSureWholeCell = 100;        // payload length and rowid intact
inline constexpr uint8_t kSureHeaderIntact = 95;      // behind a block header, record header whole
inline constexpr uint8_t kSureSizeRebuilt = 90;       // header size rebuilt
inline constexpr uint8_t kSureFirstTypeRebuilt = 75;  // header size and first serial type rebuilt
inline constexpr uint8_t kSureLessWithoutEnd = 30;    // the record ends inside its block
inline constexpr uint8_t kSureLessAtBoundary = 5;     // it ends where another block or zeros begin
inline constexpr uint8_t kSureLessAmbiguous = 15;     // its lost serial type had other readings
inline constexpr uint8_t kSureLessUnprofiled = 10;    // the table has too few live rows to go by
inline constexpr uint8_t kSureCutShort = 30;          // its overflow chain is broken

// One record the carver found on a page.
struct CarvedDeleted {
  uint32_t offset = 0;  // its cell's first byte (where a block header may stand)
  uint32_t end = 0;     // one past its last byte on the page
  bool rowidKnown = false;
  uint64_t rowid = 0;
  uint8_t confidence = 0;
  bool cutShort = false;  // its overflow chain is broken
  std::string header;     // the record header as it was (rebuilt where lost)
  uint32_t bodyAt = 0;    // where its values start on the page
  uint64_t payload = 0;   // header and values, overflow included
  std::vector<uint64_t> types;
};

// What kind of page the free space belongs to.
enum class CarvedPageKind : uint8_t {
  LiveLeaf,   // a table leaf of a live b-tree: its listed cells are live
  Interior,   // a table interior page of a live b-tree (once a leaf, maybe)
  FreedLeaf,  // a table leaf on the freelist: its listed cells are carved too
  Raw,        // no page header to go by (a freelist trunk, a former overflow page)
};

struct DeletedCarverSetup {
  uint32_t pageSize = 0;
  uint32_t usableSize = 0;
  TextEncoding encoding = TextEncoding::Utf8;
  // Which pages the database still uses (indexed by page number): an
  // overflow chain never takes a live b-tree page.
  const std::vector<PageUse>* pageUse = nullptr;
  const std::vector<PageHeader>* pageTable = nullptr;
  Reader* reader = nullptr;  // for overflow pages
  const PageGeometry* geometry = nullptr;
};

class DeletedChainPages;

class DeletedPageCarver {
 public:
  explicit DeletedPageCarver(const DeletedCarverSetup& setup);
  ~DeletedPageCarver();

  // The records of the table with this profile in the free space of a page
  // (bytes[0 .. available), page 1 counted from the database header), in
  // page order. from: where the free space of a Raw page starts.
  void Carve(const uint8_t* bytes, size_t available, CarvedPageKind kind, uint32_t from,
             const DeletedTableProfile& profile, std::vector<CarvedDeleted>& out);

  // The serial types of the records on a freed page that read without
  // knowing their table (whole cells and intact headers), to choose it.
  std::vector<std::vector<uint64_t>> Survey(const uint8_t* bytes, size_t available,
                                            CarvedPageKind kind, uint32_t from, int maxColumns);

  // The values of a carved record, in column order; false when they do not
  // decode. A record whose rowid was lost holds NULL in its key column.
  bool Decode(const uint8_t* bytes, const CarvedDeleted& c, const DeletedTableProfile& profile,
              std::vector<RecordValue>& values);

 private:
  const DeletedCarverSetup setup_;
  uint32_t usable_ = 0;
  uint64_t maxLocal_ = 0;
  // Kept from record to record while decoding.
  std::unique_ptr<DeletedChainPages> chain_;
  std::unique_ptr<RecordReader> reader_;
  int readerColumns_ = -1;
  int readerKey_ = -2;
  std::string cell_;
  CarvedRecord record_;
};

// True when n bytes are a text that decodes in the encoding: well-formed,
// without zero characters or control characters other than tab, line feed
// and carriage return.
bool TextDecodes(const uint8_t* bytes, size_t n, TextEncoding encoding);

}  // namespace korvel::format3
