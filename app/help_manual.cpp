/*
 * Lists the folders a manual may be in; the first folder holding manual.html as a file wins.
 */
#include "app/help_manual.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace korvel::app {

QStringList ManualFolders() {
  const QString binary = QCoreApplication::applicationDirPath();
  // Relative to the binary: /opt/k/bin gives /opt/k/bin/../share/doc/korvel-lumquist.
  QStringList folders{binary,
                      QDir(binary).filePath(QStringLiteral("../share/doc/korvel-lumquist"))};
#ifdef KORVEL_INSTALLED_DOCDIR
  folders << QStringLiteral(KORVEL_INSTALLED_DOCDIR);
#endif
  return folders;
}

QString FindManual(const QStringList& folders) {
  for (const QString& folder : folders) {
    const QFileInfo manual(QDir(folder).filePath(QString::fromLatin1(kManualFileName)));
    // The canonical path resolves the "..".
    if (manual.isFile()) return manual.canonicalFilePath();
  }
  return QString();
}

}  // namespace korvel::app
