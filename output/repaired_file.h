#pragma once
// The file a save writes. The repaired database is built in a temporary file
// beside its target and takes the target's place only once it is complete,
// so an existing repaired database stays untouched until then, and a save
// that dies leaves nothing but the temporary file, which the next save
// removes.
//
//   target                     the repaired database, e.g. Repaired_shop.db
//   target + kPartialSuffix    the database while the save writes it

#include <string>

namespace korvel::repaired {

inline constexpr char kPartialSuffix[] = ".partial";

class RepairedFile {
 public:
  explicit RepairedFile(std::string target) : target_(std::move(target)) {}

  const std::string& target() const { return target_; }
  std::string partial() const { return target_ + kPartialSuffix; }

  // Removes what an interrupted earlier save left: the temporary file and
  // any journal beside it. False, with the reason, when one of them stays.
  bool RemoveLeftovers(std::string& error) const;

  // Puts the complete temporary file in the target's place: flushes it to
  // the disk, removes journals of an earlier database of the target's name
  // (they must never be played back into the new one), renames it over the
  // target and flushes the folder. False, with the reason, when the target
  // was left as it was.
  bool Replace(std::string& error) const;

  // Removes the temporary file of a save that cannot be completed.
  void Discard() const;

 private:
  std::string target_;
};

}  // namespace korvel::repaired
