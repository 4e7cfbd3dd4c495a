/*
 * Draws and drives the object tree: a QTreeView over an ObjectTreeModel built on the widget's own
 * ObjectTree, with a delegate that paints each row as a check box, an icon and a text label laid
 * out from the row's left edge. The three layout helpers are shared by painting, hit testing and
 * the rect queries, so all of them agree on where each part lies. Mouse, key and tooltip handlers
 * use HitTest to find the part under the pointer. They then act on tree_ directly. Model signals
 * and view expand, collapse and current-change signals are wired both ways in the constructor.
 */
#include "app/xhtml_tree.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>

namespace korvel::app {
namespace {

// Pixels between the check box, the icon and the label.
constexpr int kGap = 2;
// Pixels added on each side of the label text; the text itself starts one padding in.
constexpr int kLabelPadding = 2;

// Vertically centred in the row. For a 20-pixel row at top 100, the box spans y 102 to 117.
QRect CheckRectIn(const QRect& row) {
  return QRect(row.left(), row.top() + (row.height() - CXHtmlTree::kCheckBoxSize) / 2,
               CXHtmlTree::kCheckBoxSize, CXHtmlTree::kCheckBoxSize);
}

// The icon follows the check box after one gap. With the row's left at 40, the box covers x 40 to
// 55 and the icon covers x 58 to 73.
QRect ImageRectIn(const QRect& row) {
  return QRect(row.left() + CXHtmlTree::kCheckBoxSize + kGap,
               row.top() + (row.height() - CXHtmlTree::kImageSize) / 2, CXHtmlTree::kImageSize,
               CXHtmlTree::kImageSize);
}

// Continuing that example, the label starts at x 76 and is textWidth + 4 wide, filling the row's
// height.
QRect LabelRectIn(const QRect& row, int textWidth) {
  const int left = row.left() + CXHtmlTree::kCheckBoxSize + kGap + CXHtmlTree::kImageSize + kGap;
  return QRect(left, row.top(), textWidth + 2 * kLabelPadding, row.height());
}

}  // namespace

// Draws one item: check box, the picture of its kind, then the text.
class XHtmlTreeDelegate : public QStyledItemDelegate {
 public:
  explicit XHtmlTreeDelegate(CXHtmlTree* tree) : QStyledItemDelegate(tree), tree_(tree) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    // The state image packs several flags. Zero marks a separator, bit 4 marks the item disabled
    // and bit 8 a hover. The low two bits give the check state: 2 checked, 3 partial, anything
    // else unchecked.
    const int image = index.data(ObjectTreeModel::StateImageRole).toInt();
    const QString text = index.data(Qt::DisplayRole).toString();
    const bool disabled = (image & 4) != 0;
    const bool selected = option.state & QStyle::State_Selected;
    QStyle* style = tree_->style();

    // Separators get only a horizontal line across the row's middle, with no box, icon or text.
    if (image == 0) {  // separator
      painter->setPen(option.palette.color(QPalette::Mid));
      const int y = option.rect.center().y();
      painter->drawLine(option.rect.left(), y, option.rect.right(), y);
      return;
    }

    QStyleOptionButton box;
    box.rect = CheckRectIn(option.rect);
    box.palette = option.palette;
    box.state = disabled ? QStyle::State_None : QStyle::State_Enabled;
    switch (image & 3) {
      case 2:
        box.state |= QStyle::State_On;
        break;
      case 3:
        box.state |= QStyle::State_NoChange;
        break;
      default:
        box.state |= QStyle::State_Off;
        break;
    }
    // Hover comes from the item's data rather than from option.state, so the model decides which
    // box looks hot.
    if (image & 8) box.state |= QStyle::State_MouseOver;
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, tree_);

    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    icon.paint(painter, ImageRectIn(option.rect), Qt::AlignCenter,
               disabled ? QIcon::Disabled : QIcon::Normal);

