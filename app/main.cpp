// korvel-lumquist: the desktop program. korvel-lumquist [FILE] opens FILE
// at once (in the window already running for the user, if there is one).
// The window takes the desktop's own style and colours; Qt's -style option
// (korvel-lumquist -style fusion) picks another look.

#include <QApplication>

#include "app/application.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral("korvel-lumquist"));
  // The one argument: a database file to open.
  korvel::app::StartupOptions options;
  const QStringList arguments = QApplication::arguments().mid(1);
  for (const QString& argument : arguments) {
    if (!argument.startsWith(QLatin1Char('-'))) {
      options.fileToOpen = argument;
      break;
    }
  }
  korvel::app::DesktopPlatform platform;
  korvel::app::CDravintHalvorkProjApp app(platform.Services(), options);
  if (!app.InitInstance()) return app.HandedOver() ? 0 : 1;
  return application.exec();
}
