/*
 * Runs one recovery from parsed options. The file is checked, detected and scanned into the host's
 * object tree. The run then lists the objects, shows one object's records or statement, or saves a
 * repaired database. Lookup by name, listing and checking all walk the five group items that the
 * scan stores in ScanSettings. RunCommandLine parses the arguments, answers --help and --version,
 * and builds the ConsoleHost whose settings RunRecover fills before the scan.
 */
#include "cli/recover_command.h"

#include <filesystem>
#include <system_error>

#include "core/app_title.h"
#include "core/database_detection.h"
#include "core/scan_worker.h"
#include "core/text_codec.h"
#include "format3/sqlite_ver3.h"
#include "output/repaired_writer.h"
#if __has_include("format2/sqlite_ver2.h")
#include "format2/sqlite_ver2.h"
#define KORVEL_CLI_HAVE_FORMAT2 1
#endif

namespace korvel::cli {

namespace {

// Version 2 builds a sqlite_ver3 engine, and version 1 builds a sqlite_ver2 engine only when that
// header was found at build time. Any other version yields nullptr.
std::unique_ptr<sqlite_base> CreateEngine(int version) {
  if (version == 2) return std::make_unique<sqlite_ver3>();
#ifdef KORVEL_CLI_HAVE_FORMAT2
  if (version == 1) return std::make_unique<sqlite_ver2>();
#endif
  return nullptr;
}

// This is one top-level group of the tree: the kind word that --list prints, its tree item
// (kNoItem when the scan made none), and the tag that tells tables from statement objects.
struct Group {
  const char* kind;
  TreeItem item;
  int32_t data;
};

// This order sets the order of the --list output and of name lookups, so a name found in two
// groups resolves to the earlier group, for example table before deleted.
std::vector<Group> GroupsOf(const ScanSettings& s) {
  return {{"table", s.tablesGroup, kTablesGroupData},
          {"index", s.indexesGroup, kIndexesGroupData},
          {"view", s.viewsGroup, kViewsGroupData},
          {"trigger", s.triggersGroup, kTriggersGroupData},
          {"deleted", s.deletedGroup, kDeletedGroupData}};
}

// Names are compared after trimming blanks from the item text, so a padded tree label still
// matches what --list printed.
std::string NameOf(TreeOps& tree, TreeItem item) {
  return Utf16ToUtf8(TrimBlanks(tree.GetItemText(item)));
}

struct FoundObject {
  TreeItem item = kNoItem;
  int32_t groupData = 0;
};

// Returns the first match together with its group's tag; a default FoundObject, with kNoItem,
// means no object has that name.
FoundObject FindObject(TreeOps& tree, const ScanSettings& s, const std::string& name) {
  for (const Group& g : GroupsOf(s)) {
    if (g.item == kNoItem) continue;
    for (TreeItem item = tree.GetChildItem(g.item); item != kNoItem;
         item = tree.GetNextSiblingItem(item)) {
      if (NameOf(tree, item) == name) return {item, g.data};
    }
  }
  return {};
}

// Hands each record, as read, to the row writer.
class TypedRowPrinter final : public RecordSink {
 public:
  explicit TypedRowPrinter(RowWriter& writer) : writer_(writer) {}
  // The records are taken as the save takes them.
  bool Saving() const override { return true; }
  // The table name argument is ignored, and each record's typed values go straight to the writer.
  void AddValues(const std::u16string&, const std::vector<RecordValue>& values) override {
    writer_.Record(values);
  }

