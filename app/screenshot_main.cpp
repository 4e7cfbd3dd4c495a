// korvel-lumquist-screenshot [--dark] [--searching] OUTPUT.png: builds a
// small example database (with a few deleted rows), opens it in the main
// window, saves its tables, previews the first with a cell selected for the
// value pane and takes a picture of the window. The window has the style and
// colours of the desktop it runs on; --dark gives it a dark palette instead.
// --searching puts the example behind 1.5 GB of zeros and takes the picture
// of the file selection while it searches for the header. Questions are
// answered by script; nothing waits for a person.

#include <sqlite3.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QProgressBar>
#include <QScreen>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/dark_palette.h"
#include "app/engine_factory.h"
#include "app/file_setting_dialog.h"
#include "app/main_frame.h"
#include "app/record_area.h"
#include "app/scripted_platform.h"
#include "app/xhtml_tree.h"

namespace {

bool MakeExample(const QString& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK) return false;
  QString sql =
      "PRAGMA secure_delete=OFF;"
      "BEGIN;"
      "CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT, city TEXT, balance REAL);"
      "CREATE TABLE orders (id INTEGER PRIMARY KEY, customer INTEGER, item TEXT, qty INTEGER);"
      "CREATE INDEX orders_by_customer ON orders(customer);"
      "CREATE VIEW big_orders AS SELECT * FROM orders WHERE qty > 10;"
      "CREATE TRIGGER orders_check AFTER INSERT ON orders BEGIN SELECT 1; END;";
  const char* names[] = {"Ada Lindqvist", "Bruno Keller", "Chiara Rossi", "Dmitri Volkov",
                         "Elif Demir",    "Femi Adeyemi", "Greta Holm",   "Hiro Tanaka"};
  const char* cities[] = {"Uppsala", "Basel", "Torino", "Kazan",
                          "Izmir",   "Lagos", "Bergen", "Osaka"};
  for (int i = 0; i < 40; ++i) {
    sql += QString("INSERT INTO customers VALUES (%1, '%2', '%3', %4);")
               .arg(i + 1)
               .arg(names[i % 8])
               .arg(cities[(i * 3) % 8])
               .arg((i * 7919 % 100000) / 100.0);
    sql += QString("INSERT INTO orders VALUES (%1, %2, 'part-%3', %4);")
               .arg(i + 1)
               .arg(i % 8 + 1)
               .arg(1000 + i * 17)
               .arg(i % 23);
  }
  sql += "DELETE FROM orders WHERE id > 36;";
  sql += "COMMIT;";
  const bool ok =
      sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

template <class Pred>
void RunUntil(Pred pred, int milliseconds) {
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (pred()) loop.quit();
  });
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  poll.start(5);
  if (!pred()) loop.exec();
}

// The example behind a long run of zeros (a sparse file), as a disk image
// or a carved file holds a database somewhere inside.
bool MakeBuriedExample(const QString& example, const QString& path) {
  constexpr std::uintmax_t kZeros = std::uintmax_t{1536} << 20;
  std::error_code ec;
  {
    std::ofstream create(path.toStdString(), std::ios::binary);
    if (!create) return false;
  }
  std::filesystem::resize_file(path.toStdString(), kZeros, ec);
  if (ec) return false;
  std::ifstream in(example.toStdString(), std::ios::binary);
  std::ofstream out(path.toStdString(), std::ios::binary | std::ios::app);
  out << in.rdbuf();
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QStringList arguments = QApplication::arguments().mid(1);
  const bool dark = arguments.removeAll(QStringLiteral("--dark")) > 0;
  const bool searching = arguments.removeAll(QStringLiteral("--searching")) > 0;
  if (arguments.size() != 1) {
    std::fprintf(stderr, "usage: %s [--dark] [--searching] OUTPUT.png\n", argv[0]);
    return 2;
  }
  const QString output = arguments[0];
  if (dark) QApplication::setPalette(korvel::app::DarkPalette());
  QTemporaryDir work;
  const QString path = QDir(work.path()).filePath(QStringLiteral("customers.db"));
  if (!MakeExample(path)) return 1;

  using namespace korvel;
  app::ScriptedPlatform platform;
  bool grabbed = false;
  if (searching) {
    const QString buried = QDir(work.path()).filePath(QStringLiteral("disk-image.bin"));
    if (!MakeBuriedExample(path, buried)) return 1;
    platform.files.paths.push_back(buried);
    platform.modals.script = [&](QDialog& dialog) {
      auto& selection = static_cast<app::CDravintFileSettingDlg&>(dialog);
      selection.Browse();
      QProgressBar* bar = selection.SearchProgress();
      RunUntil([&] { return selection.Searching() && bar->value() > bar->maximum() / 4; }, 20000);
      grabbed = selection.grab().save(output);
      selection.WaitUntilExamined();
      selection.reject();
    };
  } else {
    platform.files.paths.push_back(path);
    platform.modals.script = [](QDialog& dialog) {
      auto& selection = static_cast<app::CDravintFileSettingDlg&>(dialog);
      selection.Browse();
      selection.WaitUntilExamined();
      selection.accept();
    };
  }
  app::MainFrameOptions options;
  options.logFolder = work.path();
  options.engineFactory = &app::MakeEngine;
  app::CMainFrame frame(platform.Services(), options);
  frame.resize(1280, 800);
  frame.show();
  RunUntil([] { return false; }, 300);

  if (searching) {
    // The picture was taken inside the file selection.
    frame.OnOpen();
    std::printf("%s %s\n", grabbed ? "wrote" : "could not write", qPrintable(output));
    return grabbed ? 0 : 1;
  }
  frame.OnOpen();
  RunUntil([&] { return frame.Idle(); }, 20000);
  ObjectTree& tree = frame.TreeControl()->Tree();
  TreeItem first = kNoItem;
  for (TreeItem group : tree.Children(tree.GetRootItem())) {
    if (tree.GetItemData(group) == kTablesGroupData) {
      for (TreeItem t : tree.Children(group)) {
        if (tree.GetItemText(t).find(u"customers") != std::u16string::npos) first = t;
      }
      if (first == kNoItem) first = tree.GetChildItem(group);
      tree.SetCheck(group, 1);
    }
  }
  // The checked tables saved first (a save leaves the grid empty), for the
  // save's lines and the status bar.
  frame.OnSave();
  RunUntil([&] { return frame.Idle(); }, 20000);
  if (first != kNoItem) {
    tree.SelectItem(first);
    frame.OnObjectPreview(first);
    RunUntil([&] { return frame.Idle(); }, 20000);
    // A cell of the third row, for the value pane.
    QTableView* grid = frame.RecordArea()->RecordList();
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(2, 1));
  }
  RunUntil([] { return false; }, 300);
  const bool saved = frame.grab().save(output);
  std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(output));
  return saved ? 0 : 1;
}
