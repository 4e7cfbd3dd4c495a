/*
 * Keeps preview rows in a SQLite file of their own, named after the process and removed when the
 * store is destroyed. A single writer connection, made on first add by Prepare, inserts rows
 * numbered 1, 2, … inside a batch that Commit closes. Readers on other connections read rows back
 * with ReadRange or ReadRows, and RowOf and CellValue rebuild each value from its SQLite type, the
 * f count and the NaN mask.
 */
#include "app/record_store.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>
#include <thread>

#include "core/text_codec.h"

namespace korvel::app {
namespace {

// The table: f = present cells * 2 + 1 when the cells are display texts;
// x = a bit per cell holding a NaN, which SQLite would turn into NULL and is
// therefore kept as the 8 bytes of the number; then the cells c0, c1, ...
constexpr int kOwnColumns = 2;

// Files larger than 16 MiB have their removal cost moved to a background close.
constexpr uintmax_t kQuickRemovalBytes = uintmax_t{16} << 20;

constexpr char kStorePrefix[] = "korvel-preview-";

std::string StoreFolder(std::string folder) {
  std::error_code error;
  // An empty folder means the system temporary folder, and /tmp if that cannot be found.
  if (folder.empty()) folder = std::filesystem::temp_directory_path(error).string();
  if (folder.empty()) folder = "/tmp";
  return folder;
}

std::string NewStorePath(std::string folder) {
  static std::atomic<unsigned> sequence{0};
  std::random_device random;
  // The process id, a per-process sequence number and a random number keep names apart;
  // RemoveAbandoned reads the process id back from the name.
  return (std::filesystem::path(StoreFolder(std::move(folder))) /
          (kStorePrefix + std::to_string(::getpid()) + "-" + std::to_string(sequence.fetch_add(1)) +
           "-" + std::to_string(random()) + ".db"))
      .string();
}

RecordValue CellValue(sqlite3_stmt* stmt, int column, int cell, const void* nanMask,
                      int nanMaskBytes) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
      return RecordValue::Integer(sqlite3_column_int64(stmt, column));
    case SQLITE_FLOAT:
      return RecordValue::Real(sqlite3_column_double(stmt, column));
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
      return RecordValue::Text(
          std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt, column))),
          TextForm::Utf8);
    }
    case SQLITE_BLOB: {
      const void* bytes = sqlite3_column_blob(stmt, column);
      const int size = sqlite3_column_bytes(stmt, column);
      // Cell 10's bit is byte 1, bit 2; a mask shorter than the cell leaves the blob as it is.
      const bool nan = nanMask != nullptr && cell / 8 < nanMaskBytes &&
                       (static_cast<const uint8_t*>(nanMask)[cell / 8] >> (cell % 8) & 1) != 0;
      // Only an 8-byte blob marked in the mask is turned back into a number.
      if (nan && size == 8) {
        double real = 0;
        std::memcpy(&real, bytes, 8);
        return RecordValue::Real(real);
      }
      return RecordValue::Blob(
          std::string(static_cast<const char*>(bytes), static_cast<size_t>(size)));
    }
    default:
      return RecordValue::Null();
  }
}

StoredRow RowOf(sqlite3_stmt* stmt) {
  StoredRow row;
  const int64_t f = sqlite3_column_int64(stmt, 0);
  row.texts = (f & 1) != 0;
  // SELECT * returns f and x first, so the cells are the remaining columns.
  const int cells = sqlite3_column_count(stmt) - kOwnColumns;
  // f >> 1 is the count of cells the row was given, capped at the table's cells; f = 7 means 3
  // cells of display texts.
  const int present = static_cast<int>(std::min<int64_t>(f >> 1, cells));
  const void* mask = sqlite3_column_blob(stmt, 1);
  const int maskBytes = sqlite3_column_bytes(stmt, 1);
  row.values.reserve(static_cast<size_t>(std::max(present, 0)));
  for (int c = 0; c < present; ++c) {
    row.values.push_back(CellValue(stmt, kOwnColumns + c, c, mask, maskBytes));
  }
  return row;
}

}  // namespace

std::u16string StoredDisplayText(const StoredRow& row, size_t column) {
  if (column >= row.values.size()) return {};
  const RecordValue& value = row.values[column];
  // In a row of display texts, only Text cells show; the unbound cells, stored as NULL, show
  // empty.
  if (row.texts) return value.kind == RecordValue::Kind::Text ? Utf8ToUtf16(value.text) : u"";
  return DisplayText(value);
}

