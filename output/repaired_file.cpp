/*
 * Handles the temporary file beside the target. RemoveLeftovers deletes it and its journal files
 * before a save. Replace flushes it, deletes the target's journals, renames it over the target and
 * flushes the folder. Discard runs RemoveLeftovers and ignores its errors.
 */
#include "output/repaired_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace korvel::repaired {

namespace {

namespace fs = std::filesystem;

// Journal files the library may keep beside a database.
constexpr const char* kJournalSuffixes[] = {"-journal", "-wal", "-shm"};

// Flushes a file or a folder to the disk.
bool Flush(const std::string& path, bool folder, std::string& error) {
  // A folder is opened read-only, since fsync needs a descriptor but nothing is written there.
  const int fd = ::open(path.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_RDWR) | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  bool ok = ::fsync(fd) == 0;
  // Some file systems cannot flush a folder; the rename is still done.
  if (!ok && folder && (errno == EINVAL || errno == EROFS)) ok = true;
  if (!ok) error = std::strerror(errno);
  ::close(fd);
  return ok;
}

bool Remove(const std::string& path, std::string& error) {
  std::error_code ec;
  // With an error code, removing a file that does not exist reports no error, so missing leftovers
  // count as removed.
  fs::remove(path, ec);
  if (ec) {
    error = path + ": " + ec.message();
    return false;
  }
  return true;
}

}  // namespace

bool RepairedFile::RemoveLeftovers(std::string& error) const {
  const std::string temporary = partial();
  if (!Remove(temporary, error)) return false;
  for (const char* suffix : kJournalSuffixes) {
    if (!Remove(temporary + suffix, error)) return false;
  }
  return true;
}

bool RepairedFile::Replace(std::string& error) const {
  const std::string temporary = partial();
  // The data must be on the disk before the target's name points to it.
  if (!Flush(temporary, false, error)) return false;
  for (const char* suffix : kJournalSuffixes) {
    if (!Remove(target_ + suffix, error)) return false;
  }
  std::error_code ec;
  fs::rename(temporary, target_, ec);
  if (ec) {
    error = ec.message();
    return false;
  }
  fs::path folder = fs::path(target_).parent_path();
  // A bare file name has an empty parent path; "." then names the current folder.
  if (folder.empty()) folder = ".";
  std::string ignored;
  Flush(folder.string(), true, ignored);  // the file is in place whether or not this holds
  return true;
}

void RepairedFile::Discard() const {
  std::string ignored;
  RemoveLeftovers(ignored);
}

}  // namespace korvel::repaired
