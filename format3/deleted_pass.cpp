#include "format3/deleted_pass.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "core/key_set.h"
#include "core/log_history.h"
#include "core/reader.h"
#include "core/recovered_model.h"
#include "core/sqlite_base.h"
#include "core/table_definition.h"
#include "core/text_codec.h"
#include "format3/column_defaults.h"
#include "format3/deleted_index_entries.h"
#include "format3/dropped_schema.h"
#include "format3/log_history_records.h"
#include "format3/page_layout.h"

namespace korvel::format3 {

namespace {

// Freelist pages whose table nothing else tells are tried against this
// many tables at most.
constexpr size_t kMostTablesTried = 32;
// Carved records kept for delivery (some 56 bytes each); the pages of any
// more are carved again when delivered.
constexpr size_t kMostStoredRecords = size_t{1} << 20;

uint64_t Mix(uint64_t h) { return MixKey(h); }
uint64_t Hash(const uint8_t* p, size_t n, uint64_t h) { return HashBytes(p, n, h); }

// A record by its bytes (header, then the values on the page), and by its
// bytes and rowid.
uint64_t RecordKey(const uint8_t* header, size_t headerSize, const uint8_t* body, size_t bodySize) {
  return Hash(body, bodySize, Hash(header, headerSize, 0x5eed));
}
uint64_t RowKey(uint64_t recordKey, uint64_t rowid) { return Mix(recordKey ^ Mix(rowid + 1)); }

bool Has(const std::vector<uint64_t>& sorted, uint64_t key) {
  return std::binary_search(sorted.begin(), sorted.end(), key);
}

uint64_t Place(uint64_t page, uint32_t offset) { return page << 16 | offset; }

// A column name as written, without its quotes, in capitals.
std::u16string BareUpper(std::u16string_view name) {
  std::u16string bare = TrimBlanks(name);
  if (bare.size() >= 2 && (bare.front() == u'"' || bare.front() == u'`' || bare.front() == u'[' ||
                           bare.front() == u'\'')) {
    bare = bare.substr(1, bare.size() - 2);
  }
  return AsciiUpper(bare);
}

const char16_t* TypeName(Affinity a) {
  switch (a) {
    case Affinity::Integer:
      return u"INTEGER";
    case Affinity::Text:
      return u"TEXT";
    case Affinity::Real:
      return u"REAL";
    case Affinity::Numeric:
      return u"NUMERIC";
    case Affinity::Blob:
      return u"BLOB";
  }
  return u"BLOB";
}

// The location columns of a deleted table: page, offset, source and
// confidence, each renamed when the table has a column of that name.
void AddLocationColumns(DeletedTableEntry& entry) {
  const std::pair<const char16_t*, const char16_t*> wanted[] = {{u"page", u"INTEGER"},
                                                                {u"offset", u"INTEGER"},
                                                                {u"source", u"TEXT"},
                                                                {u"confidence", u"INTEGER"}};
  const size_t own = entry.columns.size();
  for (const auto& [base, type] : wanted) {
    std::u16string name = base;
    auto used = [&](const std::u16string& n) {
      const std::u16string upper = AsciiUpper(n);
      for (size_t i = 0; i < own; ++i) {
        if (BareUpper(entry.columns[i].first) == upper) return true;
      }
      return false;
    };
    while (used(name)) name = u"found_" + name;
    entry.columns.emplace_back(name, type);
  }
}

const char16_t* SourceName(DeletedSource s) {
  switch (s) {
    case DeletedSource::Freeblock:
      return kDeletedSourceFreeblock;
    case DeletedSource::Freelist:
      return kDeletedSourceFreelist;
    case DeletedSource::Wal:
      return kDeletedSourceWal;
    case DeletedSource::Journal:
      return kDeletedSourceJournal;
  }
  return kDeletedSourceFreeblock;
}

// A table whose deleted records the pass looks for.
struct Subject {
  DeletedTableProfile profile;
  TableShape shape;
  std::u16string name;
  std::vector<std::pair<std::u16string, const char16_t*>> columns;
  int tableIndex = -1;     // live tables: in the model's lists
  std::u16string dropped;  // dropped tables: their statement
};

// A record carved during the pass, until the duplicates are known.
struct Carved {
  uint64_t key = 0;  // RowKey when the rowid is known, else RecordKey
  uint64_t recordKey = 0;
  uint64_t place = 0;
  uint32_t pageRef = 0;  // in the table's pages
  uint8_t confidence = 0;
  bool rowidKnown = false;
};

class Pass {
 public:
  Pass(const DeletedPassInputs& in, DeletedRecords& found)
      : in_(in),
        found_(found),
        carver_(Setup()),
        maxLocal_(in.usableSize >= kMinUsableSize ? MaxLocalPayload(in.usableSize, false)
                                                  : in.usableSize) {}

