#include "format3/log_history_records.h"

#include <algorithm>

#include "core/key_set.h"
#include "format3/orphan_pages.h"

namespace korvel::format3 {

namespace {

// A cell of a table-leaf page whose payload lies wholly on the page.
struct LocalCell {
  uint32_t offset = 0;
  uint32_t size = 0;  // payload length, rowid and payload
};

uint64_t CellKey(const uint8_t* page, const LocalCell& c) {
  return HashBytes(page + c.offset, c.size, 0xce11);
}

// Reads only cells whose payload lies on their page: it hands out no
// overflow page.
class HistoryReader final : public OverflowPageSource {
 public:
  HistoryReader(const CarveInputs& in, const PageHistory& history) : in_(in), history_(history) {
    usable_ = std::min<uint32_t>(in.layout.usableSize ? in.layout.usableSize : in.g.pageSize,
                                 in.g.pageSize);
    maxLocal_ = usable_ >= kMinUsableSize ? MaxLocalPayload(usable_, false) : 0;
  }

  std::vector<HistoryRecord> Run() {
    if (maxLocal_ == 0 || history_.PageSize() != in_.g.pageSize) return {};
    KnowLiveCells();
    history_.ForEach(kTableLeafPage, [this](const PageVersion& v) { Version(v); });
    return std::move(out_);
  }

  const uint8_t* TakeOverflowPage(uint64_t, size_t& available) override {
    available = 0;
    return nullptr;
  }

 private:
  // The tree leaves of the tables now: their cells are no history.
  void KnowLiveCells() {
    const PageCensus& census = in_.census;
    for (size_t page = 1; page < census.use.size(); ++page) {
      if (census.use[page] != PageUse::Tree || page > in_.pageTable.size() ||
          in_.pageTable[page - 1].pageType != kTableLeafPage || TableOfTree(page) < 0) {
        continue;
      }
      size_t available = 0;
      const uint8_t* bytes = in_.pages.Get(page, available);
      if (bytes == nullptr) continue;
      cells_.clear();
      LocalCells(bytes, std::min<size_t>(available, usable_), page == 1 ? kDatabaseHeaderSize : 0);
      for (const LocalCell& c : cells_) known_.Insert(CellKey(bytes, c));
    }
  }

  // The table whose tree holds the page now; -1 for none, -2 for the
  // schema table's.
  int TableOfTree(uint64_t page) const {
    const PageCensus& census = in_.census;
    if (page >= census.owner.size() || census.owner[page] < 0) return -1;
    const size_t owner = static_cast<size_t>(census.owner[page]);
    if (owner < census.roots.size() && census.roots[owner] == 1) return -2;
    return owner < in_.shapeOfRoot.size() ? in_.shapeOfRoot[owner] : -1;
  }

  // The cells of the leaf page bytes[0 .. limit) whose header starts at
  // headerStart, into cells_.
  void LocalCells(const uint8_t* bytes, size_t limit, uint32_t headerStart) {
    if (limit < headerStart + kLeafPageHeaderSize) return;
    const uint8_t* h = bytes + headerStart;
    if (h[kPageTypeOffset] != kTableLeafPage) return;
    const uint32_t count = Be16(h + kCellCountOffset);
    const uint32_t pointers = headerStart + kLeafPageHeaderSize;
    const uint8_t* end = bytes + limit;
    for (uint32_t i = 0; i < count && pointers + 2 * i + 2 <= limit; ++i) {
      const uint32_t at = Be16(bytes + pointers + 2 * i);
      if (at < pointers + 2 * count || at >= limit) continue;
      uint64_t payload = 0, rowid = 0;
      const size_t n1 = ReadVarint(bytes + at, end, payload);
      if (n1 == 0 || payload > maxLocal_) continue;
      const size_t n2 = ReadVarint(bytes + at + n1, end, rowid);
      if (n2 == 0 || at + n1 + n2 + payload > limit) continue;
      cells_.push_back({at, static_cast<uint32_t>(n1 + n2 + payload)});
    }
  }

  // The serial types of a cell's record, when they add up to its payload.
  bool CellTypes(const uint8_t* bytes, const LocalCell& c, std::vector<uint64_t>& types) const {
    const uint8_t* p = bytes + c.offset;
    const uint8_t* end = p + c.size;
    uint64_t payload = 0, rowid = 0;
    const size_t n1 = ReadVarint(p, end, payload);
    const size_t n2 = ReadVarint(p + n1, end, rowid);
    uint64_t headerSize = 0;
    types.clear();
    if (!ReadSerialTypes(p + n1 + n2, static_cast<size_t>(payload), types, headerSize)) {
      return false;
    }
    uint64_t size = headerSize;
    for (uint64_t t : types) {
      if (IsReservedSerialType(t)) return false;
      size += SerialTypeSize(t);
    }
    return size == payload;
  }

