/*
 * Helpers that run a full scan of a file with the format-2 engine and then query the resulting
 * session. ScanFile detects the file, copies the detection results into the scan request and runs
 * the scan worker. The other helpers locate tables by parsing descriptors from the model, reload a
 * table's records either as a preview into the host's rows or in save mode into a collecting
 * target, list a tree group's item texts, and render record values as text. Both loaders reset
 * engine counters and the save mode before loading.
 */
#include "tests/format2/format2_test_support.h"

#include "core/database_detection.h"
#include "core/text_codec.h"

namespace korvel::testing::format2 {

std::unique_ptr<Session> ScanFile(const std::string& path) {
  auto session = std::make_unique<Session>();
  const DetectionResult detected = DetectDatabaseFile(path);
  ScanRequest& s = session->host.settings.request;
  s.inputPath = path;
  s.version = detected.version;
  s.headerPosition = detected.HeaderPosition();
  s.pageSize = detected.pageSize;
  s.utf8Chosen = detected.utf8Chosen;
  s.utf16Chosen = detected.utf16Chosen;
  // The factory makes an engine only for version 1 and returns nullptr for any other version.
  session->outcome = RunScanWorker(
      session->host,
      [](int version) -> std::unique_ptr<sqlite_base> {
        if (version == 1) return std::make_unique<sqlite_ver2>();
        return nullptr;
      },
      s, session->database);
  return session;
}

TableDescriptorParts TableParts(Session& session, size_t table) {
  // at() throws std::out_of_range for a table index past the descriptor list.
  return ParseTableDescriptor(session.engine().model.tableDescriptors.at(table));
}

int FindTable(Session& session, const std::u16string& name) {
  const auto& descriptors = session.engine().model.tableDescriptors;
  for (size_t i = 0; i < descriptors.size(); ++i) {
    if (ParseTableDescriptor(descriptors[i]).tableName == name) return static_cast<int>(i);
  }
  // Returns -1 when no descriptor carries that name.
  return -1;
}

std::vector<RecordRow> Preview(Session& session, size_t table) {
  const TableDescriptorParts parts = TableParts(session, table);
  // Rows are cleared first so the returned list holds only this load's records.
  session.host.rows.clear();
  session.engine().engineProgressCounter = 0;
  // Save mode 0 delivers records to the host's row list, which is what is returned.
  session.engine().saveMode = 0;
  session.engine().LoadTableRecords(session.host.settings.request.inputPath, parts.rootPage,
                                    static_cast<int>(parts.columnNames.size()), parts.tableName,
                                    parts.keyColumnMarker);
  return session.host.rows;
}

std::vector<std::vector<RecordValue>> SaveModeRecords(Session& session, size_t table) {
  const TableDescriptorParts parts = TableParts(session, table);
  CollectingTarget target;
  sqlite_ver2& engine = session.engine();
  engine.insertTarget = &target;
  session.engine().saveMode = 2;
  session.engine().rowsInserted = 0;
  // The row count before the load lets the streaming check below notice any record that went to
  // the host list instead.
  const size_t rowsBefore = session.host.rows.size();
  engine.LoadTableRecords(session.host.settings.request.inputPath, parts.rootPage,
                          static_cast<int>(parts.columnNames.size()), parts.tableName,
                          parts.keyColumnMarker);
  // The target is a local, so it is detached before it goes out of scope.
  engine.insertTarget = nullptr;
  // Save mode goes back to 0 so later Preview calls deliver rows to the host.
  session.engine().saveMode = 0;
  // Save mode streams: nothing goes to the record list.
  if (session.host.rows.size() != rowsBefore) return {};
  return target.records;
}

std::vector<std::string> GroupTexts(Session& session, TreeItem group) {
  std::vector<std::string> texts;
  TreeOps& tree = session.host.tree;
  for (TreeItem item = tree.GetChildItem(group); item != kNoItem;
       item = tree.GetNextSiblingItem(item)) {
    texts.push_back(Utf16ToUtf8(tree.GetItemText(item)));
  }
  return texts;
}

std::string ValueText(const RecordValue& value) {
  switch (value.kind) {
    case RecordValue::Kind::Null:
      return "<null>";
    case RecordValue::Kind::Integer:
      return std::to_string(value.integer);
    case RecordValue::Kind::Text:
      return Utf16ToUtf8(TextCharacters(value));
    // Any kind other than null, integer or text prints as a fixed placeholder.
    default:
      return "<other>";
  }
}

}  // namespace korvel::testing::format2
