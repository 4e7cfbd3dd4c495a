#pragma once
// What a scan is asked to read, and what it gives back. The application fills
// a request from the file selection and hands it to the scan by value; the
// engine keeps its own copy of the file it read (with the reader and what the
// scan settled), so nothing the scan learns is written into shared state.

#include <cstdint>
#include <memory>
#include <string>

#include "core/log_files.h"

namespace korvel {

class Reader;
struct OpenedFile;

struct ScanRequest {
  std::string inputPath;
  int version = 0;              // 1 format 2.1, 2 format 3
  uint64_t headerPosition = 0;  // where the database header starts in the file
  uint64_t pageSize = 0;
  // The text encoding chosen (by detection or by hand); neither means the
  // scan decides.
  bool utf8Chosen = false;
  bool utf16Chosen = false;
  // The file has no header: the database starts at position 0 and the scan
  // reads it as if its header named the page size above, no reserved bytes
  // and this text encoding (1 UTF-8, 2 UTF-16le, 3 UTF-16be).
  bool headerRebuilt = false;
  uint8_t rebuiltTextEncoding = 0;
  // Whether the file is read with its WAL or hot journal applied.
  LogChoice logChoice;
  // The passes after the b-tree walk: table-leaf pages that no table
  // reaches, and records carved out of free space and freelist pages.
  bool recoverOrphans = true;
  bool recoverDeleted = true;
  // The file as the file selection opened it, taken by the scan when it
  // reads the file the same way (core/opened_file.h).
  std::shared_ptr<OpenedFile> opened;
};

// The file an engine reads: its request, with the text encoding as the scan
// settled it, the reader it is read through and its whole pages.
struct ScannedFile : ScanRequest {
  Reader* reader = nullptr;  // not owned; lives as long as the open database
  uint64_t pageCount = 0;
};

// What a scan gives back besides the catalog it fills.
struct ScanResult {
  uint64_t pageCount = 0;
  // The text encoding the scan read the file with.
  bool utf8Chosen = false;
  bool utf16Chosen = false;
  // The scan stopped at an error it could not go past.
  bool endedEarly = false;
  // The scan reported damage and went past it.
  bool reportedDamage = false;
};

}  // namespace korvel
