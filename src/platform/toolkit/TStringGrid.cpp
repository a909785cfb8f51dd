#include "platform/toolkit/TStringGrid.h"

#include "platform/toolkit/ResultModel.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <functional>
#include <utility>

namespace {

constexpr int kRowHeight = 18;  // every row, the header included
constexpr int kTextInset = 2;   // text starts this far from a cell's left and top edge
constexpr int kColumnWidths[ResultModel::kColumns] = {30, 300, 50, 50};
constexpr int kWheelStep = 120;           // one notch of a mouse wheel, in eighths of a degree
constexpr int kHintLineCharacters = 200;  // of the hit line, in a line or position tooltip

QColor gridLineColor(const QWidget* grid) {
    QStyleOption option;
    option.initFrom(grid);
    return QColor::fromRgba(
        static_cast<QRgb>(grid->style()->styleHint(QStyle::SH_Table_GridLineColor, &option, grid)));
}

// Cells drawn the grid's own way: text at a fixed inset, clipped, left and top aligned, the
// running-number column in the colour of the header. No style is asked per cell, which keeps
// painting cheap however many rows the list holds.
class CellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const bool fixed = index.column() == 0;
        const bool selected = !fixed && (option.state & QStyle::State_Selected);
        const QPalette& palette = option.palette;
        // The selected rows stay marked while the grid has no focus, as the current row is
        // what a click or a double-click acts on.
        painter->fillRect(option.rect, fixed ? palette.button()
                                       : selected
                                           ? palette.brush(QPalette::Active, QPalette::Highlight)
                                           : palette.base());
        painter->save();
        painter->setClipRect(option.rect);
        painter->setFont(option.font);
        painter->setPen(fixed      ? palette.color(QPalette::ButtonText)
                        : selected ? palette.color(QPalette::Active, QPalette::HighlightedText)
                                   : palette.color(QPalette::Text));
        const QRect text = option.rect.adjusted(kTextInset, kTextInset, 0, 0);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                          elidedCellText(index.data(Qt::DisplayRole).toString(), index.column(),
                                         painter->fontMetrics(), text.width()));
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {0, kRowHeight};
    }
};

// The header row: fixed cells with grid lines, the texts at the cells' inset. A press on a
// section does nothing (only its boundary resizes); a double-click belongs to the grid.
class GridHeader : public QHeaderView {
public:
    GridHeader(QTableView* grid, std::function<void()> onDoubleClick)
        : QHeaderView(Qt::Horizontal, grid), m_grid(grid),
          m_onDoubleClick(std::move(onDoubleClick)) {
        setSectionsClickable(false);
        setSectionsMovable(false);
        setHighlightSections(false);
        setStretchLastSection(false);
        setSectionResizeMode(QHeaderView::Interactive);
        setMinimumSectionSize(4);
        setDefaultAlignment(Qt::AlignLeft | Qt::AlignTop);
    }

    QSize sizeHint() const override {
        QSize size = QHeaderView::sizeHint();
        size.setHeight(kRowHeight);
        return size;
    }

    // Where the fixed first section is drawn while the others scroll under it.
    QRect pinnedSection() const {
        return offset() > 0 ? QRect(0, 0, sectionSize(0), height()) : QRect();
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QHeaderView::paintEvent(event);
        if (const QRect pinned = pinnedSection(); pinned.isValid()) {
            QPainter painter(viewport());
            paintSection(&painter, pinned, 0);
        }
    }

    void mousePressEvent(QMouseEvent* event) override {
        // The pinned section covers what scrolled under it; a press there reaches nothing.
        if (pinnedSection().contains(event->position().toPoint())) {
            event->accept();
            return;
        }
        QHeaderView::mousePressEvent(event);
    }

