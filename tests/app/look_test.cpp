// The look of the window: every kind of object in the tree has its own
// picture, drawn sharp for screens scaled by 1.5 and 2; the window takes
// the colours of the palette it is given (a dark one included) instead of
// colours of its own; the object pane grows to the names it shows.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>
#include <QStatusBar>
#include <QTableView>
#include <map>

#include "app/dark_palette.h"
#include "app/engine_factory.h"
#include "app/file_view.h"
#include "app/object_icons.h"
#include "app/ribbon_bar.h"
#include "app/status_bar.h"
#include "app/value_pane.h"
#include "tests/app/fake_engine.h"
#include "tests/app/frame_fixture.h"

namespace korvel::testing {
namespace {

using app::ObjectIcon;
using app::ObjectKind;

QImage Picture(const QIcon& icon, qreal ratio) {
  return icon.pixmap(QSize(app::kObjectIconSize, app::kObjectIconSize), ratio).toImage();
}

TEST(ObjectIcons, EveryKindHasItsOwnPictureAtEveryScale) {
  for (qreal ratio : {1.0, 1.5, 2.0}) {
    const int pixels = qRound(app::kObjectIconSize * ratio);
    std::vector<QImage> seen;
    for (ObjectKind kind : app::kAllObjectKinds) {
      const QPixmap pixmap =
          ObjectIcon(kind).pixmap(QSize(app::kObjectIconSize, app::kObjectIconSize), ratio);
      // Drawn for the device pixels, not a 16-pixel picture blown up.
      EXPECT_EQ(pixmap.size(), QSize(pixels, pixels)) << ratio;
      EXPECT_DOUBLE_EQ(pixmap.devicePixelRatio(), ratio);
      const QImage image = pixmap.toImage();
      for (const QImage& other : seen) EXPECT_NE(image, other) << static_cast<int>(kind);
      seen.push_back(image);
    }
  }
  for (ObjectKind kind : app::kAllObjectKinds) {
    const QList<QSize> sizes = ObjectIcon(kind).availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(24, 24)));
    EXPECT_TRUE(sizes.contains(QSize(32, 32)));
    // The 2x picture has detail of its own: it is not the 1x one scaled up.
    const QImage doubled = Picture(ObjectIcon(kind), 1.0)
                               .scaled(32, 32, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    EXPECT_NE(Picture(ObjectIcon(kind), 2.0).convertToFormat(doubled.format()), doubled);
  }
}

// A leaf page of another database's six-column table appended to the file:
// nothing reaches it and it fits no table, so it becomes lost_and_found.
void AppendStrangerPage(const std::string& path, const std::string& stranger) {
  MakeDatabase(stranger,
               "CREATE TABLE w(p INTEGER, q INTEGER, r TEXT, s, u, v);"
               "INSERT INTO w VALUES (1, 2, 'three', 4.5, x'0506', NULL);",
               1024);
  const size_t root =
      std::stoul(QueryRows(stranger, "SELECT rootpage FROM sqlite_master WHERE name = 'w'")[0][0]);
  auto bytes = ReadBytes(path);
  const auto other = ReadBytes(stranger);
  bytes.insert(bytes.end(), other.begin() + (root - 1) * 1024, other.begin() + root * 1024);
  WriteBytes(path, bytes);
}

TEST(ObjectIcons, TheTreeShowsEachKindOfObjectWithItsPicture) {
  FrameFixture f(&app::MakeEngine);
  if (!app::MakeEngine(2)) GTEST_SKIP() << "the format-3 engine is not part of this build";
  const std::string path = f.data.File("shop.db");
  MakeDatabase(path,
               "PRAGMA secure_delete=OFF;"
               "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT);"
               "CREATE INDEX items_by_name ON items(name);"
               "CREATE VIEW named AS SELECT name FROM items;"
               "CREATE TRIGGER stamp AFTER INSERT ON items BEGIN SELECT 1; END;"
               "INSERT INTO items VALUES (1, 'kept'), (2, 'gone');"
               "DELETE FROM items WHERE id = 2;",
               1024);
  AppendStrangerPage(path, f.data.File("stranger.db"));
  ASSERT_TRUE(f.OpenAndWait(path));

  // Every item's kind and icon, by its text.
  app::ObjectTreeModel& model = f.frame->TreeControl()->Model();
  std::map<std::u16string, ObjectKind> kinds;
  std::vector<TreeItem> pending = f.Tree().Children(kNoItem);
  while (!pending.empty()) {
    const TreeItem item = pending.back();
    pending.pop_back();
    const QModelIndex index = model.IndexOf(item);
    const auto kind =
        static_cast<ObjectKind>(index.data(app::ObjectTreeModel::ObjectKindRole).toInt());
    kinds[f.Tree().GetItemText(item)] = kind;
    EXPECT_EQ(index.data(Qt::DecorationRole).value<QIcon>().cacheKey(),
              ObjectIcon(kind).cacheKey());
    for (TreeItem child : f.Tree().Children(item)) pending.push_back(child);
  }
  const std::pair<std::u16string, ObjectKind> expected[] = {
      {f.Tree().GetItemText(f.Tree().GetRootItem()), ObjectKind::Database},
      {u"TABLES  ", ObjectKind::Table},
      {u" items ", ObjectKind::Table},
      {u"lost_and_found", ObjectKind::LostAndFound},
      {u"INDEXES  ", ObjectKind::Index},
      {u" items_by_name ON items", ObjectKind::Index},
      {u"VIEWS  ", ObjectKind::View},
      {u" named", ObjectKind::View},
      {u"TRIGGERS  ", ObjectKind::Trigger},
      {u"stamp", ObjectKind::Trigger},
      {kDeletedGroupText, ObjectKind::DeletedRecords},
      {u"items_deleted", ObjectKind::DeletedRecords},
  };
  for (const auto& [text, kind] : expected) {
    ASSERT_TRUE(kinds.count(text)) << Q(text).toStdString();
    EXPECT_EQ(kinds[text], kind) << Q(text).toStdString();
  }
}

// Sets a palette on the application for one test and puts the old one back.
class ApplicationPalette {
 public:
  explicit ApplicationPalette(const QPalette& palette) : old_(QApplication::palette()) {
    QApplication::setPalette(palette);
  }
  ~ApplicationPalette() { QApplication::setPalette(old_); }

