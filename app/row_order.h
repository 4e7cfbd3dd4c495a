#pragma once
// The order a sort or a filter of the record list shows: the numbers of the
// stored rows in shown order, kept in a file in the temporary folder (8
// bytes a row, read a window at a time) and deleted with the object.

#include <cstdint>
#include <string>
#include <vector>

namespace korvel::app {

class RowOrder {
 public:
  // An empty order in a new file in folder (the store's folder).
  explicit RowOrder(const std::string& folder);
  ~RowOrder();
  RowOrder(const RowOrder&) = delete;
  RowOrder& operator=(const RowOrder&) = delete;

  bool Ok() const { return fd_ >= 0 && !failed_; }
  // Building (one thread): row numbers in shown order, then Finish.
  void Append(int64_t rowNumber);
  bool Finish();
  uint64_t Count() const { return count_; }
  // The row numbers at positions first to first + count - 1 (fewer at the end).
  std::vector<int64_t> Read(uint64_t first, size_t count) const;

 private:
  std::string path_;
  int fd_ = -1;
  bool failed_ = false;
  uint64_t count_ = 0;
  std::vector<int64_t> buffer_;
};

}  // namespace korvel::app
