// The save of a format-2.1 file: the checked objects and the rows of the
// checked tables go into a new format-3 database through the save that both
// engines share.

#include "format2/sqlite_ver2.h"
#include "output/repaired_writer.h"

namespace korvel {

uint64_t sqlite_ver2::CountCheckedEntries() {
  if (owner == nullptr) return 0;
  TreeOps& tree = owner->Tree();
  TreeItem group = owner->Settings().tablesGroup;
  if (group == kNoItem) group = tree.GetChildItem(tree.GetRootItem());
  if (group == kNoItem) return 0;
  uint64_t total = 0;
  for (TreeItem item = tree.GetChildItem(group); item != kNoItem;
       item = tree.GetNextSiblingItem(item)) {
    if (tree.GetCheck(item) != 1) continue;
    const int32_t index = tree.GetItemData(item);
    if (index < 0 || static_cast<size_t>(index) >= model.tableDescriptors.size()) continue;
    engineProgressCounter = 0;
    const TableDescriptorParts parts = ParseTableDescriptor(model.tableDescriptors[index]);
    total += CountTableRows(owner->Settings().inputPath, parts.rootPage);
  }
  return total;
}

SaveOutcome sqlite_ver2::Save() {
  if (owner == nullptr) return SaveOutcome::Failed;
  return SaveObjects(*owner, *this, kFormat2SaveWording);
}

bool sqlite_ver2::SaveRecovered(const std::string&) { return Save() == SaveOutcome::Saved; }

}  // namespace korvel
