/*
 * A scripted engine for the window tests; FakeEngineFactory gives one only for version 2, and
 * every engine it makes shares one FakeEngineScript with the test. Through that script the test
 * chooses whether a scan ends early, how many rows the small table gives and how fast the endless
 * one runs. It also reads back the counts of scans and saves and the arguments of the last record
 * load. Scan fills the model with fixed objects, LoadTableRecords streams rows to the owner, and
 * SaveRecovered writes a small file beside the input, asking before it replaces one.
 */
#include "tests/app/fake_engine.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/text_codec.h"

namespace korvel::testing {
namespace {

class FakeEngine final : public sqlite_base {
 public:
  explicit FakeEngine(std::shared_ptr<FakeEngineScript> script) : script_(std::move(script)) {}

  // Every scan starts with BeginScan and is then counted. The model always gets two tables, an
  // index, a view and a trigger before the early-end check. With scanEndsEarly set, the owner sees
  // a corruption message and the catalog is left unlabelled and not listed.
  ScanResult Scan(ScanRequest request) override {
    BeginScan(std::move(request));
    ++script_->scans;
    model.AddTable({.descriptor = u"t1 +id< P.K >~name~#2",
                    .statement8 = "CREATE TABLE t1 (id INTEGER PRIMARY KEY, name TEXT"});
    model.AddTable({.descriptor = u"endless +n~#3", .statement8 = "CREATE TABLE endless (n"});
    model.AddIndex(std::string("CREATE INDEX i1 ON t1(name)"));
    model.AddView(std::string("CREATE VIEW v1 AS SELECT 'caf\xC3\xA9'"));
    model.AddTrigger(std::string("CREATE TRIGGER g1 AFTER INSERT ON t1 BEGIN SELECT 1; END"));
    owner->WriteOutputLine(u"fake scan line");
    if (script_->scanEndsEarly) {
      owner->ShowMessage(u"Endian descriptor is corrupted or file is corrupted", u"File_Corrupted",
                         MessageButtons::Ok, MessageIcon::None);
      scanEndedEarly = true;
      return ScanResultOf();
    }
    // The tree lists t1 above endless, each object under its own name.
    const char16_t* labels[][2] = {{u"t1 ", u"endless "}, {u" i1 ON t1"}, {u" v1"}, {u"g1"}};
    // Each row of labels is one object kind in ObjectKind order, indexed by the entry's ordinal.
    // The two tables take the first row's two labels, and each other kind takes its single label.
    for (size_t k = 0; k < kObjectKindCount; ++k) {
      for (CatalogEntry& entry : model.catalog.MutableEntries(static_cast<ObjectKind>(k))) {
        entry.shown = true;
        entry.label = labels[k][entry.id.ordinal];
      }
    }
    model.catalog.listed = true;
    return ScanResultOf();
  }

  // Stores every argument in the script for the test to check. Root page 2 yields smallTableRows
  // rows of (i, "name i") and returns. Any other root page runs the endless table until the owner
  // asks to stop.
  void LoadTableRecords(const std::string&, int64_t rootPage, int columnCount,
                        const std::u16string& tableName, int keyColumnMarker) override {
    script_->lastRootPage = rootPage;
    script_->lastColumnCount = columnCount;
    script_->lastKeyMarker = keyColumnMarker;
    script_->lastTableName = tableName;
    if (rootPage == 2) {
      for (int i = 1; i <= script_->smallTableRows; ++i) {
        owner->AddRecordRow({U16Number(static_cast<long long>(i)),
                             u"name " + U16Number(static_cast<long long>(i))});
      }
      return;
    }
    script_->endlessRunning = true;
    for (long long n = 0; !owner->StopRequested(); ++n) {
      owner->AddRecordRow({U16Number(n)});
      // Rows are numbered from 0, and every row whose number is a multiple of
      // endlessRowsPerMillisecond is followed by a 1 ms sleep. With a rate of 5, rows 0, 5, 10 and
      // so on each sleep, about five rows per millisecond.
      if (n % script_->endlessRowsPerMillisecond == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    // endlessRunning stays true for stopDelayMilliseconds after the stop request, so a stop
    // visibly takes that long to finish.
    std::this_thread::sleep_for(std::chrono::milliseconds(script_->stopDelayMilliseconds));
    script_->endlessRunning = false;
  }

  // Writes Repaired_ plus the input's file name in the input's folder, so /d/notes.db gives
  // /d/Repaired_notes.db. An existing file is removed only after a Yes; any other answer returns
  // false before saves is counted. The new file holds "saved N" with the updated count, and the
  // record rows are cleared.
  bool SaveRecovered(const std::string& inputPath) override {
    const std::filesystem::path input(inputPath);
    const std::filesystem::path output =
        input.parent_path() / ("Repaired_" + input.filename().string());
    owner->WriteOutputLine(u"Creating Database");
    if (std::filesystem::exists(output)) {
      const std::u16string question = u"The Database File " + Utf8ToUtf16(output.string()) +
                                      u" Already exist.\n Exisitng file will be Deleted. Do you "
                                      u"want to Continue ?";
      if (owner->ShowMessage(question, u"Korvel Lumquist v22.0", MessageButtons::YesNo,
                             MessageIcon::None) != MessageAnswer::Yes) {
        return false;
      }
      std::filesystem::remove(output);
    }
    ++script_->saves;
    std::ofstream(output) << "saved " << script_->saves.load() << "\n";
    owner->ClearRecordRows();
    owner->WriteOutputLine(u"Database Triggers created successfully");
    return true;
  }

 private:
  std::shared_ptr<FakeEngineScript> script_;
};

}  // namespace

// The lambda captures the shared pointer, so every engine it makes, for as long as the window
// keeps making them, reports into the same script.
EngineFactory FakeEngineFactory(std::shared_ptr<FakeEngineScript> script) {
  return [script](int version) -> std::unique_ptr<sqlite_base> {
    if (version != 2) return nullptr;
    return std::make_unique<FakeEngine>(script);
  };
}

}  // namespace korvel::testing
