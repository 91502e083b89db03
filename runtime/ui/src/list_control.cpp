#include "list_control.h"

#include "nxui/field_text.h"
#include "nxui/picture.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QWheelEvent>

namespace nx::ui::detail {

namespace {

// Every row is exactly one height, so that the page size is a plain division.
class FixedRowDelegate : public QStyledItemDelegate {
public:
    FixedRowDelegate(int h, QObject *parent) : QStyledItemDelegate(parent), h_(h) {}
    QSize sizeHint(const QStyleOptionViewItem &o, const QModelIndex &i) const override {
        QSize s = QStyledItemDelegate::sizeHint(o, i);
        return {s.width(), h_};
    }

private:
    int h_;
};

} // namespace

RowModel::RowModel(std::vector<Column> columns, RowListBase *rows, QObject *parent)
    : QAbstractTableModel(parent), columns_(std::move(columns)), rows_(rows) {
    if (columns_.empty()) columns_.push_back(Column{});
}

int RowModel::rowCount(const QModelIndex &p) const { return p.isValid() || !rows_ ? 0 : static_cast<int>(rows_->count()); }
int RowModel::columnCount(const QModelIndex &p) const { return p.isValid() ? 0 : static_cast<int>(columns_.size()); }

QVariant RowModel::data(const QModelIndex &index, int role) const {
    if (!rows_ || !index.isValid()) return {};
    const Column &c = columns_[static_cast<size_t>(index.column())];
    if (role == Qt::DisplayRole) {
        std::string raw = rows_->cell(static_cast<size_t>(index.row()) + 1, static_cast<size_t>(index.column()));
        std::string shown = Picture::parse(c.picture).format(raw);
        // Lists show values without trailing blanks, and leading blanks only for numbers.
        if (Picture::parse(c.picture).kind == Picture::Kind::Number) { // the column aligns it
            size_t b = shown.find_first_not_of(' ');
            shown = b == std::string::npos ? std::string() : shown.substr(b);
        }
        while (!shown.empty() && shown.back() == ' ') shown.pop_back();
        return QString::fromStdString(shown);
    }
    if (role == Qt::TextAlignmentRole) {
        Qt::Alignment a = c.align == 'R' ? Qt::AlignRight : c.align == 'C' ? Qt::AlignHCenter : Qt::AlignLeft;
        return QVariant::fromValue(a | Qt::AlignVCenter);
    }
    return {};
}

QVariant RowModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < static_cast<int>(columns_.size()))
        return QString::fromStdString(columns_[static_cast<size_t>(section)].title);
    return {};
}

bool RowModel::stale() const { return rows_ && rows_->version() != seen_; }

void RowModel::reload() {
    beginResetModel();
    seen_ = rows_ ? rows_->version() : 0;
    endResetModel();
}

