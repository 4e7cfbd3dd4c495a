/*
 * Runs one scan from start to end without a window. It gets a reader by taking the file the
 * selection already opened, or else by opening the file again. Then it creates the engine through
 * the factory, builds the tree's root and group items, and runs the engine's Scan. The result and
 * the unreadable pages decide the ScanOutcome. The reader and engine stay in the caller's
 * OpenDatabase, and the group items go into the host's settings, where CaptureSavePlan finds them
 * later.
 */
#include "core/scan_worker.h"

#include "core/app_title.h"
#include "core/format3_layout.h"
#include "core/opened_file.h"
#include "core/text_codec.h"
#include "core/unreadable_pages.h"

namespace korvel {
namespace {

// Puts the root item, labelled with the input path, at the top of the tree, with the four groups
// below it in a fixed order. Each group's item is stored through the slot pointer given for it.
// The deleted records' group is reset to kNoItem, so a later plan finds nothing checked there.
void InsertGroups(EngineHost& host, ScanSettings& s, const std::string& inputPath) {
  TreeOps& tree = host.Tree();
  const TreeItem root = tree.InsertItem(Utf8ToUtf16(inputPath), kNoItem, InsertPosition::Last);
  tree.SetItemData(root, kRootItemData);
  struct Group {
    const char16_t* text;
    int32_t data;
    TreeItem* slot;
  };
  const Group groups[] = {{kTablesGroupText, kTablesGroupData, &s.tablesGroup},
                          {kIndexesGroupText, kIndexesGroupData, &s.indexesGroup},
                          {kViewsGroupText, kViewsGroupData, &s.viewsGroup},
                          {kTriggersGroupText, kTriggersGroupData, &s.triggersGroup}};
  s.deletedGroup = kNoItem;
  for (const Group& g : groups) {
    *g.slot = tree.InsertItem(g.text, root, InsertPosition::Last);
    tree.SetItemData(*g.slot, g.data);
  }
}

}  // namespace

ScanOutcome RunScanWorker(EngineHost& host, const EngineFactory& factory, ScanRequest request,
                          OpenDatabase& database) {
  ScanSettings& s = host.Settings();
  // The earlier engine and result are dropped first, so an early return never leaves the previous
  // scan's engine in place.
  database.engine.reset();
  database.result = ScanResult{};
  const uint64_t headerPosition = request.headerPosition;
  // The logs get a page size only for a format-3 request whose size is valid; otherwise they get
  // 0.
  const bool format3PageSize = request.version == 2 && format3::IsPageSize(request.pageSize);
  const uint32_t logPageSize = format3PageSize ? static_cast<uint32_t>(request.pageSize) : 0;
  LogSummary logs;
  // The opened file is moved out of the request. Its log summary is used only when Take returned a
  // reader.
  if (std::shared_ptr<OpenedFile> opened = std::move(request.opened)) {
    database.reader = opened->Take(request.inputPath, request.version, headerPosition, logPageSize,
                                   request.logChoice);
    if (database.reader) logs = opened->logs;
  }
  if (!database.reader) {
    database.reader = request.version == 1
                          ? OpenReader(request.inputPath)
                          : OpenDatabaseReader(request.inputPath, headerPosition, logPageSize,
                                               request.logChoice, logs);
  }
  if (!database.reader) {
    host.SetProgressVisible(false);
    host.ShowMessage(u"The Database file used in another prog", u"File_LOCKED", MessageButtons::Ok,
                     MessageIcon::None);
    return ScanOutcome::NoReader;
  }
  host.ClearRecordRows();

  // A page size of 0 gives no engine. That case ends in NoPageSize, the same as a missing factory
  // or a null result from it.
  std::unique_ptr<sqlite_base> engine =
      request.pageSize == 0 ? nullptr : (factory ? factory(request.version) : nullptr);
  if (!engine) {
    host.SetProgressVisible(false);
    host.ShowMessage(u"There is an error to open Database file", u"Can't be parsed",
                     MessageButtons::Ok, MessageIcon::None);
    return ScanOutcome::NoPageSize;
  }

  InsertGroups(host, s, request.inputPath);

  engine->owner = &host;
  engine->reader = database.reader.get();
  database.engine = std::move(engine);
  sqlite_base& e = *database.engine;

  const uint64_t pageSize = request.pageSize;

  for (const std::u16string& line : logs.Lines()) host.WriteOutputLine(line);
  host.WriteOutputLine(u" File is Parsing ");
  // The request is moved into Scan here, which is why headerPosition and pageSize were copied out
  // earlier.
  database.result = e.Scan(std::move(request));
  const uint64_t pageCount = database.result.pageCount;
  host.ShowCatalog(e.model.catalog);

  // A buffered file's unreadable stretches are all known once it is open;
  // a larger file's are those the scan met reading every page's header.
  const bool unreadable = ReportUnreadablePages(
      host, UnreadablePages(database.reader->Unreadable(), headerPosition, pageSize, pageCount));

  ScanOutcome outcome = ScanOutcome::Completed;
  // An early stop outranks damage: such a scan is EndedWithErrors even if it also reported damage.
  if (database.result.endedEarly) {
    outcome = ScanOutcome::EndedWithErrors;
  } else if (database.result.reportedDamage || unreadable) {
    outcome = ScanOutcome::CompletedWithDamage;
  }
  // Only a clean Completed gets the success text; CompletedWithDamage also shows the
  // ended-with-errors text.
  const char16_t* completion =
      outcome == ScanOutcome::Completed ? kScanCompleted : kScanEndedWithErrors;
  host.ShowMessage(completion, kAppTitle, MessageButtons::Ok, MessageIcon::Information);
  host.WriteOutputLine(completion);

  host.SetProgressVisible(false);
  host.Tree().Expand(host.Tree().GetRootItem(), ExpandAction::Expand);
  s.request.version = 0;
  return outcome;
}

}  // namespace korvel
