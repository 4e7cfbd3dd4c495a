#include "output/repaired_writer.h"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>
#include <vector>

#include "core/app_title.h"
#include "core/text_codec.h"
#include "output/repaired_file.h"
#include "output/save_plan_completion.h"

namespace korvel {

using repaired::RepairedConnection;
using repaired::StatementKind;
using repaired::TableRecordWriter;

namespace {

// Engines that hand records to the insert target themselves find the writer
// there while a table is written.
struct InsertTargetScope {
  sqlite_base& engine;
  InsertTargetScope(sqlite_base& e, RecordInsertTarget* target) : engine(e) {
    engine.insertTarget = target;
  }
  ~InsertTargetScope() { engine.insertTarget = nullptr; }
};

// The records of one table, handed to the save's writer. The values of
// generated columns, which the library computes itself, are left out.
class SaveSink final : public RecordSink {
 public:
  SaveSink(sqlite_base& engine, TableRecordWriter& writer, std::vector<bool> generated)
      : engine_(engine), writer_(writer), generated_(std::move(generated)) {}
  bool Saving() const override { return true; }
  void AddValues(const std::u16string& tableName, const std::vector<RecordValue>& values) override {
    ++engine_.rowsInserted;
    if (generated_.empty()) {
      writer_.ExecuteRecordInsert(tableName, values);
      return;
    }
    given_.clear();
    for (size_t i = 0; i < values.size(); ++i) {
      if (i >= generated_.size() || !generated_[i]) given_.push_back(values[i]);
    }
    writer_.ExecuteRecordInsert(tableName, given_);
  }

 private:
  sqlite_base& engine_;
  TableRecordWriter& writer_;
  std::vector<bool> generated_;  // by column; empty when the table has none
  std::vector<RecordValue> given_;
};

// Which columns of a table are generated; empty when none is. Only a table
// created by its own statement has them.
std::vector<bool> GeneratedColumns(const CatalogEntry& entry) {
  std::vector<bool> generated;
  if (entry.source != ObjectSource::Schema) return generated;
  for (const CatalogColumn& c : entry.columns) generated.push_back(c.generated);
  if (std::find(generated.begin(), generated.end(), true) == generated.end()) generated.clear();
  return generated;
}

template <typename List>
bool Usable(int32_t index, const List& list) {
  return index >= 0 && static_cast<size_t>(index) < list.size();
}

char16_t LowerAscii(char16_t c) {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// A name as SQL writes it, without the quotes around it ("a""b" gives a"b).
std::u16string Unquoted(std::u16string_view name) {
  while (!name.empty() && (name.front() == u' ' || name.front() == u'\t')) name.remove_prefix(1);
  while (!name.empty() && (name.back() == u' ' || name.back() == u'\t')) name.remove_suffix(1);
  if (name.size() < 2) return std::u16string(name);
  const char16_t open = name.front();
  const char16_t close = open == u'[' ? u']' : open;
  if ((open != u'"' && open != u'`' && open != u'\'' && open != u'[') || name.back() != close) {
    return std::u16string(name);
  }
  std::u16string out;
  for (size_t i = 1; i + 1 < name.size(); ++i) {
    out += name[i];
    if (open != u'[' && name[i] == close && i + 2 < name.size() && name[i + 1] == close) ++i;
  }
  return out;
}

bool SameName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// The statement of a virtual table, closed when it ends before the
// parenthesis that closes its module's arguments.
std::u16string CompleteVirtualTableStatement(std::u16string statement) {
  int depth = 0;
  char16_t quote = 0;
  for (char16_t c : statement) {
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == u'\'' || c == u'"' || c == u'`') {
      quote = c;
    } else if (c == u'[') {
      quote = u']';
    } else if (c == u'(') {
      ++depth;
    } else if (c == u')' && depth > 0) {
      --depth;
    }
  }
  if (quote == 0 && depth == 1) statement += u')';
  return statement;
}

// The virtual tables of a save. They are created before every other table,
// each with its own statement, so that the library creates their shadow
// tables; the rows the damaged file holds for a shadow table then go into
// the table the library made. A virtual table whose module this library
// lacks is not created: its shadow tables are saved as plain tables.
class VirtualTables {
 public:
  void Create(EngineHost& host, sqlite_base& engine, const std::vector<CatalogId>& tables,
              RepairedOutput& output) {
    if (!output.IsOpen()) return;
    RepairedConnection& connection = output.connection();
    for (const CatalogId id : tables) {
      const CatalogEntry* entry =
          id.kind == ObjectKind::Table ? engine.model.catalog.Find(id) : nullptr;
      if (entry == nullptr || !entry->isVirtual) continue;
      engine.saveMode = 2;
      const std::u16string statement = CompleteVirtualTableStatement(entry->statement);
      const bool created =
          connection.utf16() ? connection.ExecuteSchemaStatement(StatementKind::CreateVirtualTable,
                                                                 {}, statement, false)
                             : connection.ExecuteSchemaStatement(StatementKind::CreateVirtualTable,
                                                                 Utf16ToUtf8(statement), {}, false);
      if (created) {
        host.WriteOutputLine(u"Virtual table " + entry->name + u" created");
        continue;
      }
      const std::u16string message = repaired::LibraryMessage(connection.db());
      static constexpr std::u16string_view kNoSuchModule = u"no such module: ";
      if (message.starts_with(kNoSuchModule)) {
        host.WriteOutputLine(u"Virtual table " + entry->name + u" not created: the module " +
                             message.substr(kNoSuchModule.size()) +
                             u" is not in this SQLite library; its shadow tables are kept as "
                             u"plain tables");
      } else {
        host.WriteOutputLine(u"Error: " + message);
      }
    }
    ReadShadowTables(connection);
  }