  std::vector<DeletedTableEntry> Run() {
    Subjects();
    // A file whose free space is all zeros (or that has none) costs no
    // more than the look at it.
    if (FindFreeSpace()) {
      ReadConstraints();
      LearnLiveRecords();
      CarvePages();
      TakeIndexEvidence();
    }
    return Tables();
  }

 private:
  DeletedCarverSetup Setup() {
    found_.pageUse = in_.census.use;
    found_.usableSize = in_.usableSize;
    found_.encoding = in_.encoding;
    DeletedCarverSetup s;
    s.pageSize = in_.g.pageSize;
    s.usableSize = in_.usableSize;
    s.encoding = in_.encoding;
    s.pageUse = &found_.pageUse;
    s.pageTable = &in_.model.pageTable;
    s.reader = &in_.reader;
    s.geometry = &in_.g;
    return s;
  }

  void Subjects() {
    const std::vector<CatalogEntry>& tables = in_.model.catalog.Entries(ObjectKind::Table);
    std::vector<std::u16string> liveNames;
    for (ObjectKind kind :
         {ObjectKind::Table, ObjectKind::Index, ObjectKind::View, ObjectKind::Trigger}) {
      for (const CatalogEntry& e : in_.model.catalog.Entries(kind)) {
        liveNames.push_back(e.name);
        liveNames.push_back(e.statement);
      }
    }
    // The tables a virtual table keeps its data in are its own business:
    // what their free space holds is no row anyone deleted.
    std::vector<std::u16string> shadowPrefixes;
    for (const CatalogEntry& table : tables) {
      if (table.isVirtual) shadowPrefixes.push_back(NameKey(TrimBlanks(table.name)) + u"_");
    }
    auto shadow = [&](const std::u16string& name) {
      const std::u16string key = NameKey(TrimBlanks(name));
      for (const std::u16string& prefix : shadowPrefixes) {
        if (key.size() > prefix.size() && key.compare(0, prefix.size(), prefix) == 0) return true;
      }
      return false;
    };
    std::vector<int> subjectOfShape(in_.shapes.size(), -1);
    for (size_t i = 0; i < in_.shapes.size(); ++i) {
      const TableShape& shape = in_.shapes[i];
      if (shape.tableIndex < 0 || static_cast<size_t>(shape.tableIndex) >= tables.size()) continue;
      const CatalogEntry& table = tables[static_cast<size_t>(shape.tableIndex)];
      if (table.isVirtual || shadow(table.name)) continue;
      Subject s;
      s.shape = shape;
      s.name = table.name;
      s.tableIndex = shape.tableIndex;
      s.profile = DeletedTableProfile::Of(shape, {});
      for (size_t c = 0; c < table.columns.size() && c < shape.affinities.size(); ++c) {
        s.columns.emplace_back(table.columns[c].name, TypeName(shape.affinities[c]));
      }
      subjectOfShape[i] = static_cast<int>(subjects_.size());
      subjects_.push_back(std::move(s));
    }
    PageReader schemaPages(in_.reader, in_.g);
    for (DroppedObject& o : CarveDroppedSchema(schemaPages, in_.census, in_.model.pageTable,
                                               in_.usableSize, in_.encoding, liveNames)) {
      in_.host.WriteOutputLine(u"Dropped " + o.type + u" " + o.name + u" is found: " + o.statement);
      if (o.type != u"table") continue;
      const size_t at = AsciiUpper(o.statement).find(u"CREATE");
      const auto definition = DefineTable(std::u16string_view(o.statement), at);
      if (!definition || definition->withoutRowid || definition->columns.empty()) continue;
      Subject s;
      s.name = o.name;
      s.dropped = o.statement;
      s.shape.rootPage = o.rootPage;
      s.shape.columnCount = static_cast<int>(definition->columns.size());
      s.shape.keyColumn = definition->rowidColumn;
      for (const CatalogColumn& c : definition->columns) {
        s.shape.affinities.push_back(AffinityOf(c.declaredType));
        s.columns.emplace_back(c.name, TypeName(s.shape.affinities.back()));
      }
      s.profile = DeletedTableProfile::Of(s.shape, NotNull(o.statement));
      subjects_.push_back(std::move(s));
    }
    for (const Subject& s : subjects_) shapes_.push_back(s.shape);
    subjectOfRoot_.assign(in_.census.roots.size(), -1);
    for (size_t r = 0; r < in_.shapeOfRoot.size() && r < subjectOfRoot_.size(); ++r) {
      const int shape = in_.shapeOfRoot[r];
      if (shape >= 0 && static_cast<size_t>(shape) < subjectOfShape.size()) {
        subjectOfRoot_[r] = subjectOfShape[static_cast<size_t>(shape)];
      }
    }
    carved_.resize(subjects_.size());
    pages_.resize(subjects_.size());
    storedOf_.resize(subjects_.size());
    rowids_.resize(subjects_.size());
  }

