#pragma once
// Finds a database header anywhere in a file and settles the format version,
// the text encoding and the page size, as the file selection does before a
// scan. Only reads the file.
//
// Format-3 header fields used (offsets from the header position, big-endian):
//   0  15  "SQLite format 3" (letter case ignored)
//   16  2  page size; the value 1 stands for 65536
//   59  1  low byte of the text encoding: 1 UTF-8, 2 UTF-16le, 3 UTF-16be
// Format 2.1: "** This file contains an SQLite 2.1 database **" (47 bytes),
// 1024-byte pages, UTF-8 text.
// When neither header is found, the pages themselves may still show a
// format-3 database that starts at position 0 (core/rebuilt_header.h).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/log_files.h"
#include "core/opened_file.h"

namespace korvel {

class Reader;
struct ScanRequest;

inline constexpr char kFormat3Magic[] = "SQLite format 3";
inline constexpr size_t kFormat3MagicLength = 15;
inline constexpr char kFormat2Magic[] = "** This file contains an SQLite 2.1 database **";
inline constexpr size_t kFormat2MagicLength = 47;
inline constexpr uint64_t kFormat3MinimumLength = 512;
inline constexpr uint64_t kFormat2MinimumLength = 1024;
inline constexpr uint64_t kFormat2PageSize = 1024;

inline constexpr uint64_t kNotFound = UINT64_MAX;

// How a caller follows and stops a long header search (a file of many
// gigabytes is searched byte by byte). Both are optional. The search runs on
// the caller's thread; progress is told after each block of kSearchBlock
// bytes, and the stop request is read as often.
struct SearchControl {
  // Bytes searched so far and the bytes the whole detection may search (the
  // format-3 pass and the format-2.1 pass each count the file once).
  std::function<void(uint64_t done, uint64_t total)> progress;
  // Set from any thread to end the search early.
  const std::atomic<bool>* stop = nullptr;
  // Keep the opened file in the result, for a scan that follows at once.
  bool keepOpened = false;

  bool StopRequested() const { return stop != nullptr && stop->load(std::memory_order_relaxed); }
};

inline constexpr size_t kSearchBlock = 4 << 20;

// Position of the first case-insensitive match of needle that starts in
// [first, last], or kNotFound (also when the search was stopped). Reads the
// file in blocks; progress is told as progressBase + the bytes searched.
uint64_t FindHeaderPosition(Reader& reader, std::string_view needle, uint64_t first, uint64_t last,
                            const SearchControl& control = {}, uint64_t progressBase = 0);

struct DetectionResult {
  int version = 0;           // 0 not detected, 1 format 2.1, 2 format 3
  uint64_t startOffset = 0;  // header position + 1; 0 when no header was found
  uint64_t pageSize = 0;     // 0 when no version was detected
  uint64_t pageCount = 0;    // file length / page size
  bool utf8Chosen = false;
  bool utf16Chosen = false;
  uint8_t encodingByte = 0;  // header byte 59 of a format-3 file, or the rebuilt header's
  // No header was found: page size and encoding were taken from the pages.
  bool headerRebuilt = false;
  uint64_t fileLength = 0;
  bool readerOpened = false;
  // The search was stopped before it ended: nothing was detected and nothing
  // is to be said.
  bool stopped = false;
  // The messages to show, in order, each with the product caption and an
  // information icon.
  std::vector<std::u16string> messages;
  // Said after a detection that succeeded (the rebuilt header); empty else.
  std::u16string notice;
  // The WAL or journal beside the file: which were to be read, what was
  // found and applied. Everything above describes the file with them.
  LogChoice logChoice;
  LogSummary logs;
  // The file as it was read, when the search control asked to keep it.
  std::shared_ptr<OpenedFile> opened;

  uint64_t HeaderPosition() const { return startOffset == 0 ? 0 : startOffset - 1; }
};

// The header search alone: version, start offset and its messages.
int DetectVersion(Reader& reader, DetectionResult& result, const SearchControl& control = {});

// Everything the file selection settles for the file at path, read with its
// WAL or hot journal applied unless the choice leaves them out.
DetectionResult DetectDatabaseFile(const std::string& path, const SearchControl& control = {},
                                   const LogChoice& logChoice = {});

// Copies what the scan needs of a detection into the settings.
void ApplyDetection(const DetectionResult& detected, ScanRequest& request);

}  // namespace korvel
