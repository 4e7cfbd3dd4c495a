/*
 * Assigns orphan table-leaf pages to rowid tables by how well the serial types of their records
 * fit each table's column affinities. FitScore scores one record against a shape, and
 * FittingShapes keeps the shapes that fit most of a page's records. ReadOrphanPages first reads
 * each cell's serial types straight from the page. It then picks a shape: the only fit, then index
 * evidence, then the single best score, then rowid evidence. Only after that does it decode
 * records with the chosen shape's layout, or as raw values when none was chosen.
 */
#include "format3/orphan_pages.h"

#include <algorithm>

#include "core/text_codec.h"
#include "format3/orphan_evidence.h"

namespace korvel::format3 {

namespace {

// More values than a table of the library can have columns: no row.
constexpr size_t kMaxRecordValues = 2000;

bool Contains(const std::u16string& upper, std::u16string_view part) {
  return upper.find(part) != std::u16string::npos;
}

enum class StorageClass { Null, Integer, Real, Text, Blob, Invalid };

// Serial type 0 is NULL; 1 to 6, 8 and 9 are integers; 7 is a real. Reserved types are invalid,
// and the rest are blobs when even and texts when odd.
StorageClass ClassOf(uint64_t t) {
  if (t == 0) return StorageClass::Null;
  if (t <= 6 || t == 8 || t == 9) return StorageClass::Integer;
  if (t == 7) return StorageClass::Real;
  if (IsReservedSerialType(t)) return StorageClass::Invalid;
  return t % 2 == 0 ? StorageClass::Blob : StorageClass::Text;
}

}  // namespace

// The tests run in order and the first match decides. "FLOATING POINT" contains INT and is
// Integer. "VARCHAR" is Text, an empty type is Blob, and "DECIMAL" falls through to Numeric.
Affinity AffinityOf(std::u16string_view declaredType) {
  const std::u16string upper = AsciiUpper(declaredType);
  if (Contains(upper, u"INT")) return Affinity::Integer;
  if (Contains(upper, u"CHAR") || Contains(upper, u"CLOB") || Contains(upper, u"TEXT")) {
    return Affinity::Text;
  }
  if (TrimBlanks(upper).empty() || Contains(upper, u"BLOB")) return Affinity::Blob;
  if (Contains(upper, u"REAL") || Contains(upper, u"FLOA") || Contains(upper, u"DOUB")) {
    return Affinity::Real;
  }
  return Affinity::Numeric;
}

TableShape ShapeOf(const CatalogEntry& table, int tableIndex) {
  TableShape shape;
  shape.tableIndex = tableIndex;
  shape.rootPage = table.rootPage;
  shape.columnCount = table.ColumnCount();
  // The rowid alias column, which records store as NULL; FitScore requires NULL there.
  shape.keyColumn = table.rowidColumn;
  for (const CatalogColumn& column : table.columns) {
    shape.affinities.push_back(AffinityOf(column.declaredType));
  }
  return shape;
}

std::vector<TableShape> TableShapes(const RecoveredModel& model, size_t realTables, bool) {
  std::vector<TableShape> shapes;
  std::unordered_set<int64_t> roots;
  const std::vector<CatalogEntry>& tables = model.catalog.Entries(ObjectKind::Table);
  const size_t n = std::min(realTables, tables.size());
  // Walks backwards, so the last entry for a root wins. Tables whose root is an index page are
  // left out, since their rows are not table-leaf records.
  for (size_t i = n; i-- > 0;) {
    // The last entry of a name is the one its tree item refers to.
    const CatalogEntry& table = tables[i];
    if (table.rootPage <= 0 || table.columns.empty() || table.withoutRowid || table.isVirtual) {
      continue;
    }
    if (static_cast<uint64_t>(table.rootPage) <= model.pageTable.size()) {
      const uint8_t type = model.pageTable[table.rootPage - 1].pageType;
      if (type == kIndexInteriorPage || type == kIndexLeafPage) continue;
    }
    if (!roots.insert(table.rootPage).second) continue;
    shapes.push_back(ShapeOf(table, static_cast<int>(i)));
  }
  return shapes;
}

// Example: a shape with an INTEGER key at column 0, then TEXT, then REAL, and types {0, 15, 7}.
// Full width gives 3, the NULL key 1, the text 2 and the real 2, for 8 in all. Types {0, 1} give
// -1, because an integer in the TEXT column is refused.
int FitScore(const TableShape& shape, const std::vector<uint64_t>& serialTypes) {
  const size_t n = serialTypes.size();
  // A record wider than the table cannot be its row. A shorter record is allowed but gets no
  // full-width bonus.
  if (n == 0 || n > static_cast<size_t>(shape.columnCount)) return -1;
  int score = n == static_cast<size_t>(shape.columnCount) ? 3 : 0;
  for (size_t c = 0; c < n; ++c) {
    const StorageClass k = ClassOf(serialTypes[c]);
    if (k == StorageClass::Invalid) return -1;
    if (static_cast<int>(c) == shape.keyColumn) {
      if (k != StorageClass::Null) return -1;
      ++score;
      continue;
    }
    switch (shape.affinities[c]) {
      case Affinity::Text:
        // A number stored into a TEXT column becomes text.
        if (k == StorageClass::Integer || k == StorageClass::Real) return -1;
        if (k == StorageClass::Text) score += 2;
        break;
      case Affinity::Integer:
      case Affinity::Numeric:
        if (k == StorageClass::Integer)
          score += 2;
        else if (k == StorageClass::Real)
          score += 1;
        break;
      case Affinity::Real:
        // Whole reals are stored as integers.
        if (k == StorageClass::Real)
          score += 2;
        else if (k == StorageClass::Integer)
          score += 1;
        break;
      // Blob affinity refuses nothing and rewards only blobs, so it separates tables weakly.
      case Affinity::Blob:
        if (k == StorageClass::Blob) score += 1;
        break;
    }
  }
  return score;
}

std::vector<std::pair<int, long long>> FittingShapes(
    const std::vector<TableShape>& shapes, const std::vector<std::vector<uint64_t>>& records) {
  std::vector<std::pair<int, long long>> out;
  if (records.empty()) return out;
  for (size_t s = 0; s < shapes.size(); ++s) {
    long long score = 0;
    size_t misfits = 0;
    for (const auto& types : records) {
      const int fit = FitScore(shapes[s], types);
      if (fit < 0)
        ++misfits;
      else
        score += fit;
    }
    // A shape is dropped when more than a tenth of the records misfit, or when all do. With 25
    // records, 2 misfits keep it (20 ≤ 25) and 3 drop it (30 > 25). The score sums only the
    // records that fit.
    if (misfits * 10 > records.size() || misfits == records.size()) continue;
    out.emplace_back(static_cast<int>(s), score);
  }
  return out;
}

namespace {

// The fitting shapes of the highest score.
std::vector<int> BestFits(const std::vector<std::pair<int, long long>>& fitting) {
  std::vector<int> best;
  long long bestScore = -1;
  for (const auto& [shape, score] : fitting) {
    if (score > bestScore) {
      best.assign(1, shape);
      bestScore = score;
    } else if (score == bestScore) {
      best.push_back(shape);
    }
  }
  return best;
}

}  // namespace

// Gives -1 both when nothing fits and when the top score is shared.
int BestFit(const std::vector<TableShape>& shapes,
            const std::vector<std::vector<uint64_t>>& records) {
  const std::vector<int> best = BestFits(FittingShapes(shapes, records));
  return best.size() == 1 ? best.front() : -1;
}

bool ReadSerialTypes(const uint8_t* bytes, size_t size, std::vector<uint64_t>& types,
                     uint64_t& headerSize) {
  types.clear();
  const uint8_t* end = bytes + size;
  const size_t n = ReadVarint(bytes, end, headerSize);
  // The header-size varint counts itself. A header no longer than that varint holds no types, and
  // one longer than the bytes given cannot be read.
  if (n == 0 || headerSize < n + 1 || headerSize > size) return false;
  const uint8_t* p = bytes + n;
  const uint8_t* headerEnd = bytes + headerSize;
  while (p < headerEnd) {
    uint64_t t = 0;
    const size_t tn = ReadVarint(p, headerEnd, t);
    if (tn == 0) return false;  // cut off
    p += tn;
    types.push_back(t);
  }
  return true;
}

LeafRecords::LeafRecords(Reader& reader, const PageGeometry& g,
                         const std::vector<PageHeader>& pageTable)
    : reader_(reader), g_(g), pageTable_(pageTable), leaves_(reader, g), overflow_(reader, g) {}

const uint8_t* LeafRecords::TakeOverflowPage(uint64_t page, size_t& available) {
  available = 0;
  if (IsBtreePage(pageTable_, page) || !used_.insert(page).second) return nullptr;
  return overflow_.Get(page, available);
}

void LeafRecords::Read(uint64_t page, const PageHeader& h, const RecordLayout& layout,
                       const std::function<void(size_t, CarvedRecord&)>& each) {
  const std::vector<uint16_t> offsets = ReadLeafCellPointers(reader_, g_, page, h);
  if (offsets.empty()) return;
  const std::vector<uint32_t> extents =
      ComputeCellExtents(offsets, ReadFreeblockList(reader_, g_, page, h));
  size_t available = 0;
  const uint8_t* bytes = leaves_.Get(page, available);
  if (bytes == nullptr) return;
  RecordReader reader(layout, *this);
  CarvedRecord record;
  for (size_t i = 0; i < offsets.size(); ++i) {
    // Clearing per cell lets each record follow its own chain, while a page still cannot repeat
    // within one chain.
    used_.clear();
    const uint32_t limit = CellLimit(g_.pageSize, offsets[i], extents[i]);
    const RecordDamage damage = reader.Read(bytes, available, offsets[i], limit, record);
    // Records with lesser damage are still delivered, with whatever values they decoded.
    if (damage == RecordDamage::Unreadable || damage == RecordDamage::PastEndOfFile) continue;
    each(i, record);
  }
}

std::vector<OrphanPage> ReadOrphanPages(const OrphanInputs& in, const std::vector<uint64_t>& leaves,
                                        const std::vector<TableShape>& shapes,
                                        OrphanEvidence* evidence) {
  std::vector<OrphanPage> out;
  LeafRecords records(in.reader, in.g, in.pageTable);
  std::vector<uint64_t> types;
  for (uint64_t page : leaves) {
    if (page == 0 || page > in.pageTable.size()) continue;
    const PageHeader& h = in.pageTable[page - 1];
    const std::vector<uint16_t> offsets = ReadLeafCellPointers(in.reader, in.g, page, h);
    size_t available = 0;
    const uint8_t* bytes = in.pages.Get(page, available);
    if (bytes == nullptr || offsets.empty()) continue;

    // The serial types of every record, for the fit.
    std::vector<std::vector<uint64_t>> headers(offsets.size());
    std::vector<std::vector<uint64_t>> readable;
    size_t most = 0;
    for (size_t i = 0; i < offsets.size(); ++i) {
      const size_t at = offsets[i];
      if (at >= available) continue;
      const uint8_t* end = bytes + available;
      uint64_t payload = 0, rowid = 0, headerSize = 0;
      // A table-leaf cell is a payload-size varint, a rowid varint, then the record.
      const size_t n1 = ReadVarint(bytes + at, end, payload);
      const size_t n2 = n1 == 0 ? 0 : ReadVarint(bytes + at + n1, end, rowid);
      if (n1 == 0 || n2 == 0) continue;
      const size_t body = at + n1 + n2;
      if (body >= available) continue;
      // Only bytes present on the page are used. A header that runs onto an overflow page fails
      // and the cell counts as unreadable.
      const size_t local = static_cast<size_t>(std::min<uint64_t>(payload, available - body));
      if (!ReadSerialTypes(bytes + body, local, types, headerSize) || types.empty() ||
          types.size() > kMaxRecordValues) {
        continue;
      }
      // headers[i] stays empty for cells that could not be read. The decoding pass below skips
      // those cells.
      headers[i] = types;
      readable.push_back(types);
      most = std::max(most, types.size());
    }
    if (readable.empty()) continue;

    OrphanPage result;
    result.page = page;
    const std::vector<std::pair<int, long long>> fitting = FittingShapes(shapes, readable);
    if (fitting.size() == 1) {
      result.shape = fitting.front().first;
    } else if (fitting.size() > 1) {
      // Several tables could hold these records: the records as they stand
      // are compared with what the file says of each.
      std::vector<RawRecord> raw;
      if (evidence != nullptr) {
        RecordLayout rawLayout = in.layout;
        // Raw records are decoded with as many values as the widest header and no key column. The
        // rowid alias therefore stays NULL, as the evidence expects.
        rawLayout.columnCount = static_cast<int>(most);
        rawLayout.keyColumn = -1;
        records.Read(page, h, rawLayout, [&](size_t i, CarvedRecord& record) {
          if (!headers[i].empty()) raw.push_back({record.rowid, record.values});
        });
      }
      std::vector<int> all;
      for (const auto& f : fitting) all.push_back(f.first);
      // Index evidence comes first. After it comes the single best score, and then rowid evidence
      // among the shapes that tie on that score.
      result.shape = evidence != nullptr ? evidence->ByIndexes(all, raw) : -1;
      if (result.shape < 0) {
        const std::vector<int> best = BestFits(fitting);
        if (best.size() == 1) {
          result.shape = best.front();
        } else if (evidence != nullptr) {
          result.shape = evidence->ByRowids(best, raw);
        }
      }
    }
    RecordLayout layout = in.layout;
    if (result.shape >= 0) {
      layout.columnCount = shapes[result.shape].columnCount;
      layout.keyColumn = shapes[result.shape].keyColumn;
    } else {
      // With no shape, values are read to the widest record's width. Each record is then trimmed
      // back to the count its own header gives.
      layout.columnCount = static_cast<int>(most);
      layout.keyColumn = -1;
    }
    records.Read(page, h, layout, [&](size_t i, CarvedRecord& record) {
      const std::vector<uint64_t>& own = headers[i];
      if (own.empty()) return;
      if (result.shape >= 0) {
        if (FitScore(shapes[result.shape], own) < 0) return;  // a damaged cell among the rows
      } else if (record.values.size() > own.size()) {
        record.values.resize(own.size());
      }
      result.records.push_back({static_cast<uint32_t>(i), record.rowid, record.values});
    });
    // Pages from which no record survived are not reported.
    if (!result.records.empty()) out.push_back(std::move(result));
  }
  return out;
}

}  // namespace korvel::format3
