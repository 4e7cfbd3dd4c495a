/*
 * Decides, from what the file still holds, which table an orphan table-leaf page belongs to when
 * its records fit several. A local hash turns values and a rowid into 64-bit keys.
 * IndexPageRecords decodes the cells of index b-tree pages, and ForEachIndexTreeRecord walks one
 * index tree depth-first with it. OrphanEvidence builds and caches two things per shape on first
 * use: the key sets of each index whose columns all name table columns, and a rowid-to-fingerprint
 * map of the rows its own leaves hold. ByIndexes and ByRowids compare a page's raw records with
 * these caches and answer a shape or -1.
 */
#include "format3/orphan_evidence.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/table_definition.h"
#include "core/text_codec.h"
#include "format3/index_tree_records.h"

namespace korvel::format3 {

namespace {

// Folds bytes into a 64-bit state: each byte is xored in, then the state is multiplied by a fixed
// odd constant. AddValue writes a kind tag before every value, so an empty text and an empty blob
// give different keys.
class Hash {
 public:
  void Add(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) {
      h_ ^= p[i];
      h_ *= 1099511628211ull;
    }
  }
  void AddValue(const RecordValue& v) {
    uint8_t tag = 0;
    switch (v.kind) {
      case RecordValue::Kind::Null:
        Add(&tag, 1);
        return;
      case RecordValue::Kind::Integer:
        AddInteger(v.integer);
        return;
      case RecordValue::Kind::Real:
        // A real that holds a whole number within about ±9.2e18 hashes exactly as that integer, so
        // 3.0 and 3 give the same key. The bound stays inside the int64 range, so the cast cannot
        // overflow. Values such as 3.5, NaN or 1e19 are hashed as tag 2 followed by their 8 raw
        // bytes.
        if (std::isfinite(v.real) && v.real == std::floor(v.real) && v.real >= -9.2e18 &&
            v.real <= 9.2e18) {
          AddInteger(static_cast<int64_t>(v.real));
          return;
        }
        tag = 2;
        Add(&tag, 1);
        Add(&v.real, sizeof v.real);
        return;
      case RecordValue::Kind::Text:
        tag = 3;
        AddBytes(tag, v.text);
        return;
      case RecordValue::Kind::Blob:
        tag = 4;
        AddBytes(tag, v.blob);
        return;
    }
  }
  uint64_t value() const { return h_; }

 private:
  void AddInteger(int64_t v) {
    const uint8_t tag = 1;
    Add(&tag, 1);
    Add(&v, sizeof v);
  }
  // The length is hashed before the bytes. Without it, moving bytes between neighbouring values,
  // as in ("ab", "c") and ("a", "bc"), would give the same stream.
  void AddBytes(uint8_t tag, const std::string& bytes) {
    const uint64_t n = bytes.size();
    Add(&tag, 1);
    Add(&n, sizeof n);
    Add(bytes.data(), bytes.size());
  }
  // A fixed starting state, so equal value sequences give equal keys in every Hash object.
  uint64_t h_ = 1469598103934665603ull;
};

}  // namespace

// Copies the layout and switches it to index cells of exactly `fields` columns with no key column.
// Every field, the trailing rowid included, is then decoded as stored. records_ is built last,
// once layout_ is final, and is given this object as its overflow source.
IndexPageRecords::IndexPageRecords(Reader& reader, const PageGeometry& g,
                                   const std::vector<PageHeader>& pageTable,
                                   const RecordLayout& layout, int fields)
    : reader_(reader), g_(g), pageTable_(pageTable), pages_(reader, g), overflow_(reader, g) {
  layout_ = layout;
  layout_.indexCells = true;
  layout_.columnCount = fields;
  layout_.keyColumn = -1;
  layout_.absentFieldValues = nullptr;
  records_ = std::make_unique<RecordReader>(layout_, *this);
}

// Refuses pages the page table marks as b-tree pages. It also refuses any page already taken for
// the current record: Read clears used_ before each cell, so a chain that loops ends instead of
// repeating.
const uint8_t* IndexPageRecords::TakeOverflowPage(uint64_t page, size_t& available) {
  available = 0;
  if (IsBtreePage(pageTable_, page) || !used_.insert(page).second) return nullptr;
  return overflow_.Get(page, available);
}

