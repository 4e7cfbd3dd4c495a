#pragma once
// The recovered model of one scanned database: the page table and the
// catalog of recovered objects, with the lists that the record list, Column
// Mapping and the save's statement texts read, derived from the catalog at
// the same index: the schema statements of each kind of object, one
// descriptor per table and the rebuilt table definitions with their column
// types. Entries are only ever appended, through the Add functions, which
// keep the catalog and its lists in step.
//
// Texts ending in 8 hold the file's UTF-8 bytes; texts ending in 16 hold the
// UTF-16 code units of a UTF-16 file. Descriptors, rebuilt definitions and
// column types are UTF-16 strings of the user interface.
//
// Table descriptor: name "+" then per column the name (a primary-key column
// followed by "< P.K >") and "~", then "#" and the root page in decimal, e.g.
// "t1 +id< P.K >~name~#2".

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/catalog.h"
#include "core/table_definition.h"

namespace korvel {

// One b-tree page header of a format-3 file, in host order.
struct PageHeader {
  uint8_t pageType = 0;  // 13 leaf table, 5 interior table, 10 leaf index, 2 interior index
  uint16_t firstFreeblock = 0;
  uint16_t cellCount = 0;
  uint16_t cellContentStart = 0;
  uint8_t fragmentedBytes = 0;
  uint32_t rightMostChild = 0;  // meaningful on interior pages only
};

// The 8-byte page header of a format-2.1 file (little-endian in the file).
struct PageHeader2 {
  uint32_t rightChild = 0;
  uint16_t firstCell = 0;
  uint16_t firstFreeblock = 0;
};

// What a scan learned of one table, handed to RecoveredModel::AddTable.
struct FoundTableStatement {
  ObjectSource source = ObjectSource::Schema;
  std::u16string descriptor{};
  // The CREATE TABLE text up to, not including, the parenthesis that closes
  // its column list: statement8 in a UTF-8 scan, statement16 in a UTF-16 one.
  bool wide = false;
  std::string statement8{};
  std::u16string statement16{};
  // The definition rebuilt with clean names and mapped types.
  std::u16string create{};
  // The column types Column Mapping starts from (declared types mapped to
  // the known ones), and the types as declared, each in column order.
  std::vector<std::u16string> columnTypes{};
  std::vector<std::u16string> declaredTypes{};
  // The table as its whole statement defines it; when set, the catalog
  // entry takes its columns, keys and rowid column from it (the descriptor
  // is then made with TableDescriptorOf), and its statement is the whole
  // statement.
  std::optional<TableDefinition> definition{};
  std::u16string wholeStatement{};
};

struct RecoveredModel {
  std::vector<PageHeader> pageTable;

  Catalog catalog;

  // Append one object to the catalog and to the lists derived from it, at
  // the index its id gives. An index, view or trigger statement is kept as
  // found (UTF-8 or UTF-16 text, after the scan's encoding).
  CatalogId AddTable(FoundTableStatement found);
  CatalogId AddIndex(std::string statement8, ObjectSource source = ObjectSource::Schema);
  CatalogId AddIndex(std::u16string statement16, ObjectSource source = ObjectSource::Schema);
  CatalogId AddView(std::string statement8);
  CatalogId AddView(std::u16string statement16);
  CatalogId AddTrigger(std::string statement8);
  CatalogId AddTrigger(std::u16string statement16);

  // The statement of an index, view or trigger entry in the scan's text
  // (UTF-8 bytes widened, or UTF-16 units); empty when the id names none.
  std::u16string StatementText(CatalogId id) const;

  // Buffers kept alive for the engine's lifetime (schema cell texts and
  // descriptor copies).
  std::vector<std::string> textBuffers8;
  std::vector<std::u16string> textBuffers16;

  // CREATE TABLE texts up to, not including, the parenthesis that closes the
  // column list.
  std::vector<std::string> tableStatements8;
  std::vector<std::u16string> tableStatements16;
  // One entry per indexed column, each one longer than the last.
  std::vector<std::string> indexStatements8;
  std::vector<std::u16string> indexStatements16;
  // Whole statements; the first character may be damaged ("%REATE VIEW").
  std::vector<std::string> viewStatements8;
  std::vector<std::u16string> viewStatements16;
  std::vector<std::string> triggerStatements8;
  std::vector<std::u16string> triggerStatements16;

  // Same index as the table statements.
  std::vector<std::u16string> tableDescriptors;
  std::vector<std::u16string> createStatements;
  // Entries whose rebuilt definition Column Mapping replaced: the save
  // creates these tables with it.
  std::set<int> mappedCreateStatements;
  std::vector<std::vector<std::u16string>> columnTypes;
  std::vector<std::u16string> currentColumnTypes;

  // Format 2.1 only.
  std::vector<PageHeader2> pageTable2;
  std::vector<int64_t> recordLengths;
  std::vector<uint32_t> rootPages;

  void Clear() { *this = RecoveredModel(); }
};

// A table descriptor taken apart.
// A table declared WITHOUT ROWID has this mark right after its root page
// in its descriptor, followed by its key's column indexes in key order:
// "t +a~b~c~#5 WITHOUT ROWID(2,0)".
inline constexpr char16_t kWithoutRowidMark[] = u" WITHOUT ROWID(";

struct TableDescriptorParts {
  std::u16string tableName;                 // everything before the first "+"
  std::vector<std::u16string> columnNames;  // with their "< P.K >" marks
  int keyColumnMarker = 0;                  // 0, or 10 + index of the last marked column
  int64_t rootPage = 0;                     // leading digits after "#"; none give 0
  bool withoutRowid = false;                // the WITHOUT ROWID mark follows the root page
};

// Splits a descriptor at "+", "~" and "#". A descriptor without "+" yields
// its whole text as the name and no columns.
TableDescriptorParts ParseTableDescriptor(const std::u16string& descriptor);

// The key columns a descriptor names after its root page, in key order;
// false when it is not the descriptor of a table without rowid.
bool ParseWithoutRowidKey(const std::u16string& descriptor, std::vector<int>& keyColumns);

// The descriptor of a table defined by definition, rooted at rootPage.
std::u16string TableDescriptorOf(const TableDefinition& definition, int64_t rootPage);

// The catalog entry of a table, from its descriptor and declared types.
CatalogEntry TableEntryFromDescriptor(const std::u16string& descriptor,
                                      const std::vector<std::u16string>& declaredTypes);

}  // namespace korvel
