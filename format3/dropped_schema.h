#pragma once
// Dropped objects: schema records (type, name, tbl_name, rootpage, sql)
// that DROP TABLE, DROP INDEX, DROP VIEW or DROP TRIGGER deleted, carved out
// of the free space of the schema b-tree's pages (page 1 first) and out of
// freelist pages that once were leaves of it.
//
// A freed schema cell lost its first four bytes to a free block header
// (payload length, rowid, header size and the first serial type), so the
// carver looks for the values themselves: wherever "table", "index", "view"
// or "trigger" stands right after four serial types (two texts, an integer
// or NULL, a text), the values that follow must read as a name, a table
// name, a root page and a statement of that kind. Nothing that only looks
// like this is taken: the statement must be the library's kind of statement
// (DefineTable or ReadIndexStatement read it, views and triggers by their
// first words).

#include <cstdint>
#include <string>
#include <vector>

#include "format3/page_census.h"
#include "format3/record_reader.h"

namespace korvel::format3 {

struct DroppedObject {
  std::u16string type;  // table, index, view or trigger
  std::u16string name;
  std::u16string tableName;
  int64_t rootPage = 0;
  std::u16string statement;
  uint64_t page = 0;  // where its record was found
  uint32_t offset = 0;
};

// Every dropped object found, once per type and name (the first found),
// page by page. Objects whose name or statement is in live (the live
// schema's names and statements) and the library's own (sqlite_...) are
// left out.
std::vector<DroppedObject> CarveDroppedSchema(PageReader& pages, const PageCensus& census,
                                              const std::vector<PageHeader>& pageTable,
                                              uint32_t usableSize, TextEncoding encoding,
                                              const std::vector<std::u16string>& live);

}  // namespace korvel::format3
