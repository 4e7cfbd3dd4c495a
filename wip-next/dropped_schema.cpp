/*
 * Finds the schema rows of dropped tables, indexes, views and triggers that remain in the leaves
 * of the schema b-tree and on freelist pages. CarveDroppedSchema lists those pages and passes each
 * one to a single SchemaCarver, which keeps the live names and the objects already found across
 * all pages. On each page the carver searches for the kind word, spelled in the database's text
 * encoding, and skips hits that fall inside listed live cells. Before each hit it reads back the
 * serial types of name, tbl_name, rootpage and sql. A reading is kept only when all of its texts
 * decode, its statement fits its kind, and its name neither starts with sqlite_ nor belongs to a
 * live object.
 */
#include "format3/dropped_schema.h"

#include <cstring>
#include <set>

#include "core/table_definition.h"
#include "core/text_codec.h"
#include "format3/deleted_records.h"

namespace korvel::format3 {

namespace {

// Try reads the serial types of the last four of these columns; the kind's own serial type is
// never read.
constexpr size_t kSchemaColumns = 5;  // type, name, tbl_name, rootpage, sql
constexpr const char16_t* kKinds[] = {u"table", u"index", u"view", u"trigger"};

// Any encoding value outside the three cases gives an empty string.
std::u16string DecodeText(const uint8_t* p, size_t n, TextEncoding encoding) {
  const std::string_view bytes(reinterpret_cast<const char*>(p), n);
  switch (encoding) {
    case TextEncoding::Utf8:
      return Utf8ToUtf16(bytes);
    case TextEncoding::Utf16le:
      return Utf16LeBytesToString(bytes);
    case TextEncoding::Utf16be:
      return Utf16BeBytesToString(bytes);
  }
  return {};
}

// upper must already be uppercased. Leading blanks are skipped before the comparison.
bool StartsWithWords(const std::u16string& upper, std::u16string_view words) {
  size_t i = 0;
  while (i < upper.size() && IsBlank(upper[i])) ++i;
  return upper.compare(i, words.size(), words) == 0;
}

// The statement is one of its kind, as far as the tools at hand can tell.
bool StatementOfKind(const std::u16string& kind, const std::u16string& sql) {
  const std::u16string upper = AsciiUpper(sql);
  // A table statement passes only when DefineTable parses it from its first CREATE with at least
  // one column and it is not virtual.
  if (kind == u"table") {
    const size_t at = upper.find(u"CREATE");
    if (at == std::u16string::npos) return false;
    const auto table = DefineTable(std::u16string_view(sql), at);
    return table.has_value() && !table->columns.empty() && !table->isVirtual;
  }
  if (kind == u"index") {
    std::u16string table;
    std::vector<std::u16string> columns;
    return ReadIndexStatement(sql, table, columns);
  }
  if (kind == u"view") {
    // A CREATE TEMP or CREATE TEMPORARY statement passes both the view test and the trigger test.
    return StartsWithWords(upper, u"CREATE VIEW") || StartsWithWords(upper, u"CREATE TEMP") ||
           StartsWithWords(upper, u"CREATE TEMPORARY");
  }
  return StartsWithWords(upper, u"CREATE TRIGGER") || StartsWithWords(upper, u"CREATE TEMP") ||
         StartsWithWords(upper, u"CREATE TEMPORARY");
}

class SchemaCarver {
 public:
  SchemaCarver(uint32_t usable, TextEncoding encoding, const std::vector<std::u16string>& live,
               std::vector<DroppedObject>& out)
      : usable_(usable), encoding_(encoding), out_(out) {
    // Spells each kind in the page's encoding. UTF-8 uses one byte per letter, UTF-16le puts a
    // zero byte after each letter and UTF-16be puts one before, so "view" in UTF-16le is 8 bytes.
    for (const char16_t* kind : kKinds) {
      std::string word;
      for (const char16_t* c = kind; *c; ++c) {
        const char ch = static_cast<char>(*c);
        if (encoding == TextEncoding::Utf8) {
          word += ch;
        } else if (encoding == TextEncoding::Utf16le) {
          word += ch;
          word += '\0';
        } else {
          word += '\0';
          word += ch;
        }
      }
      kindWords_.push_back(word);
    }
    // Each live name is stored both as its NameKey and as trimmed text. Try looks up a found name
    // by its key and a found statement by its trimmed text.
    for (const std::u16string& name : live) {
      live_.insert(NameKey(TrimBlanks(name)));
      live_.insert(TrimBlanks(name));
    }
  }

