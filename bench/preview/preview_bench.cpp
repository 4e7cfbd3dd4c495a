// Previews the table "items" (id INTEGER PRIMARY KEY, name TEXT, score
// REAL, qty INTEGER, note TEXT of 0 to 200 characters, every 50th note NULL;
// built with the SQLite library from a fixed seed; 4,000,000 rows unless
// told otherwise) in the desktop window on the offscreen platform, and
// reports:
//   - the time from the click to the first rows in the grid, and to all rows,
//   - the longest time the event loop went without running a 5 ms timer,
//   - the grid's bytes per row (what it holds in memory, and the growth of
//     the process's resident memory over the preview).
// Then it previews "sample", the first 1,000,000 rows of items, and reports
// the time a sort by a column and a filter on the note column take to show
// their first rows, with the longest event-loop stall meanwhile.
// Usage: preview_bench [work folder] [rows] [sample rows]

#include <sqlite3.h>
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "app/engine_factory.h"
#include "app/file_setting_dialog.h"
#include "app/main_frame.h"
#include "app/record_area.h"
#include "app/scripted_platform.h"
#include "app/xhtml_tree.h"

namespace {

using namespace korvel;

void Exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "%s\n", error ? error : "sqlite error");
    std::exit(1);
  }
}

void MakeDatabase(const std::string& path, int rows, int sampleRows) {
  std::filesystem::remove(path);
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  Exec(db,
       "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;"
       "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT, score REAL, qty INTEGER, "
       "note TEXT); BEGIN;");
  std::mt19937_64 rng(20261211);
  const std::string letters = "abcdefghijklmnopqrstuvwxyz      ,.'";
  std::string text;
  for (int i = 0; i < (1 << 16); ++i) text += letters[rng() % letters.size()];
  const char* syllables[] = {"ka", "lo", "mi", "ne", "ru",  "sa",
                             "to", "vi", "xe", "zu", "ber", "dan"};
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO items VALUES (?,?,?,?,?)", -1, &insert, nullptr);
  for (int i = 1; i <= rows; ++i) {
    std::string name;
    for (int n = 2 + static_cast<int>(rng() % 4); n > 0; --n) name += syllables[rng() % 12];
    name[0] = static_cast<char>(name[0] - 32);
    const size_t length = rng() % 201;
    const size_t start = rng() % (text.size() - length);
    sqlite3_bind_int64(insert, 1, i);
    sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(insert, 3, static_cast<double>(rng() % 2000000) - 1e6 + 0.25);
    sqlite3_bind_int64(insert, 4, static_cast<int64_t>(rng() % (1ull << 41)) - (1ll << 40));
    if (i % 50) {
      sqlite3_bind_text(insert, 5, text.data() + start, static_cast<int>(length), SQLITE_TRANSIENT);
    } else {
      sqlite3_bind_null(insert, 5);
    }
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  Exec(db, "COMMIT;");
  const std::string sample =
      "CREATE TABLE sample (id INTEGER PRIMARY KEY, name TEXT, score REAL, "
      "qty INTEGER, note TEXT); INSERT INTO sample SELECT * FROM items "
      "WHERE id <= " +
      std::to_string(sampleRows) + ";";
  Exec(db, sample.c_str());
  sqlite3_close(db);
}

long ResidentKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// Runs the event loop until pred holds, checking every millisecond.
template <class Pred>
void RunUntil(Pred pred) {
  QEventLoop loop;
  QTimer poll;
  poll.setInterval(1);
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (pred()) loop.quit();
  });
  poll.start();
  if (!pred()) loop.exec();
}

// The event loop's longest stall: a 5 ms timer notes the longest gap
// between two of its runs, less its interval.
class StallProbe {
 public:
  StallProbe() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const qint64 now = clock_.elapsed();
      worst_ = std::max(worst_, now - last_ - 5);
      last_ = now;
    });
    clock_.start();
  }
  void Start() {
    worst_ = 0;
    last_ = clock_.elapsed();
    timer_.start();
  }
  qint64 Stop() {
    timer_.stop();
    return worst_;
  }

 private:
  QElapsedTimer clock_;
  QTimer timer_;
  qint64 last_ = 0;
  qint64 worst_ = 0;
};

