#include "output/save_plan_completion.h"

#include <algorithm>

#include "core/sql_tokens.h"
#include "core/table_definition.h"
#include "core/text_codec.h"

namespace korvel {
namespace {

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
  // The name after the first ON that stands as a word; the index texts the
  // scan keeps stop before their closing parenthesis, which the tokens
  // do not need.
  sql::Tokenizer<char16_t> tokens(statement, 0);
  sql::Token k = tokens.Next();
  while (k.kind != sql::TokenKind::End && !sql::IsWord(statement, k, "ON")) k = tokens.Next();
  if (k.kind == sql::TokenKind::End) return {};
  auto isName = [](const sql::Token& t) {
    return t.kind == sql::TokenKind::Word || t.kind == sql::TokenKind::Quoted ||
           t.kind == sql::TokenKind::String;
  };
  sql::Token name = tokens.Next();
  if (!isName(name)) return {};
  // "main.t" or "temp.t": the table is the name after the schema's dot.
  const sql::Token dot = tokens.Next();
  if (dot.kind == sql::TokenKind::Other && statement[dot.begin] == u'.') {
    const sql::Token table = tokens.Next();
    if (isName(table)) name = table;
  }
  return sql::Unquoted(statement, name);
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