  // The NOT NULL columns and DEFAULT values of the live tables whose
  // records are looked for (read with the library, so only for those).
  void ReadConstraints() {
    const std::vector<CatalogEntry>& tables = in_.model.catalog.Entries(ObjectKind::Table);
    for (size_t i = 0; i < subjects_.size(); ++i) {
      Subject& s = subjects_[i];
      if (!wanted_[i] || s.tableIndex < 0 || static_cast<size_t>(s.tableIndex) >= tables.size()) {
        continue;
      }
      const CatalogEntry& table = tables[static_cast<size_t>(s.tableIndex)];
      s.profile = DeletedTableProfile::Of(s.shape, NotNull(table.statement));
      s.profile.absent = AbsentFieldValues(table.columns);
    }
  }

  static std::vector<bool> NotNull(const std::u16string& statement) {
    const std::u16string upper = AsciiUpper(statement);
    if (upper.find(u"NOT") == std::u16string::npos || upper.find(u"NULL") == std::u16string::npos) {
      return {};
    }
    return NotNullColumns(statement);
  }

  // The serial types of every live record teach its table's profile; the
  // bytes of every live record (and of orphan leaves) are kept as keys,
  // in the order met, until the carved records are known (MatchLiveKeys).
  void LearnLiveRecords() {
    const uint64_t maxLocal = maxLocal_;
    PageReader pages(in_.reader, in_.g);
    std::vector<uint64_t> types;
    // The list takes as many keys as the pages list cells.
    size_t cells = 0;
    for (size_t page = 2; page < in_.census.use.size(); ++page) {
      const int s = SubjectOfLivePage(page);
      const PageHeader& h = in_.model.pageTable[page - 1];
      if (s >= 0 && wanted_[static_cast<size_t>(s)] && h.pageType == kTableLeafPage) {
        cells += h.cellCount;
      }
    }
    liveKeys_.reserve(cells);
    auto learn = [&](uint64_t page, DeletedTableProfile* profile) {
      size_t available = 0;
      const uint8_t* b = pages.Get(page, available);
      if (b == nullptr) return;
      const uint32_t limit = static_cast<uint32_t>(std::min<size_t>(available, in_.usableSize));
      if (limit < kLeafPageHeaderSize) return;
      const uint32_t cells = Be16(b + kCellCountOffset);
      for (uint32_t i = 0; i < cells; ++i) {
        const uint32_t at = kLeafPageHeaderSize + kCellPointerSize * i;
        if (at + kCellPointerSize > limit) break;
        const uint32_t cell = Be16(b + at);
        if (cell >= limit) continue;
        const uint8_t* end = b + limit;
        uint64_t payload = 0, rowid = 0, headerSize = 0;
        const size_t n1 = ReadVarint(b + cell, end, payload);
        if (n1 == 0) continue;
        const size_t n2 = ReadVarint(b + cell + n1, end, rowid);
        if (n2 == 0) continue;
        const uint32_t r = cell + static_cast<uint32_t>(n1 + n2);
        if (r >= limit) continue;
        const uint64_t local =
            payload > maxLocal ? LocalPayloadSize(payload, in_.usableSize) : payload;
        if (r + local > limit) continue;
        if (!ReadSerialTypes(b + r, static_cast<size_t>(local), types, headerSize)) continue;
        if (headerSize > local) continue;
        if (profile != nullptr) profile->Learn(types.data(), types.size());
        if (local < payload && r + local + kPageNumberSize <= limit) {
          MarkOverflowChain(Be32(b + r + local), payload - local);
        }
        const uint64_t key = RecordKey(b + r, static_cast<size_t>(headerSize), b + r + headerSize,
                                       static_cast<size_t>(local - headerSize));
        liveKeys_.emplace_back(key, RowKey(key, rowid));
      }
    };
    for (size_t page = 2; page < in_.census.use.size(); ++page) {
      const int s = SubjectOfLivePage(page);
      if (s < 0 || !wanted_[static_cast<size_t>(s)] ||
          in_.model.pageTable[page - 1].pageType != kTableLeafPage) {
        continue;
      }
      learn(page, &subjects_[static_cast<size_t>(s)].profile);
    }
    for (uint64_t page : in_.census.OrphanLeaves(in_.model.pageTable)) learn(page, nullptr);
  }

  // The overflow pages of a live record are no deleted record's: they
  // count as pages in use, like the b-tree pages.
  void MarkOverflowChain(uint64_t page, uint64_t remaining) {
    const uint64_t perPage = in_.usableSize - kOverflowHeaderSize;
    while (remaining > 0 && page >= 1 && page < found_.pageUse.size() &&
           found_.pageUse[page] != PageUse::Tree) {
      found_.pageUse[page] = PageUse::Tree;
      uint8_t next[kPageNumberSize] = {};
      if (in_.reader.ReadAt(PageOffset(in_.g, page), next, sizeof next) != sizeof next) return;
      remaining -= std::min(remaining, perPage);
      page = Be32(next);
    }
  }

