/*
 * Serves the table view from the on-disk store a block of 256 rows at a time, keeping the most
 * recent blocks in a small cache, and reveals row counts to the view in steps through ShowRows and
 * fetchMore. Feeds made by NewFeed report commits back through OnRowsCommitted, tagged with the
 * store generation so that Clear cuts off feeds of an older store. Sorts and filters run on
 * orderThread_ through RestartOrder and post their RowOrder back to OnOrderReady, which drops any
 * result whose orderGeneration_ is outdated. StopOrderJob is called before a new job starts or the
 * store is replaced.
 */
#include "app/record_list_model.h"

#include <algorithm>
#include <climits>
#include <filesystem>

namespace korvel::app {
namespace {

QString Q(const std::u16string& text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// The view counts rows in int, so larger totals are shown only up to INT_MAX.
int ShownRows(uint64_t rows) { return static_cast<int>(std::min<uint64_t>(rows, INT_MAX)); }

}  // namespace

RecordListModel::RecordListModel(QObject* parent, std::string folder)
    : QAbstractTableModel(parent), folder_(std::move(folder)) {
  // Store files of processes that no longer run are removed from the folder before this model
  // makes its own.
  RecordStore::RemoveAbandoned(folder_);
  store_ = std::make_shared<RecordStore>(folder_);
}

RecordListModel::~RecordListModel() { StopOrderJob(); }

void RecordListModel::SetColumns(const QStringList& titles) {
  beginResetModel();
  titles_ = titles;
  // One filter per title, all empty; blocks hold a fixed column count, so the cache is dropped
  // too.
  filters_.assign(static_cast<size_t>(titles_.size()), QString());
  store_->SetColumnCount(static_cast<int>(titles_.size()));
  cache_.clear();
  endResetModel();
}

void RecordListModel::AddColumn(const QString& title) {
  const int at = static_cast<int>(titles_.size());
  beginInsertColumns({}, at, at);
  titles_ << title;
  filters_.resize(static_cast<size_t>(titles_.size()));
  store_->SetColumnCount(static_cast<int>(titles_.size()));
  cache_.clear();
  endInsertColumns();
}

void RecordListModel::RemoveAddedColumns() {
  if (titles_.isEmpty()) return;
  beginRemoveColumns({}, 0, static_cast<int>(titles_.size()) - 1);
  titles_.clear();
  filters_.clear();
  store_->SetColumnCount(0);
  cache_.clear();
  endRemoveColumns();
}

void RecordListModel::Clear() {
  // The order job reads the old store through its own connection, so it is stopped before the
  // store is replaced.
  StopOrderJob();
  beginResetModel();
  // The reader is opened on the old store's path; Reader opens a new one on first use.
  reader_.reset();
  store_ = std::make_shared<RecordStore>(folder_);
  store_->SetColumnCount(static_cast<int>(titles_.size()));
  // Commits posted by feeds of the old store carry the old generation and are ignored by
  // OnRowsCommitted.
  ++generation_;
  committed_ = 0;
  loading_ = false;
  exposed_ = 0;
  cache_.clear();
  order_.reset();
  pendingOrder_ = false;
  sortColumn_ = -1;
  sortOrder_ = Qt::AscendingOrder;
  std::fill(filters_.begin(), filters_.end(), QString());
  endResetModel();
  emit Cleared();
}

std::shared_ptr<RecordFeed> RecordListModel::NewFeed(Post post) {
  loading_ = true;
  const uint64_t generation = generation_;
  if (!post) {
    // By default the commit runs as a queued call on this model's thread, whatever thread the feed
    // adds on.
    post = [this](std::function<void()> f) {
      QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
    };
  }
  // The feed writes into the current store; the captured generation tags its commits, so they stop
  // counting once Clear makes a new store.
  return std::make_shared<RecordFeed>(store_, [this, post, generation](uint64_t rows) {
    post([this, generation, rows] { OnRowsCommitted(generation, rows); });
  });
}

void RecordListModel::MarkComplete() {
  if (!loading_) return;
  loading_ = false;
  // A sort or filter asked for during loading only set pendingOrder_; it runs now, on all rows.
  if (pendingOrder_) RestartOrder();
}

void RecordListModel::OnRowsCommitted(uint64_t generation, uint64_t rows) {
  // Stale generations and counts that do not grow are ignored.
  if (generation != generation_ || rows <= committed_) return;
  // A block read while its rows were still arriving is read again.
  const uint64_t before = committed_;
  // Any block reaching past the old committed count may hold rows that were empty when it was
  // read. With before = 300, the block at 256 (256 + 256 > 300) is dropped and the block at 0 is
  // kept.
  cache_.remove_if([before](const Block& b) { return b.first + kBlockRows > before; });
  committed_ = rows;
  // While a sort or filter is shown, its RowOrder decides the rows, so new commits do not change
  // the row count.
  if (order_ == nullptr) ShowRows(committed_);
}

void RecordListModel::ShowRows(uint64_t shown) {
  // The first rows are shown at once; later ones as the view scrolls down.
  const int target = std::min(ShownRows(shown), std::max(exposed_, kFetchRows));
  if (target <= exposed_) return;
  beginInsertRows({}, exposed_, target - 1);
  exposed_ = target;
  endInsertRows();
}

uint64_t RecordListModel::RowCount() const {
  return order_ != nullptr ? order_->Count() : committed_;
}

bool RecordListModel::canFetchMore(const QModelIndex& parent) const {
  // More can be fetched while the view knows fewer rows than the shown table holds and the int
  // range allows.
  return !parent.isValid() && static_cast<uint64_t>(exposed_) < RowCount() && exposed_ < INT_MAX;
}

void RecordListModel::fetchMore(const QModelIndex& parent) {
  if (parent.isValid()) return;
  // Each fetch adds at most kFetchRows: with 4096 exposed and 5000 shown rows, the target is 5000.
  const int target = static_cast<int>(
      std::min<uint64_t>(RowCount(), static_cast<uint64_t>(exposed_) + kFetchRows));
  const int capped = std::min(target, INT_MAX);
  if (capped <= exposed_) return;
  beginInsertRows({}, exposed_, capped - 1);
  exposed_ = capped;
  endInsertRows();
}

sqlite3* RecordListModel::Reader() const {
  if (reader_ == nullptr) {
    // The reader is opened lazily and kept until Clear, one connection for all reads of this
    // store.
    reader_ = std::make_unique<StoreConnection>(store_->Path());
    // A negative SQLite cache size is in KiB, so the reader's page cache stays near 2 MB.
    reader_->Exec("PRAGMA cache_size = -2000;");
  }
  return reader_->get();
}

std::vector<int64_t> RecordListModel::RowNumbers(uint64_t first, size_t count) const {
  // A sort or filter maps shown positions to stored row numbers; otherwise position r is rowid r +
  // 1, since the store numbers rows from 1.
  if (order_ != nullptr) return order_->Read(first, count);
  std::vector<int64_t> numbers;
  const uint64_t end = std::min<uint64_t>(committed_, first + count);
  for (uint64_t r = first; r < end; ++r) numbers.push_back(static_cast<int64_t>(r + 1));
  return numbers;
}

std::vector<StoredRow> RecordListModel::Rows(uint64_t first, size_t count) const {
  const uint64_t rows = RowCount();
  // The count is cut to the shown rows left, so reads never run past the table.
  if (first >= rows || count == 0 || Reader() == nullptr) return {};
  count = static_cast<size_t>(std::min<uint64_t>(count, rows - first));
  if (order_ == nullptr) {
    // Arrival order reads one contiguous rowid range; a sort or filter looks up each row by its
    // number.
    return RecordStore::ReadRange(Reader(), static_cast<int64_t>(first + 1),
                                  static_cast<int64_t>(count));
  }
  return RecordStore::ReadRows(Reader(), RowNumbers(first, count));
}

StoredRow RecordListModel::Row(uint64_t row) const {
  std::vector<StoredRow> rows = Rows(row, 1);
  return rows.empty() ? StoredRow() : std::move(rows.front());
}

const RecordListModel::Block& RecordListModel::BlockOf(uint64_t row) const {
  // The block start is the row rounded down to a multiple of 256: row 700 is in the block at 512.
  const uint64_t first = row / kBlockRows * kBlockRows;
  for (auto it = cache_.begin(); it != cache_.end(); ++it) {
    if (it->first != first) continue;
    // A hit is moved to the front so that the least recently used block is the one evicted.
    if (it != cache_.begin()) cache_.splice(cache_.begin(), cache_, it);
    return cache_.front();
  }
  Block block;
  block.first = first;
  block.columns = static_cast<int>(titles_.size());
  const std::vector<StoredRow> rows = Rows(first, kBlockRows);
  // The cells are sized for the full 256 rows even when fewer exist; missing rows stay empty
  // strings.
  block.cells.resize(static_cast<size_t>(kBlockRows) * static_cast<size_t>(block.columns));
  for (size_t r = 0; r < rows.size(); ++r) {
    for (int c = 0; c < block.columns; ++c) {
      QString text = Q(StoredDisplayText(rows[r], static_cast<size_t>(c)));
      // Grid text is cut at kMaxShownCharacters characters, and one marker character is appended
      // to show the cut.
      if (text.size() > kMaxShownCharacters) {
        text.truncate(kMaxShownCharacters);
        text += QChar(0x2026);
      }
      block.cells[r * static_cast<size_t>(block.columns) + static_cast<size_t>(c)] =
          std::move(text);
    }
  }
  cache_.push_front(std::move(block));
  while (cache_.size() > kCachedBlocks) cache_.pop_back();
  return cache_.front();
}

QString RecordListModel::Cell(uint64_t row, int column) const {
  if (row >= RowCount() || column < 0 || column >= static_cast<int>(titles_.size())) return {};
  const Block& block = BlockOf(row);
  const size_t at = static_cast<size_t>(row - block.first) * static_cast<size_t>(block.columns) +
                    static_cast<size_t>(column);
  // A row in a block that was read short yields an empty string.
  return at < block.cells.size() ? block.cells[at] : QString();
}

size_t RecordListModel::RowMemoryBytes() const {
  size_t bytes = 0;
  for (const Block& b : cache_) {
    // An estimate: each block's struct and vector slots plus the character capacity of each
    // string.
    bytes += sizeof(Block) + b.cells.capacity() * sizeof(QString);
    for (const QString& s : b.cells) bytes += static_cast<size_t>(s.capacity()) * sizeof(QChar);
  }
  return bytes;
}

int RecordListModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  // The view sees only the exposed rows, not every stored row.
  return exposed_;
}

int RecordListModel::columnCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  // One extra column for the empty filler column, which stays last.
  return static_cast<int>(titles_.size()) + 1;
}

