#pragma once
// The record list's model: a window onto the preview's store. The rows stay
// on disk (RecordStore); the model holds the few blocks of rows the view
// shows or showed last (a small least-recently-used cache), so the memory a
// preview takes does not grow with the table. The view learns of rows a
// step at a time (canFetchMore / fetchMore) as it scrolls down.
//
// Sorting by a column and the filters per column are queries on the store,
// run on a thread of their own; their result is the order of the shown rows
// (RowOrder). While a preview still adds rows, a sort or filter asked for
// waits for its end.
//
// Columns: the titles of the current table, then the filler column with an
// empty title, which always stays last.

#include <QAbstractTableModel>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/record_feed.h"
#include "app/record_store.h"
#include "app/row_filter_query.h"
#include "app/row_order.h"

namespace korvel::app {

class RecordListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  static constexpr int kBlockRows = 256;
  static constexpr size_t kCachedBlocks = 24;
  static constexpr int kFetchRows = 4096;
  // A cell's text in the grid is cut here; the value pane and copies show it whole.
  static constexpr int kMaxShownCharacters = 32768;

  // Filters and sorts run against this folder's store (the temporary folder when empty).
  explicit RecordListModel(QObject* parent = nullptr, std::string folder = {});
  ~RecordListModel() override;

  // Added columns, not counting the filler column.
  void SetColumns(const QStringList& titles);
  void AddColumn(const QString& title);
  void RemoveAddedColumns();
  int AddedColumnCount() const { return static_cast<int>(titles_.size()); }
  QString Title(int column) const { return column < titles_.size() ? titles_[column] : QString(); }

  // A new empty store; a preview running into the old one is cut off.
  void Clear();
  // The worker's way in to the current store (user-interface thread). Its
  // commits reach the model through post (a queued call by default).
  using Post = std::function<void(std::function<void()>)>;
  std::shared_ptr<RecordFeed> NewFeed(Post post = {});
  // The preview that fills the store ended: waiting sorts and filters run.
  void MarkComplete();
  bool Loading() const { return loading_; }

  // Rows of the shown table (after the filters); all rows stored.
  uint64_t RowCount() const;
  uint64_t StoredRowCount() const { return committed_; }
  // The display text of a shown row's cell (empty outside).
  QString Cell(uint64_t row, int column) const;
  // A shown row as stored.
  StoredRow Row(uint64_t row) const;
  // Shown rows first to first + count - 1, as stored (a window at a time).
  std::vector<StoredRow> Rows(uint64_t first, size_t count) const;

  // Sorting (column -1: the order rows arrived in) and filtering.
  void SortBy(int column, Qt::SortOrder order);
  int SortColumn() const { return sortColumn_; }
  Qt::SortOrder SortOrder() const { return sortOrder_; }
  void SetFilter(int column, const QString& text);
  QString Filter(int column) const;
  // True while a sort or filter is being worked out or waits for the
  // preview; its first rows may already be shown.
  bool OrderPending() const { return pendingOrder_; }
  // A commit of the feed of store generation (user-interface thread).
  void OnRowsCommitted(uint64_t generation, uint64_t rows);

  // Bytes held for the rows in memory (for the memory figure of the benchmark).
  size_t RowMemoryBytes() const;
  size_t CachedBlockCount() const { return cache_.size(); }
  const RecordStore* Store() const { return store_.get(); }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;
  void sort(int column, Qt::SortOrder order) override;

 signals:
  // A new sort or filter is shown.
  void OrderApplied();
  // The store was replaced by an empty one; sort and filters are gone.
  void Cleared();

 private:
  struct Block {
    uint64_t first = 0;
    std::vector<QString> cells;  // kBlockRows rows of columns cells
    int columns = 0;
  };
  struct OrderJob;

  void ShowRows(uint64_t shown);
  void RestartOrder();
  void OnOrderReady(uint64_t generation, std::shared_ptr<RowOrder> order, bool complete);
  static bool RunOrderQuery(StoreConnection& db, const std::string& sql,
                            const RowFilterQuery& query, RowOrder& order);
  void StopOrderJob();
  const Block& BlockOf(uint64_t row) const;
  sqlite3* Reader() const;
  std::vector<int64_t> RowNumbers(uint64_t first, size_t count) const;

  std::string folder_;
  QStringList titles_;
  std::shared_ptr<RecordStore> store_;
  uint64_t generation_ = 0;  // of the store; a feed of an old one is ignored
  uint64_t committed_ = 0;
  bool loading_ = false;
  int exposed_ = 0;  // rows the view knows of
  mutable std::unique_ptr<StoreConnection> reader_;
  mutable std::list<Block> cache_;  // most recently used first

  int sortColumn_ = -1;
  Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
  std::vector<QString> filters_;
  std::shared_ptr<RowOrder> order_;  // none: the order rows arrived in
  bool pendingOrder_ = false;
  bool orderPartial_ = false;  // order_ holds only the first rows of the sort
  uint64_t orderGeneration_ = 0;
  std::thread orderThread_;
  std::mutex orderMutex_;
  sqlite3* orderDb_ = nullptr;  // the running job's connection, to interrupt it
  std::atomic<bool> orderStopped_{false};
};

}  // namespace korvel::app
