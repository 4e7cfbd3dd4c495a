/*
 * Builds and wires the main window, and carries its commands, its single worker thread and its
 * close path. The constructor lays out the ribbon and caption bar as one menu widget, the two dock
 * panes, the central view and the status bar. It then hands a WindowHost the tree, the records,
 * the progress bar and two callbacks, together with the scan settings and the stop flag. Ribbon
 * commands reach their handlers through Command. A worker started by StartWorker ends in
 * OnWorkerFinished on the user-interface thread, which runs either a follow-up left by
 * WhenWorkerIdle or the worker's own continuation. Closing ignores the close event and ends the
 * process from FinishClose once no worker is left.
 */
#include "app/main_frame.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QStyle>
#include <QThread>
#include <QVBoxLayout>

#include "app/about_dialog.h"
#include "app/app_menu.h"
#include "app/caption_bar.h"
#include "app/engine_factory.h"
#include "app/file_view.h"
#include "app/help_manual.h"
#include "app/output_wnd.h"
#include "app/record_area.h"
#include "app/ribbon_bar.h"
#include "app/splash_screen.h"
#include "app/status_bar.h"
#include "app/ui_dispatcher.h"
#include "app/window_host.h"
#include "app/xhtml_tree.h"
#include "core/app_title.h"
#include "output/mapping_dialog/mapping_dlg.h"

namespace korvel::app {

CMainFrame::CMainFrame(PlatformServices services, MainFrameOptions options, QWidget* parent)
    : QMainWindow(parent),
      services_(services),
      options_(std::move(options)),
      registry_(QStringLiteral("KorvelDaltropFullv22.0"), QString::fromUtf16(kAppTitle)) {
  setObjectName(QStringLiteral("MainFrame"));
  // A caller's factory is kept; otherwise MakeEngine is used, so engineFactory is never empty
  // after construction.
  if (!options_.engineFactory) options_.engineFactory = &MakeEngine;
  // First of all the splash window; it goes away by itself.
  if (options_.showSplash) (new CSplashScreenEx(this))->Show();

  // The stored look, written back (only the default look is drawn).
  applicationLook_ =
      registry_.value(QStringLiteral("ApplicationLook"), kDefaultApplicationLook).toInt();
  // Writing the value back stores the default on a first start, so the key exists from then on.
  registry_.setValue(QStringLiteral("ApplicationLook"), applicationLook_);

  ribbon_ = new CRibbonBar(this);
  captionBar_ = new CMyCaptionBar(this);
  auto* top = new QWidget(this);
  auto* topLayout = new QVBoxLayout(top);
  topLayout->setContentsMargins(0, 0, 0, 0);
  topLayout->setSpacing(0);
  topLayout->addWidget(ribbon_);
  topLayout->addWidget(captionBar_);
  // QMainWindow takes a single menu widget, so the ribbon and caption bar are stacked in one with
  // no margins or gaps.
  setMenuWidget(top);
  connect(ribbon_, &CRibbonBar::Command, this, &CMainFrame::Command);

  statusBar_ = new CRibbonStatusBarCls(this);
  setStatusBar(statusBar_);
  connect(statusBar_, &CRibbonStatusBarCls::LinkActivated, this,
          [this] { services_.urls->Open(QUrl(QString::fromLatin1(kProductWebPage))); });
  connect(statusBar_, &CRibbonStatusBarCls::OpenFolderRequested, this,
          [this](const QString& folder) { services_.urls->Open(QUrl::fromLocalFile(folder)); });

  setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks);
  fileView_ = new CFileView(this);
  outputWnd_ = new COutputWnd(this);
  // The casts give the initializer list one element type; both panes get the same closable,
  // movable and floatable behaviour in any dock area.
  for (QDockWidget* pane :
       {static_cast<QDockWidget*>(fileView_), static_cast<QDockWidget*>(outputWnd_)}) {
    pane->setAllowedAreas(Qt::AllDockWidgetAreas);
    pane->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                      QDockWidget::DockWidgetFloatable);
  }
  addDockWidget(Qt::LeftDockWidgetArea, fileView_);
  addDockWidget(Qt::BottomDockWidgetArea, outputWnd_);

  view_ = new CDravintHalvorkProjView(this);
  setCentralWidget(view_);
  tree_ = fileView_->TreeControl();
  recordArea_ = view_->RecordArea();
  connect(recordArea_, &CDravintStatic::Reported, this,
          [this](const QString& line) { WriteOutputLine(line); });
  connect(tree_, &CXHtmlTree::PreviewRequested, this,
          [this](TreeItem item) { OnObjectPreview(item); });
  appMenu_ = new CApplicationMenu(*this);
  ribbon_->ApplicationButton()->setMenu(appMenu_);
  ribbon_->ApplicationButton()->setPopupMode(QToolButton::InstantPopup);
  setAcceptDrops(true);
  // Called after both panes are added, because resizeDocks and restoreState act only on dock
  // widgets already in the layout.
  PlaceDocks();

  // The object pane grows to its names once the tree of a new Open has
  // settled.
  fitObjectPane_.setSingleShot(true);
  // QTimer::start restarts a running timer, so a burst of insertions ends in one fit, 150 ms after
  // the last row.
  fitObjectPane_.setInterval(150);
  connect(&fitObjectPane_, &QTimer::timeout, this, [this] {
    // While a worker runs the tree may still be filling; the fit is retried every 150 ms until the
    // worker is gone.
    if (WorkerRunning()) {
      fitObjectPane_.start();
      return;
    }
    // Set before fitting so that later insertions into the same tree don't widen the pane again; a
    // model reset clears it for the next Open.
    objectPaneFitted_ = true;
    FitObjectPane();
  });
  connect(&tree_->Model(), &QAbstractItemModel::modelReset, this,
          [this] { objectPaneFitted_ = false; });
  connect(&tree_->Model(), &QAbstractItemModel::rowsInserted, this, [this] {
    if (!objectPaneFitted_) fitObjectPane_.start();
  });

  dispatcher_ = new UiDispatcher(this);
  WindowParts parts;
  parts.owner = this;
  parts.messages = services_.messages;
  parts.tree = tree_;
  parts.records = &recordArea_->Records();
  parts.progress = statusBar_->Progress();
  parts.writeOutputLine = [this](const QString& text) { WriteOutputLine(text); };
  parts.setCaptionText = [this](const QString& text) { SetCaptionText(text); };
  host_ = std::make_unique<WindowHost>(*dispatcher_, std::move(parts), settings_, stop_);

  // Every 40 ms (25 times a second) the host's progress is applied to the bar on the
  // user-interface thread.
  progressTimer_.setInterval(40);
  connect(&progressTimer_, &QTimer::timeout, this, [this] { host_->ApplyProgress(); });
  progressTimer_.start();

  setWindowTitle(QString::fromUtf16(kAppTitle));
  SetCaptionText(QStringLiteral("Select database file to continue the recovery process."));
  // SetProgressShown calls into host_, so it must come after host_ is made; SetBusy(false) also
  // disables Stop from the start.
  SetProgressShown(false);
  SetBusy(false);
  resize(1200, 800);

  // An empty logFolder option falls back to OutputLog::DefaultFolder().
  const QString folder =
      options_.logFolder.isEmpty() ? OutputLog::DefaultFolder() : options_.logFolder;
  outputWnd_->Log().Open(folder, QDateTime::currentDateTime());
}

