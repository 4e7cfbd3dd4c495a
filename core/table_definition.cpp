#include "core/table_definition.h"

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <type_traits>

#include "core/sql_tokens.h"
#include "core/text_codec.h"

namespace korvel {
namespace {

using sql::IdChar;
using sql::IsWord;
using sql::Space;
using sql::Token;
using sql::Tokenizer;
using Tok = sql::TokenKind;

// UTF-16 text is copied as it stands and UTF-8 text is converted, so both readers produce the same
// UTF-16 names.
template <typename Ch>
std::u16string Decode(std::basic_string_view<Ch> v) {
  if constexpr (std::is_same_v<Ch, char16_t>) {
    return std::u16string(v);
  } else {
    return Utf8ToUtf16(v);
  }
}

}  // namespace

// Removes one enclosing pair of matching quotes, merges each doubled closing quote inside, then
// upper-cases ASCII letters. Example: "my""col" becomes my"col, then MY"COL. A name shorter than 2
// units, or without a matching pair, is only upper-cased.
std::u16string NameKey(std::u16string_view written) {
  std::u16string name(written);
  if (name.size() >= 2) {
    const char16_t a = name.front();
    const char16_t close = a == u'[' ? u']' : a;
    if ((a == u'"' || a == u'`' || a == u'\'' || a == u'[') && name.back() == close) {
      std::u16string inner;
      for (size_t i = 1; i + 1 < name.size(); ++i) {
        inner.push_back(name[i]);
        // A doubled closing quote stands for one quote, so the second one is skipped. Inside [...]
        // no pair is merged, because close is ']' there.
        if (close != u']' && name[i] == close && i + 2 < name.size() && name[i + 1] == close) ++i;
      }
      name = std::move(inner);
    }
  }
  return AsciiUpper(name);
}

namespace {

// ---- the statement's shape ----

struct Item {
  // Nested parentheses and the commas inside them stay in the item; only commas at depth 1 split
  // the list into items.
  std::vector<Token> tokens;  // the item's tokens at every depth
};

// Every size_t field is an offset into the text; nameStart and nameEnd bound the name span that
// becomes TableDefinition::name.
struct Shape {
  bool isVirtual = false;
  bool temporary = false;
  size_t nameStart = 0;
  size_t nameEnd = 0;
  size_t listOpen = 0;
  size_t listClose = 0;
  size_t end = 0;
  bool withoutRowid = false;
  std::vector<Item> items;
};

// Accepts CREATE [TEMP|TEMPORARY] [VIRTUAL] TABLE [IF NOT EXISTS] name[.name], then either "( list
// )" with options or USING module [(args)]. It returns false for any other order, for an
// unterminated token, or for a list that never closes. The name span starts right after TABLE, so
// "CREATE TABLE IF NOT EXISTS main.t (a)" gives the name "IF NOT EXISTS main.t ".
template <typename Ch>
bool FindShape(std::basic_string_view<Ch> t, size_t at, Shape& s) {
  Tokenizer<Ch> z(t, at);
  Token k = z.Next();
  if (!IsWord(t, k, "CREATE")) return false;
  k = z.Next();
  if (IsWord(t, k, "TEMP") || IsWord(t, k, "TEMPORARY")) {
    s.temporary = true;
    k = z.Next();
  }
  if (IsWord(t, k, "VIRTUAL")) {
    s.isVirtual = true;
    k = z.Next();
  }
  if (!IsWord(t, k, "TABLE")) return false;
  // The name starts one character past the keyword, as it always did.
  s.nameStart = k.end < t.size() && Space(t[k.end]) ? k.end + 1 : k.end;
  k = z.Next();
  if (IsWord(t, k, "IF")) {
    if (!IsWord(t, z.Next(), "NOT") || !IsWord(t, z.Next(), "EXISTS")) return false;
    k = z.Next();
  }
  auto isName = [](const Token& n) {
    return !n.unterminated &&
           (n.kind == Tok::Word || n.kind == Tok::Quoted || n.kind == Tok::String);
  };
  if (!isName(k)) return false;
  size_t lastName = k.end;
  k = z.Next();
  // A schema-qualified name: the part after the dot must also be a name, and lastName moves to its
  // end.
  if (k.kind == Tok::Other && t[k.begin] == '.') {
    const Token second = z.Next();
    if (!isName(second)) return false;
    lastName = second.end;
    k = z.Next();
  }
  // A virtual table's name ends at its last name token, with no trailing blanks. Without an
  // argument list, all three positions fall at the end of the module word, and only the end of the
  // text or ";" may follow.
  if (s.isVirtual) {
    if (!IsWord(t, k, "USING")) return false;
    s.nameEnd = lastName;
    const Token module = z.Next();
    if (module.kind != Tok::Word) return false;
    k = z.Next();
    if (k.kind != Tok::Open) {
      s.listOpen = s.listClose = module.end;
      s.end = module.end;
      return k.kind == Tok::End || (k.kind == Tok::Other && t[k.begin] == ';');
    }
  } else {
    if (k.kind != Tok::Open) return false;
    // The name runs up to the "(", so any blanks before it stay in the name.
    s.nameEnd = k.begin;
  }
  s.listOpen = k.begin;
  int depth = 1;
  Item item;
  for (;;) {
    k = z.Next();
    if (k.unterminated || k.kind == Tok::End) return false;
    if (k.kind == Tok::Open) {
      ++depth;
    } else if (k.kind == Tok::Close) {
      if (--depth == 0) break;
    } else if (k.kind == Tok::Comma && depth == 1) {
      s.items.push_back(std::move(item));
      item = Item();
      continue;
    }
    item.tokens.push_back(k);
  }
  // The last item is always pushed, so "()" yields one empty item, which IsConstraintItem then
  // treats as a constraint rather than a column.
  s.items.push_back(std::move(item));
  s.listClose = k.begin;
  s.end = k.end;
  if (s.isVirtual) return true;
  // Table options: WITHOUT ROWID and STRICT, separated by commas.
  for (;;) {
    k = z.Next();
    // "WITHOUT" not followed by "ROWID" ends the options, and end stays before it. Options may
    // repeat or come in any order; end moves only past the ones recognized.
    if (IsWord(t, k, "WITHOUT")) {
      const Token r = z.Next();
      if (!IsWord(t, r, "ROWID")) break;
      s.withoutRowid = true;
      s.end = r.end;
    } else if (IsWord(t, k, "STRICT")) {
      s.end = k.end;
    } else if (k.kind != Tok::Comma) {
      break;
    }
  }
  return true;
}

template <typename Ch>
bool IsConstraintItem(std::basic_string_view<Ch> t, const Item& item) {
  // An empty item counts as a constraint, so it never becomes a column. This also keeps ReadColumn
  // from ever receiving an empty item.
  if (item.tokens.empty()) return true;
  const Token& first = item.tokens.front();
  for (std::string_view w : {"CONSTRAINT", "PRIMARY", "UNIQUE", "CHECK", "FOREIGN"}) {
    if (IsWord(t, first, w)) return true;
  }
  return false;
}

// The words that end a column's type.
template <typename Ch>
bool EndsType(std::basic_string_view<Ch> t, const Token& k) {
  for (std::string_view w : {"CONSTRAINT", "PRIMARY", "NOT", "NULL", "UNIQUE", "CHECK", "DEFAULT",
                             "COLLATE", "REFERENCES", "GENERATED", "AS"}) {
    if (IsWord(t, k, w)) return true;
  }
  return false;
}

// One column of a statement the library refused, read from its tokens.
template <typename Ch>
struct WrittenColumn {
  // primaryKey and descending come from a PRIMARY KEY [DESC] in the column's own definition.
  CatalogColumn column;
  bool primaryKey = false;
  bool descending = false;
};

// The name is the first token as written, with quotes kept. The type is the text from the second
// token to the end of the last type word, or to the end of its parenthesized size. Example: "a
// VARCHAR (10) NOT NULL DEFAULT -1" gives the type "VARCHAR (10)" with its spacing, and the
// default "-1".
template <typename Ch>
WrittenColumn<Ch> ReadColumn(std::basic_string_view<Ch> t, const Item& item) {
  WrittenColumn<Ch> out;
  const std::vector<Token>& k = item.tokens;
  const Token& name = k.front();
  out.column.name = Decode(t.substr(name.begin, name.end - name.begin));
  size_t i = 1;
  size_t typeEnd = 0;
  while (i < k.size() && k[i].kind == Tok::Word && !EndsType(t, k[i])) {
    typeEnd = k[i++].end;
    // A size such as (10) or (10, 2) belongs to the type. If it never closes, i runs to the end
    // and the type stops at the word before it.
    if (i < k.size() && k[i].kind == Tok::Open) {
      int depth = 0;
      for (; i < k.size(); ++i) {
        if (k[i].kind == Tok::Open) ++depth;
        if (k[i].kind == Tok::Close && --depth == 0) {
          typeEnd = k[i++].end;
          break;
        }
      }
    }
  }
  // typeEnd stays 0 only when no type word followed the name, because every token after the name
  // ends past position 0.
  if (typeEnd > 0) {
    out.column.declaredType = Decode(t.substr(k[1].begin, typeEnd - k[1].begin));
  }
  for (; i < k.size(); ++i) {
    if (IsWord(t, k[i], "PRIMARY") && i + 1 < k.size() && IsWord(t, k[i + 1], "KEY")) {
      out.primaryKey = true;
      out.descending = i + 2 < k.size() && IsWord(t, k[i + 2], "DESC");
    } else if (IsWord(t, k[i], "DEFAULT") && i + 1 < k.size()) {
      size_t j = i + 1;
      size_t last = j;
      // A parenthesized default runs to its matching ")", or to the last token when unbalanced. A
      // leading sign takes the next token with it. Anything else is one token. A DEFAULT with
      // nothing after it is ignored.
      if (k[j].kind == Tok::Open) {
        int depth = 0;
        for (last = j; last < k.size(); ++last) {
          if (k[last].kind == Tok::Open) ++depth;
          if (k[last].kind == Tok::Close && --depth == 0) break;
        }
        if (last == k.size()) last = k.size() - 1;
      } else if (k[j].kind == Tok::Other && j + 1 < k.size() &&
                 (t[k[j].begin] == '-' || t[k[j].begin] == '+')) {
        last = j + 1;
      }
      out.column.defaultExpression = Decode(t.substr(k[j].begin, k[last].end - k[j].begin));
    }
  }
  return out;
}

// The columns a table constraint PRIMARY KEY (...) lists, in key order, as
// indexes into names; empty when the item is another constraint.
template <typename Ch>
std::vector<int> TableKey(std::basic_string_view<Ch> t, const Item& item,
                          const std::vector<std::u16string>& keys) {
  // Example: with keys [A, B], "CONSTRAINT pk PRIMARY KEY ("b", a DESC)" gives [1, 0]. Only the
  // first token after each comma is taken as a name; names matching no column are dropped, and a
  // repeated name is kept once.
  std::vector<int> key;
  const std::vector<Token>& k = item.tokens;
  size_t i = 0;
  // "CONSTRAINT name" takes two tokens and is skipped.
  if (i < k.size() && IsWord(t, k[i], "CONSTRAINT")) i += 2;
  if (i + 2 >= k.size() || !IsWord(t, k[i], "PRIMARY") || !IsWord(t, k[i + 1], "KEY") ||
      k[i + 2].kind != Tok::Open) {
    return key;
  }
  bool expectName = true;
  int depth = 0;
  for (i += 3; i < k.size(); ++i) {
    if (k[i].kind == Tok::Open) ++depth;
    // The post-decrement makes the ")" seen at depth 0 the one closing the key list.
    if (k[i].kind == Tok::Close && depth-- == 0) break;
    if (depth == 0 && k[i].kind == Tok::Comma) {
      expectName = true;
      continue;
    }
    if (!expectName) continue;
    expectName = false;
    const std::u16string name = NameKey(Decode(t.substr(k[i].begin, k[i].end - k[i].begin)));
    for (size_t c = 0; c < keys.size(); ++c) {
      if (keys[c] != name) continue;
      bool listed = false;
      for (int x : key) listed = listed || x == static_cast<int>(c);
      if (!listed) key.push_back(static_cast<int>(c));
      break;
    }
  }
  return key;
}

// Only the exact word INTEGER, after trimming and ignoring case, qualifies; "INT" or "INTEGER(8)"
// does not.
bool IsInteger(const std::u16string& type) { return AsciiUpper(TrimBlanks(type)) == u"INTEGER"; }

// Empty when at is past the text or the shape does not parse. Temporary statements never go to the
// library. The library receives the text from at to s.end, so anything after the table options is
// left out.
template <typename Ch>
std::optional<TableDefinition> Define(std::basic_string_view<Ch> t, size_t at) {
  if (at >= t.size()) return std::nullopt;
  Shape s;
  if (!FindShape(t, at, s)) return std::nullopt;
  TableDefinition def;
  def.name = Decode(t.substr(s.nameStart, s.nameEnd - s.nameStart));
  def.isVirtual = s.isVirtual;
  def.listOpen = s.listOpen;
  def.listClose = s.listClose;
  def.end = s.end;

  std::vector<const Item*> columnItems;
  if (!s.isVirtual) {
    for (const Item& item : s.items) {
      if (!IsConstraintItem(t, item)) columnItems.push_back(&item);
    }
  }

  std::optional<LibraryTable> library;
  if (!s.temporary) library = ReadTableWithLibrary(Decode(t.substr(at, s.end - at)));
  if (library) {
    def.libraryRead = true;
    def.columns = std::move(library->columns);
    def.withoutRowid = library->withoutRowid;
    def.withoutRowidKey = std::move(library->withoutRowidKey);
    def.rowidColumn = library->rowidColumn;
    def.isVirtual = library->isVirtual;
    // The names as written, where the statement lists exactly these columns.
    if (columnItems.size() == def.columns.size()) {
      for (size_t c = 0; c < columnItems.size(); ++c) {
        const Token& name = columnItems[c]->tokens.front();
        def.columns[c].name = Decode(t.substr(name.begin, name.end - name.begin));
      }
    }
  } else {
    std::vector<WrittenColumn<Ch>> written;
    std::vector<std::u16string> keys;
    for (const Item* item : columnItems) {
      written.push_back(ReadColumn(t, *item));
      keys.push_back(NameKey(written.back().column.name));
    }
    std::vector<int> key;
    // The first constraint item that yields a non-empty key wins.
    for (const Item& item : s.items) {
      if (key.empty() && IsConstraintItem(t, item)) key = TableKey(t, item, keys);
    }
    int columnKey = -1;
    for (size_t c = 0; c < written.size(); ++c) {
      // The first column that declares PRIMARY KEY on itself.
      if (written[c].primaryKey && columnKey < 0) columnKey = static_cast<int>(c);
    }
    def.withoutRowid = s.withoutRowid;
    if (def.withoutRowid) {
      // A WITHOUT ROWID key comes from the table constraint, or failing that from the column's own
      // PRIMARY KEY.
      def.withoutRowidKey = !key.empty() ? key : std::vector<int>();
      if (key.empty() && columnKey >= 0) def.withoutRowidKey.push_back(columnKey);
    } else if (!s.isVirtual) {
      // The rowid alias: a single INTEGER key column, unless its own
      // definition declares it PRIMARY KEY DESC.
      if (key.size() == 1 && IsInteger(written[static_cast<size_t>(key[0])].column.declaredType)) {
        def.rowidColumn = key[0];
      } else if (key.empty() && columnKey >= 0 && !written[columnKey].descending &&
                 IsInteger(written[columnKey].column.declaredType)) {
        def.rowidColumn = columnKey;
      }
    }
    // Positions are 1-based in key order. Example: key [1, 0] gives column 1 position 1 and column
    // 0 position 2.
    const std::vector<int>& pk =
        def.withoutRowid
            ? def.withoutRowidKey
            : (!key.empty() ? key : std::vector<int>(columnKey >= 0 ? 1 : 0, columnKey));
    for (size_t p = 0; p < pk.size(); ++p) {
      written[static_cast<size_t>(pk[p])].column.primaryKeyPosition = static_cast<int>(p) + 1;
    }
    for (WrittenColumn<Ch>& w : written) def.columns.push_back(std::move(w.column));
  }
  // The titles are set on both paths, after the columns are final.
  for (size_t c = 0; c < def.columns.size(); ++c) {
    CatalogColumn& column = def.columns[c];
    column.title = column.name;
    if (static_cast<int>(c) == def.rowidColumn) column.title += u"< P.K >";
  }
  return def;
}

// ---- the library ----

struct CloseDatabase {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct Finalize {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Database = std::unique_ptr<sqlite3, CloseDatabase>;
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

// The most virtual-machine steps (in thousands) one statement may take here.
constexpr int kWorkBound = 20000;

// Null when preparing fails; any partial statement is finalized first.
Statement Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
    sqlite3_finalize(s);
    return nullptr;
  }
  return Statement(s);
}

// The private in-memory database a thread reads table statements on. It is
// opened once, guarded (defensive, no triggers or views, small limits, a
// bound on the work of each statement), and each statement is created in a
// transaction that is rolled back after its columns are read, so that the
// database is empty again for the next one; when a rollback does not leave
// it so, it is closed and the next statement opens a new one.
class ScratchDatabase {
 public:
  // The database in a new transaction, or null.
  sqlite3* Begin() {
    // The database is opened lazily, and reopened after End or a failed BEGIN has dropped it.
    if (!db_) Open();
    if (!db_) return nullptr;
    // Each statement starts with a fresh work count, so one statement's bound does not shrink the
    // next one's.
    work_ = 0;
    if (sqlite3_exec(db_.get(), "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) {
      db_.reset();
      return nullptr;
    }
    return db_.get();
  }

  // Ends the transaction Begin opened, undoing what its statement made.
  void End() {
    if (!db_) return;
    work_ = 0;  // the rollback itself is not cut short
    // A failed rollback, or a transaction still open afterwards (autocommit 0), could leave the
    // database non-empty, so it is closed instead.
    if (sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_get_autocommit(db_.get()) == 0) {
      db_.reset();
    }
  }

 private:
  void Open() {
    sqlite3* raw = nullptr;
    const int opened =
        sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // The handle is owned before the result is checked, because even a failed open may return a
    // handle that must be closed.
    db_.reset(raw);
    if (opened != SQLITE_OK) {
      db_.reset();
      return;
    }
    sqlite3_db_config(raw, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_limit(raw, SQLITE_LIMIT_LENGTH, 1 << 20);
    sqlite3_limit(raw, SQLITE_LIMIT_SQL_LENGTH, 1 << 20);
    sqlite3_limit(raw, SQLITE_LIMIT_EXPR_DEPTH, 200);
    sqlite3_limit(raw, SQLITE_LIMIT_COMPOUND_SELECT, 10);
    sqlite3_limit(raw, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_limit(raw, SQLITE_LIMIT_TRIGGER_DEPTH, 1);
    // SQLite calls the handler every 1000 virtual-machine steps. Once it has counted past
    // kWorkBound calls, the nonzero return interrupts the statement, which is about 20,000,000
    // steps.
    sqlite3_progress_handler(
        raw, 1000, [](void* p) { return ++*static_cast<int*>(p) > kWorkBound ? 1 : 0; }, &work_);
  }

  Database db_;
  int work_ = 0;
};

std::u16string ColumnText(sqlite3_stmt* s, int i) {
  const void* p = sqlite3_column_text16(s, i);
  // A NULL value gives an empty string; the byte count is halved to get UTF-16 units.
  if (p == nullptr) return {};
  return std::u16string(static_cast<const char16_t*>(p),
                        static_cast<size_t>(sqlite3_column_bytes16(s, i)) / 2);
}

}  // namespace

std::optional<TableDefinition> DefineTable(std::string_view text, size_t at) {
  return Define<char>(text, at);
}

std::optional<TableDefinition> DefineTable(std::u16string_view text, size_t at) {
  return Define<char16_t>(text, at);
}

// The same shape check as DefineTable, so a temporary statement or a non-table statement never
// reaches the library. The RollBack guard then ensures every exit undoes the transaction.
std::optional<LibraryTable> ReadTableWithLibrary(std::u16string_view statement) {
  // Only CREATE [VIRTUAL] TABLE with a column list, nothing before it.
  {
    Shape shape;
    if (!FindShape(statement, 0, shape) || shape.temporary) return std::nullopt;
  }
  thread_local ScratchDatabase scratch;
  sqlite3* raw = scratch.Begin();
  if (raw == nullptr) return std::nullopt;
  // Declared before the statements, so that they are finalized before it
  // rolls the transaction back.
  struct RollBack {
    ScratchDatabase& scratch;
    ~RollBack() { scratch.End(); }
  } rollBack{scratch};

  // The statement alone: what follows it may only be blanks and ";".
  sqlite3_stmt* created = nullptr;
  const void* tail = nullptr;
  // The length is given in bytes, and capped so that it fits in an int.
  const int bytes = static_cast<int>(std::min<size_t>(statement.size() * 2, 1 << 21));
  if (sqlite3_prepare16_v2(raw, statement.data(), bytes, &created, &tail) != SQLITE_OK ||
      created == nullptr) {
    sqlite3_finalize(created);
    return std::nullopt;
  }
  Statement create(created);
  // tail points just past the first statement, so this difference is the number of units SQLite
  // consumed.
  const size_t used = static_cast<size_t>(static_cast<const char16_t*>(tail) - statement.data());
  for (size_t i = used; i < statement.size(); ++i) {
    // Only blanks, ";" or NUL may follow; a second statement makes the whole text refused.
    if (!Space(statement[i]) && statement[i] != u';' && statement[i] != 0) return std::nullopt;
  }
  // The statement must write and run to completion; a read-only statement, or one that fails while
  // executing, is refused.
  if (sqlite3_stmt_readonly(created) != 0 || sqlite3_step(created) != SQLITE_DONE) {
    return std::nullopt;
  }
  // Finalized now so that the later queries see the created table in a settled state.
  create.reset();

  // The scratch database is emptied at each Begin, so the first schema row by rowid is taken as
  // the created table.
  Statement first = Prepare(raw, "SELECT name FROM sqlite_schema ORDER BY rowid LIMIT 1");
  if (!first || sqlite3_step(first.get()) != SQLITE_ROW) return std::nullopt;
  const std::u16string name = ColumnText(first.get(), 0);
  first.reset();

  LibraryTable out;
  Statement list =
      Prepare(raw, "SELECT type, wr FROM pragma_table_list WHERE schema = 'main' AND name = ?1");
  if (!list) return std::nullopt;
  sqlite3_bind_text16(list.get(), 1, name.data(), static_cast<int>(name.size() * 2),
                      SQLITE_TRANSIENT);
  if (sqlite3_step(list.get()) != SQLITE_ROW) return std::nullopt;
  const std::u16string type = ColumnText(list.get(), 0);
  out.isVirtual = type == u"virtual";
  // Any type other than a table or a virtual table is refused; wr is nonzero for WITHOUT ROWID.
  if (!out.isVirtual && type != u"table") return std::nullopt;
  out.withoutRowid = sqlite3_column_int(list.get(), 1) != 0;
  list.reset();

  Statement columns = Prepare(
      raw, "SELECT name, type, dflt_value, pk, hidden FROM pragma_table_xinfo(?1) ORDER BY cid");
  if (!columns) return std::nullopt;
  sqlite3_bind_text16(columns.get(), 1, name.data(), static_cast<int>(name.size() * 2),
                      SQLITE_TRANSIENT);
  std::vector<int> keyOrder;
  int rc;
  while ((rc = sqlite3_step(columns.get())) == SQLITE_ROW) {
    const int hidden = sqlite3_column_int(columns.get(), 4);
    // A generated VIRTUAL column is computed, never stored in a record.
    if (hidden == 2) continue;
    CatalogColumn c;
    c.name = ColumnText(columns.get(), 0);
    c.declaredType = ColumnText(columns.get(), 1);
    if (sqlite3_column_type(columns.get(), 2) != SQLITE_NULL) {
      c.defaultExpression = ColumnText(columns.get(), 2);
    }
    c.primaryKeyPosition = sqlite3_column_int(columns.get(), 3);
    c.hidden = hidden == 1;
    c.generated = hidden == 3;
    out.columns.push_back(std::move(c));
  }
  // A failed step, or a table with no stored columns, gives nothing.
  if (rc != SQLITE_DONE || out.columns.empty()) return std::nullopt;
  columns.reset();

  // Key positions from pk become indexes in key order; a position that no column fills stays -1.
  // Example: pk 2 on column 0 and pk 1 on column 3 gives [3, 0].
  std::vector<int> key;
  for (size_t c = 0; c < out.columns.size(); ++c) {
    const int p = out.columns[c].primaryKeyPosition;
    if (p <= 0) continue;
    if (key.size() < static_cast<size_t>(p)) key.resize(static_cast<size_t>(p), -1);
    key[static_cast<size_t>(p) - 1] = static_cast<int>(c);
  }
  if (out.withoutRowid) {
    out.withoutRowidKey = key;
  } else if (!out.isVirtual && key.size() == 1 && key[0] >= 0) {
    // A single-column key is the rowid alias unless the library made an
    // index for it.
    Statement indexes =
        Prepare(raw, "SELECT count(*) FROM pragma_index_list(?1) WHERE origin = 'pk'");
    if (!indexes) return std::nullopt;
    sqlite3_bind_text16(indexes.get(), 1, name.data(), static_cast<int>(name.size() * 2),
                        SQLITE_TRANSIENT);
    // The single key column is treated as the rowid alias only when the query returns a row and
    // that row counts zero indexes with origin 'pk'.
    if (sqlite3_step(indexes.get()) == SQLITE_ROW && sqlite3_column_int(indexes.get(), 0) == 0) {
      out.rowidColumn = key[0];
    }
  }
  return out;
}

// The table name is kept as written, with its quotes. Text after the column list, such as a WHERE
// clause, is not read. The outputs are cleared first, so a false result leaves them empty or
// partly filled.
bool ReadIndexStatement(std::u16string_view t, std::u16string& table,
                        std::vector<std::u16string>& columns) {
  table.clear();
  columns.clear();
  Tokenizer<char16_t> z(t, 0);
  if (!IsWord(t, z.Next(), "CREATE")) return false;
  Token k = z.Next();
  if (IsWord(t, k, "UNIQUE")) k = z.Next();
  if (!IsWord(t, k, "INDEX")) return false;
  k = z.Next();
  if (IsWord(t, k, "IF")) {
    if (!IsWord(t, z.Next(), "NOT") || !IsWord(t, z.Next(), "EXISTS")) return false;
    k = z.Next();
  }
  // The index name's token is skipped without checking its kind.
  k = z.Next();  // past the index's name
  // A schema-qualified index name: the dot and the second part are skipped.
  if (k.kind == Tok::Other && t[k.begin] == '.') k = z.Next(), k = z.Next();
  if (!IsWord(t, k, "ON")) return false;
  const Token name = z.Next();
  if (name.unterminated ||
      (name.kind != Tok::Word && name.kind != Tok::Quoted && name.kind != Tok::String)) {
    return false;
  }
  table = std::u16string(t.substr(name.begin, name.end - name.begin));
  if (z.Next().kind != Tok::Open) return false;
  std::vector<Token> item;
  int depth = 0;
  auto take = [&] {
    // A column: its name, then only COLLATE name, ASC or DESC.
    bool plain = !item.empty() && (item[0].kind == Tok::Word || item[0].kind == Tok::Quoted ||
                                   item[0].kind == Tok::String);
    for (size_t i = 1; plain && i < item.size(); ++i) {
      if (IsWord(t, item[i], "COLLATE") && i + 1 < item.size()) {
        ++i;
      } else if (!IsWord(t, item[i], "ASC") && !IsWord(t, item[i], "DESC")) {
        plain = false;
      }
    }
    columns.push_back(plain ? std::u16string(t.substr(item[0].begin, item[0].end - item[0].begin))
                            : std::u16string());
    item.clear();
  };
  for (;;) {
    k = z.Next();
    if (k.kind == Tok::End || k.unterminated) return false;
    if (k.kind == Tok::Open) ++depth;
    // The ")" seen at depth 0 closes the list.
    if (k.kind == Tok::Close && depth-- == 0) break;
    if (k.kind == Tok::Comma && depth == 0) {
      take();
      continue;
    }
    item.push_back(k);
  }
  // The last item is taken after the loop, so "()" yields one empty name.
  take();
  return true;
}

// Example: a"b becomes "a""b".
std::u16string QuotedName(std::u16string_view name) {
  std::u16string out = u"\"";
  for (char16_t c : name) {
    out.push_back(c);
    if (c == u'"') out.push_back(c);
  }
  return out + u"\"";
}

}  // namespace korvel