  // True when the library made the table (by its name as SQL writes it)
  // as a shadow table of a virtual table created here.
  bool IsShadowTable(const std::u16string& name) const {
    const std::u16string bare = Unquoted(name);
    for (const std::u16string& shadow : shadowTables_) {
      if (SameName(shadow, bare)) return true;
    }
    return false;
  }

 private:
  // Every table of the repaired database so far, but for the virtual tables
  // themselves, is one the library made for a virtual table.
  void ReadShadowTables(RepairedConnection& connection) {
    shadowTables_.clear();
    connection.guard().checking = false;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(connection.db(),
                           "SELECT name FROM sqlite_schema WHERE type = 'table' AND "
                           "name NOT LIKE 'sqlite\\_%' ESCAPE '\\' AND "
                           "sql NOT LIKE 'CREATE VIRTUAL TABLE%'",
                           -1, &stmt, nullptr) != SQLITE_OK) {
      sqlite3_finalize(stmt);
      return;
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      const auto* name = static_cast<const char16_t*>(sqlite3_column_text16(stmt, 0));
      if (name != nullptr) {
        shadowTables_.emplace_back(name, static_cast<size_t>(sqlite3_column_bytes16(stmt, 0)) / 2);
      }
    }
    sqlite3_finalize(stmt);
  }

  std::vector<std::u16string> shadowTables_;
};

// Writes of shadow tables are allowed only while their rows are saved.
struct ShadowTableWrites {
  sqlite3* db;
  bool allowed;
  ShadowTableWrites(sqlite3* d, bool allow) : db(d), allowed(allow) {
    if (allowed) sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 0, nullptr);
  }
  ~ShadowTableWrites() {
    if (allowed) sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  }
};

// Writes the records of a created table: "Table %s contain %d rows", the
// records the engine reads, "Total %d Rows inserted in table successfully".
// The records of a shadow table take the place of rows its module made.
void WriteTableRecords(EngineHost& host, sqlite_base& engine, CatalogId id, RepairedOutput& output,
                       bool together, bool shadow) {
  const CatalogEntry* entry = engine.model.catalog.Find(id);
  if (entry == nullptr) return;
  engine.saveMode = 2;
  engine.rowsInserted = 0;
  const std::u16string tableName = entry->name;
  const std::vector<bool> generated = GeneratedColumns(*entry);
  const auto columns = static_cast<size_t>(entry->ColumnCount()) -
                       static_cast<size_t>(std::count(generated.begin(), generated.end(), true));
  const uint64_t rows = engine.CountRows(id);
  host.WriteOutputLine(u"Table " + tableName + u" contain " +
                       U16Number(static_cast<unsigned long long>(rows)) + u" rows");
  {
    TableRecordWriter& writer = output.records();
    writer.BeginTable(together, columns, shadow);
    const ShadowTableWrites writes(output.connection().db(), shadow);
    SaveSink sink(engine, writer, generated);
    InsertTargetScope scope(engine, &writer);
    engine.ReadTable(id, sink);
    writer.EndTable();
  }
  engine.recordsSaved += engine.rowsInserted;
  host.WriteOutputLine(u"Total " + U16Number(static_cast<unsigned long long>(engine.rowsInserted)) +
                       u" Rows inserted in table successfully");
}

}  // namespace