CMainFrame::~CMainFrame() {
  // A worker may wait on the window: wake it, let it run to its end and
  // join it before anything it uses goes away.
  stop_ = true;
  host_->Abandon();
  dispatcher_->Abandon();
  if (worker_) {
    worker_->wait();
    delete worker_;
    worker_ = nullptr;
  }
  // Assigning an empty OpenDatabase releases the open file's engine and reader, only after the
  // worker has been joined.
  database_ = OpenDatabase();
  outputWnd_->Log().Close();
}

EngineHost& CMainFrame::Host() { return *host_; }

QString CMainFrame::LogPath() const { return outputWnd_->Log().Path(); }

void CMainFrame::WriteOutputLine(const QString& text) { outputWnd_->WriteOutputLine(text); }

void CMainFrame::SetCaptionText(const QString& text) { captionBar_->SetText(text); }

void CMainFrame::ShowSaveLocation(const QString& line, const QString& folder) {
  // From another thread the call posts itself, queued, to the window's thread and returns at once;
  // the status bar is only touched there.
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(
        this, [this, line, folder] { ShowSaveLocation(line, folder); }, Qt::QueuedConnection);
    return;
  }
  statusBar_->ShowSaveLocation(line, folder);
}

void CMainFrame::PlaceDocks() {
  // First start: the object pane 200 pixels wide, the output pane eight
  // lines tall. Later starts: the layout the user left.
  resizeDocks({fileView_}, {200}, Qt::Horizontal);
  resizeDocks({outputWnd_}, {outputWnd_->LinesHeight(8)}, Qt::Vertical);
  // A stored state overrides the sizes set above; on a first start the value is empty,
  // restoreState returns false and those sizes stay.
  restoreState(registry_.value(QStringLiteral("WindowState")).toByteArray());
}

