/*
 * Backs the column-mapping dialog for one table of the tree. Initialise reads the selected item
 * under the tables group and fills the shared MappingState with bracketed column names and their
 * types, plus one row per column. ClickRow picks a row, and ChangeColumnType edits that row's
 * type. SaveChanges writes a CREATE statement rebuilt from the state over the table's entry in the
 * model and marks that entry mapped. When Initialise returns early, entry_ stays -1 and
 * SaveChanges does nothing.
 */
#include "output/column_mapping.h"

#include "core/text_codec.h"
#include "output/column_types.h"

namespace korvel {
namespace {

std::u16string WithoutBrackets(const std::u16string& text) {
  std::u16string out;
  for (char16_t c : text) {
    if (c != u'[' && c != u']') out.push_back(c);
  }
  return out;
}

std::u16string TrimWhite(const std::u16string& text) { return TrimBlanks(text); }

// The tables group is taken to be the root's first child.
TreeItem TablesGroup(TreeOps& tree) { return tree.GetChildItem(tree.GetRootItem()); }

}  // namespace

const std::vector<std::u16string>& MappingTypeChoices() {
  // Built once, on the first call.
  static const std::vector<std::u16string> kChoices = {
      u"TEXT",       u"Memo", u"Number",    u"INTEGER", u"double", u"CURRENCY",
      u"AUTONUMBER", u"date", u"OLEOBJECT", u"time",    u"YesNO",  u"BINARY"};
  return kChoices;
}

int FindTablePosition(TreeOps& tree, const std::u16string& tableName) {
  // Brackets and edge blanks are ignored on both sides, so "[t1] " matches an item " t1".
  const std::u16string wanted = TrimWhite(WithoutBrackets(tableName));
  int position = 0;
  for (TreeItem item = tree.GetChildItem(TablesGroup(tree)); item != kNoItem;
       item = tree.GetNextSiblingItem(item)) {
    // Positions count from 1, which leaves 0 free to mean not found.
    ++position;
    if (TrimWhite(WithoutBrackets(tree.GetItemText(item))) == wanted) return position;
  }
  // Not found: no position, rather than the last table, so that a change is
  // never applied to another table.
  return 0;
}

std::u16string BuildMappedCreate(sqlite_base& engine, const MappingState& state) {
  // With names [a] and [b] and the single type INTEGER, the result is "Create Table [t] ([a]
  // INTEGER , [b]  )": a column without a type keeps only its blank.
  std::u16string out = u"Create Table [" + engine.CleanName(state.tableName) + u"] (";
  for (size_t i = 0; i < state.columnNames.size(); ++i) {
    if (i > 0) out += u" , ";
    out += state.columnNames[i] + u" ";
    if (i < state.columnTypes.size()) out += state.columnTypes[i];
  }
  return out + u" )";
}

void ColumnMappingModel::Initialise(TreeOps& tree, sqlite_base& engine, ScanSettings& settings,
                                    MappingState& state) {
  engine_ = &engine;
  state_ = &state;
  // Everything is reset first, so an early return leaves an empty state and entry_ at -1.
  rows_.clear();
  selectedText_.clear();
  entry_ = -1;
  state.columnNames.clear();
  state.columnTypes.clear();
  state.selectedRow = -1;

  const TreeItem item = tree.GetSelectedItem();
  const TreeItem parent = tree.GetParentItem(item);
  // Only a child of the tables group is a table; the root or any other item leaves the dialog
  // empty.
  if (parent == kNoItem || tree.GetItemData(parent) != kTablesGroupData) return;
  selectedText_ = tree.GetItemText(item);

  // The item's data names its entry, which also indexes its column types
  // and rebuilt definition; a table whose entry is missing from any of them
  // shows nothing.
  const int32_t index = tree.GetItemData(item);
  const RecoveredModel& m = engine.model;
  const CatalogEntry* table = m.catalog.Find({ObjectKind::Table, index});
  if (table == nullptr || static_cast<size_t>(index) >= m.columnTypes.size() ||
      static_cast<size_t>(index) >= m.createStatements.size()) {
    return;
  }
  const std::vector<std::u16string>& types = m.columnTypes[index];
  for (size_t i = 0; i < table->columns.size(); ++i) {
    const std::u16string& title = table->columns[i].title;
    const std::u16string clean = engine.CleanName(title);
    state.columnNames.push_back(u"[" + clean + u"]");
    // A column beyond the known types gets an empty type. Each row starts with the type in both of
    // its last two fields, the last being its mapping.
    const std::u16string type = i < types.size() ? types[i] : std::u16string();
    state.columnTypes.push_back(type);
    rows_.push_back({title, type, type});
  }
  state.tableName = TrimWhite(table->name);
  entry_ = index;
}

bool ColumnMappingModel::ClickRow(int row) {
  if (state_ == nullptr) return false;
  // A row out of range clears the selection and returns false.
  state_->selectedRow = (row >= 0 && static_cast<size_t>(row) < rows_.size()) ? row : -1;
  return state_->selectedRow >= 0;
}

std::u16string ColumnMappingModel::columnNameLabel() const {
  if (state_ == nullptr || state_->selectedRow < 0) return u"Column Name:";
  return state_->columnNames[state_->selectedRow];
}

std::u16string ColumnMappingModel::comboSelection() const {
  if (state_ == nullptr || state_->selectedRow < 0) return {};
  return state_->columnTypes[state_->selectedRow];
}

std::u16string ColumnMappingModel::ChangeColumnType(const std::u16string& comboText) {
  if (state_ == nullptr || state_->selectedRow < 0) return {};
  const int row = state_->selectedRow;
  // The type is stored even when too short; only the row's mapping and the table name wait for a
  // longer choice.
  state_->columnTypes[row] = comboText;
  if (comboText.size() < 2) return u"please select column type from combo box";
  // Stripping before wrapping keeps repeated changes from nesting brackets.
  state_->tableName = u"[" + WithoutBrackets(state_->tableName) + u"]";
  rows_[row].mapping = comboText;
  return {};
}

std::u16string ColumnMappingModel::SaveChanges() {
  if (rows_.empty() || engine_ == nullptr || entry_ < 0) return {};
  std::vector<std::u16string>& creates = engine_->model.createStatements;
  if (static_cast<size_t>(entry_) >= creates.size()) return {};
  // Brackets come off because BuildMappedCreate wraps the name itself.
  state_->tableName = WithoutBrackets(state_->tableName);
  creates[entry_] = BuildMappedCreate(*engine_, *state_);
  engine_->model.mappedCreateStatements.insert(entry_);
  return u"Changes Done";
}

}  // namespace korvel