StoreConnection::StoreConnection(const std::string& path) {
  if (sqlite3_open_v2(path.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    // SQLite can hand back a handle even when opening fails, so it is closed, and the connection
    // then tests as not open.
    sqlite3_close(db_);
    db_ = nullptr;
    return;
  }
  // Waits up to 10 seconds on a locked file before an operation fails.
  sqlite3_busy_timeout(db_, 10000);
  // The file is scratch data removed after use, so journaling and syncing are turned off.
  Exec("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;");
}

StoreConnection::~StoreConnection() {
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

bool StoreConnection::Exec(const char* sql) {
  return db_ != nullptr && sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

RecordStore::RecordStore(std::string folder) : path_(NewStorePath(std::move(folder))) {}

RecordStore::~RecordStore() {
  // The statement is finalized before its connection closes.
  if (insert_ != nullptr) sqlite3_finalize(insert_);
  writer_.reset();
  std::error_code error;
  // Freeing the blocks of a large file takes the system a while: a
  // descriptor held over the removal moves that work to its closing, which
  // a thread of its own does.
  const uintmax_t size = std::filesystem::file_size(path_, error);
  // The open descriptor keeps the file's blocks until it closes, so removing the name returns at
  // once.
  const int held =
      !error && size > kQuickRemovalBytes ? ::open(path_.c_str(), O_RDONLY | O_CLOEXEC) : -1;
  std::filesystem::remove(path_, error);
  if (held >= 0) std::thread([held] { ::close(held); }).detach();
}

int RecordStore::RemoveAbandoned(std::string folder) {
  int removed = 0;
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator(StoreFolder(std::move(folder)), error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(kStorePrefix, 0) != 0 || entry.path().extension() != ".db") continue;
    // The name carries the process that made it: "korvel-preview-PID-...".
    const size_t start = sizeof kStorePrefix - 1;
    const size_t end = name.find('-', start);
    // A name without a process id between the prefix and the next dash is skipped.
    if (end == std::string::npos || end == start) continue;
    pid_t pid = 0;
    const auto [ptr, ec] = std::from_chars(name.data() + start, name.data() + end, pid);
    if (ec != std::errc() || ptr != name.data() + end || pid <= 0) continue;
    // Files of this process and of running processes are kept; kill with signal 0 only tests, and
    // anything but ESRCH (for example no permission) counts as running.
    if (pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
    std::error_code removeError;
    if (std::filesystem::remove(entry.path(), removeError)) ++removed;
  }
  return removed;
}

void RecordStore::SetColumnCount(int columns) {
  // Clamped to 0 … kMaxColumns; Prepare reads it only once, so a table already made keeps its
  // columns.
  columns_.store(std::clamp(columns, 0, kMaxColumns));
}

std::string RecordStore::ColumnName(int column) { return "c" + std::to_string(column); }

bool RecordStore::Prepare() {
  if (insert_ != nullptr) return true;
  if (failed_) return false;
  // The flag stays set unless every step succeeds, so a failed store is not retried and each add
  // returns at once.
  failed_ = true;
  writer_ = std::make_unique<StoreConnection>(path_);
  if (!*writer_) return false;
  // A bounded page cache: what the store holds in memory does not grow
  // with the rows.
  writer_->Exec("PRAGMA cache_size = -8000;");
  // The column count is fixed here, at the first add.
  tableColumns_ = columns_.load();
  std::string create = std::string("CREATE TABLE ") + kTable + " (f INTEGER, x BLOB";
  // The insert names rowid, so the store itself chooses each row's number.
  std::string names = "rowid, f, x";
  std::string params = "?, ?, ?";
  for (int c = 0; c < tableColumns_; ++c) {
    create += ", " + ColumnName(c);
    names += ", " + ColumnName(c);
    params += ", ?";
  }
  create += ")";
  const std::string insert =
      std::string("INSERT INTO ") + kTable + " (" + names + ") VALUES (" + params + ")";
  if (!writer_->Exec(create.c_str())) return false;
  if (sqlite3_prepare_v2(writer_->get(), insert.c_str(), -1, &insert_, nullptr) != SQLITE_OK) {
    return false;
  }
  failed_ = false;
  // One mask bit per column: 10 columns take (10 + 7) / 8 = 2 bytes.
  nanMask_.assign(static_cast<size_t>(tableColumns_ + 7) / 8, 0);
  return true;
}

void RecordStore::BeginBatch() {
  if (inBatch_) return;
  // A batch stays open across adds until Commit; if BEGIN fails, each insert runs on its own.
  inBatch_ = writer_->Exec("BEGIN");
}

void RecordStore::AddValues(const std::vector<RecordValue>& values) {
  if (!Prepare()) return;
  BeginBatch();
  // Values past the table's columns are dropped.
  const size_t present = std::min(values.size(), static_cast<size_t>(tableColumns_));
  bool anyNan = false;
  for (size_t c = 0; c < present; ++c) {
    const RecordValue& v = values[c];
    // Parameters 1 to 3 are rowid, f and x, so cell 0 binds to parameter 4.
    const int param = static_cast<int>(kOwnColumns + c + 2);
    switch (v.kind) {
      case RecordValue::Kind::Null:
        sqlite3_bind_null(insert_, param);
        break;
      case RecordValue::Kind::Integer:
        sqlite3_bind_int64(insert_, param, v.integer);
        break;
      case RecordValue::Kind::Real:
        if (std::isnan(v.real)) {
          // The shared mask is cleared on the row's first NaN, so bits of an earlier row do not
          // carry over.
          if (!anyNan) std::fill(nanMask_.begin(), nanMask_.end(), 0);
          anyNan = true;
          nanMask_[c / 8] = static_cast<uint8_t>(nanMask_[c / 8] | 1u << (c % 8));
          // The 8 bytes are stored as a blob, because SQLite stores a NaN number as NULL.
          sqlite3_bind_blob(insert_, param, &v.real, 8, SQLITE_TRANSIENT);
        } else {
          sqlite3_bind_double(insert_, param, v.real);
        }
        break;
      case RecordValue::Kind::Text: {
        const std::string_view text = TextAsUtf8(v, scratch_);
        sqlite3_bind_text(insert_, param, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
        break;
      }
      case RecordValue::Kind::Blob:
        sqlite3_bind_blob(insert_, param, v.blob.data(), static_cast<int>(v.blob.size()),
                          SQLITE_STATIC);
        break;
    }
  }
  if (anyNan) {
    sqlite3_bind_blob(insert_, 3, nanMask_.data(), static_cast<int>(nanMask_.size()),
                      SQLITE_TRANSIENT);
  } else {
    sqlite3_bind_null(insert_, 3);
  }
  Insert(false, present);
}

void RecordStore::AddTexts(const RecordRow& row) {
  if (!Prepare()) return;
  BeginBatch();
  const size_t present = std::min(row.size(), static_cast<size_t>(tableColumns_));
  for (size_t c = 0; c < present; ++c) {
    sqlite3_bind_text16(insert_, static_cast<int>(kOwnColumns + c + 2), row[c].data(),
                        static_cast<int>(row[c].size() * sizeof(char16_t)), SQLITE_TRANSIENT);
  }
  sqlite3_bind_null(insert_, 3);
  Insert(true, present);
}

void RecordStore::Insert(bool texts, size_t present) {
  // The statement keeps the previous row's bindings after a reset, so the cells this row lacks are
  // set to NULL.
  for (int c = static_cast<int>(present); c < tableColumns_; ++c) {
    sqlite3_bind_null(insert_, kOwnColumns + c + 2);
  }
  // Rows are numbered from 1 without gaps; a failed insert does not advance added_, so the next
  // row takes its number.
  const uint64_t number = added_.load() + 1;
  sqlite3_bind_int64(insert_, 1, static_cast<int64_t>(number));
  // f packs the cell count with the texts flag in bit 0: 3 text cells give 7.
  sqlite3_bind_int64(insert_, 2, static_cast<int64_t>(present * 2 + (texts ? 1 : 0)));
  const bool stored = sqlite3_step(insert_) == SQLITE_DONE;
  sqlite3_reset(insert_);
  if (stored) added_.store(number);
}

uint64_t RecordStore::Commit() {
  if (inBatch_) {
    inBatch_ = false;
    if (!writer_->Exec("COMMIT")) {
      writer_->Exec("ROLLBACK");
      // A failed commit loses the batch, so the added count falls back to the last committed one.
      added_.store(committed_.load());
    }
  }
  committed_.store(added_.load());
  return committed_.load();
}

std::vector<StoredRow> RecordStore::ReadRows(sqlite3* db, const std::vector<int64_t>& rowNumbers) {
  std::vector<StoredRow> rows(rowNumbers.size());
  sqlite3_stmt* stmt = nullptr;
  const std::string sql = std::string("SELECT * FROM ") + kTable + " WHERE rowid = ?";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return rows;
  for (size_t i = 0; i < rowNumbers.size(); ++i) {
    sqlite3_bind_int64(stmt, 1, rowNumbers[i]);
    // A missing row leaves an empty StoredRow at its index, and a failed prepare returns them all
    // empty, so results always match the numbers one to one.
    if (sqlite3_step(stmt) == SQLITE_ROW) rows[i] = RowOf(stmt);
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  return rows;
}

std::vector<StoredRow> RecordStore::ReadRange(sqlite3* db, int64_t first, int64_t count) {
  std::vector<StoredRow> rows;
  if (count <= 0) return rows;
  rows.reserve(static_cast<size_t>(count));
  sqlite3_stmt* stmt = nullptr;
  const std::string sql =
      std::string("SELECT * FROM ") + kTable + " WHERE rowid BETWEEN ? AND ? ORDER BY rowid";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
    sqlite3_bind_int64(stmt, 1, first);
    // Rows first to first + count - 1: first = 257 and count = 256 read rowids 257 to 512.
    sqlite3_bind_int64(stmt, 2, first + count - 1);
    // Rows are numbered without gaps: the range is read in one pass.
    while (rows.size() < static_cast<size_t>(count) && sqlite3_step(stmt) == SQLITE_ROW) {
      rows.push_back(RowOf(stmt));
    }
  }
  sqlite3_finalize(stmt);
  // Rows not found are padded as empty, so the result always holds count rows.
  rows.resize(static_cast<size_t>(count));
  return rows;
}

}  // namespace korvel::app
