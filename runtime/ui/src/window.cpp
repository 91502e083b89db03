// Windows: building them from descriptions, their place on the screen, their event queue and
// accept(), and closing them (the frame last). Controls are in controls.cpp, the menu bar and the
// status line in menu_bar.cpp, keys in window_keys.cpp, the public handle in window_handle.cpp.
#include "window_impl.h"
#include "window_memory.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QTreeView>

#include <algorithm>

namespace nx::ui::detail {

namespace {

WindowImpl *g_frame = nullptr;
bool g_closing_down = false;

// The frame forwards its close command to the runtime, which asks every other window first.
class FrameWindow : public QMainWindow {
public:
    WindowImpl *impl = nullptr;
    bool let_close = false;

protected:
    void closeEvent(QCloseEvent *e) override {
        if (let_close || !impl) { e->accept(); return; }
        e->ignore();
        impl->ask_close();
    }
};

// A widget's rectangle in screen coordinates (a child window's too).
QRect on_screen(const QWidget *w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

// The rectangle a new top-level window is placed over: the window of its thread that opened it,
// else the frame, else the screen.
QRect owner_rect(const WindowImpl *self) {
    if (const Thread *t = self->owner; t && t->windows.size() > 1 && t->windows.back() == self)
        if (const WindowImpl *opener = t->windows[t->windows.size() - 2]; opener->top() && opener->top()->isVisible())
            return on_screen(opener->top());
    if (WindowImpl *f = frame_impl(); f && f != self && f->top()) return f->top()->frameGeometry();
    QScreen *s = QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
}

// Where a window of this size goes, moved inside the screen it would appear on.
QPoint fit_on_screen(QPoint p, QSize size) {
    QScreen *s = QGuiApplication::screenAt(p + QPoint(size.width() / 2, size.height() / 2));
    if (!s) s = QGuiApplication::primaryScreen();
    if (!s) return p;
    const QRect a = s->availableGeometry();
    return QPoint(std::max(a.left(), std::min(p.x(), a.right() + 1 - size.width())),
                  std::max(a.top(), std::min(p.y(), a.bottom() + 1 - size.height())));
}

} // namespace

std::vector<WindowImpl *> &open_windows() {
    static std::vector<WindowImpl *> list;
    return list;
}

WindowImpl *frame_impl() { return g_frame; }
bool closing_down() { return g_closing_down; }
void abandon_closing_down() { g_closing_down = false; }

void check_closing_down() {
    if (!g_closing_down || !g_frame) return;
    auto &all = open_windows();
    bool others = std::any_of(all.begin(), all.end(), [](WindowImpl *w) { return w != g_frame && !w->closed(); });
    if (!others) {
        g_closing_down = false;
        g_frame->push({Event::CloseWindow});
    }
}

WindowImpl::WindowImpl(const WindowDesc &d, Window *h) : label(d.label), caption(d.caption), handle(h), kind_(d.kind) {
    install_screen_guard();
    owner = Scheduler::get().current();
    if (owner) {
        if (!owner->windows.empty()) owner->windows.back()->set_usable(false);
        owner->windows.push_back(this);
    }
    QFont font = QApplication::font();
    if (!d.font.empty()) {
        font = QFont(qs(d.font));
        if (d.font_points > 0) font.setPointSize(d.font_points);
        font.setBold(d.font_bold);
    }
    du = DialogUnits::of(font);
    design_width_du_ = d.w;
    remember_ = d.remember;
    centred_ = d.centred;
    if (kind_ == WindowKind::Frame) {
        build_frame(d);
    } else {
        canvas_ = new QWidget;
        canvas_->setFont(font);
        canvas_->installEventFilter(this);
        WindowImpl *fr = g_frame && !g_frame->closed() ? g_frame : nullptr;
        if (kind_ == WindowKind::Child && fr && fr->workspace()) {
            sub_ = new QMdiSubWindow;
            sub_->setWidget(canvas_);
            sub_->setAttribute(Qt::WA_DeleteOnClose, false);
            fr->workspace()->addSubWindow(sub_);
            sub_->installEventFilter(this);
            connect(sub_, &QMdiSubWindow::windowStateChanged, this, [this](Qt::WindowStates, Qt::WindowStates) {
                follow_activation();
            });
            top_ = sub_;
        } else {
            if (fr) canvas_->setParent(fr->top(), Qt::Window);
            else canvas_->setWindowFlags(Qt::Window);
            top_ = canvas_;
        }
        top_->setWindowTitle(qs(d.caption));
        build_controls(d);
    }
    place(d);
    if (remember_) recall_geometry();
    connect(&timer, &QTimer::timeout, this, [this] { push({Event::Timer}); });
    open_windows().push_back(this);
    push({Event::OpenWindow});
}

WindowImpl::~WindowImpl() {
    close_now();
    std::erase(open_windows(), this);
}

void WindowImpl::build_frame(const WindowDesc &d) {
    auto *f = new FrameWindow;
    f->impl = this;
    f->setWindowTitle(qs(d.caption));
    mdi_ = new QMdiArea(f);
    mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    f->setCentralWidget(mdi_);
    f->statusBar()->showMessage(QString());
    top_ = f;
    f->installEventFilter(this);
    build_menu(f, d);
    g_frame = this;
}

// The client width that shows the caption whole: an MDI child's title bar is the style's, a
// window of its own gets the window manager's, whose icon, buttons and margins are allowed for.
int button_padding(const QWidget *b) {
    const QStyle *st = b->style();
    return 2 * (st->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b) + st->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b));
}

