#pragma once
// Fills the object tree from a scan's catalog: under each group one item per
// shown entry (or per label, after the kind's tree order) with the entry's
// ordinal as item data, then the tables found outside the schema: the
// orphan pages' table appended to the tables, and the deleted records'
// tables in a group of their own after the four. Runs on whichever thread
// owns the tree; the window runs it on its user-interface thread in one go.

#include "core/catalog.h"
#include "core/engine_host.h"
#include "core/tree_ops.h"

namespace korvel {

// Uses and fills the settings' group items and name maps.
void BuildObjectTree(TreeOps& tree, const Catalog& catalog, ScanSettings& settings);

}  // namespace korvel
