/*
 * Presents the ObjectTree as a one-column Qt item model. Each model index carries its TreeItem
 * handle in internalId, so index, parent, rowCount and data all resolve through the tree's own
 * lookups. The model registers itself as the tree's observer, and the tree's Before/After calls
 * become Qt's begin/end insert and reset notifications. Change, expand and select calls become
 * dataChanged or the model's own request signals. KindOf turns an item's place and data into the
 * kind behind its icon.
 */
#include "app/object_tree_model.h"

#include "core/engine_host.h"
#include "format3/unreached_records.h"

namespace korvel::app {

ObjectTreeModel::ObjectTreeModel(ObjectTree& tree, QObject* parent)
    : QAbstractItemModel(parent), tree_(tree) {
  // Registered here and cleared in the destructor, so the registration lasts exactly as long as
  // the model.
  tree_.SetObserver(this);
}

ObjectTreeModel::~ObjectTreeModel() { tree_.SetObserver(nullptr); }

TreeItem ObjectTreeModel::ItemOf(const QModelIndex& index) {
  // An invalid index stands for the invisible root, which maps to kNoItem.
  return index.isValid() ? static_cast<TreeItem>(index.internalId()) : kNoItem;
}

namespace {

// The kind a group stands for by its item data; false for any other data.
bool GroupKind(int32_t data, ObjectKind* kind) {
  switch (data) {
    case kTablesGroupData:
      *kind = ObjectKind::Table;
      return true;
    case kIndexesGroupData:
      *kind = ObjectKind::Index;
      return true;
    case kViewsGroupData:
      *kind = ObjectKind::View;
      return true;
    case kTriggersGroupData:
      *kind = ObjectKind::Trigger;
      return true;
    case kDeletedGroupData:
      *kind = ObjectKind::DeletedRecords;
      return true;
    default:
      return false;
  }
}

}  // namespace

ObjectKind ObjectTreeModel::KindOf(TreeItem item) const {
  const TreeItem parent = tree_.GetParentItem(item);
  // Only the root (the file) has no parent.
  if (parent == kNoItem) return ObjectKind::Database;
  ObjectKind kind = ObjectKind::Table;
  // A group item gets its kind from its own data.
  if (GroupKind(tree_.GetItemData(item), &kind)) return kind;
  // A child of anything other than a group is drawn as a table.
  if (!GroupKind(tree_.GetItemData(parent), &kind)) return ObjectKind::Table;
  // Example: "lost_and_found" under the TABLES group becomes LostAndFound; the same name under
  // INDEXES stays an Index.
  if (kind == ObjectKind::Table && tree_.GetItemText(item) == format3::kLostAndFoundName) {
    return ObjectKind::LostAndFound;
  }
  return kind;
}

QModelIndex ObjectTreeModel::IndexOf(TreeItem item) const {
  if (item == kNoItem) return {};
  const int row = tree_.RowOf(item);
  // An item the tree has no row for gets an invalid index.
  if (row < 0) return {};
  return createIndex(row, 0, static_cast<quintptr>(item));
}

QModelIndex ObjectTreeModel::index(int row, int column, const QModelIndex& parent) const {
  // There is only column 0; negative rows are rejected.
  if (column != 0 || row < 0) return {};
  const auto& children = tree_.Children(ItemOf(parent));
  if (static_cast<size_t>(row) >= children.size()) return {};
  return createIndex(row, 0, static_cast<quintptr>(children[row]));
}

QModelIndex ObjectTreeModel::parent(const QModelIndex& child) const {
  // Top-level items have the root as their parent, which gives an invalid index, as Qt expects.
  return IndexOf(tree_.GetParentItem(ItemOf(child)));
}

int ObjectTreeModel::rowCount(const QModelIndex& parent) const {
  // By Qt's convention only column 0 has children.
  if (parent.isValid() && parent.column() != 0) return 0;
  return static_cast<int>(tree_.Children(ItemOf(parent)).size());
}

int ObjectTreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant ObjectTreeModel::data(const QModelIndex& index, int role) const {
  const TreeItem item = ItemOf(index);
  if (item == kNoItem) return {};
  switch (role) {
    case Qt::DisplayRole: {
      const std::u16string text = tree_.GetItemText(item);
      // The length is passed explicitly, so the text need not be terminated.
      return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
    }
    case StateImageRole:
      return tree_.StateImage(item);
    case ItemDataRole:
      return tree_.GetItemData(item);
    case ObjectKindRole:
      return static_cast<int>(KindOf(item));
    case Qt::DecorationRole:
      // The kind is worked out on each call; ObjectIcon returns the cached icon.
      return ObjectIcon(KindOf(item));
    case ItemHandleRole:
      return static_cast<uint>(item);
    case TooltipTextRole: {
      const XHTMLTREEDATA* record = tree_.FindItemData(item);
      // An item with no record gives an empty string rather than no value.
      if (record == nullptr) return QString();
      return QString::fromUtf16(record->tooltipText.data(),
                                static_cast<qsizetype>(record->tooltipText.size()));
    }
    default:
      return {};
  }
}

Qt::ItemFlags ObjectTreeModel::flags(const QModelIndex& index) const {
  const XHTMLTREEDATA* record = tree_.FindItemData(ItemOf(index));
  if (record == nullptr) return Qt::NoItemFlags;
  // Disabled items and separators can be neither clicked nor selected.
  if (!record->enabled || record->separator) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

void ObjectTreeModel::BeforeInsert(TreeItem parent, int row) {
  // The tree inserts one row at a time, so first and last are the same row.
  beginInsertRows(IndexOf(parent), row, row);
}

void ObjectTreeModel::AfterInsert(TreeItem) { endInsertRows(); }

void ObjectTreeModel::BeforeReset() { beginResetModel(); }

void ObjectTreeModel::AfterReset() { endResetModel(); }

void ObjectTreeModel::ItemChanged(TreeItem item) {
  const QModelIndex index = IndexOf(item);
  // Items without a model index are skipped.
  if (index.isValid()) emit dataChanged(index, index);
}

void ObjectTreeModel::ExpandChanged(TreeItem item, bool expanded) {
  const QModelIndex index = IndexOf(item);
  if (index.isValid()) emit ExpandRequested(index, expanded);
}

// Unlike the two methods above, the signal is emitted even when the item has no index, in which
// case it carries an invalid index.
void ObjectTreeModel::SelectionChanged(TreeItem item) { emit SelectRequested(IndexOf(item)); }

}  // namespace korvel::app
