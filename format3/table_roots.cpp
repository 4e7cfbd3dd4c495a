#include "format3/table_roots.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core/text_codec.h"
#include "format3/index_tree_records.h"
#include "format3/page_census.h"

namespace korvel::format3 {

namespace {

// Records read from each sampled page: enough to tell the tables of a
// file apart, few enough that a large file is checked at once.
constexpr size_t kSampledPerPage = 48;
// More values than a table can have columns: no record.
constexpr size_t kMaxRecordValues = 2000;

size_t HeaderStart(uint64_t page) { return page == 1 ? kDatabaseHeaderSize : 0; }

// Replaces the root page after the last "#" of a table descriptor.
void SetDescriptorRoot(std::u16string& descriptor, int64_t rootPage) {
  const size_t hash = descriptor.rfind(u'#');
  if (hash == std::u16string::npos) return;
  size_t end = hash + 1;
  while (end < descriptor.size() && descriptor[end] >= u'0' && descriptor[end] <= u'9') ++end;
  descriptor.replace(hash + 1, end - hash - 1, U16Number(static_cast<long long>(rootPage)));
}

struct Checked {
  int table = -1;
  TableShape shape;
  bool indexTree = false;
  uint64_t named = 0;  // the root the schema names, 0 when outside the file
  TreeSample own;
  bool bad = false;
};

// Tables of one shape fit the same trees: the key that tells shapes apart.
std::string ShapeKey(const TableShape& shape) {
  std::string key = std::to_string(shape.columnCount) + ':' + std::to_string(shape.keyColumn) + ':';
  for (Affinity a : shape.affinities) key.push_back(static_cast<char>('0' + static_cast<int>(a)));
  return key;
}

}  // namespace

void RecordTypesOfPage(const uint8_t* bytes, size_t available, uint64_t page, const PageHeader& h,
                       bool indexTree, size_t most, std::vector<std::vector<uint64_t>>& out) {
  const bool leaf = h.pageType == kTableLeafPage || h.pageType == kIndexLeafPage;
  const size_t array = HeaderStart(page) + (leaf ? kLeafPageHeaderSize : kInteriorPageHeaderSize);
  const uint8_t* end = bytes + available;
  std::vector<uint64_t> types;
  for (size_t i = 0; i < h.cellCount && i < most; ++i) {
    if (array + 2 * i + 2 > available) break;
    size_t at = Be16(bytes + array + 2 * i);
    if (!leaf) at += kPageNumberSize;  // an index interior cell's child
    std::vector<uint64_t>& record = out.emplace_back();
    if (at >= available) continue;
    uint64_t payload = 0, rowid = 0, headerSize = 0;
    size_t n = ReadVarint(bytes + at, end, payload);
    if (n == 0) continue;
    at += n;
    if (!indexTree) {
      n = ReadVarint(bytes + at, end, rowid);
      if (n == 0) continue;
      at += n;
    }
    if (at >= available) continue;
    const size_t local = static_cast<size_t>(std::min<uint64_t>(payload, available - at));
    if (ReadSerialTypes(bytes + at, local, types, headerSize) && types.size() <= kMaxRecordValues) {
      record = types;
    }
  }
}

TableShape RecordShapeOf(const CatalogEntry& table, int tableIndex) {
  TableShape shape = ShapeOf(table, tableIndex);
  if (!table.withoutRowid) return shape;
  // The key's columns come first in the records of a table without rowid.
  std::vector<Affinity> inRecordOrder;
  for (int column : RecordToDeclaredOrder(shape.columnCount, table.withoutRowidKey)) {
    inRecordOrder.push_back(shape.affinities[static_cast<size_t>(column)]);
  }
  shape.affinities = std::move(inRecordOrder);
  shape.keyColumn = -1;
  return shape;
}

TreeSample SampleTree(PageReader& pages, const std::vector<PageHeader>& pageTable,
                      uint64_t pageCount, uint64_t root, bool indexTree) {
  TreeSample out;
  const uint64_t pagesKnown = std::min<uint64_t>(pageCount, pageTable.size());
  const uint8_t leafType = indexTree ? kIndexLeafPage : kTableLeafPage;
  const uint8_t interiorType = indexTree ? kIndexInteriorPage : kTableInteriorPage;
  auto ofKind = [&](uint64_t page) {
    if (page == 0 || page > pagesKnown) return false;
    const uint8_t type = pageTable[page - 1].pageType;
    return type == leafType || type == interiorType;
  };
  if (!ofKind(root)) return out;
  out.rightKind = true;
  std::unordered_set<uint64_t> seen;
  std::vector<uint32_t> children;
  // Down the left-most and the right-most path of the tree.
  for (const bool leftMost : {true, false}) {
    uint64_t page = root;
    for (int depth = 0; depth <= kMaxTreeDepth && ofKind(page); ++depth) {
      const PageHeader& h = pageTable[page - 1];
      const bool leaf = h.pageType == leafType;
      size_t available = 0;
      const uint8_t* bytes = pages.Get(page, available);
      if (bytes == nullptr) break;
      if (seen.insert(page).second && (leaf || indexTree)) {
        RecordTypesOfPage(bytes, available, page, h, indexTree, kSampledPerPage, out.records);
        if (leaf) out.leaves.push_back(page);
      }
      if (leaf) break;
      InteriorChildren(bytes, available, page, h, children);
      page = leftMost && !children.empty() ? children.front() : h.rightMostChild;
    }
  }
  return out;
}

TreeFit FitOfTree(const TableShape& shape, const TreeSample& sample) {
  if (!sample.rightKind || sample.records.empty()) return TreeFit::None;
  size_t misfits = 0;
  bool whole = true;
  std::vector<uint64_t> read;
  for (const std::vector<uint64_t>& types : sample.records) {
    // The reserved serial types read as NULL.
    read = types;
    for (uint64_t& t : read) {
      if (IsReservedSerialType(t)) t = 0;
    }
    if (FitScore(shape, read) < 0) {
      ++misfits;
    } else if (types.size() != static_cast<size_t>(shape.columnCount)) {
      whole = false;
    }
  }
  if (misfits * 10 > sample.records.size() || misfits == sample.records.size()) {
    return TreeFit::None;
  }
  return whole ? TreeFit::Whole : TreeFit::Short;
}

std::vector<RootRepair> CheckTableRoots(const RootCheckInputs& in) {
  std::vector<RootRepair> repairs;
  RecoveredModel& model = in.model;
  const std::vector<PageHeader>& pageTable = model.pageTable;
  std::vector<CatalogEntry>& tables = model.catalog.MutableEntries(ObjectKind::Table);
  const uint64_t pageCount = std::min<uint64_t>(in.g.pageCount, pageTable.size());
  if (pageCount == 0) return repairs;
  PageReader pages(in.reader, in.g);
  // The freelist as the header names it (and the schema tree).
  const PageCensus free = TakePageCensus(pages, in.g, pageTable, {}, in.usableSize);
  auto onFreelist = [&](uint64_t page) {
    return page < free.use.size() &&
           (free.use[page] == PageUse::FreelistTrunk || free.use[page] == PageUse::FreelistLeaf);
  };

  std::vector<Checked> checked;
  // Entries that name the same root as a later one (the same table read
  // twice) take what becomes of that one.
  std::vector<std::pair<size_t, size_t>> followers;  // table ordinal, index in checked
  std::unordered_map<int64_t, size_t> checkedOfRoot;
  for (size_t i = tables.size(); i-- > 0;) {
    const CatalogEntry& table = tables[i];
    if (table.isVirtual || table.rootPage <= 0 || table.columns.empty()) continue;
    if (table.rootPage >= kNoTreeRootBase) continue;  // made by a pass, no page of the file
    const auto same = checkedOfRoot.find(table.rootPage);
    if (same != checkedOfRoot.end()) {
      followers.emplace_back(i, same->second);
      continue;
    }
    checkedOfRoot.emplace(table.rootPage, checked.size());
    Checked c;
    c.table = static_cast<int>(i);
    c.shape = RecordShapeOf(table, c.table);
    c.indexTree = table.withoutRowid;
    const uint64_t root = static_cast<uint64_t>(table.rootPage);
    if (root <= pageCount && !onFreelist(root)) {
      c.named = root;
      c.own = SampleTree(pages, pageTable, pageCount, root, c.indexTree);
    }
    // An empty tree of the right kind cannot be told apart: it stays.
    c.bad = c.named == 0 || !c.own.rightKind ||
            (!c.own.records.empty() && FitOfTree(c.shape, c.own) == TreeFit::None);
    checked.push_back(std::move(c));
  }

  // Two tables whose roots were exchanged where only one of them shows it:
  // the other's records are a shorter table's whole records, and its own
  // records fit the tree the first one names.
  for (Checked& t : checked) {
    if (!t.bad || t.named == 0) continue;
    for (Checked& other : checked) {
      if (other.bad || other.indexTree != t.indexTree) continue;
      if (FitOfTree(t.shape, other.own) == TreeFit::Whole &&
          FitOfTree(other.shape, other.own) == TreeFit::Short &&
          FitOfTree(other.shape, t.own) != TreeFit::None) {
        other.bad = true;
      }
    }
  }
  // The indexes of rowid tables: every entry holds a row's indexed values
  // and its rowid.
  std::vector<TableShape> shapes;
  for (const Checked& c : checked) shapes.push_back(c.shape);
  const PageCensus noCensus;
  const std::vector<int> noOwners;
  const EvidenceInputs evidenceInputs{in.reader, in.g,       pageTable, in.layout, tables,
                                      shapes,    in.indexes, noCensus,  noOwners};
  OrphanEvidence evidence(evidenceInputs);
  LeafRecords leafRecords(in.reader, in.g, pageTable);
  auto rowsOf = [&](const TreeSample& sample) {
    std::vector<RawRecord> rows;
    size_t most = 0;
    for (const auto& types : sample.records) most = std::max(most, types.size());
    RecordLayout layout = in.layout;
    layout.columnCount = static_cast<int>(most);
    layout.keyColumn = -1;
    layout.indexCells = false;
    layout.absentFieldValues = nullptr;
    for (uint64_t leaf : sample.leaves) {
      leafRecords.Read(leaf, pageTable[leaf - 1], layout, [&](size_t, CarvedRecord& r) {
        rows.push_back({r.rowid, r.values});
      });
    }
    return rows;
  };
  auto indexed = [&](size_t i) {
    return !checked[i].indexTree && evidence.HasIndexes(static_cast<int>(i));
  };

  // A tree whose records fit other tables as well is the table's only when
  // its rows are entries of the table's own index, or of nobody's. The
  // rowid tables by shape, so that a file of thousands of look-alike tables
  // tests each tree once per shape.
  std::vector<std::vector<size_t>> shapeGroups;
  {
    std::unordered_map<std::string, size_t> groupOfKey;
    for (size_t j = 0; j < checked.size(); ++j) {
      if (checked[j].indexTree) continue;
      const auto [at, added] = groupOfKey.emplace(ShapeKey(checked[j].shape), shapeGroups.size());
      if (added) shapeGroups.emplace_back();
      shapeGroups[at->second].push_back(j);
    }
  }
  std::vector<const std::vector<size_t>*> fitting;
  for (size_t i = 0; i < checked.size(); ++i) {
    Checked& t = checked[i];
    if (t.bad || t.indexTree || t.own.records.empty()) continue;
    fitting.clear();
    bool alike = false;  // another table fits the tree
    for (const std::vector<size_t>& group : shapeGroups) {
      if (FitOfTree(checked[group.front()].shape, t.own) == TreeFit::None) continue;
      fitting.push_back(&group);
      alike = alike || group.size() > 1 || group.front() != i;
    }
    if (!alike || !indexed(i)) continue;
    const std::vector<RawRecord> rows = rowsOf(t.own);
    if (rows.empty() || evidence.IndexMatches(static_cast<int>(i), rows) > 0) continue;
    for (const std::vector<size_t>* group : fitting) {
      for (size_t j : *group) {
        if (j != i && indexed(j) &&
            evidence.IndexMatches(static_cast<int>(j), rows) * 2 >= rows.size()) {
          t.bad = true;
          break;
        }
      }
      if (t.bad) break;
    }
  }
  if (std::none_of(checked.begin(), checked.end(), [](const Checked& c) { return c.bad; })) {
    return repairs;
  }

  // The trees a table that lost its root may take: the roots named by the
  // tables that failed, and the interior pages that head a tree no root
  // reaches any more.
  std::vector<uint64_t> candidates;
  for (const Checked& c : checked) {
    if (c.bad && c.named != 0) candidates.push_back(c.named);
  }
  {
    std::vector<int64_t> roots = SchemaRootPages(pages, in.g, pageTable, in.usableSize);
    for (const Checked& c : checked) {
      if (c.named != 0) roots.push_back(static_cast<int64_t>(c.named));
    }
    const PageCensus census = TakePageCensus(pages, in.g, pageTable, roots, in.usableSize);
    auto unreachedInterior = [&](uint64_t page) {
      if (page == 0 || page > pageCount || page >= census.use.size()) return false;
      const uint8_t type = pageTable[page - 1].pageType;
      return census.use[page] == PageUse::Unreached &&
             (type == kTableInteriorPage || type == kIndexInteriorPage);
    };
    std::vector<bool> hasParent(pageCount + 1, false);
    std::vector<uint32_t> children;
    for (uint64_t page = 1; page <= pageCount; ++page) {
      if (!unreachedInterior(page)) continue;
      size_t available = 0;
      const uint8_t* bytes = pages.Get(page, available);
      if (bytes == nullptr) continue;
      InteriorChildren(bytes, available, page, pageTable[page - 1], children);
      children.push_back(pageTable[page - 1].rightMostChild);
      for (uint32_t child : children) {
        if (child != page && child <= pageCount) hasParent[child] = true;
      }
    }
    for (uint64_t page = 1; page <= pageCount; ++page) {
      if (unreachedInterior(page) && !hasParent[page]) candidates.push_back(page);
    }
  }
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

  std::vector<size_t> bad;
  for (size_t i = 0; i < checked.size(); ++i) {
    if (checked[i].bad) bad.push_back(i);
  }
  // fit[b][k]: how the tree at candidate k fits bad table b.
  std::vector<std::vector<TreeFit>> fit(bad.size(), std::vector<TreeFit>(candidates.size()));
  for (size_t k = 0; k < candidates.size(); ++k) {
    const bool indexTree = IsIndexTreePage(pageTable[candidates[k] - 1]);
    const TreeSample sample = SampleTree(pages, pageTable, pageCount, candidates[k], indexTree);
    std::vector<RawRecord> rows;
    bool rowsRead = false;
    for (size_t b = 0; b < bad.size(); ++b) {
      const Checked& t = checked[bad[b]];
      fit[b][k] = t.indexTree == indexTree ? FitOfTree(t.shape, sample) : TreeFit::None;
      if (fit[b][k] == TreeFit::None || !indexed(bad[b])) continue;
      if (!rowsRead) {
        rows = rowsOf(sample);
        rowsRead = true;
      }
      if (!rows.empty() &&
          evidence.IndexMatches(static_cast<int>(bad[b]), rows) * 2 >= rows.size()) {
        fit[b][k] = TreeFit::Proven;
      }
    }
  }

  // A table takes a tree when that tree is the only one that fits it best
  // and no other table fits that tree as well; repeated while any does.
  std::vector<int> takes(bad.size(), -1);
  std::vector<bool> taken(candidates.size(), false);
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t b = 0; b < bad.size(); ++b) {
      if (takes[b] >= 0) continue;
      TreeFit best = TreeFit::None;
      int only = -1;
      bool several = false;
      for (size_t k = 0; k < candidates.size(); ++k) {
        if (taken[k] || fit[b][k] == TreeFit::None) continue;
        if (fit[b][k] > best) {
          best = fit[b][k];
          only = static_cast<int>(k);
          several = false;
        } else if (fit[b][k] == best) {
          several = true;
        }
      }
      if (only < 0 || several) continue;
      bool contested = false;
      for (size_t o = 0; o < bad.size(); ++o) {
        contested = contested || (o != b && takes[o] < 0 && fit[o][only] >= best);
      }
      if (contested) continue;
      takes[b] = only;
      taken[only] = true;
      changed = true;
    }
  }

  std::vector<int64_t> newRoot(checked.size(), 0);
  for (size_t b = 0; b < bad.size(); ++b) {
    newRoot[bad[b]] = takes[b] >= 0 ? static_cast<int64_t>(candidates[takes[b]])
                                    : kNoTreeRootBase + checked[bad[b]].table;
  }
  auto mend = [&](size_t ordinal, int64_t rootPage) {
    CatalogEntry& entry = tables[ordinal];
    repairs.push_back({static_cast<int>(ordinal), entry.rootPage, rootPage});
    entry.rootPage = rootPage;
    if (ordinal < model.tableDescriptors.size()) {
      SetDescriptorRoot(model.tableDescriptors[ordinal], rootPage);
    }
  };
  for (const auto& [ordinal, leader] : followers) {
    if (newRoot[leader] != 0) mend(ordinal, newRoot[leader]);
  }
  for (size_t i = 0; i < checked.size(); ++i) {
    if (newRoot[i] != 0) mend(static_cast<size_t>(checked[i].table), newRoot[i]);
  }
  std::sort(repairs.begin(), repairs.end(),
            [](const RootRepair& a, const RootRepair& b) { return a.table < b.table; });
  return repairs;
}

std::u16string RootRepairLine(const std::u16string& tableName, const RootRepair& repair) {
  std::u16string line = u"Table " + tableName + u": root page " +
                        U16Number(static_cast<long long>(repair.namedRoot)) +
                        u" holds no rows of it; ";
  if (IsNoTreeRoot(repair.rootPage)) {
    return line + u"its rows are looked for among the pages no table reaches";
  }
  return line + u"its rows are read from the tree at page " +
         U16Number(static_cast<long long>(repair.rootPage));
}

}  // namespace korvel::format3