void CMainFrame::FitObjectPane() {
  // A hidden pane is left alone.
  if (!fileView_->isVisible()) return;
  const Qt::DockWidgetArea area = dockWidgetArea(fileView_);
  const bool beside = area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea;
  // Docked at the top or bottom, the pane's width follows the window, so only a side-docked or
  // floating pane is widened.
  if (!beside && !fileView_->isFloating()) return;
  // The widest visible row with its indentation, and what the pane puts
  // around the tree's viewport (frame, margins, a vertical scroll bar).
  const int names = tree_->NamesWidth();
  int around = fileView_->width() - tree_->viewport()->width();
  // With no scroll bar shown yet, its width is reserved, so one appearing later does not cover the
  // names.
  if (!tree_->verticalScrollBar()->isVisible()) {
    around += style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, tree_);
  }
  // Example: names 300, around 30 gives 334; in a 1200-wide window the cap is max(200, 400) = 400,
  // so 334. In a 450-wide window the cap is max(200, 150) = 200. The pane only ever grows.
  const int wanted = std::min(names + around + 4, std::max(200, width() / 3));
  if (wanted <= fileView_->width()) return;
  if (fileView_->isFloating()) {
    fileView_->resize(wanted, fileView_->height());
  } else {
    resizeDocks({fileView_}, {wanted}, Qt::Horizontal);
  }
}

void CMainFrame::Message(const QString& text) {
  services_.messages->Show(this, text, QString::fromUtf16(kAppTitle), MessageButtons::Ok,
                           MessageIcon::Information);
}

bool CMainFrame::Ask(const QString& text, MessageIcon icon) {
  return services_.messages->Show(this, text, QString::fromUtf16(kAppTitle), MessageButtons::YesNo,
                                  icon) == MessageAnswer::Yes;
}

void CMainFrame::SetBusy(bool busy) {
  // busy_ is atomic so workers can read it while the user-interface thread changes it.
  busy_ = busy ? 1 : 0;
  // The Stop button is enabled exactly while busy; a ribbon without that button is skipped.
  if (QToolButton* stop = ribbon_->Button(kCmdStop)) stop->setEnabled(busy);
}

void CMainFrame::SetProgressShown(bool shown) {
  // The latest progress is applied before the bar is shown or hidden.
  host_->ApplyProgress();
  statusBar_->Progress()->setVisible(shown);
}

void CMainFrame::Command(int commandId) {
  switch (commandId) {
    case kCmdOpen:
      OnOpen();
      break;
    case kCmdStop:
      OnStop();
      break;
    case kCmdMapColumn:
      OnMapColumn();
      break;
    case kCmdSave:
      OnSave();
      break;
    case kCmdHelp:
      OnHelp();
      break;
    case kCmdAbout:
      OnAbout();
      break;
    // Unknown command ids are ignored.
    default:
      break;
  }
}

void CMainFrame::OnStop() {
  if (closing_ || !Busy()) return;
  if (!Ask(QStringLiteral("Are you sure to stop the running process?"), MessageIcon::Information)) {
    return;
  }
  // The worker may have ended while the question was open.
  if (!Busy()) return;
  // Clearing busy at once lets new commands be accepted; the still-running worker sees stop_ and
  // winds down.
  SetBusy(false);
  stop_ = true;
}

void CMainFrame::OnMapColumn() {
  if (closing_) return;
  // The mapping dialog asks the engine for names: not while a worker uses it.
  if (Busy() || WorkerRunning()) {
    Message(QStringLiteral("Please wait for the running process."));
    return;
  }
  // A replacement dialog from the options is run instead of the real one.
  if (options_.mapColumnDialog) {
    options_.mapColumnDialog();
    return;
  }
  MappingDlg dialog(
      tree_->Tree(), Engine(), settings_, mapping,
      [this](QWidget* owner, const QString& text) {
        services_.messages->Show(owner, text, QString::fromUtf16(kAppTitle), MessageButtons::Ok,
                                 MessageIcon::None);
      },
      this);
  services_.modals->Run(dialog);
}

void CMainFrame::OnHelp() {
  if (closing_) return;
  if (Busy()) {
    Message(QStringLiteral("Please stop the running process to continue the process."));
    return;
  }
  // An empty result means no local manual was found, so the web help page is opened.
  const QString manual =
      FindManual(options_.manualFolders.isEmpty() ? ManualFolders() : options_.manualFolders);
  services_.urls->Open(manual.isEmpty() ? QUrl(QString::fromLatin1(kProductHelpPage))
                                        : QUrl::fromLocalFile(manual));
}

