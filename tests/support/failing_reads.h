#pragma once
// Failing media for tests: while a FailingReads lives, every positioned read
// a reader makes fails with EIO when it touches one of the chosen stretches
// (as a disk fails a read that covers a bad sector), and the file at
// shrinkPath, when set, is cut to shrinkTo bytes just before the first read
// of all (a file that shrinks while it is open).

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "core/reader.h"

namespace korvel::testing {

class FailingReads {
 public:
  struct Stretch {
    uint64_t offset;
    uint64_t length;
  };

  explicit FailingReads(std::vector<Stretch> failing, std::string shrinkPath = {},
                        uint64_t shrinkTo = 0) {
    State() = {std::move(failing), std::move(shrinkPath), shrinkTo, 0};
    previous_ = SetPositionedRead(&FailingPread);
  }
  ~FailingReads() {
    SetPositionedRead(previous_);
    State() = {};
  }
  FailingReads(const FailingReads&) = delete;
  FailingReads& operator=(const FailingReads&) = delete;

  // Reads that failed so far.
  static uint64_t Failures() { return State().failures; }

 private:
  struct Faults {
    std::vector<Stretch> failing;
    std::string shrinkPath;
    uint64_t shrinkTo = 0;
    uint64_t failures = 0;
  };
  static Faults& State() {
    static Faults faults;
    return faults;
  }
  static ssize_t FailingPread(int fd, void* destination, size_t count, off_t offset) {
    Faults& f = State();
    if (!f.shrinkPath.empty()) {
      if (::truncate(f.shrinkPath.c_str(), static_cast<off_t>(f.shrinkTo)) != 0) return -1;
      f.shrinkPath.clear();
    }
    const uint64_t begin = static_cast<uint64_t>(offset);
    for (const Stretch& s : f.failing) {
      if (begin < s.offset + s.length && s.offset < begin + count) {
        ++f.failures;
        errno = EIO;
        return -1;
      }
    }
    return ::pread(fd, destination, count, offset);
  }
  PositionedRead previous_ = nullptr;
};

}  // namespace korvel::testing