void IndexPageRecords::Read(
    uint64_t page, const std::function<void(size_t, const std::vector<RecordValue>&)>& each,
    std::vector<uint32_t>* children) {
  // Page numbers are 1-based. Page 0, or a page past the page table or the page count, yields
  // nothing.
  if (page == 0 || page > pageTable_.size() || page > g_.pageCount) return;
  const PageHeader& h = pageTable_[page - 1];
  if (!IsIndexTreePage(h)) return;
  const bool leaf = h.pageType == kIndexLeafPage;
  size_t available = 0;
  const uint8_t* bytes = pages_.Get(page, available);
  if (bytes == nullptr) return;
  // The cell-pointer array follows the page header, which on page 1 comes after the database
  // header. Interior headers are longer than leaf headers because they hold the right-most child.
  const size_t array = (page == 1 ? kDatabaseHeaderSize : 0) +
                       (leaf ? kLeafPageHeaderSize : kInteriorPageHeaderSize);
  std::vector<uint16_t> offsets;
  // Pointers that would lie past the bytes read are dropped, so offsets can hold fewer entries
  // than cellCount.
  for (size_t i = 0; i < h.cellCount && array + 2 * i + 2 <= available; ++i) {
    offsets.push_back(Be16(bytes + array + 2 * i));
  }
  const std::vector<uint32_t> extents =
      ComputeCellExtents(offsets, ReadFreeblockList(reader_, g_, page, h));
  for (size_t i = 0; i < offsets.size(); ++i) {
    const uint16_t cell = offsets[i];
    // An interior cell starts with a 4-byte child page number, and its record follows that number.
    // The child is still collected when the record itself later proves unreadable.
    if (!leaf && children != nullptr && static_cast<size_t>(cell) + kPageNumberSize <= available) {
      children->push_back(Be32(bytes + cell));
    }
    used_.clear();
    const uint32_t limit = CellLimit(g_.pageSize, cell, extents[i]);
    const RecordDamage damage =
        records_->Read(bytes, available, leaf ? cell : cell + kPageNumberSize, limit, record_);
    // Other damage kinds still deliver the record, but only when it decoded to exactly `fields`
    // values.
    if (damage == RecordDamage::Unreadable || damage == RecordDamage::PastEndOfFile) continue;
    if (record_.values.size() == static_cast<size_t>(layout_.columnCount)) each(i, record_.values);
  }
  // The right-most child goes last, after the children of the cells, as the header documents.
  if (!leaf && children != nullptr) children->push_back(h.rightMostChild);
}

void ForEachIndexTreeRecord(Reader& reader, const PageGeometry& g,
                            const std::vector<PageHeader>& pageTable, const RecordLayout& layout,
                            uint64_t root, int fields,
                            const std::function<void(const std::vector<RecordValue>&)>& each) {
  // Bounded by both the page count and the page table, so a stray child number cannot index past
  // either.
  const uint64_t pagesKnown = std::min<uint64_t>(g.pageCount, pageTable.size());
  IndexPageRecords records(reader, g, pageTable, layout, fields);
  std::vector<bool> used(pagesKnown + 1, false);
  std::vector<std::pair<uint64_t, int>> stack{{root, 0}};
  std::vector<uint32_t> children;
  while (!stack.empty()) {
    const auto [page, depth] = stack.back();
    stack.pop_back();
    // The visited set stops cycles and pages shared between subtrees. The depth bound stops a
    // corrupt tree from descending without end.
    if (page == 0 || page > pagesKnown || used[page] || depth > kMaxTreeDepth) continue;
    used[page] = true;
    children.clear();
    records.Read(
        page, [&](size_t, const std::vector<RecordValue>& values) { each(values); }, &children);
    // Right to left onto the stack, so that the left-most comes first.
    for (size_t i = children.size(); i-- > 0;) stack.emplace_back(children[i], depth + 1);
  }
}

// The rowid is hashed last as an integer, so values (a, b) with rowid 7 give the same key as an
// index entry whose fields are a, b, 7.
uint64_t KeyOfValues(const std::vector<const RecordValue*>& values, int64_t rowid) {
  Hash h;
  for (const RecordValue* v : values) h.AddValue(*v);
  h.AddValue(RecordValue::Integer(rowid));
  return h.value();
}

OrphanEvidence::OrphanEvidence(const EvidenceInputs& in) : in_(in) {}

