#pragma once
// "Select Database file": the user picks a file with "..." or types or
// pastes its path; the dialog searches it for a format-3 or format-2.1
// header on a thread of its own (a progress bar shows how far it got, Cancel
// stops it), settles the version, the text encoding and the page size and
// shows them. A file without any header whose pages show a format-3
// database is offered with a rebuilt header, and the dialog says so. When
// nothing is detected, the version, the encoding and the page size chosen by
// hand are used. OK is enabled only for a detected file or a complete
// choice by hand; only OK hands the file to the FileSelection that the Open
// command reads, so Cancel and a failed choice leave it as it was. The
// dialog only reads the file.

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <cstdint>
#include <string>

#include "app/platform_services.h"

namespace korvel {
struct DetectionResult;
}

namespace korvel::app {

class HeaderSearch;

// What the last examined file is; kept by the application between Opens.
struct FileSelection {
  uint64_t startOffset = 0;  // header position + 1; 0 none found
  std::string inputPath;
  int version = 0;  // 0 not detected, 1 format 2.1, 2 format 3
  uint64_t pageCount = 0;
  uint64_t pageSize = 0;
  bool utf8Chosen = false;
  bool utf16Chosen = false;
  // No header was found (or none was detected and the user chose the
  // format 3 by hand): page size and encoding come from the pages or from
  // the user, with the text encoding the rebuilt header names (1 UTF-8,
  // 2 UTF-16le, 3 UTF-16be).
  bool headerRebuilt = false;
  uint8_t rebuiltTextEncoding = 0;
};

inline constexpr char kEmptyFileMessage[] = "The file is empty: there is nothing to recover in it.";
inline constexpr char kUnreadableFileMessage[] = "The file cannot be read: ";

class CDravintFileSettingDlg : public QDialog {
  Q_OBJECT
 public:
  CDravintFileSettingDlg(FileSelection& selection, PlatformServices services,
                         QWidget* parent = nullptr);
  ~CDravintFileSettingDlg() override;

  // "...": choose a file and examine it.
  void Browse();
  // Examines the file at path (typed, pasted, dropped or given on the
  // command line): refuses what is no readable file with one message, else
  // starts the header search.
  void Examine(const QString& path);
  // Accept by itself once the header search has detected a version.
  void SetAcceptWhenDetected(bool accept) { acceptWhenDetected_ = accept; }

  // The header search is running.
  bool Searching() const;
  // For scripts and tests that drive the dialog without a person: runs the
  // event loop until the running search has reported (or the time is up).
  bool WaitUntilExamined(int milliseconds = 120000);
  // What OK would hand over.
  const FileSelection& Chosen() const { return chosen_; }
  bool CanAccept() const;

  QLineEdit* PathEdit() const { return pathEdit_; }
  QLineEdit* PageSizeEdit() const { return pageSizeEdit_; }
  QPushButton* BrowseButton() const { return browse_; }
  QPushButton* OkButton() const { return ok_; }
  QProgressBar* SearchProgress() const { return progress_; }
  QRadioButton* Version2Button() const { return version2_; }
  QRadioButton* Version3Button() const { return version3_; }
  QRadioButton* Utf8Button() const { return utf8_; }
  QRadioButton* Utf16Button() const { return utf16_; }
  // What the WAL or journal beside the file gave; hidden when there is none.
  QLabel* LogsLabel() const { return logsLabel_; }

  void accept() override;
  void reject() override;

 signals:
  void Examined();  // the search of the newest file has ended

 private:
  void Message(const QString& text);
  void Pair(QRadioButton* a, QRadioButton* b);
  void ClearChoice();
  void OnDetected(const DetectionResult& result);
  void SetManualChoice(bool manual);
  void OnManualChange();
  uint64_t ManualPageSize() const;
  void UpdateOk();

  FileSelection& selection_;
  PlatformServices services_;
  FileSelection chosen_;
  uint64_t fileLength_ = 0;
  QString examinedPath_;
  bool detected_ = false;
  bool manual_ = false;
  bool acceptWhenDetected_ = false;
  HeaderSearch* search_;

  QLineEdit* pathEdit_;
  QPushButton* browse_;
  QRadioButton* version2_;
  QRadioButton* version3_;
  QRadioButton* utf8_;
  QRadioButton* utf16_;
  QLineEdit* pageSizeEdit_;
  QLabel* logsLabel_;
  QProgressBar* progress_;
  QLabel* searchLabel_;
  QPushButton* ok_;
};

}  // namespace korvel::app
