#pragma once
// The write-ahead log (FILE-wal) and the rollback journal (FILE-journal)
// beside a database file: when they hold committed pages the file lacks
// (WAL) or the originals of pages an unfinished transaction overwrote (a
// hot journal), the database is read with those pages in place, as the
// library would read it. Both are only read, never written, checkpointed
// or played back.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/reader.h"

namespace korvel {

// Which of the two files to read (korvel-recover --no-wal / --no-journal).
struct LogChoice {
  bool readWal = true;
  bool readJournal = true;
};

inline constexpr char kWalSuffix[] = "-wal";
inline constexpr char kJournalSuffix[] = "-journal";

// What was found beside the file and what of it was applied.
struct LogSummary {
  bool walFound = false;
  bool walApplied = false;
  uint32_t walPageSize = 0;
  uint64_t walFramesInFile = 0;
  uint64_t walValidFrames = 0;
  uint64_t walFramesApplied = 0;
  uint64_t walCommits = 0;
  uint64_t walPages = 0;
  uint32_t walDatabasePages = 0;
  bool journalFound = false;
  bool journalApplied = false;
  uint64_t journalPages = 0;
  uint64_t journalFirstBadRecord = 0;
  // Why a file that was found was not applied; empty when it was.
  std::u16string walNotUsed;
  std::u16string journalNotUsed;

  bool AnyFound() const { return walFound || journalFound; }
  // The lines that say it, e.g. "Write-ahead log: 1234 frames applied,
  // 56 commits, 789 pages"; none when neither file was there.
  std::vector<std::u16string> Lines() const;
};

// The database file read through base, with the pages of its WAL or hot
// journal applied; base itself when neither applies. headerPosition: where
// page 1 starts; pageSize: the database's page size, 0 when its header does
// not tell (the WAL's is then taken).
std::unique_ptr<Reader> ApplyLogFiles(std::unique_ptr<Reader> base, const std::string& path,
                                      uint64_t headerPosition, uint32_t pageSize,
                                      const LogChoice& choice, LogSummary& summary);

// The reader cascade (OpenReader) with the log files applied; none when the
// database file cannot be opened.
std::unique_ptr<Reader> OpenDatabaseReader(const std::string& path, uint64_t headerPosition,
                                           uint32_t pageSize, const LogChoice& choice,
                                           LogSummary& summary);

}  // namespace korvel