  // The subject whose live b-tree holds a page, or -1.
  int SubjectOfLivePage(size_t page) const {
    const int32_t owner = in_.census.owner[page];
    if (owner < 0 || static_cast<size_t>(owner) >= subjectOfRoot_.size()) return -1;
    return subjectOfRoot_[static_cast<size_t>(owner)];
  }

  // The live table leaves whose free space may hold records, and whether
  // there is anything to carve at all (those pages, the freelist, dropped
  // tables); marks the subjects whose live records must be learnt.
  bool FindFreeSpace() {
    wanted_.assign(subjects_.size(), false);
    std::vector<uint8_t> scratch;
    for (size_t page = 2; page < in_.census.use.size(); ++page) {
      const int s = SubjectOfLivePage(page);
      if (s < 0) continue;
      const PageHeader& h = in_.model.pageTable[page - 1];
      if (h.pageType != kTableLeafPage) continue;
      if (!FreeSpaceMayHoldRecords(in_.reader, in_.g, page, h, in_.usableSize, scratch)) continue;
      livePages_.push_back(page);
      wanted_[static_cast<size_t>(s)] = true;
    }
    // A freelist page may belong to any table.
    if (!in_.census.freelist.empty()) wanted_.assign(subjects_.size(), true);
    return !livePages_.empty() || !in_.census.freelist.empty();
  }

  void CarvePages() {
    PageReader pages(in_.reader, in_.g);
    std::vector<CarvedDeleted> records;
    for (uint64_t page : livePages_) {
      const int s = SubjectOfLivePage(page);
      size_t available = 0;
      const uint8_t* b = pages.Get(page, available);
      if (b == nullptr) continue;
      const DeletedPageRef ref{page, 0, CarvedPageKind::LiveLeaf, DeletedSource::Freeblock};
      carver_.Carve(b, available, ref.kind, ref.from, subjects_[static_cast<size_t>(s)].profile,
                    records);
      Collect(static_cast<size_t>(s), ref, b, records);
    }
    for (uint64_t page : in_.census.freelist) {
      size_t available = 0;
      const uint8_t* b = pages.Get(page, available);
      if (b == nullptr || page < 2) continue;
      DeletedPageRef ref{page, 0, CarvedPageKind::Raw, DeletedSource::Freelist};
      const size_t limit = std::min<size_t>(available, in_.usableSize);
      if (in_.census.use[page] == PageUse::FreelistTrunk) {
        const uint64_t leaves =
            limit >= kFreelistTrunkHeaderSize ? Be32(b + kFreelistLeafCountOffset) : 0;
        ref.from = static_cast<uint32_t>(
            std::min<uint64_t>(kFreelistTrunkHeaderSize + kPageNumberSize * leaves, limit));
      } else if (limit > 0 && b[kPageTypeOffset] == kTableLeafPage) {
        ref.kind = CarvedPageKind::FreedLeaf;
      } else if (limit > 0 && (b[kPageTypeOffset] == kTableInteriorPage ||
                               b[kPageTypeOffset] == kIndexInteriorPage ||
                               b[kPageTypeOffset] == kIndexLeafPage)) {
        continue;
      } else {
        // A former overflow page: its first bytes are the next page's
        // number, no block header.
        ref.from = static_cast<uint32_t>(std::min<size_t>(kPageNumberSize, limit));
      }
      const int s = TableOfFreePage(b, available, ref, records);
      if (s < 0) continue;
      carver_.Carve(b, available, ref.kind, ref.from, subjects_[static_cast<size_t>(s)].profile,
                    records);
      Collect(static_cast<size_t>(s), ref, b, records);
    }
  }

  // Rowids lost to block headers that deleted index entries name.
  void TakeIndexEvidence() {
    if (in_.indexes == nullptr) return;
    const std::vector<CatalogEntry>& tables = in_.model.catalog.Entries(ObjectKind::Table);
    const IndexEvidenceInputs inputs{in_.reader,     in_.g,        in_.model.pageTable, in_.census,
                                     in_.usableSize, in_.encoding, *in_.indexes};
    for (size_t s = 0; s < subjects_.size(); ++s) {
      const size_t t = static_cast<size_t>(subjects_[s].tableIndex);
      if (subjects_[s].tableIndex < 0 || t >= tables.size() ||
          std::all_of(carved_[s].begin(), carved_[s].end(),
                      [](const Carved& c) { return c.rowidKnown; })) {
        continue;
      }
      rowids_[s] = RowidsFromIndexEntries(
          inputs, carver_, {tables[t], subjects_[s].profile, pages_[s], storedOf_[s]});
      for (const DeletedPageRef& ref : pages_[s]) {
        if (!ref.stored) continue;
        ApplyRowidEvidence(rowids_[s], ref.page,
                           std::span(storedOf_[s]).subspan(ref.first, ref.count));
      }
      EvidenceLookup lookup(rowids_[s]);
      for (Carved& c : carved_[s]) {
        uint64_t rowid = 0;
        if (c.rowidKnown || !lookup.Find(c.place, rowid)) continue;
        c.rowidKnown = true;
        c.key = RowKey(c.recordKey, rowid);
      }
    }
  }

