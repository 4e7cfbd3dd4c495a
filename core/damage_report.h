#pragma once
// What an engine tells its host about damage it met while reading records:
// what it was and where (the page, the cell, the table). The engine reports
// and reads on; the host decides how to show it.

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace korvel {

enum class DamageKind {
  // The cell cannot be read at all (its offset or its leading numbers lie
  // outside the page); it is passed over.
  UnreadableCell,
  // The first overflow page number is 0, beyond the page count or already
  // used; the record keeps what was read before it.
  OverflowPointer,
  // A later page of an overflow chain cannot be read; the record keeps
  // what was read before it.
  OverflowChainBroken,
  // An overflow chain ended before the value was complete.
  OverflowChainEnded,
  // A value would end beyond the end of the file; so does the rest of the
  // page, which is not read.
  PastEndOfFile,
  // A record whose bytes or fields were cut short (format 2.1).
  IncompleteRecord,
  // The page could not be read from the medium (a read error, or the file
  // shrank while open); it reads as zeros.
  UnreadablePage,
};

inline constexpr int64_t kNoCell = -1;

struct DamageReport {
  DamageKind kind = DamageKind::UnreadableCell;
  uint64_t page = 0;       // the page holding the cell, counted from 1
  int64_t cell = kNoCell;  // the cell's place on its page, counted from 0
  std::u16string table;    // the table read, when known
  // The message the damage calls for ("Error in reading", ...); empty for
  // damage that is read on without one.
  std::u16string message;
};

// One line naming the damage and where it is, e.g.
// "Error in reading: table notes, page 7, cell 3".
std::u16string DamageLine(const DamageReport& report);

// The damaged records of one preview or save, counted per table. Reports
// arrive on a worker thread; the tally may be read on another.
class DamageTally {
 public:
  void Add(const DamageReport& report);
  uint64_t Total() const;
  // The one message that sums them up ("3 damaged records in notes; see
  // the output pane"; with several tables "3 damaged records in notes, 1
  // damaged record in tasks; see the output pane"); pages that could not
  // be read come first ("2 pages could not be read, 3 damaged records in
  // notes; see the output pane"); empty when none.
  std::u16string Summary() const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  uint64_t total_ = 0;
  uint64_t unreadablePages_ = 0;                               // counted apart from the records
  std::vector<std::pair<std::u16string, uint64_t>> perTable_;  // in the order met
};

}  // namespace korvel
