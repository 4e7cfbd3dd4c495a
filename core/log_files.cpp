/*
 * Decides which log file beside a database to read through, and wraps the database reader in a
 * PageOverlayReader that serves the log's pages in place of the file's. ApplyLogFiles tries the
 * write-ahead log first and falls back to the journal only when the log was absent, unwanted or
 * unusable. Each attempt records in LogSummary what it found or why it declined, and Lines turns
 * that summary into text. The apply helpers take the base reader by reference and move it into the
 * overlay only on success, so a failed attempt leaves it for the next one or for the caller.
 */
#include "core/log_files.h"

#include <sys/stat.h>

#include <algorithm>

#include "core/journal_file.h"
#include "core/page_overlay.h"
#include "core/text_codec.h"
#include "core/wal_file.h"

namespace korvel {
namespace {

bool IsFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Decimal text of n as UTF-16, for the summary lines.
std::u16string Number(uint64_t n) { return Utf8ToUtf16(std::to_string(n)); }

// The singular word is used only for exactly 1, e.g. "1 page" but "0 pages".
std::u16string Counted(uint64_t n, const char16_t* one, const char16_t* many) {
  return Number(n) + u" " + (n == 1 ? one : many);
}

// The length of the file whose database, from headerPosition, has pages
// pages; never more than the pages that exist anywhere can fill.
uint64_t LengthFor(uint64_t headerPosition, uint32_t pageSize, uint64_t pages, uint64_t baseLength,
                   const std::vector<std::pair<uint32_t, uint64_t>>& overlay) {
  // overlay is taken as sorted by page number, so its last entry is the highest page it supplies.
  const uint64_t highest = overlay.empty() ? 0 : overlay.back().first;
  const uint64_t basePages =
      baseLength > headerPosition ? (baseLength - headerPosition + pageSize - 1) / pageSize : 0;
  // E.g. header at 0, 4096-byte pages, 10 pages asked, a 20000-byte base (5 pages) and an overlay
  // up to page 7 give 7 pages and length 28672.
  pages = std::min(pages, std::max(highest, basePages));
  return headerPosition + pages * pageSize;
}

std::unique_ptr<Reader> ApplyWal(std::unique_ptr<Reader>& base, const std::string& walPath,
                                 uint64_t headerPosition, uint32_t pageSize, LogSummary& summary) {
  WalFile file;
  if (!OpenWal(walPath, file)) {
    summary.walNotUsed = u"it cannot be opened";
    return nullptr;
  }
  std::unique_ptr<Reader> wal = std::move(file.reader);
  WalIndex& index = file.index;
  summary.walPageSize = index.pageSize;
  summary.walFramesInFile = index.framesInFile;
  summary.walValidFrames = index.validFrames;
  if (!index.headerValid) {
    // A zero-length file is reported apart from one whose header does not check out.
    summary.walNotUsed = wal->length == 0 ? u"it is empty" : u"its header is damaged";
    return nullptr;
  }
  // pageSize 0 means the database header gave none, and the WAL's own page size is then accepted.
  if (pageSize != 0 && pageSize != index.pageSize) {
    summary.walNotUsed =
        u"its page size " + Number(index.pageSize) + u" is not the database's " + Number(pageSize);
    return nullptr;
  }
  // Frames without a commit would change nothing the library reads, so the log is not applied.
  if (index.committedFrames == 0) {
    summary.walNotUsed = u"it holds no committed transaction";
    return nullptr;
  }
  summary.walApplied = true;
  summary.walFramesApplied = index.committedFrames;
  summary.walCommits = index.commits;
  summary.walPages = index.pages.size();
  summary.walDatabasePages = index.databasePages;
  const uint64_t length =
      LengthFor(headerPosition, index.pageSize, index.databasePages, base->length, index.pages);
  return std::make_unique<PageOverlayReader>(std::move(base), std::move(wal), headerPosition,
                                             index.pageSize, length, std::move(index.pages));
}

std::unique_ptr<Reader> ApplyJournal(std::unique_ptr<Reader>& base, const std::string& journalPath,
                                     uint64_t headerPosition, uint32_t pageSize,
                                     LogSummary& summary) {
  std::unique_ptr<Reader> journal = OpenReader(journalPath);
  if (!journal) {
    summary.journalNotUsed = u"it cannot be opened";
    return nullptr;
  }
  JournalIndex index = ReadJournal(*journal, pageSize);
  summary.journalFirstBadRecord = index.firstBadRecord;
  if (!index.hot || index.pages.empty()) {
    summary.journalNotUsed = u"it holds no unfinished transaction";
    return nullptr;
  }
  summary.journalApplied = true;
  summary.journalPages = index.pages.size();
  // When the journal header records no original size, the base file's length is kept as it is.
  const uint64_t length = index.originalPages == 0
                              ? base->length
                              : LengthFor(headerPosition, index.pageSize, index.originalPages,
                                          base->length, index.pages);
  return std::make_unique<PageOverlayReader>(std::move(base), std::move(journal), headerPosition,
                                             index.pageSize, length, std::move(index.pages));
}

}  // namespace

std::vector<std::u16string> LogSummary::Lines() const {
  std::vector<std::u16string> lines;
  if (walFound) {
    if (walApplied) {
      lines.push_back(u"Write-ahead log: " + Counted(walFramesApplied, u"frame", u"frames") +
                      u" applied, " + Counted(walCommits, u"commit", u"commits") + u", " +
                      Counted(walPages, u"page", u"pages") + u"; the database has " +
                      Counted(walDatabasePages, u"page", u"pages"));
    } else {
      lines.push_back(u"Write-ahead log found but not applied: " + walNotUsed);
    }
    // Valid frames after the last commit were read but not applied.
    if (walApplied && walValidFrames > walFramesApplied) {
      lines.push_back(u"Write-ahead log: frames " + Number(walFramesApplied + 1) + u" to " +
                      Number(walValidFrames) + u" left out (no commit follows them)");
    }
    // Frames past the valid ones exist in the file; the walPageSize check keeps this line out when
    // the WAL's index gave no page size.
    if (walPageSize != 0 && walValidFrames < walFramesInFile) {
      lines.push_back(u"Write-ahead log: frames " + Number(walValidFrames + 1) + u" to " +
                      Number(walFramesInFile) + u" left out (frame " + Number(walValidFrames + 1) +
                      u" is torn, damaged or of an older log)");
    }
  }
  if (journalFound) {
    if (journalApplied) {
      lines.push_back(u"Rollback journal: the original images of " +
                      Counted(journalPages, u"page", u"pages") +
                      u" applied (a transaction was left unfinished)");
    } else {
      lines.push_back(u"Rollback journal found but not applied: " + journalNotUsed);
    }
    if (journalApplied && journalFirstBadRecord != 0) {
      lines.push_back(u"Rollback journal: records from " + Number(journalFirstBadRecord) +
                      u" on left out (torn or damaged)");
    }
  }
  return lines;
}

std::unique_ptr<Reader> ApplyLogFiles(std::unique_ptr<Reader> base, const std::string& path,
                                      uint64_t headerPosition, uint32_t pageSize,
                                      const LogChoice& choice, LogSummary& summary) {
  // Cleared first so nothing of an earlier call remains, even when base is null.
  summary = {};
  if (!base) return base;
  const std::string walPath = path + kWalSuffix;
  const std::string journalPath = path + kJournalSuffix;
  summary.walFound = IsFile(walPath);
  summary.journalFound = IsFile(journalPath);
  if (summary.walFound) {
    if (!choice.readWal) {
      summary.walNotUsed = u"left unread as asked";
    } else if (std::unique_ptr<Reader> overlay =
                   ApplyWal(base, walPath, headerPosition, pageSize, summary)) {
      // Once the log is applied the journal is not read at all, and the reason is recorded for the
      // summary.
      if (summary.journalFound) summary.journalNotUsed = u"the write-ahead log was applied";
      return overlay;
    }
  }
  if (summary.journalFound) {
    if (!choice.readJournal) {
      summary.journalNotUsed = u"left unread as asked";
    } else if (std::unique_ptr<Reader> overlay =
                   ApplyJournal(base, journalPath, headerPosition, pageSize, summary)) {
      return overlay;
    }
  }
  return base;
}

std::unique_ptr<Reader> OpenDatabaseReader(const std::string& path, uint64_t headerPosition,
                                           uint32_t pageSize, const LogChoice& choice,
                                           LogSummary& summary) {
  // A null reader from OpenReader passes through ApplyLogFiles unchanged, so the result is null
  // and the summary stays cleared.
  return ApplyLogFiles(OpenReader(path), path, headerPosition, pageSize, choice, summary);
}

}  // namespace korvel
