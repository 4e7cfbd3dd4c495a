#pragma once
// How a save of the checked objects ended.

namespace korvel {

enum class SaveOutcome {
  Saved,     // the repaired database is in place, with everything handed to it
  Declined,  // the user answered No to replacing an existing repaired database
  Refused,   // the target cannot be a repaired database (the damaged file itself, a folder)
  Failed,    // the repaired database could not be written or put in place
};

}  // namespace korvel