    void paintSection(QPainter* painter, const QRect& rect, int section) const override {
        if (!rect.isValid()) return;
        painter->save();
        painter->fillRect(rect, palette().button());
        painter->setPen(gridLineColor(m_grid));
        painter->drawLine(rect.topRight(), rect.bottomRight());
        painter->drawLine(rect.bottomLeft(), rect.bottomRight());
        painter->setClipRect(rect.adjusted(0, 0, -1, -1));
        painter->setPen(palette().color(QPalette::ButtonText));
        const QRect text = rect.adjusted(kTextInset, kTextInset, -1, -1);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                          painter->fontMetrics().elidedText(
                              model()->headerData(section, Qt::Horizontal).toString(),
                              Qt::ElideRight, text.width()));
        painter->restore();
    }

    void mouseDoubleClickEvent(QMouseEvent* event) override {
        // The base class would size the column to its contents, reading every row.
        event->accept();
        if (event->button() == Qt::LeftButton) m_onDoubleClick();
    }

private:
    QTableView* m_grid;
    std::function<void()> m_onDoubleClick;
};

}  // namespace

TStringGrid::TStringGrid(QWidget* parent) : QTableView(parent), m_model(new ResultModel(this)) {
    setHorizontalHeader(new GridHeader(this, [this] { emit OnDblClick(); }));
    setModel(m_model);
    setItemDelegate(new CellDelegate(this));

    QHeaderView* rows = verticalHeader();
    rows->hide();
    rows->setMinimumSectionSize(1);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(kRowHeight);

    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);
    setDragEnabled(false);
    setWordWrap(false);
    setShowGrid(true);
    setCornerButtonEnabled(false);
    // By pixels, so that the columns slide under the fixed first column and every part of
    // them can still be brought into view.
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);  // a scroll value is a top row
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_ready = true;
    setup();
}

TStringGrid::~TStringGrid() = default;

void TStringGrid::setup() {
    reset();
    for (int column = 0; column < ResultModel::kColumns; ++column)
        horizontalHeader()->resizeSection(column, kColumnWidths[column]);
}

void TStringGrid::reset() {
    // QAbstractItemView::reset() is a virtual slot of the same name, called by Qt itself
    // while a model is set or reset; those calls must reach the view's own reset.
    if (!m_ready || m_clearing) {
        QTableView::reset();
        return;
    }
    m_clearing = true;
    m_model->clear();
    m_clearing = false;
    m_pressed = false;
    m_swallowRelease = false;
    m_wheelRemainder = 0;
    // Only the trailing row is left, and it is the last row: the current row moves there.
    moveCurrent(0, false);
}

void TStringGrid::addresult(std::string_view file, std::int64_t line, std::int64_t position,
                            std::optional<ResultModel::Stamp> stamp, std::uint64_t contextStart) {
    m_model->append(file, line, position, stamp, contextStart);
}

std::uint64_t TStringGrid::contextStart(int row) const {
    if (row < 1) return 0;
    return m_model->contextStart(static_cast<std::size_t>(row) - 1);
}

std::optional<ResultModel::Stamp> TStringGrid::fileStamp(int row) const {
    if (row < 1) return std::nullopt;
    return m_model->fileStamp(static_cast<std::size_t>(row) - 1);
}

void TStringGrid::flushRows() { m_model->publish(); }

QString TStringGrid::Cells(int column, int row) const {
    if (column < 0 || column >= ResultModel::kColumns || row < 0) return QString();
    if (row == 0) return ResultModel::headerText(column);
    return m_model->text(static_cast<std::size_t>(row) - 1, column);
}

std::string TStringGrid::fileBytes(int row) const {
    if (row < 1) return {};
    return std::string(m_model->fileBytes(static_cast<std::size_t>(row) - 1));
}

int TStringGrid::RowCount() const { return static_cast<int>(m_model->publishedRows()) + 2; }

int TStringGrid::Row() const {
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() + 1 : 1;
}

int TStringGrid::ColWidths(int column) const { return horizontalHeader()->sectionSize(column); }

