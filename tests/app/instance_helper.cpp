// A start of the desktop program on scripted platform services, for the
// single-instance tests:
//   instance_helper LOCK_FOLDER SETTINGS_FOLDER LOG_FOLDER [FILE]
// Prints "running" once the main window is up and then runs until killed,
// printing "opened PATH" for each file the window's file selection accepts;
// a refused start prints each message as "text|caption|icon" and exits 1; a
// start that handed FILE to the running instance prints "handed over" and
// exits 0.

#include <QApplication>
#include <cstdio>

#include "app/application.h"
#include "app/file_setting_dialog.h"
#include "app/scripted_platform.h"

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: instance_helper LOCK_FOLDER SETTINGS_FOLDER LOG_FOLDER [FILE]\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  korvel::app::ScriptedPlatform platform;
  platform.modals.script = [](QDialog& dialog) {
    auto* selection = dynamic_cast<korvel::app::CDravintFileSettingDlg*>(&dialog);
    if (selection == nullptr) return;
    selection->WaitUntilExamined();
    selection->accept();
    if (selection->result() == QDialog::Accepted) {
      std::printf("opened %s\n", selection->Chosen().inputPath.c_str());
      std::fflush(stdout);
    }
  };
  korvel::app::StartupOptions options;
  options.lockFolder = QString::fromLocal8Bit(argv[1]);
  options.settingsFolder = QString::fromLocal8Bit(argv[2]);
  options.frame.logFolder = QString::fromLocal8Bit(argv[3]);
  options.frame.showSplash = false;
  if (argc == 5) options.fileToOpen = QString::fromLocal8Bit(argv[4]);
  korvel::app::CDravintHalvorkProjApp app(platform.Services(), options);
  if (!app.InitInstance()) {
    if (app.HandedOver()) {
      std::printf("handed over\n");
      return 0;
    }
    for (const auto& m : platform.messages.shown) {
      std::printf("%s|%s|%d\n", m.text.toUtf8().constData(), m.caption.toUtf8().constData(),
                  static_cast<int>(m.icon));
    }
    std::fflush(stdout);
    return 1;
  }
  std::printf("running look=%d maximized=%d\n", app.MainFrame()->ApplicationLook(),
              app.MainFrame()->isMaximized() ? 1 : 0);
  std::fflush(stdout);
  return application.exec();
}