ListControl::ListControl(std::string_view format, RowListBase *rows, bool program_driven, double du_x, QWidget *parent)
    : QWidget(parent), program_(program_driven) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    view_ = new QTreeView(this);
    view_->setRootIsDecorated(false);
    view_->setUniformRowHeights(true);
    view_->setItemsExpandable(false);
    view_->setAllColumnsShowFocus(true);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setAlternatingRowColors(false);
    row_height_ = QFontMetrics(view_->font()).height() + 4;
    view_->setItemDelegate(new FixedRowDelegate(row_height_, view_));
    auto columns = parse_columns(format);
    bool has_titles = false;
    for (auto &c : columns) has_titles = has_titles || !c.title.empty();
    model_ = new RowModel(columns, rows, this);
    view_->setModel(model_);
    view_->header()->setVisible(has_titles);
    view_->header()->setSectionsMovable(false);
    bool widths = false;
    for (const Column &c : model_->columns()) {
        base_.push_back(c.width > 0 ? static_cast<int>(c.width * du_x) : view_->header()->defaultSectionSize());
        // A column's picture asks for its width in average characters (4 units each).
        wanted_.push_back(static_cast<int>(4 * Picture::parse(c.picture).width * du_x) +
                          2 * view_->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, view_->header()));
        widths = widths || c.width > 0;
    }
    // Columns without widths of their own: the last one takes what is left, as lists do.
    view_->header()->setStretchLastSection(!widths);
    if (widths) {
        for (size_t i = 0; i < base_.size(); ++i) view_->header()->resizeSection(static_cast<int>(i), base_[i]);
        connect(view_->header(), &QHeaderView::sectionResized, this, [this](int, int, int) {
            if (sharing_) return;
            // The user dragged a column: the widths shown are the columns' own from now on.
            for (size_t i = 0; i < base_.size(); ++i) base_[i] = view_->header()->sectionSize(static_cast<int>(i));
        });
    }
    layout->addWidget(view_);
    if (program_) {
        view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view_->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
        bar_ = new QScrollBar(Qt::Vertical, this);
        bar_->setRange(0, 100);
        bar_->setSingleStep(1);
        bar_->setPageStep(10);
        layout->addWidget(bar_);
        connect(bar_, &QAbstractSlider::actionTriggered, this, [this](int action) {
            Event e = Event::None;
            switch (action) {
            case QAbstractSlider::SliderSingleStepSub: e = Event::ScrollUp; break;
            case QAbstractSlider::SliderSingleStepAdd: e = Event::ScrollDown; break;
            case QAbstractSlider::SliderPageStepSub: e = Event::PageUp; break;
            case QAbstractSlider::SliderPageStepAdd: e = Event::PageDown; break;
            case QAbstractSlider::SliderToMinimum: e = Event::ScrollTop; break;
            case QAbstractSlider::SliderToMaximum: e = Event::ScrollBottom; break;
            default: return; // a drag is reported when the thumb is let go
            }
            bar_->setSliderPosition(thumb_); // the program moves the thumb, not the action
            if (on_event) on_event(e, 0);
        });
        connect(bar_, &QAbstractSlider::sliderReleased, this, [this] {
            int p = bar_->sliderPosition();
            bar_->setSliderPosition(thumb_);
            if (on_event) on_event(Event::ScrollDrag, p);
        });
    }
    view_->viewport()->installEventFilter(this);
    view_->installEventFilter(this);
    connect(view_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &, const QModelIndex &) {
                if (!quiet_ && on_event) on_event(Event::NewSelection, 0);
            });
    connect(view_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &) {
        if (on_key && on_key(keys::MouseLeft2, {})) return;
        if (on_event) on_event(Event::Accepted, 0);
    });
    // A row's menu pops up without waiting (no nested event loop); its choice is an event.
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view_, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        const QModelIndex i = view_->indexAt(at);
        if (i.isValid()) open_row_menu(i.row() + 1, view_->viewport()->mapToGlobal(at));
    });
    setFocusProxy(view_);
    model_->reload();
}

QMenu *ListControl::open_row_menu(int row, QPoint global) {
    if (menu_items_.empty() || row < 1 || row > model_->rowCount()) return nullptr;
    view_->setFocus();
    view_->setCurrentIndex(model_->index(row - 1, 0));  // as a click: the window hears NewSelection
    if (menu_) menu_->deleteLater();
    menu_ = new QMenu(view_);
    menu_->setAttribute(Qt::WA_DeleteOnClose);
    for (const MenuItem &m : menu_items_) {
        if (m.kind == MenuKind::Separator) { menu_->addSeparator(); continue; }
        QAction *a = menu_->addAction(QString::fromUtf8(m.text.data(), static_cast<int>(m.text.size())));
        a->setStatusTip(QString::fromUtf8(m.message.data(), static_cast<int>(m.message.size())));
        const int id = m.id;
        connect(a, &QAction::triggered, this, [this, id] { if (on_menu) on_menu(id); });
    }
    menu_->popup(global);
    return menu_;
}

void ListControl::refresh(bool force) {
    if (!force && !model_->stale()) return;
    int row = current_row();
    quiet_ = true;
    model_->reload();
    if (row > 0) set_current_row(std::min(row, model_->rowCount()));
    quiet_ = false;
}

int ListControl::current_row() const {
    QModelIndex i = view_->currentIndex();
    return i.isValid() ? i.row() + 1 : 0;
}

