#pragma once
// The query behind a sort and the filters of the record list: the numbers
// of the stored rows that pass every column's filter, in the sorted order.
//
// A filter is what the user types in the box under a column's title:
//   text        the cells whose shown text contains it (letters A to Z in
//               either case; a real number is matched as shown, "%lf")
//   NULL        the NULL cells, and texts containing "NULL"
//   =text       the cells equal to the text
//   <>text      the cells other than the text (!= too)
//   >n >=n <n <=n =n <>n
//               with a number: the numbers that compare so (integers and
//               reals alike; texts and blobs never pass)
// A blob passes no text filter. Sorting follows SQLite's order of values:
// NULL, then numbers by value, then texts, then blobs; rows of equal cells
// keep the order they arrived in.

#include <string>
#include <variant>
#include <vector>

namespace korvel::app {

struct RowFilterQuery {
  std::string sql;
  std::vector<std::variant<double, std::string>> params;  // bound in order, from 1
};

// filters: one per column, in UTF-8; sortColumn -1 for the order of arrival.
RowFilterQuery BuildRowFilterQuery(const std::vector<std::string>& filters, int sortColumn,
                                   bool descending);

}  // namespace korvel::app
