#include "core/database_detection.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/engine_host.h"
#include "core/format3_layout.h"
#include "core/reader.h"
#include "core/rebuilt_header.h"

namespace korvel {
namespace {

inline unsigned char Lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

bool MatchesAt(const uint8_t* data, std::string_view needle) {
  for (size_t i = 0; i < needle.size(); ++i) {
    if (Lower(data[i]) != Lower(static_cast<unsigned char>(needle[i]))) return false;
  }
  return true;
}

// The first byte of the needle that letter case cannot change: candidates
// are found with memchr on it.
size_t AnchorIndex(std::string_view needle) {
  for (size_t i = 0; i < needle.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(needle[i]);
    if (Lower(c) == c && !(c >= 'a' && c <= 'z')) return i;
  }
  return needle.size();
}

// Searches data[0, size) for needle starting at positions [0, lastStart].
// Returns the offset or kNotFound.
uint64_t SearchBlock(const uint8_t* data, size_t size, std::string_view needle, size_t anchor,
                     size_t lastStart) {
  if (size < needle.size()) return kNotFound;
  lastStart = std::min(lastStart, size - needle.size());
  if (anchor == needle.size()) {  // all letters: plain scan
    for (size_t p = 0; p <= lastStart; ++p) {
      if (MatchesAt(data + p, needle)) return p;
    }
    return kNotFound;
  }
  const uint8_t anchorByte = static_cast<uint8_t>(needle[anchor]);
  const uint8_t* cursor = data + anchor;
  const uint8_t* end = data + lastStart + anchor + 1;
  while (cursor < end) {
    const void* hit = std::memchr(cursor, anchorByte, static_cast<size_t>(end - cursor));
    if (hit == nullptr) break;
    const auto* h = static_cast<const uint8_t*>(hit);
    const size_t start = static_cast<size_t>(h - data) - anchor;
    if (MatchesAt(data + start, needle)) return start;
    cursor = h + 1;
  }
  return kNotFound;
}

}  // namespace

uint64_t FindHeaderPosition(Reader& reader, std::string_view needle, uint64_t first, uint64_t last,
                            const SearchControl& control, uint64_t progressBase) {
  if (needle.empty() || last < first || reader.length < needle.size()) return kNotFound;
  last = std::min<uint64_t>(last, reader.length - needle.size());
  if (last < first) return kNotFound;
  const size_t anchor = AnchorIndex(needle);
  const uint64_t total = 2 * reader.length;
  const uint8_t* bytes = reader.Bytes();
  std::vector<uint8_t> block(bytes ? 0 : kSearchBlock + needle.size());

  // Each round searches the starts [start, start + kSearchBlock) that are
  // not past last, with the needle's bytes after the last of them.
  for (uint64_t start = first; start <= last;) {
    if (control.StopRequested()) return kNotFound;
    if (control.progress) control.progress(progressBase + start, total);
    const uint64_t starts = std::min<uint64_t>(kSearchBlock, last - start + 1);
    const size_t want =
        static_cast<size_t>(std::min<uint64_t>(starts - 1 + needle.size(), reader.length - start));
    const uint8_t* data;
    size_t got;
    if (bytes) {
      data = bytes + start;
      got = want;
    } else {
      got = reader.ReadAt(start, block.data(), want);
      data = block.data();
    }
    if (got < needle.size()) break;
    const uint64_t lastHere = std::min<uint64_t>(starts - 1, got - needle.size());
    const uint64_t found = SearchBlock(data, got, needle, anchor, static_cast<size_t>(lastHere));
    if (found != kNotFound) return start + found;
    start += lastHere + 1;
  }
  return kNotFound;
}

namespace {

// The database is taken to start at position 0 with the page size and the
// encoding its pages show.
bool TakeRebuiltHeader(Reader& reader, DetectionResult& result) {
  const std::optional<RebuiltHeader> rebuilt = RebuildHeader(reader);
  if (!rebuilt) return false;
  result.startOffset = 1;
  result.headerRebuilt = true;
  result.pageSize = rebuilt->pageSize;
  result.encodingByte = rebuilt->textEncoding;
  result.notice = HeaderRebuiltNotice(rebuilt->pageSize, rebuilt->textEncoding);
  return true;
}

}  // namespace

int DetectVersion(Reader& reader, DetectionResult& result, const SearchControl& control) {
  const uint64_t length = reader.length;
  result.fileLength = length;
  result.startOffset = 0;
  if (length < kFormat3MinimumLength) {
    result.messages.push_back(u"File Format not supported, please select file again");
    return 0;
  }
  // Format 3: the positions 0 to L - 513 (at least position 0).
  const uint64_t last3 = length > kFormat3MinimumLength ? length - kFormat3MinimumLength - 1 : 0;
  const uint64_t at3 =
      FindHeaderPosition(reader, {kFormat3Magic, kFormat3MagicLength}, 0, last3, control);
  if (control.StopRequested()) {
    result.stopped = true;
    return 0;
  }
  if (at3 != kNotFound) {
    result.startOffset = at3 + 1;
    return 2;
  }
  // Format 2.1: the positions 0 to L - 1024.
  if (length < kFormat2MinimumLength) {
    if (TakeRebuiltHeader(reader, result)) return 2;
    result.messages.push_back(u"File Format not supported, please select file again");
    return 0;
  }
  const uint64_t at2 = FindHeaderPosition(reader, {kFormat2Magic, kFormat2MagicLength}, 0,
                                          length - kFormat2MinimumLength, control, length);
  if (control.StopRequested()) {
    result.stopped = true;
    return 0;
  }
  if (at2 == kNotFound) {
    if (TakeRebuiltHeader(reader, result)) return 2;
    result.messages.push_back(u"The Database content is not in its appropriate form");
    return 0;
  }
  result.startOffset = at2 + 1;
  return 1;
}

namespace {

using format3::IsPageSize;

// The page size the database's own header (or rebuilt header) gives, 0
// when it gives none that can be.
uint32_t HeaderPageSize(Reader& reader, const DetectionResult& result) {
  if (result.version != 2) return 0;
  if (result.headerRebuilt) return static_cast<uint32_t>(result.pageSize);
  uint8_t header[format3::kDatabaseHeaderSize] = {};
  reader.ReadAt(result.HeaderPosition(), header, sizeof header);
  const uint32_t size = format3::PageSizeField(header);
  return IsPageSize(size) ? size : 0;
}

}  // namespace

DetectionResult DetectDatabaseFile(const std::string& path, const SearchControl& control,
                                   const LogChoice& logChoice) {
  DetectionResult result;
  result.logChoice = logChoice;
  std::unique_ptr<Reader> reader = OpenReader(path);
  if (!reader) {
    result.messages.push_back(u"The database file is used by other process.");
    return result;
  }
  result.readerOpened = true;
  result.version = DetectVersion(*reader, result, control);
  if (result.stopped) return result;
  std::shared_ptr<OpenedFile> opened;
  if (result.version != 1) {
    // A format-3 database (or none found): its WAL or hot journal, if any,
    // is applied, and the file is looked at again as the library would see
    // it (the WAL may hold page 1 with a header the file lost).
    const uint64_t headerPosition = result.version == 2 ? result.HeaderPosition() : 0;
    const uint32_t pageSize = HeaderPageSize(*reader, result);
    LogSummary logs;
    reader = ApplyLogFiles(std::move(reader), path, headerPosition, pageSize, logChoice, logs);
    if (logs.walApplied || logs.journalApplied) {
      result = DetectionResult{};
      result.readerOpened = true;
      result.logChoice = logChoice;
      result.version = DetectVersion(*reader, result, control);
      if (result.stopped) return result;
    }
    result.logs = logs;
    if (control.keepOpened) {
      opened = std::make_shared<OpenedFile>();
      opened->logsConsidered = true;
      opened->headerPosition = headerPosition;
      opened->pageSize = pageSize;
      opened->logChoice = logChoice;
      opened->logs = logs;
    }
  }
  if (result.version == 0) {
    result.messages.push_back(u"Version cannot be detected.Please select the version to continue");
    return result;
  }
  if (result.version == 1) {
    result.utf8Chosen = true;
    result.pageSize = kFormat2PageSize;
  } else {
    if (!result.headerRebuilt) {
      uint8_t header[format3::kDatabaseHeaderSize] = {};
      reader->ReadAt(result.HeaderPosition(), header, sizeof header);
      result.pageSize = format3::PageSizeField(header);
      result.encodingByte = format3::TextEncodingField(header);
      // A header damaged in its page size: the WAL's frames tell it.
      if (result.logs.walApplied && !IsPageSize(result.pageSize)) {
        result.pageSize = result.logs.walPageSize;
      }
    }
    if (result.encodingByte == 1) result.utf8Chosen = true;
    if (result.encodingByte == 2) result.utf16Chosen = true;
  }
  result.pageCount = result.pageSize == 0 ? 0 : result.fileLength / result.pageSize;
  if (control.keepOpened) {
    if (!opened) opened = std::make_shared<OpenedFile>();  // format 2.1: the file as it is
    opened->path = path;
    opened->reader = std::move(reader);
    result.opened = std::move(opened);
  }
  return result;
}

void ApplyDetection(const DetectionResult& detected, ScanRequest& settings) {
  settings.version = detected.version;
  settings.headerPosition = detected.HeaderPosition();
  settings.pageSize = detected.pageSize;
  settings.utf8Chosen = detected.utf8Chosen;
  settings.utf16Chosen = detected.utf16Chosen;
  settings.headerRebuilt = detected.headerRebuilt;
  settings.rebuiltTextEncoding = detected.headerRebuilt ? detected.encodingByte : 0;
  settings.logChoice = detected.logChoice;
  settings.opened = detected.opened;
}

}  // namespace korvel
