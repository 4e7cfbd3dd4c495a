#pragma once
// The worker's side of the record list: rows go into the preview's store
// and are committed in batches of about kBatchMilliseconds of work; after
// each commit the window is told how many rows it can now read.

#include <chrono>
#include <functional>
#include <memory>

#include "app/record_store.h"

namespace korvel::app {

class RecordFeed {
 public:
  static constexpr int kBatchMilliseconds = 30;
  static constexpr uint64_t kBatchMaxRows = 65536;
  // Called on the adding thread after every commit with the rows committed.
  using Committed = std::function<void(uint64_t rows)>;

  RecordFeed(std::shared_ptr<RecordStore> store, Committed committed);

  void AddValues(const std::vector<RecordValue>& values);
  void AddTexts(const RecordRow& row);
  // Commits the rows added so far and tells the window.
  void Flush();
  uint64_t Count() const { return store_->AddedRows(); }

 private:
  void Added();

  std::shared_ptr<RecordStore> store_;
  Committed committed_;
  uint64_t sinceCommit_ = 0;
  std::chrono::steady_clock::time_point lastCommit_ = std::chrono::steady_clock::now();
};

}  // namespace korvel::app