    const QRect label = LabelRectIn(option.rect, tree_->TextWidth(text));
    QColor textColor = option.palette.color(QPalette::Text);
    // Only the label's own rect is highlighted, not the full row width.
    if (selected) {
      painter->fillRect(label, option.palette.color(QPalette::Highlight));
      textColor = option.palette.color(QPalette::HighlightedText);
    }
    // Disabled overrides the highlighted text colour, so a selected disabled item still shows
    // greyed text.
    if (disabled) textColor = option.palette.color(QPalette::Disabled, QPalette::Text);
    painter->setPen(textColor);
    painter->setFont(option.font);
    painter->drawText(label.adjusted(kLabelPadding, 0, 0, 0),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QString text = index.data(Qt::DisplayRole).toString();
    // Width is 16 + 2 + 16 + 2 + text + 4, i.e. text width plus 40. Height is the larger of 18 and
    // the font height plus 2.
    const int width = kCheckBoxSize() + kGap + CXHtmlTree::kImageSize + kGap +
                      tree_->TextWidth(text) + 2 * kLabelPadding;
    return QSize(width, std::max(CXHtmlTree::kCheckBoxSize + 2, option.fontMetrics.height() + 2));
  }

 private:
  static int kCheckBoxSize() { return CXHtmlTree::kCheckBoxSize; }
  CXHtmlTree* tree_;
};

CXHtmlTree::CXHtmlTree(QWidget* parent) : QTreeView(parent) {
  setObjectName(QStringLiteral("ObjectTree"));
  // tree_ is declared before model_ in the class, so it is already constructed when the model is
  // built on it.
  model_ = std::make_unique<ObjectTreeModel>(tree_);
  setModel(model_.get());
  setItemDelegate(new XHtmlTreeDelegate(this));
  setHeaderHidden(true);
  setRootIsDecorated(true);
  setUniformRowHeights(true);
  setExpandsOnDoubleClick(false);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setDragEnabled(false);
  setAcceptDrops(false);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  header()->setStretchLastSection(false);

  // The model asks the view to expand, collapse or select. The view's own expanded, collapsed and
  // current-change signals below report those changes back into tree_.
  connect(model_.get(), &ObjectTreeModel::ExpandRequested, this,
          [this](const QModelIndex& index, bool expanded) { setExpanded(index, expanded); });
  connect(model_.get(), &ObjectTreeModel::SelectRequested, this, [this](const QModelIndex& index) {
    if (index.isValid()) {
      setCurrentIndex(index);
      scrollTo(index);
    } else {
      clearSelection();
    }
  });
  connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) {
    tree_.Expand(ObjectTreeModel::ItemOf(index), ExpandAction::Expand);
  });
  connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
    tree_.Expand(ObjectTreeModel::ItemOf(index), ExpandAction::Collapse);
  });
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            if (current.isValid()) tree_.SelectItem(ObjectTreeModel::ItemOf(current));
          });
}

// Detaches the model while model_ still exists. Members are destroyed after this body but before
// QTreeView's destructor, which would otherwise see a deleted model.
CXHtmlTree::~CXHtmlTree() { setModel(nullptr); }

int CXHtmlTree::TextWidth(const QString& text) const {
  return fontMetrics().horizontalAdvance(text);
}

QRect CXHtmlTree::CheckBoxRect(TreeItem item) const {
  const QRect row = visualRect(model_->IndexOf(item));
  return row.isValid() ? CheckRectIn(row) : QRect();
}

QRect CXHtmlTree::LabelRect(TreeItem item) const {
  const QModelIndex index = model_->IndexOf(item);
  const QRect row = visualRect(index);
  if (!row.isValid()) return {};
  return LabelRectIn(row, TextWidth(index.data(Qt::DisplayRole).toString()));
}

