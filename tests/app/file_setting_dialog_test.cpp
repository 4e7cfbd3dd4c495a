// "Select Database file": the file chooser answered by the test, detection
// results shown in the radio buttons and the page-size edit.

#include "app/file_setting_dialog.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTest>
#include <QUrl>

#include "app/scripted_platform.h"
#include "tests/support/test_database.h"

namespace korvel::testing {
namespace {

using app::CDravintFileSettingDlg;
using app::FileSelection;

// The dialog is created on first use with the fixture's selection and scripted services. A test
// can therefore set selection first, or reset dialog to get a fresh one that writes to the same
// selection.
class FileDialogTest : public ::testing::Test {
 protected:
  CDravintFileSettingDlg& Dialog() {
    if (!dialog) dialog = std::make_unique<CDravintFileSettingDlg>(selection, platform.Services());
    return *dialog;
  }
  // Queues exactly one answer for the scripted file chooser, runs the dialog's Browse, and waits
  // until the dialog has finished examining the file.
  void Browse(const std::string& path) {
    platform.files.paths.push_back(QString::fromStdString(path));
    Dialog().Browse();
    ASSERT_TRUE(Dialog().WaitUntilExamined());
  }
  // What OK would hand over.
  const FileSelection& Chosen() { return Dialog().Chosen(); }
  // Version 2, Version 3, UTF-8, UTF-16.
  std::vector<bool> Radios() {
    // The button names are one ahead of FileSelection::version: Version 2 goes with version 1 and
    // Version 3 with version 2, as the detection tests show.
    return {Dialog().Version2Button()->isChecked(), Dialog().Version3Button()->isChecked(),
            Dialog().Utf8Button()->isChecked(), Dialog().Utf16Button()->isChecked()};
  }