QVariant RecordListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || role != Qt::DisplayRole) return {};
  // The filler column always shows an empty string.
  if (index.column() >= static_cast<int>(titles_.size())) return QString();
  return Cell(static_cast<uint64_t>(index.row()), index.column());
}

QVariant RecordListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  // Row headers number the shown rows from 1.
  if (orientation == Qt::Vertical) return section + 1;
  if (section < static_cast<int>(titles_.size())) return titles_[section];
  return QString();
}

// Sorting and filtering.

void RecordListModel::sort(int column, Qt::SortOrder order) { SortBy(column, order); }

void RecordListModel::SortBy(int column, Qt::SortOrder order) {
  // A column past the titles, the filler included, means arrival order.
  if (column >= static_cast<int>(titles_.size())) column = -1;
  // Unchanged requests are ignored; for arrival order the direction does not matter.
  if (column == sortColumn_ && (column < 0 || order == sortOrder_)) return;
  sortColumn_ = column;
  sortOrder_ = order;
  RestartOrder();
}

void RecordListModel::SetFilter(int column, const QString& text) {
  if (column < 0 || column >= static_cast<int>(filters_.size())) return;
  // Setting the same text again does not restart the job.
  if (filters_[static_cast<size_t>(column)] == text) return;
  filters_[static_cast<size_t>(column)] = text;
  RestartOrder();
}

