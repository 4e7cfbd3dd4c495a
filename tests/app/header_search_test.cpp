// The header search of the file selection runs on its own thread: the event
// loop keeps turning while a 2 GB file is searched, the progress bar follows
// the search and Cancel stops it.

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "app/file_setting_dialog.h"
#include "app/header_search.h"
#include "app/scripted_platform.h"
#include "core/database_detection.h"
#include "core/format3_layout.h"
#include "tests/app/frame_fixture.h"

namespace korvel::testing {
namespace {

constexpr uint64_t kTwoGigabytes = 2ull << 30;

// A sparse file of the given length (no disk blocks but where written),
// with a format-3 header of 4096-byte pages at headerAt when it is given.
void MakeSparseFile(const std::string& path, uint64_t length, uint64_t headerAt = kNotFound) {
  const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(length)), 0);
  if (headerAt != kNotFound) {
    uint8_t header[format3::kDatabaseHeaderSize] = {};
    std::memcpy(header, kFormat3Magic, kFormat3MagicLength + 1);
    header[format3::kPageSizeOffset] = 0x10;  // 4096
    header[format3::kTextEncodingByteOffset] = 1;
    ASSERT_EQ(::pwrite(fd, header, sizeof header, static_cast<off_t>(headerAt)),
              static_cast<ssize_t>(sizeof header));
  }
  ::close(fd);
}

// Nanoseconds the calling thread has waited for a processor so far (the
// scheduler's run-queue delay), or -1 where the system does not tell.
qint64 RunQueueWait() {
  QFile stat(QStringLiteral("/proc/self/task/%1/schedstat").arg(::gettid()));
  if (!stat.open(QIODevice::ReadOnly)) return -1;
  const QList<QByteArray> fields = stat.readAll().split(' ');
  return fields.size() >= 2 ? fields[1].trimmed().toLongLong() : -1;
}

// The longest time between two turns of a timer that ticks every 10 ms: how
// long the event loop was kept from turning. On a loaded machine a turn may
// also wait for a processor; that time is the scheduler's, not the
// program's, and is taken off where the system tells it.
class StallMeter {
 public:
  StallMeter() {
    tick_.setInterval(10);
    tick_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick_, &QTimer::timeout, [this] {
      const qint64 gap = clock_.restart();
      const qint64 wait = RunQueueWait();
      const qint64 waited = (wait >= 0 && lastWait_ >= 0) ? (wait - lastWait_) / 1000000 : 0;
      lastWait_ = wait;
      longestWall_ = std::max(longestWall_, gap);
      longest_ = std::max(longest_, gap - waited);
      ++ticks_;
    });
    lastWait_ = RunQueueWait();
    clock_.start();
    tick_.start();
  }
  qint64 Longest() const { return longest_; }
  qint64 LongestWall() const { return longestWall_; }
  int Ticks() const { return ticks_; }

 private:
  QTimer tick_;
  QElapsedTimer clock_;
  qint64 lastWait_ = -1;
  qint64 longest_ = 0;
  qint64 longestWall_ = 0;
  int ticks_ = 0;
};

class HeaderSearchTest : public ::testing::Test {
 protected:
  app::CDravintFileSettingDlg& Dialog() {
    if (!dialog) {
      dialog = std::make_unique<app::CDravintFileSettingDlg>(selection, platform.Services());
      QObject::connect(dialog->SearchProgress(), &QProgressBar::valueChanged,
                       [this](int value) { progress.push_back(value); });
    }
    return *dialog;
  }

  TempDir dir;
  app::ScriptedPlatform platform;
  app::FileSelection selection;
  std::unique_ptr<app::CDravintFileSettingDlg> dialog;
  std::vector<int> progress;
};

// The meter sees a loop kept busy on its own thread, however loaded the
// machine is.
TEST(StallMeter, SeesWorkThatKeepsTheLoopFromTurning) {
  StallMeter meter;
  QTimer::singleShot(30, [] {
    timespec start{}, now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    do {
      ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    } while ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000 < 300);
  });
  WaitFor([] { return false; }, 400);
  EXPECT_GE(meter.Longest(), 250);
}

