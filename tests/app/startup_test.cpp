// Start-up: the single-instance guard (in this process and across two
// processes), the settings section and the first window.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>

#include "app/application.h"
#include "app/caption_bar.h"
#include "app/scripted_platform.h"
#include "tests/app/frame_fixture.h"

namespace korvel::testing {
namespace {

// Converts a TempDir's path to a QString.
QString Folder(const TempDir& dir) { return QString::fromStdString(dir.path().string()); }

// A second guard in the same process is refused. Once the first is destroyed the lock can be taken
// again, and the lock file has a fixed name in the folder.
TEST(InstanceGuard, OneHolderAtATimeAndTheLockGoesWithTheHolder) {
  TempDir dir;
  const QString folder = Folder(dir);
  {
    app::InstanceGuard first(folder);
    EXPECT_TRUE(first.Held());
    EXPECT_FALSE(first.AlreadyRunning());
    EXPECT_EQ(first.Path(), folder + "/{KorvelQuenmarkV1.0_EXE_RUNNING1}");
    app::InstanceGuard second(folder);
    EXPECT_TRUE(second.AlreadyRunning());
    EXPECT_FALSE(second.Held());
  }
  app::InstanceGuard again(folder);
  EXPECT_TRUE(again.Held());
}

TEST(InstanceGuard, TheLockFileIsTheUsersAlone) {
  TempDir dir;
  // With umask 0, the lock file's mode comes only from the guard; the old umask is restored right
  // after the guard is made.
  const mode_t old = ::umask(0);
  app::InstanceGuard guard(Folder(dir));
  ::umask(old);
  ASSERT_TRUE(guard.Held());
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(guard.Path()).constData(), &st), 0);
  // Only the owner may read and write the lock file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The lock lives in the user's runtime folder, so every user has their own.
TEST(InstanceGuard, EachUserHasTheirOwnLockFolder) {
  // The variable is restored at the end only if it had a value.
  const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
  TempDir runtime;
  ::chmod(runtime.path().c_str(), 0700);
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(Folder(runtime)));
  // When XDG_RUNTIME_DIR is set, it is used as given.
  EXPECT_EQ(app::UserRuntimeFolder(), Folder(runtime));
  qunsetenv("XDG_RUNTIME_DIR");
  // Without the variable, the fallback must still be a directory owned by the current user.
  const QString fallback = app::UserRuntimeFolder();
  EXPECT_FALSE(fallback.isEmpty());
  const QFileInfo folder(fallback);
  EXPECT_TRUE(folder.isDir()) << fallback.toStdString();
  EXPECT_EQ(folder.ownerId(), ::getuid());
  if (!saved.isEmpty()) qputenv("XDG_RUNTIME_DIR", saved);
}

TEST(InstanceGuard, AnExistingReadOnlyLockFileStillLocks) {
  TempDir dir;
  const std::string path = dir.File("{KorvelQuenmarkV1.0_EXE_RUNNING1}");
  WriteBytes(path, {});
  ::chmod(path.c_str(), 0444);
  app::InstanceGuard first(Folder(dir));
  EXPECT_TRUE(first.Held());
  app::InstanceGuard second(Folder(dir));
  EXPECT_TRUE(second.AlreadyRunning());
}

TEST(InstanceGuard, AFolderWithoutTheLockLetsTheProgramStart) {
  TempDir dir;
  // A folder that does not exist gives neither a held lock nor a refusal, so start-up goes on.
  app::InstanceGuard guard(Folder(dir) + "/missing");
  EXPECT_FALSE(guard.Held());
  EXPECT_FALSE(guard.AlreadyRunning());
}

// The application object on scripted services, with its settings in a test
// folder; the settings location is put back afterwards.
class StartupTest : public ::testing::Test {
 protected:
  // Both the native and INI user-scope paths are reset to the standard config location.
  void TearDown() override {
    const QString standard =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, standard);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, standard);
  }
  // Puts the lock, settings and log folders in the fixture's temporary folders.
  app::StartupOptions Options() {
    app::StartupOptions options;
    options.lockFolder = Folder(locks);
    options.settingsFolder = Folder(settings);
    options.frame.logFolder = Folder(logs);
    return options;
  }
  QString SettingsFile() {
    return Folder(settings) + "/KorvelDaltropFullv22.0/Korvel Lumquist v22.0.conf";
  }
  TempDir locks, settings, logs;
  app::ScriptedPlatform platform;
};

