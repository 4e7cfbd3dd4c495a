/*
 * Builds the tables a recovery pass makes of found records, and the rows those tables show and
 * save. A deleted table's name and extra location columns are settled first; AppendFoundTable then
 * writes the table's statement forms into the model. The row functions put a deleted record's
 * location before its values for display, and after them for saving.
 */
#include "core/found_table.h"

#include "core/text_codec.h"

namespace korvel {

namespace {

// A column name as written, without its quotes, in capitals.
std::u16string BareUpper(std::u16string_view name) {
  std::u16string bare = TrimBlanks(name);
  // The first and last characters are dropped whenever the first is a quote or bracket, so
  // "[Page]" compares as "PAGE".
  if (bare.size() >= 2 && (bare.front() == u'"' || bare.front() == u'`' || bare.front() == u'[' ||
                           bare.front() == u'\'')) {
    bare = bare.substr(1, bare.size() - 2);
  }
  return AsciiUpper(bare);
}

}  // namespace

std::u16string DeletedTableName(const std::u16string& tableName) {
  std::u16string name = TrimBlanks(tableName);
  // A name wrapped in matching quotes keeps them outside the suffix: "[My Table]" becomes "[My
  // Table_deleted]". An unquoted or unmatched name simply gets "_deleted" appended.
  if (name.size() >= 2) {
    const char16_t open = name.front();
    const char16_t close = name.back();
    if ((open == u'"' && close == u'"') || (open == u'`' && close == u'`') ||
        (open == u'[' && close == u']') || (open == u'\'' && close == u'\'')) {
      return name.substr(0, name.size() - 1) + u"_deleted" + close;
    }
  }
  return name + u"_deleted";
}

std::vector<FoundColumn> LocationColumns(const std::vector<std::u16string>& taken) {
  std::vector<FoundColumn> out;
  const std::pair<const char16_t*, const char16_t*> wanted[] = {
      {u"page", u"INTEGER"}, {u"offset", u"INTEGER"}, {u"source", u"TEXT"}};
  // Each name gains "found_" until no taken column matches it case-insensitively; if "page" and
  // "[found_page]" are both taken, the result is "found_found_page".
  for (const auto& [base, type] : wanted) {
    std::u16string name = base;
    auto used = [&](const std::u16string& n) {
      const std::u16string upper = AsciiUpper(n);
      for (const std::u16string& t : taken) {
        if (BareUpper(t) == upper) return true;
      }
      return false;
    };
    while (used(name)) name = u"found_" + name;
    out.push_back({name, type});
  }
  return out;
}

int AppendFoundTable(RecoveredModel& model, bool utf16, const std::u16string& name,
                     const std::vector<FoundColumn>& columns, int64_t rootPage,
                     ObjectSource source) {
  // Three forms are built side by side: the statement with names as given, a descriptor of the
  // form name+col~col~#root, and a bracketed create text.
  std::u16string statement = u"CREATE TABLE " + name + u" (";
  std::u16string descriptor = name + u"+";
  std::u16string create = u"create Table [" + name + u"] ( ";
  std::vector<std::u16string> types;
  for (size_t i = 0; i < columns.size(); ++i) {
    const std::u16string separator = i == 0 ? u"" : u", ";
    statement += separator + columns[i].name + u" " + columns[i].type;
    descriptor += columns[i].name + u"~";
    create += separator + u"[" + columns[i].name + u"] " + columns[i].type;
    types.emplace_back(columns[i].type);
  }
  // A table t with columns a and b at root 7 gives the descriptor "t+a~b~#7".
  descriptor += u"#" + U16Number(static_cast<long long>(rootPage));
  FoundTableStatement found;
  found.source = source;
  found.descriptor = std::move(descriptor);
  found.wide = utf16;
  // The statement is kept in UTF-16 for a wide database and converted to UTF-8 otherwise.
  if (utf16) {
    found.statement16 = std::move(statement);
  } else {
    found.statement8 = Utf16ToUtf8(statement);
  }
  found.create = create + u" )";
  // declaredTypes must take its copy before types is moved into columnTypes.
  found.declaredTypes = types;
  found.columnTypes = std::move(types);
  return model.AddTable(std::move(found)).ordinal;
}

std::vector<RecordValue> FoundRowShown(const FoundTable& table, const FoundRow& row) {
  std::vector<RecordValue> out;
  out.reserve(row.values.size() + 1);
  // Only deleted tables get the single leading location cell; lost_and_found rows show their
  // values alone.
  if (table.deleted) {
    // A row without a source shows an empty source and uses the word "page".
    const std::u16string_view source = row.source ? row.source : u"";
    out.push_back(RecordValue::Text(
        (source == kDeletedSourceWal ? u"frame " : u"page ") +
        U16Number(static_cast<unsigned long long>(row.page)) + u", offset " +
        U16Number(static_cast<unsigned long long>(row.offset)) + u", " + std::u16string(source)));
  }
  out.insert(out.end(), row.values.begin(), row.values.end());
  return out;
}

RecordRow FoundRowDisplay(const FoundTable& table, const FoundRow& row) {
  RecordRow out;
  // Each shown value, including the location cell, becomes its display text.
  for (const RecordValue& v : FoundRowShown(table, row)) out.push_back(DisplayText(v));
  return out;
}

std::vector<RecordValue> FoundRowValues(const FoundTable& table, const FoundRow& row) {
  // For saving, the location goes after the values as three separate cells, in the page, offset,
  // source order of LocationColumns.
  std::vector<RecordValue> out = row.values;
  if (table.deleted) {
    out.push_back(RecordValue::Integer(static_cast<int64_t>(row.page)));
    out.push_back(RecordValue::Integer(row.offset));
    // A missing source is saved as empty text.
    out.push_back(RecordValue::Text(std::u16string(row.source ? row.source : u"")));
  }
  return out;
}

}  // namespace korvel
