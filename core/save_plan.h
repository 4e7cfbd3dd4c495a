#pragma once
// The objects a save writes: the checked items of the tree, captured by the
// thread that owns the tree before the save starts, so that the save never
// reads the tree while it runs.

#include <vector>

#include "core/catalog.h"
#include "core/engine_host.h"
#include "core/tree_ops.h"

namespace korvel {

struct SavePlan {
  std::vector<CatalogId> tables;         // checked under TABLES, in tree order
  std::vector<CatalogId> deletedTables;  // checked under the deleted records' group
  std::vector<CatalogId> indexes;
  std::vector<CatalogId> views;
  std::vector<CatalogId> triggers;

  bool Empty() const {
    return tables.empty() && deletedTables.empty() && indexes.empty() && views.empty() &&
           triggers.empty();
  }
};

// The checked children of one group, as ids of the given kind.
std::vector<CatalogId> CheckedEntries(TreeOps& tree, TreeItem group, ObjectKind kind);

// The checked children of the settings' groups.
SavePlan CaptureSavePlan(TreeOps& tree, const ScanSettings& settings);

}  // namespace korvel
