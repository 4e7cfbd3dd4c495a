/*
 * Finds the schema statements of a format-3 file by walking the table b-tree rooted at page 1 and
 * reading each leaf cell as a schema record. DiscoverSchema walks interior pages depth first with
 * an explicit stack and a visited list, and hands each leaf to ReadLeaf. ReadLeaf gets each cell's
 * fields and statement bytes from ReadSchemaCell, which follows overflow chains through
 * ReadPayloadRange, and passes them to ClassifySchemaText. Classify looks for the first known
 * statement prefix and hands the text to the table or index parsers, or adds it to the model as a
 * view or trigger. Damage goes to scan.report, and damaged tables and index roots are collected in
 * the scan for later steps. Every page under the root's right-most child is read in RightMost
 * mode.
 */
#include "format3/schema_discovery.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/app_title.h"
#include "core/text_codec.h"

namespace korvel {
namespace {

// The largest record body taken as a schema statement; the database library
// itself refuses longer texts.
constexpr uint64_t kMaxStatementBytes = 1000000000;

// Copies payload bytes [from, from + count) of a cell whose payload starts
// at payloadStart and keeps `local` bytes in its page; the rest is read from
// the overflow chain. False when the chain breaks before the bytes are
// complete.
bool ReadPayloadRange(SchemaScan& scan, uint64_t payloadStart, uint64_t local, uint64_t from,
                      uint64_t count, std::string& out) {
  Reader& r = scan.reader;
  const PageGeometry& g = scan.geometry;
  out.clear();
  // The reservation is capped at 1 MiB, so a huge declared count allocates nothing before its
  // bytes have actually been read.
  out.reserve(static_cast<size_t>(std::min<uint64_t>(count, 1 << 20)));
  const uint64_t end = from + count;
  // Copies only the overlap of one piece with the requested range. For example, with local 100,
  // from 90 and count 30, the leaf piece gives bytes 90..99 and the first overflow page gives
  // 100..119 from pageStart + 4.
  auto take = [&](uint64_t fileOffset, uint64_t pieceStart, uint64_t pieceLength) -> bool {
    // The piece covers payload bytes [pieceStart, pieceStart + pieceLength).
    const uint64_t a = std::max(from, pieceStart);
    const uint64_t b = std::min(end, pieceStart + pieceLength);
    if (a >= b) return true;
    const size_t n = static_cast<size_t>(b - a);
    const size_t old = out.size();
    out.resize(old + n);
    // A short read fails the whole copy; out may then hold partly filled bytes.
    return r.ReadAt(fileOffset + (a - pieceStart), out.data() + old, n) == n;
  };
  if (!take(payloadStart, 0, local)) return false;
  if (end <= local) return true;

  uint32_t next = 0;
  // The first overflow page number is stored in the 4 bytes right after the part of the payload
  // kept in the cell.
  if (!ReadBE32(r, payloadStart + local, next)) return false;
  // Each overflow page carries this many payload bytes after its 4-byte next-page number.
  const uint64_t perPage = scan.usableSize - format3::kOverflowHeaderSize;
  uint64_t covered = local;
  std::unordered_set<uint32_t> visited;
  while (covered < end) {
    // The chain fails on a next page of 0 before the range is complete, a page outside the page
    // count, or a page seen before, which stops a looping chain.
    if (next == 0 || !PageInRange(g, next) || !visited.insert(next).second) return false;
    const uint64_t pageStart = PageOffset(g, next);
    uint32_t following = 0;
    if (!ReadBE32(r, pageStart, following)) return false;
    if (!take(pageStart + 4, covered, perPage)) return false;
    covered += perPage;
    next = following;
  }
  return true;
}

template <typename Ch>
bool StartsWithWord(std::basic_string_view<Ch> t, size_t p, std::string_view word) {
  if (p + word.size() > t.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (AsciiUpper(static_cast<char16_t>(t[p + i])) != AsciiUpper(static_cast<char16_t>(word[i]))) {
      return false;
    }
  }
  return true;
}

enum class Kind { None, Table, VirtualTable, Index, UniqueIndex, Ignored, View, Trigger };

struct Prefix {
  std::string_view text;
  Kind kind;
};

// At each position the first entry that matches wins, and Classify takes the earliest position
// where any entry matches. A statement that holds "autoindex" before any CREATE is therefore
// ignored. The entries are used as they stand.
constexpr Prefix kPrefixes[] = {
    {"CREATE TABLE", Kind::Table},
    {"CREATE INDEX", Kind::Index},
    {"CREATE UNIQUE INDEX", Kind::UniqueIndex},
    {"CREATE VIRTUAL TABLE", Kind::VirtualTable},
    {"_autoindex", Kind::Ignored},
    {"autoindex", Kind::Ignored},
    {"CREATE VIEW", Kind::View},
    {"%REATE VIEW", Kind::View},
    {"CREATE TRIGGER", Kind::Trigger},
    {"&REATE TRIGGER", Kind::Trigger},
};

// A record field as text of the scan's pass.
std::u16string FieldText(const SchemaScan& scan, const std::string& bytes) {
  // Converts field bytes in the same encoding as the statement text of this pass: UTF-8, or UTF-16
  // in the file's byte order.
  if (scan.pass == TextPass::Utf8) return Utf8ToUtf16(bytes);
  return scan.bigEndian ? Utf16BeBytesToString(bytes) : Utf16LeBytesToString(bytes);
}

template <typename Ch>
void Classify(SchemaScan& scan, std::basic_string_view<Ch> t, size_t from, int64_t rootPage,
              bool rightMost, const SchemaCellText& cell) {
  RecoveredModel& model = scan.engine.model;
  Kind kind = Kind::None;
  size_t at = 0;
  // The search starts at `from`, which ReadLeaf may move past a free block's bytes, and stops when
  // fewer than two characters remain.
  for (size_t p = from; p + 2 <= t.size() && kind == Kind::None; ++p) {
    for (const Prefix& prefix : kPrefixes) {
      if (StartsWithWord(t, p, prefix.text)) {
        kind = prefix.kind;
        at = p;
        break;
      }
    }
  }
  ParseContext ctx{scan.engine, scan.host, scan.report,
                   std::is_same_v<Ch, char16_t> ? TextPass::Utf16 : TextPass::Utf8, rightMost};
  switch (kind) {
    case Kind::None:
      // With no statement found, only a cell whose type field reads "table" and that has a name
      // and a positive root page is kept for rebuilding.
      scan.report.Damage(kNoStatementFound, kAppTitle);
      // A table whose type, name and root page survive is rebuilt after the walk.
      if (FieldText(scan, cell.type) == u"table" && !cell.name.empty() && rootPage > 0) {
        scan.damagedTables.push_back({FieldText(scan, cell.name), rootPage});
      }
      return;
    case Kind::Table:
      ParseTableStatement(ctx, t, at, rootPage);
      return;
    case Kind::VirtualTable:
      // No b-tree of its own: its shadow tables hold its rows.
      ParseTableStatement(ctx, t, at, 0);
      return;
    case Kind::Index:
    case Kind::UniqueIndex:
      if constexpr (std::is_same_v<Ch, char16_t>) {
        scan.indexRoots.push_back({std::u16string(t.substr(at)), rootPage});
      } else {
        scan.indexRoots.push_back({Utf8ToUtf16(t.substr(at)), rootPage});
      }
      ParseIndexStatement(ctx, t, at, kind == Kind::UniqueIndex);
      return;
    case Kind::Ignored:
      return;
    case Kind::View: {
      // A view is only taken with its " AS".
      bool found = false;
      // The search starts 11 characters in, the length of "CREATE VIEW". It needs a blank followed
      // by the letters a and s in either case.
      for (size_t j = at + 11; j + 2 < t.size(); ++j) {
        if (IsBlank(static_cast<char16_t>(t[j])) && (t[j + 1] == 'a' || t[j + 1] == 'A') &&
            (t[j + 2] == 's' || t[j + 2] == 'S')) {
          found = true;
          break;
        }
      }
      if (!found) {
        scan.report.Damage(kFileIsCorrupted, kAppTitle);
        return;
      }
      if constexpr (std::is_same_v<Ch, char16_t>) {
        model.AddView(std::basic_string<Ch>(t.substr(at)));
      } else {
        model.AddView(std::basic_string<Ch>(t.substr(at)));
      }
      return;
    }
    // Triggers are added to the model without any further check.
    case Kind::Trigger:
      if constexpr (std::is_same_v<Ch, char16_t>) {
        model.AddTrigger(std::basic_string<Ch>(t.substr(at)));
      } else {
        model.AddTrigger(std::basic_string<Ch>(t.substr(at)));
      }
      return;
  }
}

enum class LeafMode { Normal, RightMost };

void ReadLeaf(SchemaScan& scan, uint64_t page, LeafMode mode, uint64_t progressRange) {
  const PageGeometry& g = scan.geometry;
  // The page header comes from the page table and is not read again from the file.
  const PageHeader& h = scan.engine.model.pageTable[page - 1];
  const std::vector<uint16_t> cells = ReadLeafCellPointers(scan.reader, g, page, h);
  // The progress range is set even for a page without cells.
  scan.host.SetProgressRange(progressRange);
  if (cells.empty()) return;

  const uint64_t pageStart = PageOffset(g, page);
  // The right-most child of the schema root is read past a free block that
  // sits at the start of its content area.
  int64_t distance = 0;
  uint16_t nextBlock = 0;
  uint16_t blockSize = 0;
  auto readBlock = [&](uint16_t at, uint16_t& next, uint16_t& size) {
    next = 0;
    size = 0;
    // A block header that does not fit in the page reads as next 0 and size 0.
    if (static_cast<uint32_t>(at) + 4 > g.pageSize) return;
    ReadBE16(scan.reader, pageStart + at, next);
    ReadBE16(scan.reader, pageStart + at + 2, size);
  };
  const int64_t contentSize = static_cast<int64_t>(g.pageSize) - h.cellContentStart;
  // Only a non-zero page type with a free block starts the chain walk; distance is how far that
  // block lies past the start of the content area.
  if (mode == LeafMode::RightMost && h.pageType != 0 && h.firstFreeblock != 0) {
    distance = static_cast<int64_t>(h.firstFreeblock) - h.cellContentStart;
    readBlock(h.firstFreeblock, nextBlock, blockSize);
  }

  for (size_t k = 0; k < cells.size(); ++k) {
    size_t classifyFrom = 0;
    // While the current free block lies at or before the start of the content area, and the page
    // records fragmented bytes, each cell steps one block along the chain. For example, with
    // content starting at 3000, a first block at 3000 and a next block at 3500, the first cell
    // steps past that block, distance becomes 500, and the later cells are searched from 0.
    if (mode == LeafMode::RightMost && distance < 1 && h.firstFreeblock != 0 &&
        h.fragmentedBytes != 0) {
      if (contentSize <= 0) return;
      // The block's size field becomes the character index where the statement search begins in
      // this cell's text.
      classifyFrom = blockSize;
      const uint16_t at = nextBlock;
      readBlock(at, nextBlock, blockSize);
      distance = static_cast<int64_t>(at) - h.cellContentStart;
    }
    const std::optional<SchemaCellText> text = ReadSchemaCell(scan, page, cells[k]);
    if (!text) {
      scan.report.Damage(kNoStatementFound, kAppTitle);
    } else {
      ClassifySchemaText(scan, *text, classifyFrom, mode == LeafMode::RightMost);
    }
    scan.host.SetProgressPos(k + 1);
  }
}

struct InteriorFrame {
  uint64_t page = 0;
  size_t nextCell = 0;
  size_t cellCount = 0;
  bool rightMostTaken = false;
  LeafMode mode = LeafMode::Normal;
};

// Besides the page count, the whole page must end inside the file.
bool ChildInRange(const PageGeometry& g, uint64_t child) {
  return PageInRange(g, child) && PageOffset(g, child) + g.pageSize <= g.fileLength;
}

}  // namespace

std::optional<SchemaCellText> ReadSchemaCell(SchemaScan& scan, uint64_t page, uint16_t cellOffset) {
  Reader& r = scan.reader;
  const PageGeometry& g = scan.geometry;
  auto unreadable = [&]() -> std::optional<SchemaCellText> {
    scan.report.Damage(kErrorInReading, kAppTitle);
    return std::nullopt;
  };
  // A cell offset outside the page is reported as "Error in reading", as every unreadable() case
  // is.
  if (cellOffset >= g.pageSize) return unreadable();
  const uint64_t pageStart = PageOffset(g, page);
  // Varints are never read past the page or past the end of the file.
  const uint64_t pageEnd = std::min(pageStart + g.pageSize, g.fileLength);
  const uint64_t cellStart = pageStart + cellOffset;

  uint64_t payload = 0;
  uint64_t rowid = 0;
  uint64_t headerLength = 0;
  uint32_t n1 = 0;
  uint32_t n2 = 0;
  uint32_t n3 = 0;
  if (!ReadVarint(r, cellStart, pageEnd, payload, n1) ||
      !ReadVarint(r, cellStart + n1, pageEnd, rowid, n2)) {
    return unreadable();
  }
  const uint64_t headerStart = cellStart + n1 + n2;
  if (!ReadVarint(r, headerStart, pageEnd, headerLength, n3)) return unreadable();
  // A header longer than the whole payload cannot belong to a sound record.
  if (headerLength > payload) return unreadable();

  // The five serial types: type, name, table name, root page, statement.
  uint64_t types[5] = {0, 0, 0, 0, 0};
  const uint64_t headerEnd = std::min(headerStart + headerLength, pageEnd);
  uint64_t at = headerStart + n3;
  for (uint64_t& type : types) {
    uint32_t len = 0;
    // Types that cannot be read stay 0, whose size is 0, so namesLength counts only the fields
    // that were read.
    if (!ReadVarint(r, at, headerEnd, type, len)) break;
    at += len;
  }
  const uint64_t namesLength = format3::SerialTypeSize(types[0]) +
                               format3::SerialTypeSize(types[1]) +
                               format3::SerialTypeSize(types[2]);
  const uint64_t rootType = types[3];
  const uint64_t statementType = types[4];

  // The part kept in the cell must lie in the file, and the whole payload
  // cannot hold more than the file's pages do.
  const uint64_t local = format3::LocalPayloadSize(payload, scan.usableSize);
  // The local part must lie in the file, and the declared payload cannot be longer than all pages
  // put together could hold.
  if (headerStart + local > g.fileLength ||
      payload > g.pageCount * static_cast<uint64_t>(scan.usableSize)) {
    return unreadable();
  }

  SchemaCellText out;
  // The type and name fields, for a record whose statement did not survive.
  if (format3::IsTextSerialType(types[0]) && format3::IsTextSerialType(types[1])) {
    const uint64_t typeSize = format3::SerialTypeSize(types[0]);
    const uint64_t nameSize = format3::SerialTypeSize(types[1]);
    // Type and name are read only when both fit in the local part. If either copy fails, both are
    // cleared so they are never used half read.
    if (headerLength + typeSize + nameSize <= std::min(local, payload) &&
        (!ReadPayloadRange(scan, headerStart, local, headerLength, typeSize, out.type) ||
         !ReadPayloadRange(scan, headerStart, local, headerLength + typeSize, nameSize,
                           out.name))) {
      out.type.clear();
      out.name.clear();
    }
  }
  uint64_t textFrom = headerLength;  // within the payload
  // A root page of NULL or integer type places the statement after the three name fields and the
  // root; otherwise the text is taken from the end of the header on.
  if (statementType != 0 && rootType <= 6) {
    const uint64_t rootSize = format3::SerialTypeSize(rootType);
    if (headerLength + namesLength + rootSize > payload) return unreadable();
    // Long names can push the root page onto an overflow page.
    std::string rootBytes;
    if (rootSize > 0 && !ReadPayloadRange(scan, headerStart, local, headerLength + namesLength,
                                          rootSize, rootBytes)) {
      // A failed overflow read returns no value without a report here; ReadLeaf then reports "no
      // statement found".
      return std::nullopt;
    }
    uint64_t root = 0;
    // The root bytes are read big-endian and unsigned; for a 2-byte root of 0x00 0x05 this gives
    // page 5.
    for (const char b : rootBytes) root = (root << 8) | static_cast<uint8_t>(b);
    // A 6-byte or 8-byte root is not taken as a page number.
    out.rootPage = rootSize <= 4 ? static_cast<int64_t>(root) : 0;
    textFrom = headerLength + namesLength + rootSize;
  }
  // The text runs to the end of the payload, not just to the size that the statement's serial type
  // declares.
  const uint64_t textLength = payload - textFrom;
  if (textLength > kMaxStatementBytes) return unreadable();
  // An empty text yields no value and, here, no report.
  if (textLength == 0) return std::nullopt;
  if (!ReadPayloadRange(scan, headerStart, local, textFrom, textLength, out.bytes)) {
    return std::nullopt;
  }
  return out;
}

void ClassifySchemaText(SchemaScan& scan, const SchemaCellText& text, size_t classifyFrom,
                        bool rightMost) {
  RecoveredModel& model = scan.engine.model;
  if (scan.pass == TextPass::Utf16) {
    // The decoded text is stored in the model first and classified through a view of that stored
    // copy.
    model.textBuffers16.push_back(scan.bigEndian ? Utf16BeBytesToString(text.bytes)
                                                 : Utf16LeBytesToString(text.bytes));
    Classify<char16_t>(scan, std::u16string_view(model.textBuffers16.back()), classifyFrom,
                       text.rootPage, rightMost, text);
  } else {
    model.textBuffers8.push_back(text.bytes);
    Classify<char>(scan, std::string_view(model.textBuffers8.back()), classifyFrom, text.rootPage,
                   rightMost, text);
  }
}

void DiscoverSchema(SchemaScan& scan) {
  const PageGeometry& g = scan.geometry;
  RecoveredModel& model = scan.engine.model;
  if (model.pageTable.empty() || g.pageCount == 0) {
    scan.report.Fatal(kContentNotInForm, kFileCorruptedCaption);
    return;
  }
  const uint64_t pages = std::min<uint64_t>(g.pageCount, model.pageTable.size());
  const PageHeader& root = model.pageTable[0];
  // A page 1 whose type is above 11 is read as a single leaf, with its own cell count as the
  // progress range.
  if (root.pageType > 11) {
    ReadLeaf(scan, 1, LeafMode::Normal, root.cellCount);
    return;
  }
  if (root.pageType != format3::kTableInteriorPage) {
    scan.report.Fatal(kContentNotInForm, kFileCorruptedCaption);
    return;
  }

  // Indexed by page number; page 1 is marked in advance so that a child pointer back to the root
  // counts as a loop.
  std::vector<bool> visited(pages + 1, false);
  visited[1] = true;
  auto interiorCells = [&](uint64_t page) {
    // The cell count is capped by how many 2-byte pointers fit after the header. On page 1 with
    // 4096-byte pages: (4096 - 112) / 2 = 1992.
    const uint32_t arrayInPage = (page == 1 ? kDatabaseHeaderSize : 0) + kInteriorPageHeaderSize;
    const size_t room = g.pageSize > arrayInPage ? (g.pageSize - arrayInPage) / 2 : 0;
    return std::min<size_t>(model.pageTable[page - 1].cellCount, room);
  };
  std::vector<InteriorFrame> stack;
  stack.push_back({1, 0, interiorCells(1), false, LeafMode::Normal});
  const uint64_t progressRange = root.cellCount;

  // Takes a child page: an interior page goes on the stack, a leaf is read.
  auto visit = [&](uint64_t child, LeafMode mode) {
    // A child beyond the page table or already visited is passed over with only a silent report.
    if (child > pages || visited[child]) {
      scan.report.SilentDamage();  // a page reached twice: the tree loops
      return;
    }
    visited[child] = true;
    if (model.pageTable[child - 1].pageType == format3::kTableInteriorPage) {
      stack.push_back({child, 0, interiorCells(child), false, mode});
    } else {
      ReadLeaf(scan, child, mode, progressRange);
    }
  };

  while (!stack.empty()) {
    // visit may push onto the stack and move its elements, so page and mode are copied and f is
    // not used after visit.
    InteriorFrame& f = stack.back();
    const uint64_t page = f.page;
    const LeafMode mode = f.mode;
    // The cells are taken left to right, then the right-most child once, and then the frame is
    // popped.
    if (f.nextCell < f.cellCount) {
      const size_t k = f.nextCell++;
      const uint64_t arrayStart = PageHeaderOffset(g, page) + kInteriorPageHeaderSize;
      uint16_t pointer = 0;
      uint32_t child = 0;
      // The cell's first 4 bytes hold the child page number; the whole 4 bytes must lie inside the
      // page.
      const bool read = ReadBE16(scan.reader, arrayStart + 2 * k, pointer) &&
                        static_cast<uint32_t>(pointer) + 4 <= g.pageSize &&
                        ReadBE32(scan.reader, PageOffset(g, page) + pointer, child);
      // A bad pointer or child is reported and the walk goes on with the next cell.
      if (!read || !ChildInRange(g, child)) {
        scan.report.Damage(kContentNotInForm, kFileCorruptedCaption);
        continue;
      }
      visit(child, mode);
      continue;
    }
    if (!f.rightMostTaken) {
      f.rightMostTaken = true;
      const uint32_t child = model.pageTable[page - 1].rightMostChild;
      if (!ChildInRange(g, child)) {
        // A bad right-most child is reported as a wrong file, but the walk still goes on.
        scan.report.Damage(kWrongFile, kFormatNotSupportedCaption);
        continue;
      }
      // Pages below the root's right-most child inherit RightMost mode through every level.
      visit(child, page == 1 ? LeafMode::RightMost : mode);
      continue;
    }
    stack.pop_back();
  }
}

}  // namespace korvel