const std::vector<OrphanEvidence::IndexStatement>* OrphanEvidence::IndexStatementsOf(
    const std::u16string& tableKey) {
  // The first call parses every index statement. It keeps those with a positive root page and at
  // least one column, grouped by the trimmed name key of the table each names. Later calls only
  // look up, so the pointer returned stays valid.
  if (!statementsRead_) {
    statementsRead_ = true;
    for (const IndexTree& index : in_.indexes) {
      std::u16string indexed;
      IndexStatement statement;
      statement.rootPage = index.rootPage;
      if (index.rootPage <= 0 || !ReadIndexStatement(index.statement, indexed, statement.columns) ||
          statement.columns.empty()) {
        continue;
      }
      statements_[NameKey(TrimBlanks(indexed))].push_back(std::move(statement));
    }
  }
  const auto found = statements_.find(tableKey);
  return found == statements_.end() ? nullptr : &found->second;
}

// Results are cached per shape. The entry is created before any work, so a shape whose table is
// out of range or has no index statements caches an empty list. The reference stays valid because
// std::map does not move its elements.
const std::vector<OrphanEvidence::IndexKeys>& OrphanEvidence::IndexesOf(int shape) {
  const auto found = indexes_.find(shape);
  if (found != indexes_.end()) return found->second;
  std::vector<IndexKeys>& out = indexes_[shape];
  const TableShape& s = in_.shapes[static_cast<size_t>(shape)];
  if (s.tableIndex < 0 || static_cast<size_t>(s.tableIndex) >= in_.tables.size()) return out;
  const CatalogEntry& table = in_.tables[static_cast<size_t>(s.tableIndex)];
  // Names as the library compares them; the statements may keep blanks
  // around them.
  auto key = [](std::u16string_view written) { return NameKey(TrimBlanks(written)); };
  const std::vector<IndexStatement>* statements = IndexStatementsOf(key(table.name));
  if (statements == nullptr) return out;
  for (const IndexStatement& index : *statements) {
    const std::vector<std::u16string>& names = index.columns;
    IndexKeys keys;
    for (const std::u16string& name : names) {
      const std::u16string wanted = key(name);
      int column = -1;
      // When several table columns share the key, the last one wins. An empty wanted name never
      // matches.
      for (size_t c = 0; c < table.columns.size() && !wanted.empty(); ++c) {
        if (key(table.columns[c].name) == wanted) column = static_cast<int>(c);
      }
      if (column < 0) break;  // an expression, or a column we cannot place
      keys.columns.push_back(column);
    }
    if (keys.columns.size() != names.size()) continue;
    // An entry holds the indexed columns, then the rowid. For an index on (b, c) of table (a, b,
    // c), columns are {1, 2} and fields is 3. The entry ("x", 5, 42) then gives the key of ("x",
    // 5) with rowid 42.
    const int fields = static_cast<int>(keys.columns.size()) + 1;
    std::vector<const RecordValue*> indexed_values(keys.columns.size());
    ForEachIndexTreeRecord(in_.reader, in_.g, in_.pageTable, in_.layout,
                           static_cast<uint64_t>(index.rootPage), fields,
                           [&](const std::vector<RecordValue>& values) {
                             const RecordValue& rowid = values.back();
                             // Entries whose last field is not an integer cannot be rowid-table
                             // entries and are skipped.
                             if (rowid.kind != RecordValue::Kind::Integer) return;
                             for (size_t k = 0; k < keys.columns.size(); ++k) {
                               indexed_values[k] = &values[k];
                             }
                             keys.keys.insert(KeyOfValues(indexed_values, rowid.integer));
                           });
    // Indexes that yielded no key are dropped, so HasIndexes counts only indexes that could be
    // read.
    if (!keys.keys.empty()) out.push_back(std::move(keys));
  }
  return out;
}

size_t OrphanEvidence::IndexMatches(int shape, const std::vector<RawRecord>& records) {
  const TableShape& s = in_.shapes[static_cast<size_t>(shape)];
  const RecordValue null = RecordValue::Null();
  std::vector<const RecordValue*> values;
  size_t matches = 0;
  for (const IndexKeys& index : IndexesOf(shape)) {
    size_t found = 0;
    for (const RawRecord& r : records) {
      const RecordValue rowid = RecordValue::Integer(static_cast<int64_t>(r.rowid));
      values.clear();
      for (int column : index.columns) {
        // The rowid-alias column is stored as NULL in the record. The index holds the rowid in its
        // place, so the record's rowid is hashed there instead.
        if (column == s.keyColumn) {
          values.push_back(&rowid);
        } else {
          // A record shorter than the indexed column hashes NULL for it.
          values.push_back(static_cast<size_t>(column) < r.values.size()
                               ? &r.values[static_cast<size_t>(column)]
                               : &null);
        }
      }
      if (index.keys.count(KeyOfValues(values, static_cast<int64_t>(r.rowid))) != 0) ++found;
    }
    // Takes the best single index, not a sum. Two indexes matching 4 and 6 records give 6.
    matches = std::max(matches, found);
  }
  return matches;
}

