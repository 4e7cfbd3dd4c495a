/*
 * Handles start-up. UserRuntimeFolder picks where the lock lives, and InstanceGuard takes an
 * exclusive flock on a file there. InitInstance then either hands the command-line file to the
 * instance already running, or builds the main window and listens for later hand-overs. The guard
 * is a member built in the application's constructor, so the lock is taken before InitInstance
 * runs.
 */
#include "app/application.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <cerrno>

#include "app/instance_channel.h"
#include "core/app_title.h"

namespace korvel::app {
namespace {

// Opens the lock file without following links. An existing file is opened
// as it is, and creating is only tried when there is none, and exclusively.
// Reading is enough for flock when writing is refused.
int OpenLockFile(const QByteArray& path) {
  // O_NOFOLLOW makes open fail when a link stands in the lock file's place, and the function then
  // gives up. Up to four rounds cover a file created or removed by another start between the plain
  // open and the exclusive create.
  constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW;
  for (int attempt = 0; attempt < 4; ++attempt) {
    int fd = ::open(path.constData(), O_RDWR | kFlags);
    if (fd < 0 && errno == EACCES) fd = ::open(path.constData(), O_RDONLY | kFlags);
    if (fd >= 0) return fd;
    if (errno != ENOENT) return -1;
    fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | kFlags, 0600);
    if (fd >= 0) return fd;
    if (errno != EEXIST) return -1;
    // Another start created it in between: open that one.
  }
  return -1;
}

}  // namespace

QString UserRuntimeFolder() {
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (!runtime.isEmpty()) return runtime;
  // No runtime folder: one of the user's own, private, in the temporary folder.
  const QString folder =
      QDir::temp().filePath(QStringLiteral("korvel-lumquist-%1").arg(::getuid()));
  ::mkdir(QFile::encodeName(folder).constData(), 0700);
  return folder;
}

InstanceGuard::InstanceGuard(const QString& folder)
    : path_(QDir(folder).filePath(QString::fromLatin1(kInstanceLockName))) {
  fd_ = OpenLockFile(QFile::encodeName(path_));
  if (fd_ < 0) return;
  // flock is retried when a signal interrupts it. EWOULDBLOCK means another holder has the lock;
  // any other error drops the descriptor, so Held() is false.
  int rc;
  do {
    rc = ::flock(fd_, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) alreadyRunning_ = (errno == EWOULDBLOCK);
  if (rc != 0 && !alreadyRunning_) {
    // Locking is not possible there: run without the guard.
    ::close(fd_);
    fd_ = -1;
  }
}

InstanceGuard::~InstanceGuard() {
  if (fd_ >= 0) ::close(fd_);  // releases the lock
}

// options_ is declared before lockFolder_, and lockFolder_ before guard_, so each initialiser
// reads a member that is already set; the moved-from options parameter is never read again.
CDravintHalvorkProjApp::CDravintHalvorkProjApp(PlatformServices services, StartupOptions options)
    : services_(services),
      options_(std::move(options)),
      lockFolder_(options_.lockFolder.isEmpty() ? UserRuntimeFolder() : options_.lockFolder),
      guard_(lockFolder_) {}

CDravintHalvorkProjApp::~CDravintHalvorkProjApp() = default;

bool CDravintHalvorkProjApp::InitInstance() {
  // The settings section.
  QCoreApplication::setOrganizationName(QString::fromLatin1(kSettingsSection));
  QCoreApplication::setApplicationName(QString::fromUtf16(kAppTitle));
  QCoreApplication::setApplicationVersion(QString::fromLatin1(kAppVersion));
  // Both formats point at the given folder, so every user-scope QSettings in this process, of
  // either format, reads and writes there.
  if (!options_.settingsFolder.isEmpty()) {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, options_.settingsFolder);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, options_.settingsFolder);
  }

  const QString socketPath = InstanceSocketPath(lockFolder_);
  // When a file is given and the hand-over succeeds, this start ends quietly; in every other case
  // it tells the user and ends.
  if (guard_.AlreadyRunning()) {
    if (!options_.fileToOpen.isEmpty() &&
        HandFileToRunningInstance(socketPath, options_.fileToOpen)) {
      handedOver_ = true;
      return false;
    }
    services_.messages->Show(nullptr, QString::fromLatin1(kAnotherInstanceMessage),
                             QString::fromUtf16(kAppTitle), MessageButtons::Ok,
                             MessageIcon::Information);
    return false;
  }

  frame_ = std::make_unique<CMainFrame>(services_, options_.frame);
  if (frame_->RestoreGeometry()) {
    frame_->show();
  } else {
    frame_->showMaximized();
  }
  frame_->repaint();

  CMainFrame* frame = frame_.get();
  server_ = std::make_unique<InstanceServer>();
  // Without the lock no socket is listened on, yet the FileHandedIn connection below is still
  // made.
  if (guard_.Held()) server_->Listen(socketPath);
  QObject::connect(server_.get(), &InstanceServer::FileHandedIn, frame,
                   [frame](const QString& path) { frame->OpenFile(path); });
  if (!options_.fileToOpen.isEmpty()) {
    const QString path = QFileInfo(options_.fileToOpen).absoluteFilePath();
    // The path is resolved against the working directory now, but a zero-delay timer opens it only
    // once the event loop runs, after InitInstance has returned and the window is shown.
    QTimer::singleShot(0, frame, [frame, path] { frame->OpenFile(path); });
  }
  return true;
}

}  // namespace korvel::app
