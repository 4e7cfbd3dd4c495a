/*
 * Rebuilds the statement of a table whose schema record lost its text, working from the table's
 * own b-tree. TreeSampler reads records from the scan's file through the page table. It samples
 * the left-most leaf records to count columns and to see whether the first column is a rowid
 * alias. It then pairs index entries with table rows of the same rowid, so MatchingColumn can give
 * a column the name an index statement uses. The rebuilt text goes through ParseTableStatement
 * like any read statement, and the entry it appends is marked as rebuilt.
 */
#include "format3/table_rebuild.h"

#include <sqlite3.h>

#include <algorithm>
#include <set>

#include "core/table_definition.h"
#include "core/text_codec.h"
#include "format3/page_layout.h"

namespace korvel::format3 {
namespace {

// Records looked at to count a table's columns and to match an index.
constexpr size_t kSampledRecords = 32;
// Most columns a record is taken to hold.
constexpr size_t kMaxFields = 2000;

// type is the record's serial type; bytes are filled only when the whole value lies inside the
// locally read payload, otherwise whole stays false and bytes stay empty.
struct Field {
  uint64_t type = 0;
  std::string bytes;
  bool whole = false;  // the value lies on the cell's page
};

struct Sample {
  uint64_t rowid = 0;
  std::vector<Field> fields;
};

// Decodes a big-endian two's-complement integer: the first byte is sign-extended and each later
// byte is shifted in, so bytes FF 01 give -1, then (-1 << 8) | 1 = -255. Serial types 8 and 9 have
// no bytes and stand for 0 and 1.
int64_t IntegerOf(const Field& f) {
  if (f.type == 8) return 0;
  if (f.type == 9) return 1;
  int64_t v = 0;
  for (size_t i = 0; i < f.bytes.size(); ++i) {
    const auto b = static_cast<uint8_t>(f.bytes[i]);
    v = i == 0 ? static_cast<int8_t>(b) : static_cast<int64_t>(static_cast<uint64_t>(v) << 8 | b);
  }
  return v;
}

// Reads the first records of b-trees and the rows of a table by rowid.
class TreeSampler {
 public:
  explicit TreeSampler(SchemaScan& scan)
      : scan_(scan), g_(scan.geometry), pages_(scan.engine.model.pageTable) {}

  // The records of the left-most leaf below root (table or index b-tree).
  std::vector<Sample> FirstRecords(int64_t root, bool table) {
    // Descends through each interior page's first cell pointer, which is its left-most child, and
    // uses the right-most child when the page has no cells or the reads fail. kMaxTreeDepth bounds
    // the descent, so a page cycle ends with an empty result.
    std::vector<Sample> out;
    uint64_t page = static_cast<uint64_t>(root);
    for (int depth = 0; depth < kMaxTreeDepth; ++depth) {
      const PageHeader* h = Header(page);
      if (h == nullptr) return out;
      if (h->pageType == (table ? kTableInteriorPage : kIndexInteriorPage)) {
        uint16_t pointer = 0;
        uint32_t child = 0;
        if (h->cellCount == 0 ||
            !ReadBE16(scan_.reader, PageHeaderOffset(g_, page) + kInteriorPageHeaderSize,
                      pointer) ||
            !ReadBE32(scan_.reader, PageOffset(g_, page) + pointer, child)) {
          child = h->rightMostChild;
        }
        page = child;
        continue;
      }
      // A page of any other type ends the descent with nothing gathered.
      if (h->pageType != (table ? kTableLeafPage : kIndexLeafPage)) return out;
      const std::vector<uint16_t> cells = ReadLeafCellPointers(scan_.reader, g_, page, *h);
      // Cells that fail to decode are skipped; at most kSampledRecords decoded records are kept.
      for (size_t i = 0; i < cells.size() && out.size() < kSampledRecords; ++i) {
        Sample s;
        if (ReadCell(page, cells[i], table, s)) out.push_back(std::move(s));
      }
      return out;
    }
    return out;
  }

