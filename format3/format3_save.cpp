// The save of the format-3 engine: the checked objects of the tree go into
// the repaired database, tables with their records first, then indexes,
// views and triggers, through the save that both engines share.

#include "format3/sqlite_ver3.h"
#include "output/repaired_writer.h"

namespace korvel {

SaveOutcome sqlite_ver3::Save(const SavePlan& plan) {
  if (owner == nullptr) return SaveOutcome::Failed;
  return SaveObjects(*owner, *this, kFormat3SaveWording, plan);
}

bool sqlite_ver3::SaveRecovered(const std::string&) { return Save() == SaveOutcome::Saved; }

}  // namespace korvel
