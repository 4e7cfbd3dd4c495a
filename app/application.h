#pragma once
// The application object and start-up: the single-instance guard, the
// settings section, the main window (maximised at the first start, else
// where it was left) and the file given on the command line.
//
// One instance runs per user: the guard holds an exclusive lock (flock) on
// the file "{KorvelQuenmarkV1.0_EXE_RUNNING1}" in the user's runtime folder
// (XDG_RUNTIME_DIR; without one, a folder of the user's own in the
// temporary folder). The file is the user's alone; the lock goes with the
// process, also when the process is killed. Other users start their own
// instance. A second start with a file name hands the file to the running
// window, which opens it (instance_channel.h), and ends; without a file, or
// when the hand-over fails, it shows "Another instance of application is
// already running" and ends without a window.
//
// Settings live in the section "KorvelDaltropFullv22.0" (the organisation
// name of QSettings; the application name is the product title); the main
// window keeps "ApplicationLook" there.

#include <QString>
#include <memory>

#include "app/main_frame.h"
#include "app/platform_services.h"

namespace korvel::app {

inline constexpr char kInstanceLockName[] = "{KorvelQuenmarkV1.0_EXE_RUNNING1}";
inline constexpr char kSettingsSection[] = "KorvelDaltropFullv22.0";
inline constexpr char kAnotherInstanceMessage[] =
    "Another instance of application is already running";

// The user's runtime folder, where the lock and the hand-over socket live.
QString UserRuntimeFolder();

// The per-user lock; held from construction until destruction or the end of
// the process.
class InstanceGuard {
 public:
  explicit InstanceGuard(const QString& folder);
  ~InstanceGuard();
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;

  // Another process (or another guard of this process) holds the lock.
  bool AlreadyRunning() const { return alreadyRunning_; }
  // Whether this guard holds the lock. A lock file that cannot be opened at
  // all leaves the program free to start without the guard.
  bool Held() const { return fd_ >= 0 && !alreadyRunning_; }
  QString Path() const { return path_; }

 private:
  QString path_;
  int fd_ = -1;
  bool alreadyRunning_ = false;
};

class InstanceServer;

struct StartupOptions {
  QString lockFolder;      // empty: UserRuntimeFolder()
  QString fileToOpen;      // from the command line; empty: none
  QString settingsFolder;  // empty: the user's configuration folder
  MainFrameOptions frame;  // handed to the main window
};

class CDravintHalvorkProjApp {
 public:
  // Takes the instance lock at once, before any window exists.
  explicit CDravintHalvorkProjApp(PlatformServices services, StartupOptions options = {});
  ~CDravintHalvorkProjApp();

  // Sets up the settings section and, unless another instance runs, creates
  // the main window and shows it maximised. false: the program ends.
  bool InitInstance();

  CMainFrame* MainFrame() const { return frame_.get(); }
  const InstanceGuard& Guard() const { return guard_; }
  // This start handed its file to the running instance (and ends quietly).
  bool HandedOver() const { return handedOver_; }

 private:
  PlatformServices services_;
  StartupOptions options_;
  QString lockFolder_;
  InstanceGuard guard_;
  std::unique_ptr<CMainFrame> frame_;
  std::unique_ptr<InstanceServer> server_;
  bool handedOver_ = false;
};

}  // namespace korvel::app