QFont title_font(bool mdi_child) {
    QFont font = mdi_child ? QApplication::font("QMdiSubWindowTitleBar") : QApplication::font();
    font.setBold(true);
    return font;
}

int mdi_title_room(QWidget *sub, const QString &title, int width) {
    QStyleOptionTitleBar o;
    o.initFrom(sub);
    o.text = title;
    o.titleBarFlags = sub->windowFlags();
    o.titleBarState = sub->windowState();
    o.subControls = QStyle::SC_All;
    o.rect = QRect(0, 0, width, sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, &o, sub));
    return sub->style()->subControlRect(QStyle::CC_TitleBar, &o, QStyle::SC_TitleBarLabel, sub).width();
}

int WindowImpl::caption_width() const {
    if (!top_ || !canvas_ || kind_ == WindowKind::Frame) return 0;
    const QString title = top_->windowTitle();
    if (title.isEmpty()) return 0;
    const QFontMetrics fm(title_font(sub_));
    const int text = fm.horizontalAdvance(title);
    if (!sub_) return text + title_bar_room(fm);
    constexpr int kProbe = 1000;
    const int frame = 2 * sub_->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, sub_);
    return text + (kProbe - mdi_title_room(sub_, title, kProbe)) + fm.averageCharWidth() - frame;
}

void WindowImpl::fit_caption() {
    if (!canvas_) return;
    const int need = caption_width();
    if (need <= canvas_->minimumWidth()) return;
    const int grown = need - canvas_->width();
    canvas_->setMinimumWidth(need);
    if (canvas_->maximumWidth() < need) canvas_->setMaximumWidth(need);
    if (grown <= 0) return;
    canvas_->resize(need, canvas_->height());
    if (sub_) {
        sub_->resize(sub_->width() + grown, sub_->height());
    } else if (centred_ && shown_) {
        top_->move(top_->x() - grown / 2, top_->y());
    }
}

void WindowImpl::place(const WindowDesc &d) {
    QSize client(std::max(du.px_x(d.w), caption_width()), du.px_y(d.h));
    design_ = QSize(du.px_x(d.w), du.px_y(d.h));
    if (kind_ == WindowKind::Frame) {
        auto *f = static_cast<QMainWindow *>(top_.data());
        f->resize(client.width(), client.height() + f->menuBar()->sizeHint().height() + f->statusBar()->sizeHint().height());
        f->move(du.px_x(d.x), du.px_y(d.y));
        return;
    }
    canvas_->resize(client);
    canvas_->setMinimumSize(client); // the design size is the least a window shows
    if (!d.resizable) canvas_->setFixedSize(client);
    if (sub_) {
        sub_->adjustSize();
        QSize area = mdi_ ? mdi_->viewport()->size() : g_frame->workspace()->viewport()->size();
        QPoint p = centred_ ? QPoint(std::max(0, (area.width() - sub_->width()) / 2), std::max(0, (area.height() - sub_->height()) / 2))
                            : QPoint(du.px_x(d.x), du.px_y(d.y));
        sub_->move(p);
        return;
    }
    QRect over = g_frame && g_frame != this && g_frame->top() ? g_frame->top()->geometry()
                 : QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                    : QRect(0, 0, 1024, 768);
    QPoint p = centred_ ? owner_rect(this).center() - QPoint(client.width() / 2, client.height() / 2)
                        : over.topLeft() + QPoint(du.px_x(d.x), du.px_y(d.y));
    top_->move(fit_on_screen(p, client));
}