  // The table whose records a freelist page holds, or -1.
  int TableOfFreePage(const uint8_t* b, size_t available, const DeletedPageRef& ref,
                      std::vector<CarvedDeleted>& records) {
    int widest = 0;
    for (const Subject& s : subjects_) widest = std::max(widest, s.shape.columnCount);
    const auto types = carver_.Survey(b, available, ref.kind, ref.from, widest);
    if (!types.empty()) return MostRecordsFit(types);
    // Nothing reads by itself: the table with the most records, if one.
    if (subjects_.size() > kMostTablesTried) return -1;
    int best = -1;
    size_t most = 0;
    bool tie = false;
    for (size_t s = 0; s < subjects_.size(); ++s) {
      carver_.Carve(b, available, ref.kind, ref.from, subjects_[s].profile, records);
      if (records.size() > most) {
        most = records.size();
        best = static_cast<int>(s);
        tie = false;
      } else if (!records.empty() && records.size() == most) {
        tie = true;
      }
    }
    return tie ? -1 : best;
  }

  // The table most of the records fit (then the one they fit best), or -1
  // when none does or two tie: stray readings of the page's other bytes
  // fit no table and do not count against one.
  int MostRecordsFit(const std::vector<std::vector<uint64_t>>& records) const {
    int best = -1;
    std::pair<size_t, long long> bestFit{0, 0};
    bool tie = false;
    for (size_t s = 0; s < shapes_.size(); ++s) {
      std::pair<size_t, long long> fit{0, 0};
      for (const auto& types : records) {
        const int score = FitScore(shapes_[s], types);
        if (score < 0) continue;
        ++fit.first;
        fit.second += score;
      }
      if (fit.first == 0) continue;
      if (best < 0 || fit > bestFit) {
        best = static_cast<int>(s);
        bestFit = fit;
        tie = false;
      } else if (fit == bestFit) {
        tie = true;
      }
    }
    return tie ? -1 : best;
  }

  void Collect(size_t s, const DeletedPageRef& ref, const uint8_t* b,
               const std::vector<CarvedDeleted>& records) {
    if (records.empty()) return;
    pages_[s].push_back(ref);
    // What the carver found is kept, as far as the budget goes, so that
    // the rows are not carved a second time when they are delivered.
    if (stored_ + records.size() <= kMostStoredRecords) {
      DeletedPageRef& kept = pages_[s].back();
      kept.stored = true;
      kept.first = static_cast<uint32_t>(storedOf_[s].size());
      kept.count = static_cast<uint32_t>(records.size());
      storedOf_[s].insert(storedOf_[s].end(), records.begin(), records.end());
      stored_ += records.size();
    }
    for (const CarvedDeleted& c : records) {
      const uint64_t local =
          c.payload > maxLocal_ ? LocalPayloadSize(c.payload, in_.usableSize) : c.payload;
      c.Header(b, header_);
      const uint64_t localBody = local - std::min<uint64_t>(local, header_.size());
      Carved k;
      k.recordKey = RecordKey(reinterpret_cast<const uint8_t*>(header_.data()), header_.size(),
                              b + c.bodyAt, static_cast<size_t>(localBody));
      k.key = c.rowidKnown ? RowKey(k.recordKey, c.rowid) : k.recordKey;
      k.rowidKnown = c.rowidKnown;
      k.place = Place(ref.page, c.offset);
      k.pageRef = static_cast<uint32_t>(pages_[s].size() - 1);
      k.confidence = c.confidence;
      carved_[s].push_back(k);
    }
  }

  // The live records that a carved record repeats. Only those are kept in a
  // set: the live records are many more than the carved ones in most files,
  // and looking each carved key up in a set of every live one costs a miss
  // of the processor's cache per live record.
  void MatchLiveKeys() {
    KeySet carvedRows, carvedRecords;
    for (const std::vector<Carved>& carved : carved_) {
      for (const Carved& c : carved) (c.rowidKnown ? carvedRows : carvedRecords).Insert(c.key);
    }
    for (const auto& [record, row] : liveKeys_) {
      if (carvedRecords.Has(record)) liveRecords_.Insert(record);
      if (carvedRows.Has(row)) liveRows_.Insert(row);
    }
    std::vector<std::pair<uint64_t, uint64_t>>().swap(liveKeys_);
  }

