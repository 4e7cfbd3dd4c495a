// The Column Mapping dialog on its own over a small object tree, and through
// the main window's Map Column command on the real format-3 engine.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "app/engine_factory.h"
#include "core/object_tree.h"
#include "output/column_types.h"
#include "output/mapping_dialog/mapping_dlg.h"
#include "tests/app/frame_fixture.h"

namespace korvel::testing {
namespace {

// An engine with no file behind it: the fixture fills its model by hand, and CleanName defers to
// the free korvel::CleanName function, so the dialog's label can show a cleaned column name such
// as [id] while the list keeps the raw "id< P.K >".
class NamingEngine : public sqlite_base {
 public:
  std::u16string CleanName(std::u16string name) override {
    return korvel::CleanName(std::move(name));
  }
};

// Tables t (a TEXT, b INTEGER) and u (id INTEGER PRIMARY KEY, c VARCHAR(20),
// d integer), table "gone" whose entry is missing from the lists, one index,
// one view.
struct DialogFixture {
  ObjectTree tree;
  NamingEngine engine;
  ScanSettings settings;
  // The dialog fills the column names, types and selected row here. The tests read this state
  // directly to see what a click, Change or Save left behind.
  MappingState state;
  // Collects every text the dialog would show in a message box, through the callback that Open
  // passes in. An empty list means no message was raised.
  QStringList messages;
  // The items t, u and gone carry item data 0, 1 and 2 as entries into the model's table lists.
  // Only two tables are added, so gone points past the lists.
  TreeItem root, tables, indexes, views, t, u, gone, idx, view;
  // Declared last so it is destroyed first, before the tree, engine, settings and state it was
  // built from. Each Open replaces the previous dialog.
  std::unique_ptr<MappingDlg> dialog;

  DialogFixture() {
    auto& m = engine.model;
    // The descriptor gives the names the list shows, the create statement is what Save rebuilds,
    // and columnTypes gives the Column DataType cells.
    m.AddTable({.descriptor = u"t +a~b~#2",
                .create = u"create Table [t] ( [a] TEXT, [b] INTEGER )",
                .columnTypes = {u"TEXT", u"INTEGER"}});
    m.AddTable({.descriptor = u"u +id< P.K >~c~d~#3",
                .create = u"create Table [u] ( [id] INTEGER, [c] VARCHAR(20), [d] integer )",
                .columnTypes = {u"INTEGER", u"VARCHAR(20)", u"integer"}});
    // The root and group items carry their own marker data, so selecting one of them is not taken
    // as a table. NoTableSelectedShowsAnEmptyDialogThatChangesNothing checks this.
    root = tree.InsertItem(u"/x.db", kNoItem, InsertPosition::Last);
    tree.SetItemData(root, kRootItemData);
    tables = tree.InsertItem(kTablesGroupText, root, InsertPosition::Last);
    tree.SetItemData(tables, kTablesGroupData);
    indexes = tree.InsertItem(kIndexesGroupText, root, InsertPosition::Last);
    tree.SetItemData(indexes, kIndexesGroupData);
    views = tree.InsertItem(kViewsGroupText, root, InsertPosition::Last);
    tree.SetItemData(views, kViewsGroupData);
    // Table labels keep their padding spaces, and the dialog's table field shows them as they are
    // (" u ").
    t = tree.InsertItem(u" t ", tables, InsertPosition::Last);
    tree.SetItemData(t, 0);
    u = tree.InsertItem(u" u ", tables, InsertPosition::Last);
    tree.SetItemData(u, 1);
    gone = tree.InsertItem(u" gone ", tables, InsertPosition::Last);
    // Entry 2 has no table in the model, which makes this the "table missing from the lists" case.
    tree.SetItemData(gone, 2);
    idx = tree.InsertItem(u" i ON t", indexes, InsertPosition::Last);
    tree.SetItemData(idx, 0);
    view = tree.InsertItem(u" v", views, InsertPosition::Last);
    tree.SetItemData(view, 0);
  }

  // The tree selection is set before the dialog is built, because the tests expect the dialog to
  // fill or clear the state right at construction. Passing withEngine false hands it a null
  // engine, as when no database is open.
  MappingDlg& Open(TreeItem selected, bool withEngine = true) {
    tree.SelectItem(selected);
    dialog =
        std::make_unique<MappingDlg>(tree, withEngine ? &engine : nullptr, settings, state,
                                     [this](QWidget*, const QString& text) { messages << text; });
    // The dialog is shown so that visualRect and the viewport give real geometry for ClickRow's
    // mouse clicks.
    dialog->show();
    return *dialog;
  }