// A window that grows gives the room to its lists; what lies below a list moves down with it.
void WindowImpl::relayout() {
    if (!canvas_ || design_.isEmpty()) return;
    // Never below zero: the design size is the window's minimum.
    int dw = std::max(0, canvas_->width() - design_.width()), dh = std::max(0, canvas_->height() - design_.height());
    for (auto &s : controls) {
        if (!s.list || !s.widget) continue;
        const Control &c = s.desc;
        int bottom = c.y + c.h;
        int w = (c.w > 0 ? du.px_x(c.w) : s.widget->sizeHint().width()) + dw;
        int h = (c.h > 0 ? du.px_y(c.h) : s.widget->sizeHint().height()) + dh;
        s.widget->setGeometry(du.px_x(c.x), du.px_y(c.y), std::max(w, 40), std::max(h, 30));
        for (auto &o : controls) {
            if (&o == &s || !o.widget || o.desc.y < bottom) continue;
            o.widget->move(du.px_x(o.desc.x), du.px_y(o.desc.y) + dh);
        }
    }
}

// The place it was left in, when that is still on the screen (or in the frame's workspace).
void WindowImpl::recall_geometry() {
    const std::optional<Remembered> r = recall(label);
    if (!r || !top_) return;
    QRect g = r->geometry;
    const QRect room = sub_ ? QRect(QPoint(0, 0), sub_->mdiArea() ? sub_->mdiArea()->viewport()->size() : QSize())
                            : QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                               : QRect();
    if (!room.isEmpty()) {
        g.setSize(g.size().boundedTo(room.size()));
        if (!room.intersects(g)) g.moveTopLeft(top_->geometry().topLeft());
    }
    top_->setGeometry(g);
    for (auto &c : controls) {
        auto it = r->columns.find(c.id);
        if (c.list && it != r->columns.end()) c.list->set_column_widths(it->second);
    }
    maximize_ = r->maximized;
}

void WindowImpl::keep_geometry() {
    if (!top_ || !shown_) return;
    Remembered r;
    r.maximized = top_->isMaximized();
    // A window of its own knows the geometry it returns to; an MDI child's is followed here.
    r.geometry = sub_ ? (r.maximized && !normal_.isEmpty() ? normal_ : sub_->geometry()) : top_->normalGeometry();
    for (auto &c : controls)
        if (c.list) r.columns[c.id] = c.list->column_widths();
    keep(label, r);
}

void WindowImpl::show_now() {
    if (shown_ || !top_) return;
    shown_ = true;
    if (maximize_) top_->showMaximized();
    else top_->show();
    if (sub_) {
        sub_->raise();
        if (g_frame && g_frame->workspace()) g_frame->workspace()->setActiveSubWindow(sub_);
    } else {
        bring_to_front(top_);
    }
    // The first control that takes the focus gets it.
    for (auto &s : controls)
        if (focusable(s.desc.kind) && s.widget && s.widget->isEnabled() && !s.hidden) { s.widget->setFocus(); break; }
}

void WindowImpl::set_usable(bool on) {
    usable_ = on;
    if (kind_ == WindowKind::Frame) {
        if (top_) static_cast<QMainWindow *>(top_.data())->menuBar()->setEnabled(on);
    } else if (canvas_) {
        // Disabling takes the focus from the control that had it, and a frame whose focus is gone
        // hands it to the first control of its first child window when it is active again: keep
        // the control, and give the focus back to it when the window is usable again.
        if (!on) {
            QWidget *f = top_ ? top_->window()->focusWidget() : nullptr;
            saved_focus_ = f && canvas_->isAncestorOf(f) ? f : nullptr;
        }
        canvas_->setEnabled(on);
        if (on && saved_focus_ && saved_focus_->isEnabled()) saved_focus_->setFocus(Qt::OtherFocusReason);
    }
    if (on && shown_ && top_) come_to_front();
}

void WindowImpl::come_to_front() {
    if (sub_ && g_frame && g_frame->workspace()) {
        g_frame->workspace()->setActiveSubWindow(sub_);
        if (g_frame->top()) bring_to_front(g_frame->top());
    } else if (top_) {
        bring_to_front(top_);
    }
}

// A child window is active while it is the workspace's current window and the frame is the active
// window: it regains the focus when either comes back (another child was chosen, or the frame was
// activated again by the window manager or after a window of its own closed).
void WindowImpl::follow_activation() {
    if (!sub_) return;
    const bool current = sub_->mdiArea() && sub_->mdiArea()->currentSubWindow() == sub_;
    activated(current && g_frame && g_frame->top() && g_frame->top()->isActiveWindow());
}