TEST_F(StartupTest, FirstStartShowsTheMaximisedWindow) {
  app::CDravintHalvorkProjApp app(platform.Services(), Options());
  // A first start shows a visible, maximised, idle window with the product title and caption, sets
  // the organisation name and shows no message.
  ASSERT_TRUE(app.InitInstance());
  app::CMainFrame* frame = app.MainFrame();
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->isVisible());
  EXPECT_TRUE(frame->windowState().testFlag(Qt::WindowMaximized));
  EXPECT_EQ(frame->windowTitle(), QStringLiteral("Korvel Lumquist v22.0"));
  EXPECT_EQ(frame->CaptionBar()->Text(),
            QStringLiteral("Select database file to continue the recovery process."));
  EXPECT_TRUE(frame->Idle());
  EXPECT_TRUE(platform.messages.shown.empty());
  EXPECT_EQ(QCoreApplication::organizationName(), QStringLiteral("KorvelDaltropFullv22.0"));
}

TEST_F(StartupTest, SecondStartIsRefusedWithoutAWindow) {
  app::CDravintHalvorkProjApp first(platform.Services(), Options());
  ASSERT_TRUE(first.InitInstance());
  // A separate platform, so the refusal message is recorded apart from the first app's.
  app::ScriptedPlatform secondPlatform;
  app::CDravintHalvorkProjApp second(secondPlatform.Services(), Options());
  // The second app shares the lock folder, so start-up fails, makes no window and shows one
  // Information message with an OK button.
  EXPECT_FALSE(second.InitInstance());
  EXPECT_EQ(second.MainFrame(), nullptr);
  ASSERT_EQ(secondPlatform.messages.shown.size(), 1u);
  const app::ShownMessage& m = secondPlatform.messages.shown[0];
  EXPECT_EQ(m.text, QStringLiteral("Another instance of application is already running"));
  EXPECT_EQ(m.caption, QStringLiteral("Korvel Lumquist v22.0"));
  EXPECT_EQ(m.icon, MessageIcon::Information);
  EXPECT_EQ(m.buttons, MessageButtons::Ok);
}

TEST_F(StartupTest, ApplicationLookIsReadAndWrittenBack) {
  struct Case {
    int stored;  // 0: no value yet
    int expected;
  };
  // With no stored value the window gets 215, and a stored 212 is kept. Either way the value is
  // written back once the app is destroyed at the end of its block.
  for (const Case c : {Case{0, 215}, Case{212, 212}}) {
    TempDir fresh;
    app::StartupOptions options = Options();
    options.settingsFolder = Folder(fresh);
    const QString file = Folder(fresh) + "/KorvelDaltropFullv22.0/Korvel Lumquist v22.0.conf";
    if (c.stored != 0) {
      // The seeding QSettings is destroyed at the end of the if, which writes its value to the
      // file before the app starts.
      QSettings seed(file, QSettings::IniFormat);
      seed.setValue("ApplicationLook", c.stored);
    }
    {
      app::CDravintHalvorkProjApp app(platform.Services(), options);
      ASSERT_TRUE(app.InitInstance());
      EXPECT_EQ(app.MainFrame()->ApplicationLook(), c.expected);
    }
    QSettings stored(file, QSettings::IniFormat);
    EXPECT_EQ(stored.value("ApplicationLook").toInt(), c.expected) << c.stored;
  }
}