TEST_F(HeaderSearchTest, TheEventLoopKeepsTurningWhileA2GbFileIsSearched) {
  const std::string path = dir.File("sparse.bin");
  const uint64_t headerAt = kTwoGigabytes - (64u << 10);
  MakeSparseFile(path, kTwoGigabytes, headerAt);
  Dialog().show();
  StallMeter meter;
  Dialog().Examine(QString::fromStdString(path));
  EXPECT_TRUE(Dialog().Searching());
  EXPECT_TRUE(Dialog().SearchProgress()->isVisible());
  EXPECT_FALSE(Dialog().OkButton()->isEnabled());
  ASSERT_TRUE(Dialog().WaitUntilExamined());

  EXPECT_LT(meter.Longest(), 100) << "over " << meter.Ticks() << " ticks; longest gap "
                                   << meter.LongestWall() << " ms with the scheduler's waits";
  EXPECT_EQ(Dialog().Chosen().version, 2);
  EXPECT_EQ(Dialog().Chosen().startOffset, headerAt + 1);
  EXPECT_EQ(Dialog().Chosen().pageSize, 4096u);
  EXPECT_TRUE(Dialog().OkButton()->isEnabled());
  EXPECT_FALSE(Dialog().SearchProgress()->isVisible());
  EXPECT_TRUE(platform.messages.shown.empty());
  // The bar went up step by step to its end.
  ASSERT_GE(progress.size(), 3u);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_GT(progress[progress.size() / 2], 0);
  EXPECT_EQ(progress.back(), app::HeaderSearch::kProgressRange);
}

// Cancel while a file without any header is searched: the search ends at
// once, says nothing and hands nothing over.
TEST_F(HeaderSearchTest, CancelStopsTheSearch) {
  const std::string path = dir.File("sparse.bin");
  MakeSparseFile(path, kTwoGigabytes);
  selection.inputPath = "/the/open/database.db";
  selection.version = 2;
  Dialog().Examine(QString::fromStdString(path));
  ASSERT_TRUE(WaitFor([&] { return !progress.empty() && progress.back() > 0; }, 30000));
  Dialog().reject();
  EXPECT_FALSE(Dialog().Searching());
  EXPECT_EQ(Dialog().result(), QDialog::Rejected);
  QElapsedTimer closing;
  closing.start();
  dialog.reset();  // joins the search thread
  EXPECT_LT(closing.elapsed(), 5000);
  EXPECT_TRUE(platform.messages.shown.empty());
  EXPECT_EQ(selection.inputPath, "/the/open/database.db");
  EXPECT_EQ(selection.version, 2);
}

// A new file chosen while the last one is still searched: only the new
// one reports.
TEST_F(HeaderSearchTest, ANewFileReplacesTheRunningSearch) {
  const std::string slow = dir.File("sparse.bin");
  MakeSparseFile(slow, kTwoGigabytes);
  const std::string quick = dir.File("quick.db");
  MakeDatabase(quick, "CREATE TABLE t(a);", 1024);
  int examined = 0;
  QObject::connect(&Dialog(), &app::CDravintFileSettingDlg::Examined, [&] { ++examined; });
  Dialog().Examine(QString::fromStdString(slow));
  Dialog().Examine(QString::fromStdString(quick));
  ASSERT_TRUE(Dialog().WaitUntilExamined());
  EXPECT_EQ(Dialog().Chosen().inputPath, quick);
  EXPECT_EQ(Dialog().Chosen().pageSize, 1024u);
  // Whatever the stopped search still sends is dropped.
  WaitFor([] { return false; }, 200);
  EXPECT_EQ(examined, 1);
  EXPECT_EQ(Dialog().Chosen().inputPath, quick);
  EXPECT_TRUE(platform.messages.shown.empty());
}

}  // namespace
}  // namespace korvel::testing
