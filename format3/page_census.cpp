/*
 * Works out which pages the database still uses. TakePageCensus walks each b-tree from page 1 and
 * then from the given roots with an explicit stack, marks every reached page as Tree, and records
 * which walked root reached it first. It then follows the freelist trunk chain from the database
 * header and marks the trunks and their leaves. OrphanLeaves and OrphanIndexPages pick the pages
 * still Unreached by the type the page table records. SchemaRootPages takes a census of page 1
 * alone and reads the root-page column of the records on that tree's table leaves. Page p's header
 * is always pageTable[p - 1], one apart from the use and owner vectors.
 */
#include "format3/page_census.h"

#include <algorithm>

#include "format3/page_layout.h"
#include "format3/record_reader.h"

namespace korvel::format3 {

namespace {

// Only interior pages have children to follow; a leaf ends the walk at itself.
bool IsInteriorType(uint8_t type) {
  return type == kTableInteriorPage || type == kIndexInteriorPage;
}

// Where the b-tree page header of a page starts within its bytes.
size_t HeaderStart(uint64_t page) { return page == 1 ? kDatabaseHeaderSize : 0; }

}  // namespace

std::vector<uint64_t> PageCensus::OrphanLeaves(const std::vector<PageHeader>& pageTable) const {
  std::vector<uint64_t> out;
  // Bounding by the smaller of the two keeps both use[page] and pageTable[page - 1] in range: with
  // 10 page-table entries and 8 use entries, pages 1 to 7 are looked at.
  const size_t pages = std::min(pageTable.size() + 1, use.size());
  for (size_t page = 1; page < pages; ++page) {
    if (use[page] == PageUse::Unreached && pageTable[page - 1].pageType == kTableLeafPage) {
      out.push_back(page);
    }
  }
  return out;
}

std::vector<uint64_t> PageCensus::OrphanIndexPages(const std::vector<PageHeader>& pageTable) const {
  std::vector<uint64_t> out;
  const size_t pages = std::min(pageTable.size() + 1, use.size());
  for (size_t page = 1; page < pages; ++page) {
    const uint8_t type = pageTable[page - 1].pageType;
    if (use[page] == PageUse::Unreached && (type == kIndexLeafPage || type == kIndexInteriorPage)) {
      out.push_back(page);
    }
  }
  return out;
}

PageCensus TakePageCensus(PageReader& pages, const PageGeometry& g,
                          const std::vector<PageHeader>& pageTable,
                          const std::vector<int64_t>& roots, uint32_t usableSize) {
  PageCensus census;
  // Only pages that are whole in the file and also have a page-table entry are counted, so later
  // pageTable[page - 1] lookups stay in range.
  const uint64_t pageCount = std::min<uint64_t>(g.pageCount, pageTable.size());
  census.use.assign(pageCount + 1, PageUse::Unreached);
  census.owner.assign(pageCount + 1, -1);
  auto usable = [&](uint64_t page) { return page >= 1 && page <= pageCount; };

  // Page 1 always comes first, so the schema tree's pages get owner 0, which SchemaRootPages
  // relies on. Roots at or below 0 and a repeated page 1 are dropped here.
  std::vector<uint64_t> order{1};
  for (int64_t root : roots) {
    if (root > 0 && static_cast<uint64_t>(root) != 1) order.push_back(static_cast<uint64_t>(root));
  }
  std::vector<uint64_t> stack;
  std::vector<uint32_t> children;
  for (uint64_t root : order) {
    // A root already reached by an earlier walk gets no owner index, so indexes in roots match
    // only the walks actually made.
    if (!usable(root) || census.use[root] != PageUse::Unreached) continue;
    const int32_t owner = static_cast<int32_t>(census.roots.size());
    census.roots.push_back(root);
    stack.assign(1, root);
    while (!stack.empty()) {
      const uint64_t page = stack.back();
      stack.pop_back();
      // A page is marked before its children are pushed, so a page linked twice, or a loop, is
      // entered once and ends that branch.
      if (!usable(page) || census.use[page] != PageUse::Unreached) continue;
      census.use[page] = PageUse::Tree;
      census.owner[page] = owner;
      const PageHeader& h = pageTable[page - 1];
      if (!IsInteriorType(h.pageType)) continue;
      size_t available = 0;
      const uint8_t* bytes = pages.Get(page, available);
      // An unreadable interior page stays marked Tree, but its children are not followed.
      if (bytes == nullptr) continue;
      InteriorChildren(bytes, available, page, h, children);
      // Pushed right to left, so that pages are taken in key order.
      stack.push_back(h.rightMostChild);
      for (size_t i = children.size(); i-- > 0;) stack.push_back(children[i]);
    }
  }

  // The freelist: trunk pages chained from the database header, each
  // naming its leaf pages after an 8-byte head.
  size_t available = 0;
  const uint8_t* first = pages.Get(1, available);
  // Without page 1's bytes through the freelist count field, no freelist is followed.
  if (first == nullptr || available < kFreelistCountOffset + 4) return census;
  uint64_t trunk = Be32(first + kFirstFreelistTrunkOffset);
  // This caps the leaf count a trunk claims at what fits after its 8-byte head in 4-byte page
  // numbers: a usable size of 4096 allows (4096 - 8) / 4 = 1022.
  const size_t maxLeaves = usableSize >= kFreelistTrunkHeaderSize
                               ? (usableSize - kFreelistTrunkHeaderSize) / kPageNumberSize
                               : 0;
  // A trunk already marked, by a tree walk or earlier in this chain, ends the chain, so a loop
  // stops here.
  while (usable(trunk) && census.use[trunk] == PageUse::Unreached) {
    census.use[trunk] = PageUse::FreelistTrunk;
    census.freelist.push_back(trunk);
    const uint8_t* bytes = pages.Get(trunk, available);
    if (bytes == nullptr || available < kFreelistTrunkHeaderSize) break;
    const uint64_t next = Be32(bytes);
    const size_t leaves = std::min<size_t>(Be32(bytes + kFreelistLeafCountOffset), maxLeaves);
    for (size_t i = 0; i < leaves; ++i) {
      const size_t at = kFreelistTrunkHeaderSize + kPageNumberSize * i;
      if (at + kPageNumberSize > available) break;
      const uint64_t leaf = Be32(bytes + at);
      // A leaf that is out of range or already marked is passed over without ending the trunk.
      if (!usable(leaf) || census.use[leaf] != PageUse::Unreached) continue;
      census.use[leaf] = PageUse::FreelistLeaf;
      census.freelist.push_back(leaf);
    }
    trunk = next;
  }
  return census;
}

std::vector<int64_t> SchemaRootPages(PageReader& pages, const PageGeometry& g,
                                     const std::vector<PageHeader>& pageTable,
                                     uint32_t usableSize) {
  std::vector<int64_t> roots;
  // No extra roots are given, so only page 1's tree is walked and all its pages have owner 0.
  const PageCensus schema = TakePageCensus(pages, g, pageTable, {}, usableSize);
  for (size_t page = 1; page < schema.use.size(); ++page) {
    if (schema.owner[page] != 0 || pageTable[page - 1].pageType != kTableLeafPage) continue;
    size_t available = 0;
    const uint8_t* bytes = pages.Get(page, available);
    if (bytes == nullptr) continue;
    const PageHeader& h = pageTable[page - 1];
    const size_t array = HeaderStart(page) + kLeafPageHeaderSize;
    for (size_t i = 0; i < h.cellCount; ++i) {
      if (array + 2 * i + 2 > available) break;
      // The cell offset comes from the page itself and may point past the bytes read, hence the
      // check below.
      const uint8_t* p = bytes + Be16(bytes + array + 2 * i);
      const uint8_t* end = bytes + available;
      if (p >= end) continue;
      uint64_t payload = 0, rowid = 0, headerSize = 0;
      // A table-leaf cell holds the payload size varint, then the rowid varint, then the record
      // header; the first two are read only to step past them.
      size_t n = ReadVarint(p, end, payload);
      if (n == 0) continue;
      p += n;
      n = ReadVarint(p, end, rowid);
      if (n == 0) continue;
      p += n;
      const uint8_t* header = p;
      n = ReadVarint(p, end, headerSize);
      // The header size includes its own varint, so a value smaller than that varint or running
      // past the page marks a damaged record.
      if (n == 0 || headerSize < n || headerSize > static_cast<uint64_t>(end - header)) continue;
      const uint8_t* headerEnd = header + headerSize;
      p += n;
      // type, name, table name: skipped by their sizes; then the root page.
      uint64_t skip = 0;
      uint64_t types[4] = {};
      bool whole = true;
      // The first four serial types are those of the schema columns type, name, table name and
      // root page.
      for (uint64_t& t : types) {
        n = ReadVarint(p, headerEnd, t);
        if (n == 0) {
          whole = false;
          break;
        }
        p += n;
      }
      // The root must be stored as an integer of serial type 1 to 6; a NULL, float, constant or
      // text gives no root.
      if (!whole || types[3] < 1 || types[3] > 6) continue;
      for (int c = 0; c < 3; ++c) skip += SerialTypeSize(types[c]);
      const uint64_t size = SerialTypeSize(types[3]);
      // The two tests are ordered so that subtracting skip cannot wrap.
      if (skip > static_cast<uint64_t>(end - headerEnd) ||
          size > static_cast<uint64_t>(end - headerEnd) - skip) {
        continue;
      }
      const uint8_t* value = headerEnd + skip;
      uint64_t root = 0;
      // The bytes are joined big-endian: serial type 2 with bytes 01 2C gives 300.
      for (uint64_t k = 0; k < size; ++k) root = (root << 8) | value[k];
      // Root 0 and roots past the page count are dropped; repeats are kept, and TakePageCensus
      // passes over them.
      if (root > 0 && root <= g.pageCount) roots.push_back(static_cast<int64_t>(root));
    }
  }
  return roots;
}

}  // namespace korvel::format3
