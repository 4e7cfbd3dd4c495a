#pragma once
// What leaves the record list: the selected cells copied as tab-separated
// text, and the shown table (its current sort and filters) written to a
// file as CSV or JSON by the writers of `korvel-recover --show`, or as SQL
// insert statements.
//
// Copied cells hold the values themselves, not the grid's display texts: a
// NULL is an empty field, a real number the shortest text that reads back
// exactly, a text as stored, a blob x'HEX'. A field holding a tab, a line
// break or a double quote is put between double quotes with its quotes
// doubled, as spreadsheets read it.

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "app/record_list_model.h"

namespace korvel::app {

enum class ExportFormat { Csv, Json, Sql };

// The column titles as exported: the table's column names without the
// primary-key mark.
std::vector<std::string> ExportTitles(const RecordListModel& model);

// One cell as copied (see above), without quoting.
QString CopiedValue(const StoredRow& row, size_t column);

// The selected cells (shown row, column) as lines of tab-separated fields:
// one line per selected row, one field per selected column, a cell that is
// not selected itself left empty; the titles first when asked for.
QString CopyText(const RecordListModel& model, std::vector<std::pair<uint64_t, int>> cells,
                 bool withHeaders);
// Every shown row and column.
QString CopyAllText(const RecordListModel& model, bool withHeaders);

// Writes every shown row; returns the rows written, or -1 when the file
// could not be written.
int64_t ExportShownRows(const RecordListModel& model, const std::string& path, ExportFormat format,
                        const std::u16string& tableName);

// An SQL literal of a value: NULL, a number, 'text' with quotes doubled,
// X'HEX' for a blob.
std::string SqlLiteral(const RecordValue& value);

}  // namespace korvel::app