  // live: the page is a leaf of the live schema; its cells are no dropped
  // object's.
  void Page(const uint8_t* bytes, size_t available, uint64_t page, uint32_t from, bool live) {
    // Capping at the usable size keeps the reserved bytes at the end of a page out of the search.
    const uint32_t limit = static_cast<uint32_t>(std::min<size_t>(available, usable_));
    std::vector<std::pair<uint32_t, uint32_t>> cells;
    // Only live schema leaves get a cell list; a freelist page is searched over all of its bytes.
    if (live) cells = LiveCells(bytes, limit, page == 1 ? kDatabaseHeaderSize : 0);
    for (const std::string& word : kindWords_) {
      // Starting at from + 4 leaves room for at least four one-byte serial types before the kind
      // word.
      for (uint32_t v = from + 4; v + word.size() < limit; ++v) {
        if (std::memcmp(bytes + v, word.data(), word.size()) != 0) continue;
        bool inCell = false;
        for (const auto& [start, end] : cells) inCell = inCell || (v >= start && v < end);
        if (inCell) continue;
        // The serial types of name, tbl_name, rootpage and sql end right
        // before the kind's value; the kind's own serial type and the
        // header size may be lost to a block header.
        for (uint32_t q = v - 4; q + kMostTypeBytes >= v && q >= from; --q) {
          // Tries start positions from 4 up to kMostTypeBytes bytes before the hit, nearest first,
          // and stops at the first one that reads. For a hit at 200 the positions run from 196
          // down to 188, and never below from.
          if (Try(bytes, limit, page, q, v, word.size())) break;
          // q is unsigned, so the loop has to stop at 0 before the decrement wraps it around.
          if (q == 0) break;
        }
      }
    }
  }

 private:
  // Four serial-type varints of at most three bytes each.
  static constexpr uint32_t kMostTypeBytes = 12;

  // Where the cells of a leaf page lie: from each cell's start over its
  // payload length and rowid to the end of its payload on the page.
  static std::vector<std::pair<uint32_t, uint32_t>> LiveCells(const uint8_t* b, uint32_t limit,
                                                              uint32_t headerStart) {
    std::vector<std::pair<uint32_t, uint32_t>> cells;
    // A page too short to hold a leaf header yields no cells.
    if (limit < headerStart + kLeafPageHeaderSize) return cells;
    const uint32_t count = Be16(b + headerStart + kCellCountOffset);
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t at = headerStart + kLeafPageHeaderSize + kCellPointerSize * i;
      if (at + kCellPointerSize > limit) break;
      const uint32_t cell = Be16(b + at);
      if (cell >= limit) continue;
      uint64_t payload = 0, rowid = 0;
      const size_t n1 = ReadVarint(b + cell, b + limit, payload);
      if (n1 == 0) continue;
      const size_t n2 = ReadVarint(b + cell + n1, b + limit, rowid);
      if (n2 == 0) continue;
      // The end is capped at limit. It counts the full payload length, so a payload that spills
      // onto overflow pages covers the page up to limit.
      const uint64_t end = std::min<uint64_t>(cell + n1 + n2 + payload, limit);
      cells.emplace_back(cell, static_cast<uint32_t>(end));
    }
    return cells;
  }

