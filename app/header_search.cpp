/*
 * Start issues a new id and a fresh stop flag, then queues Search onto the worker's thread. The
 * worker tags every signal with that id, and the queued connections bring those signals back to
 * the user-interface thread. There OnProgress and OnFinished drop any id other than current_, so
 * after Stop or a newer Start an old search winding down is silent.
 */
#include "app/header_search.h"

namespace korvel::app {

void HeaderSearchWorker::Search(quint64 id, const QString& path,
                                std::shared_ptr<std::atomic<bool>> stop) {
  // -1 makes the first report always go out; later reports go out only when the per-mille changes:
  // 1000 of 2000 gives 500.
  int told = -1;
  SearchControl control;
  // The shared pointer parameter keeps the flag alive until the detection returns.
  control.stop = stop.get();
  control.progress = [&](uint64_t done, uint64_t total) {
    const int permille =
        total == 0 ? 0 : static_cast<int>(done * HeaderSearch::kProgressRange / total);
    if (permille == told) return;
    told = permille;
    emit Progress(id, permille);
  };
  const DetectionResult result = DetectDatabaseFile(path.toStdString(), control);
  emit Finished(id, result);
}

HeaderSearch::HeaderSearch(QObject* parent) : QObject(parent), worker_(new HeaderSearchWorker) {
  qRegisterMetaType<korvel::DetectionResult>();
  thread_.setObjectName(QStringLiteral("HeaderSearch"));
  worker_->moveToThread(&thread_);
  connect(worker_, &HeaderSearchWorker::Progress, this, &HeaderSearch::OnProgress,
          Qt::QueuedConnection);
  connect(worker_, &HeaderSearchWorker::Finished, this, &HeaderSearch::OnFinished,
          Qt::QueuedConnection);
  thread_.start();
}

HeaderSearch::~HeaderSearch() {
  Stop();
  thread_.quit();
  thread_.wait();
  // The worker has no parent once moved, so it is deleted here, after wait.
  delete worker_;  // its thread has ended
}

void HeaderSearch::Start(const QString& path) {
  Stop();
  stop_ = std::make_shared<std::atomic<bool>>(false);
  const quint64 id = ++current_;
  running_ = true;
  HeaderSearchWorker* worker = worker_;
  // The lambda copies the stop flag, so the search keeps it after a later Stop resets stop_.
  QMetaObject::invokeMethod(
      worker_, [worker, id, path, stop = stop_] { worker->Search(id, path, stop); },
      Qt::QueuedConnection);
}

void HeaderSearch::Stop() {
  if (stop_) *stop_ = true;
  stop_.reset();
  ++current_;  // whatever the stopped search still sends is not for us
  running_ = false;
}

void HeaderSearch::OnProgress(quint64 id, int permille) {
  if (id == current_ && running_) emit Progress(permille);
}

void HeaderSearch::OnFinished(quint64 id, const korvel::DetectionResult& result) {
  // Also drops a result that arrives after Stop with a matching id.
  if (id != current_ || !running_) return;
  running_ = false;
  stop_.reset();
  // Fills the bar, since the last reported per-mille may fall short.
  emit Progress(kProgressRange);
  emit Finished(result);
}

}  // namespace korvel::app
