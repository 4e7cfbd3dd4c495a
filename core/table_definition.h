#pragma once
// How a CREATE TABLE (or CREATE VIRTUAL TABLE) statement found in a schema
// record defines its table: its name as written, its columns with their
// declared types, primary key, DEFAULT expressions and hidden columns,
// whether it is WITHOUT ROWID, and which column, if any, the rowid gives its
// value to.
//
// An intact statement is read by the SQLite library itself: it is created
// on a private in-memory database, alone (nothing may follow it), with
// bounded limits and work, and the library's pragmas give the columns. A
// statement the library refuses is read by a tokenizer that follows the
// library's own: the four quotings ("...", [...], `...`, '...'), doubled
// quotes, comments, nested parentheses and CONSTRAINT clauses. Both engines
// use it; positions are those of the text handed in, in its own units
// (bytes of a UTF-8 text, units of a UTF-16 one).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalog.h"

namespace korvel {

struct TableDefinition {
  // The text between the word TABLE and the column list (for a virtual
  // table: its name), as written: quotes and trailing blanks kept, so that
  // it names the table in a statement.
  std::u16string name;
  std::vector<CatalogColumn> columns;  // title: the name, "< P.K >" on the rowid column
  bool withoutRowid = false;
  std::vector<int> withoutRowidKey;  // key columns in key order
  int rowidColumn = -1;
  bool isVirtual = false;
  // The library accepted the statement as it stands (from CREATE to end).
  bool libraryRead = false;
  size_t listOpen = 0;   // the "(" that opens the column list (a virtual table's arguments)
  size_t listClose = 0;  // the ")" that closes it
  size_t end = 0;        // the end of the statement: past its table options
};

// text is a schema record's text and at the position of its "CREATE".
// Empty when the text holds no CREATE [VIRTUAL] TABLE whose column list
// closes; the caller's own reading of damaged texts is then left.
std::optional<TableDefinition> DefineTable(std::string_view text, size_t at);
std::optional<TableDefinition> DefineTable(std::u16string_view text, size_t at);

// The columns of the single CREATE TABLE or CREATE VIRTUAL TABLE statement
// as the library reads it, on a private in-memory database; empty when the
// library refuses it, or it is anything else or is followed by anything.
// Names are the library's (without quotes).
struct LibraryTable {
  std::vector<CatalogColumn> columns;
  bool withoutRowid = false;
  std::vector<int> withoutRowidKey;
  int rowidColumn = -1;
  bool isVirtual = false;
};
std::optional<LibraryTable> ReadTableWithLibrary(std::u16string_view statement);

// The table and the columns a CREATE [UNIQUE] INDEX statement names, as
// written; an indexed expression gives an empty name. False when the text
// is no such statement.
bool ReadIndexStatement(std::u16string_view statement, std::u16string& table,
                        std::vector<std::u16string>& columns);

// A name as the library compares names: without its quotes, doubled quotes
// made single, ASCII letters in upper case.
std::u16string NameKey(std::u16string_view written);

// name quoted for a statement: between double quotes, inner ones doubled.
std::u16string QuotedName(std::u16string_view name);

}  // namespace korvel
