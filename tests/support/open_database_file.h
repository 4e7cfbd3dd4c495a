#pragma once
// A database that a connection of the library keeps open while it is
// written: copies of its files (and its -wal or -journal) taken at chosen
// moments hold what a crash or a copy at that moment would leave, such as
// commits not yet checkpointed or a transaction not yet finished.

#include <sqlite3.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/test_database.h"
#include "tests/support/typed_rows.h"

namespace korvel::testing {

inline void ExecSql(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string text = error ? error : "?";
    sqlite3_free(error);
    throw std::runtime_error(text + " in " + sql);
  }
}

inline bool FileExists(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f != nullptr) std::fclose(f);
  return f != nullptr;
}

class OpenDatabaseFile {
 public:
  // Creates the database with this page size and runs setup in it.
  OpenDatabaseFile(const std::string& path, int pageSize, const std::string& setup)
      : path_(path), pageSize_(pageSize) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
      std::remove((path + suffix).c_str());
    }
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("open " + path);
    ExecSql(db_, "PRAGMA page_size=" + std::to_string(pageSize) + ";" + setup);
  }
  ~OpenDatabaseFile() { sqlite3_close(db_); }
  OpenDatabaseFile(const OpenDatabaseFile&) = delete;
  OpenDatabaseFile& operator=(const OpenDatabaseFile&) = delete;

  void Run(const std::string& sql) { ExecSql(db_, sql); }
  // The rows as this connection sees them, inside its open transaction.
  std::vector<std::vector<Cell>> Query(const std::string& sql) {
    std::vector<std::vector<Cell>> rows;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sqlite3_errmsg(db_));
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::vector<Cell> row;
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) row.push_back(ColumnCell(stmt, c));
      rows.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    return rows;
  }
  // Copies the file and, when there, its -wal and -journal beside copy.
  void CopyTo(const std::string& copy) const {
    WriteBytes(copy, ReadBytes(path_));
    for (const char* suffix : {"-wal", "-journal"}) {
      std::remove((copy + suffix).c_str());
      if (FileExists(path_ + suffix)) WriteBytes(copy + suffix, ReadBytes(path_ + suffix));
    }
  }
  // The whole frames of the -wal file.
  uint64_t WalFrames() const {
    const uint64_t size = ReadBytes(path_ + "-wal").size();
    return size < 32 ? 0 : (size - 32) / (24 + pageSize_);
  }

 private:
  std::string path_;
  int pageSize_;
  sqlite3* db_ = nullptr;
};

}  // namespace korvel::testing
