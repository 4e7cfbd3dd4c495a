#pragma once
// What a table's columns read as in a record that holds no field for them:
// a record written before ALTER TABLE ... ADD COLUMN added the column has
// fewer fields than the table has columns, and SQLite gives each missing
// column its DEFAULT value (NULL without one).

#include <string_view>
#include <vector>

#include "core/catalog.h"
#include "core/record_value.h"

namespace korvel::format3 {

// The value of each column of the table when its record has no field for
// it, by column position, exactly as SQLite reads it: the DEFAULT
// expression evaluated as a default of an added column, with the column's
// type affinity applied. An expression that is not one constant expression
// (SQLite would refuse it for an added column), or that would bring a
// statement of its own, reads as NULL. Empty when no column has a DEFAULT
// expression. The expressions are evaluated by the SQLite library in a
// private in-memory database.
std::vector<RecordValue> AbsentFieldValues(const std::vector<CatalogColumn>& columns);

// The type affinity SQLite gives a declared column type, as the type name
// that stands for it ("INTEGER", "TEXT", "BLOB", "REAL", "NUMERIC").
std::u16string_view AffinityTypeName(std::u16string_view declaredType);

}  // namespace korvel::format3