bool WindowImpl::is_current() const {
    if (closed_ || !top_) return false;
    if (sub_) return sub_->mdiArea() && sub_->mdiArea()->currentSubWindow() == sub_;
    return top_->isActiveWindow();
}

void WindowImpl::activated(bool on) {
    if (on) {
        if (!active_ && was_inactive_ && open_delivered_) push({Event::GainFocus});
        active_ = true;
    } else if (active_) {
        active_ = false;
        if (open_delivered_) was_inactive_ = true;
    }
}

void WindowImpl::ask_close() {
    if (closed_) return;
    if (kind_ == WindowKind::Frame) {
        if (g_closing_down) return;
        auto all = open_windows();
        bool others = false;
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (*it != this && !(*it)->closed()) { others = true; (*it)->push({Event::CloseWindow}); }
        if (others) g_closing_down = true;
        else push({Event::CloseWindow});
        return;
    }
    if (usable_) push({Event::CloseWindow});
}

void WindowImpl::push(EventRecord e) {
    if (closed_) return;
    // Ticks and reactivations do not pile up: one waiting is as good as many.
    if ((e.event == Event::Timer || e.event == Event::GainFocus || e.event == Event::Resized) &&
        std::any_of(queue_.begin(), queue_.end(), [&e](const EventRecord &r) { return r.event == e.event; }))
        return;
    queue_.push_back(std::move(e));
    if (owner) Scheduler::get().wake(owner);
}

bool WindowImpl::next_pass_event() {
    while (pass_next < controls.size()) {
        ControlState &c = controls[pass_next++];
        if (c.desc.kind != ControlKind::Entry && c.desc.kind != ControlKind::TextBox) continue;
        if (c.hidden || !c.widget || !c.widget->isEnabled()) continue;
        store(c);
        c.dirty = false;
        EventRecord r{Event::Accepted, c.id};
        r.pass = true;
        queue_.push_back(r);
        return true;
    }
    pass_active = false;
    queue_.push_back({Event::Completed});
    return true;
}

void WindowImpl::adopt(QWidget *inner) {
    if (!canvas_) return;
    for (auto &c : controls) if (c.widget) c.widget->hide();
    auto *layout = new QVBoxLayout(canvas_);
    layout->setContentsMargins(0, 0, 0, 0);
    inner->setParent(canvas_);
    inner->setWindowFlags(Qt::Widget);
    layout->addWidget(inner);
    inner->show();
    adopted_ = inner;
    refit_on_show_ = true;
    design_ = QSize();
    fit_adopted();
}

// A message box wraps its text for the screen and fixes its size only when it is shown (just
// before the window is mapped): the window takes that size, so it is sized and placed twice.
void WindowImpl::fit_adopted() {
    if (!canvas_ || !adopted_) return;
    QWidget *inner = adopted_;
    QSize s = inner->sizeHint().expandedTo(inner->minimumSizeHint());
    if (inner->minimumSize() == inner->maximumSize()) s = inner->minimumSize();  // a fixed size: its own
    s.setWidth(std::max(s.width(), caption_width()));
    canvas_->setMinimumSize(s);
    canvas_->resize(s);
    // Centred on the window that opened it, and never off the screen (a wide message box centred
    // on a small frame at the screen's edge would lose its left side).
    if (top_ == canvas_) top_->move(fit_on_screen(owner_rect(this).center() - QPoint(s.width() / 2, s.height() / 2), s));
}