QList<int> TStringGrid::SelectedRows() const {
    QList<int> rows;
    const int hits = static_cast<int>(m_model->publishedRows());
    for (const QModelIndex& index : selectionModel()->selectedRows(1)) {
        if (index.row() < hits) rows << index.row() + 1;
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

std::vector<TStringGrid::RowRange> TStringGrid::SelectedRanges() const {
    // The selection model's ranges, not its list of rows: Ctrl+A is one range of millions.
    const int hits = static_cast<int>(m_model->publishedRows());
    std::vector<RowRange> ranges;
    for (const QItemSelectionRange& range : selectionModel()->selection()) {
        // A row counts as selected by its file cell, as SelectedRows counts it.
        if (range.left() > 1 || range.right() < 1) continue;
        const int last = std::min(range.bottom(), hits - 1);
        if (range.top() <= last) ranges.push_back({range.top() + 1, last + 1});
    }
    std::sort(ranges.begin(), ranges.end(),
              [](const RowRange& a, const RowRange& b) { return a.first < b.first; });
    std::vector<RowRange> merged;
    for (const RowRange& range : ranges) {
        if (!merged.empty() && range.first <= merged.back().last + 1)
            merged.back().last = std::max(merged.back().last, range.last);
        else
            merged.push_back(range);
    }
    return merged;
}

bool TStringGrid::RowSelected(int row) const {
    if (row < 1 || row > static_cast<int>(m_model->publishedRows())) return false;
    return selectionModel()->isSelected(m_model->index(row - 1, 1));
}

std::size_t TStringGrid::FileCount() const { return m_model->publishedFiles(); }

QString TStringGrid::CellHint(int column, int row) const {
    if (column < 0 || column >= ResultModel::kColumns || row < 0) return QString();
    if (row == 0) return ResultModel::headerText(column);
    if ((column == 2 || column == 3) && m_hitLineText) {
        const auto hit = static_cast<std::size_t>(row) - 1;
        if (hit >= m_model->publishedRows()) return QString();
        return m_hitLineText(std::string(m_model->fileBytes(hit)), m_model->line(hit));
    }
    return Cells(column, row);
}

bool TStringGrid::viewportEvent(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QTableView::viewportEvent(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = indexAt(help->pos());
    const QString hint = index.isValid() ? CellHint(index.column(), index.row() + 1) : QString();
    if (hint.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    // Names and lines come from outside: one that looks like markup must show as itself.
    // Kept on one line: a path would otherwise break at its separators.
    const QString shown =
        QStringLiteral("<p style='white-space:pre'>") + hint.toHtmlEscaped() + "</p>";
    QToolTip::showText(help->globalPos(), shown, viewport(), visualRect(index));
    return true;
}

void TStringGrid::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    if (event->reason() == QContextMenuEvent::Mouse) {
        const QModelIndex index = indexAt(event->pos());
        emit OnContextMenu(index.isValid() ? index.row() + 1 : 0, event->globalPos());
        return;
    }
    // From the keyboard: the menu of the current row, at its file cell.
    const QRect cell = visualRect(m_model->index(currentModelRow(), 1));
    const QPoint at = viewport()->rect().contains(cell.bottomLeft())
                          ? cell.bottomLeft() + QPoint(kTextInset, 0)
                          : QPoint(kTextInset, kTextInset);
    emit OnContextMenu(Row(), viewport()->mapToGlobal(at));
}

QModelIndex TStringGrid::indexAt(const QPoint& point) const {
    const QModelIndex index = QTableView::indexAt(point);
    // While the columns are scrolled, the fixed first column is drawn over their left end.
    if (index.isValid() && horizontalOffset() > 0 && point.x() < columnWidth(0))
        return m_model->index(index.row(), 0);
    return index;
}

void TStringGrid::selectAll() {
    if (selectionMode() == NoSelection || selectionMode() == SingleSelection) return;
    selectionModel()->select(
        QItemSelection(m_model->index(0, 1),
                       m_model->index(lastModelRow(), ResultModel::kColumns - 1)),
        QItemSelectionModel::ClearAndSelect);
}

void TStringGrid::scrollTo(const QModelIndex& index, ScrollHint hint) {
    // A row is brought into view up and down only: a wide file-name column must not make
    // the grid jump sideways at every click or key.
    QScrollBar* sideways = horizontalScrollBar();
    const int keep = sideways->value();
    QTableView::scrollTo(index, hint);
    sideways->setValue(keep);
}

void TStringGrid::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    if (horizontalOffset() > 0) paintFixedColumn();
}

void TStringGrid::paintFixedColumn() {
    QPainter painter(viewport());
    const int width = columnWidth(0);
    const int height = viewport()->height();
    painter.fillRect(QRect(0, 0, width, height), viewport()->palette().base());
    int row = std::max(rowAt(0), 0);
    const int last = rowAt(height - 1) < 0 ? lastModelRow() : rowAt(height - 1);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QColor lines = gridLineColor(this);
    for (; row <= last; ++row) {
        const QRect cell(0, rowViewportPosition(row), width, rowHeight(row));
        option.rect = cell.adjusted(0, 0, -1, -1);
        option.state &= ~QStyle::State_Selected;
        itemDelegate()->paint(&painter, option, m_model->index(row, 0));
        painter.setPen(lines);
        painter.drawLine(cell.topRight(), cell.bottomRight());
        painter.drawLine(cell.bottomLeft(), cell.bottomRight());
    }
}

void TStringGrid::scrollContentsBy(int dx, int dy) {
    QTableView::scrollContentsBy(dx, dy);
    // Scrolling moves the pixels sideways, the fixed column with them: draw it all again.
    if (dx != 0) {
        viewport()->update();
        horizontalHeader()->viewport()->update();
    }
}

int TStringGrid::lastModelRow() const { return m_model->rowCount() - 1; }

int TStringGrid::currentModelRow() const { return Row() - 1; }

int TStringGrid::fullyVisibleRows() const {
    return std::max(1, viewport()->height() / rowHeight(0));
}

void TStringGrid::selectRange(int from, int to) {
    if (from > to) std::swap(from, to);
    selectionModel()->select(
        QItemSelection(m_model->index(from, 1), m_model->index(to, ResultModel::kColumns - 1)),
        QItemSelectionModel::ClearAndSelect);
}

void TStringGrid::moveCurrent(int row, bool extend) {
    row = std::clamp(row, 0, lastModelRow());
    if (!extend) m_anchor = row;
    m_anchor = std::clamp(m_anchor, 0, lastModelRow());
    selectionModel()->setCurrentIndex(m_model->index(row, 1), QItemSelectionModel::NoUpdate);
    selectRange(m_anchor, row);
}

void TStringGrid::mousePressEvent(QMouseEvent* event) {
    event->accept();
    m_pressed = false;
    m_swallowRelease = false;
    if (event->button() != Qt::LeftButton) return;
    const QModelIndex index = indexAt(event->position().toPoint());
    // The running-number column and the space outside the cells are not for selecting.
    if (!index.isValid() || index.column() == 0) return;
    if (event->modifiers() & Qt::ShiftModifier)
        selectRange(m_anchor, index.row());
    else
        moveCurrent(index.row(), false);
    m_pressed = true;
}

void TStringGrid::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (!m_pressed || !(event->buttons() & Qt::LeftButton)) return;
    // Dragging marks a range from the anchor; the current row stays the row of the press.
    const int y = static_cast<int>(event->position().y());
    QScrollBar* bar = verticalScrollBar();
    if (y < 0) bar->setValue(bar->value() - 1);
    if (y >= viewport()->height()) bar->setValue(bar->value() + 1);
    int row = rowAt(std::clamp(y, 0, viewport()->height() - 1));
    if (row < 0) row = lastModelRow();
    selectRange(m_anchor, row);
}

void TStringGrid::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    if (m_swallowRelease) {
        m_swallowRelease = false;
        return;
    }
    if (!m_pressed) return;
    m_pressed = false;
    emit OnClick();
}

void TStringGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double-click is the double-click alone: it selects nothing.
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    m_pressed = false;
    m_swallowRelease = true;
    emit OnDblClick();
}

void TStringGrid::keyPressEvent(QKeyEvent* event) {
    // The view's own copy would take the current cell alone.
    if (event->matches(QKeySequence::Copy)) {
        event->accept();
        emit OnCopy();
        return;
    }
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (modifiers == 0 || modifiers == Qt::ControlModifier)) {
        event->accept();
        if (modifiers == 0)
            emit OnReturn();
        else
            emit OnControlReturn();
        return;
    }
    // Qt turns only the Menu key into a context menu event; Shift+F10 is the other key
    // that desktops give the menu.
    if (event->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier) {
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(), QPoint(), modifiers);
        contextMenuEvent(&menu);
        event->accept();
        return;
    }
    if (modifiers & (Qt::AltModifier | Qt::MetaModifier)) {
        QTableView::keyPressEvent(event);
        return;
    }
    const bool control = modifiers & Qt::ControlModifier;
    const int current = currentModelRow();
    int target;
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Left: target = current - 1; break;
    case Qt::Key_Down:
    case Qt::Key_Right: target = current + 1; break;
    case Qt::Key_PageUp: {
        if (!control) {
            target = current - fullyVisibleRows();
            break;
        }
        target = rowAt(0);
        if (target < 0) target = 0;
        break;
    }
    case Qt::Key_PageDown: {
        if (!control) {
            target = current + fullyVisibleRows();
            break;
        }
        const int height = viewport()->height();
        target = rowAt(height - 1);
        if (target < 0) {
            target = lastModelRow();
        } else if (rowViewportPosition(target) + rowHeight(target) > height) {
            target = std::max(target - 1, std::max(rowAt(0), 0));
        }
        break;
    }
    case Qt::Key_Home: target = 0; break;
    case Qt::Key_End: target = lastModelRow(); break;
    default: QTableView::keyPressEvent(event); return;
    }
    event->accept();
    target = std::clamp(target, 0, lastModelRow());
    if (target == current) return;
    const bool page = event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown;
    if (page && !control) {
        // The view turns the page with the row, so the row keeps its place on the screen.
        QScrollBar* bar = verticalScrollBar();
        bar->setValue(bar->value() + target - current);
    }
    moveCurrent(target, modifiers & Qt::ShiftModifier);
    scrollTo(m_model->index(target, 1));
    emit OnClick();
}

