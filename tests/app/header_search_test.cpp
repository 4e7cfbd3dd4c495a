// The header search of the file selection runs on its own thread: the
// progress bar follows the search of a 2 GB file, the result is handed
// over, Cancel stops it and a new file replaces the running search.

#include "app/header_search.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "app/file_setting_dialog.h"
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

// A 2 GB file with its header near the end: the dialog shows the search's
// progress step by step while the event loop keeps turning (the progress
// arrives through it), and hands over what it found. How long the loop may
// stall is measured by bench/header_search.
TEST_F(HeaderSearchTest, A2GbFileIsSearchedWithProgressAndItsHeaderFound) {
  const std::string path = dir.File("sparse.bin");
  const uint64_t headerAt = kTwoGigabytes - (64u << 10);
  MakeSparseFile(path, kTwoGigabytes, headerAt);
  Dialog().show();
  Dialog().Examine(QString::fromStdString(path));
  EXPECT_TRUE(Dialog().Searching());
  EXPECT_TRUE(Dialog().SearchProgress()->isVisible());
  EXPECT_FALSE(Dialog().OkButton()->isEnabled());
  ASSERT_TRUE(Dialog().WaitUntilExamined());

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
  dialog.reset();  // joins the search thread
  // It stopped on the way, not at the end of the file.
  EXPECT_LT(progress.back(), app::HeaderSearch::kProgressRange);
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