  void Version(const PageVersion& v) {
    // Page 1 and the other leaves of the schema table hold no table's rows.
    if (v.page == 1 || v.size < kLeafPageHeaderSize || v.bytes[kPageTypeOffset] != kTableLeafPage)
      return;
    const int tree = TableOfTree(v.page);
    if (tree == -2) return;
    cells_.clear();
    LocalCells(v.bytes, std::min<uint32_t>(v.size, usable_), 0);
    fresh_.clear();
    for (size_t i = 0; i < cells_.size(); ++i) {
      if (known_.Insert(CellKey(v.bytes, cells_[i]))) fresh_.push_back(i);
    }
    if (fresh_.empty()) return;

    // The table: the one whose tree holds the page, when its records fit,
    // else the one they fit best.
    types_.resize(cells_.size());
    for (size_t i = 0; i < cells_.size(); ++i) {
      if (!CellTypes(v.bytes, cells_[i], types_[i])) types_[i].assign(1, 10);  // fits none
    }
    int shape = -1;
    if (tree >= 0 && BestFit({in_.shapes[tree]}, types_) == 0) shape = tree;
    if (shape < 0) shape = BestFit(in_.shapes, types_);
    if (shape < 0) return;

    const TableShape& s = in_.shapes[shape];
    RecordLayout layout = in_.layout;
    layout.columnCount = s.columnCount;
    layout.keyColumn = s.keyColumn;
    RecordReader reader(layout, *this);
    for (size_t i : fresh_) {
      const LocalCell& c = cells_[i];
      if (FitScore(s, types_[i]) < 0) continue;
      if (reader.Read(v.bytes, v.size, c.offset, c.offset + c.size, record_) !=
              RecordDamage::None ||
          static_cast<int>(record_.values.size()) != s.columnCount) {
        continue;
      }
      HistoryRecord r;
      r.shape = shape;
      r.row.source =
          history_.Source() == PageVersionSource::Wal ? DeletedSource::Wal : DeletedSource::Journal;
      r.row.page = v.page;
      r.row.frame = v.frame;
      r.row.offset = c.offset;
      r.row.confidence = kSureWholeCell;
      r.row.keys = RowKeysOf(record_.values, s.keyColumn);
      out_.push_back(r);
    }
  }

  const CarveInputs& in_;
  const PageHistory& history_;
  uint32_t usable_ = 0;
  uint64_t maxLocal_ = 0;
  // The cells met so far, live or of an earlier version: a log of many
  // frames meets millions of cells, most of them again and again.
  KeySet known_;
  std::vector<LocalCell> cells_;
  std::vector<size_t> fresh_;
  std::vector<std::vector<uint64_t>> types_;
  CarvedRecord record_;
  std::vector<HistoryRecord> out_;
};

}  // namespace

std::vector<HistoryRecord> ReadHistoryRecords(const CarveInputs& in, const PageHistory& history) {
  if (history.Empty() || in.shapes.empty()) return {};
  return HistoryReader(in, history).Run();
}

std::vector<HistoryRecord> FindHistoryRecords(const CarveInputs& in, const std::string& path,
                                              const LogChoice& choice) {
  const PageHistory history = PageHistory::Find(path, in.g.headerPosition, in.g.pageSize, choice);
  return ReadHistoryRecords(in, history);
}

bool HistoryCellAt(const uint8_t* bytes, uint32_t size, uint32_t offset, uint64_t maxLocal,
                   CarvedDeleted& cell) {
  if (bytes == nullptr || offset >= size) return false;
  const uint8_t* end = bytes + size;
  uint64_t payload = 0, rowid = 0, headerSize = 0;
  const size_t n1 = ReadVarint(bytes + offset, end, payload);
  if (n1 == 0) return false;
  const size_t n2 = ReadVarint(bytes + offset + n1, end, rowid);
  if (n2 == 0) return false;
  const uint64_t headerAt = offset + n1 + n2;
  if (headerAt >= size || payload > maxLocal || payload > size - headerAt) return false;
  if (ReadVarint(bytes + headerAt, end, headerSize) == 0 || headerSize == 0 ||
      headerSize > payload) {
    return false;
  }
  cell = CarvedDeleted();
  cell.offset = offset;
  cell.headerAt = static_cast<uint32_t>(headerAt);
  cell.headerEnd = static_cast<uint32_t>(headerAt + headerSize);
  cell.bodyAt = cell.headerEnd;
  cell.payload = payload;
  cell.end = static_cast<uint32_t>(headerAt + payload);
  cell.rowid = rowid;
  cell.rowidKnown = true;
  cell.confidence = kSureWholeCell;
  return true;
}

}  // namespace korvel::format3
