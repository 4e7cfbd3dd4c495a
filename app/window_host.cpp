/*
 * Implements the worker-side engine host. Widget work goes through OnUi, which first flushes the
 * collected record rows and then makes a blocking dispatcher call, so rows reach the window before
 * any later line, message or tree change. MarshalledTree wraps each tree operation the same way
 * and copies results out through captured locals. Progress values are only stored in atomics here
 * and are drawn by ApplyProgress on the user-interface thread. Record rows go through a RecordFeed
 * that is created on first use.
 */
#include "app/window_host.h"

#include <QProgressBar>
#include <climits>

#include "app/platform_services.h"
#include "app/xhtml_tree.h"
#include "core/object_tree_builder.h"

namespace korvel::app {
namespace {

QString Q(const std::u16string& text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// The object tree's operations, each run on the user-interface thread.
class WindowHost::MarshalledTree final : public TreeOps {
 public:
  explicit MarshalledTree(WindowHost& host) : host_(host) {}

  TreeItem InsertItem(const std::u16string& text, TreeItem parent,
                      InsertPosition position) override {
    TreeItem item = kNoItem;
    // Capturing by reference works only because OnUi waits for the call. If the dispatcher was
    // abandoned and the call did not run, item stays kNoItem.
    host_.OnUi([&] { item = Tree().InsertItem(text, parent, position); });
    return item;
  }
  void SetItemData(TreeItem item, int32_t data) override {
    host_.OnUi([&] { Tree().SetItemData(item, data); });
  }
  int32_t GetItemData(TreeItem item) override {
    int32_t data = 0;
    host_.OnUi([&] { data = Tree().GetItemData(item); });
    return data;
  }
  void Expand(TreeItem item, ExpandAction action) override {
    host_.OnUi([&] { Tree().Expand(item, action); });
  }
  void DeleteAllItems() override {
    host_.OnUi([&] { Tree().DeleteAllItems(); });
  }
  std::u16string GetItemText(TreeItem item) override {
    std::u16string text;
    host_.OnUi([&] { text = Tree().GetItemText(item); });
    return text;
  }
  int GetCheck(TreeItem item) override {
    int check = 0;
    host_.OnUi([&] { check = Tree().GetCheck(item); });
    return check;
  }
  int GetCheckedCount() override {
    int count = 0;
    host_.OnUi([&] { count = Tree().GetCheckedCount(); });
    return count;
  }
  void SetCheck(TreeItem item, int value) override {
    host_.OnUi([&] { Tree().SetCheck(item, value); });
  }
  void SelectItem(TreeItem item) override {
    host_.OnUi([&] { Tree().SelectItem(item); });
  }
  TreeItem GetRootItem() override {
    return Get([](ObjectTree& t) { return t.GetRootItem(); });
  }
  TreeItem GetChildItem(TreeItem item) override {
    return Get([item](ObjectTree& t) { return t.GetChildItem(item); });
  }
  TreeItem GetNextSiblingItem(TreeItem item) override {
    return Get([item](ObjectTree& t) { return t.GetNextSiblingItem(item); });
  }
  TreeItem GetParentItem(TreeItem item) override {
    return Get([item](ObjectTree& t) { return t.GetParentItem(item); });
  }
  TreeItem GetSelectedItem() override {
    return Get([](ObjectTree& t) { return t.GetSelectedItem(); });
  }

 private:
  // Reached only inside OnUi lambdas, so the real tree is touched only on the user-interface
  // thread.
  ObjectTree& Tree() { return host_.parts_.tree->Tree(); }
  template <class F>
  TreeItem Get(F f) {
    TreeItem item = kNoItem;
    host_.OnUi([&] { item = f(Tree()); });
    return item;
  }
  WindowHost& host_;
};

WindowHost::WindowHost(UiDispatcher& dispatcher, WindowParts parts, ScanSettings& settings,
                       std::atomic<bool>& stopRequest)
    : dispatcher_(dispatcher),
      parts_(std::move(parts)),
      settings_(settings),
      stop_(stopRequest),
      tree_(std::make_unique<MarshalledTree>(*this)) {}

WindowHost::~WindowHost() = default;

void WindowHost::OnUi(const std::function<void()>& f) {
  FlushRows();
  dispatcher_.Call(f);
}

void WindowHost::WriteOutputLine(const std::u16string& text) {
  OnUi([&] { parts_.writeOutputLine(Q(text)); });
}

void WindowHost::SetCaptionText(const std::u16string& text) {
  OnUi([&] { parts_.setCaptionText(Q(text)); });
}

void WindowHost::SetProgressRange(uint64_t upper) { progressUpper_.store(upper); }

void WindowHost::SetProgressPos(uint64_t position) { progressPos_.store(position); }

void WindowHost::SetProgressVisible(bool visible) {
  FlushRows();
  // Showing the bar resets the position to zero, so a new run does not first show the previous
  // run's position.
  if (visible) progressPos_.store(0);
  // Post, not Call: the worker does not wait for the bar. ApplyProgress runs first so that the bar
  // appears with the current values.
  dispatcher_.Post([this, visible] {
    ApplyProgress();
    parts_.progress->setVisible(visible);
  });
}

void WindowHost::ApplyProgress() {
  const uint64_t upper = progressUpper_.load();
  const uint64_t pos = std::min(progressPos_.load(), upper);
  // The bar counts in int: large ranges are shown scaled.
  int barUpper = static_cast<int>(std::min<uint64_t>(upper, INT_MAX));
  int barPos = static_cast<int>(pos);
  // Example: an upper bound of 5,000,000,000 with position 2,500,000,000 becomes 500000 out of
  // 1000000.
  if (upper > INT_MAX) {
    barUpper = 1000000;
    barPos = static_cast<int>(static_cast<long double>(pos) * barUpper / upper);
  }
  // Setting values only when they change avoids repainting the bar on every timer tick that moved
  // nothing.
  if (parts_.progress->maximum() != barUpper) parts_.progress->setRange(0, barUpper);
  if (parts_.progress->value() != barPos) parts_.progress->setValue(barPos);
}

MessageAnswer WindowHost::ShowMessage(const std::u16string& text, const std::u16string& caption,
                                      MessageButtons buttons, MessageIcon icon) {
  // This default stands when the dispatcher does not run the call: Ok for an Ok-only message,
  // otherwise No.
  MessageAnswer answer = buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::No;
  OnUi([&] { answer = parts_.messages->Show(parts_.owner, Q(text), Q(caption), buttons, icon); });
  return answer;
}

TreeOps& WindowHost::Tree() { return *tree_; }

void WindowHost::ShowCatalog(const Catalog& catalog) {
  OnUi([&] { BuildObjectTree(parts_.tree->Tree(), catalog, settings_); });
}

void WindowHost::ReportDamage(const DamageReport& report) {
  damage_.Add(report);
  WriteOutputLine(DamageLine(report));
}

void WindowHost::ShowDamageSummary() {
  const std::u16string summary = damage_.Summary();
  // The tally is cleared whether or not a message follows, so each summary covers only the reports
  // since the last one.
  damage_.Clear();
  if (summary.empty()) return;
  ShowMessage(summary, kAppTitle, MessageButtons::Ok, MessageIcon::Exclamation);
}

RecordFeed& WindowHost::Feed() {
  if (feed_ == nullptr) {
    // The feed is made on the user-interface thread, and its notifier posts each notice back there
    // without blocking the worker.
    dispatcher_.Call([this] {
      feed_ = parts_.records->NewFeed(
          [this](std::function<void()> f) { dispatcher_.Post(std::move(f)); });
    });
  }
  // A window that went away keeps the rows nowhere it would show them.
  if (feed_ == nullptr)
    feed_ = std::make_shared<RecordFeed>(std::make_shared<RecordStore>(), nullptr);
  return *feed_;
}

void WindowHost::AddRecordRow(RecordRow row) { Feed().AddTexts(row); }

void WindowHost::AddRecordValues(const std::vector<RecordValue>& values) {
  Feed().AddValues(values);
}

void WindowHost::FlushRows() {
  if (feed_ != nullptr) feed_->Flush();
}

void WindowHost::ClearRecordRows() {
  // Dropping the feed means the next row creates a fresh feed for the cleared list.
  feed_.reset();
  dispatcher_.Call([this] { parts_.records->Clear(); });
}

// Counts only the rows in the current feed: 0 before a preview's first row and after
// ClearRecordRows.
uint64_t WindowHost::RecordRowCount() { return feed_ != nullptr ? feed_->Count() : 0; }

void WindowHost::Abandon() {}

}  // namespace korvel::app