 private:
  RowWriter& writer_;
};

// Prints the records of a table, or the statement of another object.
int ShowObject(const CliOptions& options, ConsoleHost& host, sqlite_base& engine,
               std::ostream& out) {
  TreeOps& tree = host.Tree();
  ScanSettings& s = host.Settings();
  const FoundObject found = FindObject(tree, s, options.show);
  if (found.item == kNoItem) {
    host.Note("no recovered object is named \"" + options.show + "\" (see --list)");
    return kExitNotRecovered;
  }
  // The item's data is the object's number: a table number for CatalogId, or otherwise an index
  // into a statement list.
  const int32_t n = tree.GetItemData(found.item);
  RecoveredModel& model = engine.model;

  // Deleted-record tables are read the same way as ordinary tables.
  if (found.groupData == kTablesGroupData || found.groupData == kDeletedGroupData) {
    const CatalogId id{ObjectKind::Table, n};
    const CatalogEntry* entry = model.catalog.Find(id);
    if (entry == nullptr) {
      host.Note("the table \"" + options.show + "\" has no readable definition");
      return kExitNotRecovered;
    }
    std::vector<std::string> columns;
    for (const CatalogColumn& c : entry->columns) columns.push_back(ColumnTitle(c.title));
    RowWriter writer(out, options.format, columns);
    // The records are taken as the save takes them, typed, so that the
    // output holds the values themselves rather than the record list's
    // display forms (doubled quotes, "NULL", "< Blob Data >").
    TypedRowPrinter printer(writer);
    // The row count, the engine's counters and the progress range are reset before ReadTable, so
    // an earlier read leaves nothing behind.
    host.ClearRecordRows();
    engine.engineProgressCounter = 0;
    host.SetProgressRange(engine.CountRows(id));
    engine.saveProgressCounter = 1;
    engine.rowsInserted = 0;
    engine.ReadTable(id, printer);
    // The writer is finished after the last record, and the bar is cleared before the completion
    // line so it does not stay on the terminal.
    writer.Finish();
    host.ClearProgress();
    host.WriteOutputLine(u"Scanning process completed for folder: " + tree.GetItemText(found.item));
    return kExitSuccess;
  }

  const std::vector<std::string>* list8 = nullptr;
  const std::vector<std::u16string>* list16 = nullptr;
  const char* kind = "";
  if (found.groupData == kIndexesGroupData) {
    list8 = &model.indexStatements8, list16 = &model.indexStatements16, kind = "index";
  } else if (found.groupData == kViewsGroupData) {
    list8 = &model.viewStatements8, list16 = &model.viewStatements16, kind = "view";
  } else {
    list8 = &model.triggerStatements8, list16 = &model.triggerStatements16, kind = "trigger";
  }
  std::string text;
  // The statement list matching the database's text encoding is used. An index out of range leaves
  // text empty, so an empty line or "sql": "" is printed.
  if (engine.file.utf16Chosen) {
    if (n >= 0 && static_cast<size_t>(n) < list16->size()) text = Utf16ToUtf8((*list16)[n]);
  } else if (n >= 0 && static_cast<size_t>(n) < list8->size()) {
    text = Utf16ToUtf8(Utf8ToUtf16((*list8)[n]));
  }
  // JSON output is a single object, for example {"type": "view", "name": "v1", "sql": "CREATE VIEW
  // ..."}.
  if (options.format == RowFormat::Json) {
    out << "{\"type\": " << JsonString(kind) << ", \"name\": " << JsonString(options.show)
        << ", \"sql\": " << JsonString(text) << "}\n";
  } else {
    out << text << '\n';
  }
  out.flush();
  return kExitSuccess;
}

// Checks every object, or only those named by --only.
bool CheckObjects(const CliOptions& options, ConsoleHost& host) {
  TreeOps& tree = host.Tree();
  const ScanSettings& s = host.Settings();
  // Without --only the root item is checked, and the loop at the end then finds whether any object
  // ended up checked.
  if (options.only.empty()) {
    const TreeItem root = tree.GetRootItem();
    if (root != kNoItem) tree.SetCheck(root, 1);
  } else {
    // Each name is tried in every group, so the same name in two groups checks both. An unmatched
    // name only earns a note, and the other names are still applied.
    for (const std::string& name : options.only) {
      bool matched = false;
      for (const Group& g : GroupsOf(s)) {
        if (g.item == kNoItem) continue;
        for (TreeItem item = tree.GetChildItem(g.item); item != kNoItem;
             item = tree.GetNextSiblingItem(item)) {
          if (NameOf(tree, item) == name) {
            tree.SetCheck(item, 1);
            matched = true;
          }
        }
      }
      if (!matched) host.Note("no recovered object is named \"" + name + "\" (see --list)");
    }
  }
  // Groups count as items too: only objects matter.
  for (const Group& g : GroupsOf(s)) {
    if (g.item == kNoItem) continue;
    for (TreeItem item = tree.GetChildItem(g.item); item != kNoItem;
         item = tree.GetNextSiblingItem(item)) {
      if (tree.GetCheck(item) == 1) return true;
    }
  }
  // RunRecover reports a false result here as "nothing to recover".
  return false;
}

}  // namespace

// Produces one KIND<TAB>NAME line per object, in group order, skipping any group the scan did not
// create.
std::vector<std::string> ListObjects(TreeOps& tree, const ScanSettings& settings) {
  std::vector<std::string> lines;
  for (const Group& g : GroupsOf(settings)) {
    if (g.item == kNoItem) continue;
    for (TreeItem item = tree.GetChildItem(g.item); item != kNoItem;
         item = tree.GetNextSiblingItem(item)) {
      lines.push_back(std::string(g.kind) + "\t" + NameOf(tree, item));
    }
  }
  return lines;
}

int RunRecover(const CliOptions& options, ConsoleHost& host, std::ostream& out) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // The error_code overloads stop filesystem failures from throwing; a failed check reads as
  // false, so the file counts as missing or not regular.
  if (!fs::is_regular_file(options.file, ec)) {
    host.Note(options.file + ": " +
              (fs::exists(options.file, ec) ? "not a regular file" : "no such file"));
    return kExitNotRecovered;
  }
  // The -o checks apply only when a save will follow, because --list and --show never write a
  // database.
  const bool recovering = !options.list && !options.showGiven;
  if (recovering && !options.output.empty() && fs::exists(options.output, ec)) {
    // This catches -o naming the input file itself, even through a different path, before anything
    // is scanned.
    if (fs::equivalent(options.output, options.file, ec)) {
      host.Note("the repaired database cannot replace the damaged file itself");
      return kExitUsage;
    }
    if (!fs::is_regular_file(options.output, ec)) {
      host.Note(options.output + ": not a file; -o takes the path of the repaired database");
      return kExitUsage;
    }
  }