void CMainFrame::OnAbout() {
  if (closing_) return;
  if (Busy()) {
    Message(QStringLiteral("Please stop the running process to continue the process."));
    return;
  }
  if (options_.aboutDialog) {
    options_.aboutDialog();
    return;
  }
  // Parented to the window and kept, so later calls reuse the same dialog.
  if (aboutDlg_ == nullptr) aboutDlg_ = new CDravintAboutDlg(services_, this);
  services_.modals->Run(*aboutDlg_);
}

void CMainFrame::StartWorker(std::function<void()> work, std::function<void()> then) {
  // The continuation is stored before the thread starts, so it is in place when finished arrives.
  workerThen_ = std::move(then);
  worker_ = QThread::create(std::move(work));
  // Queued, so OnWorkerFinished runs on the window's thread although finished is emitted from the
  // worker thread.
  connect(worker_, &QThread::finished, this, &CMainFrame::OnWorkerFinished, Qt::QueuedConnection);
  worker_->start();
}

void CMainFrame::OnWorkerFinished() {
  // A worker already joined and deleted (by the destructor) leaves nothing to do.
  if (worker_ == nullptr) return;
  // finished is emitted while the thread is still ending; wait makes sure it has returned before
  // delete.
  worker_->wait();
  delete worker_;
  worker_ = nullptr;
  // Both callbacks are moved out and cleared before either runs, so they may start a new worker
  // and set new callbacks without those being wiped.
  auto then = std::move(workerThen_);
  workerThen_ = nullptr;
  auto next = std::move(afterWorker_);
  afterWorker_ = nullptr;
  if (next) {
    // A command accepted after Stop has waited for this worker: it owns the
    // busy flag now.
    next();
    return;
  }
  // When a follow-up ran, the worker's own continuation is dropped.
  if (then) then();
}

void CMainFrame::WhenWorkerIdle(std::function<void()> next) {
  // With no worker alive the follow-up runs at once, before this call returns.
  if (worker_ == nullptr) {
    next();
    return;
  }
  // Only one follow-up waits; a second call replaces the first.
  afterWorker_ = std::move(next);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  // The process ends inside this handler; the window itself never closes.
  event->ignore();
  // After a confirmed close, further close requests are ignored.
  if (closing_) return;
  if (Busy()) {
    Message(QStringLiteral("Please stop the running process to close the application."));
    return;
  }
  if (!Ask(QStringLiteral("Do you want to close the application?"), MessageIcon::Question)) {
    return;
  }
  closing_ = true;
  // stop_ makes a running worker wind down, and FinishClose then waits for it to return.
  stop_ = true;
  WhenWorkerIdle([this] { FinishClose(); });
}

bool CMainFrame::RestoreGeometry() {
  // Returns false when no geometry has been stored yet.
  return restoreGeometry(registry_.value(QStringLiteral("WindowGeometry")).toByteArray());
}

namespace {

// The first local file among what is dragged, or an empty string.
QString DraggedFile(const QMimeData* data) {
  if (data == nullptr) return QString();
  // Non-local URLs are skipped.
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile()) return url.toLocalFile();
  }
  return QString();
}

}  // namespace

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
  // Left unaccepted when no local file is dragged, so no drop is offered.
  if (!DraggedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event) {
  const QString path = DraggedFile(event->mimeData());
  if (path.isEmpty()) return;
  event->acceptProposedAction();
  // Opened once the drop has ended: the file selection is modal.
  QTimer::singleShot(0, this, [this, path] { OpenFile(path); });
}

void CMainFrame::FinishClose() {
  // Saved here because the process ends without the destructor running.
  registry_.setValue(QStringLiteral("WindowGeometry"), saveGeometry());
  registry_.setValue(QStringLiteral("WindowState"), saveState());
  registry_.sync();
  database_ = OpenDatabase();
  // The process ends without destructors: the preview's scratch file goes now.
  recordArea_->Records().Clear();
  outputWnd_->Log().Close();
  // The modal message shows the log path before the web page opens and the process ends.
  Message(QStringLiteral("Log file path: ") + LogPath());
  services_.urls->Open(QUrl(QString::fromLatin1(kProductWebPage)));
  services_.terminator->Terminate(kCloseExitCode);
}

}  // namespace korvel::app
