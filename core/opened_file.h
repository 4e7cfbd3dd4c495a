#pragma once
// A database file that the file selection has already opened, with its WAL
// or hot journal applied. The scan that follows at once takes this reader
// instead of reading the file and its log a second time, when it asks for
// the same reading of the same file; otherwise it opens the file anew.

#include <cstdint>
#include <memory>
#include <string>

#include "core/log_files.h"
#include "core/reader.h"

namespace korvel {

struct OpenedFile {
  std::string path;
  // Read as a format-3 file with these arguments to ApplyLogFiles; a
  // format-2.1 file is read as it is.
  bool logsConsidered = false;
  uint64_t headerPosition = 0;
  uint32_t pageSize = 0;
  LogChoice logChoice;
  LogSummary logs;
  std::unique_ptr<Reader> reader;

  // The reader, when it is the one OpenDatabaseReader (format 3) or
  // OpenReader (format 2.1) would give for these arguments; none else. It
  // is handed over once.
  std::unique_ptr<Reader> Take(const std::string& forPath, int version, uint64_t atPosition,
                               uint32_t withPageSize, const LogChoice& choice) {
    if (!reader || forPath != path) return nullptr;
    const bool format3 = version == 2;
    if (format3 != logsConsidered) return nullptr;
    if (format3 &&
        (atPosition != headerPosition || withPageSize != pageSize ||
         choice.readWal != logChoice.readWal || choice.readJournal != logChoice.readJournal)) {
      return nullptr;
    }
    return std::move(reader);
  }
};

}  // namespace korvel
