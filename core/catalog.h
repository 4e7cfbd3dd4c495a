#pragma once
// The catalog of one scanned database: every object the scan recovered, one
// typed entry each, with where it came from. Tree items, the record list,
// the save and the command-line listing refer to entries by CatalogId.
//
// Entries are only ever appended, so an id stays valid for the engine's
// lifetime. An id is the entry's kind and its position among the entries of
// that kind; for tables that position is also the index of the table's
// statement, descriptor and column types in the model's lists.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace korvel {

enum class ObjectKind : uint8_t { Table = 0, Index = 1, View = 2, Trigger = 3 };
inline constexpr size_t kObjectKindCount = 4;

// Where an entry came from.
enum class ObjectSource : uint8_t {
  Schema,          // a statement read from the schema
  Rebuilt,         // a statement the scan rebuilt from what survived of it
  OrphanPages,     // rows of pages no table reaches (lost_and_found)
  DeletedRecords,  // records carved out of free space and freelist pages
};

struct CatalogId {
  ObjectKind kind = ObjectKind::Table;
  int32_t ordinal = -1;  // position among the entries of its kind
  friend bool operator==(const CatalogId&, const CatalogId&) = default;
};

struct CatalogColumn {
  std::u16string name;          // as the statement writes it
  std::u16string title;         // as the record list titles it (a key column marked)
  std::u16string declaredType;  // as declared; empty when none
  int primaryKeyPosition = 0;   // 1-based position in the primary key; 0 when not in it
  bool hidden = false;          // a hidden column (virtual tables)
  // A generated STORED column: the record holds its value, but the library
  // computes it and takes no value for it in an INSERT.
  bool generated = false;
  // The expression of the column's DEFAULT clause as written ("'d'", "7",
  // "NULL"); empty when it has none. A record written before the column
  // was added has no field for it, and reads as this default.
  std::u16string defaultExpression;
};

struct CatalogEntry {
  CatalogId id;
  ObjectSource source = ObjectSource::Schema;
  // The name records are written under (tables), or the name the tree shows.
  std::u16string name;
  int64_t rootPage = 0;
  std::vector<CatalogColumn> columns;
  // A table declared WITHOUT ROWID: its key's column indexes in key order.
  bool withoutRowid = false;
  std::vector<int> withoutRowidKey;
  // The column whose values the rowid gives back, or -1.
  int rowidColumn = -1;
  // A virtual table (CREATE VIRTUAL TABLE): no b-tree of its own; its
  // shadow tables, ordinary tables of the file, hold what it stores.
  bool isVirtual = false;
  // The statement as the file holds it, decoded once.
  std::u16string statement;
  // The library accepted statement as it stands: the save creates the table with it.
  bool statementAccepted = false;
  // The text of the entry's tree item; entries without one get no item.
  bool shown = false;
  std::u16string label;

  int ColumnCount() const { return static_cast<int>(columns.size()); }
  // 0, or 10 + rowidColumn: the key marker the engines' record walks take.
  int KeyColumnMarker() const { return rowidColumn < 0 ? 0 : 10 + rowidColumn; }
};

// How the tree lists the entries of a kind: one item per label, at the top
// of its group and referring to the label's last entry, walking the entries
// from last to first; or one item per entry, appended, last entry first.
enum class TreeOrder : uint8_t { OnePerLabel, OnePerEntry };

class Catalog {
 public:
  std::array<TreeOrder, kObjectKindCount> treeOrder = {
      TreeOrder::OnePerLabel, TreeOrder::OnePerLabel, TreeOrder::OnePerLabel,
      TreeOrder::OnePerLabel};
  // The scan got as far as naming its objects: the tree lists them and
  // opens its groups.
  bool listed = false;

  CatalogEntry* FindMutable(CatalogId id) {
    return const_cast<CatalogEntry*>(static_cast<const Catalog*>(this)->Find(id));
  }
  std::vector<CatalogEntry>& MutableEntries(ObjectKind kind) {
    return entries_[static_cast<size_t>(kind)];
  }

  // Appends the entry under its kind and returns its id.
  CatalogId Add(ObjectKind kind, CatalogEntry entry);

  // Null when the id names no entry.
  const CatalogEntry* Find(CatalogId id) const;
  const std::vector<CatalogEntry>& Entries(ObjectKind kind) const {
    return entries_[static_cast<size_t>(kind)];
  }
  size_t Size() const;
  void Clear() { *this = Catalog(); }

 private:
  std::array<std::vector<CatalogEntry>, kObjectKindCount> entries_;
};

// The kind whose tree group carries this item data (-2 tables, -3 indexes,
// -4 views, -5 triggers, -6 deleted records: tables), or false.
bool KindOfGroup(int32_t groupData, ObjectKind& kind);

}  // namespace korvel