  std::vector<DeletedTableEntry> Tables() {
    MatchLiveKeys();
    found_.tables.clear();
    std::vector<DeletedTableEntry> entries;
    // Offered rows by table.
    std::map<std::u16string, std::vector<DeletedCandidate>> offered;
    for (auto& [name, candidates] : found_.offers) {
      std::vector<DeletedCandidate>& to = offered[NameKey(TrimBlanks(name))];
      if (to.empty()) {
        to = std::move(candidates);
      } else {
        to.insert(to.end(), candidates.begin(), candidates.end());
      }
    }
    found_.offers.clear();

    std::vector<size_t> order;
    for (size_t s = 0; s < subjects_.size(); ++s) order.push_back(s);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      const int ta = subjects_[a].tableIndex, tb = subjects_[b].tableIndex;
      return (ta < 0 ? INT32_MAX : ta) < (tb < 0 ? INT32_MAX : tb);
    });
    for (size_t s : order) {
      DeletedTable table;
      table.profile = subjects_[s].profile;
      std::vector<bool> kept;
      std::vector<uint8_t> levels = Deduplicate(carved_[s], table.dropped, table.rows, kept);
      const auto it = offered.find(NameKey(TrimBlanks(subjects_[s].name)));
      if (it != offered.end()) {
        table.offered = std::move(it->second);
        std::stable_sort(table.offered.begin(), table.offered.end(),
                         [](const DeletedCandidate& a, const DeletedCandidate& b) {
                           return a.confidence > b.confidence;
                         });
        for (const DeletedCandidate& c : table.offered) levels.push_back(c.confidence);
        table.rows += table.offered.size();
        DropOffered(s, table, kept);
      }
      if (table.rows == 0) continue;
      std::sort(levels.begin(), levels.end(), std::greater<>());
      levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
      table.levels = std::move(levels);
      table.pages = std::move(pages_[s]);
      table.stored = std::move(storedOf_[s]);
      table.rowids = std::move(rowids_[s]);
      for (size_t i = 0; i < carved_[s].size(); ++i) {
        if (!kept[i]) continue;
        const size_t level = static_cast<size_t>(
            std::find(table.levels.begin(), table.levels.end(), carved_[s][i].confidence) -
            table.levels.begin());
        table.pages[carved_[s][i].pageRef].levels |= level < 32 ? 1u << level : ~0u;
      }
      carved_[s] = {};
      DeletedTableEntry entry;
      entry.table = found_.tables.size();
      entry.name = DeletedTableName(subjects_[s].name);
      entry.columns = subjects_[s].columns;
      AddLocationColumns(entry);
      found_.tables.push_back(std::move(table));
      entries.push_back(std::move(entry));
    }
    return entries;
  }

  // The rows other passes offered are left out of the carved ones: a
  // carved record with the values of an offered row (its key column too
  // when its rowid is known) is that row found a second time.
  void DropOffered(size_t s, DeletedTable& table, std::vector<bool>& kept) {
    const int keyColumn = table.profile.keyColumn;
    KeySet whole, withoutKey;
    whole.Reserve(table.offered.size());
    withoutKey.Reserve(table.offered.size());
    for (const DeletedCandidate& c : table.offered) {
      whole.Insert(c.keys.whole);
      withoutKey.Insert(c.keys.withoutKey);
    }
    // The carved records by place, and the places dropped here: a table
    // of many records, many of them offered too, stays linear.
    std::unordered_multimap<uint64_t, size_t> carvedAt;
    carvedAt.reserve(carved_[s].size());
    for (size_t i = 0; i < carved_[s].size(); ++i) carvedAt.emplace(carved_[s][i].place, i);
    std::unordered_set<uint64_t> droppedHere;
    PageReader pages(in_.reader, in_.g);
    std::vector<CarvedDeleted> records;
    std::vector<RecordValue> values;
    for (const DeletedPageRef& ref : pages_[s]) {
      size_t available = 0;
      const uint8_t* b = pages.Get(ref.page, available);
      if (b == nullptr) continue;
      carver_.Carve(b, available, ref.kind, ref.from, subjects_[s].profile, records);
      for (const CarvedDeleted& c : records) {
        const uint64_t place = Place(ref.page, c.offset);
        if (Has(table.dropped, place) || droppedHere.count(place) != 0 ||
            !carver_.Decode(b, c, subjects_[s].profile, values)) {
          continue;
        }
        const RowKeys keys = RowKeysOf(values, keyColumn);
        if (!(c.rowidKnown ? whole.Has(keys.whole) : withoutKey.Has(keys.withoutKey))) continue;
        droppedHere.insert(place);
        --table.rows;
        const auto [first, last] = carvedAt.equal_range(place);
        for (auto it = first; it != last; ++it) kept[it->second] = false;
      }
    }
    const size_t before = table.dropped.size();
    table.dropped.insert(table.dropped.end(), droppedHere.begin(), droppedHere.end());
    std::sort(table.dropped.begin() + static_cast<std::ptrdiff_t>(before), table.dropped.end());
    std::inplace_merge(table.dropped.begin(),
                       table.dropped.begin() + static_cast<std::ptrdiff_t>(before),
                       table.dropped.end());
  }

