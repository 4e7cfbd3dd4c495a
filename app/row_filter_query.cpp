/*
 * Turns the record list's per-column filter texts and its sort choice into one SELECT of rowids
 * over the store's table. Condition maps each non-empty filter to an SQL condition and appends its
 * values to q.params in the order their placeholders appear, so binding the vector from 1 matches
 * the SQL. The conditions are joined with AND, and rowid is always the last sort key, so rows with
 * equal cells keep their order of arrival.
 */
#include "app/row_filter_query.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "app/record_store.h"

namespace korvel::app {
namespace {

// Only spaces and tabs are trimmed.
std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool ParseNumber(std::string_view s, double& out) {
  s = Trimmed(s);
  if (s.empty()) return false;
  const char* end = s.data() + s.size();
  const auto [ptr, ec] = std::from_chars(s.data(), end, out);
  // Accepts a number only when the whole trimmed text parses and is finite: "12abc", "inf" and
  // "+5" are rejected and fall through to the text cases.
  return ec == std::errc() && ptr == end && std::isfinite(out);
}

std::string LikePattern(std::string_view text) {
  std::string out = "%";
  for (char c : text) {
    // Escapes LIKE's wildcards and the backslash itself, to match ESCAPE '\' in Condition; e.g.
    // 5%_x becomes %5\%\_x%.
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out + "%";
}

// One column's condition, or empty for none.
std::string Condition(const std::string& column, std::string_view filter, RowFilterQuery& q) {
  filter = Trimmed(filter);
  if (filter.empty()) return {};
  // Reals are compared in their printf('%f') form, so a stored 1.5 reads as 1.500000; blobs become
  // NULL, and NULL LIKE anything is not true, so blobs never pass a text search.
  const std::string shown = "(CASE typeof(" + column + ") WHEN 'real' THEN printf('%f', " + column +
                            ") WHEN 'blob' THEN NULL ELSE " + column + " END)";
  auto contains = [&](std::string_view text) {
    q.params.emplace_back(LikePattern(text));
    return shown + " LIKE ? ESCAPE '\\'";
  };
  // Matches the NULL cells, and also the cells whose shown text contains NULL; LIKE ignores case
  // for ASCII letters.
  if (filter == "NULL") return "(" + column + " IS NULL OR " + contains(filter) + ")";
  // Two-character operators come before their one-character prefixes, so >=5 is read as >= with 5,
  // not as > with =5.
  static const char* kOperators[] = {">=", "<=", "<>", "!=", ">", "<", "="};
  for (const char* op : kOperators) {
    const std::string_view o(op);
    if (filter.substr(0, o.size()) != o) continue;
    const std::string_view rest = Trimmed(filter.substr(o.size()));
    const std::string sqlOp = o == "!=" ? "<>" : std::string(o);
    double number = 0;
    if (ParseNumber(rest, number)) {
      q.params.emplace_back(number);
      return "(typeof(" + column + ") IN ('integer', 'real') AND " + column + " " + sqlOp + " ?)";
    }
    if (sqlOp == "=") {
      q.params.emplace_back(std::string(rest));
      return "(typeof(" + column + ") = 'text' AND " + column + " = ?)";
    }
    if (sqlOp == "<>") {
      q.params.emplace_back(std::string(rest));
      return "(typeof(" + column + ") <> 'text' OR " + column + " <> ?)";
    }
    // For example, >abc is neither a number nor = or <>, so the loop ends and the whole text
    // ">abc" is searched for.
    break;  // a comparison with a text: taken as text to look for
  }
  return contains(filter);
}

}  // namespace

RowFilterQuery BuildRowFilterQuery(const std::vector<std::string>& filters, int sortColumn,
                                   bool descending) {
  RowFilterQuery q;
  std::string where;
  for (size_t c = 0; c < filters.size(); ++c) {
    const std::string condition =
        Condition(RecordStore::ColumnName(static_cast<int>(c)), filters[c], q);
    if (condition.empty()) continue;
    where += where.empty() ? " WHERE " : " AND ";
    where += condition;
  }
  // For example, filters {"", ">3"} with sortColumn 0 and descending give SELECT rowid FROM r
  // WHERE (typeof(ColumnName(1)) IN ('integer', 'real') AND ColumnName(1) > ?) ORDER BY
  // ColumnName(0) DESC, rowid, with params {3.0}.
  q.sql = std::string("SELECT rowid FROM ") + RecordStore::kTable + where + " ORDER BY ";
  if (sortColumn >= 0) {
    q.sql += RecordStore::ColumnName(sortColumn) + (descending ? " DESC, " : ", ");
  }
  q.sql += "rowid";
  return q;
}

}  // namespace korvel::app