void ListControl::set_current_row(int row) {
    if (model_->stale()) refresh();
    quiet_ = true;
    if (row <= 0 || row > model_->rowCount()) {
        view_->setCurrentIndex({});
        view_->clearSelection();
    } else {
        QModelIndex i = model_->index(row - 1, 0);
        view_->setCurrentIndex(i);
        view_->selectionModel()->select(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        if (!program_) view_->scrollTo(i);
    }
    quiet_ = false;
}

void ListControl::set_column_widths(const std::vector<int> &widths) {
    if (widths.size() != base_.size() || view_->header()->stretchLastSection()) return;
    for (size_t i = 0; i < widths.size(); ++i) base_[i] = std::max(widths[i], 8);
    share_width();
}

// A list wider than its columns gives the room to the columns whose pictures ask for more than
// they have (the location and the description), in proportion to what each lacks; what is left
// after that is shared evenly. Narrower, the columns keep their own widths and the list scrolls.
void ListControl::share_width() {
    if (view_->header()->stretchLastSection() || base_.empty()) return;
    std::vector<int> shown = base_;
    int extra = view_->viewport()->width();
    for (int w : base_) extra -= w;
    if (extra > 0) {
        int lacking = 0;
        for (size_t i = 0; i < shown.size(); ++i) lacking += std::max(0, wanted_[i] - base_[i]);
        if (lacking > 0) {
            const int given = std::min(extra, lacking);
            int handed = 0;
            size_t first = shown.size();
            for (size_t i = 0; i < shown.size(); ++i) {
                const int d = std::max(0, wanted_[i] - base_[i]);
                if (d > 0 && first == shown.size()) first = i;
                const int share = static_cast<int>(static_cast<long long>(given) * d / lacking);
                shown[i] += share;
                handed += share;
            }
            shown[first] += given - handed; // what the rounding left
            extra -= given;
        }
        const int n = static_cast<int>(shown.size());
        for (int i = 0; i < n; ++i) shown[static_cast<size_t>(i)] += extra / n + (i == n - 1 ? extra % n : 0);
    }
    sharing_ = true;
    for (size_t i = 0; i < shown.size(); ++i) view_->header()->resizeSection(static_cast<int>(i), shown[i]);
    sharing_ = false;
}

void ListControl::set_thumb(int value) {
    thumb_ = std::clamp(value, 0, 100);
    if (bar_ && !bar_->isSliderDown()) bar_->setSliderPosition(thumb_);
}

int ListControl::page_size() const {
    int h = view_->viewport()->height();
    if (!view_->isVisible()) {
        // Not laid out yet: what the viewport will get from the list's own height.
        h = height() - 2 * view_->frameWidth() - (view_->header()->isHidden() ? 0 : view_->header()->sizeHint().height());
    }
    return std::max(1, h / row_height_);
}

std::vector<std::string> ListControl::texts() const {
    std::vector<std::string> out;
    for (int r = 0; r < model_->rowCount(); ++r) {
        std::string line;
        for (int c = 0; c < model_->columnCount(); ++c) {
            if (c) line += '|';
            line += model_->data(model_->index(r, c), Qt::DisplayRole).toString().toStdString();
        }
        out.push_back(line);
    }
    return out;
}

void ListControl::trigger(Event scroll) {
    if (!bar_) return;
    static const std::pair<Event, QAbstractSlider::SliderAction> kActions[] = {
        {Event::ScrollUp, QAbstractSlider::SliderSingleStepSub}, {Event::ScrollDown, QAbstractSlider::SliderSingleStepAdd},
        {Event::PageUp, QAbstractSlider::SliderPageStepSub},     {Event::PageDown, QAbstractSlider::SliderPageStepAdd},
        {Event::ScrollTop, QAbstractSlider::SliderToMinimum},    {Event::ScrollBottom, QAbstractSlider::SliderToMaximum}};
    for (auto [e, a] : kActions)
        if (e == scroll) bar_->triggerAction(a);
}

void ListControl::drag(int position) {
    if (!bar_) return;
    bar_->setSliderDown(true);
    bar_->setSliderPosition(position);
    bar_->setSliderDown(false);
}

bool ListControl::eventFilter(QObject *o, QEvent *e) {
    if (e->type() == QEvent::KeyPress && o == view_) {
        auto *k = static_cast<QKeyEvent *>(e);
        bool ctrl = k->modifiers() & Qt::ControlModifier;
        if (program_) {
            Event scroll = Event::None;
            switch (k->key()) {
            case Qt::Key_Up: scroll = Event::ScrollUp; break;
            case Qt::Key_Down: scroll = Event::ScrollDown; break;
            case Qt::Key_PageUp: scroll = Event::PageUp; break;
            case Qt::Key_PageDown: scroll = Event::PageDown; break;
            case Qt::Key_Home: if (ctrl) scroll = Event::ScrollTop; break;
            case Qt::Key_End: if (ctrl) scroll = Event::ScrollBottom; break;
            default: break;
            }
            if (scroll != Event::None) {
                if (on_event) on_event(scroll, 0);
                return true;
            }
        }
        return false; // the window's key handling sees it next
    }
    if (e->type() == QEvent::Resize && o == view_->viewport()) share_width();
    if (e->type() == QEvent::Wheel && program_) {
        auto *w = static_cast<QWheelEvent *>(e);
        wheel_ += w->angleDelta().y();
        while (wheel_ >= 120) { wheel_ -= 120; if (on_event) on_event(Event::ScrollUp, 0); }
        while (wheel_ <= -120) { wheel_ += 120; if (on_event) on_event(Event::ScrollDown, 0); }
        return true;
    }
    return QWidget::eventFilter(o, e);
}

} // namespace nx::ui::detail