TreeItem FindTable(ObjectTree& tree, const std::u16string& name) {
  for (TreeItem group : tree.Children(tree.GetRootItem())) {
    if (tree.GetItemData(group) != kTablesGroupData) continue;
    for (TreeItem t : tree.Children(group)) {
      std::u16string text = tree.GetItemText(t);
      while (!text.empty() && text.back() == u' ') text.pop_back();
      while (!text.empty() && text.front() == u' ') text.erase(text.begin());
      if (text == name) return t;
    }
  }
  return kNoItem;
}

// Shows a table's records in the grid; gives the seconds to its first rows
// on screen and to its end.
struct PreviewFigures {
  double firstRows = -1;
  double done = 0;
  qint64 stall = 0;
};

PreviewFigures Preview(app::CMainFrame& frame, TreeItem item) {
  ObjectTree& tree = frame.TreeControl()->Tree();
  app::RecordListModel& grid = frame.RecordArea()->Records();
  QTableView* view = frame.RecordArea()->RecordList();
  StallProbe probe;
  probe.Start();
  QElapsedTimer clock;
  clock.start();
  tree.SelectItem(item);
  frame.OnObjectPreview(item);
  PreviewFigures figures;
  RunUntil([&] {
    // On screen: the view knows of rows and its first row has its text.
    if (figures.firstRows < 0 && grid.rowCount() > 0 &&
        !view->model()->index(0, 0).data().toString().isEmpty() &&
        view->rowViewportPosition(0) >= 0) {
      figures.firstRows = clock.elapsed() / 1000.0;
    }
    return frame.Idle();
  });
  figures.done = clock.elapsed() / 1000.0;
  figures.stall = probe.Stop();
  return figures;
}

// Times from asking for a sort or filter to its first rows in the grid and
// to the whole order, with the longest event-loop stall meanwhile.
struct OrderFigures {
  double firstRows = -1;
  double whole = 0;
  double cpu = 0;  // processor time of the whole process meanwhile
  qint64 stall = 0;
};

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

template <class Ask>
OrderFigures TimeOrder(app::RecordListModel& grid, Ask ask) {
  StallProbe probe;
  probe.Start();
  QElapsedTimer clock;
  clock.start();
  OrderFigures figures;
  const double cpuBefore = CpuSeconds();
  const QMetaObject::Connection shown =
      QObject::connect(&grid, &app::RecordListModel::OrderApplied, [&] {
        if (figures.firstRows < 0) {
          (void)grid.Cell(0, 0);
          figures.firstRows = clock.elapsed() / 1000.0;
        }
      });
  ask();
  RunUntil([&] { return !grid.OrderPending(); });
  QObject::disconnect(shown);
  (void)grid.Cell(0, 0);
  figures.whole = clock.elapsed() / 1000.0;
  figures.cpu = CpuSeconds() - cpuBefore;
  if (figures.firstRows < 0) figures.firstRows = figures.whole;
  figures.stall = probe.Stop();
  return figures;
}

