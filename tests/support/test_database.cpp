/*
 * Test helpers that create SQLite databases, read them back as text and edit their files byte by
 * byte. TempDir owns a uniquely named folder that is removed with its contents when it goes.
 * MakeDatabase builds a fresh file with a chosen page size and encoding before running the setup
 * SQL, and QueryRows opens a file read-only and renders every value as a string. The byte helpers
 * read the whole file into memory, change it and write it back whole.
 */
#include "tests/support/test_database.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>

namespace korvel::testing {

// Tries up to 100 names built from the process id and a random number. create_directory returns
// false when the name already exists, so a collision just moves on to the next attempt. Other
// filesystem errors throw from create_directory itself.
TempDir::TempDir() {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = std::filesystem::temp_directory_path() /
                     ("korvel-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

// The error_code overload keeps the destructor from throwing, so a folder that is already gone or
// cannot be fully removed is left as it is.
TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

namespace {

// SQLite's message is freed before the throw. The exception text carries both the message and the
// SQL that failed.
void Exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error ? error : "unknown error";
    sqlite3_free(error);
    throw std::runtime_error("sqlite: " + message + " in: " + sql);
  }
}

}  // namespace

void MakeDatabase(const std::string& path, const std::string& sql, int pageSize,
                  const std::string& encoding) {
  // The old file is removed first, because page_size and encoding only take effect while the
  // database is still empty.
  std::remove(path.c_str());
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    // sqlite3_open can hand back a handle even when it fails, so it is closed here.
    sqlite3_close(db);
    throw std::runtime_error("cannot create " + path);
  }
  try {
    // A page size of 0 keeps the library's default.
    if (pageSize != 0) Exec(db, "PRAGMA page_size=" + std::to_string(pageSize) + ";");
    Exec(db, "PRAGMA encoding='" + encoding + "';");
    Exec(db, sql);
  } catch (...) {
    sqlite3_close(db);
    throw;
  }
  sqlite3_close(db);
}

// NULL is rendered as "NULL" and a blob as x'..' in uppercase hex. Every other value goes through
// sqlite3_column_text, so an integer 42 shows as "42".
std::vector<std::vector<std::string>> QueryRows(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("cannot open " + path);
  }
  sqlite3_busy_timeout(db, 10000);  // a writer may be committing meanwhile
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    std::string message = sqlite3_errmsg(db);
    sqlite3_close(db);
    throw std::runtime_error("sqlite: " + message + " in: " + sql);
  }
  std::vector<std::vector<std::string>> rows;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
      switch (sqlite3_column_type(stmt, c)) {
        case SQLITE_NULL:
          row.push_back("NULL");
          break;
        case SQLITE_BLOB: {
          const auto* b = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, c));
          const int n = sqlite3_column_bytes(stmt, c);
          static const char* hex = "0123456789ABCDEF";
          std::string s = "x'";
          for (int i = 0; i < n; ++i) {
            // High nibble first, then low: byte 0xAB becomes "AB".
            s.push_back(hex[b[i] >> 4]);
            s.push_back(hex[b[i] & 15]);
          }
          row.push_back(s + "'");
          break;
        }
        default: {
          const auto* t = sqlite3_column_text(stmt, c);
          // A null text pointer is stored as an empty string.
          row.push_back(t ? reinterpret_cast<const char*>(t) : "");
        }
      }
    }
    rows.push_back(std::move(row));
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return rows;
}

// A file that cannot be opened gives an empty vector, because the failed stream yields no
// characters.
std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  // trunc replaces any existing contents; the file is created if it is missing.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void PatchBytes(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> data = ReadBytes(path);
  // Grows the file with zero bytes when the patch runs past its end. For example, a 10-byte file
  // patched with 2 bytes at offset 16 becomes 18 bytes, with bytes 10 to 15 set to zero.
  if (data.size() < offset + bytes.size()) data.resize(offset + bytes.size());
  std::copy(bytes.begin(), bytes.end(), data.begin() + static_cast<std::ptrdiff_t>(offset));
  WriteBytes(path, data);
}

void PatchText(const std::string& path, uint64_t offset, const std::string& text) {
  PatchBytes(path, offset, std::vector<uint8_t>(text.begin(), text.end()));
}

// Returns the offset of the first occurrence, or -1 when the text is not found.
int64_t FindInFile(const std::string& path, const std::string& text) {
  const std::vector<uint8_t> data = ReadBytes(path);
  const auto it = std::search(data.begin(), data.end(), text.begin(), text.end());
  return it == data.end() ? -1 : static_cast<int64_t>(it - data.begin());
}

// Every old offset moves up by the prefix's size.
void Prepend(const std::string& path, const std::vector<uint8_t>& prefix) {
  std::vector<uint8_t> data = prefix;
  const std::vector<uint8_t> old = ReadBytes(path);
  data.insert(data.end(), old.begin(), old.end());
  WriteBytes(path, data);
}

void Truncate(const std::string& path, uint64_t length) {
  // Shrinks the file, or extends it with zeros; resize_file throws a filesystem_error on failure.
  std::filesystem::resize_file(path, length);
}

void AppendBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  // app mode writes at the end and creates the file if it is missing.
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::string FixturePath(const std::string& relative) {
  return std::string(KORVEL_FIXTURE_DIR) + "/" + relative;
}

}  // namespace korvel::testing
