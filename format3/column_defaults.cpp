/*
 * Works out the value each column reads as when a record has no field for it, by letting the
 * SQLite library evaluate each DEFAULT expression. AbsentFieldValues opens one DefaultsDatabase,
 * an in-memory database holding a one-row table. For each column with a DEFAULT, it adds a column
 * with that default and the column's affinity type name, then selects it from the old row, so the
 * library applies both the default and the affinity. Added columns build up in that one database
 * in column order. A refused expression leaves NULL at its position.
 */
#include "format3/column_defaults.h"

#include <sqlite3.h>

#include <string>

#include "core/text_codec.h"

namespace korvel::format3 {

namespace {

// A DEFAULT expression longer than this is not read (a sound one is a
// literal; a long blob literal still fits).
constexpr size_t kMaxExpressionChars = size_t{1} << 22;

bool Contains(std::u16string_view upper, std::u16string_view word) {
  return upper.find(word) != std::u16string_view::npos;
}

// True for an empty string and for one made only of the six ASCII whitespace characters.
bool Blank(const char* text) {
  for (; *text != '\0'; ++text) {
    if (*text != ' ' && *text != '\t' && *text != '\n' && *text != '\r' && *text != '\f' &&
        *text != '\v') {
      return false;
    }
  }
  return true;
}

// A private in-memory database with a one-row table: each default is added
// to it as a column, and the row then reads as a record written before the
// column was added.
class DefaultsDatabase {
 public:
  // On any failure db_ stays null, and Evaluate then returns NULL for every column.
  DefaultsDatabase() {
    if (sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
      Close();
      return;
    }
    // Lets no other database be attached to this connection.
    sqlite3_limit(db_, SQLITE_LIMIT_ATTACHED, 0);
    if (sqlite3_exec(db_, "CREATE TABLE t(a); INSERT INTO t VALUES(0);", nullptr, nullptr,
                     nullptr) != SQLITE_OK) {
      Close();
    }
  }
  ~DefaultsDatabase() { Close(); }
  DefaultsDatabase(const DefaultsDatabase&) = delete;
  DefaultsDatabase& operator=(const DefaultsDatabase&) = delete;

  // The value of the column added as number `column` with this affinity and
  // default expression; NULL when the library refuses it.
  RecordValue Evaluate(size_t column, std::u16string_view affinity,
                       const std::u16string& expression) {
    // An embedded NUL would end the statement text early, so such an expression is refused
    // outright.
    if (db_ == nullptr || expression.size() > kMaxExpressionChars ||
        expression.find(u'\0') != std::u16string::npos) {
      return RecordValue::Null();
    }
    // Named by position (column 3 gives "c3"), so each added column gets its own name.
    const std::string name = "c" + std::to_string(column);
    const std::string add = "ALTER TABLE t ADD COLUMN " + name + " " +
                            Utf16ToUtf8(std::u16string(affinity)) + " DEFAULT " +
                            Utf16ToUtf8(expression);
    if (!RunOne(add)) return RecordValue::Null();
    return Read("SELECT " + name + " FROM t");
  }

 private:
  void Close() {
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = nullptr;
  }

  // Runs sql when it is exactly one statement (nothing but blanks after it).
  bool RunOne(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    // The length counts the terminating NUL. Any text left in tail is a second statement: "0; DROP
    // TABLE t" leaves " DROP TABLE t", and the whole is refused.
    const int rc =
        sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()) + 1, &stmt, &tail);
    bool ok = rc == SQLITE_OK && stmt != nullptr && (tail == nullptr || Blank(tail));
    // ALTER TABLE returns no rows, so success is SQLITE_DONE.
    if (ok) ok = sqlite3_step(stmt) == SQLITE_DONE;
    sqlite3_finalize(stmt);
    return ok;
  }

  // With no row, or a NULL column, the default-constructed RecordValue is returned.
  RecordValue Read(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    RecordValue value;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      switch (sqlite3_column_type(stmt, 0)) {
        case SQLITE_INTEGER:
          value = RecordValue::Integer(sqlite3_column_int64(stmt, 0));
          break;
        case SQLITE_FLOAT:
          value = RecordValue::Real(sqlite3_column_double(stmt, 0));
          break;
        case SQLITE_TEXT: {
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
          value = RecordValue::Text(std::string(
              text != nullptr ? text : "", static_cast<size_t>(sqlite3_column_bytes(stmt, 0))));
          break;
        }
        case SQLITE_BLOB: {
          const auto* blob = static_cast<const char*>(sqlite3_column_blob(stmt, 0));
          const auto size = static_cast<size_t>(sqlite3_column_bytes(stmt, 0));
          value = RecordValue::Blob(blob != nullptr ? std::string(blob, size) : std::string());
          break;
        }
        default:
          break;
      }
    }
    sqlite3_finalize(stmt);
    return value;
  }

  sqlite3* db_ = nullptr;
};

}  // namespace

// The checks run in order, so the first match wins. "FLOATING POINT" holds "INT" and gives
// INTEGER. "VARCHAR(10)" gives TEXT, and an empty type gives BLOB. Only ASCII letters are
// upper-cased.
std::u16string_view AffinityTypeName(std::u16string_view declaredType) {
  std::u16string upper(declaredType);
  for (char16_t& c : upper) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  if (Contains(upper, u"INT")) return u"INTEGER";
  if (Contains(upper, u"CHAR") || Contains(upper, u"CLOB") || Contains(upper, u"TEXT")) {
    return u"TEXT";
  }
  if (upper.empty() || Contains(upper, u"BLOB")) return u"BLOB";
  if (Contains(upper, u"REAL") || Contains(upper, u"FLOA") || Contains(upper, u"DOUB")) {
    return u"REAL";
  }
  return u"NUMERIC";
}

std::vector<RecordValue> AbsentFieldValues(const std::vector<CatalogColumn>& columns) {
  std::vector<RecordValue> values;
  bool any = false;
  for (const CatalogColumn& column : columns) any = any || !column.defaultExpression.empty();
  // No database is opened when no column has a DEFAULT.
  if (!any) return values;
  // Columns without a DEFAULT keep a default-constructed value at their position.
  values.resize(columns.size());
  DefaultsDatabase database;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].defaultExpression.empty()) continue;
    values[i] = database.Evaluate(i, AffinityTypeName(columns[i].declaredType),
                                  columns[i].defaultExpression);
  }
  return values;
}

}  // namespace korvel::format3