void PrintOrder(const char* what, const OrderFigures& f, app::RecordListModel& grid) {
  std::printf(
      "  %s: first rows after %.3f s (goal 1 s), whole order after %.3f s (%.3f s of "
      "processor time), stall %lld ms, %llu rows\n",
      what, f.firstRows, f.whole, f.cpu, static_cast<long long>(f.stall),
      static_cast<unsigned long long>(grid.RowCount()));
}
}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const std::filesystem::path work =
      argc > 1 ? std::filesystem::path(argv[1])
               : std::filesystem::temp_directory_path() / "korvel_preview_bench";
  const int rows = argc > 2 ? std::stoi(argv[2]) : 4000000;
  const int sampleRows = std::min(rows, argc > 3 ? std::stoi(argv[3]) : 1000000);
  std::filesystem::create_directories(work);
  const std::string path =
      (work / ("items_" + std::to_string(rows) + "_" + std::to_string(sampleRows) + ".db"))
          .string();
  if (!std::filesystem::exists(path)) {
    QElapsedTimer made;
    made.start();
    MakeDatabase(path, rows, sampleRows);
    std::printf("built %s (%.1f MB) in %.1f s\n", path.c_str(),
                std::filesystem::file_size(path) / 1e6, made.elapsed() / 1000.0);
  }

  app::ScriptedPlatform platform;
  platform.files.paths.push_back(QString::fromStdString(path));
  platform.modals.script = [](QDialog& dialog) {
    auto& selection = static_cast<app::CDravintFileSettingDlg&>(dialog);
    selection.Browse();
    selection.WaitUntilExamined();
    selection.accept();
  };
  app::MainFrameOptions options;
  options.logFolder = QString::fromStdString(work.string());
  options.engineFactory = &app::MakeEngine;
  app::CMainFrame frame(platform.Services(), options);
  frame.resize(1280, 900);
  frame.show();

  QElapsedTimer scan;
  scan.start();
  frame.OnOpen();
  RunUntil([&] { return frame.Idle(); });
  std::printf("scan: %.2f s\n", scan.elapsed() / 1000.0);

  ObjectTree& tree = frame.TreeControl()->Tree();
  const TreeItem items = FindTable(tree, u"items");
  const TreeItem sample = FindTable(tree, u"sample");
  if (items == kNoItem || sample == kNoItem) {
    std::fprintf(stderr, "tables items and sample not found\n");
    return 1;
  }

  app::RecordListModel& grid = frame.RecordArea()->Records();
  const long rssBefore = ResidentKilobytes();
  const PreviewFigures big = Preview(frame, items);
  const long rssAfter = ResidentKilobytes();
  const uint64_t shown = grid.RowCount();
  std::printf("preview of %d rows\n", rows);
  std::printf("  rows in grid: %llu\n", static_cast<unsigned long long>(shown));
  std::printf("  first rows on screen after: %.3f s (goal 0.5 s)\n", big.firstRows);
  std::printf("  all rows in grid after: %.3f s\n", big.done);
  std::printf("  longest event-loop stall: %lld ms (goal 100 ms)\n",
              static_cast<long long>(big.stall));
  std::printf("  grid memory for rows: %zu bytes (%.3f bytes per row)\n", grid.RowMemoryBytes(),
              shown ? static_cast<double>(grid.RowMemoryBytes()) / shown : 0.0);
  std::printf("  resident memory growth: %.1f bytes per row (goal 20)\n",
              shown ? (rssAfter - rssBefore) * 1024.0 / shown : 0.0);
  std::printf("  caption: %s\n", frame.CaptionText().toUtf8().constData());
  const bool bigOk = shown == static_cast<uint64_t>(rows);

  const PreviewFigures small = Preview(frame, sample);
  std::printf("preview of %d rows: first rows after %.3f s, all after %.3f s, stall %lld ms\n",
              sampleRows, small.firstRows, small.done, static_cast<long long>(small.stall));
  PrintOrder("sort by score", TimeOrder(grid, [&] { grid.SortBy(2, Qt::AscendingOrder); }), grid);
  std::printf("    first score %s\n", grid.Cell(0, 2).toUtf8().constData());
  PrintOrder("sort by name, descending",
             TimeOrder(grid, [&] { grid.SortBy(1, Qt::DescendingOrder); }), grid);
  PrintOrder("back to arrival order", TimeOrder(grid, [&] { grid.SortBy(-1, Qt::AscendingOrder); }),
             grid);
  PrintOrder("filter note contains \"abc\"",
             TimeOrder(grid, [&] { grid.SetFilter(4, QStringLiteral("abc")); }), grid);
  grid.SetFilter(4, QString());
  RunUntil([&] { return !grid.OrderPending(); });
  PrintOrder("filter qty >0", TimeOrder(grid, [&] { grid.SetFilter(3, QStringLiteral(">0")); }),
             grid);
  return bigOk ? 0 : 2;
}
