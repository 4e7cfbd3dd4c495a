#include "core/wal_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "core/format3_layout.h"
#include "core/reader.h"

namespace korvel {
namespace {

using format3::Be32;
using format3::IsPageSize;

inline uint32_t Le32(const uint8_t* p) {
  return (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

}  // namespace

void WalChecksum(const uint8_t* data, size_t size, bool bigEndian, uint32_t& s0, uint32_t& s1) {
  uint32_t a = s0;
  uint32_t b = s1;
  if (bigEndian) {
    for (size_t i = 0; i + 8 <= size; i += 8) {
      a += Be32(data + i) + b;
      b += Be32(data + i + 4) + a;
    }
  } else {
    for (size_t i = 0; i + 8 <= size; i += 8) {
      a += Le32(data + i) + b;
      b += Le32(data + i + 4) + a;
    }
  }
  s0 = a;
  s1 = b;
}

WalIndex ReadWal(Reader& wal) {
  WalIndex index;
  uint8_t header[kWalHeaderSize];
  if (wal.length < kWalHeaderSize || wal.ReadAt(0, header, sizeof header) != sizeof header) {
    return index;
  }
  const uint32_t magic = Be32(header);
  if ((magic & ~1u) != kWalMagic || Be32(header + 4) != kWalFormatVersion) return index;
  index.bigEndianChecksums = (magic & 1u) != 0;
  index.pageSize = Be32(header + 8);
  if (!IsPageSize(index.pageSize)) return index;
  uint32_t s0 = 0;
  uint32_t s1 = 0;
  WalChecksum(header, 24, index.bigEndianChecksums, s0, s1);
  if (s0 != Be32(header + 24) || s1 != Be32(header + 28)) return index;
  index.headerValid = true;
  index.salt1 = Be32(header + 16);
  index.salt2 = Be32(header + 20);

  const uint64_t frameSize = kWalFrameHeaderSize + index.pageSize;
  index.framesInFile = (wal.length - kWalHeaderSize) / frameSize;
  // The frames are read many at a time: one read of about kWalReadChunk bytes.
  const uint64_t framesPerRead = std::max<uint64_t>(1, kWalReadChunk / frameSize);
  std::vector<uint8_t> chunk(static_cast<size_t>(framesPerRead * frameSize));
  // (page, frame) of every committed frame; the newest of each page wins.
  std::vector<std::pair<uint32_t, uint64_t>> written;
  size_t writtenCommitted = 0;
  bool ended = false;
  for (uint64_t first = 1; first <= index.framesInFile && !ended; first += framesPerRead) {
    const uint64_t count = std::min(framesPerRead, index.framesInFile - first + 1);
    const size_t bytes = static_cast<size_t>(count * frameSize);
    if (wal.ReadAt(index.FrameOffset(first), chunk.data(), bytes) != bytes) break;
    for (uint64_t k = 0; k < count; ++k) {
      const uint64_t n = first + k;
      const uint8_t* h = chunk.data() + k * frameSize;
      const uint32_t page = Be32(h);
      if (page == 0 || Be32(h + 8) != index.salt1 || Be32(h + 12) != index.salt2) {
        ended = true;
        break;
      }
      WalChecksum(h, 8, index.bigEndianChecksums, s0, s1);
      WalChecksum(h + kWalFrameHeaderSize, index.pageSize, index.bigEndianChecksums, s0, s1);
      if (s0 != Be32(h + 16) || s1 != Be32(h + 20)) {
        ended = true;
        break;
      }
      index.validFrames = n;
      index.pageTypes.push_back(
          h[kWalFrameHeaderSize + (page == 1 ? format3::kDatabaseHeaderSize : 0)]);
      written.emplace_back(page, n);
      const uint32_t commitSize = Be32(h + 4);
      if (commitSize != 0) {
        index.committedFrames = n;
        ++index.commits;
        index.databasePages = commitSize;
        writtenCommitted = written.size();
      }
    }
  }
  written.resize(writtenCommitted);
  // By page, the newest frame last; keep that one.
  std::stable_sort(written.begin(), written.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < written.size(); ++i) {
    if (i + 1 < written.size() && written[i + 1].first == written[i].first) continue;
    index.pages.emplace_back(written[i].first,
                             index.FrameOffset(written[i].second) + kWalFrameHeaderSize);
  }
  return index;
}

bool OpenWal(const std::string& path, WalFile& out) {
  struct Remembered {
    std::mutex mutex;
    std::string path;
    off_t size = -1;
    struct timespec modified = {};
    WalIndex index;
  };
  static Remembered last;
  // The log is read once from end to end for its checksums, then its
  // applied frames once each, in the order of their pages: it is not held
  // in memory, and no more than a frame is read for one.
  out.reader = OpenDirectReader(path);
  if (!out.reader) return false;
  struct stat st;
  const bool known = ::stat(path.c_str(), &st) == 0;
  {
    std::lock_guard<std::mutex> lock(last.mutex);
    if (known && last.path == path && last.size == st.st_size &&
        last.modified.tv_sec == st.st_mtim.tv_sec && last.modified.tv_nsec == st.st_mtim.tv_nsec &&
        static_cast<uint64_t>(st.st_size) == out.reader->length) {
      out.index = last.index;
      return true;
    }
  }
  out.index = ReadWal(*out.reader);
  if (known) {
    std::lock_guard<std::mutex> lock(last.mutex);
    last.path = path;
    last.size = st.st_size;
    last.modified = st.st_mtim;
    last.index = out.index;
  }
  return true;
}

}  // namespace korvel
