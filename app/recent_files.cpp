/*
 * Reads and writes the recent-file list in the settings under one key; every read drops empty
 * entries and cuts the list to kRecentFileCount, and Add moves a path to the front without
 * duplicates.
 */
#include "app/recent_files.h"

namespace korvel::app {

QStringList RecentFiles::List() const {
  QStringList list = settings_.value(QString::fromLatin1(kRecentFilesKey)).toStringList();
  list.removeAll(QString());
  while (list.size() > kRecentFileCount) list.removeLast();
  return list;
}

void RecentFiles::Add(const QString& path) {
  if (path.isEmpty()) return;
  QStringList list = List();
  list.removeAll(path);
  list.prepend(path);
  while (list.size() > kRecentFileCount) list.removeLast();
  settings_.setValue(QString::fromLatin1(kRecentFilesKey), list);
}

void RecentFiles::Clear() { settings_.remove(QString::fromLatin1(kRecentFilesKey)); }

}  // namespace korvel::app
