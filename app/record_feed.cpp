/*
 * Passes each added row to the shared store and commits the open batch once 65536 rows have piled
 * up or, checked every 64 rows, once kBatchMilliseconds have passed since the last commit. Flush
 * commits at once and hands the committed total to the callback.
 */
#include "app/record_feed.h"

namespace korvel::app {

RecordFeed::RecordFeed(std::shared_ptr<RecordStore> store, Committed committed)
    : store_(std::move(store)), committed_(std::move(committed)) {}

void RecordFeed::AddValues(const std::vector<RecordValue>& values) {
  store_->AddValues(values);
  Added();
}

void RecordFeed::AddTexts(const RecordRow& row) {
  store_->AddTexts(row);
  Added();
}

void RecordFeed::Added() {
  ++sinceCommit_;
  // The row cap wins over the clock, so a fast producer still commits every 65536 rows.
  if (sinceCommit_ >= kBatchMaxRows) {
    Flush();
    return;
  }
  // The clock is read every 64 rows only.
  if (sinceCommit_ % 64 != 0) return;
  if (std::chrono::steady_clock::now() - lastCommit_ >=
      std::chrono::milliseconds(kBatchMilliseconds)) {
    Flush();
  }
}

void RecordFeed::Flush() {
  lastCommit_ = std::chrono::steady_clock::now();
  // Nothing new and nothing left uncommitted: no commit is made and the callback is not called.
  if (sinceCommit_ == 0 && store_->CommittedRows() == store_->AddedRows()) return;
  sinceCommit_ = 0;
  const uint64_t rows = store_->Commit();
  if (committed_) committed_(rows);
}

}  // namespace korvel::app