bool WindowImpl::accept() {
    Scheduler &s = Scheduler::get();
    if (current.event == Event::CloseWindow) {
        if (!refused) close_now();
        else abandon_closing_down();
    }
    current = {};
    refused = false;
    if (closed_) return false;
    if (!shown_) show_now();
    refresh_lists();
    if (s.current()) s.yield();
    else QCoreApplication::processEvents();
    for (;;) {
        if (closed_) return false;
        if (!queue_.empty()) break;
        if (pass_active && next_pass_event()) continue;
        if (s.current()) s.wait();
        else QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    current = queue_.front();
    queue_.pop_front();
    if (current.event == Event::OpenWindow) open_delivered_ = true;
    return true;
}

void WindowImpl::close_now() {
    if (closed_) return;
    closed_ = true;
    timer.stop();
    pass_active = false;
    queue_.clear();
    // Hidden first, then the window that opened it comes back: the other way round the closing
    // window, still active, would hide after and leave the choice of the next active window to
    // the window manager (another child window, or none).
    const bool was_active = top_ && (sub_ ? active_ : top_->isActiveWindow());
    closing_ = true;
    if (remember_) keep_geometry();
    if (top_) {
        if (auto *f = dynamic_cast<FrameWindow *>(top_.data())) f->let_close = true;
        top_->hide();
        top_->deleteLater();
    }
    if (owner) {
        std::erase(owner->windows, this);
        if (!owner->windows.empty()) owner->windows.back()->set_usable(true);
        Scheduler::get().wake(owner); // in case it waits on this window and another closed it
    }
    // The first window of a thread was opened from the frame: the keyboard goes back there (to the
    // newest window of the frame's thread) rather than to nowhere.
    if (was_active && owner && owner->windows.empty() && !sub_ && g_frame && g_frame != this && g_frame->owner &&
        !g_frame->owner->windows.empty())
        g_frame->owner->windows.back()->come_to_front();
    std::erase(open_windows(), this);
    if (g_frame == this) { g_frame = nullptr; g_closing_down = false; }
    check_closing_down();
}

ControlState *WindowImpl::find(int id) {
    for (auto &c : controls) if (c.id == id) return &c;
    return nullptr;
}
const ControlState *WindowImpl::find(int id) const {
    for (auto &c : controls) if (c.id == id) return &c;
    return nullptr;
}

ControlState *WindowImpl::find_widget(const QWidget *w) {
    for (; w; w = w->parentWidget()) {
        if (w == canvas_) return nullptr;
        for (auto &c : controls) if (c.widget == w) return &c;
    }
    return nullptr;
}

QAction *WindowImpl::menu_action(int id) const {
    auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->second;
}

int WindowImpl::focus_id() const {
    QWidget *f = QApplication::focusWidget();
    auto *self = const_cast<WindowImpl *>(this);
    ControlState *c = self->find_widget(f);
    return c ? c->id : 0;
}

void WindowImpl::refresh_lists() {
    for (auto &c : controls) if (c.list) c.list->refresh();
}

bool WindowImpl::eventFilter(QObject *o, QEvent *e) {
    switch (e->type()) {
    case QEvent::Close:
        if (o == top_ && kind_ != WindowKind::Frame) {
            if (closing_) return false;
            e->ignore();
            ask_close();
            return true;
        }
        break;
    case QEvent::KeyPress: {
        auto *w = qobject_cast<QWidget *>(o);
        if (!w || !usable_) break;
        if (w == top_ && kind_ == WindowKind::Frame) break;
        // A key is handled once, where it first arrives: at the control's own widget (a list's
        // view), or at the window itself when nothing in it has the focus. What a widget leaves
        // unused travels up to its parents, which must not take it a second time.
        ControlState *c = find_widget(w);
        if (c) {
            QWidget *receiver = c->list ? static_cast<QWidget *>(c->list->view()) : c->widget.data();
            if (w != receiver) break;
        } else if (w != canvas_ || (QApplication::focusWidget() && QApplication::focusWidget() != canvas_)) {
            break;
        }
        if (handle_key(c, static_cast<QKeyEvent *>(e))) return true;
        break;
    }
    case QEvent::FocusOut: {
        ControlState *c = find_widget(qobject_cast<QWidget *>(o));
        if (c && c->desc.kind == ControlKind::TextBox && c->dirty && c->widget == o) {
            c->dirty = false;
            push({Event::Accepted, c->id});
        }
        break;
    }
    case QEvent::Show:
        // The adopted widget has had its own show event: a message box has fixed its size.
        if (o == canvas_ && adopted_ && refit_on_show_ && adopted_->minimumSize() == adopted_->maximumSize()) {
            refit_on_show_ = false;
            fit_adopted();
        }
        break;
    case QEvent::Resize:
        if (o == canvas_) {
            relayout();
            // A list that now holds another number of rows: the program refills its page.
            for (auto &c : controls) {
                if (!c.list || !c.list->program_driven()) continue;
                const int rows = c.list->page_size();
                if (rows != c.page_size && c.page_size != 0 && open_delivered_) push({Event::Resized, c.id});
                c.page_size = rows;
            }
        }
        if (o == sub_ && !sub_->isMaximized() && !sub_->isMinimized()) normal_ = sub_->geometry();
        break;
    case QEvent::Move:
        if (o == sub_ && !sub_->isMaximized() && !sub_->isMinimized()) normal_ = sub_->geometry();
        break;
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
        if (o == top_ && !sub_) {
            activated(e->type() == QEvent::WindowActivate);
            if (kind_ == WindowKind::Frame)
                for (WindowImpl *w : open_windows()) w->follow_activation();
        }
        break;
    default: break;
    }
    return QObject::eventFilter(o, e);
}

} // namespace nx::ui::detail
