/*
 * Presents a base reader's file with chosen pages replaced by bytes from a source reader, at the
 * length the database takes afterwards. When the base is a Reader_Buffer holding bytes,
 * Materialize takes its buffer, grows and patches it once, and every read becomes a copy.
 * Otherwise ReadAt splits each request into pieces that end at page or header boundaries and fills
 * each one from source, from base, or with zeros. SourceOffset, Materialize and Unreadable rely on
 * pages_ being sorted by page number.
 */
#include "core/page_overlay.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace korvel {

PageOverlayReader::PageOverlayReader(std::unique_ptr<Reader> base, std::unique_ptr<Reader> source,
                                     uint64_t headerPosition, uint32_t pageSize, uint64_t newLength,
                                     std::vector<std::pair<uint32_t, uint64_t>> pages)
    : base_(std::move(base)),
      source_(std::move(source)),
      headerPosition_(headerPosition),
      pageSize_(pageSize),
      pages_(std::move(pages)) {
  path = base_->path;
  length = newLength;
  position = 0;
  Materialize();
}

PageOverlayReader::~PageOverlayReader() = default;

bool PageOverlayReader::Open(const std::string&, uint32_t) { return true; }

void PageOverlayReader::Materialize() {
  auto* buffered = dynamic_cast<Reader_Buffer*>(base_.get());
  if (buffered == nullptr || buffered->Bytes() == nullptr || length == 0) return;
  const uint64_t baseLength = buffered->length;
  // The file's bytes, grown where they lie when the log made the database
  // longer, and patched where they lie.
  if (length > baseLength && !buffered->Grow(length)) return;
  // Only reached when any needed Grow succeeded; otherwise the base keeps its buffer, and the
  // reader stays piecewise with source kept.
  HeldBytes image = buffered->ReleaseBytes();
  if (length > baseLength) {
    // Past the old end, the bytes no page covers read as zeros.
    uint64_t zeroFrom = baseLength;
    // Example: header 0, page size 1024, old length 4096, new length 8192, pages 6 and 8. Zeros go
    // to [4096, 5120) and [6144, 7168), and nothing is left after page 8 ends at 8192.
    for (const auto& [page, from] : pages_) {
      const uint64_t start = headerPosition_ + (uint64_t{page} - 1) * pageSize_;
      if (start >= length) break;
      const uint64_t end = std::min<uint64_t>(start + pageSize_, length);
      if (end <= zeroFrom) continue;
      if (start > zeroFrom) std::memset(image.get() + zeroFrom, 0, start - zeroFrom);
      zeroFrom = end;
    }
    if (zeroFrom < length) std::memset(image.get() + zeroFrom, 0, length - zeroFrom);
  }
  for (const auto& [page, from] : pages_) {
    const uint64_t start = headerPosition_ + (uint64_t{page} - 1) * pageSize_;
    if (start >= length) continue;
    // A page that crosses the new length gets only its first part, and a short read from source is
    // padded with zeros.
    const size_t count = static_cast<size_t>(std::min<uint64_t>(pageSize_, length - start));
    const size_t got = source_->ReadAt(from, image.get() + start, count);
    if (got < count) std::memset(image.get() + start + got, 0, count - got);
  }
  image_ = std::move(image);
  source_.reset();  // every page it held is in the image now
}

uint64_t PageOverlayReader::SourceOffset(uint64_t page) const {
  auto it = std::lower_bound(pages_.begin(), pages_.end(), page,
                             [](const auto& p, uint64_t n) { return p.first < n; });
  return it != pages_.end() && it->first == page ? it->second : UINT64_MAX;
}

// Serves one piece and returns its size, not the bytes read. The piece stops at the header
// position or at its page's end, and any shortfall is zeros. Example: header 100, page size 1024;
// offset 1200 lies 1100 bytes into the database, on page 2 and 76 bytes in, so at most 948 bytes
// are taken.
size_t PageOverlayReader::ReadPiece(uint64_t offset, uint8_t* out, size_t count) {
  uint64_t from = UINT64_MAX;
  size_t take = count;
  if (offset >= headerPosition_) {
    const uint64_t inDatabase = offset - headerPosition_;
    const uint64_t page = inDatabase / pageSize_ + 1;
    const uint64_t inPage = inDatabase % pageSize_;
    take = static_cast<size_t>(std::min<uint64_t>(count, pageSize_ - inPage));
    const uint64_t at = SourceOffset(page);
    if (at != UINT64_MAX) from = at + inPage;
  } else {
    take = static_cast<size_t>(std::min<uint64_t>(count, headerPosition_ - offset));
  }
  size_t got = 0;
  if (from != UINT64_MAX) {
    got = source_->ReadAt(from, out, take);
  } else if (offset < base_->length) {
    got = base_->ReadAt(offset, out, take);
  }
  if (got < take) std::memset(out + got, 0, take - got);
  return take;
}

size_t PageOverlayReader::ReadAt(uint64_t offset, void* destination, size_t count) {
  if (offset >= length) return 0;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(count, length - offset));
  auto* out = static_cast<uint8_t*>(destination);
  if (image_) {
    std::memcpy(out, image_.get() + offset, n);
    return n;
  }
  for (size_t done = 0; done < n;) done += ReadPiece(offset + done, out + done, n - done);
  return n;
}

bool PageOverlayReader::Read(void* destination, uint32_t count) {
  if (count >= length || position > length || length - position < count) return false;
  ReadAt(position, destination, count);
  position += count;
  return true;
}

// The origin is ignored: offset counts from the file's start and must lie inside it.
bool PageOverlayReader::Seek(uint64_t offset, uint32_t) {
  if (offset >= length) return false;
  position = offset;
  return true;
}

std::vector<UnreadableRange> PageOverlayReader::Unreadable() const {
  // The base file's stretches, less the pages the overlay serves.
  std::vector<UnreadableRange> out;
  for (const UnreadableRange& r : base_->Unreadable()) {
    uint64_t at = r.offset;
    const uint64_t end = std::min(r.offset + r.length, length);
    while (at < end) {
      if (at < headerPosition_) {
        const uint64_t stop = std::min(end, headerPosition_);
        out.push_back({at, stop - at});
        at = stop;
        continue;
      }
      const uint64_t page = (at - headerPosition_) / pageSize_ + 1;
      // The next covered page at or after this one.
      auto it = std::lower_bound(pages_.begin(), pages_.end(), page,
                                 [](const auto& p, uint64_t n) { return p.first < n; });
      const uint64_t coveredStart =
          it == pages_.end() ? UINT64_MAX : headerPosition_ + (uint64_t{it->first} - 1) * pageSize_;
      // The page found lies at or after this one. If it starts at or before at, it is this page,
      // and the scan jumps to its end. Otherwise the gap up to it stays unreadable, joined to the
      // previous range when the two touch.
      if (coveredStart <= at) {
        at = coveredStart + pageSize_;
        continue;
      }
      const uint64_t stop = std::min(end, coveredStart);
      if (!out.empty() && out.back().offset + out.back().length == at) {
        out.back().length += stop - at;
      } else {
        out.push_back({at, stop - at});
      }
      at = stop;
    }
  }
  return out;
}

}  // namespace korvel
