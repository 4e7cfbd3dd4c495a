/*
 * Turns one stored cell into summary and body text and shows them in a two-part pane.
 * DescribeValue picks the form: a row held as texts shows its displayed text; otherwise the
 * value's kind decides, and blobs become hex lines through HexLines. ValuePane only displays a
 * description it is given, and it starts in its empty state.
 */
#include "app/value_pane.h"

#include <QFontDatabase>
#include <QLocale>
#include <QVBoxLayout>
#include <cstdio>

namespace korvel::app {
namespace {

QString HexLines(const std::string& bytes) {
  static const char* kHex = "0123456789abcdef";
  // Only the first kValuePaneBlobBytes bytes are formatted; a trailing line reports how many more
  // bytes there are.
  const size_t shown = std::min(bytes.size(), kValuePaneBlobBytes);
  QString out;
  // A full line has 8 offset digits, 2 spaces, 16 three-character hex cells, 1 extra gap, 1 space,
  // 16 printable characters and a newline, which is 77 characters. The reserve allows 78 per line.
  out.reserve(static_cast<qsizetype>(shown / 16 + 1) * 78);
  for (size_t line = 0; line < shown; line += 16) {
    char offset[16];
    std::snprintf(offset, sizeof offset, "%08zx  ", line);
    out += QLatin1String(offset);
    QString printable;
    for (size_t i = line; i < line + 16; ++i) {
      if (i < shown) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        out += QLatin1Char(kHex[c >> 4]);
        out += QLatin1Char(kHex[c & 15]);
        out += QLatin1Char(' ');
        printable += c >= 0x20 && c < 0x7f ? QLatin1Char(static_cast<char>(c)) : QLatin1Char('.');
      } else {
        // A short last line is padded with blanks so that its printable column lines up with the
        // full lines above.
        out += QLatin1String("   ");
      }
      // After the eighth byte an extra space splits the hex cells into two groups of eight.
      if (i == line + 7) out += QLatin1Char(' ');
    }
    out += QLatin1Char(' ') + printable + QLatin1Char('\n');
  }
  if (shown < bytes.size()) {
    out += QStringLiteral("... %1 more bytes\n")
               .arg(QLocale().toString(static_cast<qulonglong>(bytes.size() - shown)));
  }
  return out;
}

}  // namespace

ValueDescription DescribeValue(const StoredRow& row, size_t column) {
  const QLocale locale;
  // A column past the end of the record's values gives a note in the summary and an empty body.
  if (column >= row.values.size())
    return {QStringLiteral("No value (the record ends before this column)"), {}};
  const RecordValue& v = row.values[column];
  // When the row carries texts, its displayed text is shown and the value's kind is not consulted.
  if (row.texts) {
    const std::u16string text = StoredDisplayText(row, column);
    return {QStringLiteral("As shown"),
            QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()))};
  }
  switch (v.kind) {
    case RecordValue::Kind::Null:
      return {QStringLiteral("NULL"), QStringLiteral("NULL")};
    case RecordValue::Kind::Integer:
      return {QStringLiteral("INTEGER"), QString::number(v.integer)};
    case RecordValue::Kind::Real: {
      char buffer[40];
      // %.17g prints enough significant digits to give back the exact double; for example, 0.1
      // shows as 0.10000000000000001.
      std::snprintf(buffer, sizeof buffer, "%.17g", v.real);
      return {QStringLiteral("REAL"), QString::fromLatin1(buffer)};
    }
    case RecordValue::Kind::Text: {
      const std::u16string text = TextCharacters(v);
      const QString body = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
      // The count is of UTF-16 code units, so a character outside the basic plane counts as two.
      return {QStringLiteral("TEXT, %1 characters").arg(locale.toString(body.size())), body};
    }
    case RecordValue::Kind::Blob:
      return {QStringLiteral("BLOB, %1 bytes")
                  .arg(locale.toString(static_cast<qulonglong>(v.blob.size()))),
              HexLines(v.blob)};
  }
  return {};
}

ValuePane::ValuePane(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ValuePane"));
  summary_ = new QLabel(this);
  summary_->setObjectName(QStringLiteral("ValueSummary"));
  summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  body_ = new QPlainTextEdit(this);
  body_->setObjectName(QStringLiteral("ValueBody"));
  body_->setReadOnly(true);
  body_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 0, 0, 0);
  layout->addWidget(summary_);
  layout->addWidget(body_, 1);
  ShowNothing();
}

void ValuePane::Show(const ValueDescription& value) {
  summary_->setText(value.summary);
  body_->setPlainText(value.body);
}

void ValuePane::ShowNothing() {
  summary_->setText(QStringLiteral("Select a cell to see its value."));
  body_->clear();
}

}  // namespace korvel::app