QString RecordListModel::Filter(int column) const {
  return column >= 0 && column < static_cast<int>(filters_.size())
             ? filters_[static_cast<size_t>(column)]
             : QString();
}

void RecordListModel::StopOrderJob() {
  // Bumping the generation makes OnOrderReady drop anything the stopped job still posts.
  ++orderGeneration_;
  {
    std::lock_guard lock(orderMutex_);
    // The flag is set under the mutex the job takes to register its connection, so a job that has
    // not registered yet sees it and quits; one already running is interrupted.
    orderStopped_ = true;
    if (orderDb_ != nullptr) sqlite3_interrupt(orderDb_);
  }
  if (orderThread_.joinable()) orderThread_.join();
  // The job is joined by then, so the flag can be cleared for the next one.
  orderStopped_ = false;
}

// Runs the order's query on the job's connection into order; false when it
// was interrupted or failed.
bool RecordListModel::RunOrderQuery(StoreConnection& db, const std::string& sql,
                                    const RowFilterQuery& query, RowOrder& order) {
  sqlite3_stmt* stmt = nullptr;
  bool ok = sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK;
  // SQL parameters are 1-based: params[0] binds to ?1. Each is either a number or a text.
  for (size_t i = 0; ok && i < query.params.size(); ++i) {
    const int at = static_cast<int>(i + 1);
    if (const double* d = std::get_if<double>(&query.params[i])) {
      sqlite3_bind_double(stmt, at, *d);
    } else {
      const std::string& text = std::get<std::string>(query.params[i]);
      sqlite3_bind_text(stmt, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
  }
  int rc = SQLITE_DONE;
  while (ok && (rc = sqlite3_step(stmt)) == SQLITE_ROW) order.Append(sqlite3_column_int64(stmt, 0));
  sqlite3_finalize(stmt);
  // Finish is called even after a failure, so the order can still be read; the result is true only
  // if the query ran to its end.
  return order.Finish() && ok && rc == SQLITE_DONE;
}

void RecordListModel::RestartOrder() {
  StopOrderJob();
  const uint64_t generation = orderGeneration_;
  // A filter of only spaces counts as no filter.
  const bool filtered = std::any_of(filters_.begin(), filters_.end(),
                                    [](const QString& f) { return !f.trimmed().isEmpty(); });
  if (sortColumn_ < 0 && !filtered) {
    // The order rows arrived in needs no query.
    OnOrderReady(generation, nullptr, true);
    return;
  }
  pendingOrder_ = true;
  // While a feed still adds rows, the job waits; MarkComplete starts it.
  if (loading_) return;
  std::vector<std::string> filters;
  for (const QString& f : filters_) filters.push_back(f.toStdString());
  const RowFilterQuery query =
      BuildRowFilterQuery(filters, sortColumn_, sortOrder_ == Qt::DescendingOrder);
  // The job holds its own reference to the store, so a Clear that replaces store_ leaves the job's
  // file in place until the job ends.
  const std::shared_ptr<RecordStore> store = store_;
  const std::string folder = std::filesystem::path(store->Path()).parent_path().string();
  // The job orders only the rows committed now.
  const uint64_t rows = committed_;
  orderThread_ = std::thread([this, store, folder, query, generation, rows] {
    auto post = [this, generation](std::shared_ptr<RowOrder> order, bool complete) {
      QMetaObject::invokeMethod(
          this, [this, generation, order, complete] { OnOrderReady(generation, order, complete); },
          Qt::QueuedConnection);
    };
    auto order = std::make_shared<RowOrder>(folder);
    // An empty table gets a finished empty order without opening the store.
    if (rows == 0) {
      order->Finish();
      post(order, true);
      return;
    }
    StoreConnection db(store->Path());
    {
      std::lock_guard lock(orderMutex_);
      // A stop that came before the connection was registered ends the job quietly.
      if (orderStopped_) return;
      orderDb_ = db.get();
    }
    // A large table shows its first rows at once (a query for a window's
    // worth, which SQLite answers in one pass), then all of them.
    bool interrupted = false;
    // Only tables over 4 × 4096 = 16384 rows get the quick first pass of kFetchRows rows, posted
    // as a partial order.
    if (rows > static_cast<uint64_t>(kFetchRows) * 4) {
      auto first = std::make_shared<RowOrder>(folder);
      const bool ok =
          RunOrderQuery(db, query.sql + " LIMIT " + std::to_string(kFetchRows), query, *first);
      // A stop during the first pass skips the full query.
      interrupted = orderStopped_;
      if (ok) post(first, false);
    }
    if (!interrupted) {
      // A failed query shows what it found; a stopped one is dropped by
      // its generation.
      RunOrderQuery(db, query.sql, query, *order);
      post(order, true);
    }
    // The connection is unregistered before it closes at the end of this scope, so StopOrderJob
    // never interrupts a closed handle.
    std::lock_guard lock(orderMutex_);
    orderDb_ = nullptr;
  });
}

void RecordListModel::OnOrderReady(uint64_t generation, std::shared_ptr<RowOrder> order,
                                   bool complete) {
  // Results of a stopped or replaced job are ignored.
  if (generation != orderGeneration_) return;
  // A complete result is the job's last post, so joining only waits for its final unlock.
  if (complete && orderThread_.joinable()) orderThread_.join();
  pendingOrder_ = !complete;
  // A full order following its partial first pass keeps the first rows in place, so the view is
  // not reset.
  const bool sameFirstRows = order_ != nullptr && order != nullptr && orderPartial_;
  orderPartial_ = !complete;
  if (sameFirstRows) {
    // The whole order after its first rows: those stay as shown.
    order_ = std::move(order);
    emit OrderApplied();
    return;
  }
  beginResetModel();
  order_ = std::move(order);
  cache_.clear();
  // After a new order, the view starts again with at most kFetchRows rows.
  exposed_ = std::min(ShownRows(RowCount()), kFetchRows);
  endResetModel();
  emit OrderApplied();
}

}  // namespace korvel::app
