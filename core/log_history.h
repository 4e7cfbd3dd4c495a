#pragma once
// The other versions of pages that the log files beside a database hold or
// hide, apart from the state the recovery reads through them (log_files.h):
//   - with a write-ahead log, the pages of the database file that its
//     frames replace (the state of the last checkpoint), then every frame
//     that is not the newest committed frame of its page: frames that a
//     later commit superseded, frames of a transaction that never
//     committed, and the frames of a torn or damaged tail or of an older
//     generation of the log;
//   - beside a hot rollback journal, the pages of the database file whose
//     original images the journal puts back (what the unfinished
//     transaction wrote over them), and the pages it added past the size
//     the database had before it.
// Rows that only these versions hold are rows since changed or deleted, or
// rows of a transaction that never committed. The files are only read.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/log_files.h"

namespace korvel {

class Reader;

enum class PageVersionSource { Wal, Journal };

// One version of a page: its bytes (pageSize of them; bytes the file does
// not hold read as zeros), valid during the call that hands it out.
struct PageVersion {
  uint32_t page = 0;  // the database page it is a version of
  // In the write-ahead log, its frame counted from 1; 0 for a page of the
  // database file.
  uint64_t frame = 0;
  const uint8_t* bytes = nullptr;
  uint32_t size = 0;
};

class PageHistory {
 public:
  // The versions that the log files of the database at path hold, by the
  // same choice that the overlay of the scan made: the write-ahead log's
  // when its header holds and its page size is the database's, else the
  // hot journal's. pageSize 0: the database's header does not tell.
  static PageHistory Find(const std::string& path, uint64_t headerPosition, uint32_t pageSize,
                          const LogChoice& choice);

  PageHistory();
  PageHistory(PageHistory&&) noexcept;
  PageHistory& operator=(PageHistory&&) noexcept;
  ~PageHistory();

  bool Empty() const { return filePages_.empty() && frames_ == applied_.size(); }
  PageVersionSource Source() const { return source_; }
  uint32_t PageSize() const { return pageSize_; }

  // Every version of a page of one b-tree page type (the page's first
  // byte; byte 100 for page 1): the database file's pages in page order,
  // then the log's frames in their order. The pages of other types are
  // not read, where their type is known without reading them.
  void ForEach(uint8_t pageType, const std::function<void(const PageVersion&)>& each) const;

  // The bytes of one version, as ForEach handed it out: frame > 0, the
  // page of that frame of the log; 0, the database file's page. False when
  // the files do not hold it.
  bool Read(uint64_t frame, uint32_t page, std::vector<uint8_t>& bytes) const;

 private:
  void ForEachFrame(uint8_t pageType, const std::function<void(const PageVersion&)>& each) const;
  void ForEachFilePage(uint8_t pageType, const std::function<void(const PageVersion&)>& each) const;

  PageVersionSource source_ = PageVersionSource::Wal;
  uint32_t pageSize_ = 0;
  uint64_t headerPosition_ = 0;
  // The database file, and which of its pages to read.
  std::unique_ptr<Reader> file_;
  std::vector<uint32_t> filePages_;
  // The log, its frames and those of them the overlay applied (sorted).
  std::unique_ptr<Reader> wal_;
  uint64_t frames_ = 0;
  std::vector<uint64_t> applied_;
  std::vector<uint8_t> frameTypes_;  // of the first frames, as the log's index read them
};

}  // namespace korvel