  bool Try(const uint8_t* bytes, uint32_t limit, uint64_t page, uint32_t q, uint32_t v,
           size_t kindBytes) {
    uint64_t types[kSchemaColumns - 1];
    uint32_t at = q;
    for (uint64_t& t : types) {
      if (at >= v) return false;
      const size_t n = ReadVarint(bytes + at, bytes + v, t);
      // Each varint must end before v and take at most three bytes.
      if (n == 0 || n > 3) return false;
      at += static_cast<uint32_t>(n);
    }
    // The four types have to end exactly where the kind's value begins.
    if (at != v) return false;
    if (!IsTextSerialType(types[0]) || !IsTextSerialType(types[1]) || !IsTextSerialType(types[3])) {
      return false;
    }
    // rootpage must be an integer serial type: 0 (NULL), 1 to 6, or the constants 8 and 9. Type 7,
    // a float, is refused.
    if (types[2] > 9 || types[2] == 7) return false;
    const size_t nameBytes = static_cast<size_t>(SerialTypeSize(types[0]));
    const size_t tableBytes = static_cast<size_t>(SerialTypeSize(types[1]));
    const size_t rootBytes = static_cast<size_t>(SerialTypeSize(types[2]));
    const size_t sqlBytes = static_cast<size_t>(SerialTypeSize(types[3]));
    // Rejects a reading whose name or sql would be empty.
    if (nameBytes == 0 || sqlBytes == 0) return false;
    // Added up in 64 bits so that large text sizes cannot wrap around before the limit check.
    const uint64_t end = uint64_t{v} + kindBytes + nameBytes + tableBytes + rootBytes + sqlBytes;
    if (end > limit) return false;
    const uint8_t* p = bytes + v + kindBytes;
    if (!TextDecodes(p, nameBytes, encoding_) ||
        !TextDecodes(p + nameBytes, tableBytes, encoding_) ||
        !TextDecodes(p + nameBytes + tableBytes + rootBytes, sqlBytes, encoding_)) {
      return false;
    }
    DroppedObject o;
    o.type = DecodeText(bytes + v, kindBytes, encoding_);
    o.name = DecodeText(p, nameBytes, encoding_);
    p += nameBytes;
    o.tableName = DecodeText(p, tableBytes, encoding_);
    p += tableBytes;
    // Type 9 stands for the value 1; types 8 and 0 give 0. The other integer types are read
    // big-endian, so type 2 with bytes 01 2C gives 300.
    int64_t root = types[2] == 9 ? 1 : 0;
    for (size_t i = 0; i < rootBytes; ++i) root = (root << 8) | p[i];
    o.rootPage = root;
    p += rootBytes;
    o.statement = DecodeText(p, sqlBytes, encoding_);
    if (AsciiUpper(o.name).rfind(u"SQLITE_", 0) == 0) return false;
    if (!StatementOfKind(o.type, o.statement)) return false;
    // Returning true ends the search for this hit's start position without adding anything,
    // because the object is still live.
    if (live_.count(NameKey(TrimBlanks(o.name))) != 0 ||
        live_.count(TrimBlanks(o.statement)) != 0) {
      return true;
    }
    // Each kind and name is reported once; the first page that yields it wins.
    if (!seen_.insert(o.type + u"\n" + NameKey(o.name)).second) return true;
    o.page = page;
    // The offset is where the serial types start, not the start of the cell.
    o.offset = q;
    out_.push_back(std::move(o));
    return true;
  }

  const uint32_t usable_;
  const TextEncoding encoding_;
  std::vector<DroppedObject>& out_;
  std::vector<std::string> kindWords_;
  std::set<std::u16string> live_;
  std::set<std::u16string> seen_;
};

}  // namespace

std::vector<DroppedObject> CarveDroppedSchema(PageReader& pages, const PageCensus& census,
                                              const std::vector<PageHeader>& pageTable,
                                              uint32_t usableSize, TextEncoding encoding,
                                              const std::vector<std::u16string>& liveNames) {
  std::vector<DroppedObject> out;
  SchemaCarver carver(usableSize, encoding, liveNames, out);
  // The leaves of the schema b-tree (the census walks page 1 first), then
  // the freelist.
  std::vector<uint64_t> order;
  // census.use and census.owner are indexed by page number, while pageTable is indexed by page
  // minus one, hence the bound on page.
  for (size_t page = 1; page < census.use.size(); ++page) {
    if (census.use[page] == PageUse::Tree && census.owner[page] == 0 && page <= pageTable.size() &&
        pageTable[page - 1].pageType == kTableLeafPage) {
      order.push_back(page);
    }
  }
  // Freelist pages come after the schema leaves, in the census's order.
  order.insert(order.end(), census.freelist.begin(), census.freelist.end());
  for (uint64_t page : order) {
    size_t available = 0;
    const uint8_t* bytes = pages.Get(page, available);
    if (bytes == nullptr) continue;
    // On page 1 the search starts after the database header and the leaf header; from also sets
    // how far back a start position may go.
    const uint32_t from = page == 1 ? kDatabaseHeaderSize + kLeafPageHeaderSize : 0;
    carver.Page(bytes, available, page, from, census.use[page] == PageUse::Tree);
  }
  return out;
}

}  // namespace korvel::format3
