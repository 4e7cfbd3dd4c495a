#pragma once
// The files opened last, newest first, kept in the program's settings
// section under "RecentFiles" so that they outlive the program.

#include <QSettings>
#include <QStringList>

namespace korvel::app {

inline constexpr int kRecentFileCount = 8;
inline constexpr char kRecentFilesKey[] = "RecentFiles";

class RecentFiles {
 public:
  explicit RecentFiles(QSettings& settings) : settings_(settings) {}
  QStringList List() const;
  // Puts the path first; an older entry of the same path goes, and the
  // oldest beyond kRecentFileCount.
  void Add(const QString& path);
  void Clear();

 private:
  QSettings& settings_;
};

}  // namespace korvel::app
