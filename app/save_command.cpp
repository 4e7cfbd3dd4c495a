// The Save command: the engine writes the checked objects into the repaired
// database on a worker thread, with the busy flag set and the progress bar
// shown. The engine asks before it replaces an existing repaired database.
// The last line says how the save ended and where the repaired database is.

#include <unistd.h>

#include <QFileInfo>
#include <filesystem>

#include "app/main_frame.h"
#include "app/window_host.h"
#include "app/xhtml_tree.h"
#include "core/text_codec.h"
#include "output/repaired_writer.h"

namespace korvel::app {

namespace {

// The line that closes a save's output; none when the user declined or the
// target was refused, which a message has said already.
std::u16string SaveOutcomeLine(SaveOutcome outcome, bool stopped, const std::string& target,
                               uint64_t records) {
  const std::u16string path = Utf8ToUtf16(target);
  switch (outcome) {
    case SaveOutcome::Saved:
      return stopped ? u"Saving stopped: the repaired database " + path + u" holds the " +
                           U16Number(static_cast<unsigned long long>(records)) +
                           u" records written before the stop"
                     : u"The repaired database is saved as " + path;
    case SaveOutcome::Failed:
      return u"The repaired database could not be saved; nothing was written to " + path;
    case SaveOutcome::Declined:
    case SaveOutcome::Refused:
      break;
  }
  return {};
}

}  // namespace

bool CMainFrame::CanCreate(const std::string& path) const {
  std::string folder = std::filesystem::path(path).parent_path().string();
  if (folder.empty()) folder = ".";
  if (options_.canWriteFolder) return options_.canWriteFolder(folder);
  return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

bool CMainFrame::SaveMayStart() {
  if (closing_) return false;
  if (tree_->Tree().GetCheckedCount() == 0) {
    Message(QStringLiteral("Please select folder to save data."));
    return false;
  }
  if (Busy()) {
    Message(QStringLiteral("Please wait for the running process."));
    return false;
  }
  return database_.engine != nullptr || WorkerRunning();
}

bool CMainFrame::ChooseSaveTarget() {
  for (;;) {
    const QString chosen =
        services_.files->ChooseSaveTarget(this, QString::fromStdString(RepairedPathFor(settings_)));
    if (chosen.isEmpty()) return false;
    if (CanCreate(chosen.toStdString())) {
      settings_.outputPathOverride = chosen.toStdString();
      return true;
    }
    Message(QStringLiteral("The repaired database cannot be written to the folder of ") + chosen +
            QStringLiteral(". Please choose another folder."));
  }
}

void CMainFrame::OnSave() {
  if (!SaveMayStart()) return;
  // A folder that cannot be written (a read-only mount) leads to the choice
  // of another place rather than to a failed save.
  const std::string target = RepairedPathFor(settings_);
  if (!CanCreate(target)) {
    WriteOutputLine(QStringLiteral("The folder of ") + QString::fromStdString(target) +
                    QStringLiteral(" cannot be written; choose where the repaired database goes."));
    if (!ChooseSaveTarget()) return;
  }
  SetBusy(true);
  WhenWorkerIdle([this] { BeginSave(); });
}

void CMainFrame::OnSaveAs() {
  if (!SaveMayStart() || !ChooseSaveTarget()) return;
  SetBusy(true);
  WhenWorkerIdle([this] { BeginSave(); });
}

void CMainFrame::BeginSave() {
  if (database_.engine == nullptr) {
    SetBusy(false);
    return;
  }
  stop_ = false;
  host_->SetProgressPos(0);
  SetProgressShown(true);
  // The checked objects are taken here, where the tree lives; the save
  // never reads the tree while it runs.
  SavePlan plan = CaptureSavePlan(tree_->Tree(), settings_);
  StartWorker(
      [this, plan = std::move(plan)] {
        const std::string target = RepairedPathFor(settings_);
        host_->ResetDamageCount();
        const SaveOutcome outcome = database_.engine->Save(plan);
        const std::u16string line =
            SaveOutcomeLine(outcome, stop_.load(), target, database_.engine->recordsSaved);
        if (!line.empty()) {
          host_->WriteOutputLine(line);
          // The status bar keeps the outcome, with the folder to open when
          // there is a repaired database to find.
          ShowSaveLocation(QString::fromStdU16String(line),
                           outcome == SaveOutcome::Saved
                               ? QFileInfo(QString::fromStdString(target)).absolutePath()
                               : QString());
        }
        // One message for every damaged record the save met, after the lines
        // that name each of them.
        host_->ShowDamageSummary();
        host_->FlushRows();
        if (database_.engine) database_.engine->saveMode = 0;
      },
      [this] {
        stop_ = false;
        SetProgressShown(false);
        SetBusy(false);
        // A save that wrote empties the record list: the caption no longer
        // names what it showed.
        if (host_->RecordRowCount() == 0 && previewedItem_ != kNoItem) {
          previewedItem_ = kNoItem;
          captionText_ = QString::fromStdString(settings_.request.inputPath);
          SetCaptionText(captionText_);
        }
      });
}

}  // namespace korvel::app
