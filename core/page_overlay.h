#pragma once
// A database file seen with some of its pages replaced: by the newest
// committed frames of its write-ahead log, or by the original images of a
// hot rollback journal. Every reader of pages (the walk, the page census,
// the carvers, the header detection) reads through it and sees the same
// pages.
//
// Page n (counted from 1) of a database whose header lies at position p
// spans [p + (n - 1) x page size, p + n x page size) of the file, whatever
// bytes come before p: a log's frame for page n covers exactly that
// stretch, also for a database behind a prefix of other bytes. The file
// then ends where the database ends by its new size in pages; the bytes
// before p stay as they are.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/reader.h"

namespace korvel {

class PageOverlayReader final : public Reader {
 public:
  // pages: (page number, offset of the page's bytes in source), by page
  // number. newLength: the length the database file takes with them.
  PageOverlayReader(std::unique_ptr<Reader> base, std::unique_ptr<Reader> source,
                    uint64_t headerPosition, uint32_t pageSize, uint64_t newLength,
                    std::vector<std::pair<uint32_t, uint64_t>> pages);
  ~PageOverlayReader() override;

  bool Read(void* destination, uint32_t count) override;
  bool Seek(uint64_t offset, uint32_t origin) override;
  bool Open(const std::string& path, uint32_t openFlags) override;
  size_t ReadAt(uint64_t offset, void* destination, size_t count) override;
  const uint8_t* Bytes() const override { return image_.get(); }
  std::vector<UnreadableRange> Unreadable() const override;

 private:
  // The offset in source of the page's bytes, or UINT64_MAX.
  uint64_t SourceOffset(uint64_t page) const;
  size_t ReadPiece(uint64_t offset, uint8_t* out, size_t count);
  void Materialize();

  std::unique_ptr<Reader> base_;
  std::unique_ptr<Reader> source_;
  uint64_t headerPosition_;
  uint32_t pageSize_;
  std::vector<std::pair<uint32_t, uint64_t>> pages_;
  // The whole file with the pages applied, when the file was buffered.
  HeldBytes image_;
};

}  // namespace korvel
