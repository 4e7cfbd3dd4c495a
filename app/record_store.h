#pragma once
// The rows of one preview, kept on disk instead of in memory: a scratch
// SQLite database in the temporary folder (no journal, no syncing), deleted
// when the store goes. One thread adds rows and commits them in batches;
// any thread may read the committed rows through a connection of its own.
//
// A row is kept either as the record's values (numbers, texts, blobs and
// NULLs as the file held them) or, from a host that only has them, as the
// record list's display texts. Each row notes how many of its cells are
// present: a record cut short by damage shows its missing cells empty.

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/engine_host.h"
#include "core/record_value.h"

namespace korvel::app {

// One row read back from the store.
struct StoredRow {
  std::vector<RecordValue> values;  // the cells present
  bool texts = false;               // the values are display texts
};

// The record list's text of a stored cell; empty for a missing cell.
std::u16string StoredDisplayText(const StoredRow& row, size_t column);

// A connection to a store's file, closed with it.
class StoreConnection {
 public:
  StoreConnection() = default;
  explicit StoreConnection(const std::string& path);
  ~StoreConnection();
  StoreConnection(const StoreConnection&) = delete;
  StoreConnection& operator=(const StoreConnection&) = delete;
  sqlite3* get() const { return db_; }
  explicit operator bool() const { return db_ != nullptr; }
  // Runs statements without results; false on a failure.
  bool Exec(const char* sql);

 private:
  sqlite3* db_ = nullptr;
};

class RecordStore {
 public:
  // SQLite's limit on a table's columns, less the store's own.
  static constexpr int kMaxColumns = 1990;

  // A new empty store in folder (the temporary folder when empty).
  explicit RecordStore(std::string folder = {});
  ~RecordStore();
  RecordStore(const RecordStore&) = delete;
  RecordStore& operator=(const RecordStore&) = delete;

  const std::string& Path() const { return path_; }
  // Removes the stores in folder that a program no longer running left
  // behind (it ended abruptly); gives how many.
  static int RemoveAbandoned(std::string folder = {});
  // The columns rows are kept in: set before the first row arrives.
  void SetColumnCount(int columns);
  int ColumnCount() const { return columns_.load(); }

  // The adding thread's side.
  void AddValues(const std::vector<RecordValue>& values);
  void AddTexts(const RecordRow& row);
  // Commits what was added; gives the number of committed rows.
  uint64_t Commit();
  uint64_t AddedRows() const { return added_.load(); }
  uint64_t CommittedRows() const { return committed_.load(); }

  // Reading: the rows with these row numbers (1 is the first row added),
  // in that order; a number without a row gives an empty row.
  static std::vector<StoredRow> ReadRows(sqlite3* db, const std::vector<int64_t>& rowNumbers);
  // Rows first to first + count - 1 in the order they were added.
  static std::vector<StoredRow> ReadRange(sqlite3* db, int64_t first, int64_t count);

  // The SQL name of the column at index column ("c0", ...) and the table's.
  static std::string ColumnName(int column);
  static constexpr const char* kTable = "r";

 private:
  bool Prepare();
  void BeginBatch();
  void Insert(bool texts, size_t present);

  std::string path_;
  std::atomic<int> columns_{0};
  std::atomic<uint64_t> added_{0};
  std::atomic<uint64_t> committed_{0};
  // The adding thread's connection and statement, made with the first row.
  std::unique_ptr<StoreConnection> writer_;
  sqlite3_stmt* insert_ = nullptr;
  int tableColumns_ = 0;
  bool inBatch_ = false;
  bool failed_ = false;
  std::vector<uint8_t> nanMask_;
  std::string scratch_;
};

}  // namespace korvel::app
