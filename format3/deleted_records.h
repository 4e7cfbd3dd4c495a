#pragma once
// Deleted records: records carved out of the free space of table-leaf pages
// (free blocks and the gap between the cell pointers and the cell content)
// and out of the pages of the freelist, one page and one table at a time.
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

// Wal and Journal: rows of older page versions (log_history_records.h).
enum class DeletedSource : uint8_t { Freeblock, Freelist, Wal, Journal };

// What a pass that reads pages of its own (older page versions in the log)
// needs of the scan, as the carver has it.
struct CarveInputs {
  Reader& reader;
  PageReader& pages;
  const PageGeometry& g;
  const std::vector<PageHeader>& pageTable;
  const RecordLayout& layout;  // encoding and sizes
  const PageCensus& census;
  const std::vector<TableShape>& shapes;
  // Per census root (census.roots), the shape of its table or -1.
  const std::vector<int>& shapeOfRoot;
};

// A record such a pass found, decoded with its table's columns.
struct DeletedRecord {
  int shape = -1;  // the table, an index in the shapes
  uint64_t page = 0;
  uint32_t offset = 0;  // where the record's bytes start in the page
  DeletedSource source = DeletedSource::Freeblock;
  bool rowidKnown = false;
  uint64_t rowid = 0;
  std::vector<RecordValue> values;
};

// How sure the carver is of a record, in percent.
inline constexpr uint8_t kSureWholeCell = 100;        // payload length and rowid intact
inline constexpr uint8_t kSureHeaderIntact = 95;      // behind a block header, record header whole
inline constexpr uint8_t kSureSizeRebuilt = 90;       // header size rebuilt
inline constexpr uint8_t kSureFirstTypeRebuilt = 75;  // header size and first serial type rebuilt
inline constexpr uint8_t kSureLessWithoutEnd = 30;    // the record ends inside its block
inline constexpr uint8_t kSureLessAtBoundary = 5;     // it ends where another block or zeros begin
inline constexpr uint8_t kSureLessAmbiguous = 15;     // its lost serial type had other readings
inline constexpr uint8_t kSureLessUnprofiled = 10;    // the table has too few live rows to go by
inline constexpr uint8_t kSureLessUnusual = 10;       // per value of a kind no live row holds
inline constexpr uint8_t kSureCutShort = 30;          // its overflow chain is broken

// One record the carver found on a page. Its record header is the bytes
// rebuilt[0 .. rebuiltSize) (what a block header took, rebuilt) followed by
// the page's bytes [headerAt, headerEnd).
struct CarvedDeleted {
  uint32_t offset = 0;  // its cell's first byte (where a block header may stand)
  uint32_t end = 0;     // one past its last byte on the page
  uint32_t headerAt = 0;
  uint32_t headerEnd = 0;
  uint32_t bodyAt = 0;   // where its values start on the page
  uint64_t payload = 0;  // header and values, overflow included
  uint64_t rowid = 0;
  bool rowidKnown = false;
  bool cutShort = false;  // its overflow chain is broken
  uint8_t confidence = 0;
  uint8_t unusual = 0;  // values of a kind the table's live records never hold
  uint8_t rebuiltSize = 0;
  uint8_t rebuilt[kMaxVarintLength + 1] = {};

  uint64_t HeaderSize() const { return rebuiltSize + (headerEnd - headerAt); }
  // The record header as it was.
  void Header(const uint8_t* page, std::string& out) const;
};

// What kind of page the free space belongs to.
enum class CarvedPageKind : uint8_t {
  LiveLeaf,   // a table leaf of a live b-tree: its listed cells are live
  FreedLeaf,  // a table leaf on the freelist: its listed cells are carved too
  Raw,        // no page header to go by (a freelist trunk, a former overflow page)
};

// True when the free space of a live table leaf (its header h) may hold
// a record: a free block, fragment bytes or a gap between the cell
// pointers and the cell content that is not all zeros. Reads only the gap.
bool FreeSpaceMayHoldRecords(Reader& reader, const PageGeometry& g, uint64_t page,
                             const PageHeader& h, uint32_t usableSize,
                             std::vector<uint8_t>& scratch);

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
class DeletedPageScan;
struct DeletedFreeSpace;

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
  // Decode for a record whose values all lie on the page.
  bool DecodeLocal(const uint8_t* bytes, const CarvedDeleted& c, const DeletedTableProfile& profile,
                   std::vector<RecordValue>& values);

  const DeletedCarverSetup setup_;
  uint32_t usable_ = 0;
  uint64_t maxLocal_ = 0;
  // Kept from page to page and from record to record.
  std::unique_ptr<DeletedPageScan> scan_;
  std::unique_ptr<DeletedFreeSpace> free_;
  std::vector<CarvedDeleted> readings_;
  std::unique_ptr<DeletedChainPages> chain_;
  std::unique_ptr<RecordReader> reader_;
  // The table the reader was made for.
  const DeletedTableProfile* readerProfile_ = nullptr;
  int readerColumns_ = -1;
  int readerKey_ = -2;
  std::string cell_;
  std::string header_;
  CarvedRecord record_;
};

// The bytes the varint of v takes.
size_t VarintLength(uint64_t v);

// True when n bytes are a text that decodes in the encoding: well-formed,
// without zero characters or control characters other than tab, line feed
// and carriage return.
bool TextDecodes(const uint8_t* bytes, size_t n, TextEncoding encoding);

}  // namespace korvel::format3
