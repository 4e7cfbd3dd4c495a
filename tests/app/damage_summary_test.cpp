// A preview and a save of a badly damaged table in the window: one output
// line per damaged record naming its page and cell, and one message at the
// end that sums them up instead of a message box per record.

#include <algorithm>

#include "app/engine_factory.h"
#include "core/format3_layout.h"
#include "tests/app/frame_fixture.h"

namespace korvel::testing {
namespace {

constexpr uint32_t kPageSize = 1024;
constexpr int kRows = 12;

std::string LongText(int row) {
  std::string text = "Rec" + std::to_string(row) + "start";
  while (text.size() < 3000) text.push_back(static_cast<char>('a' + text.size() % 26));
  return text;
}

TEST(DamageSummary, PreviewOfADamagedTableEndsWithOneMessage) {
  FrameFixture f(&app::MakeEngine);
  if (!app::MakeEngine(2)) GTEST_SKIP() << "the format-3 engine is not part of this build";
  const std::string path = f.data.File("notes.db");
  std::string sql = "BEGIN; CREATE TABLE notes(id INTEGER PRIMARY KEY, v TEXT);";
  for (int row = 1; row <= kRows; ++row) {
    sql += "INSERT INTO notes VALUES(" + std::to_string(row) + ",'" + LongText(row) + "');";
  }
  MakeDatabase(path, sql + "COMMIT;", kPageSize);
  // Every odd row loses its first overflow page number.
  std::vector<uint64_t> damagedPages;
  for (int row = 1; row <= kRows; row += 2) {
    const int64_t textAt = FindInFile(path, "Rec" + std::to_string(row) + "start");
    ASSERT_GT(textAt, 0);
    const int64_t recordAt = textAt - 4;
    PatchBytes(path, recordAt + static_cast<int64_t>(format3::LocalPayloadSize(3004, kPageSize)),
               {0, 0, 0, 0});
    damagedPages.push_back(static_cast<uint64_t>((recordAt - 3) / kPageSize) + 1);
  }
  ASSERT_TRUE(f.OpenAndWait(path));
  TreeItem notes = kNoItem;
  for (TreeItem item : f.Tree().Children(f.Group(kTablesGroupText))) {
    if (Q(f.Tree().GetItemText(item)).trimmed() == QStringLiteral("notes")) notes = item;
  }
  ASSERT_NE(notes, kNoItem);
  const qsizetype messagesBefore = f.Messages().size();
  ASSERT_TRUE(f.Preview(notes));

  EXPECT_EQ(f.frame->RecordArea()->Records().RowCount(), static_cast<size_t>(kRows));
  const QStringList shown = f.Messages().mid(messagesBefore);
  EXPECT_EQ(shown, QStringList{QStringLiteral("6 damaged records in notes; see the output pane")});
  QStringList damageLines;
  for (const QString& line : f.Lines()) {
    if (line.startsWith(QStringLiteral("Corruption in file Cell content area: "))) {
      damageLines << line;
    }
  }
  ASSERT_EQ(damageLines.size(), 6);
  for (size_t i = 0; i < damagedPages.size(); ++i) {
    const QString where = QStringLiteral("table notes, page %1, cell ").arg(damagedPages[i]);
    EXPECT_TRUE(damageLines[static_cast<qsizetype>(i)].contains(where))
        << damageLines[static_cast<qsizetype>(i)].toStdString();
  }

  // Saving the table meets the same damage: one message again, after the
  // line that says where the repaired database went.
  f.ClickCheckBox(notes);
  const qsizetype messagesBeforeSave = f.Messages().size();
  f.frame->OnSave();
  ASSERT_TRUE(f.WaitIdle());
  EXPECT_EQ(f.Messages().mid(messagesBeforeSave),
            QStringList{QStringLiteral("6 damaged records in notes; see the output pane")});
  EXPECT_TRUE(f.Lines().last().startsWith(QStringLiteral("The repaired database is saved as ")))
      << f.Lines().last().toStdString();
}

}  // namespace
}  // namespace korvel::testing