  // A real click on a list row (-1: below the last row).
  void ClickRow(int row) {
    QTableWidget* list = dialog->ColumnList();
    QPoint at;
    if (row >= 0) {
      // Clicks the centre of the row's name cell, so the click goes through Qt's event path rather
      // than a direct call to OnListClick.
      at = list->visualRect(list->model()->index(row, 0)).center();
    } else {
      // Five pixels in and three above the viewport's bottom edge. This lands below the last row
      // only while the two or three rows don't fill the viewport.
      at = QPoint(5, list->viewport()->height() - 3);
    }
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
  }
  void ChooseType(const QString& type) {
    // findText gives -1 for a type that isn't listed, and that clears the combo's selection.
    dialog->TypeCombo()->setCurrentIndex(dialog->TypeCombo()->findText(type));
  }
  // Columns 0, 1 and 2 are name, data type and mapping, as the header test shows.
  QString Cell(int row, int column) { return dialog->ColumnList()->item(row, column)->text(); }
};

TEST(MappingDialog, ShowsItsControlsAndTheTwelveTypes) {
  DialogFixture f;
  MappingDlg& d = f.Open(f.t);
  EXPECT_EQ(d.windowTitle(), QStringLiteral("Column Mapping"));
  auto* group = d.findChild<QGroupBox*>();
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->title(), QStringLiteral("Select column name  to change its mapping:"));
  EXPECT_EQ(d.ChangeButton()->text(), QStringLiteral("Change Column type"));
  EXPECT_EQ(d.SaveButton()->text(), QStringLiteral("Save Changes"));
  EXPECT_EQ(d.OkButton()->text(), QStringLiteral("OK"));
  EXPECT_EQ(d.CancelButton()->text(), QStringLiteral("Cancel"));
  EXPECT_TRUE(d.OkButton()->isDefault());
  // Change Column type stays disabled until a row is clicked.
  EXPECT_FALSE(d.ChangeButton()->isEnabled());
  EXPECT_TRUE(d.TableEdit()->isReadOnly());
  EXPECT_EQ(d.ColumnNameLabel()->text(), QStringLiteral("Column Name:"));

  QStringList headers;
  for (int c = 0; c < d.ColumnList()->columnCount(); ++c) {
    headers << d.ColumnList()->horizontalHeaderItem(c)->text();
  }
  EXPECT_EQ(headers, (QStringList{"Column Name", "Column DataType", "Column Mapping"}));
  QStringList types;
  for (int i = 0; i < d.TypeCombo()->count(); ++i) types << d.TypeCombo()->itemText(i);
  // The twelve entries, in this order and with this case, are the only types the combo offers.
  EXPECT_EQ(types, (QStringList{"TEXT", "Memo", "Number", "INTEGER", "double", "CURRENCY",
                                "AUTONUMBER", "date", "OLEOBJECT", "time", "YesNO", "BINARY"}));
}

TEST(MappingDialog, ListsTheSelectedTablesColumnsWithTheirTypes) {
  DialogFixture f;
  MappingDlg& d = f.Open(f.u);
  // The table field shows the tree label with its padding spaces, not the bare table name.
  EXPECT_EQ(d.TableEdit()->text(), QStringLiteral(" u "));
  ASSERT_EQ(d.ColumnList()->rowCount(), 3);
  const QString expected[3][3] = {{"id< P.K >", "INTEGER", "INTEGER"},
                                  {"c", "VARCHAR(20)", "VARCHAR(20)"},
                                  {"d", "integer", "integer"}};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) EXPECT_EQ(f.Cell(r, c), expected[r][c]) << r << "," << c;
  }
  // The mark stays in the list, the mapping name is the clean one.
  f.ClickRow(0);
  EXPECT_EQ(d.ColumnNameLabel()->text(), QStringLiteral("[id]"));
  EXPECT_EQ(d.TypeCombo()->currentText(), QStringLiteral("INTEGER"));
  // A row click enables Change Column type.
  EXPECT_TRUE(d.ChangeButton()->isEnabled());
}

TEST(MappingDialog, TheComboShowsTypesThatAreNoEntryWithoutChoosingOne) {
  DialogFixture f;
  MappingDlg& d = f.Open(f.u);
  f.ClickRow(1);  // VARCHAR(20): no entry
  // For a type with no combo entry, nothing is selected and the raw type appears as placeholder
  // text instead.
  EXPECT_EQ(d.TypeCombo()->currentIndex(), -1);
  EXPECT_EQ(d.TypeCombo()->placeholderText(), QStringLiteral("VARCHAR(20)"));
  f.ClickRow(2);  // integer: the entry INTEGER
  // The lowercase "integer" selects the INTEGER entry, so finding a type's entry ignores case.
  EXPECT_EQ(d.TypeCombo()->currentText(), QStringLiteral("INTEGER"));
  EXPECT_TRUE(d.TypeCombo()->placeholderText().isEmpty());
}

