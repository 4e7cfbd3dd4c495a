// The save of a format-2.1 file: the checked objects and the rows of the
// checked tables go into a new format-3 database through the save that both
// engines share.

#include "format2/sqlite_ver2.h"
#include "output/repaired_writer.h"

namespace korvel {

uint64_t sqlite_ver2::CountCheckedEntries() { return CountCheckedInTree(); }

SaveOutcome sqlite_ver2::Save(const SavePlan& plan) {
  if (owner == nullptr) return SaveOutcome::Failed;
  return SaveObjects(*owner, *this, kFormat2SaveWording, plan);
}

bool sqlite_ver2::SaveRecovered(const std::string&) { return Save() == SaveOutcome::Saved; }

}  // namespace korvel
