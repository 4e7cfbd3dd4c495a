#include "format2/format2_deleted_records.h"

#include <set>
#include <string_view>

#include "core/text_codec.h"
#include "format2/sqlite_ver2.h"

namespace korvel::format2 {

namespace {

inline constexpr uint32_t kCellAlignment = 4;

uint32_t RoundUp(uint32_t n) { return (n + kCellAlignment - 1) / kCellAlignment * kCellAlignment; }

// The record's offset width, as the layout picks it by the record's size.
uint32_t OffsetWidth(uint32_t recordLength) {
  return recordLength < 256 ? 1 : (recordLength < 65536 ? 2 : 3);
}

uint32_t OffsetAt(const uint8_t* record, uint32_t index, uint32_t width) {
  uint32_t value = 0;
  for (uint32_t b = width; b-- > 0;) value = (value << 8) | record[index * width + b];
  return value;
}

// The cell at `at` read as a freed cell of the shape, within [at, end).
// Returns the bytes its space took, or 0 when it is none.
uint32_t ReadFreedCell(const PageBytes& page, ByteOrder order, uint32_t at, uint32_t end,
                       const RowShape& shape, FreedCell& out) {
  if (at + kCellHeaderSize + kKeySize > end) return 0;
  const uint8_t* h = page.data() + at;
  if (order.U16(h + 4) != kKeySize || h[8] != 0) return 0;
  const uint32_t length = static_cast<uint32_t>(order.U16(h + 10)) | (uint32_t{h[9]} << 16);
  if (length == 0 || kKeySize + length > kLocalPayload) return 0;
  const uint32_t space = kCellHeaderSize + RoundUp(kKeySize + length);
  if (at + kCellHeaderSize + kKeySize + length > end) return 0;

  // Exactly the table's fields, back to back, each text with its zero byte.
  const uint8_t* key = h + kCellHeaderSize;
  const uint8_t* record = key + kKeySize;
  const uint32_t width = OffsetWidth(length);
  const uint32_t headerSize = static_cast<uint32_t>(shape.fieldCount + 1) * width;
  if (shape.fieldCount == 0 || headerSize > length || OffsetAt(record, 0, width) != headerSize) {
    return 0;
  }
  if (OffsetAt(record, static_cast<uint32_t>(shape.fieldCount), width) != length) return 0;
  std::vector<RecordValue> values;
  values.reserve(shape.fieldCount);
  uint32_t key32 = 0;
  for (uint32_t i = 0; i < kKeySize; ++i) key32 = (key32 << 8) | key[i];
  const int64_t rowNumber = static_cast<int32_t>(key32 ^ 0x80000000u);
  bool anyValue = false;
  uint32_t begin = headerSize;
  for (size_t f = 0; f < shape.fieldCount; ++f) {
    const uint32_t fieldEnd = OffsetAt(record, static_cast<uint32_t>(f + 1), width);
    if (fieldEnd < begin) return 0;
    if (fieldEnd == begin) {
      values.push_back(static_cast<long>(f) == shape.keyColumn ? RecordValue::Integer(rowNumber)
                                                               : RecordValue::Null());
      continue;
    }
    if (static_cast<long>(f) == shape.keyColumn) return 0;
    const std::string_view text(reinterpret_cast<const char*>(record + begin),
                                fieldEnd - begin - 1);
    if (record[fieldEnd - 1] != 0 || text.find('\0') != std::string_view::npos ||
        !IsValidUtf8(text)) {
      return 0;
    }
    values.push_back(RecordValue::Text(DecodeDatabaseText8(text)));
    anyValue = true;
    begin = fieldEnd;
  }
  // A record of only empty fields is no row anyone wrote.
  if (!anyValue) return 0;
  out.offset = static_cast<uint16_t>(at);
  out.rowNumber = rowNumber;
  out.values = std::move(values);
  return space;
}

// A row as one text: its row number and every value, for comparisons.
std::string RowKey(int64_t rowNumber, const std::vector<RecordValue>& values) {
  std::string key = std::to_string(rowNumber);
  for (const RecordValue& v : values) {
    key += v.kind == RecordValue::Kind::Null ? std::string("\x01")
                                             : "\x02" + Utf16ToUtf8(DisplayText(v));
  }
  return key;
}

// The rows of the table's b-tree as RowKey gives them.
std::set<std::string> LiveRows(const PageFile& file, uint64_t root, const RowShape& shape) {
  std::set<std::string> live;
  TreeWalker walker(file);
  walker.Walk(root, [&](const PageBytes& page, const Cell& cell) {
    const Payload payload = ReadPayload(file, page, cell);
    const int64_t rowNumber = RowNumber(payload);
    std::vector<RecordValue> values;
    for (const RecordField& f :
         DecodeRecord(payload.Record(), payload.recordLength, shape.fieldCount)) {
      if (!f.null) {
        values.push_back(RecordValue::Text(DecodeDatabaseText8(f.text)));
      } else {
        values.push_back(static_cast<long>(values.size()) == shape.keyColumn
                             ? RecordValue::Integer(rowNumber)
                             : RecordValue::Null());
      }
    }
    live.insert(RowKey(rowNumber, values));
    return true;
  });
  return live;
}

}  // namespace

const FoundTable* DeletedTables::TableOf(int64_t rootPage) const {
  if (rootPage < kDeletedTableRootBase) return nullptr;
  const uint64_t i = static_cast<uint64_t>(rootPage - kDeletedTableRootBase);
  return i < tables.size() ? &tables[i] : nullptr;
}

void RecoverDeletedRows(sqlite_ver2& engine, const PageFile& file) {
  RecoveredModel& model = engine.model;
  // Copies: adding the tables of deleted records grows the catalog.
  const std::vector<CatalogEntry> entries = model.catalog.Entries(ObjectKind::Table);
  std::set<int64_t> done;
  PageBytes bytes;
  for (const CatalogEntry& entry : entries) {
    if (entry.source == ObjectSource::DeletedRecords || entry.rootPage <= 0 ||
        entry.columns.empty() || !done.insert(entry.rootPage).second) {
      continue;
    }
    const uint64_t root = static_cast<uint64_t>(entry.rootPage);
    const RowShape shape{entry.columns.size(), entry.rowidColumn};
    FoundTable table;
    table.deleted = true;
    std::set<std::string> seen;
    bool liveRead = false;
    for (uint64_t page : TreePages(file, root)) {
      file.ReadPage(page, bytes);
      for (FreedCell& cell : FreedCells(bytes, file.Order(), shape)) {
        if (!liveRead) {
          seen = LiveRows(file, root, shape);
          liveRead = true;
        }
        if (!seen.insert(RowKey(cell.rowNumber, cell.values)).second) continue;
        table.rows.push_back({std::move(cell.values), page, cell.offset, kDeletedSourceFreeblock});
      }
    }
    if (table.rows.empty()) continue;

    std::vector<FoundColumn> columns;
    std::vector<std::u16string> names;
    for (size_t c = 0; c < entry.columns.size(); ++c) {
      names.push_back(entry.columns[c].name);
      columns.push_back(
          {entry.columns[c].name, static_cast<long>(c) == shape.keyColumn ? u"INTEGER" : u"TEXT"});
    }
    for (FoundColumn& c : LocationColumns(names)) columns.push_back(std::move(c));
    const int64_t rootPage =
        kDeletedTableRootBase + static_cast<int64_t>(engine.deletedTables.tables.size());
    engine.deletedTables.tables.push_back(std::move(table));
    AppendFoundTable(model, false, DeletedTableName(entry.name), columns, rootPage,
                     ObjectSource::DeletedRecords);
  }
}

void DeliverDeletedRows(sqlite_ver2& engine, const FoundTable& table,
                        const std::u16string& tableName, uint64_t total) {
  EngineHost& host = *engine.owner;
  RecordSink& sink = engine.Sink();
  const bool saving = sink.Saving();
  for (const FoundRow& row : table.rows) {
    if (host.StopRequested()) {
      host.SetProgressPos(saving ? engine.saveProgressCounter : total);
      return;
    }
    if (saving) {
      sink.AddValues(tableName, FoundRowValues(table, row));
      host.SetProgressPos(engine.saveProgressCounter++);
    } else {
      sink.AddValues(tableName, FoundRowShown(table, row));
      host.SetProgressPos(engine.engineProgressCounter++);
    }
  }
}

std::vector<FreedCell> FreedCells(const PageBytes& page, ByteOrder order, const RowShape& shape) {
  std::vector<FreedCell> out;
  std::vector<bool> seen(kPageSize / kCellAlignment, false);
  uint32_t block = order.U16(page.data() + 6);
  while (block != 0 && block % kCellAlignment == 0 && block >= kPageHeaderSize &&
         block + 4 <= kPageSize && !seen[block / kCellAlignment]) {
    seen[block / kCellAlignment] = true;
    const uint32_t size = order.U16(page.data() + block);
    const uint32_t end = std::min<uint32_t>(block + size, kPageSize);
    for (uint32_t at = block; at + kCellHeaderSize <= end;) {
      FreedCell cell;
      const uint32_t space = ReadFreedCell(page, order, at, end, shape, cell);
      if (space == 0) {
        at += kCellAlignment;
        continue;
      }
      out.push_back(std::move(cell));
      at += space;
    }
    block = order.U16(page.data() + block + 2);
  }
  return out;
}

std::vector<uint64_t> TreePages(const PageFile& file, uint64_t root) {
  std::vector<uint64_t> pages;
  if (!file.IsTreePage(root)) return pages;
  std::vector<bool> seen(file.PageCount() + 1, false);
  seen[root] = true;
  pages.push_back(root);
  PageBytes bytes;
  for (size_t i = 0; i < pages.size(); ++i) {
    file.ReadPage(pages[i], bytes);
    const PageCells cells = ReadCells(bytes, file.Order());
    auto enter = [&](uint64_t child) {
      if (!file.IsTreePage(child) || seen[child]) return;
      seen[child] = true;
      pages.push_back(child);
    };
    for (const Cell& cell : cells.cells) enter(cell.leftChild);
    enter(cells.rightChild);
  }
  return pages;
}

}  // namespace korvel::format2