TEST(MappingDialog, NoTableSelectedShowsAnEmptyDialogThatChangesNothing) {
  struct Case {
    const char* what;
    // A pointer to a member picks the item for each case, so every case can run against a fresh
    // fixture.
    TreeItem DialogFixture::*item;
    bool withEngine;
  };
  const Case cases[] = {{"index", &DialogFixture::idx, true},
                        {"view", &DialogFixture::view, true},
                        {"root", &DialogFixture::root, true},
                        {"group", &DialogFixture::tables, true},
                        {"table missing from the lists", &DialogFixture::gone, true},
                        {"no database open", &DialogFixture::t, false}};
  for (const Case& c : cases) {
    // A fresh fixture for each case, because earlier cases change the state and the messages.
    DialogFixture f;
    // Seeds a stale mapping, so the test can show that opening the dialog clears it.
    f.state.columnNames = {u"[old]"};
    f.state.columnTypes = {u"TEXT"};
    const auto before = f.engine.model.createStatements;
    MappingDlg& d = f.Open(f.*c.item, c.withEngine);
    EXPECT_EQ(d.ColumnList()->rowCount(), 0) << c.what;
    // The gone item has a label, so its table field may show text even though its list stays
    // empty.
    EXPECT_TRUE(d.TableEdit()->text().isEmpty() || c.item == &DialogFixture::gone) << c.what;
    EXPECT_TRUE(f.state.columnNames.empty()) << c.what;
    EXPECT_TRUE(f.state.columnTypes.empty()) << c.what;
    // Calls the handlers directly on an empty list. None of them may enable Change, raise a
    // message or touch a create statement.
    d.OnListClick(0);
    EXPECT_FALSE(d.ChangeButton()->isEnabled()) << c.what;
    d.OnChangeColumnType();
    QTest::mouseClick(d.SaveButton(), Qt::LeftButton);
    EXPECT_TRUE(f.messages.isEmpty()) << c.what;
    EXPECT_EQ(f.engine.model.createStatements, before) << c.what;
  }
}

TEST(MappingDialog, MemoOnTheSecondColumnRebuildsTheCreateStatement) {
  DialogFixture f;
  MappingDlg& d = f.Open(f.t);
  f.ClickRow(1);
  EXPECT_EQ(d.ColumnNameLabel()->text(), QStringLiteral("[b]"));
  EXPECT_EQ(d.TypeCombo()->currentText(), QStringLiteral("INTEGER"));
  f.ChooseType(QStringLiteral("Memo"));
  QTest::mouseClick(d.ChangeButton(), Qt::LeftButton);
  EXPECT_TRUE(f.messages.isEmpty());
  // The data type column keeps the scanned type; only the mapping column takes the new choice.
  EXPECT_EQ(f.Cell(1, 1), QStringLiteral("INTEGER"));
  EXPECT_EQ(f.Cell(1, 2), QStringLiteral("Memo"));
  EXPECT_EQ(f.Cell(0, 2), QStringLiteral("TEXT"));
  // Change alone leaves the create statement as it was; only Save rewrites it.
  EXPECT_EQ(f.engine.model.createStatements[0], u"create Table [t] ( [a] TEXT, [b] INTEGER )");

  QTest::mouseClick(d.SaveButton(), Qt::LeftButton);
  EXPECT_EQ(f.messages, QStringList{"Changes Done"});
  // Save rebuilds the whole statement in its own spacing, with the new type for b and a unchanged.
  EXPECT_EQ(f.engine.model.createStatements[0], u"Create Table [t] ([a] TEXT , [b] Memo )");
  // Only the entry of the selected table is rewritten.
  EXPECT_EQ(f.engine.model.createStatements[1],
            u"create Table [u] ( [id] INTEGER, [c] VARCHAR(20), [d] integer )");
}

TEST(MappingDialog, AnEmptyComboAsksForATypeAndKeepsTheListCell) {
  DialogFixture f;
  MappingDlg& d = f.Open(f.t);
  f.ClickRow(0);
  // Clears the combo after the click has selected TEXT, so Change finds no type.
  d.TypeCombo()->setCurrentIndex(-1);
  QTest::mouseClick(d.ChangeButton(), Qt::LeftButton);
  EXPECT_EQ(f.messages, QStringList{"please select column type from combo box"});
  EXPECT_EQ(f.Cell(0, 2), QStringLiteral("TEXT"));
  // The state records no type for column 0, while the list cell still shows TEXT.
  EXPECT_TRUE(f.state.columnTypes[0].empty());
}

