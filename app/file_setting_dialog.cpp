/*
 * Lets the user pick a database file and say how it is to be read, and writes the result into the
 * caller's FileSelection only on accept. A path from Browse or from the path field goes through
 * Examine, which checks the file and starts a HeaderSearch. OnDetected then fills in the version,
 * encoding and page size, or switches to a manual choice when no header was found. UpdateOk
 * recomputes the OK button from CanAccept after each change, and the Examined signal marks the end
 * of each examination, which WaitUntilExamined waits for.
 */
#include "app/file_setting_dialog.h"

#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "app/header_search.h"
#include "core/app_title.h"
#include "core/database_detection.h"

namespace korvel::app {
namespace {

// Bounds for a page size typed by hand, checked in ManualPageSize.
constexpr uint64_t kSmallestPageSize = 512;
constexpr uint64_t kLargestPageSize = 65536;
constexpr char kDefaultManualPageSize[] = "4096";

QString FromU16(const std::u16string& text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// A pasted path may come quoted or as a file address.
QString CleanPath(QString path) {
  path = path.trimmed();
  if (path.size() >= 2 && ((path.startsWith('"') && path.endsWith('"')) ||
                           (path.startsWith('\'') && path.endsWith('\'')))) {
    path = path.mid(1, path.size() - 2);
  }
  if (path.startsWith(QStringLiteral("file:"))) {
    const QUrl url(path);
    if (url.isLocalFile()) path = url.toLocalFile();
  }
  return path;
}

}  // namespace

CDravintFileSettingDlg::CDravintFileSettingDlg(FileSelection& selection, PlatformServices services,
                                               QWidget* parent)
    : QDialog(parent), selection_(selection), services_(services), search_(new HeaderSearch(this)) {
  setObjectName(QStringLiteral("FileSettingDialog"));
  setWindowTitle(QStringLiteral("Select Database file"));
  // No system menu: only the title and the buttons of the dialog itself.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

  auto* pathGroup = new QGroupBox(QStringLiteral("Select file path:"), this);
  pathEdit_ = new QLineEdit(pathGroup);
  pathEdit_->setPlaceholderText(
      QStringLiteral("Type or paste a path, or choose the file with ..."));
  pathEdit_->setClearButtonEnabled(true);
  browse_ = new QPushButton(QStringLiteral("..."), pathGroup);
  browse_->setFixedWidth(38);
  browse_->setAutoDefault(false);
  auto* pathRow = new QHBoxLayout(pathGroup);
  pathRow->addWidget(pathEdit_, 1);
  pathRow->addWidget(browse_);

  auto* infoGroup = new QGroupBox(QStringLiteral("File Information:"), this);
  auto* versionGroup = new QGroupBox(QStringLiteral("File Version"), infoGroup);
  version2_ = new QRadioButton(QStringLiteral("Version 2"), versionGroup);
  version3_ = new QRadioButton(QStringLiteral("Version 3"), versionGroup);
  auto* versionRow = new QHBoxLayout(versionGroup);
  versionRow->addWidget(version2_);
  versionRow->addWidget(version3_);
  auto* formatGroup = new QGroupBox(QStringLiteral("Data stored format:"), infoGroup);
  utf8_ = new QRadioButton(QStringLiteral("UTF-8"), formatGroup);
  utf16_ = new QRadioButton(QStringLiteral("UTF-16"), formatGroup);
  auto* formatRow = new QHBoxLayout(formatGroup);
  formatRow->addWidget(utf8_);
  formatRow->addWidget(utf16_);
  auto* pageRow = new QHBoxLayout;
  pageRow->addWidget(new QLabel(QStringLiteral("Page Size:"), infoGroup));
  pageSizeEdit_ = new QLineEdit(infoGroup);
  pageSizeEdit_->setReadOnly(true);
  // The validator keeps typed text to numbers from 0 to 65536; ManualPageSize still requires a
  // power of two.
  pageSizeEdit_->setValidator(new QIntValidator(0, static_cast<int>(kLargestPageSize), this));
  pageSizeEdit_->setFixedWidth(160);
  pageRow->addWidget(pageSizeEdit_);
  pageRow->addStretch(1);
  auto* infoColumn = new QVBoxLayout(infoGroup);
  infoColumn->addWidget(versionGroup);
  infoColumn->addWidget(formatGroup);
  infoColumn->addLayout(pageRow);
  logsLabel_ = new QLabel(infoGroup);
  logsLabel_->setWordWrap(true);
  logsLabel_->setTextFormat(Qt::PlainText);
  logsLabel_->hide();
  infoColumn->addWidget(logsLabel_);

  searchLabel_ = new QLabel(QStringLiteral("Searching the file for a database header..."), this);
  progress_ = new QProgressBar(this);
  progress_->setRange(0, HeaderSearch::kProgressRange);
  auto* searchRow = new QHBoxLayout;
  searchRow->addWidget(searchLabel_);
  searchRow->addWidget(progress_, 1);
  searchLabel_->hide();
  progress_->hide();

  auto* buttons = new QDialogButtonBox(this);
  ok_ = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  ok_->setDefault(true);
  buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  buttons->setCenterButtons(true);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pathGroup);
  layout->addWidget(infoGroup);
  layout->addLayout(searchRow);
  layout->addWidget(buttons);
  resize(600, 360);

