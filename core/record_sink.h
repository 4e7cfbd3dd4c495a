#pragma once
// Where the records of one table go while an engine reads it: the preview
// shows them, the save writes them into the repaired database.

#include <string>
#include <vector>

#include "core/record_value.h"

namespace korvel {

// One record as shown in the record list: a display text per column.
using RecordRow = std::vector<std::u16string>;

class RecordSink {
 public:
  virtual ~RecordSink() = default;
  // True for the save: progress then counts the save's records, and records
  // that only have display texts are left out.
  virtual bool Saving() const = 0;
  // A record by its values, in the table's columns.
  virtual void AddValues(const std::u16string& tableName,
                         const std::vector<RecordValue>& values) = 0;
  // A record the engine has only display texts for (a damaged record shown
  // as far as it goes).
  virtual void AddDisplayRow(RecordRow row) { (void)row; }
};

}  // namespace korvel
