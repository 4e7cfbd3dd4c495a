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

// Positioned reads: the versions are read once, a piece at a time, so the
// file is never held in memory whole.
std::unique_ptr<Reader> OpenForReading(const std::string& path) {
  auto reader = std::make_unique<Reader_Disk>();
  if (!reader->Open(path, 0)) return nullptr;
  return reader;
}

}  // namespace

PageHistory::PageHistory() = default;
PageHistory::PageHistory(PageHistory&&) noexcept = default;
PageHistory& PageHistory::operator=(PageHistory&&) noexcept = default;
PageHistory::~PageHistory() = default;

// Page numbers of the database file in the stretch that the reader holds
// whole.
uint64_t WholePages(const Reader& reader, uint64_t headerPosition, uint32_t pageSize) {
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
    WalIndex index;
    if (IndexOfWal(walPath, index) && index.headerValid &&
        (pageSize == 0 || pageSize == index.pageSize)) {
      wal.source_ = PageVersionSource::Wal;
      wal.pageSize_ = index.pageSize;
      wal.wal_ = OpenForReading(walPath);
      if (wal.wal_) {
        wal.frames_ = index.framesInFile;
        for (const auto& [page, at] : index.pages) wal.applied_.push_back(index.FrameOfPage(at));
        std::sort(wal.applied_.begin(), wal.applied_.end());
      }
      // The pages the applied frames replace, and those past the size the
      // last commit gave the database.
      wal.file_ = index.committedFrames != 0 ? OpenForReading(path) : nullptr;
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
      if (index.committedFrames != 0) return wal;
    }
  }
  const std::string journalPath = path + kJournalSuffix;
  if (!choice.readJournal || !IsFile(journalPath)) return wal;
  std::unique_ptr<Reader> journal = OpenForReading(journalPath);
  if (!journal) return wal;
  const JournalIndex index = ReadJournal(*journal, pageSize);
  if (!index.hot || index.pages.empty()) return wal;
  PageHistory history;
  history.headerPosition_ = headerPosition;
  history.source_ = PageVersionSource::Journal;
  history.pageSize_ = index.pageSize;
  history.file_ = OpenForReading(path);
  if (!history.file_) return wal;
  const uint64_t filePages = WholePages(*history.file_, headerPosition, index.pageSize);
  for (const auto& [page, at] : index.pages) {
    if (page <= filePages) history.filePages_.push_back(page);
  }
  // Pages the transaction added past the database's size before it.
  if (index.originalPages != 0) {
    for (uint64_t page = uint64_t{index.originalPages} + 1; page <= filePages; ++page) {
      history.filePages_.push_back(static_cast<uint32_t>(page));
    }
  }
  return history;
}

void PageHistory::ForEach(const std::function<void(const PageVersion&)>& each) const {
  if (file_) ForEachFilePage(each);
  if (wal_) ForEachFrame(each);
}

void PageHistory::ForEachFrame(const std::function<void(const PageVersion&)>& each) const {
  const uint64_t frameSize = kWalFrameHeaderSize + pageSize_;
  const uint64_t framesPerRead = std::max<uint64_t>(1, kWalReadChunk / frameSize);
  std::vector<uint8_t> chunk(static_cast<size_t>(framesPerRead * frameSize));
  auto applied = applied_.begin();
  for (uint64_t first = 1; first <= frames_; first += framesPerRead) {
    const uint64_t count = std::min(framesPerRead, frames_ - first + 1);
    const size_t bytes = static_cast<size_t>(count * frameSize);
    const size_t got = wal_->ReadAt(kWalHeaderSize + (first - 1) * frameSize, chunk.data(), bytes);
    if (got < bytes) std::memset(chunk.data() + got, 0, bytes - got);
    for (uint64_t k = 0; k < count; ++k) {
      const uint64_t frame = first + k;
      while (applied != applied_.end() && *applied < frame) ++applied;
      if (applied != applied_.end() && *applied == frame) continue;
      const uint8_t* h = chunk.data() + k * frameSize;
      const uint32_t page = format3::Be32(h);
      if (page == 0) continue;
      each(PageVersion{page, frame, h + kWalFrameHeaderSize, pageSize_});
    }
  }
}

void PageHistory::ForEachFilePage(const std::function<void(const PageVersion&)>& each) const {
  std::vector<uint8_t> bytes(pageSize_);
  for (uint32_t page : filePages_) {
    const uint64_t at = headerPosition_ + (uint64_t{page} - 1) * pageSize_;
    const size_t got = file_->ReadAt(at, bytes.data(), bytes.size());
    if (got < bytes.size()) std::memset(bytes.data() + got, 0, bytes.size() - got);
    each(PageVersion{page, 0, bytes.data(), pageSize_});
  }
}

}  // namespace korvel