  // The row of a table b-tree with this rowid, found by the interior keys.
  bool FindRow(int64_t root, uint64_t rowid, Sample& out) {
    uint64_t page = static_cast<uint64_t>(root);
    // On an interior page, the first cell whose key is at least rowid gives the child to follow.
    // With keys 10 and 20 and rowid 15, the child of key 20 is followed, and rowid 25 goes to the
    // right-most child. A cell that cannot be read stops the search there and leaves the
    // right-most child as the choice.
    for (int depth = 0; depth < kMaxTreeDepth; ++depth) {
      const PageHeader* h = Header(page);
      if (h == nullptr) return false;
      if (h->pageType == kTableInteriorPage) {
        uint64_t next = h->rightMostChild;
        const uint64_t start = PageOffset(g_, page);
        const uint64_t end = std::min<uint64_t>(start + g_.pageSize, g_.fileLength);
        for (uint16_t i = 0; i < h->cellCount; ++i) {
          uint16_t pointer = 0;
          uint32_t child = 0;
          uint64_t key = 0;
          uint32_t length = 0;
          if (!ReadBE16(scan_.reader, PageHeaderOffset(g_, page) + kInteriorPageHeaderSize + 2u * i,
                        pointer) ||
              !ReadBE32(scan_.reader, start + pointer, child) ||
              !ReadVarint(scan_.reader, start + pointer + 4, end, key, length)) {
            break;
          }
          if (rowid <= key) {
            next = child;
            break;
          }
        }
        page = next;
        continue;
      }
      if (h->pageType != kTableLeafPage) return false;
      // The leaf is searched cell by cell, and the first decodable cell with that rowid is
      // returned.
      for (uint16_t cell : ReadLeafCellPointers(scan_.reader, g_, page, *h)) {
        Sample s;
        if (ReadCell(page, cell, true, s) && s.rowid == rowid) {
          out = std::move(s);
          return true;
        }
      }
      return false;
    }
    return false;
  }

 private:
  const PageHeader* Header(uint64_t page) const {
    // Page numbers start at 1, so page 1 is pages_[0]; page 0 and pages outside the file give
    // null.
    if (page == 0 || page > pages_.size() || !PageInRange(g_, page)) return nullptr;
    return &pages_[page - 1];
  }

  // The record of one leaf cell; an index record's last field is its rowid.
  bool ReadCell(uint64_t page, uint16_t cell, bool table, Sample& out) {
    Reader& r = scan_.reader;
    const uint64_t pageStart = PageOffset(g_, page);
    const uint64_t pageEnd = std::min<uint64_t>(pageStart + g_.pageSize, g_.fileLength);
    uint64_t at = pageStart + cell;
    uint64_t payload = 0;
    uint32_t n = 0;
    // A table cell is a payload-size varint, a rowid varint and then the record; an index cell has
    // no rowid varint.
    if (at >= pageEnd || !ReadVarint(r, at, pageEnd, payload, n)) return false;
    at += n;
    if (table) {
      if (!ReadVarint(r, at, pageEnd, out.rowid, n)) return false;
      at += n;
    }
    if (at >= pageEnd) return false;
    // Only the payload's local part, clipped to the page end, is read. Overflow pages are not
    // followed, so fields stored past the local bytes are kept with whole false.
    const uint64_t local =
        std::min<uint64_t>(table ? LocalPayloadSize(payload, scan_.usableSize)
                                 : LocalIndexPayloadSize(payload, scan_.usableSize),
                           pageEnd - at);
    std::string buffer(static_cast<size_t>(local), '\0');
    if (r.ReadAt(at, buffer.data(), buffer.size()) != buffer.size()) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(buffer.data());
    uint64_t headerLength = 0;
    const size_t first = ReadVarint(p, p + buffer.size(), headerLength);
    // headerLength counts its own varint, so the serial types start at offset first and the values
    // start at headerLength.
    if (first == 0 || headerLength > buffer.size()) return false;
    uint64_t offset = first;
    uint64_t body = headerLength;
    while (offset < headerLength && out.fields.size() < kMaxFields) {
      uint64_t type = 0;
      const size_t m = ReadVarint(p + offset, p + headerLength, type);
      if (m == 0) break;
      offset += m;
      Field f;
      f.type = type;
      const uint64_t size = SerialTypeSize(type);
      // body advances by every field's size even when the field is not whole, so later fields keep
      // their true offsets. With a 20-byte buffer, a 3-byte header and sizes 8 and 16, the first
      // field lies at 3..11, and the second needs bytes up to 27 and is not whole.
      if (body + size <= buffer.size()) {
        f.bytes = buffer.substr(static_cast<size_t>(body), static_cast<size_t>(size));
        f.whole = true;
      }
      body += size;
      out.fields.push_back(std::move(f));
    }
    if (table) return true;
    if (out.fields.empty()) return false;
    const Field& last = out.fields.back();
    // The rowid must be an integer serial type (1 to 6, or the constants 8 and 9) with all its
    // bytes; 7 is a float and is refused.
    if (!last.whole || last.type < 1 || last.type > 9 || last.type == 7) return false;
    out.rowid = static_cast<uint64_t>(IntegerOf(last));
    // The rowid is removed so that field k lines up with the index statement's k-th column.
    out.fields.pop_back();
    return true;
  }