void TStringGrid::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    if (delta == 0) {
        QTableView::wheelEvent(event);  // sideways: scroll the columns
        return;
    }
    event->accept();
    // A fine-grained wheel sends parts of a notch; only whole notches move the row.
    m_wheelRemainder += delta;
    const int steps = m_wheelRemainder / kWheelStep;
    m_wheelRemainder %= kWheelStep;
    for (int i = 0; i < std::abs(steps); ++i) {
        const int current = currentModelRow();
        const int target = std::clamp(current + (steps > 0 ? -1 : 1), 0, lastModelRow());
        if (target == current) break;
        moveCurrent(target, false);
        scrollTo(m_model->index(target, 1));
        emit OnClick();
    }
}

void TStringGrid::keyboardSearch(const QString&) {
    // Typing moves no row: only the keys above move the current row, and each move fires.
}

QString elidedCellText(const QString& text, int column, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(text) <= width) return text;
    if (column != 1) return metrics.elidedText(text, Qt::ElideRight, width);
    const qsizetype slash =
        std::max(text.lastIndexOf(QLatin1Char('/')), text.lastIndexOf(QDir::separator()));
    const QString name = text.mid(slash + 1);
    const int nameWidth = metrics.horizontalAdvance(QLatin1Char('/') + name);
    const QString folder = slash > 0 ? text.left(slash) : QString();
    // The folder's middle goes first, then its ends; the "…" needs room of its own.
    if (!folder.isEmpty() && nameWidth + metrics.horizontalAdvance(QChar(0x2026)) <= width)
        return metrics.elidedText(folder, Qt::ElideMiddle, width - nameWidth) + text[slash] + name;
    return metrics.elidedText(text, Qt::ElideLeft, width);
}
