// The list control. Two modes:
//  - ordinary: every row of its row list, with the view's own scroll bar;
//  - program-driven (kProgramScroll): the row list is the page the program keeps, the view shows
//    exactly those rows, and the vertical scroll bar is the program's: line up/down, page up/down,
//    top/bottom and the thumb dragged to a position 0..100 are reported instead of scrolling, and
//    the program sets the thumb. Arrow keys, Page Up/Down, Ctrl+Home/Ctrl+End and the wheel report
//    the same actions. The page size is the number of whole rows that fit at the present size.
#pragma once

#include "column_format.h"
#include "nxui/row_list.h"
#include "nxui/window.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <span>
#include <vector>

class QTreeView;
class QScrollBar;
class QMenu;

namespace nx::ui::detail {

class RowModel : public QAbstractTableModel {
public:
    RowModel(std::vector<Column> columns, RowListBase *rows, QObject *parent);
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    void reload();
    bool stale() const;
    const std::vector<Column> &columns() const { return columns_; }
    RowListBase *rows() const { return rows_; }

private:
    std::vector<Column> columns_;
    RowListBase *rows_;
    uint64_t seen_ = ~0ull;
};

class ListControl : public QWidget {
public:
    // What the list tells its window: an event (scroll actions, drag with its position, new
    // selection, double click) or a key (code, character).
    std::function<void(Event, int position)> on_event;
    std::function<bool(int code, const QString &text)> on_key; // true: taken as an event
    std::function<void(int item)> on_menu;                     // a row menu's item was chosen

    ListControl(std::string_view format, RowListBase *rows, bool program_driven, double du_x, QWidget *parent);

    void refresh(bool force = false);      // load the rows again when they changed
    int current_row() const;               // 1-based, 0 none
    void set_current_row(int row);
    int thumb() const { return thumb_; }
    void set_thumb(int value);
    int page_size() const;
    int row_height() const { return row_height_; }
    bool program_driven() const { return program_; }
    QTreeView *view() const { return view_; }
    QScrollBar *bar() const { return bar_; }
    std::vector<std::string> texts() const;
    // The columns' own widths in pixels: the format's until the user drags one, then the user's.
    // What the view shows beyond their sum is shared out (share_width).
    std::vector<int> column_widths() const { return base_; }
    void set_column_widths(const std::vector<int> &widths);
    // The menu of a row (MenuItem list): a right click highlights the row and opens it.
    void set_row_menu(std::span<const MenuItem> items) { menu_items_ = items; }
    // Highlights `row` (1-based) as a click does and opens its menu at `global`; null without one.
    QMenu *open_row_menu(int row, QPoint global);
    // Automation: act as the user would.
    void trigger(Event scroll);
    void drag(int position);

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void share_width();

    QTreeView *view_ = nullptr;
    std::vector<int> base_;   // own widths
    std::vector<int> wanted_; // what each column's picture asks for
    bool sharing_ = false;    // the sections are being resized by share_width
    QScrollBar *bar_ = nullptr;
    RowModel *model_ = nullptr;
    bool program_ = false;
    bool quiet_ = false;     // changing the selection from the program: no event
    int thumb_ = 0;
    int row_height_ = 16;
    int wheel_ = 0;
    std::span<const MenuItem> menu_items_;
    QPointer<QMenu> menu_;
};

} // namespace nx::ui::detail