CXHtmlTree::HitPart CXHtmlTree::HitTest(const QPoint& pos, TreeItem* itemOut) const {
  const QModelIndex index = indexAt(pos);
  const TreeItem item = ObjectTreeModel::ItemOf(index);
  if (itemOut) *itemOut = item;
  // Points below the last row, or on no item, report Nowhere and store kNoItem.
  if (item == kNoItem) return HitPart::Nowhere;
  const QRect row = visualRect(index);
  // Left of the row's rect is the indentation, where the expand button sits.
  if (pos.x() < row.left()) return HitPart::Indent;
  if (CheckRectIn(row).contains(pos)) return HitPart::CheckBox;
  // The gap after the icon is widened into the icon's area, so clicks there count as the image,
  // not the label.
  if (ImageRectIn(row).adjusted(0, 0, kGap, 0).contains(pos)) return HitPart::Image;
  if (LabelRect(item).contains(pos)) return HitPart::Label;
  if (pos.x() < CheckRectIn(row).left()) return HitPart::Indent;
  return HitPart::RightOfLabel;
}

void CXHtmlTree::mousePressEvent(QMouseEvent* event) {
  TreeItem item = kNoItem;
  const HitPart part = HitTest(event->position().toPoint(), &item);
  // May be null, for kNoItem or an unknown item; every use below checks it.
  XHTMLTREEDATA* record = tree_.FindItemData(item);
  if (event->button() == Qt::LeftButton) {
    if (part == HitPart::CheckBox && record) {
      // Clicks on the box of a separator or disabled item, or in a read-only tree, are swallowed
      // without reaching QTreeView.
      if (record->separator || !record->enabled || tree_.readOnly) return;
      tree_.ToggleCheckByUser(item);
      tree_.SelectItem(item);
      // The record is looked up again after the toggle, so the signal carries the new check value.
      if (XHTMLTREEDATA* again = tree_.FindItemData(item))
        emit CheckBoxClicked(item, again->checked);
      event->accept();
      return;
    }
    // The base handler runs first, so the view's selection and expand-button handling happen
    // before the preview request. A label click requests a preview even when the item was already
    // selected.
    QTreeView::mousePressEvent(event);
    if (item != kNoItem) tree_.SelectItem(item);
    if (item != kNoItem && part == HitPart::Label && record && !record->separator) {
      emit PreviewRequested(item);
    }
    return;
  }
  if (event->button() == Qt::RightButton) {
    // A right click also selects the item under the pointer.
    QTreeView::mousePressEvent(event);
    if (item != kNoItem) tree_.SelectItem(item);
    event->accept();
    return;
  }
  QTreeView::mousePressEvent(event);
}

// QTreeView's handler is never called, so its default double-click behaviour never runs. Expansion
// is toggled here only for enabled, non-separator items with children, hit on the indent, box,
// icon or label.
void CXHtmlTree::mouseDoubleClickEvent(QMouseEvent* event) {
  TreeItem item = kNoItem;
  const HitPart part = HitTest(event->position().toPoint(), &item);
  const XHTMLTREEDATA* record = tree_.FindItemData(item);
  if (record == nullptr || !record->enabled || record->separator) return;
  if (part == HitPart::Nowhere || part == HitPart::RightOfLabel) return;
  if (!tree_.Children(item).empty()) tree_.Expand(item, ExpandAction::Toggle);
  event->accept();
}

void CXHtmlTree::ExpandAll(TreeItem item) {
  // Depth-first with an explicit stack instead of recursion. Each item is expanded before its
  // children are pushed, and the children are then visited last-pushed first.
  std::vector<TreeItem> stack{item};
  while (!stack.empty()) {
    const TreeItem current = stack.back();
    stack.pop_back();
    tree_.Expand(current, ExpandAction::Expand);
    const auto& children = tree_.Children(current);
    stack.insert(stack.end(), children.begin(), children.end());
  }
}