std::string MakeRepairedPath(const std::string& inputPath) {
  const size_t slash = inputPath.rfind('/');
  if (slash == std::string::npos) return "Repaired_" + inputPath;
  return inputPath.substr(0, slash + 1) + "Repaired_" + inputPath.substr(slash + 1);
}

std::string RepairedPathFor(const ScanSettings& settings) {
  if (!settings.outputPathOverride.empty()) return settings.outputPathOverride;
  return MakeRepairedPath(settings.request.inputPath);
}

RepairedOutput::RepairedOutput(EngineHost& host, sqlite_base& engine)
    : host_(host), engine_(engine), connection_(host, engine.file.utf16Chosen) {}

RepairedOutput::~RepairedOutput() { Close(); }

bool RepairedOutput::Open(const std::string& path) {
  if (!connection_.Open(path)) return false;
  records_ = std::make_unique<TableRecordWriter>(host_, connection_, engine_.rowsInserted);
  return true;
}

bool RepairedOutput::Close() {
  if (records_) records_->Finish();
  records_.reset();
  return connection_.Close();
}

void WriteTables(EngineHost& host, sqlite_base& engine, const std::vector<CatalogId>& tables,
                 RepairedOutput& output) {
  RecoveredModel& model = engine.model;
  const bool utf16 = engine.file.utf16Chosen;
  RepairedConnection& connection = output.connection();
  VirtualTables virtualTables;
  virtualTables.Create(host, engine, tables, output);
  std::vector<CatalogId> shadowTables;  // made by the library: only their records are written
  for (const CatalogId id : tables) {
    const CatalogEntry* entry = id.kind == ObjectKind::Table ? model.catalog.Find(id) : nullptr;
    if (entry != nullptr && (entry->isVirtual || virtualTables.IsShadowTable(entry->name))) {
      if (!entry->isVirtual) shadowTables.push_back(id);
      continue;
    }
    const int32_t n = id.ordinal;
    const bool usable = entry != nullptr && (utf16 ? Usable(n, model.tableStatements16)
                                                   : Usable(n, model.tableStatements8));
    engine.saveMode = 2;
    if (!output.IsOpen() || !usable) continue;

    // The stored statement ends before the parenthesis that closes its
    // column list. A table without rowid gets its clause back; should the
    // library refuse it (the key did not survive in the statement), the
    // table is created as a table with rowid rather than not at all.
    auto create = [&](const char* ending, bool logFailure) {
      return utf16 ? connection.ExecuteSchemaStatement(StatementKind::CreateTable, {},
                                                       model.tableStatements16[n] + ToU16(ending),
                                                       logFailure)
                   : connection.ExecuteSchemaStatement(StatementKind::CreateTable,
                                                       model.tableStatements8[n] + ending, {},
                                                       logFailure);
    };
    // A table whose column types the user changed in Column Mapping gets
    // the definition made there; should the library refuse it, the
    // recovered statement.
    auto createMapped = [&] {
      if (!model.mappedCreateStatements.contains(n) || !Usable(n, model.createStatements)) {
        return false;
      }
      const std::u16string& mapped = model.createStatements[n];
      return utf16 ? connection.ExecuteSchemaStatement(StatementKind::CreateTable, {}, mapped)
                   : connection.ExecuteSchemaStatement(StatementKind::CreateTable,
                                                       Utf16ToUtf8(mapped), {});
    };
    // A statement the library accepted as it stands is the table's own.
    auto createOriginal = [&] {
      if (!entry->statementAccepted) return false;
      return utf16
                 ? connection.ExecuteSchemaStatement(StatementKind::CreateTable, {},
                                                     entry->statement + u";", false)
                 : connection.ExecuteSchemaStatement(
                       StatementKind::CreateTable, Utf16ToUtf8(entry->statement) + ";", {}, false);
    };
    const bool created = createMapped() || createOriginal() ||
                         (entry->withoutRowid && create(") WITHOUT ROWID;", false)) ||
                         create(");", true);
    if (!created) continue;

    WriteTableRecords(host, engine, id, output,
                      utf16 ? repaired::RowsMayGoTogether(model.tableStatements16[n])
                            : repaired::RowsMayGoTogether(model.tableStatements8[n]),
                      false);
  }
  for (const CatalogId id : shadowTables) WriteTableRecords(host, engine, id, output, true, true);
}