// Two processes: the second start is refused while the first runs, also
// when the two share nothing but the lock folder; killing the first frees it.
TEST_F(StartupTest, SecondProcessIsRefusedWhileTheFirstRuns) {
  const QString helper = QStringLiteral(KORVEL_INSTANCE_HELPER);
  // The helper gets the lock, settings and log folders; the start is bounded at 20 s.
  auto start = [&](QProcess& p, const TempDir& settingsDir, const TempDir& logDir) {
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(helper, {Folder(locks), Folder(settingsDir), Folder(logDir)});
    return p.waitForStarted(20000);
  };
  // Gathers stdout until "running" appears; an empty array means a 30 s wait with no output.
  auto waitRunning = [](QProcess& p) {
    QByteArray out;
    while (!out.contains("running")) {
      if (!p.waitForReadyRead(30000)) return QByteArray();
      out += p.readAllStandardOutput();
    }
    return out;
  };

  QProcess first;
  ASSERT_TRUE(start(first, settings, logs));
  const QByteArray firstOut = waitRunning(first);
  ASSERT_TRUE(firstOut.contains("running")) << first.readAllStandardError().toStdString();
  EXPECT_TRUE(firstOut.contains("maximized=1"));

  // The second process shares only the lock folder with the first.
  TempDir otherSettings, otherLogs;
  QProcess second;
  ASSERT_TRUE(start(second, otherSettings, otherLogs));
  ASSERT_TRUE(second.waitForFinished(30000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  // A refused helper exits with code 1 and prints the message and caption separated by "|".
  EXPECT_EQ(second.exitCode(), 1);
  EXPECT_EQ(second.readAllStandardOutput(),
            QByteArray("Another instance of application is already running|"
                       "Korvel Lumquist v22.0|1\n"));
  EXPECT_EQ(first.state(), QProcess::Running);

  // A killed process runs no cleanup, yet the third start succeeds, so the lock is freed when the
  // process ends.
  first.kill();
  ASSERT_TRUE(first.waitForFinished(20000));
  QProcess third;
  ASSERT_TRUE(start(third, otherSettings, otherLogs));
  EXPECT_TRUE(waitRunning(third).contains("running"));
  third.kill();
  third.waitForFinished(20000);
}

// A second start with a file name hands the file to the running window,
// which opens it, and ends quietly.
TEST_F(StartupTest, ASecondStartHandsItsFileToTheRunningWindow) {
  const QString helper = QStringLiteral(KORVEL_INSTANCE_HELPER);
  const std::string db = logs.File("handed.db");
  MakeDatabase(db, "CREATE TABLE t(a);");
  QProcess first;
  first.start(helper, {Folder(locks), Folder(settings), Folder(logs)});
  ASSERT_TRUE(first.waitForStarted(20000));
  QByteArray firstOut;
  // Output builds up in firstOut across calls, so text read by an earlier call still counts.
  auto readUntil = [&](const QByteArray& wanted) {
    while (!firstOut.contains(wanted)) {
      if (!first.waitForReadyRead(30000)) return false;
      firstOut += first.readAllStandardOutput();
    }
    return true;
  };
  ASSERT_TRUE(readUntil("running")) << first.readAllStandardError().toStdString();

  TempDir otherSettings, otherLogs;
  QProcess second;
  // The database path is passed as an extra argument.
  second.start(helper, {Folder(locks), Folder(otherSettings), Folder(otherLogs),
                        QString::fromStdString(db)});
  ASSERT_TRUE(second.waitForFinished(30000));
  EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
  // The second helper exits 0 and prints "handed over", while the first reports "opened" and the
  // path.
  EXPECT_EQ(second.readAllStandardOutput(), QByteArray("handed over\n"));
  EXPECT_TRUE(readUntil("opened " + QByteArray::fromStdString(db))) << firstOut.toStdString();
  first.kill();
  first.waitForFinished(20000);
}

// korvel-lumquist FILE opens the file once the window is up.
TEST_F(StartupTest, AFileOnTheCommandLineIsOpened) {
  const std::string db = logs.File("given.db");
  MakeDatabase(db, "CREATE TABLE t(a);");
  app::StartupOptions options = Options();
  options.fileToOpen = QString::fromStdString(db);
  // Each modal dialog is treated as the file selection dialog and held until it has examined the
  // file.
  platform.modals.script = [](QDialog& dialog) {
    auto& selection = static_cast<app::CDravintFileSettingDlg&>(dialog);
    selection.WaitUntilExamined();
  };
  app::CDravintHalvorkProjApp app(platform.Services(), options);
  ASSERT_TRUE(app.InitInstance());
  // The file is taken into the selection first; then the window must go idle and the output pane
  // must report the file as selected.
  ASSERT_TRUE(WaitFor([&] { return app.MainFrame()->Selection().inputPath == db; }, 20000));
  ASSERT_TRUE(WaitFor([&] { return app.MainFrame()->Idle(); }, 20000));
  EXPECT_TRUE(app.MainFrame()->OutputPane()->Lines().contains(
      QString::fromStdString(db) + " File is selected for recovery...."));
}

}  // namespace
}  // namespace korvel::testing