  // Leaves out the records that are live rows or were carved before (those
  // with their rowid first, so that a record found twice keeps it); returns
  // the confidences of the others.
  std::vector<uint8_t> Deduplicate(const std::vector<Carved>& carved,
                                   std::vector<uint64_t>& dropped, uint64_t& rows,
                                   std::vector<bool>& kept) {
    std::vector<uint8_t> levels;
    std::vector<bool> drop(carved.size(), false);
    KeySet seen, keptRecords;
    for (const bool known : {true, false}) {
      for (size_t i = 0; i < carved.size(); ++i) {
        const Carved& c = carved[i];
        if (c.rowidKnown != known) continue;
        if (known) {
          drop[i] = liveRows_.Has(c.key) || !seen.Insert(c.key);
          if (!drop[i]) keptRecords.Insert(c.recordKey);
        } else {
          drop[i] = liveRecords_.Has(c.key) || keptRecords.Has(c.key) || !seen.Insert(c.key);
        }
      }
    }
    for (size_t i = 0; i < carved.size(); ++i) {
      if (drop[i]) {
        dropped.push_back(carved[i].place);
      } else {
        ++rows;
        if (std::find(levels.begin(), levels.end(), carved[i].confidence) == levels.end()) {
          levels.push_back(carved[i].confidence);
        }
      }
    }
    std::sort(dropped.begin(), dropped.end());
    kept.resize(drop.size());
    for (size_t i = 0; i < drop.size(); ++i) kept[i] = !drop[i];
    return levels;
  }

  const DeletedPassInputs& in_;
  DeletedRecords& found_;
  DeletedPageCarver carver_;
  const uint64_t maxLocal_;
  std::vector<Subject> subjects_;
  std::vector<TableShape> shapes_;
  std::vector<int> subjectOfRoot_;
  std::vector<std::pair<uint64_t, uint64_t>> liveKeys_;  // record key, row key
  // The live records and rows that carved records repeat.
  KeySet liveRecords_;
  KeySet liveRows_;
  std::vector<std::vector<Carved>> carved_;
  std::vector<std::vector<DeletedPageRef>> pages_;
  std::vector<std::vector<CarvedDeleted>> storedOf_;  // per subject
  std::vector<RowidEvidence> rowids_;                 // per subject
  size_t stored_ = 0;
  std::vector<uint64_t> livePages_;  // live table leaves whose free space is not empty
  std::vector<bool> wanted_;         // subjects whose live records are learnt
  std::string header_;
};

std::u16string FoundAt(uint64_t page, uint32_t offset, const std::u16string& source,
                       uint8_t confidence) {
  // A row of the write-ahead log says the frame it was found in.
  return (source == u"wal" ? u"frame " : u"page ") +
         U16Number(static_cast<unsigned long long>(page)) + u", offset " +
         U16Number(static_cast<unsigned long long>(offset)) + u", " + source + u", " +
         U16Number(static_cast<long long>(confidence)) + u" % sure";
}

}  // namespace

std::vector<DeletedTableEntry> RecoverDeletedRecords(const DeletedPassInputs& in,
                                                     DeletedRecords& found) {
  return Pass(in, found).Run();
}