 private:
  QPalette old_;
};

// The share of a widget's pixels that are light (lightness over 60 %).
double LightShare(QWidget* widget) {
  const QImage image = widget->grab().toImage();
  if (image.isNull()) return 1.0;
  qint64 light = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (QColor(image.pixel(x, y)).lightnessF() > 0.6) ++light;
    }
  }
  return double(light) / (qint64(image.width()) * image.height());
}

// The desktop switches to a dark palette while the window is open, with a
// table previewed: every part of the window turns dark, text turns light.
TEST(WindowColours, ADarkPaletteDarkensEveryPartOfTheWindow) {
  auto script = std::make_shared<FakeEngineScript>();
  FrameFixture f(FakeEngineFactory(script));
  const std::string path = f.data.File("shop.db");
  MakeDatabase(path, "CREATE TABLE t1 (id INTEGER PRIMARY KEY, name TEXT);");
  ASSERT_TRUE(f.OpenAndWait(path));
  ASSERT_TRUE(f.Preview(f.Child(f.Group(u"TABLES  "), u"t1 ")));
  f.frame->ShowSaveLocation(QStringLiteral("The repaired database is saved as /x/Repaired_shop.db"),
                            QStringLiteral("/x"));

  ApplicationPalette dark(app::DarkPalette());
  QCoreApplication::processEvents();
  app::CDravintStatic* records = f.frame->RecordArea();
  const std::pair<const char*, QWidget*> parts[] = {
      {"ribbon", f.frame->Ribbon()},
      {"caption bar", f.frame->CaptionBar()},
      {"object tree", f.frame->TreeControl()->viewport()},
      {"output list", f.frame->OutputPane()->List()->viewport()},
      {"record list", records->RecordList()->viewport()},
      {"status bar", f.frame->StatusBarControl()},
  };
  for (const auto& [name, widget] : parts) {
    ASSERT_NE(widget, nullptr) << name;
    EXPECT_LT(LightShare(widget), 0.15) << name;
  }
  EXPECT_GT(f.frame->CaptionBar()
                ->findChild<QLabel*>(QStringLiteral("CaptionText"))
                ->palette()
                .color(QPalette::WindowText)
                .lightnessF(),
            0.8);
  // The grid's column titles use the desktop's font (in bold), not one of
  // the program's own.
  const QFont header = records->RecordList()->horizontalHeader()->font();
  EXPECT_EQ(header.family(), QApplication::font().family());
  EXPECT_TRUE(header.bold());
}

// Long names: once the tree has settled, the pane is as wide as its
// longest name, and the user can still make it narrower.
TEST(ObjectPane, GrowsToTheNamesItShows) {
  FrameFixture f(nullptr);
  f.frame->resize(1400, 800);
  ObjectTree& tree = f.Tree();
  const TreeItem root = tree.InsertItem(u"/data/shop.db", kNoItem, InsertPosition::Last);
  tree.SetItemData(root, kRootItemData);
  const TreeItem tables = tree.InsertItem(u"TABLES  ", root, InsertPosition::Last);
  tree.SetItemData(tables, kTablesGroupData);
  const TreeItem longest = tree.InsertItem(
      u" customer_orders_with_their_delivery_addresses_archive ", tables, InsertPosition::Last);
  tree.Expand(root, ExpandAction::Expand);
  tree.Expand(tables, ExpandAction::Expand);
  app::CXHtmlTree* view = f.frame->TreeControl();
  const int before = f.frame->ObjectPane()->width();
  ASSERT_TRUE(WaitFor([&] { return f.frame->ObjectPane()->width() > before; }, 3000));
  QCoreApplication::processEvents();
  EXPECT_LE(view->LabelRect(longest).right(), view->viewport()->width());
  EXPECT_LE(f.frame->ObjectPane()->width(), f.frame->width() / 3);

  const int fitted = f.frame->ObjectPane()->width();
  f.frame->resizeDocks({f.frame->ObjectPane()}, {fitted - 100}, Qt::Horizontal);
  QCoreApplication::processEvents();
  EXPECT_LT(f.frame->ObjectPane()->width(), fitted - 50);
}

}  // namespace
}  // namespace korvel::testing
