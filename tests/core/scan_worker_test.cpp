/*
 * Drives RunScanWorker through a RecordingHost with a ScriptedEngine, then checks the object tree,
 * status lines and message boxes left for each outcome. ScanFixture builds a small database with
 * 2048 zero bytes in front of it, detects the file, and copies the detection into the host's
 * request. Run supplies an engine factory that serves only version 2. The tests then inspect the
 * engine's file fields and what the host recorded.
 */
#include "core/scan_worker.h"

#include <gtest/gtest.h>

#include "core/database_detection.h"
#include "tests/support/recording_host.h"
#include "tests/support/test_database.h"

namespace korvel {
namespace {

using testing::RecordingHost;
using testing::TempDir;
using testing::U8;

// An engine whose scan records what it was given and ends as told.
class ScriptedEngine : public sqlite_base {
 public:
  // how 0 ends cleanly, 1 sets scanReportedDamage, and 2 sets scanEndedEarly.
  explicit ScriptedEngine(int how) : how_(how) {}
  ScanResult Scan(ScanRequest request) override {
    // Copied before BeginScan, which takes the request by move.
    scannedPath = request.inputPath;
    BeginScan(std::move(request));
    if (how_ == 1) scanReportedDamage = true;
    if (how_ == 2) scanEndedEarly = true;
    return ScanResultOf();
  }
  std::string scannedPath;

 private:
  int how_;
};

struct ScanFixture {
  TempDir dir;
  RecordingHost host;
  OpenDatabase database;
  std::string path;
  ScanFixture() {
    path = dir.File("a.db");
    // Page size 1024; the prepended 2048 bytes then move the header to offset 2048.
    testing::MakeDatabase(path, "CREATE TABLE t(a);", 1024);
    testing::Prepend(path, std::vector<uint8_t>(2048, 0));
    const DetectionResult d = DetectDatabaseFile(path);
    ScanRequest& s = host.settings.request;
    s.inputPath = path;
    s.version = d.version;
    s.headerPosition = d.HeaderPosition();
    s.pageSize = d.pageSize;
    s.utf8Chosen = d.utf8Chosen;
  }
  ScanOutcome Run(int how) {
    return RunScanWorker(
        host,
        [how](int version) -> std::unique_ptr<sqlite_base> {
          // Any other version gets no engine.
          if (version != 2) return nullptr;
          return std::make_unique<ScriptedEngine>(how);
        },
        host.settings.request, database);
  }
};

TEST(ScanWorker, BuildsTheGroupsRunsTheScanAndReportsCompletion) {
  ScanFixture f;
  EXPECT_EQ(f.Run(0), ScanOutcome::Completed);
  ASSERT_NE(f.database.reader, nullptr);
  // The 2048 prefix bytes are left out before dividing by the page size.
  EXPECT_EQ(f.database.result.pageCount, (f.database.reader->length - 2048) / 1024);
  auto* engine = dynamic_cast<ScriptedEngine*>(f.database.engine.get());
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->file.reader, f.database.reader.get());
  EXPECT_EQ(engine->file.pageCount, f.database.result.pageCount);
  EXPECT_EQ(engine->file.headerPosition, 2048u);
  EXPECT_EQ(engine->scannedPath, f.path);
  EXPECT_TRUE(engine->file.utf8Chosen);
  EXPECT_EQ(engine->owner, &f.host);

  ObjectTree& tree = f.host.tree;
  const TreeItem root = tree.GetRootItem();
  EXPECT_EQ(U8(tree.GetItemText(root)), f.path);
  // The root carries -1 and the four groups carry -2 to -5, and each group's text ends in two
  // spaces.
  EXPECT_EQ(tree.GetItemData(root), -1);
  std::vector<std::string> groups;
  std::vector<int> data;
  for (TreeItem g = tree.GetChildItem(root); g != kNoItem; g = tree.GetNextSiblingItem(g)) {
    groups.push_back(U8(tree.GetItemText(g)));
    data.push_back(tree.GetItemData(g));
  }
  EXPECT_EQ(groups, (std::vector<std::string>{"TABLES  ", "INDEXES  ", "VIEWS  ", "TRIGGERS  "}));
  EXPECT_EQ(data, (std::vector<int>{-2, -3, -4, -5}));
  EXPECT_EQ(f.host.settings.tablesGroup, tree.GetChildItem(root));
  EXPECT_TRUE(tree.IsExpanded(root));

  EXPECT_EQ(U8(f.host.lines),
            (std::vector<std::string>{" File is Parsing ",
                                      "Scanning process for selected file has been completed "
                                      "successfully."}));
  ASSERT_EQ(f.host.messages.size(), 1u);
  EXPECT_EQ(U8(f.host.messages[0].caption), "Korvel Lumquist v22.0");
  EXPECT_EQ(f.host.messages[0].icon, MessageIcon::Information);
}

TEST(ScanWorker, ScanThatMetDamageSaysItEndedWithErrors) {
  for (int how : {1, 2}) {
    ScanFixture f;
    // how 1 reached the end despite damage and how 2 stopped early. Both print the same closing
    // line, but only the first counts as reaching the end.
    EXPECT_EQ(f.Run(how),
              how == 1 ? ScanOutcome::CompletedWithDamage : ScanOutcome::EndedWithErrors);
    EXPECT_EQ(U8(f.host.lines.back()), "Scanning process for selected file has ended with errors.");
    EXPECT_EQ(ScanReachedItsEnd(how == 1 ? ScanOutcome::CompletedWithDamage
                                         : ScanOutcome::EndedWithErrors),
              how == 1);
  }
}

TEST(ScanWorker, MissingFileIsReportedAsLocked) {
  ScanFixture f;
  // No file exists at this path, so no reader can be made. The worker shows the locked-file
  // message and builds neither a tree nor an engine.
  f.host.settings.request.inputPath = f.dir.File("gone.db");
  EXPECT_EQ(f.Run(0), ScanOutcome::NoReader);
  ASSERT_EQ(f.host.messages.size(), 1u);
  EXPECT_EQ(U8(f.host.messages[0].text), "The Database file used in another prog");
  EXPECT_EQ(U8(f.host.messages[0].caption), "File_LOCKED");
  EXPECT_EQ(f.host.tree.GetRootItem(), kNoItem);
  EXPECT_EQ(f.database.engine, nullptr);
}

TEST(ScanWorker, PageSizeZeroCannotBeParsedAndKeepsTheReader) {
  ScanFixture f;
  // A zero page size stops the worker after the reader is opened and before any tree is built.
  f.host.settings.request.pageSize = 0;
  EXPECT_EQ(f.Run(0), ScanOutcome::NoPageSize);
  ASSERT_EQ(f.host.messages.size(), 1u);
  EXPECT_EQ(U8(f.host.messages[0].text), "There is an error to open Database file");
  EXPECT_EQ(U8(f.host.messages[0].caption), "Can't be parsed");
  EXPECT_NE(f.database.reader, nullptr);
  EXPECT_EQ(f.host.tree.GetRootItem(), kNoItem);
}

}  // namespace
}  // namespace korvel
