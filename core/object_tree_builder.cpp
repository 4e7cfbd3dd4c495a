/*
 * Fills a tree through TreeOps from a catalog. For each kind, AddKind adds the shown schema
 * entries under that kind's group from settings: one item per entry, or, for a one-per-label kind,
 * one item per label, with every matching ordinal gathered in the kind's name map. After that the
 * groups are expanded for a listed catalog, orphan-page tables are appended to the tables group,
 * and deleted-record tables go under a new group created beside the tables group.
 */
#include "core/object_tree_builder.h"

#include <array>

namespace korvel {
namespace {

bool FromSchema(const CatalogEntry& entry) {
  return entry.source != ObjectSource::OrphanPages && entry.source != ObjectSource::DeletedRecords;
}

void AddKind(TreeOps& tree, const Catalog& catalog, ObjectKind kind, TreeItem group,
             ScanSettings& settings) {
  if (group == kNoItem) return;
  const std::vector<CatalogEntry>& entries = catalog.Entries(kind);
  const bool perLabel = catalog.treeOrder[static_cast<size_t>(kind)] == TreeOrder::OnePerLabel;
  auto& nameMap = settings.nameMaps[static_cast<size_t>(kind)];
  // Walks backwards. With Last inserts, entries A, B, C appear as C, B, A. In per-label mode,
  // entries A(0), B(1), A(2) give items B then A; A's item carries entry 2's ordinal, and its map
  // list holds the ordinals of entry 2, then entry 0.
  for (size_t i = entries.size(); i-- > 0;) {
    const CatalogEntry& entry = entries[i];
    if (!entry.shown || !FromSchema(entry)) continue;
    const int32_t ordinal = entry.id.ordinal;
    if (!perLabel) {
      tree.SetItemData(tree.InsertItem(entry.label, group, InsertPosition::Last), ordinal);
      continue;
    }
    // A label already in the map, also one left by an earlier call with the same settings, adds
    // its ordinal but no item.
    auto [found, isNew] = nameMap.try_emplace(entry.label);
    if (isNew) {
      const TreeItem item = tree.InsertItem(entry.label, group, InsertPosition::First);
      if (item != kNoItem) tree.SetItemData(item, ordinal);
    }
    found->second.push_back(ordinal);
  }
}

}  // namespace

void BuildObjectTree(TreeOps& tree, const Catalog& catalog, ScanSettings& settings) {
  const std::array<TreeItem, kObjectKindCount> groups = {
      settings.tablesGroup, settings.indexesGroup, settings.viewsGroup, settings.triggersGroup};
  for (size_t k = 0; k < kObjectKindCount; ++k) {
    AddKind(tree, catalog, static_cast<ObjectKind>(k), groups[k], settings);
  }
  if (catalog.listed) {
    for (TreeItem group : {settings.tablesGroup, settings.triggersGroup, settings.indexesGroup,
                           settings.viewsGroup}) {
      if (group != kNoItem) tree.Expand(group, ExpandAction::Expand);
    }
  }

  // The tables found outside the schema.
  if (settings.tablesGroup == kNoItem) return;
  const std::vector<CatalogEntry>& tables = catalog.Entries(ObjectKind::Table);
  bool anyDeleted = false;
  for (const CatalogEntry& entry : tables) {
    if (entry.source == ObjectSource::OrphanPages) {
      tree.SetItemData(tree.InsertItem(entry.name, settings.tablesGroup, InsertPosition::Last),
                       entry.id.ordinal);
    }
    anyDeleted = anyDeleted || entry.source == ObjectSource::DeletedRecords;
  }
  if (!anyDeleted) return;
  // The deleted group becomes a sibling of the tables group, so a tables group with no parent gets
  // none.
  const TreeItem root = tree.GetParentItem(settings.tablesGroup);
  if (root == kNoItem) return;
  settings.deletedGroup = tree.InsertItem(kDeletedGroupText, root, InsertPosition::Last);
  tree.SetItemData(settings.deletedGroup, kDeletedGroupData);
  for (const CatalogEntry& entry : tables) {
    if (entry.source != ObjectSource::DeletedRecords) continue;
    tree.SetItemData(tree.InsertItem(entry.name, settings.deletedGroup, InsertPosition::Last),
                     entry.id.ordinal);
  }
  tree.Expand(settings.deletedGroup, ExpandAction::Expand);
}

}  // namespace korvel
