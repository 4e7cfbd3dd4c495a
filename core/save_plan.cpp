/*
 * Turns the tree's check marks into a SavePlan. CaptureSavePlan walks the direct children of each
 * group item that the settings name. It keeps those with check state 1 and tags each with the kind
 * its group holds, using the item's data as the id.
 */
#include "core/save_plan.h"

namespace korvel {

std::vector<CatalogId> CheckedEntries(TreeOps& tree, TreeItem group, ObjectKind kind) {
  std::vector<CatalogId> ids;
  // An unset group gives an empty list; the scan worker leaves the deleted records' group unset.
  if (group == kNoItem) return ids;
  for (TreeItem item = tree.GetChildItem(group); item != kNoItem;
       item = tree.GetNextSiblingItem(item)) {
    if (tree.GetCheck(item) == 1) ids.push_back({kind, tree.GetItemData(item)});
  }
  return ids;
}

SavePlan CaptureSavePlan(TreeOps& tree, const ScanSettings& settings) {
  SavePlan plan;
  plan.tables = CheckedEntries(tree, settings.tablesGroup, ObjectKind::Table);
  plan.deletedTables = CheckedEntries(tree, settings.deletedGroup, ObjectKind::Table);
  plan.indexes = CheckedEntries(tree, settings.indexesGroup, ObjectKind::Index);
  plan.views = CheckedEntries(tree, settings.viewsGroup, ObjectKind::View);
  plan.triggers = CheckedEntries(tree, settings.triggersGroup, ObjectKind::Trigger);
  return plan;
}

}  // namespace korvel