  // dialog is declared last, so it is destroyed first, before the selection and platform services
  // it was given.
  TempDir dir;
  app::ScriptedPlatform platform;
  FileSelection selection;
  std::unique_ptr<CDravintFileSettingDlg> dialog;
};

// A fresh dialog shows version 2 and UTF-8 checked but cannot be accepted. accept() with no
// examined file does not end as Accepted and leaves inputPath empty.
TEST_F(FileDialogTest, StartsWithVersion2AndUtf8ShownAndNothingToAccept) {
  EXPECT_EQ(Dialog().windowTitle(), QStringLiteral("Select Database file"));
  EXPECT_EQ(Radios(), (std::vector<bool>{true, false, true, false}));
  // Shown only: the choice by hand opens when detection fails.
  for (QRadioButton* b : {Dialog().Version2Button(), Dialog().Version3Button(),
                          Dialog().Utf8Button(), Dialog().Utf16Button()}) {
    EXPECT_FALSE(b->isEnabled());
  }
  EXPECT_FALSE(Dialog().PathEdit()->isReadOnly());
  EXPECT_TRUE(Dialog().PageSizeEdit()->isReadOnly());
  EXPECT_FALSE(Dialog().OkButton()->isEnabled());
  EXPECT_FALSE(Dialog().SearchProgress()->isVisible());
  Dialog().accept();
  EXPECT_NE(Dialog().result(), QDialog::Accepted);
  EXPECT_EQ(selection.inputPath, "");
}

// A 4096-byte prefix gives startOffset 4097, so the offset counts from 1; a header at byte 0 gives
// 1, as the wiped-header test shows. The selection takes the offset only after accept().
TEST_F(FileDialogTest, Format3AfterAPrefixGivesOffsetPageSizeAndEncoding) {
  const std::string path = dir.File("prefixed.bin");
  MakeDatabase(path, "CREATE TABLE t(a); INSERT INTO t VALUES (1);", 1024);
  Prepend(path, std::vector<uint8_t>(4096, 0x00));
  Browse(path);
  EXPECT_TRUE(platform.messages.shown.empty());
  EXPECT_EQ(Chosen().version, 2);
  EXPECT_EQ(Chosen().startOffset, 4097u);
  EXPECT_EQ(Chosen().pageSize, 1024u);
  EXPECT_EQ(Dialog().PageSizeEdit()->text(), QStringLiteral("1024"));
  EXPECT_EQ(Radios(), (std::vector<bool>{false, true, true, false}));
  EXPECT_TRUE(Chosen().utf8Chosen);
  EXPECT_EQ(Dialog().PathEdit()->text(), QString::fromStdString(path));
  Dialog().accept();
  EXPECT_EQ(Dialog().result(), QDialog::Accepted);
  EXPECT_EQ(selection.inputPath, path);
  EXPECT_EQ(selection.startOffset, 4097u);
}

// A database whose newest commits are only in its -wal: the dialog says
// what of the log was applied; a file without one says nothing of logs.
TEST_F(FileDialogTest, ALogBesideTheFileIsNamedWithWhatWasApplied) {
  // With WAL mode on and automatic checkpoints off, the commits stay in live.db-wal while the
  // connection is open.
  const std::string live = dir.File("live.db");
  const std::string copy = dir.File("copy.db");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(live.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "PRAGMA page_size=1024; PRAGMA journal_mode=WAL;"
                         "PRAGMA wal_autocheckpoint=0; CREATE TABLE t(a);"
                         "INSERT INTO t VALUES (1); INSERT INTO t VALUES (2);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // The copy is taken before the close. Closing the last connection checkpoints the log into
  // live.db and removes live.db-wal, which is why browsing live afterwards hides the logs label.
  WriteBytes(copy, ReadBytes(live));
  WriteBytes(copy + "-wal", ReadBytes(live + "-wal"));
  sqlite3_close(db);
  Browse(copy);
  EXPECT_EQ(Chosen().version, 2);
  EXPECT_EQ(Chosen().pageSize, 1024u);
  EXPECT_FALSE(Dialog().LogsLabel()->isHidden());
  const QString said = Dialog().LogsLabel()->text();
  EXPECT_TRUE(said.startsWith(QStringLiteral("Write-ahead log: ")) &&
              said.contains(QStringLiteral(" frames applied, 3 commits, 2 pages")))
      << said.toStdString();
  Browse(live);
  EXPECT_TRUE(Dialog().LogsLabel()->isHidden());
}

// The second file must clear the first one's UTF-16 flag as well as set UTF-8, so the flags never
// both remain set.
TEST_F(FileDialogTest, Utf16FileThenUtf8FileLeavesOnlyUtf8Chosen) {
  const std::string wide = dir.File("wide.db");
  const std::string narrow = dir.File("narrow.db");
  MakeDatabase(wide, "CREATE TABLE t(a);", 4096, "UTF-16le");
  MakeDatabase(narrow, "CREATE TABLE t(a);", 4096, "UTF-8");
  Browse(wide);
  EXPECT_TRUE(Chosen().utf16Chosen);
  EXPECT_EQ(Radios(), (std::vector<bool>{false, true, false, true}));
  Browse(narrow);
  EXPECT_TRUE(Chosen().utf8Chosen);
  EXPECT_FALSE(Chosen().utf16Chosen);
  EXPECT_EQ(Radios(), (std::vector<bool>{false, true, true, false}));
  EXPECT_EQ(Dialog().PageSizeEdit()->text(), QStringLiteral("4096"));
}

// The format-2 fixture reports version 1 with the Version 2 button. Its page count is the file
// size divided by 1024, rounded down.
TEST_F(FileDialogTest, Format2FileShowsVersion2Utf8And1024) {
  const std::string path = FixturePath("format2/f2_contacts.db");
  Browse(path);
  EXPECT_EQ(Chosen().version, 1);
  EXPECT_EQ(Radios(), (std::vector<bool>{true, false, true, false}));
  EXPECT_EQ(Dialog().PageSizeEdit()->text(), QStringLiteral("1024"));
  EXPECT_EQ(Chosen().pageCount, ReadBytes(path).size() / 1024);
}

// Zeroing the first 100 bytes wipes the header; the dialog must rebuild it from the pages for both
// a 1024-byte UTF-8 file and a 4096-byte UTF-16le file. Each case expects one Information message
// naming the size and encoding, startOffset 1 and headerRebuilt set. The message list is cleared
// before each Browse so it holds only that file's notice.
TEST_F(FileDialogTest, AWipedHeaderIsRebuiltAndTheDialogSaysSo) {
  struct Case {
    int pageSize;
    const char* encoding;
    std::vector<bool> radios;
    const char* notice;
  };
  const Case cases[] = {
      {1024,
       "UTF-8",
       {false, true, true, false},
       "No database header was found; the header was rebuilt from the pages (page size 1024, "
       "UTF-8)."},
      {4096,
       "UTF-16le",
       {false, true, false, true},
       "No database header was found; the header was rebuilt from the pages (page size 4096, "
       "UTF-16le)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding);
    const std::string path = dir.File(std::string("wiped-") + c.encoding + ".db");
    MakeDatabase(path,
                 "CREATE TABLE t(a, b); CREATE INDEX ti ON t(b); INSERT INTO t VALUES (1, 2);",
                 c.pageSize, c.encoding);
    PatchBytes(path, 0, std::vector<uint8_t>(100, 0));
    platform.messages.shown.clear();
    Browse(path);
    ASSERT_EQ(platform.messages.Texts(), QStringList{QString::fromUtf8(c.notice)});
    EXPECT_EQ(platform.messages.shown[0].caption, QStringLiteral("Korvel Lumquist v22.0"));
    EXPECT_EQ(platform.messages.shown[0].icon, MessageIcon::Information);
    EXPECT_EQ(Radios(), c.radios);
    EXPECT_EQ(Dialog().PageSizeEdit()->text(), QString::number(c.pageSize));
    EXPECT_EQ(Chosen().version, 2);
    EXPECT_EQ(Chosen().startOffset, 1u);
    EXPECT_EQ(Chosen().pageSize, static_cast<uint64_t>(c.pageSize));
    EXPECT_TRUE(Chosen().headerRebuilt);
  }
  // The next file, with its header, is no rebuilt one.
  const std::string healthy = dir.File("healthy.db");
  MakeDatabase(healthy, "CREATE TABLE t(a);", 1024);
  platform.messages.shown.clear();
  Browse(healthy);
  EXPECT_TRUE(platform.messages.shown.empty());
  EXPECT_FALSE(Chosen().headerRebuilt);
  EXPECT_EQ(Chosen().rebuiltTextEncoding, 0);
}

// Every refused input must leave all radios unchecked, no page size and OK disabled. Messages are
// compared as exact ordered lists: a missing path and a folder share one text, and the empty file
// gets its own. Then 600 bytes of 'x' differ in their first message from 5000 bytes of 'x', while
// 16 KiB of zeros is answered like the 5000-byte file.
TEST_F(FileDialogTest, RefusedFilesShowTheirMessages) {
  const std::string small = dir.File("small.bin");
  WriteBytes(small, std::vector<uint8_t>(600, 'x'));
  const std::string big = dir.File("big.bin");
  WriteBytes(big, std::vector<uint8_t>(5000, 'x'));
  const std::string zeros = dir.File("zeros.bin");
  WriteBytes(zeros, std::vector<uint8_t>(16384, 0));
  struct Case {
    std::string path;
    QStringList messages;
  };
  const std::string empty = dir.File("empty.db");
  WriteBytes(empty, {});
  const Case cases[] = {
      {dir.File("missing.db"), {"Please select valid database file."}},
      {dir.path().string(), {"Please select valid database file."}},
      {empty, {"The file is empty: there is nothing to recover in it."}},
      {small,
       {"File Format not supported, please select file again",
        "Version cannot be detected.Please select the version to continue"}},
      {big,
       {"The Database content is not in its appropriate form",
        "Version cannot be detected.Please select the version to continue"}},
      {zeros,
       {"The Database content is not in its appropriate form",
        "Version cannot be detected.Please select the version to continue"}},
  };
  for (const Case& c : cases) {
    platform.messages.shown.clear();
    Browse(c.path);
    EXPECT_EQ(platform.messages.Texts(), c.messages) << c.path;
    for (const auto& m : platform.messages.shown) {
      EXPECT_EQ(m.caption, QStringLiteral("Korvel Lumquist v22.0"));
      EXPECT_EQ(m.icon, MessageIcon::Information);
    }
    EXPECT_EQ(Chosen().pageSize, 0u);
    EXPECT_EQ(Radios(), (std::vector<bool>{false, false, false, false}));
    EXPECT_EQ(Dialog().PageSizeEdit()->text(), QString());
    EXPECT_FALSE(Dialog().OkButton()->isEnabled());
  }
}

TEST_F(FileDialogTest, AnUnreadableFileSaysSoOnce) {
  // chmod 0 does not stop the superuser from reading, so the test would not see a refusal there.
  if (::geteuid() == 0) GTEST_SKIP() << "file permissions do not bind the superuser";
  const std::string path = dir.File("locked.db");
  MakeDatabase(path, "CREATE TABLE t(a);", 1024);
  ::chmod(path.c_str(), 0);
  Browse(path);
  ASSERT_EQ(platform.messages.shown.size(), 1u);
  EXPECT_TRUE(platform.messages.Texts()[0].startsWith("The file cannot be read: "));
  EXPECT_FALSE(Dialog().OkButton()->isEnabled());
}

// Detection failed: the version, the encoding and the page size chosen by
// hand are handed over, and OK waits for a complete choice.
TEST_F(FileDialogTest, TheChoiceByHandIsUsedWhenNothingIsDetected) {
  // 5000 bytes of 'x' fail detection, so every case starts with no radio checked and OK disabled
  // until a version is clicked. The case members are pointers to member functions, called through
  // Dialog().*, so each case names the buttons it clicks.
  const std::string path = dir.File("big.bin");
  WriteBytes(path, std::vector<uint8_t>(5000, 'x'));
  struct Case {
    QRadioButton* (CDravintFileSettingDlg::*version)() const;
    QRadioButton* (CDravintFileSettingDlg::*encoding)() const;  // null: as offered
    QString typedPageSize;                                      // empty: as offered
    int expectedVersion;
    uint64_t expectedPageSize;
    bool utf16;
  };
  // The cases give 5000 / 4096 = 1 page for Version 3 with the offered size. Version 3 with UTF-16
  // and a typed 1024 gives 4 pages, and Version 2 with the offered 1024 also gives 4 pages, as
  // version 1.
  const Case cases[] = {
      {&CDravintFileSettingDlg::Version3Button, nullptr, "", 2, 4096, false},
      {&CDravintFileSettingDlg::Version3Button, &CDravintFileSettingDlg::Utf16Button, "1024", 2,
       1024, true},
      {&CDravintFileSettingDlg::Version2Button, nullptr, "", 1, 1024, false},
  };
  for (const Case& c : cases) {
    // A new dialog and a blank selection per case keep one case's clicks from reaching the next.
    dialog.reset();
    selection = FileSelection();
    Browse(path);
    EXPECT_FALSE(Dialog().OkButton()->isEnabled());
    EXPECT_EQ(Radios(), (std::vector<bool>{false, false, false, false}));
    (Dialog().*c.version)()->click();
    EXPECT_TRUE(Dialog().OkButton()->isEnabled());
    if (c.encoding) (Dialog().*c.encoding)()->click();
    if (!c.typedPageSize.isEmpty()) {
      ASSERT_FALSE(Dialog().PageSizeEdit()->isReadOnly());
      // A size that is no page size leaves OK disabled.
      Dialog().PageSizeEdit()->clear();
      QTest::keyClicks(Dialog().PageSizeEdit(), "1000");
      EXPECT_FALSE(Dialog().OkButton()->isEnabled());
      Dialog().PageSizeEdit()->clear();
      QTest::keyClicks(Dialog().PageSizeEdit(), c.typedPageSize);
      EXPECT_TRUE(Dialog().OkButton()->isEnabled());
    }
    Dialog().accept();
    ASSERT_EQ(Dialog().result(), QDialog::Accepted);
    EXPECT_EQ(selection.inputPath, path);
    EXPECT_EQ(selection.version, c.expectedVersion);
    EXPECT_EQ(selection.pageSize, c.expectedPageSize);
    EXPECT_EQ(selection.pageCount, 5000 / c.expectedPageSize);
    EXPECT_EQ(selection.utf16Chosen, c.utf16);
    EXPECT_EQ(selection.utf8Chosen, !c.utf16);
    // Format 3 is read from the first byte with the header the user gave.
    EXPECT_EQ(selection.headerRebuilt, c.expectedVersion == 2);
    // rebuiltTextEncoding is 1 for UTF-8 and 2 for UTF-16 when version is 2, and 0 for version 1.
    EXPECT_EQ(selection.rebuiltTextEncoding, c.expectedVersion == 2 ? (c.utf16 ? 2 : 1) : 0);
    EXPECT_EQ(selection.startOffset, c.expectedVersion == 2 ? 1u : 0u);
  }
}

// Cancel after a detected file hands nothing over.
TEST_F(FileDialogTest, CancelLeavesTheSelectionAsItWas) {
  // A selection set by hand as if a database were open. After a detected file and reject(), all
  // three fields must still hold these values.
  selection.inputPath = "/the/open/database.db";
  selection.version = 1;
  selection.pageSize = 1024;
  const std::string path = dir.File("other.db");
  MakeDatabase(path, "CREATE TABLE t(a);", 4096);
  Browse(path);
  EXPECT_TRUE(Dialog().OkButton()->isEnabled());
  Dialog().reject();
  EXPECT_EQ(selection.inputPath, "/the/open/database.db");
  EXPECT_EQ(selection.version, 1);
  EXPECT_EQ(selection.pageSize, 1024u);
}

// A path typed or pasted (quoted, or as a file address) is examined when
// the field is left or Enter is pressed.
TEST_F(FileDialogTest, ATypedOrPastedPathIsExamined) {
  const std::string path = dir.File("typed.db");
  MakeDatabase(path, "CREATE TABLE t(a);", 2048);
  // The path as typed, padded with spaces and quotes, and as a file URL must each end as the plain
  // path in the edit and in Chosen().
  const QString forms[] = {QString::fromStdString(path),
                           "  \"" + QString::fromStdString(path) + "\"  ",
                           QUrl::fromLocalFile(QString::fromStdString(path)).toString()};
  for (const QString& typed : forms) {
    // A fresh dialog per form makes the edit start empty, so keyClicks types only this form.
    dialog.reset();
    QLineEdit* edit = Dialog().PathEdit();
    QTest::keyClicks(edit, typed);
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(Dialog().WaitUntilExamined());
    EXPECT_EQ(Chosen().inputPath, path) << typed.toStdString();
    EXPECT_EQ(Chosen().pageSize, 2048u);
    EXPECT_EQ(edit->text(), QString::fromStdString(path));
    EXPECT_TRUE(Dialog().OkButton()->isEnabled());
  }
  EXPECT_EQ(platform.files.asked, 0);
  EXPECT_TRUE(platform.messages.shown.empty());
}

TEST_F(FileDialogTest, ACancelledChooserLeavesTheDialogAsItWas) {
  const std::string path = dir.File("chosen.db");
  MakeDatabase(path, "CREATE TABLE t(a);", 1024);
  Browse(path);
  // The chooser is asked a second time with no path queued, which it treats as a cancel. The
  // earlier path, the chosen file and the enabled OK must all remain.
  Dialog().Browse();  // no path scripted: cancelled
  EXPECT_EQ(platform.files.asked, 2);
  EXPECT_TRUE(platform.messages.shown.empty());
  EXPECT_EQ(Dialog().PathEdit()->text(), QString::fromStdString(path));
  EXPECT_EQ(Chosen().inputPath, path);
  EXPECT_TRUE(Dialog().OkButton()->isEnabled());
}

}  // namespace
}  // namespace korvel::testing