TEST(MappingDialog, AClickBesideTheRowsDisablesChangeColumnType) {
  DialogFixture f;
  MappingDlg& d = f.Open(f.t);
  f.ClickRow(1);
  ASSERT_TRUE(d.ChangeButton()->isEnabled());
  // A click below the rows deselects, and the state records -1 as the selected row.
  f.ClickRow(-1);
  EXPECT_FALSE(d.ChangeButton()->isEnabled());
  EXPECT_EQ(f.state.selectedRow, -1);
  // The label keeps the last clicked column.
  EXPECT_EQ(d.ColumnNameLabel()->text(), QStringLiteral("[b]"));
}

TEST(MappingDialog, OkAndCancelCloseTheDialog) {
  for (bool ok : {true, false}) {
    // Each button gets its own fixture and dialog, since the first close would end the dialog.
    DialogFixture f;
    MappingDlg& d = f.Open(f.t);
    QTest::mouseClick(ok ? d.OkButton() : d.CancelButton(), Qt::LeftButton);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), ok ? QDialog::Accepted : QDialog::Rejected);
  }
}

// Map Column in the main window on a database scanned by the real engine.
TEST(MappingDialog, MapColumnRebuildsTheScannedTablesDefinition) {
  // A null result means the engine isn't built in. MakeEngine(2) is the format-3 engine, as the
  // skip message says.
  if (!app::MakeEngine(2)) GTEST_SKIP() << "the format-3 engine is not part of this build";
  FrameFixture f(&app::MakeEngine);
  const std::string path = f.data.File("typed.db");
  MakeDatabase(path, "CREATE TABLE t (a TEXT, b INTEGER); INSERT INTO t VALUES ('x', 7);");
  ASSERT_TRUE(f.OpenAndWait(path));
  const TreeItem t = f.Child(f.Group(kTablesGroupText), u" t ");
  ASSERT_NE(t, kNoItem);
  ASSERT_TRUE(f.Preview(t));

  int runs = 0;
  // Runs when the frame shows a modal dialog. It drives the dialog through direct calls instead of
  // clicks, then accepts it.
  f.platform.modals.script = [&](QDialog& dialog) {
    // An ASSERT failing inside this lambda returns only from the lambda; the runs check after
    // OnMapColumn catches that case.
    auto* d = dynamic_cast<MappingDlg*>(&dialog);
    ASSERT_NE(d, nullptr);
    ++runs;
    ASSERT_EQ(d->ColumnList()->rowCount(), 2);
    d->OnListClick(1);
    d->TypeCombo()->setCurrentIndex(d->TypeCombo()->findText(QStringLiteral("Memo")));
    d->OnChangeColumnType();
    d->OnSaveChanges();
    d->accept();
  };
  f.frame->OnMapColumn();
  // runs is bumped only after the cast succeeds, so 1 means exactly one Column Mapping dialog was
  // shown and driven.
  ASSERT_EQ(runs, 1);
  ASSERT_FALSE(f.platform.messages.shown.empty());
  EXPECT_EQ(f.platform.messages.shown.back().text, QStringLiteral("Changes Done"));
  EXPECT_EQ(f.platform.messages.shown.back().caption, QStringLiteral("Korvel Lumquist v22.0"));
  // The frame keeps the table name without the tree label's padding.
  EXPECT_EQ(Q(f.frame->mapping.tableName), QStringLiteral("t"));

  // The table's rebuilt definition carries the new type.
  auto* engine = f.frame->Engine();
  ASSERT_NE(engine, nullptr);
  // The tree item's data is the table's entry into the engine's create statements; it is
  // range-checked before indexing.
  const int32_t entry = f.Tree().GetItemData(t);
  ASSERT_GE(entry, 0);
  ASSERT_LT(static_cast<size_t>(entry), engine->model.createStatements.size());
  EXPECT_EQ(engine->model.createStatements[static_cast<size_t>(entry)],
            u"Create Table [t] ([a] TEXT , [b] Memo )");
}

TEST(MappingDialog, MapColumnWithNoDatabaseShowsAnEmptyDialog) {
  FrameFixture f(&app::MakeEngine);
  int rows = -1;
  f.platform.modals.script = [&](QDialog& dialog) {
    // rows stays -1 unless the modal was a Column Mapping dialog, so 0 proves that dialog opened
    // with an empty list.
    if (auto* d = dynamic_cast<MappingDlg*>(&dialog)) rows = d->ColumnList()->rowCount();
  };
  f.frame->OnMapColumn();
  EXPECT_EQ(rows, 0);
  EXPECT_TRUE(f.Messages().isEmpty());
}

}  // namespace
}  // namespace korvel::testing
