/*
 * Reads and writes a table descriptor: the name, "+", then each column followed by "~", then "#"
 * and the root page, then, for a table without rowid, kWithoutRowidMark, a comma-separated list of
 * key column indices and ")". ParseTableDescriptor and ParseWithoutRowidKey split a descriptor;
 * TableEntryFromDescriptor turns their parts into a catalog entry; TableDescriptorOf writes the
 * same form back. RecoveredModel's Add methods append each statement to a list kept per object
 * kind and text width, and add its entry to the catalog.
 */
#include "core/recovered_model.h"

#include "core/text_codec.h"

namespace korvel {

// Without a "+" the whole descriptor is the table name, and there are no columns and no root page.
TableDescriptorParts ParseTableDescriptor(const std::u16string& descriptor) {
  TableDescriptorParts parts;
  const size_t plus = descriptor.find(u'+');
  if (plus == std::u16string::npos) {
    parts.tableName = descriptor;
    return parts;
  }
  parts.tableName = descriptor.substr(0, plus);
  // The root page follows the last "#": column names may themselves hold "#".
  const size_t hash = descriptor.rfind(u'#');
  // A "#" before the "+" belongs to the name, so the columns then run to the end.
  const size_t columnsEnd =
      (hash == std::u16string::npos || hash < plus) ? descriptor.size() : hash;
  size_t pos = plus + 1;
  while (pos < columnsEnd) {
    size_t tilde = descriptor.find(u'~', pos);
    // For "t+a~b~#5": plus is 1 and columnsEnd is 6, so the loop yields "a" and "b" and stops at
    // the "#". The root page is then 5.
    if (tilde == std::u16string::npos || tilde > columnsEnd) tilde = columnsEnd;
    std::u16string name = descriptor.substr(pos, tilde - pos);
    if (!name.empty() && name.back() == u'>') {
      // The marker is 10 plus the index of the last column whose name ends in ">". A value below
      // 10 means no column was marked.
      parts.keyColumnMarker = 10 + static_cast<int>(parts.columnNames.size());
    }
    parts.columnNames.push_back(std::move(name));
    pos = tilde + 1;
  }
  if (hash != std::u16string::npos && hash > plus) {
    int64_t value = 0;
    size_t i = hash + 1;
    for (; i < descriptor.size(); ++i) {
      const char16_t c = descriptor[i];
      if (c < u'0' || c > u'9') break;
      // Digits stop adding before the value could overflow. The skip below then steps past the
      // rest, so the mark check starts after every digit.
      if (value > (INT64_MAX - 9) / 10) break;
      value = value * 10 + (c - u'0');
    }
    parts.rootPage = value;
    while (i < descriptor.size() && descriptor[i] >= u'0' && descriptor[i] <= u'9') ++i;
    parts.withoutRowid = descriptor.compare(i, std::u16string_view(kWithoutRowidMark).size(),
                                            kWithoutRowidMark) == 0;
  }
  return parts;
}

// True only when kWithoutRowidMark follows the digits after the last "#". The indices are read
// until ")" or the end. A number stops growing once it reaches 1000000, and an element with no
// digits adds nothing.
bool ParseWithoutRowidKey(const std::u16string& descriptor, std::vector<int>& keyColumns) {
  keyColumns.clear();
  const size_t hash = descriptor.rfind(u'#');
  if (hash == std::u16string::npos) return false;
  size_t p = hash + 1;
  while (p < descriptor.size() && descriptor[p] >= u'0' && descriptor[p] <= u'9') ++p;
  const std::u16string_view mark(kWithoutRowidMark);
  if (descriptor.compare(p, mark.size(), mark) != 0) return false;
  p += mark.size();
  while (p < descriptor.size() && descriptor[p] != u')') {
    int value = 0;
    bool digits = false;
    while (p < descriptor.size() && descriptor[p] >= u'0' && descriptor[p] <= u'9') {
      if (value < 1000000) value = value * 10 + (descriptor[p] - u'0');
      digits = true;
      ++p;
    }
    if (digits) keyColumns.push_back(value);
    // Skips one non-digit: the "," or any other stray character.
    if (p < descriptor.size() && descriptor[p] != u')') ++p;  // the ","
  }
  return true;
}

CatalogEntry TableEntryFromDescriptor(const std::u16string& descriptor,
                                      const std::vector<std::u16string>& declaredTypes) {
  static constexpr std::u16string_view kKeyMark = u"< P.K >";
  const TableDescriptorParts parts = ParseTableDescriptor(descriptor);
  CatalogEntry entry;
  entry.name = parts.tableName;
  entry.rootPage = parts.rootPage;
  entry.withoutRowid = ParseWithoutRowidKey(descriptor, entry.withoutRowidKey);
  entry.columns.reserve(parts.columnNames.size());
  int keyPosition = 0;
  for (size_t i = 0; i < parts.columnNames.size(); ++i) {
    CatalogColumn column;
    column.name = parts.columnNames[i];
    column.title = parts.columnNames[i];
    bool marked = false;
    // Every trailing "< P.K >" is stripped from the name, while the title keeps them. Each marked
    // column gets the next key position: 1, 2, and so on.
    while (column.name.size() >= kKeyMark.size() &&
           std::u16string_view(column.name).substr(column.name.size() - kKeyMark.size()) ==
               kKeyMark) {
      column.name.resize(column.name.size() - kKeyMark.size());
      marked = true;
    }
    if (marked) column.primaryKeyPosition = ++keyPosition;
    // Declared types are used only when there is one per column; otherwise they are ignored.
    if (declaredTypes.size() == parts.columnNames.size()) column.declaredType = declaredTypes[i];
    entry.columns.push_back(std::move(column));
  }
  // The without-rowid key list overrides the marked positions: column c gets its place in the list
  // plus one. Indices outside the columns are ignored.
  for (size_t k = 0; k < entry.withoutRowidKey.size(); ++k) {
    const int c = entry.withoutRowidKey[k];
    if (c >= 0 && static_cast<size_t>(c) < entry.columns.size()) {
      entry.columns[static_cast<size_t>(c)].primaryKeyPosition = static_cast<int>(k) + 1;
    }
  }
  // A marker of 10+i names column i as the rowid column; anything else gives -1.
  entry.rowidColumn = parts.keyColumnMarker >= 10 ? parts.keyColumnMarker - 10 : -1;
  return entry;
}

// Writes the form ParseTableDescriptor reads: table "t" with columns a and b at root 5 gives
// "t+a~b~#5".
std::u16string TableDescriptorOf(const TableDefinition& definition, int64_t rootPage) {
  std::u16string out = definition.name + u"+";
  for (const CatalogColumn& column : definition.columns) {
    // A table without rowid has no rowid to put back, so no marks.
    out += (definition.withoutRowid ? column.name : column.title) + u"~";
  }
  out += u"#" + U16Number(static_cast<long long>(rootPage));
  if (!definition.withoutRowid) return out;
  out += kWithoutRowidMark;
  for (size_t i = 0; i < definition.withoutRowidKey.size(); ++i) {
    if (i > 0) out += u",";
    out += U16Number(static_cast<long long>(definition.withoutRowidKey[i]));
  }
  return out + u")";
}

// The descriptor gives a first entry. A parsed definition, when present, replaces its name,
// columns and keys, and gives a virtual table root page 0. tableDescriptors, createStatements and
// columnTypes each grow by one per call. The statement goes to the 8-bit or the wide list.
CatalogId RecoveredModel::AddTable(FoundTableStatement found) {
  CatalogEntry entry = TableEntryFromDescriptor(found.descriptor, found.declaredTypes);
  entry.source = found.source;
  if (found.definition) {
    TableDefinition& d = *found.definition;
    entry.name = d.name;
    entry.columns = std::move(d.columns);
    entry.withoutRowid = d.withoutRowid;
    entry.withoutRowidKey = std::move(d.withoutRowidKey);
    entry.rowidColumn = d.rowidColumn;
    entry.isVirtual = d.isVirtual;
    entry.statementAccepted = d.libraryRead;
    if (d.isVirtual) entry.rootPage = 0;
  }
  if (found.wide) {
    entry.statement = found.statement16;
    tableStatements16.push_back(std::move(found.statement16));
  } else {
    entry.statement = Utf8ToUtf16(found.statement8);
    tableStatements8.push_back(std::move(found.statement8));
  }
  // With a definition, a non-empty whole statement replaces the shown statement text; the lists
  // still get the statement as found.
  if (found.definition && !found.wholeStatement.empty()) {
    entry.statement = std::move(found.wholeStatement);
  }
  tableDescriptors.push_back(std::move(found.descriptor));
  createStatements.push_back(std::move(found.create));
  columnTypes.push_back(std::move(found.columnTypes));
  return catalog.Add(ObjectKind::Table, std::move(entry));
}

namespace {

// Lets AddStatement take either width: 8-bit text is converted, while wide text is passed by
// reference without a copy.
std::u16string Wide(const std::string& text) { return Utf8ToUtf16(text); }
const std::u16string& Wide(const std::u16string& text) { return text; }

// Appends a statement to its list and its entry to the catalog.
template <typename Text>
CatalogId AddStatement(Catalog& catalog, ObjectKind kind, std::vector<Text>& list, Text statement,
                       ObjectSource source) {
  CatalogEntry entry;
  entry.source = source;
  // The entry's text is taken before the statement is moved into the list, which empties it.
  entry.statement = Wide(statement);
  list.push_back(std::move(statement));
  return catalog.Add(kind, std::move(entry));
}

}  // namespace

CatalogId RecoveredModel::AddIndex(std::string statement8, ObjectSource source) {
  return AddStatement(catalog, ObjectKind::Index, indexStatements8, std::move(statement8), source);
}

CatalogId RecoveredModel::AddIndex(std::u16string statement16, ObjectSource source) {
  return AddStatement(catalog, ObjectKind::Index, indexStatements16, std::move(statement16),
                      source);
}

CatalogId RecoveredModel::AddView(std::string statement8) {
  return AddStatement(catalog, ObjectKind::View, viewStatements8, std::move(statement8),
                      ObjectSource::Schema);
}

CatalogId RecoveredModel::AddView(std::u16string statement16) {
  return AddStatement(catalog, ObjectKind::View, viewStatements16, std::move(statement16),
                      ObjectSource::Schema);
}

CatalogId RecoveredModel::AddTrigger(std::string statement8) {
  return AddStatement(catalog, ObjectKind::Trigger, triggerStatements8, std::move(statement8),
                      ObjectSource::Schema);
}

CatalogId RecoveredModel::AddTrigger(std::u16string statement16) {
  return AddStatement(catalog, ObjectKind::Trigger, triggerStatements16, std::move(statement16),
                      ObjectSource::Schema);
}

// An unknown id gives an empty string.
std::u16string RecoveredModel::StatementText(CatalogId id) const {
  const CatalogEntry* entry = catalog.Find(id);
  return entry != nullptr ? entry->statement : std::u16string();
}

}  // namespace korvel
