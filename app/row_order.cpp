/*
 * Keeps a sequence of int64 row numbers in an already unlinked file. Append buffers them and
 * writes each full batch of 8192, Finish writes the rest, and Read fetches a window with pread at
 * position × 8 bytes. Read only sees numbers that have been written, so building ends with Finish.
 */
#include "app/row_order.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <random>

namespace korvel::app {
namespace {

constexpr size_t kBufferRows = 8192;

// Loops because write may take fewer bytes than asked; a zero or error return stops it with false.
bool WriteAll(int fd, const void* data, size_t bytes) {
  const auto* p = static_cast<const char*>(data);
  while (bytes > 0) {
    const ssize_t n = ::write(fd, p, bytes);
    if (n <= 0) return false;
    p += n;
    bytes -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

RowOrder::RowOrder(const std::string& folder) {
  static std::atomic<unsigned> sequence{0};
  std::random_device random;
  // The process id, a process-wide counter and a random number keep names apart in a shared
  // folder; O_EXCL makes open fail rather than reuse an existing file, leaving fd_ at -1 and Ok
  // false.
  path_ = (std::filesystem::path(folder) /
           ("korvel-order-" + std::to_string(::getpid()) + "-" +
            std::to_string(sequence.fetch_add(1)) + "-" + std::to_string(random())))
              .string();
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  // Nothing else opens the file: it goes from the folder at once and
  // disappears with the descriptor, even if the program ends abruptly.
  if (fd_ >= 0) ::unlink(path_.c_str());
  buffer_.reserve(kBufferRows);
}

RowOrder::~RowOrder() {
  if (fd_ >= 0) ::close(fd_);
}

void RowOrder::Append(int64_t rowNumber) {
  buffer_.push_back(rowNumber);
  ++count_;
  // Writing every 8192 rows (64 KiB) keeps memory bounded however many rows arrive.
  if (buffer_.size() >= kBufferRows) Finish();
}

bool RowOrder::Finish() {
  if (fd_ < 0) return false;
  if (!buffer_.empty()) {
    // A failed write drops the batch and sets failed_ for good, so every later Finish returns
    // false.
    if (!WriteAll(fd_, buffer_.data(), buffer_.size() * sizeof(int64_t))) failed_ = true;
    buffer_.clear();
  }
  return !failed_;
}

std::vector<int64_t> RowOrder::Read(uint64_t first, size_t count) const {
  std::vector<int64_t> out;
  if (fd_ < 0 || first >= count_) return out;
  // For example, with count_ 100, first 95 and count 10, five numbers are read starting at byte
  // 760.
  count = static_cast<size_t>(std::min<uint64_t>(count, count_ - first));
  out.resize(count);
  const ssize_t n = ::pread(fd_, out.data(), count * sizeof(int64_t),
                            static_cast<off_t>(first * sizeof(int64_t)));
  // A short or failed pread trims out to the whole numbers actually read, or to nothing on an
  // error.
  out.resize(n > 0 ? static_cast<size_t>(n) / sizeof(int64_t) : 0);
  return out;
}

}  // namespace korvel::app