void DeliverDeletedRows(sqlite_base& engine, EngineHost& host, const DeletedRecords& found,
                        size_t index, const std::u16string& tableName, uint64_t stopPosition) {
  if (index >= found.tables.size()) return;
  const DeletedTable& table = found.tables[index];
  const ScannedFile& file = engine.file;
  if (file.reader == nullptr) return;
  const PageGeometry g = GeometryOf(file);
  RecordSink& sink = engine.Sink();
  const bool saving = sink.Saving();
  bool stopped = false;
  std::vector<RecordValue> row;
  std::u16string sourceText;  // the last source, and its value
  RecordValue sourceValue;
  auto deliver = [&](std::vector<RecordValue>& values, uint64_t page, uint32_t offset,
                     const std::u16string& source, uint8_t confidence) {
    if (host.StopRequested()) {
      host.SetProgressPos(stopPosition);
      stopped = true;
      return;
    }
    row.clear();
    if (saving) {
      host.SetProgressPos(engine.saveProgressCounter++);
      row.swap(values);
      row.push_back(RecordValue::Integer(static_cast<int64_t>(page)));
      row.push_back(RecordValue::Integer(offset));
      if (source != sourceText) {
        sourceText = source;
        sourceValue = RecordValue::Text(std::u16string_view(source));
      }
      row.push_back(sourceValue);
      row.push_back(RecordValue::Integer(confidence));
    } else {
      host.SetProgressPos(engine.engineProgressCounter++);
      row.push_back(
          RecordValue::Text(std::u16string_view(FoundAt(page, offset, source, confidence))));
      for (RecordValue& v : values) row.push_back(std::move(v));
    }
    sink.AddValues(tableName, row);
  };

  DeletedCarverSetup setup;
  setup.pageSize = g.pageSize;
  setup.usableSize = found.usableSize;
  setup.encoding = found.encoding;
  setup.pageUse = &found.pageUse;
  setup.pageTable = &engine.model.pageTable;
  setup.reader = file.reader;
  setup.geometry = &g;
  DeletedPageCarver carver(setup);
  PageReader pages(*file.reader, g);
  std::vector<CarvedDeleted> records;
  std::vector<RecordValue> values;
  auto deliverPage = [&](const DeletedPageRef& ref, int level) {
    size_t available = 0;
    const uint8_t* b = pages.Get(ref.page, available);
    if (b == nullptr) return;
    if (ref.stored && ref.first + uint64_t{ref.count} <= table.stored.size()) {
      records.assign(table.stored.begin() + ref.first,
                     table.stored.begin() + ref.first + ref.count);
    } else {
      carver.Carve(b, available, ref.kind, ref.from, table.profile, records);
    }
    ApplyRowidEvidence(table.rowids, ref.page, records);
    // The carver's buffer is the page reader's: decoding may read
    // overflow pages through a reader of its own.
    const std::u16string source = SourceName(ref.source);
    const std::u16string cut = source + kDeletedCutShort;
    for (const CarvedDeleted& c : records) {
      if ((level >= 0 && c.confidence != level) || Has(table.dropped, Place(ref.page, c.offset))) {
        continue;
      }
      if (!carver.Decode(b, c, table.profile, values)) continue;
      deliver(values, ref.page, c.offset, c.cutShort ? cut : source, c.confidence);
      if (stopped) return;
    }
  };
  // Rows offered from the logs are read again from the older version of
  // the page that holds them, as they were read then: without the values
  // of columns added since, and only when their values are still those.
  std::optional<PageHistory> history;
  std::vector<uint8_t> version;
  uint64_t versionFrame = UINT64_MAX;
  uint32_t versionPage = 0;
  bool versionRead = false;
  DeletedTableProfile asLogged = table.profile;
  asLogged.absent.clear();
  const uint64_t maxLocal =
      found.usableSize >= kMinUsableSize ? MaxLocalPayload(found.usableSize, false) : 0;
  auto deliverOffered = [&](const DeletedCandidate& c) {
    if (!history)
      history = PageHistory::Find(file.inputPath, g.headerPosition, g.pageSize, file.logChoice);
    if (c.frame != versionFrame || c.page != versionPage) {
      versionFrame = c.frame;
      versionPage = c.page;
      versionRead = history->Read(c.frame, c.page, version);
    }
    CarvedDeleted cell;
    if (!versionRead ||
        !HistoryCellAt(version.data(), static_cast<uint32_t>(version.size()), c.offset, maxLocal,
                       cell) ||
        !carver.Decode(version.data(), cell, asLogged, values) ||
        RowKeysOf(values, asLogged.keyColumn).whole != c.keys.whole) {
      return;
    }
    values.resize(static_cast<size_t>(table.profile.columnCount), RecordValue::Null());
    deliver(values, c.Location(), c.offset, SourceName(c.source), c.confidence);
  };
  if (saving) {
    // The repaired table holds them in the order of the file: each page is
    // carved once.
    for (const DeletedCandidate& c : table.offered) {
      deliverOffered(c);
      if (stopped) return;
    }
    for (const DeletedPageRef& ref : table.pages) {
      deliverPage(ref, -1);
      if (stopped) return;
    }
    return;
  }
  // The record list shows the surest first.
  size_t nextOffered = 0;
  for (size_t l = 0; l < table.levels.size(); ++l) {
    const uint8_t level = table.levels[l];
    const uint32_t bit = l < 32 ? 1u << l : ~0u;
    for (; nextOffered < table.offered.size() && table.offered[nextOffered].confidence >= level;
         ++nextOffered) {
      deliverOffered(table.offered[nextOffered]);
      if (stopped) return;
    }
    for (const DeletedPageRef& ref : table.pages) {
      if ((ref.levels & bit) == 0) continue;
      deliverPage(ref, level);
      if (stopped) return;
    }
  }
}

}  // namespace korvel::format3
