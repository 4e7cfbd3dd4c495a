#include "output/save_plan_completion.h"

#include <algorithm>

#include "core/table_definition.h"
#include "core/text_codec.h"

namespace korvel {
namespace {

bool WordChar(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
         c == u'_' || c >= 0x80;
}

// The name that starts at a position of a statement: a quoted name with its
// quotes taken off and doubled quotes made single, or an unquoted name up to
// the first character that cannot be part of it. The index texts the scan
// keeps stop before their closing parenthesis, so the tokenizer of whole
// index statements does not take them.
std::u16string ReadName(std::u16string_view text, size_t at) {
  while (at < text.size() && IsBlank(text[at])) ++at;
  if (at >= text.size()) return {};
  const char16_t open = text[at];
  const char16_t close = open == u'[' ? u']' : open;
  if (open == u'"' || open == u'`' || open == u'\'' || open == u'[') {
    std::u16string name;
    for (size_t i = at + 1; i < text.size(); ++i) {
      if (text[i] != close) {
        name += text[i];
      } else if (close != u']' && i + 1 < text.size() && text[i + 1] == close) {
        name += close;
        ++i;
      } else {
        return name;
      }
    }
    return name;  // cut short: what there is
  }
  size_t end = at;
  while (end < text.size() && WordChar(text[end])) ++end;
  return std::u16string(text.substr(at, end - at));
}

// The position after the first ON that stands as a word outside quotes.
size_t AfterOn(std::u16string_view text) {
  char16_t quote = 0;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    const char16_t c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == u'"' || c == u'`' || c == u'\'') {
      quote = c;
    } else if (c == u'[') {
      quote = u']';
    } else if ((c == u'O' || c == u'o') && (text[i + 1] == u'N' || text[i + 1] == u'n') &&
               (i == 0 || !WordChar(text[i - 1])) &&
               (i + 2 >= text.size() || !WordChar(text[i + 2]))) {
      return i + 2;
    }
  }
  return std::u16string_view::npos;
}

// The catalog table a name refers to (the last entry of that name, which is
// the one its tree item shows), or null.
const CatalogEntry* TableNamed(const Catalog& catalog, const std::u16string& name) {
  const std::u16string key = NameKey(name);
  const std::vector<CatalogEntry>& tables = catalog.Entries(ObjectKind::Table);
  for (size_t i = tables.size(); i-- > 0;) {
    const CatalogEntry& t = tables[i];
    if (t.source == ObjectSource::DeletedRecords || t.isVirtual) continue;
    if (NameKey(TrimBlanks(t.name)) == key) return &t;
  }
  return nullptr;
}

std::u16string ObjectName(const CatalogEntry& entry) {
  return TrimBlanks(entry.label.empty() ? entry.statement : entry.label);
}

}  // namespace

std::u16string TableOfStatement(std::u16string_view statement, ObjectKind kind) {
  if (kind != ObjectKind::Index && kind != ObjectKind::Trigger) return {};
  const size_t on = AfterOn(statement);
  if (on == std::u16string_view::npos) return {};
  std::u16string name = ReadName(statement, on);
  // "main.t" or "temp.t": the table is the part after the schema's dot.
  size_t at = on;
  while (at < statement.size() && IsBlank(statement[at])) ++at;
  if (!name.empty() && at < statement.size() && statement[at] != u'"' && statement[at] != u'[' &&
      statement[at] != u'`' && statement[at] != u'\'') {
    const size_t dot = at + name.size();
    if (dot < statement.size() && statement[dot] == u'.') name = ReadName(statement, dot + 1);
  }
  return name;
}

std::vector<std::u16string> CompleteSavePlan(const RecoveredModel& model, SavePlan& plan) {
  std::vector<std::u16string> lines;
  const Catalog& catalog = model.catalog;
  auto planned = [&](CatalogId id) {
    return std::find(plan.tables.begin(), plan.tables.end(), id) != plan.tables.end();
  };
  auto complete = [&](std::vector<CatalogId>& objects, ObjectKind kind, const char16_t* word) {
    std::vector<CatalogId> kept;
    for (const CatalogId id : objects) {
      const CatalogEntry* entry = catalog.Find(id);
      if (entry == nullptr) continue;
      const std::u16string tableName = TableOfStatement(entry->statement, kind);
      const CatalogEntry* table = tableName.empty() ? nullptr : TableNamed(catalog, tableName);
      if (table == nullptr) {
        lines.push_back(std::u16string(word) + u" " + ObjectName(*entry) +
                        u" is not saved: its table " + tableName + u" was not recovered");
        continue;
      }
      if (!planned(table->id)) {
        plan.tables.push_back(table->id);
        lines.push_back(u"Table " + TrimBlanks(table->name) + u" is saved with " +
                        std::u16string(word) + u" " + ObjectName(*entry) + u", which needs it");
      }
      kept.push_back(id);
    }
    objects = std::move(kept);
  };
  complete(plan.indexes, ObjectKind::Index, u"Index");
  complete(plan.triggers, ObjectKind::Trigger, u"Trigger");
  return lines;
}

}  // namespace korvel
