#pragma once
// The header search of the file selection, on a thread of its own: a large
// file is searched byte by byte for a database header, which takes seconds,
// while the dialog and the main window go on drawing and answering. The
// search object lives on the user-interface thread and owns the thread; the
// worker object on that thread runs the detection and reports through queued
// signals. Each search has its own stop request, which the detection polls
// between blocks, so a new search may start while a stopped one winds down;
// only the newest search reports.

#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>
#include <memory>

#include "core/database_detection.h"

Q_DECLARE_METATYPE(korvel::DetectionResult)

namespace korvel::app {

// Runs on the search thread.
class HeaderSearchWorker : public QObject {
  Q_OBJECT
 public:
  void Search(quint64 id, const QString& path, std::shared_ptr<std::atomic<bool>> stop);

 signals:
  void Progress(quint64 id, int permille);
  void Finished(quint64 id, const korvel::DetectionResult& result);
};

class HeaderSearch : public QObject {
  Q_OBJECT
 public:
  static constexpr int kProgressRange = 1000;

  explicit HeaderSearch(QObject* parent = nullptr);
  // Stops the running search and waits for its thread.
  ~HeaderSearch() override;

  // Searches the file; a search still running is stopped first and reports
  // nothing more.
  void Start(const QString& path);
  // Stops the running search; it reports nothing more.
  void Stop();
  bool Running() const { return running_; }

 signals:
  // How far the search got, 0 to kProgressRange.
  void Progress(int permille);
  // The newest search has ended (not after Stop).
  void Finished(const korvel::DetectionResult& result);

 private:
  void OnProgress(quint64 id, int permille);
  void OnFinished(quint64 id, const korvel::DetectionResult& result);

  QThread thread_;
  HeaderSearchWorker* worker_;
  std::shared_ptr<std::atomic<bool>> stop_;
  quint64 current_ = 0;
  bool running_ = false;
};

}  // namespace korvel::app