int OrphanEvidence::ByIndexes(const std::vector<int>& candidates,
                              const std::vector<RawRecord>& records) {
  if (records.empty()) return -1;
  int best = -1;
  size_t bestMatches = 0;
  bool tie = false;
  for (int candidate : candidates) {
    const size_t matches = IndexMatches(candidate, records);
    if (matches > bestMatches) {
      best = candidate;
      bestMatches = matches;
      tie = false;
    } else if (matches == bestMatches && matches > 0) {
      tie = true;
    }
  }
  // Example with 10 records: A 6 and B 6 is a tie, giving -1. A 6 and B 4 gives A. A 4 alone
  // fails, since 4*2 < 10.
  if (tie || best < 0 || bestMatches * 2 < records.size()) return -1;
  return best;
}

// Hashes exactly columnCount values, padding missing ones with NULL and ignoring extras. A short
// record and its padded form therefore give the same fingerprint.
uint64_t OrphanEvidence::RowFingerprint(int shape, const std::vector<RecordValue>& values) const {
  const size_t columns = static_cast<size_t>(in_.shapes[static_cast<size_t>(shape)].columnCount);
  const RecordValue null = RecordValue::Null();
  Hash h;
  for (size_t c = 0; c < columns; ++c) h.AddValue(c < values.size() ? values[c] : null);
  return h.value();
}

const std::unordered_map<uint64_t, uint64_t>& OrphanEvidence::HeldRows(int shape) {
  const auto found = held_.find(shape);
  if (found != held_.end()) return found->second;
  std::unordered_map<uint64_t, uint64_t>& out = held_[shape];
  // No key column, so the rowid alias stays NULL as in the raw orphan records. Fingerprints from
  // both sides are then comparable.
  RecordLayout layout = in_.layout;
  layout.columnCount = in_.shapes[static_cast<size_t>(shape)].columnCount;
  layout.keyColumn = -1;  // as the orphan records are read
  layout.absentFieldValues = nullptr;
  LeafRecords leaves(in_.reader, in_.g, in_.pageTable);
  // census.owner is indexed by page number, so it can reach at most the page table's size plus
  // one.
  const size_t pages = std::min(in_.census.owner.size(), in_.pageTable.size() + 1);
  for (size_t page = 1; page < pages; ++page) {
    const int32_t owner = in_.census.owner[page];
    if (owner < 0 || static_cast<size_t>(owner) >= in_.shapeOfRoot.size() ||
        in_.shapeOfRoot[static_cast<size_t>(owner)] != shape ||
        in_.pageTable[page - 1].pageType != kTableLeafPage) {
      continue;
    }
    leaves.Read(page, in_.pageTable[page - 1], layout, [&](size_t, CarvedRecord& r) {
      // emplace keeps the first row seen when two leaves hold the same rowid.
      out.emplace(r.rowid, RowFingerprint(shape, r.values));
    });
  }
  return out;
}

int OrphanEvidence::ByRowids(const std::vector<int>& candidates,
                             const std::vector<RawRecord>& records) {
  if (records.empty()) return -1;
  int copyOf = -1;
  int copies = 0;
  std::vector<int> free;
  for (int candidate : candidates) {
    const auto& held = HeldRows(candidate);
    size_t holds = 0, same = 0;
    for (const RawRecord& r : records) {
      const auto it = held.find(r.rowid);
      if (it == held.end()) continue;
      ++holds;
      if (it->second == RowFingerprint(candidate, r.values)) ++same;
    }
    // A copy needs every record held with the same values. Example: the page holds rowids {1, 2},
    // and A holds both unchanged, so A is a copy. If B holds rowid 1 with other values, B is
    // neither a copy nor free.
    if (same == records.size()) {
      copyOf = candidate;
      ++copies;
    }
    if (holds == 0) free.push_back(candidate);
  }
  // A single copy wins. Failing that, the single candidate holding none of the rowids wins.
  // Anything else is ambiguous and gives -1.
  if (copies == 1) return copyOf;
  if (copies == 0 && free.size() == 1) return free.front();
  return -1;
}

}  // namespace korvel::format3
