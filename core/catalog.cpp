/*
 * Holds the scan's entries in one list per object kind; an entry's id is its kind and position in
 * that list, given out by Add and resolved by Find. KindOfGroup maps a tree group's item data to
 * the kind listed under it.
 */
#include "core/catalog.h"

#include "core/engine_host.h"
#include "core/tree_ops.h"

namespace korvel {

CatalogId Catalog::Add(ObjectKind kind, CatalogEntry entry) {
  auto& list = entries_[static_cast<size_t>(kind)];
  // The ordinal is the list's size before the append, so the first table gets 0; any id the caller
  // put in the entry is overwritten.
  entry.id = CatalogId{kind, static_cast<int32_t>(list.size())};
  list.push_back(std::move(entry));
  return list.back().id;
}

const CatalogEntry* Catalog::Find(CatalogId id) const {
  const auto& list = entries_[static_cast<size_t>(id.kind)];
  // The default ordinal -1 and positions past the end both give null.
  if (id.ordinal < 0 || static_cast<size_t>(id.ordinal) >= list.size()) return nullptr;
  return &list[static_cast<size_t>(id.ordinal)];
}

size_t Catalog::Size() const {
  size_t n = 0;
  for (const auto& list : entries_) n += list.size();
  return n;
}

bool KindOfGroup(int32_t groupData, ObjectKind& kind) {
  switch (groupData) {
    case kTablesGroupData:
    // The deleted-records group holds tables too.
    case kDeletedGroupData:
      kind = ObjectKind::Table;
      return true;
    case kIndexesGroupData:
      kind = ObjectKind::Index;
      return true;
    case kViewsGroupData:
      kind = ObjectKind::View;
      return true;
    case kTriggersGroupData:
      kind = ObjectKind::Trigger;
      return true;
    default:
      return false;
  }
}

}  // namespace korvel
