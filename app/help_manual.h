#pragma once
// The user's manual, manual.html, installed with the program: beside the
// program's binary (also in the build folder), under the installation's
// share/doc/korvel-lumquist, or where this build installs it.

#include <QString>
#include <QStringList>

namespace korvel::app {

inline constexpr char kManualFileName[] = "manual.html";

// The folders searched, in order.
QStringList ManualFolders();
// The first manual.html in folders, or an empty string.
QString FindManual(const QStringList& folders);

}  // namespace korvel::app