  SchemaScan& scan_;
  const PageGeometry& g_;
  const std::vector<PageHeader>& pages_;
};

// The column of the table rows that holds what field k of the index
// entries holds, in every pair compared; -1 when no single one does.
int MatchingColumn(const std::vector<std::pair<Sample, Sample>>& pairs, size_t k, size_t columns) {
  // A column qualifies only when no usable pair disagrees and at least one non-NULL value agreed.
  // Pairs missing the field, or with a partial value, are passed over; NULLs agree but are not
  // counted as evidence.
  int found = -1;
  for (size_t c = 0; c < columns; ++c) {
    size_t compared = 0;
    bool equal = true;
    for (const auto& [entry, row] : pairs) {
      if (k >= entry.fields.size() || c >= row.fields.size()) continue;
      const Field& a = entry.fields[k];
      const Field& b = row.fields[c];
      if (!a.whole || !b.whole) continue;
      if (a.type != b.type || a.bytes != b.bytes) {
        equal = false;
        break;
      }
      if (a.type != 0) ++compared;
    }
    if (!equal || compared == 0) continue;
    if (found >= 0) return -1;  // two columns alike: no evidence
    found = static_cast<int>(c);
  }
  return found;
}

// A name as written without its quotes ("a""b" is a"b).
std::u16string Unquoted(const std::u16string& written) {
  // A bracketed name closes with "]" and has no escape; the other quotes close with themselves,
  // and a doubled closing quote inside becomes one. For "a""b", the quote at index 2 is kept and
  // the one at index 3 is skipped, giving a"b.
  if (written.size() < 2) return written;
  const char16_t open = written.front();
  const char16_t close = open == u'[' ? u']' : open;
  if ((open != u'"' && open != u'`' && open != u'\'' && open != u'[') || written.back() != close) {
    return written;
  }
  std::u16string out;
  for (size_t i = 1; i + 1 < written.size(); ++i) {
    out.push_back(written[i]);
    if (close != u']' && written[i] == close && i + 2 < written.size() && written[i + 1] == close)
      ++i;
  }
  return out;
}

// A name is plain when it is only ASCII letters, digits and "_", does not start with a digit and
// is not an SQLite keyword (sqlite3_keyword_check returns non-zero for keywords). Any other name
// goes through QuotedName.
bool PlainName(const std::u16string& name) {
  if (name.empty() || (name[0] >= u'0' && name[0] <= u'9')) return false;
  for (char16_t c : name) {
    const bool ok = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') ||
                    (c >= u'a' && c <= u'z') || c == u'_';
    if (!ok) return false;
  }
  const std::string ascii = Utf16ToUtf8(name);
  return sqlite3_keyword_check(ascii.data(), static_cast<int>(ascii.size())) == 0;
}

}  // namespace

// Columns beyond the end of types, or with an empty type, get no type. Name t with columns id and
// x and types "" and "REAL" gives CREATE TABLE t (id, x REAL).
std::u16string RebuiltTableStatement(const std::u16string& name,
                                     const std::vector<std::u16string>& columns,
                                     const std::vector<std::u16string>& types) {
  std::u16string out = u"CREATE TABLE " + (PlainName(name) ? name : QuotedName(name)) + u" (";
  for (size_t c = 0; c < columns.size(); ++c) {
    if (c > 0) out += u", ";
    out += PlainName(columns[c]) ? columns[c] : QuotedName(columns[c]);
    if (c < types.size() && !types[c].empty()) out += u" " + types[c];
  }
  return out + u")";
}

void RebuildDamagedTables(SchemaScan& scan) {
  RecoveredModel& model = scan.engine.model;
  TreeSampler sampler(scan);
  for (const DamagedTableRecord& damaged : scan.damagedTables) {
    // A table of that name read from a statement needs no rebuilding.
    bool known = false;
    // A non-virtual table entry with the same root page means a statement was already read for
    // this tree.
    for (const CatalogEntry& e : model.catalog.Entries(ObjectKind::Table)) {
      known = known || (e.rootPage == damaged.rootPage && !e.isVirtual);
    }
    if (known) continue;
    const std::vector<Sample> first = sampler.FirstRecords(damaged.rootPage, true);
    size_t columns = 0;
    for (const Sample& s : first) columns = std::max(columns, s.fields.size());
    // A table none of whose first records can be read gets no statement and no output line.
    if (columns == 0) continue;

    // The rowid alias stores NULL: a first column NULL in every record.
    bool alias = true;
    // The first column counts as the alias only when every sampled record stores NULL there.
    for (const Sample& s : first) alias = alias && !s.fields.empty() && s.fields[0].type == 0;

    std::vector<std::u16string> names(columns);
    const std::u16string key = AsciiUpper(damaged.name);
    for (const IndexRoot& index : scan.indexRoots) {
      std::u16string table;
      std::vector<std::u16string> indexed;
      // Indexes without a root page, whose statement cannot be read, or that belong to another
      // table are passed over.
      if (index.rootPage <= 0 || !ReadIndexStatement(index.statement, table, indexed) ||
          NameKey(table) != key) {
        continue;
      }
      std::vector<std::pair<Sample, Sample>> pairs;
      // Each sampled index entry is paired with the table row of its rowid; entries whose row is
      // not found are dropped.
      for (const Sample& entry : sampler.FirstRecords(index.rootPage, false)) {
        Sample row;
        if (sampler.FindRow(damaged.rootPage, entry.rowid, row)) pairs.emplace_back(entry, row);
      }
      for (size_t k = 0; k < indexed.size(); ++k) {
        if (indexed[k].empty()) continue;
        const int c = MatchingColumn(pairs, k, columns);
        // The first index that names a column keeps that name; later indexes do not replace it.
        if (c >= 0 && names[static_cast<size_t>(c)].empty()) {
          names[static_cast<size_t>(c)] = Unquoted(indexed[k]);
        }
      }
    }
    // Names are compared upper-cased, so names that differ only in case collide.
    std::set<std::u16string> taken;
    for (const std::u16string& n : names) {
      if (!n.empty()) taken.insert(AsciiUpper(n));
    }
    for (size_t c = 0; c < columns; ++c) {
      if (!names[c].empty()) continue;
      std::u16string name = u"c" + U16Number(static_cast<long long>(c));
      while (!taken.insert(AsciiUpper(name)).second) name += u"_";
      names[c] = name;
    }
    // Types where the records show them: the alias column gets its values
    // from the rowid again; a column holding a real number is REAL, since
    // a REAL column keeps whole numbers as integers in its records.
    std::vector<std::u16string> types(columns);
    if (alias) types[0] = u"INTEGER PRIMARY KEY";
    for (const Sample& s : first) {
      // Only the sampled records are checked, and the alias column keeps its INTEGER PRIMARY KEY.
      for (size_t c = alias ? 1 : 0; c < s.fields.size(); ++c) {
        if (s.fields[c].type == 7) types[c] = u"REAL";
      }
    }
    const std::u16string statement = RebuiltTableStatement(damaged.name, names, types);

    // Comparing the count shows whether the parse appended an entry; a statement reported as
    // corrupted appends none and is neither marked nor announced.
    const size_t before = model.catalog.Entries(ObjectKind::Table).size();
    // The text is handed over in the scan's own width, UTF-16 or UTF-8, so it is parsed the way
    // the scan's record texts are.
    ParseContext ctx{scan.engine, scan.host, scan.report, scan.pass, false};
    if (scan.pass == TextPass::Utf16) {
      ParseTableStatement(ctx, std::u16string_view(statement), 0, damaged.rootPage);
    } else {
      const std::string text = Utf16ToUtf8(statement);
      ParseTableStatement(ctx, std::string_view(text), 0, damaged.rootPage);
    }
    std::vector<CatalogEntry>& tables = model.catalog.MutableEntries(ObjectKind::Table);
    if (tables.size() == before) continue;
    // The entry the parse just appended is the last one in the table list.
    tables.back().source = ObjectSource::Rebuilt;
    scan.host.WriteOutputLine(u"Table " + damaged.name +
                              u": its statement is damaged; rebuilt as " + statement);
  }
}

}  // namespace korvel::format3
