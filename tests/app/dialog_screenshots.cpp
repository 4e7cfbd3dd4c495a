// Writes screenshots of the splash window over the main window, the About
// dialog and the Column Mapping dialog into the folder given as argument:
// screenshot-splash.png, screenshot-about.png, screenshot-mapping.png.
// Meant for a virtual display (scripts/screenshot-dialogs.sh).

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>
#include <QTableWidget>
#include <QTemporaryDir>
#include <cstdio>

#include "app/about_dialog.h"
#include "app/main_frame.h"
#include "app/scripted_platform.h"
#include "app/splash_screen.h"
#include "core/object_tree.h"
#include "output/column_types.h"
#include "output/mapping_dialog/mapping_dlg.h"

namespace {

// Keeps the event loop running for about the given time, in slices of at most 20 ms. This lets
// fades, layouts and pending paints happen before a grab; a plain sleep would leave the windows
// unpainted.
void Pump(int milliseconds) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < milliseconds) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
}

// Reports the outcome two ways: the written path on standard output when the save succeeds, or an
// error on standard error when it fails. The returned flag is folded into ok, so one failed
// picture makes the program exit with 1.
bool Save(const QPixmap& picture, const QString& path) {
  if (!picture.save(path)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

// A bare engine for the mapping dialog that only forwards name cleaning to korvel::CleanName. Its
// model gets its one table by hand below instead of from a scan.
class ShowcaseEngine : public korvel::sqlite_base {
 public:
  std::u16string CleanName(std::u16string name) override {
    return korvel::CleanName(std::move(name));
  }
};

}  // namespace

// Exit codes are 2 for a wrong argument count and 1 if a picture failed or the splash had already
// closed; otherwise 0. Each picture has its own block, so its window is destroyed before the next
// one is built.
int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: dialog_screenshots OUTPUT_FOLDER\n");
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  QTemporaryDir logs;
  korvel::app::ScriptedPlatform platform;
  bool ok = true;

  // The splash over the window being created, once it has faded in.
  {
    korvel::app::MainFrameOptions options;
    options.logFolder = logs.path();
    korvel::app::CMainFrame frame(platform.Services(), options);
    // Filling the available screen lets the whole-screen grab below show the splash over a
    // complete window.
    frame.setGeometry(frame.screen()->availableGeometry());
    frame.showMaximized();
    Pump(900);
    // After 900 ms of events the splash must still be a child of the frame. If it is gone, the run
    // counts as failed but the picture is still written.
    if (frame.findChild<korvel::app::CSplashScreenEx*>() == nullptr) {
      std::fprintf(stderr, "the splash window is gone too early\n");
      ok = false;
    }
    // grabWindow(0) takes the whole screen rather than the frame alone, which is what brings the
    // splash on top into the picture.
    ok &= Save(frame.screen()->grabWindow(0), out.filePath("screenshot-splash.png"));
  }

  {
    korvel::app::CDravintAboutDlg about(platform.Services());
    about.show();
    Pump(300);
    ok &= Save(about.grab(), out.filePath("screenshot-about.png"));
  }

  {
    korvel::ObjectTree tree;
    ShowcaseEngine engine;
    korvel::ScanSettings settings;
    korvel::MappingState state;
    engine.model.AddTable({.descriptor = u"customers +id< P.K >~name~joined~balance~photo~#2",
                           .create = u"create Table [customers] ( ... )",
                           .columnTypes = {u"INTEGER", u"TEXT", u"date", u"CURRENCY", u"BLOB"}});
    // Builds the tree the dialog reads: a root for the file, the tables group under it, and one
    // table item with data 0, the same as the one table in the engine's model. The table label is
    // padded with spaces.
    const korvel::TreeItem root =
        tree.InsertItem(u"/data/shop.db", korvel::kNoItem, korvel::InsertPosition::Last);
    tree.SetItemData(root, korvel::kRootItemData);
    const korvel::TreeItem tables =
        tree.InsertItem(korvel::kTablesGroupText, root, korvel::InsertPosition::Last);
    tree.SetItemData(tables, korvel::kTablesGroupData);
    const korvel::TreeItem table =
        tree.InsertItem(u" customers ", tables, korvel::InsertPosition::Last);
    tree.SetItemData(table, 0);
    tree.SelectItem(table);
    korvel::MappingDlg dialog(tree, &engine, settings, state, nullptr);
    dialog.show();
    // Row 1 is selected and Memo is picked for it, so the picture shows a changed column type.
    // Each widget change is followed by a direct call to the handler a user's click would reach.
    dialog.ColumnList()->selectRow(1);
    dialog.OnListClick(1);
    dialog.TypeCombo()->setCurrentIndex(dialog.TypeCombo()->findText(QStringLiteral("Memo")));
    dialog.OnChangeColumnType();
    Pump(300);
    ok &= Save(dialog.grab(), out.filePath("screenshot-mapping.png"));
  }
  return ok ? 0 : 1;
}