void WriteTables(EngineHost& host, sqlite_base& engine, TreeItem tablesGroup,
                 RepairedOutput& output) {
  WriteTables(host, engine, CheckedEntries(host.Tree(), tablesGroup, ObjectKind::Table), output);
}

void WriteTables(EngineHost& host, sqlite_base& engine, TreeItem tablesGroup,
                 const std::string& outputPath) {
  RepairedOutput output(host, engine);
  output.Open(outputPath);
  WriteTables(host, engine, tablesGroup, output);
}

void WriteSchemaObjects(EngineHost& host, sqlite_base& engine, TreeItem group,
                        const std::string& outputPath, int groupKind) {
  RepairedOutput output(host, engine);
  output.Open(outputPath);
  WriteSchemaObjects(host, engine, group, output, groupKind);
}

void WriteSchemaObjects(EngineHost& host, sqlite_base& engine,
                        const std::vector<CatalogId>& objects, RepairedOutput& output) {
  if (objects.empty()) return;
  RecoveredModel& model = engine.model;
  const bool utf16 = engine.file.utf16Chosen;
  std::vector<std::string>* list8 = nullptr;
  std::vector<std::u16string>* list16 = nullptr;
  StatementKind kind;
  switch (objects.front().kind) {
    case ObjectKind::Index:
      list8 = &model.indexStatements8;
      list16 = &model.indexStatements16;
      kind = StatementKind::CreateIndex;
      break;
    case ObjectKind::View:
      list8 = &model.viewStatements8;
      list16 = &model.viewStatements16;
      kind = StatementKind::CreateView;
      break;
    case ObjectKind::Trigger:
      list8 = &model.triggerStatements8;
      list16 = &model.triggerStatements16;
      kind = StatementKind::CreateTrigger;
      break;
    default:
      return;
  }

  for (const CatalogId id : objects) {
    const int32_t n = id.ordinal;
    const bool usable = utf16 ? Usable(n, *list16) : Usable(n, *list8);
    engine.saveMode = 2;

    RepairedConnection& connection = output.connection();
    if (!output.IsOpen() || !usable) continue;

    // Views and triggers may have a damaged first letter ("%REATE VIEW");
    // it is repaired in the stored text itself. Indexes are stored without
    // their closing parenthesis. A view is completed with ";" in both
    // encodings.
    if (utf16) {
      std::u16string& stored = (*list16)[n];
      if (kind != StatementKind::CreateIndex && !stored.empty()) stored[0] = u'C';
      const std::u16string ending = kind == StatementKind::CreateIndex  ? u");"
                                    : kind == StatementKind::CreateView ? u";"
                                                                        : u"";
      connection.ExecuteSchemaStatement(kind, {}, stored + ending);
    } else {
      std::string& stored = (*list8)[n];
      if (kind != StatementKind::CreateIndex && !stored.empty()) stored[0] = 'C';
      const std::string ending = kind == StatementKind::CreateIndex  ? ");"
                                 : kind == StatementKind::CreateView ? ";"
                                                                     : "";
      connection.ExecuteSchemaStatement(kind, stored + ending, {});
    }
    host.SetProgressPos(engine.saveProgressCounter);
    ++engine.saveProgressCounter;
  }
}

void WriteSchemaObjects(EngineHost& host, sqlite_base& engine, TreeItem group,
                        RepairedOutput& output, int groupKind) {
  ObjectKind kind;
  if (!KindOfGroup(groupKind, kind) || groupKind == kDeletedGroupData) return;
  WriteSchemaObjects(host, engine, CheckedEntries(host.Tree(), group, kind), output);
}

std::u16string OverwriteQuestion(const std::string& outputPath) {
  return u"The Database File " + Utf8ToUtf16(outputPath) +
         u" Already exist.\n Exisitng file will be Deleted. Do you want to Continue ?";
}

