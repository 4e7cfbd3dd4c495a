/*
 * Collects the page versions that the recovery overlay hides, so a later scan can look for rows in
 * them. Find makes the same choice as ApplyLogFiles: a usable write-ahead log with committed
 * frames wins. Otherwise a hot journal is tried, and failing that the log-only history is
 * returned. ForEach hands out, for one b-tree page type, first the file's overwritten pages and
 * then the log frames that were not applied. Read fetches the bytes of one such version again by
 * frame and page.
 */
#include "core/log_history.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "core/format3_layout.h"
#include "core/journal_file.h"
#include "core/reader.h"
#include "core/wal_file.h"

namespace korvel {
namespace {

bool IsFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

PageHistory::PageHistory() = default;
PageHistory::PageHistory(PageHistory&&) noexcept = default;
PageHistory& PageHistory::operator=(PageHistory&&) noexcept = default;
PageHistory::~PageHistory() = default;

// Page numbers of the database file in the stretch that the reader holds
// whole.
uint64_t WholePages(const Reader& reader, uint64_t headerPosition, uint32_t pageSize) {
  // Only whole pages count: a 10000-byte file with page 1 at 0 and 4096-byte pages holds pages 1
  // and 2.
  return reader.length > headerPosition ? (reader.length - headerPosition) / pageSize : 0;
}

PageHistory PageHistory::Find(const std::string& path, uint64_t headerPosition, uint32_t pageSize,
                              const LogChoice& choice) {
  // The log, when it can be read. Whether the overlay applied it decides,
  // as it does there, whether the journal is looked at.
  PageHistory wal;
  wal.headerPosition_ = headerPosition;
  const std::string walPath = path + kWalSuffix;
  if (choice.readWal && IsFile(walPath)) {
    WalFile log;
    if (OpenWal(walPath, log) && log.index.headerValid &&
        (pageSize == 0 || pageSize == log.index.pageSize)) {
      const WalIndex& index = log.index;
      wal.source_ = PageVersionSource::Wal;
      wal.pageSize_ = index.pageSize;
      wal.wal_ = std::move(log.reader);
      if (wal.wal_) {
        wal.frames_ = index.framesInFile;
        // Each applied page's offset is mapped to its frame number and then sorted, so
        // ForEachFrame can binary-search it.
        for (const auto& [page, at] : index.pages) wal.applied_.push_back(index.FrameOfPage(at));
        std::sort(wal.applied_.begin(), wal.applied_.end());
        wal.frameTypes_ = index.pageTypes;
      }
      // The pages the applied frames replace, and those past the size the
      // last commit gave the database.
      wal.file_ = index.committedFrames != 0 ? OpenDirectReader(path) : nullptr;
      if (wal.file_) {
        const uint64_t filePages = WholePages(*wal.file_, headerPosition, index.pageSize);
        auto applied = index.pages.begin();
        for (uint64_t page = 1; page <= filePages; ++page) {
          while (applied != index.pages.end() && applied->first < page) ++applied;
          if ((applied != index.pages.end() && applied->first == page) ||
              page > index.databasePages) {
            wal.filePages_.push_back(static_cast<uint32_t>(page));
          }
        }
      }
      // A log without committed frames is not what the overlay applied, so the journal still gets
      // its turn, with wal kept as the fallback.
      if (index.committedFrames != 0) return wal;
    }
  }
  const std::string journalPath = path + kJournalSuffix;
  if (!choice.readJournal || !IsFile(journalPath)) return wal;
  std::unique_ptr<Reader> journal = OpenDirectReader(journalPath);
  if (!journal) return wal;
  const JournalIndex index = ReadJournal(*journal, pageSize);
  // The journal's history replaces the log's; on any failure below, the log-only history is
  // returned instead.
  if (!index.hot || index.pages.empty()) return wal;
  PageHistory history;
  history.headerPosition_ = headerPosition;
  history.source_ = PageVersionSource::Journal;
  history.pageSize_ = index.pageSize;
  history.file_ = OpenDirectReader(path);
  if (!history.file_) return wal;
  const uint64_t filePages = WholePages(*history.file_, headerPosition, index.pageSize);
  for (const auto& [page, at] : index.pages) {
    // The file's current page is what the transaction wrote over the image the journal restores;
    // pages past the file's end have nothing to read.
    if (page <= filePages) history.filePages_.push_back(page);
  }
  // Pages the transaction added past the database's size before it.
  if (index.originalPages != 0) {
    // E.g. originalPages 5 and a file of 8 whole pages add pages 6 to 8.
    for (uint64_t page = uint64_t{index.originalPages} + 1; page <= filePages; ++page) {
      history.filePages_.push_back(static_cast<uint32_t>(page));
    }
  }
  return history;
}

namespace {

// The b-tree page type of a page's bytes.
uint8_t PageTypeOf(uint32_t page, const uint8_t* bytes, uint32_t size) {
  // Page 1's b-tree header follows the database header, so its type byte is found there.
  const uint32_t at = page == 1 ? format3::kDatabaseHeaderSize : 0;
  return at < size ? bytes[at] : 0;
}

}  // namespace

void PageHistory::ForEach(uint8_t pageType,
                          const std::function<void(const PageVersion&)>& each) const {
  if (file_) ForEachFilePage(pageType, each);
  if (wal_) ForEachFrame(pageType, each);
}

bool PageHistory::Read(uint64_t frame, uint32_t page, std::vector<uint8_t>& bytes) const {
  // Sized and zeroed before any check, so bytes holds pageSize zeros whenever false is returned.
  bytes.assign(pageSize_, 0);
  if (pageSize_ == 0 || page == 0) return false;
  if (frame > 0) {
    if (!wal_ || frame > frames_) return false;
    const uint64_t at = kWalHeaderSize + (frame - 1) * (kWalFrameHeaderSize + pageSize_);
    uint8_t header[kWalFrameHeaderSize];
    // The frame's first field must name the page asked for, so a frame number paired with another
    // page reads nothing.
    if (wal_->ReadAt(at, header, sizeof header) != sizeof header || format3::Be32(header) != page) {
      return false;
    }
    return wal_->ReadAt(at + kWalFrameHeaderSize, bytes.data(), bytes.size()) == bytes.size();
  }
  if (!file_) return false;
  const uint64_t at = headerPosition_ + (uint64_t{page} - 1) * pageSize_;
  return file_->ReadAt(at, bytes.data(), bytes.size()) == bytes.size();
}

void PageHistory::ForEachFrame(uint8_t pageType,
                               const std::function<void(const PageVersion&)>& each) const {
  const uint64_t frameSize = kWalFrameHeaderSize + pageSize_;
  // At least one frame per read, even when a frame is larger than the read chunk.
  const uint64_t framesPerRead = std::max<uint64_t>(1, kWalReadChunk / frameSize);
  std::vector<uint8_t> chunk(static_cast<size_t>(framesPerRead * frameSize));
  // Whether frame n may be wanted: not applied, and of the type asked for
  // or of a type the index did not read.
  auto wanted = [&](uint64_t n) {
    // Frames beyond frameTypes_ have no known type, so they are kept until their bytes are read.
    if (n <= frameTypes_.size() && frameTypes_[n - 1] != pageType) return false;
    return !std::binary_search(applied_.begin(), applied_.end(), n);
  };
  uint64_t frame = 1;
  while (frame <= frames_) {
    if (!wanted(frame)) {
      ++frame;
      continue;
    }
    // A run of frames read at once, up to the last wanted one in reach.
    uint64_t last = frame;
    // Unwanted frames between wanted ones are read along with them rather than split into separate
    // reads.
    for (uint64_t n = frame + 1; n <= frames_ && n < frame + framesPerRead; ++n) {
      if (wanted(n)) last = n;
    }
    const size_t bytes = static_cast<size_t>((last - frame + 1) * frameSize);
    const size_t got = wal_->ReadAt(kWalHeaderSize + (frame - 1) * frameSize, chunk.data(), bytes);
    // A short read at the log's end is zero-filled, which gives the missing frames page number 0
    // and skips them.
    if (got < bytes) std::memset(chunk.data() + got, 0, bytes - got);
    for (uint64_t n = frame; n <= last; ++n) {
      if (!wanted(n)) continue;
      const uint8_t* h = chunk.data() + (n - frame) * frameSize;
      const uint32_t page = format3::Be32(h);
      if (page == 0) continue;
      const uint8_t* bytesOfPage = h + kWalFrameHeaderSize;
      if (PageTypeOf(page, bytesOfPage, pageSize_) != pageType) continue;
      each(PageVersion{page, n, bytesOfPage, pageSize_});
    }
    frame = last + 1;
  }
}

void PageHistory::ForEachFilePage(uint8_t pageType,
                                  const std::function<void(const PageVersion&)>& each) const {
  std::vector<uint8_t> bytes(pageSize_);
  for (uint32_t page : filePages_) {
    const uint64_t at = headerPosition_ + (uint64_t{page} - 1) * pageSize_;
    // The type first: most pages a log replaces are of other types.
    uint8_t type = 0;
    const uint64_t typeAt = at + (page == 1 ? format3::kDatabaseHeaderSize : 0);
    // Reads one byte first and skips the page when it is of another type, without reading the
    // whole page.
    if (file_->ReadAt(typeAt, &type, 1) != 1 || type != pageType) continue;
    const size_t got = file_->ReadAt(at, bytes.data(), bytes.size());
    if (got < bytes.size()) std::memset(bytes.data() + got, 0, bytes.size() - got);
    each(PageVersion{page, 0, bytes.data(), pageSize_});
  }
}

}  // namespace korvel
