#include "core/scan_worker.h"

#include "core/app_title.h"
#include "core/format3_layout.h"
#include "core/text_codec.h"
#include "core/unreadable_pages.h"

namespace korvel {
namespace {

uint64_t PageCountOf(const ScanSettings& s, uint64_t fileLength) {
  if (s.pageSize == 0) return 0;
  const uint64_t headerPosition = s.startOffset == 0 ? 0 : s.startOffset - 1;
  if (headerPosition > fileLength) return 0;
  return (fileLength - headerPosition) / s.pageSize;
}

void InsertGroups(EngineHost& host, ScanSettings& s) {
  TreeOps& tree = host.Tree();
  const TreeItem root = tree.InsertItem(Utf8ToUtf16(s.inputPath), kNoItem, InsertPosition::Last);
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

ScanOutcome RunScanWorker(EngineHost& host, const EngineFactory& factory, OpenDatabase& database) {
  ScanSettings& s = host.Settings();
  database.engine.reset();
  const uint64_t headerPosition = s.startOffset == 0 ? 0 : s.startOffset - 1;
  const bool format3PageSize = s.version == 2 && format3::IsPageSize(s.pageSize);
  LogSummary logs;
  database.reader =
      s.version == 1 ? OpenReader(s.inputPath)
                     : OpenDatabaseReader(s.inputPath, headerPosition,
                                          format3PageSize ? static_cast<uint32_t>(s.pageSize) : 0,
                                          s.logChoice, logs);
  if (!database.reader) {
    s.reader = nullptr;
    host.SetProgressVisible(false);
    host.ShowMessage(u"The Database file used in another prog", u"File_LOCKED",
                     MessageButtons::Ok, MessageIcon::None);
    return ScanOutcome::NoReader;
  }
  s.reader = database.reader.get();
  host.ClearRecordRows();

  std::unique_ptr<sqlite_base> engine =
      s.pageSize == 0 ? nullptr : (factory ? factory(s.version) : nullptr);
  if (!engine) {
    host.SetProgressVisible(false);
    host.ShowMessage(u"There is an error to open Database file", u"Can't be parsed",
                     MessageButtons::Ok, MessageIcon::None);
    return ScanOutcome::NoPageSize;
  }

  s.pageCount = PageCountOf(s, database.reader->length);
  InsertGroups(host, s);
  s.saveMode = 0;

  engine->utf8Chosen = s.utf8Chosen;
  engine->utf16Chosen = s.utf16Chosen;
  engine->owner = &host;
  database.engine = std::move(engine);
  sqlite_base& e = *database.engine;

  const uint64_t pageSize = s.pageSize;
  const uint64_t pageCount = s.pageCount;

  for (const std::u16string& line : logs.Lines()) host.WriteOutputLine(line);
  host.WriteOutputLine(u" File is Parsing ");
  e.Scan(s.inputPath);
  host.ShowCatalog(e.model.catalog);

  // A buffered file's unreadable stretches are all known once it is open;
  // a larger file's are those the scan met reading every page's header.
  const bool unreadable = ReportUnreadablePages(
      host, UnreadablePages(database.reader->Unreadable(), headerPosition, pageSize, pageCount));

  ScanOutcome outcome = ScanOutcome::Completed;
  if (e.scanEndedEarly) {
    outcome = ScanOutcome::EndedWithErrors;
  } else if (e.scanReportedDamage || unreadable) {
    outcome = ScanOutcome::CompletedWithDamage;
  }
  const char16_t* completion =
      outcome == ScanOutcome::Completed ? kScanCompleted : kScanEndedWithErrors;
  host.ShowMessage(completion, kAppTitle, MessageButtons::Ok, MessageIcon::Information);
  host.WriteOutputLine(completion);

  host.SetProgressVisible(false);
  host.Tree().Expand(host.Tree().GetRootItem(), ExpandAction::Expand);
  s.version = 0;
  return outcome;
}

}  // namespace korvel