namespace {

// Logs the entry total of the checked tables and makes it the progress range.
uint64_t CountEntries(EngineHost& host, sqlite_base& engine, const SavePlan& plan) {
  engine.saveProgressCounter = 0;
  engine.engineProgressCounter = 0;
  const uint64_t total = engine.CountEntries(plan);
  host.WriteOutputLine(u"Database have total " + U16Number(static_cast<unsigned long long>(total)) +
                       u" Entries");
  host.SetProgressRange(total);
  engine.saveProgressCounter = 1;
  engine.engineProgressCounter = 1;
  return total;
}

// Whether the save may go on to write target: not when it is the damaged
// file itself or no file, nor when the user declines to replace it.
SaveOutcome MayWrite(EngineHost& host, const std::string& target, const std::string& inputPath) {
  std::error_code ec;
  if (!std::filesystem::exists(target, ec)) return SaveOutcome::Saved;
  if (std::filesystem::equivalent(target, inputPath, ec)) {
    // Only reachable through an explicit output path: never replace the
    // damaged file with its repaired copy.
    host.ShowMessage(
        u"The repaired database cannot replace the damaged file " + Utf8ToUtf16(target) + u".",
        kAppTitle, MessageButtons::Ok, MessageIcon::Exclamation);
    return SaveOutcome::Refused;
  }
  if (!std::filesystem::is_regular_file(target, ec)) {
    // A folder or a device of that name is never replaced.
    host.ShowMessage(u"The repaired database cannot be written to " + Utf8ToUtf16(target) +
                         u": it is not a file.",
                     kAppTitle, MessageButtons::Ok, MessageIcon::Exclamation);
    return SaveOutcome::Refused;
  }
  if (host.ShowMessage(OverwriteQuestion(target), kAppTitle, MessageButtons::YesNo,
                       MessageIcon::Question) != MessageAnswer::Yes) {
    return SaveOutcome::Declined;
  }
  return SaveOutcome::Saved;
}

}  // namespace

SaveOutcome SaveObjects(EngineHost& host, sqlite_base& engine, const SaveWording& wording,
                        const SavePlan& checked) {
  host.WriteOutputLine(wording.creatingLine);
  engine.recordsSaved = 0;
  // Indexes and triggers take their tables with them.
  SavePlan plan = checked;
  for (const std::u16string& line : CompleteSavePlan(engine.model, plan)) {
    host.WriteOutputLine(line);
  }
  if (plan.Empty()) {
    host.WriteOutputLine(
        u"Nothing of what is checked can be saved; no repaired database was written");
    return SaveOutcome::Refused;
  }
  uint64_t total = 0;
  if (!wording.askBeforeCounting) total = CountEntries(host, engine, plan);

  const std::string target = RepairedPathFor(host.Settings());
  const SaveOutcome permitted = MayWrite(host, target, engine.file.inputPath);
  if (permitted != SaveOutcome::Saved) return permitted;
  if (wording.askBeforeCounting) total = CountEntries(host, engine, plan);

  const repaired::RepairedFile file(target);
  std::string error;
  if (!file.RemoveLeftovers(error)) {
    host.WriteOutputLine(u"Error: " + Utf8ToUtf16(error));
    return SaveOutcome::Failed;
  }
  RepairedOutput output(host, engine);
  if (!output.Open(file.partial())) {
    file.Discard();
    return SaveOutcome::Failed;
  }
  engine.saveMode = 2;

  WriteTables(host, engine, plan.tables, output);
  // The deleted records, each table's in a table of its own.
  WriteTables(host, engine, plan.deletedTables, output);
  host.WriteOutputLine(u"Database Table created successfully");
  WriteSchemaObjects(host, engine, plan.indexes, output);
  host.WriteOutputLine(u"Database Index schema created successfully");
  WriteSchemaObjects(host, engine, plan.views, output);
  host.WriteOutputLine(u"Database views created successfully");
  WriteSchemaObjects(host, engine, plan.triggers, output);
  host.WriteOutputLine(u"Database Triggers created successfully");
  host.ClearRecordRows();
  if (wording.askBeforeCounting) host.SetProgressPos(total);
  engine.saveMode = 0;

  const bool closed = output.Close();
  if (!closed || !file.Replace(error)) {
    if (closed) {
      host.WriteOutputLine(u"Error: the repaired database could not replace " +
                           Utf8ToUtf16(target) + u": " + Utf8ToUtf16(error));
    }
    file.Discard();
    return SaveOutcome::Failed;
  }
  return SaveOutcome::Saved;
}

SaveOutcome SaveObjects(EngineHost& host, sqlite_base& engine, const SaveWording& wording) {
  return SaveObjects(host, engine, wording, CaptureSavePlan(host.Tree(), host.Settings()));
}

bool SaveCheckedObjects(EngineHost& host, sqlite_base& engine) {
  return SaveObjects(host, engine, kFormat3SaveWording,
                     CaptureSavePlan(host.Tree(), host.Settings())) == SaveOutcome::Saved;
}

}  // namespace korvel
