#pragma once
// File readers: every byte taken from the damaged file goes through one of
// them. Three strategies share one interface; OpenReader picks the first that
// works for a file:
//   Reader_Buffer        the whole file in memory (files under 150000000 bytes)
//   Reader_MemoryMapped  larger files, read in blocks through a small cache
//   Reader_Disk          positioned reads from the open file (the fallback)
// The damaged file is opened read-only and never written.
//
// Failing media: a read error (a bad sector) or a file that ends before the
// length taken when it was opened (it shrank while open) never ends the
// process. The bytes that cannot be read read as zeros, in whole sectors of
// kUnreadableUnit bytes, and the reader lists them (Unreadable()); the
// recovery counts the pages they fall in as damaged and goes on.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace korvel {

inline constexpr uint64_t kBufferReaderLimit = 150000000;
// The unit in which a failed read is tried again and listed: the smallest
// page and sector.
inline constexpr uint64_t kUnreadableUnit = 512;

// Bytes of the file that could not be read, at offset.
struct UnreadableRange {
  uint64_t offset = 0;
  uint64_t length = 0;
  bool operator==(const UnreadableRange&) const = default;
};

// The positioned read every reader makes of its file (::pread). Tests put
// read errors and short reads in between; returns the one it replaces.
// Null restores ::pread.
using PositionedRead = ssize_t (*)(int fd, void* destination, size_t count, off_t offset);
PositionedRead SetPositionedRead(PositionedRead read);

class Reader {
 public:
  virtual ~Reader();
  // Copies count bytes from the position into destination and advances the
  // position. Memory readers refuse (false, nothing copied) when count is not
  // smaller than the length or the range runs past the end of the data.
  virtual bool Read(void* destination, uint32_t count);
  virtual bool Seek(uint64_t offset, uint32_t origin);
  virtual bool Open(const std::string& path, uint32_t openFlags);
  virtual uint64_t GetPosition();
  virtual void Close();

  // Copies up to count bytes at offset into destination without moving the
  // position; returns how many bytes lay inside the file. Never reads past
  // the end of the file.
  virtual size_t ReadAt(uint64_t offset, void* destination, size_t count);
  // The whole file in memory (buffer reader), or null.
  virtual const uint8_t* Bytes() const { return nullptr; }

  // The stretches that could not be read so far, in file order, adjacent
  // ones joined. The buffer reader knows them all once open; the others
  // find them as they read.
  virtual std::vector<UnreadableRange> Unreadable() const;

  uint64_t position = 0;
  uint64_t length = 0;
  std::string path;

 protected:
  // Reads [offset, offset + count) of the file, which lie below length:
  // what cannot be read is zeroed and listed. Returns count.
  size_t ReadChecked(int fd, uint64_t offset, uint8_t* destination, size_t count);
  void NoteUnreadable(uint64_t offset, uint64_t count);

 private:
  mutable std::mutex unreadableMutex_;
  std::vector<UnreadableRange> unreadable_;
};

// Bytes held with malloc, so that their holder may grow them in place.
struct FreeBytes {
  void operator()(uint8_t* bytes) const noexcept { std::free(bytes); }
};
using HeldBytes = std::unique_ptr<uint8_t[], FreeBytes>;

class Reader_Buffer final : public Reader {
 public:
  ~Reader_Buffer() override;
  bool Read(void* destination, uint32_t count) override;
  bool Seek(uint64_t offset, uint32_t origin) override;
  bool Open(const std::string& path, uint32_t openFlags) override;
  size_t ReadAt(uint64_t offset, void* destination, size_t count) override;
  const uint8_t* Bytes() const override { return data_.get(); }
  // Room for bytes up to newLength (the bytes past length are not set);
  // false, with nothing changed, when memory is short. length stays.
  bool Grow(uint64_t newLength);
  // Hands the bytes over (the reader then holds none).
  HeldBytes ReleaseBytes() { return std::move(data_); }

 private:
  HeldBytes data_;
};

// Files too large to buffer. A mapping of the file would kill the process
// (SIGBUS) at the first touch of a sector that cannot be read or of a page
// the file no longer has, so the file is read with positioned reads instead:
// small reads (page headers, cell pointers, varints) come out of a cache of
// kCachedBlocks aligned blocks of kCacheBlock bytes, larger ones (whole
// pages) go to the file directly. The file's pages stay in the system's
// file cache; this process keeps only the small cache.
inline constexpr size_t kCacheBlock = 16u << 10;
inline constexpr size_t kCachedBlocks = 16;

class Reader_MemoryMapped final : public Reader {
 public:
  ~Reader_MemoryMapped() override;
  bool Read(void* destination, uint32_t count) override;
  bool Seek(uint64_t offset, uint32_t origin) override;
  bool Open(const std::string& path, uint32_t openFlags) override;
  size_t ReadAt(uint64_t offset, void* destination, size_t count) override;

 private:
  const uint8_t* Block(uint64_t index);
  int fd_ = -1;
  std::unique_ptr<uint8_t[]> cache_;
  uint64_t cachedIndex_[kCachedBlocks];
};

class Reader_Disk final : public Reader {
 public:
  ~Reader_Disk() override;
  bool Read(void* destination, uint32_t count) override;
  bool Seek(uint64_t offset, uint32_t origin) override;
  bool Open(const std::string& path, uint32_t openFlags) override;
  void Close() override;
  size_t ReadAt(uint64_t offset, void* destination, size_t count) override;

 private:
  bool FileStillThere() const;
  int fd_ = -1;
};

// Buffer, then mapping, then disk; none when the file cannot be opened.
std::unique_ptr<Reader> OpenReader(const std::string& path);
// Positioned reads straight from the file, without the mapping's cache of
// blocks: for a file read in pieces of a page or more, in no order, that
// need not be held in memory whole (a log whose frames are read once).
std::unique_ptr<Reader> OpenDirectReader(const std::string& path);

}  // namespace korvel
