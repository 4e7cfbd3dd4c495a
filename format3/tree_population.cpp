/*
 * Derives each catalog entry's tree label from its own CREATE statement. ObjectNameFromStatement
 * cuts the text after the kind's keyword, and TableLabel swaps a table's cut text for the blank
 * after TABLE plus its catalog name. LabelObjects runs both over every kind, marks which entries
 * are shown and then sets each kind's tree order.
 */
#include "format3/tree_population.h"

#include <vector>

#include "core/text_codec.h"

namespace korvel {
namespace {

// Indexed by the ObjectKind value, so the enum's order must stay Table, Index, View, Trigger.
constexpr std::u16string_view kKeywords[] = {u"TABLE", u"INDEX", u"VIEW", u"TRIGGER"};

// The label of a table: the text between TABLE and its column list, as
// its statement writes it; the name read from a damaged statement said so.
// (A UTF-16 scan names its tables with one blank more.)
std::u16string TableLabel(const CatalogEntry& entry, std::u16string label, TextPass pass) {
  // Without a catalog name the text cut from the statement stays as the label.
  if (!entry.name.empty()) {
    // The keyword is found in the upper-cased copy but the blank is read from the statement
    // itself: for "CREATE TABLE t1 (a)" with name "t1", at is 7 and the label becomes " t1".
    const size_t at = AsciiUpper(entry.statement).find(u"TABLE");
    std::u16string name = entry.name;
    if (pass == TextPass::Utf16 && !name.empty() && name.back() == u' ') name.pop_back();
    if (at != std::u16string::npos) label = entry.statement.substr(at + 5, 1) + name;
  }
  // Appended whatever the name branch did, so a rebuilt table without a catalog name still carries
  // the mark.
  if (entry.source == ObjectSource::Rebuilt) label += u" (statement rebuilt)";
  return label;
}

}  // namespace

std::optional<std::u16string> ObjectNameFromStatement(std::u16string_view statement,
                                                      ObjectKind kind) {
  const std::u16string upper = AsciiUpper(statement);
  const std::u16string_view keyword = kKeywords[static_cast<size_t>(kind)];
  // The search runs on the upper-cased copy, so "create table" matches too.
  const size_t at = upper.find(keyword);
  if (at == std::u16string::npos) return std::nullopt;
  const size_t start = at + keyword.size();
  size_t end = statement.size();
  switch (kind) {
    case ObjectKind::Table:
    case ObjectKind::Index: {
      const size_t open = statement.find(u'(', start);
      if (open != std::u16string_view::npos) end = open;
      break;
    }
    case ObjectKind::View:
      // Starting one past the keyword's end skips the blank right after it. For "CREATE VIEW vw AS
      // x", start is 11, the match is the blank at 14 and the name is " vw". Without a match the
      // name runs to the statement's end.
      for (size_t j = start + 1; j + 2 < statement.size(); ++j) {
        if (IsBlank(statement[j]) && (statement[j + 1] == u'a' || statement[j + 1] == u'A') &&
            (statement[j + 2] == u's' || statement[j + 2] == u'S')) {
          end = j;
          break;
        }
      }
      break;
    case ObjectKind::Trigger: {
      size_t from = start;
      while (from < statement.size() && IsBlank(statement[from])) ++from;
      size_t to = from;
      while (to < statement.size() && !IsBlank(statement[to])) ++to;
      // Blanks only after the keyword give an empty name.
      return std::u16string(statement.substr(from, to - from));
    }
  }
  return std::u16string(statement.substr(start, end - start));
}

void LabelObjects(RecoveredModel& model, TextPass pass) {
  Catalog& catalog = model.catalog;
  for (size_t k = 0; k < kObjectKindCount; ++k) {
    const auto kind = static_cast<ObjectKind>(k);
    for (CatalogEntry& entry : catalog.MutableEntries(kind)) {
      // Entries the unreached passes made keep their labels and shown flags as they were.
      if (entry.source == ObjectSource::OrphanPages ||
          entry.source == ObjectSource::DeletedRecords) {
        continue;
      }
      std::optional<std::u16string> label = ObjectNameFromStatement(entry.statement, kind);
      if (kind == ObjectKind::Table && label) label = TableLabel(entry, std::move(*label), pass);
      // An entry whose statement lacks its keyword is hidden but keeps its old label.
      entry.shown = label.has_value();
      if (label) entry.label = std::move(*label);
    }
    // Set once per kind, after that kind's entries are labelled.
    catalog.treeOrder[k] = pass == TextPass::Utf16 && kind != ObjectKind::Index
                               ? TreeOrder::OnePerEntry
                               : TreeOrder::OnePerLabel;
  }
  catalog.listed = true;
}

}  // namespace korvel