void CXHtmlTree::keyPressEvent(QKeyEvent* event) {
  const TreeItem selected = tree_.GetSelectedItem();
  XHTMLTREEDATA* record = tree_.FindItemData(selected);
  const bool keypad = event->modifiers() & Qt::KeypadModifier;
  switch (event->key()) {
    case Qt::Key_Space:
      if (tree_.checkBoxes && !tree_.readOnly && record && !record->separator) {
        // Any nonzero check value, the partial state included, becomes 0. The key is accepted even
        // when nothing changes, so space never reaches QTreeView.
        tree_.SetCheck(selected, record->checked ? 0 : 1);
      }
      event->accept();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (record && record->enabled && !record->separator) {
        emit PreviewRequested(selected);
        event->accept();
        return;
      }
      break;
    case Qt::Key_Right:
    case Qt::Key_Left: {
      const bool want = event->key() == Qt::Key_Right;
      // Only acts when the item has descendants and its state differs from the wanted one.
      // Otherwise the base handler gets the key and moves the current item as usual.
      if (record && record->enabled && record->descendantCount > 0 &&
          (record->expanded != 0) != want) {
        tree_.Expand(selected, want ? ExpandAction::Expand : ExpandAction::Collapse);
        event->accept();
        return;
      }
      break;
    }
    case Qt::Key_Down:
    case Qt::Key_Up: {
      if (record == nullptr) break;
      const bool down = event->key() == Qt::Key_Down;
      // Walks visible items in the key's direction and stops at the first enabled non-separator.
      // If none is found, the key falls through to QTreeView.
      for (TreeItem next = down ? tree_.GetNextVisibleItem(selected)
                                : tree_.GetPrevVisibleItem(selected);
           next != kNoItem;
           next = down ? tree_.GetNextVisibleItem(next) : tree_.GetPrevVisibleItem(next)) {
        const XHTMLTREEDATA* candidate = tree_.FindItemData(next);
        if (candidate && candidate->enabled && !candidate->separator) {
          tree_.SelectItem(next);
          event->accept();
          return;
        }
      }
      break;
    }
    case Qt::Key_Asterisk:
      if (keypad && selected != kNoItem) {
        ExpandAll(selected);
        scrollTo(model_->IndexOf(selected));
        // After expanding the whole subtree, the view is scrolled back to its left edge.
        horizontalScrollBar()->setValue(horizontalScrollBar()->minimum());
        event->accept();
        return;
      }
      break;
    case Qt::Key_Plus:
    case Qt::Key_Minus:
      if (keypad && selected != kNoItem) {
        tree_.Expand(selected,
                     event->key() == Qt::Key_Plus ? ExpandAction::Expand : ExpandAction::Collapse);
        event->accept();
        return;
      }
      break;
    default:
      break;
  }
  QTreeView::keyPressEvent(event);
}

QString CXHtmlTree::TooltipFor(TreeItem item) const {
  const QModelIndex index = model_->IndexOf(item);
  if (!index.isValid()) return {};
  const QString own = index.data(ObjectTreeModel::TooltipTextRole).toString();
  const QString text = index.data(Qt::DisplayRole).toString();
  // Counts as cut off when the label ends within 3 pixels of the viewport's right edge.
  const bool cutOff = LabelRect(item).right() > viewport()->width() - 3;
  if (own.isEmpty() && !cutOff) return {};
  // The item's own tooltip text is preferred; otherwise the display text is shown. Either is cut
  // to 78 characters.
  return (own.isEmpty() ? text : own).left(kTooltipMaxChars);
}

bool CXHtmlTree::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    TreeItem item = kNoItem;
    const HitPart part = HitTest(help->pos(), &item);
    QString tip;
    // Only the check box, the icon and the label show a tip; the indent and the space right of the
    // label do not.
    if (part == HitPart::CheckBox || part == HitPart::Image || part == HitPart::Label) {
      tip = TooltipFor(item);
    }
    if (tip.isEmpty()) {
      QToolTip::hideText();
      event->ignore();
    } else {
      QToolTip::showText(help->globalPos(), tip, viewport());
    }
    // Returning true for every tooltip event keeps QTreeView from showing a tip of its own.
    return true;
  }
  return QTreeView::viewportEvent(event);
}

}  // namespace korvel::app