  SearchControl search;
  search.keepOpened = true;  // the scan below reads the file as it was opened here
  const DetectionResult detected =
      DetectDatabaseFile(options.file, search, LogChoice{!options.noWal, !options.noJournal});
  for (const std::u16string& message : detected.messages) {
    // Every message of the detection explains why the file cannot be read.
    host.ShowMessage(message, kAppTitle, MessageButtons::Ok, MessageIcon::Exclamation);
  }
  // An unopened reader and version 0 both end the run; the messages shown above already said why.
  if (!detected.readerOpened || detected.version == 0) return kExitNotRecovered;

  // Said as a warning, so that it is kept also with -q.
  if (!detected.notice.empty()) {
    host.ShowMessage(detected.notice, kAppTitle, MessageButtons::Ok, MessageIcon::Exclamation);
  }

  // What the WAL or journal beside the file gave; the scan says it as
  // output lines, kept here also with -q.
  if (options.quiet) {
    for (const std::u16string& line : detected.logs.Lines()) host.Note(Utf16ToUtf8(line));
  }

  ScanSettings& s = host.Settings();
  s.request.inputPath = options.file;
  ApplyDetection(detected, s.request);
  // These flags are set after ApplyDetection, so they have the final word on those two fields.
  s.request.recoverDeleted = !options.noDeleted;
  s.request.recoverOrphans = !options.noOrphans;
  s.outputPathOverride = options.output;

  host.WriteOutputLine(Utf8ToUtf16(options.file) + u" File is selected for recovery....");
  OpenDatabase database;
  // The scan fills the host's tree and the group items in s, and it leaves the engine in database.
  const ScanOutcome outcome = RunScanWorker(host, CreateEngine, s.request, database);
  // A scan cut short, or a missing engine, counts as failure even if some objects were found.
  if (!ScanReachedItsEnd(outcome) || !database.engine) return kExitNotRecovered;
  sqlite_base& engine = *database.engine;

  if (options.list) {
    for (const std::string& line : ListObjects(host.Tree(), s)) out << line << '\n';
    out.flush();
    return kExitSuccess;
  }
  if (options.showGiven) return ShowObject(options, host, engine, out);

  if (!CheckObjects(options, host)) {
    host.Note("nothing to recover from " + options.file);
    return kExitNotRecovered;
  }
  // The path is worked out before Save so that the failure note can name it.
  const std::string outputPath = RepairedPathFor(s);
  const SaveOutcome saved = engine.Save();
  host.ClearProgress();
  // Declined becomes exit status 3 (the question was answered No), Refused becomes 2, and Failed
  // becomes 1 with a note.
  switch (saved) {
    case SaveOutcome::Declined:
      return kExitDeclined;
    case SaveOutcome::Refused:
      return kExitUsage;
    case SaveOutcome::Failed:
      host.Note("the repaired database " + outputPath + " was not saved");
      return kExitNotRecovered;
    case SaveOutcome::Saved:
      break;
  }
  // A save stopped by Ctrl-C still returns Saved, so this note says the file holds only what was
  // written.
  if (host.StopRequested()) host.Note("stopped; the repaired database holds what was saved");
  host.Note("repaired database: " + outputPath);
  return kExitSuccess;
}

int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   std::istream& in, const std::atomic<bool>* stopRequest, bool stdinIsTerminal,
                   bool stderrIsTerminal) {
  // Parse errors are printed before any host exists, so -q does not silence them.
  const ParsedCommandLine parsed = ParseCommandLine(args);
  if (!parsed.error.empty()) {
    err << "korvel-recover: " << parsed.error << "\nTry 'korvel-recover --help'.\n";
    return kExitUsage;
  }
  const CliOptions& options = parsed.options;
  if (options.help) {
    out << UsageText();
    return kExitSuccess;
  }
  if (options.version) {
    out << "korvel-recover (" << kAppTitleUtf8 << ") " << kAppVersion << '\n';
    return kExitSuccess;
  }
  // The terminal flags decide whether questions are asked and whether a bar is drawn; the
  // constructor then turns the bar off under -q.
  ConsoleSettings console;
  console.quiet = options.quiet;
  console.assumeYes = options.yes;
  console.askOnTerminal = stdinIsTerminal;
  console.progressBar = stderrIsTerminal;
  ConsoleHost host(err, in, console, stopRequest);
  return RunRecover(options, host, out);
}

}  // namespace korvel::cli
