#pragma once
// The repaired database writer: creates the repaired database with the
// SQLite 3 library and fills it with the checked objects of the tree.
// Everything it executes comes from a damaged, possibly crafted file, so each
// statement must be exactly one statement of the expected kind.
//
// A save opens one connection for the whole repaired database and one
// writer thread for all its records. The records of a table go through
// prepared INSERTs with their values bound by type, inside transactions
// committed at the end of the table and every kRecordsPerCommit records.
// The database is written into a temporary file that takes the target's
// place when it is complete (RepairedFile).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/engine_host.h"
#include "core/save_outcome.h"
#include "core/sqlite_base.h"
#include "output/repaired_connection.h"
#include "output/table_record_writer.h"

namespace korvel {

inline constexpr uint64_t kRecordsPerCommit = 50000;

// The damaged file's folder (up to and including its last "/") + "Repaired_"
// + its file name.
std::string MakeRepairedPath(const std::string& inputPath);

// The path the save writes to: the host's override when set, else
// MakeRepairedPath of the input path.
std::string RepairedPathFor(const ScanSettings& settings);

// The open repaired database of one save: its connection and the writer
// that takes the records of every table.
class RepairedOutput {
 public:
  // Writes in the text encoding the engine read the file with.
  RepairedOutput(EngineHost& host, sqlite_base& engine);
  ~RepairedOutput();
  RepairedOutput(const RepairedOutput&) = delete;
  RepairedOutput& operator=(const RepairedOutput&) = delete;

  // Opens (and creates) the database; logs "Error: " + message on failure.
  bool Open(const std::string& path);
  bool IsOpen() const { return connection_.db() != nullptr; }

  repaired::RepairedConnection& connection() { return connection_; }
  repaired::TableRecordWriter& records() { return *records_; }

  // Writes what is still handed over and closes the database. False when
  // the library could not close it cleanly (its message is logged).
  bool Close();

 private:
  EngineHost& host_;
  sqlite_base& engine_;
  repaired::RepairedConnection connection_;
  std::unique_ptr<repaired::TableRecordWriter> records_;
};

// Writes the tables: each one's CREATE TABLE statement (the one Column
// Mapping made, when the user changed its types), then its records, which
// the engine reads into a sink that hands them to the output's writer.
void WriteTables(EngineHost& host, sqlite_base& engine, const std::vector<CatalogId>& tables,
                 RepairedOutput& output);

// Writes the indexes, views or triggers (all of one kind).
void WriteSchemaObjects(EngineHost& host, sqlite_base& engine,
                        const std::vector<CatalogId>& objects, RepairedOutput& output);

// The same for the checked items of a tree group (TABLES or the deleted
// records' group; for schema objects groupKind is the group's item data: -3
// indexes, -4 views, -5 triggers), and straight into the database at
// outputPath through a connection of their own.
void WriteTables(EngineHost& host, sqlite_base& engine, TreeItem tablesGroup,
                 RepairedOutput& output);
void WriteSchemaObjects(EngineHost& host, sqlite_base& engine, TreeItem group,
                        RepairedOutput& output, int groupKind);
void WriteTables(EngineHost& host, sqlite_base& engine, TreeItem tablesGroup,
                 const std::string& outputPath);
void WriteSchemaObjects(EngineHost& host, sqlite_base& engine, TreeItem group,
                        const std::string& outputPath, int groupKind);

// How the two engines' saves differ in what they say.
struct SaveWording {
  const char16_t* creatingLine;
  // The overwrite question comes before the entries are counted.
  bool askBeforeCounting;
};
inline constexpr SaveWording kFormat3SaveWording{u"Creating Database", false};
inline constexpr SaveWording kFormat2SaveWording{u" Creating Database ", true};

// The whole save of the plan's objects, shared by the engines: logs the
// creating line and the entry total, asks before replacing an existing
// repaired database, writes tables, deleted records, indexes, views and
// triggers group by group with a summary line after each into a temporary
// file, and puts it in the target's place. Clears the record rows and sets
// saveMode back to 0. Nothing is written when the user declines or the
// target is refused (the damaged file itself, or not a file); an existing
// repaired database stays as it was unless the save ends Saved. A stop
// still completes the file with everything written so far.
SaveOutcome SaveObjects(EngineHost& host, sqlite_base& engine, const SaveWording& wording,
                        const SavePlan& plan);

// SaveObjects of the tree's checked objects, captured through the host.
SaveOutcome SaveObjects(EngineHost& host, sqlite_base& engine, const SaveWording& wording);

// SaveObjects of the tree's checked objects with the format-3 wording; true
// when Saved.
bool SaveCheckedObjects(EngineHost& host, sqlite_base& engine);

// The overwrite question of the save.
std::u16string OverwriteQuestion(const std::string& outputPath);

}  // namespace korvel