  // Each pair is kept exclusive here, so all four can also be unchecked.
  for (QRadioButton* b : {version2_, version3_, utf8_, utf16_}) b->setAutoExclusive(false);
  Pair(version2_, version3_);
  Pair(utf8_, utf16_);
  version2_->setChecked(true);
  utf8_->setChecked(true);
  // The radios start disabled and the page size read-only; nothing has been examined yet, so OK
  // starts disabled.
  SetManualChoice(false);
  UpdateOk();

  connect(browse_, &QPushButton::clicked, this, &CDravintFileSettingDlg::Browse);
  connect(pathEdit_, &QLineEdit::editingFinished, this, [this] {
    // editingFinished also fires when the field loses focus; comparing with examinedPath_ keeps an
    // unchanged path from restarting the search.
    const QString typed = CleanPath(pathEdit_->text());
    if (!typed.isEmpty() && typed != examinedPath_) Examine(typed);
  });
  connect(pageSizeEdit_, &QLineEdit::textEdited, this, [this] { OnManualChange(); });
  connect(search_, &HeaderSearch::Progress, progress_, &QProgressBar::setValue);
  connect(search_, &HeaderSearch::Finished, this, &CDravintFileSettingDlg::OnDetected);
  connect(buttons, &QDialogButtonBox::accepted, this, &CDravintFileSettingDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CDravintFileSettingDlg::reject);
}

CDravintFileSettingDlg::~CDravintFileSettingDlg() {
  // Hiding the dialog on its way out takes the focus from the path field:
  // that is no path typed.
  disconnect(pathEdit_, nullptr, this, nullptr);
  // Stops a running search before the dialog's child widgets are destroyed.
  search_->Stop();
}

// A click checks the clicked button, unchecks its partner, then reapplies the manual rules. Each
// connection uses the partner as its context object, so it goes away when either button is
// destroyed.
void CDravintFileSettingDlg::Pair(QRadioButton* a, QRadioButton* b) {
  connect(a, &QRadioButton::clicked, b, [this, a, b] {
    a->setChecked(true);
    b->setChecked(false);
    OnManualChange();
  });
  connect(b, &QRadioButton::clicked, a, [this, a, b] {
    b->setChecked(true);
    a->setChecked(false);
    OnManualChange();
  });
}

void CDravintFileSettingDlg::Message(const QString& text) {
  services_.messages->Show(this, text, QString::fromUtf16(kAppTitle), MessageButtons::Ok,
                           MessageIcon::Information);
}

bool CDravintFileSettingDlg::Searching() const { return search_->Running(); }

void CDravintFileSettingDlg::Browse() {
  const QString path = services_.files->ChooseFileToOpen(this);
  if (path.isEmpty()) return;  // the dialog stays as it was
  Examine(path);
}

// Stops the previous search, resets the pending selection and unchecks all four radios, so nothing
// from an earlier file can reach accept.
void CDravintFileSettingDlg::ClearChoice() {
  search_->Stop();
  chosen_ = FileSelection();
  fileLength_ = 0;
  detected_ = false;
  for (QRadioButton* b : {version2_, version3_, utf8_, utf16_}) b->setChecked(false);
  pageSizeEdit_->clear();
  logsLabel_->clear();
  logsLabel_->hide();
  SetManualChoice(false);
  searchLabel_->hide();
  progress_->hide();
}

// The path is cleaned again because Browse passes it in raw. Only a regular, non-empty, readable
// file sets inputPath and starts the search. Each refusal shows a message and leaves inputPath
// empty, so CanAccept stays false. When no search is running afterwards, Examined is emitted here,
// because OnDetected will not run.
void CDravintFileSettingDlg::Examine(const QString& rawPath) {
  const QString path = CleanPath(rawPath);
  ClearChoice();
  examinedPath_ = path;
  pathEdit_->setText(path);
  const QFileInfo info(path);
  QFile file(path);
  if (!info.isFile()) {
    Message(QStringLiteral("Please select valid database file."));
  } else if (info.size() == 0) {
    Message(QString::fromLatin1(kEmptyFileMessage));
  } else if (!file.open(QIODevice::ReadOnly)) {
    Message(QString::fromLatin1(kUnreadableFileMessage) + file.errorString());
  } else {
    // The file is only opened to test that it can be read.
    file.close();
    chosen_.inputPath = path.toStdString();
    fileLength_ = static_cast<uint64_t>(info.size());
    progress_->setValue(0);
    searchLabel_->show();
    progress_->show();
    search_->Start(path);
  }
  UpdateOk();
  if (!Searching()) emit Examined();
}

void CDravintFileSettingDlg::OnDetected(const DetectionResult& result) {
  searchLabel_->hide();
  progress_->hide();
  // Each message is shown through the message service before the form is filled.
  for (const std::u16string& text : result.messages) Message(FromU16(text));
  QStringList logLines;
  for (const std::u16string& line : result.logs.Lines()) logLines << FromU16(line);
  logsLabel_->setText(logLines.join(QLatin1Char('\n')));
  logsLabel_->setVisible(!logLines.isEmpty());
  // A reader that opened but found no header (version 0) hands the choice to the user. A reader
  // that did not open leaves detected_ and manual_ false, so OK stays off.
  if (result.readerOpened && result.version == 0) SetManualChoice(true);
  if (result.readerOpened && result.version != 0) {
    chosen_.version = result.version;
    chosen_.startOffset = result.startOffset;
    (result.version == 1 ? version2_ : version3_)->setChecked(true);
    chosen_.utf8Chosen = result.utf8Chosen;
    chosen_.utf16Chosen = result.utf16Chosen;
    utf8_->setChecked(result.utf8Chosen);
    utf16_->setChecked(result.utf16Chosen);
    pageSizeEdit_->setText(QString::number(result.pageSize));
    chosen_.pageSize = result.pageSize;
    // Only whole pages count: 10000 bytes at 4096 bytes per page gives 2, and a zero page size
    // gives 0 instead of dividing.
    chosen_.pageCount = result.pageSize == 0 ? 0 : result.fileLength / result.pageSize;
    chosen_.headerRebuilt = result.headerRebuilt;
    chosen_.rebuiltTextEncoding = result.headerRebuilt ? result.encodingByte : 0;
    detected_ = true;
    if (!result.notice.empty()) Message(FromU16(result.notice));
  }
  UpdateOk();
  // Examined goes out before the automatic accept, so a waiting loop ends even when the dialog
  // closes here.
  emit Examined();
  if (detected_ && acceptWhenDetected_) accept();
}

void CDravintFileSettingDlg::SetManualChoice(bool manual) {
  manual_ = manual;
  for (QRadioButton* b : {version2_, version3_, utf8_, utf16_}) b->setEnabled(manual);
  // The page size becomes editable only when OnManualChange sees Version 3.
  pageSizeEdit_->setReadOnly(true);
}

// The choice by hand: format 2.1 has 1024-byte pages and UTF-8 text; format
// 3 takes the typed page size (4096 unless one is typed) and UTF-8 unless
// UTF-16 is chosen.
void CDravintFileSettingDlg::OnManualChange() {
  // Both the pair handlers and textEdited land here; outside manual mode nothing is changed.
  if (!manual_) return;
  if (version2_->isChecked()) {
    pageSizeEdit_->setReadOnly(true);
    pageSizeEdit_->setText(QString::number(kFormat2PageSize));
    utf8_->setChecked(true);
    utf16_->setChecked(false);
  } else if (version3_->isChecked()) {
    pageSizeEdit_->setReadOnly(false);
    if (pageSizeEdit_->text().isEmpty()) {
      pageSizeEdit_->setText(QString::fromLatin1(kDefaultManualPageSize));
    }
    if (!utf8_->isChecked() && !utf16_->isChecked()) utf8_->setChecked(true);
  }
  UpdateOk();
}

// A power of two from 512 to 65536, or 0.
uint64_t CDravintFileSettingDlg::ManualPageSize() const {
  bool ok = false;
  const uint64_t size = pageSizeEdit_->text().toULongLong(&ok);
  // size & (size - 1) clears the lowest set bit, which leaves zero only for a power of two: 4096
  // passes, 3000 gives 0, and empty or non-numeric text fails the parse.
  if (!ok || size < kSmallestPageSize || size > kLargestPageSize || (size & (size - 1)) != 0) {
    return 0;
  }
  return size;
}

bool CDravintFileSettingDlg::CanAccept() const {
  // The rules apply in order. Nothing is accepted while searching or before a readable file is
  // chosen, and a detected header is enough. Otherwise only the manual form counts: Version 2
  // needs nothing more, and Version 3 needs a valid page size and an encoding.
  if (Searching() || chosen_.inputPath.empty()) return false;
  if (detected_) return true;
  if (!manual_) return false;
  if (version2_->isChecked()) return true;
  return version3_->isChecked() && ManualPageSize() != 0 &&
         (utf8_->isChecked() || utf16_->isChecked());
}

void CDravintFileSettingDlg::UpdateOk() { ok_->setEnabled(CanAccept()); }

// Runs a nested event loop until Examined arrives or the timeout passes, then reports whether the
// search has ended; with no search running it returns true at once.
bool CDravintFileSettingDlg::WaitUntilExamined(int milliseconds) {
  if (!Searching()) return true;
  QEventLoop loop;
  connect(this, &CDravintFileSettingDlg::Examined, &loop, &QEventLoop::quit);
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
  return !Searching();
}

void CDravintFileSettingDlg::accept() {
  // Whichever route calls it, nothing happens while CanAccept is false, and the dialog stays open.
  if (!CanAccept()) return;
  FileSelection out = chosen_;
  if (!detected_) {
    // Nothing was detected: the file is read from its first byte as the
    // user says it is.
    if (version2_->isChecked()) {
      // Version 2 is stored as version 1, starting at offset 0, with the fixed format-2 page size
      // and UTF-8 text.
      out.version = 1;
      out.startOffset = 0;
      out.pageSize = kFormat2PageSize;
      out.utf8Chosen = true;
      out.utf16Chosen = false;
    } else {
      // Version 3 is stored as version 2 at offset 1, with the typed page size and the encoding
      // recorded for the rebuilt header: 2 for UTF-16, otherwise 1.
      out.version = 2;
      out.startOffset = 1;
      out.pageSize = ManualPageSize();
      out.utf8Chosen = utf8_->isChecked();
      out.utf16Chosen = utf16_->isChecked();
      out.headerRebuilt = true;
      out.rebuiltTextEncoding = out.utf16Chosen ? 2 : 1;
    }
    // A 10240-byte file with 1024-byte pages gives 10. The page size cannot be 0 here, because
    // CanAccept checked ManualPageSize.
    out.pageCount = fileLength_ / out.pageSize;
  }
  // The caller's selection is written only here; reject leaves it untouched.
  selection_ = out;
  QDialog::accept();
}

void CDravintFileSettingDlg::reject() {
  // Stops any running search before closing.
  search_->Stop();
  QDialog::reject();
}

}  // namespace korvel::app
