/*
 * Reads files through read-only POSIX descriptors in three ways, which OpenReader tries in turn.
 * Reader_Buffer copies a whole file below kBufferReaderLimit into malloc'd memory.
 * Reader_MemoryMapped keeps a direct-mapped cache of kCachedBlocks blocks filled by positioned
 * reads. Reader_Disk reads the descriptor on each call. Buffer loading, cache fills, large cached
 * reads and Reader_Disk's ReadAt go through ReadChecked, which zero-fills whatever cannot be read
 * and records it in a sorted, merged, mutex-guarded list. SetPositionedRead swaps the positioned
 * read for a hook everywhere.
 */
#include "core/reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>

namespace korvel {
namespace {

// Retries an open interrupted by a signal and refuses anything but a regular file, so directories
// and devices fail here.
int OpenReadOnly(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

uint64_t FileLength(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || st.st_size < 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

// Null means plain pread. The hook is atomic, so a swap made on one thread is seen by readers on
// others.
std::atomic<PositionedRead> positionedRead{nullptr};

ssize_t PositionedReadOf(int fd, void* destination, size_t count, uint64_t offset) {
  const PositionedRead read = positionedRead.load(std::memory_order_relaxed);
  return read != nullptr ? read(fd, destination, count, static_cast<off_t>(offset))
                         : ::pread(fd, destination, count, static_cast<off_t>(offset));
}

enum class ReadEnd { Done, Error, EndOfFile };

// Reads count bytes at offset until they are all there, a read fails or
// the file ends; done tells how many arrived.
ReadEnd PreadUntil(int fd, uint64_t offset, void* destination, size_t count, size_t& done) {
  auto* out = static_cast<uint8_t*>(destination);
  done = 0;
  while (done < count) {
    const ssize_t n = PositionedReadOf(fd, out + done, count - done, offset + done);
    // A signal retries the same piece, and zero bytes means the file ended before count.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ReadEnd::Error;
    if (n == 0) return ReadEnd::EndOfFile;
    done += static_cast<size_t>(n);
  }
  return ReadEnd::Done;
}

// Reads exactly count bytes at offset unless the file ends or a read fails
// first.
size_t PreadAll(int fd, uint64_t offset, void* destination, size_t count) {
  size_t done = 0;
  PreadUntil(fd, offset, destination, count, done);
  return done;
}

size_t CopyFromMemory(const uint8_t* data, uint64_t length, uint64_t offset, void* destination,
                      size_t count) {
  if (data == nullptr || offset >= length) return 0;
  const uint64_t available = length - offset;
  const size_t n = available < count ? static_cast<size_t>(available) : count;
  std::memcpy(destination, data + offset, n);
  return n;
}

// All or nothing: fails unless count is below the length and fits between position and the end,
// and on failure position is unchanged.
bool MemoryRead(const uint8_t* data, uint64_t length, uint64_t& position, void* destination,
                uint32_t count) {
  if (data == nullptr || count >= length) return false;
  if (position > length || length - position < count) return false;
  std::memcpy(destination, data + position, count);
  position += count;
  return true;
}

bool MemorySeek(const uint8_t* data, uint64_t length, uint64_t& position, uint64_t offset) {
  if (data == nullptr || offset >= length) return false;
  position = offset;
  return true;
}

}  // namespace

// The base's defaults do nothing: Read, Seek and Open succeed, and ReadAt gives zero bytes.
Reader::~Reader() = default;
bool Reader::Read(void*, uint32_t) { return true; }
bool Reader::Seek(uint64_t, uint32_t) { return true; }
bool Reader::Open(const std::string&, uint32_t) { return true; }
uint64_t Reader::GetPosition() { return position; }
void Reader::Close() {}
size_t Reader::ReadAt(uint64_t, void*, size_t) { return 0; }

// Returns the hook it replaced, so a caller can put it back.
PositionedRead SetPositionedRead(PositionedRead read) { return positionedRead.exchange(read); }

std::vector<UnreadableRange> Reader::Unreadable() const {
  std::lock_guard<std::mutex> lock(unreadableMutex_);
  return unreadable_;
}

// Keeps unreadable_ sorted, with no overlapping or touching ranges. Example: given [0, 10) and
// [20, 30), noting 15 bytes at 8 inserts [8, 23) between them, folds it into [0, 23), then
// swallows [20, 30), leaving [0, 30).
void Reader::NoteUnreadable(uint64_t offset, uint64_t count) {
  if (count == 0) return;
  std::lock_guard<std::mutex> lock(unreadableMutex_);
  const uint64_t end = offset + count;
  // Insert in order, then join with the neighbours it touches or covers.
  auto it = std::lower_bound(unreadable_.begin(), unreadable_.end(), offset,
                             [](const UnreadableRange& r, uint64_t at) { return r.offset < at; });
  it = unreadable_.insert(it, {offset, count});
  if (it != unreadable_.begin()) {
    auto before = std::prev(it);
    if (before->offset + before->length >= offset) {
      before->length = std::max(before->offset + before->length, end) - before->offset;
      it = std::prev(unreadable_.erase(it));
    }
  }
  auto next = std::next(it);
  while (next != unreadable_.end() && next->offset <= it->offset + it->length) {
    it->length = std::max(it->offset + it->length, next->offset + next->length) - it->offset;
    next = unreadable_.erase(next);
  }
}

// Always returns count with the destination fully written, so callers never see a short read. A
// failed or short whole read is retried from the first missing byte up to the next multiple of
// kUnreadableUnit, then unit by unit, with the last unit ending at offset + count.
size_t Reader::ReadChecked(int fd, uint64_t offset, uint8_t* destination, size_t count) {
  size_t done = 0;
  if (fd >= 0 && PreadUntil(fd, offset, destination, count, done) == ReadEnd::Done) return count;
  // Something failed: the rest is tried again sector by sector, so that only
  // the sectors that cannot be read are lost. Where the file now ends,
  // nothing after it can be read.
  uint64_t at = offset + done;
  const uint64_t end = offset + count;
  while (at < end) {
    const uint64_t unitEnd = std::min(end, (at / kUnreadableUnit + 1) * kUnreadableUnit);
    const size_t want = static_cast<size_t>(unitEnd - at);
    uint8_t* out = destination + (at - offset);
    size_t got = 0;
    // Without a descriptor, the whole rest counts as past the end.
    const ReadEnd result = fd >= 0 ? PreadUntil(fd, at, out, want, got) : ReadEnd::EndOfFile;
    if (result != ReadEnd::Done) {
      // An end of file loses everything up to offset + count at once. An error loses only the rest
      // of this unit, and reading goes on with the next.
      const uint64_t lostEnd = result == ReadEnd::EndOfFile ? end : unitEnd;
      std::memset(out + got, 0, static_cast<size_t>(lostEnd - at - got));
      NoteUnreadable(at + got, lostEnd - at - got);
      at = lostEnd;
      continue;
    }
    at = unitEnd;
  }
  return count;
}

// --- Reader_Buffer ---

Reader_Buffer::~Reader_Buffer() = default;

// Fails for an empty file, a file at or above kBufferReaderLimit, or a failed allocation, which
// sends OpenReader to the next kind. Unreadable sectors do not fail it: they become zeros noted in
// the unreadable list.
bool Reader_Buffer::Open(const std::string& filePath, uint32_t) {
  const int fd = OpenReadOnly(filePath);
  if (fd < 0) return false;
  position = 0;
  length = FileLength(fd);
  path = filePath;
  bool ok = false;
  if (length != 0 && length < kBufferReaderLimit) {
    data_.reset(static_cast<uint8_t*>(std::malloc(static_cast<size_t>(length))));
    if (data_) {
      ReadChecked(fd, 0, data_.get(), static_cast<size_t>(length));
      ok = true;
    }
  }
  ::close(fd);
  return ok;
}

// Enlarges the buffer but leaves length unchanged, and the bytes past it stay uninitialised until
// the caller fills them. Asking for no more than length succeeds and does nothing.
bool Reader_Buffer::Grow(uint64_t newLength) {
  if (!data_ || newLength > SIZE_MAX) return false;
  if (newLength <= length) return true;
  void* grown = std::realloc(data_.get(), static_cast<size_t>(newLength));
  if (grown == nullptr) return false;
  (void)data_.release();  // realloc freed or kept it
  data_.reset(static_cast<uint8_t*>(grown));
  return true;
}

bool Reader_Buffer::Read(void* destination, uint32_t count) {
  return MemoryRead(data_.get(), length, position, destination, count);
}

bool Reader_Buffer::Seek(uint64_t offset, uint32_t) {
  return MemorySeek(data_.get(), length, position, offset);
}

size_t Reader_Buffer::ReadAt(uint64_t offset, void* destination, size_t count) {
  return CopyFromMemory(data_.get(), length, offset, destination, count);
}

// --- Reader_MemoryMapped ---

Reader_MemoryMapped::~Reader_MemoryMapped() {
  if (fd_ >= 0) ::close(fd_);
}

bool Reader_MemoryMapped::Open(const std::string& filePath, uint32_t) {
  fd_ = OpenReadOnly(filePath);
  if (fd_ < 0) return false;
  position = 0;
  path = filePath;
  length = FileLength(fd_);
  // An empty file gets no cache and so fails to open.
  cache_.reset(length == 0 ? nullptr : new (std::nothrow) uint8_t[kCacheBlock * kCachedBlocks]);
  if (!cache_) {
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  std::fill(std::begin(cachedIndex_), std::end(cachedIndex_), UINT64_MAX);
  return true;
}

// Direct-mapped: block i lives in slot i mod kCachedBlocks, so two blocks sharing a slot evict
// each other on alternate reads. The file's last block is read only up to length, and the rest of
// its slot keeps old bytes, which ReadAt never copies because it clamps to length.
const uint8_t* Reader_MemoryMapped::Block(uint64_t index) {
  const size_t slot = static_cast<size_t>(index % kCachedBlocks);
  uint8_t* block = cache_.get() + slot * kCacheBlock;
  if (cachedIndex_[slot] != index) {
    const uint64_t start = index * kCacheBlock;
    const size_t count = static_cast<size_t>(std::min<uint64_t>(kCacheBlock, length - start));
    ReadChecked(fd_, start, block, count);
    cachedIndex_[slot] = index;
  }
  return block;
}

size_t Reader_MemoryMapped::ReadAt(uint64_t offset, void* destination, size_t count) {
  if (fd_ < 0 || offset >= length) return 0;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(count, length - offset));
  auto* out = static_cast<uint8_t*>(destination);
  // Reads of half a block or more skip the cache and go straight to the file.
  if (n >= kCacheBlock / 2) return ReadChecked(fd_, offset, out, n);
  for (size_t done = 0; done < n;) {
    const uint64_t at = offset + done;
    const uint64_t index = at / kCacheBlock;
    const size_t inBlock = static_cast<size_t>(at - index * kCacheBlock);
    const size_t take = std::min(n - done, kCacheBlock - inBlock);
    std::memcpy(out + done, Block(index) + inBlock, take);
    done += take;
  }
  return n;
}

bool Reader_MemoryMapped::Read(void* destination, uint32_t count) {
  if (fd_ < 0 || count >= length) return false;
  if (position > length || length - position < count) return false;
  ReadAt(position, destination, count);
  position += count;
  return true;
}

bool Reader_MemoryMapped::Seek(uint64_t offset, uint32_t) {
  if (fd_ < 0 || offset >= length) return false;
  position = offset;
  return true;
}

// --- Reader_Disk ---

Reader_Disk::~Reader_Disk() { Close(); }

bool Reader_Disk::Open(const std::string& filePath, uint32_t) {
  fd_ = OpenReadOnly(filePath);
  if (fd_ < 0) return false;
  position = 0;
  path = filePath;
  length = FileLength(fd_);
  // Checks that the path still names a file; Read and Seek repeat this check on each call.
  if (!FileStillThere()) {
    Close();
    return false;
  }
  return true;
}

bool Reader_Disk::FileStillThere() const {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool Reader_Disk::Read(void* destination, uint32_t count) {
  if (fd_ < 0 || !FileStillThere()) return false;
  // Near the end of the file fewer bytes arrive; the rest of the destination
  // keeps what it held.
  const size_t n = PreadAll(fd_, position, destination, count);
  // Reports success even when no byte arrived. It does not go through ReadChecked, so it notes
  // nothing unreadable, and position moves only by what arrived.
  position += n;
  return true;
}

// The offset is not checked against length.
bool Reader_Disk::Seek(uint64_t offset, uint32_t) {
  if (fd_ < 0 || !FileStillThere()) return false;
  position = offset;
  return true;
}

void Reader_Disk::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

size_t Reader_Disk::ReadAt(uint64_t offset, void* destination, size_t count) {
  if (fd_ < 0 || offset >= length) return 0;
  const uint64_t available = length - offset;
  return ReadChecked(fd_, offset, static_cast<uint8_t*>(destination),
                     available < count ? static_cast<size_t>(available) : count);
}

// --- the cascade ---

std::unique_ptr<Reader> OpenReader(const std::string& path) {
  {
    // Tries the buffered, cached and direct readers in that order and returns the first that
    // opens, or null when all fail.
    auto reader = std::unique_ptr<Reader>(new (std::nothrow) Reader_Buffer());
    if (reader && reader->Open(path, 0)) return reader;
  }
  {
    auto reader = std::unique_ptr<Reader>(new (std::nothrow) Reader_MemoryMapped());
    if (reader && reader->Open(path, 0)) return reader;
  }
  {
    auto reader = std::unique_ptr<Reader>(new (std::nothrow) Reader_Disk());
    if (reader && reader->Open(path, 0)) return reader;
  }
  return nullptr;
}

// Always the direct reader, without the buffering or the cache.
std::unique_ptr<Reader> OpenDirectReader(const std::string& path) {
  auto reader = std::unique_ptr<Reader>(new (std::nothrow) Reader_Disk());
  if (reader && reader->Open(path, 0)) return reader;
  return nullptr;
}

}  // namespace korvel
