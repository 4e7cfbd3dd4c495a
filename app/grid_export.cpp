/*
 * Turns the rows of a RecordListModel into clipboard text or an export file. CopiedValue and
 * SqlLiteral render one cell each. When a StoredRow carries texts, the text from StoredDisplayText
 * replaces the typed value. Whole-table copies and exports pull rows through Rows(first,
 * kChunkRows), so only one chunk is held at a time; CopyText fetches one row for each selected
 * row.
 */
#include "app/grid_export.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>

#include "cli/row_format.h"
#include "core/text_codec.h"

namespace korvel::app {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";
// Rows read from the store at a time while copying or exporting.
constexpr size_t kChunkRows = 1024;

QString Q(const std::u16string& text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Quotes only when needed: say "hi" becomes "say ""hi""" and plain text passes unchanged.
QString QuotedField(const QString& text) {
  if (!text.contains(QLatin1Char('\t')) && !text.contains(QLatin1Char('\n')) &&
      !text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('"'))) {
    return text;
  }
  QString out = text;
  out.replace(QLatin1String("\""), QLatin1String("\"\""));
  return QLatin1Char('"') + out + QLatin1Char('"');
}

// Each byte becomes two uppercase digits, high half first: the byte 0x1F gives "1F".
std::string Hex(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

std::string ShortestReal(double value) {
  char buffer[64];
  // Without a format, to_chars gives the shortest text that parses back to the same double: 0.1
  // gives "0.1", not 17 digits.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// Doubles every inner double quote: a"b becomes "a""b".
std::string SqlName(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string Utf8(const std::u16string& text) { return Utf16ToUtf8(text); }

}  // namespace

std::vector<std::string> ExportTitles(const RecordListModel& model) {
  std::vector<std::string> titles;
  for (int c = 0; c < model.AddedColumnCount(); ++c) {
    const QString title = model.Title(c);
    titles.push_back(cli::ColumnTitle(title.toStdU16String()));
  }
  return titles;
}

QString CopiedValue(const StoredRow& row, size_t column) {
  // A column past the row's stored values copies as an empty field.
  if (column >= row.values.size()) return {};
  const RecordValue& v = row.values[column];
  // A row with texts copies its display text whatever the value's kind.
  if (row.texts) return Q(StoredDisplayText(row, column));
  switch (v.kind) {
    case RecordValue::Kind::Null:
      return {};
    case RecordValue::Kind::Integer:
      return QString::number(v.integer);
    case RecordValue::Kind::Real:
      return QString::fromStdString(ShortestReal(v.real));
    case RecordValue::Kind::Text:
      return Q(TextCharacters(v));
    case RecordValue::Kind::Blob:
      return QString::fromStdString("x'" + Hex(v.blob) + "'");
  }
  return {};
}

QString CopyText(const RecordListModel& model, std::vector<std::pair<uint64_t, int>> cells,
                 bool withHeaders) {
  // Sorting by (row, column) puts each row's cells together with ascending columns. For example,
  // (5,2),(3,0),(3,2) gives the columns {0,2}, the line "a<TAB>b" for row 3 and "<TAB>c" for row
  // 5.
  std::sort(cells.begin(), cells.end());
  std::set<int> columnSet;
  for (const auto& cell : cells) {
    // Cells outside the model's columns are dropped here and never get a field.
    if (cell.second >= 0 && cell.second < model.AddedColumnCount()) columnSet.insert(cell.second);
  }
  const std::vector<int> columns(columnSet.begin(), columnSet.end());
  QString out;
  if (withHeaders && !columns.empty()) {
    const std::vector<std::string> titles = ExportTitles(model);
    QStringList line;
    for (int c : columns)
      line << QuotedField(QString::fromStdString(titles[static_cast<size_t>(c)]));
    out += line.join(QLatin1Char('\t')) + QLatin1Char('\n');
  }
  size_t i = 0;
  while (i < cells.size()) {
    const uint64_t row = cells[i].first;
    const StoredRow stored = model.Row(row);
    QStringList line;
    size_t k = i;
    for (int c : columns) {
      while (k < cells.size() && cells[k].first == row && cells[k].second < c) ++k;
      const bool selected = k < cells.size() && cells[k].first == row && cells[k].second == c;
      line << (selected ? QuotedField(CopiedValue(stored, static_cast<size_t>(c))) : QString());
    }
    while (i < cells.size() && cells[i].first == row) ++i;
    // With no valid column, nothing is written, not even empty lines.
    if (!columns.empty()) out += line.join(QLatin1Char('\t')) + QLatin1Char('\n');
  }
  return out;
}

QString CopyAllText(const RecordListModel& model, bool withHeaders) {
  const int columns = model.AddedColumnCount();
  QString out;
  if (withHeaders && columns > 0) {
    QStringList line;
    for (const std::string& t : ExportTitles(model)) line << QuotedField(QString::fromStdString(t));
    out += line.join(QLatin1Char('\t')) + QLatin1Char('\n');
  }
  const uint64_t rows = model.RowCount();
  // No columns means no output, whatever the row count.
  for (uint64_t first = 0; first < rows && columns > 0; first += kChunkRows) {
    for (const StoredRow& stored : model.Rows(first, kChunkRows)) {
      QStringList line;
      for (int c = 0; c < columns; ++c)
        line << QuotedField(CopiedValue(stored, static_cast<size_t>(c)));
      out += line.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
  }
  return out;
}

std::string SqlLiteral(const RecordValue& value) {
  switch (value.kind) {
    case RecordValue::Kind::Null:
      return "NULL";
    case RecordValue::Kind::Integer:
      return std::to_string(value.integer);
    case RecordValue::Kind::Real: {
      // NaN has no SQL literal and becomes NULL; infinities are written with an exponent far
      // beyond a double's range.
      if (std::isnan(value.real)) return "NULL";
      if (std::isinf(value.real)) return value.real > 0 ? "1e999" : "-1e999";
      char buffer[40];
      // 17 significant digits are enough to carry a double exactly.
      std::snprintf(buffer, sizeof buffer, "%.17g", value.real);
      std::string text = buffer;
      // Keeps the value a real when it reads back: 2.0, not 2.
      if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
      return text;
    }
    case RecordValue::Kind::Text: {
      std::string scratch;
      // The view may refer to scratch, so it is only used while scratch lives.
      const std::string_view text = TextAsUtf8(value, scratch);
      std::string out = "'";
      for (char c : text) {
        if (c == '\'') out += '\'';
        out += c;
      }
      return out + "'";
    }
    case RecordValue::Kind::Blob:
      return "X'" + Hex(value.blob) + "'";
  }
  return "NULL";
}

// Truncates the file first. Returns -1 when it cannot be opened or when any write failed by the
// end, as the stream state is checked after the flush.
int64_t ExportShownRows(const RecordListModel& model, const std::string& path, ExportFormat format,
                        const std::u16string& tableName) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return -1;
  const std::vector<std::string> titles = ExportTitles(model);
  const size_t columns = titles.size();
  std::unique_ptr<cli::RowWriter> writer;
  std::string insert;
  if (format == ExportFormat::Sql) {
    // The table name is trimmed of blanks and quoted, and the same insert prefix is reused for
    // every row.
    insert = "INSERT INTO " + SqlName(Utf8(TrimBlanks(tableName))) + " (";
    for (size_t c = 0; c < columns; ++c) insert += (c ? ", " : "") + SqlName(titles[c]);
    insert += ") VALUES (";
    out << "BEGIN TRANSACTION;\n";
  } else {
    writer = std::make_unique<cli::RowWriter>(
        out, format == ExportFormat::Csv ? cli::RowFormat::Csv : cli::RowFormat::Json, titles);
  }
  int64_t written = 0;
  const uint64_t rows = model.RowCount();
  for (uint64_t first = 0; first < rows; first += kChunkRows) {
    for (StoredRow& stored : model.Rows(first, kChunkRows)) {
      // Values beyond the exported titles are dropped. A shorter row gets NULL for its missing
      // columns in SQL.
      if (stored.values.size() > columns) stored.values.resize(columns);
      if (format == ExportFormat::Sql) {
        out << insert;
        for (size_t c = 0; c < columns; ++c) {
          if (c) out << ", ";
          if (c >= stored.values.size()) {
            out << "NULL";
          } else if (stored.texts) {
            // Rows with texts export their display text as text literals.
            out << SqlLiteral(RecordValue::Text(StoredDisplayText(stored, c)));
          } else {
            out << SqlLiteral(stored.values[c]);
          }
        }
        out << ");\n";
      } else if (stored.texts) {
        std::vector<std::string> texts;
        for (size_t c = 0; c < stored.values.size(); ++c)
          texts.push_back(Utf8(StoredDisplayText(stored, c)));
        writer->Row(texts);
      } else {
        writer->Record(stored.values);
      }
      ++written;
    }
  }
  if (format == ExportFormat::Sql) {
    out << "COMMIT;\n";
  } else {
    writer->Finish();
  }
  out.flush();
  return out ? written : -1;
}

}  // namespace korvel::app
