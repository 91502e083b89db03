#include "window_impl.h"

#include "nxui/dialogs.h"
#include "nxui/field_text.h"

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
#include <QTreeView>

#include <algorithm>

namespace nx::ui::detail {

namespace {

WindowImpl *g_frame = nullptr;
bool g_closing_down = false;
int g_busy = 0;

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

// Menu shortcuts of the frame win over the editing keys of the focused field (Ctrl+C is a menu
// item here, not "copy"), and the status line follows the focused control.
class ScreenGuard : public QObject {
public:
    static void install() {
        static ScreenGuard *guard = nullptr;
        if (guard || !qApp) return;
        guard = new ScreenGuard(qApp);
        qApp->installEventFilter(guard);
        QObject::connect(qApp, &QApplication::focusChanged, guard, [](QWidget *, QWidget *now) {
            if (!g_frame || !now) return;
            auto *bar = static_cast<QMainWindow *>(g_frame->top())->statusBar();
            for (WindowImpl *w : open_windows())
                if (ControlState *c = w->find_widget(now)) {
                    if (c->desc.message.empty()) bar->clearMessage();
                    else bar->showMessage(QString::fromUtf8(c->desc.message.data(), static_cast<int>(c->desc.message.size())));
                    return;
                }
        });
    }

protected:
    using QObject::QObject;
    bool eventFilter(QObject *o, QEvent *e) override {
        if (e->type() == QEvent::ShortcutOverride && g_frame && g_frame->top() && g_frame->usable()) {
            auto *k = static_cast<QKeyEvent *>(e);
            QWidget *w = qobject_cast<QWidget *>(o);
            if (w && w->window() == g_frame->top()) {
                QKeySequence seq(k->keyCombination());
                for (auto &[id, a] : g_frame->menu_actions())
                    if (!a->shortcut().isEmpty() && a->shortcut().matches(seq) == QKeySequence::ExactMatch) {
                        e->ignore();
                        return true;
                    }
            }
        }
        return QObject::eventFilter(o, e);
    }
};

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

QString strip_mnemonic(std::string_view s) {
    QString t = qs(s);
    t.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    return t;
}

// Raises and activates a top-level window (the offscreen platform cannot raise; it only activates).
void bring_to_front(QWidget *w) {
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) w->raise();
    w->activateWindow();
}

bool focusable(ControlKind k) { return k == ControlKind::Entry || k == ControlKind::TextBox || k == ControlKind::List || k == ControlKind::Button; }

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

int key_code(const QKeyEvent *k) {
    int key = k->key();
    int base = 0;
    if (key >= Qt::Key_A && key <= Qt::Key_Z) base = 'A' + (key - Qt::Key_A);
    else if (key >= Qt::Key_0 && key <= Qt::Key_9) base = '0' + (key - Qt::Key_0);
    else if (key >= Qt::Key_F1 && key <= Qt::Key_F24) base = keys::F1 + (key - Qt::Key_F1);
    else {
        static const std::pair<int, int> kMap[] = {
            {Qt::Key_Return, keys::Enter}, {Qt::Key_Enter, keys::Enter}, {Qt::Key_Escape, keys::Escape},
            {Qt::Key_Tab, keys::Tab}, {Qt::Key_Backtab, keys::Tab}, {Qt::Key_Backspace, keys::Backspace},
            {Qt::Key_Space, keys::Space}, {Qt::Key_PageUp, keys::PageUp}, {Qt::Key_PageDown, keys::PageDown},
            {Qt::Key_End, keys::End}, {Qt::Key_Home, keys::Home}, {Qt::Key_Left, keys::Left}, {Qt::Key_Up, keys::Up},
            {Qt::Key_Right, keys::Right}, {Qt::Key_Down, keys::Down}, {Qt::Key_Insert, keys::Insert},
            {Qt::Key_Delete, keys::Delete}};
        for (auto [q, c] : kMap)
            if (q == key) base = c;
        if (base == 0 && !k->text().isEmpty()) base = k->text().at(0).unicode();
    }
    auto m = k->modifiers();
    if ((m & Qt::ShiftModifier) || key == Qt::Key_Backtab) base += keys::Shift;
    if (m & Qt::ControlModifier) base += keys::Ctrl;
    if (m & Qt::AltModifier) base += keys::Alt;
    return base;
}

WindowImpl::WindowImpl(const WindowDesc &d, Window *h) : label(d.label), caption(d.caption), handle(h), kind_(d.kind) {
    ScreenGuard::install();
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
    centred_ = d.centred;
    design_pos_ = QPoint(d.x, d.y);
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
            connect(sub_, &QMdiSubWindow::windowStateChanged, this, [this](Qt::WindowStates, Qt::WindowStates now) {
                activated(now & Qt::WindowActive);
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
    timer.setParent(nullptr);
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

void WindowImpl::build_menu(QWidget *owner_widget, const WindowDesc &d) {
    auto *mw = static_cast<QMainWindow *>(owner_widget);
    std::vector<QMenu *> stack; // the open menu at every depth
    for (const MenuItem &m : d.menu) {
        size_t depth = static_cast<size_t>(std::max(0, m.depth));
        if (stack.size() > depth) stack.resize(depth);
        QMenu *parent = depth == 0 || stack.empty() ? nullptr : stack.back();
        if (m.kind == MenuKind::Menu) {
            QMenu *menu = parent ? parent->addMenu(qs(m.text)) : mw->menuBar()->addMenu(qs(m.text));
            menu->menuAction()->setStatusTip(qs(m.message));
            if (m.id) actions_[m.id] = menu->menuAction();
            stack.resize(depth);
            stack.push_back(menu);
            continue;
        }
        if (!parent) continue;
        if (m.kind == MenuKind::Separator) { parent->addSeparator(); continue; }
        QAction *a = parent->addAction(qs(m.text));
        a->setStatusTip(qs(m.message));
        if (!m.shortcut.empty()) {
            a->setShortcut(QKeySequence(qs(m.shortcut)));
            a->setShortcutContext(Qt::WindowShortcut);
        }
        int id = m.id;
        StdAction act = m.action;
        connect(a, &QAction::triggered, this, [this, id, act] {
            if (act != StdAction::None) standard_action(act);
            else push({Event::Accepted, id});
        });
        if (id) actions_[id] = a;
    }
}

void WindowImpl::build_controls(const WindowDesc &d) {
    int own = 0;
    QFontMetrics fm(canvas_->font());
    for (const Control &c : d.controls) {
        ControlState s;
        s.desc = c;
        s.id = c.id != 0 ? c.id : --own;
        s.picture = Picture::parse(c.picture);
        s.hidden = c.flags & kHidden;
        QWidget *w = nullptr;
        QString text = qs(c.text);
        switch (c.kind) {
        case ControlKind::Prompt: {
            auto *l = new QLabel(text, canvas_);
            l->setTextFormat(Qt::PlainText);
            w = l;
            break;
        }
        case ControlKind::Text: {
            auto *l = new QLabel(canvas_);
            l->setTextFormat(Qt::PlainText);
            l->setAlignment((c.flags & kCentred ? Qt::AlignHCenter : c.flags & kRight ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
            if (!c.bind.bound()) l->setText(text);
            w = l;
            break;
        }
        case ControlKind::Entry: {
            auto *e = new QLineEdit(canvas_);
            if (s.picture.max_length() > 0) e->setMaxLength(s.picture.max_length());
            if (s.picture.kind == Picture::Kind::Number) e->setAlignment(Qt::AlignRight);
            e->setReadOnly(c.flags & kReadOnly);
            w = e;
            break;
        }
        case ControlKind::Button: {
            auto *b = new QPushButton(text, canvas_);
            b->setAutoDefault(false);
            b->setDefault(c.flags & kDefault);
            w = b;
            break;
        }
        case ControlKind::Box: {
            auto *f = new QFrame(canvas_);
            f->setAutoFillBackground(true);
            QPalette p = f->palette();
            QColor col = c.colour == kDefaultColour ? p.color(QPalette::Highlight)
                                                    : QColor::fromRgb(static_cast<QRgb>(c.colour & 0xFFFFFF));
            p.setColor(QPalette::Window, col);
            f->setPalette(p);
            w = f;
            break;
        }
        case ControlKind::List: {
            auto *l = new ListControl(c.text, c.rows, c.flags & kProgramScroll, du.x, canvas_);
            s.list = l;
            w = l;
            l->view()->installEventFilter(this);
            break;
        }
        case ControlKind::TextBox: {
            auto *t = new QPlainTextEdit(canvas_);
            t->setReadOnly(c.flags & kReadOnly);
            t->setTabChangesFocus(true);
            w = t;
            break;
        }
        }
        s.widget = w;
        w->setProperty("nxui_id", s.id);
        w->installEventFilter(this);
        // Geometry in dialog units; a missing size is the control's natural one.
        QSize natural = w->sizeHint();
        int pw = c.w > 0 ? du.px_x(c.w) : 0;
        int ph = c.h > 0 ? du.px_y(c.h) : 0;
        if (pw == 0) {
            if ((c.kind == ControlKind::Entry || c.kind == ControlKind::Text) && s.picture.width > 0)
                pw = fm.averageCharWidth() * s.picture.width + (c.kind == ControlKind::Entry ? 10 : 2);
            else
                pw = natural.width();
        }
        if (ph == 0) ph = c.kind == ControlKind::Entry ? std::max(natural.height(), du.px_y(12)) : natural.height();
        w->setGeometry(du.px_x(c.x), du.px_y(c.y), pw, ph);
        s.width_du = c.w > 0 ? c.w : du.du_x(pw);
        if (c.flags & kDisabled) w->setEnabled(false);
        controls.push_back(std::move(s));
    }
    // Prompts lend their access letter to the control that follows them.
    for (size_t i = 0; i < controls.size(); ++i) {
        if (controls[i].desc.kind != ControlKind::Prompt) continue;
        auto *l = static_cast<QLabel *>(controls[i].widget.data());
        QWidget *buddy = nullptr;
        for (size_t j = i + 1; j < controls.size() && !buddy; ++j)
            if (focusable(controls[j].desc.kind) && controls[j].desc.kind != ControlKind::Button) buddy = controls[j].widget;
            else if (controls[j].desc.kind == ControlKind::Prompt) break;
        if (buddy) l->setBuddy(buddy);
        else l->setText(strip_mnemonic(controls[i].desc.text));
    }
    QWidget *prev = nullptr;
    for (auto &s : controls) {
        if (!focusable(s.desc.kind)) continue;
        if (prev) QWidget::setTabOrder(prev, s.widget);
        prev = s.widget;
    }
    // Signals become events of this window.
    for (auto &s : controls) {
        int id = s.id;
        switch (s.desc.kind) {
        case ControlKind::Button:
            connect(static_cast<QPushButton *>(s.widget.data()), &QPushButton::clicked, this,
                    [this, id] { push({Event::Accepted, id}); });
            break;
        case ControlKind::Entry: {
            auto *e = static_cast<QLineEdit *>(s.widget.data());
            connect(e, &QLineEdit::textEdited, this, [this, id](const QString &) {
                if (ControlState *c = find(id)) { store(*c); c->dirty = true; }
            });
            connect(e, &QLineEdit::returnPressed, this, [this, id] {
                if (ControlState *c = find(id); c && c->dirty) { c->dirty = false; push({Event::Accepted, id}); }
                if (int b = default_button()) push({Event::Accepted, b});
            });
            connect(e, &QLineEdit::editingFinished, this, [this, id] {
                if (ControlState *c = find(id); c && c->dirty) { c->dirty = false; push({Event::Accepted, id}); }
            });
            break;
        }
        case ControlKind::TextBox: {
            auto *t = static_cast<QPlainTextEdit *>(s.widget.data());
            connect(t, &QPlainTextEdit::textChanged, this, [this, id] {
                if (ControlState *c = find(id)) { store(*c); c->dirty = true; }
            });
            break;
        }
        case ControlKind::List:
            s.list->on_event = [this, id](Event e, int pos) {
                EventRecord r{e, id};
                r.position = pos;
                push(r);
            };
            s.list->on_key = [this, id](int code, const QString &text) {
                ControlState *c = find(id);
                if (!c || std::find(c->keys.begin(), c->keys.end(), code) == c->keys.end()) return false;
                EventRecord r{Event::Key, id};
                r.key = code;
                r.chr = text.toStdString();
                push(r);
                return true;
            };
            break;
        default: break;
        }
    }
    for (auto &s : controls) display(s);
    for (auto &s : controls) if (s.hidden) s.widget->hide();
}

void WindowImpl::place(const WindowDesc &d) {
    QSize client(du.px_x(d.w), du.px_y(d.h));
    design_ = client;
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
    QPoint p = centred_ ? over.center() - QPoint(client.width() / 2, client.height() / 2)
                        : over.topLeft() + QPoint(du.px_x(d.x), du.px_y(d.y));
    top_->move(p);
}

// A window that grows gives the room to its lists; what lies below a list moves down with it.
void WindowImpl::relayout() {
    if (!canvas_ || design_.isEmpty()) return;
    int dw = canvas_->width() - design_.width(), dh = canvas_->height() - design_.height();
    for (auto &s : controls) {
        if (!s.list || !s.widget) continue;
        const Control &c = s.desc;
        int bottom = c.y + c.h;
        int w = (c.w > 0 ? du.px_x(c.w) : s.widget->sizeHint().width()) + dw;
        int h = (c.h > 0 ? du.px_y(c.h) : s.widget->sizeHint().height()) + dh;
        s.widget->setGeometry(du.px_x(c.x), du.px_y(c.y), std::max(w, 40), std::max(h, 30));
        for (auto &o : controls) {
            if (&o == &s || !o.widget || o.desc.y < bottom) continue;
            o.widget->move(du.px_x(o.desc.x), du.px_y(o.desc.y) + std::max(dh, -du.px_y(c.h) + 30));
        }
    }
}

void WindowImpl::show_now() {
    if (shown_ || !top_) return;
    shown_ = true;
    top_->show();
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
        canvas_->setEnabled(on);
    }
    if (on && shown_ && top_) {
        if (sub_ && g_frame && g_frame->workspace()) g_frame->workspace()->setActiveSubWindow(sub_);
        else bring_to_front(top_);
    }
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
    if (e.event == Event::Timer && std::any_of(queue_.begin(), queue_.end(), [](const EventRecord &r) { return r.event == Event::Timer; }))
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
    QSize s = inner->sizeHint().expandedTo(inner->minimumSizeHint());
    design_ = QSize();
    canvas_->setMinimumSize(s);
    canvas_->resize(s);
    QRect over = g_frame && g_frame != this && g_frame->top() ? g_frame->top()->geometry()
                 : QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                    : QRect(0, 0, 1024, 768);
    if (top_ == canvas_) top_->move(over.center() - QPoint(s.width() / 2, s.height() / 2));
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
    if (owner) {
        std::erase(owner->windows, this);
        if (!owner->windows.empty()) owner->windows.back()->set_usable(true);
        Scheduler::get().wake(owner); // in case it waits on this window and another closed it
    }
    closing_ = true;
    if (top_) {
        if (auto *f = dynamic_cast<FrameWindow *>(top_.data())) f->let_close = true;
        top_->hide();
        top_->deleteLater();
    }
    std::erase(open_windows(), this);
    if (g_frame == this) { g_frame = nullptr; g_closing_down = false; }
    check_closing_down();
}

int WindowImpl::default_button() const {
    for (auto &c : controls)
        if (c.desc.kind == ControlKind::Button && (c.desc.flags & kDefault) && c.widget && c.widget->isEnabled() && !c.hidden)
            return c.id;
    return 0;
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

void WindowImpl::display(ControlState &c) {
    if (!c.widget) return;
    switch (c.desc.kind) {
    case ControlKind::Entry:
        if (c.desc.bind.bound()) {
            std::string v = c.desc.bind.read();
            if (c.picture.kind == Picture::Kind::Number) {
                v = c.picture.format(v);
                v.erase(0, v.find_first_not_of(' ') == std::string::npos ? v.size() : v.find_first_not_of(' '));
            }
            static_cast<QLineEdit *>(c.widget.data())->setText(QString::fromStdString(v));
            c.dirty = false;
        }
        break;
    case ControlKind::Text:
        if (c.desc.bind.bound())
            static_cast<QLabel *>(c.widget.data())->setText(QString::fromStdString(c.picture.format(c.desc.bind.read())));
        break;
    case ControlKind::TextBox:
        if (c.desc.bind.bound()) {
            auto *t = static_cast<QPlainTextEdit *>(c.widget.data());
            QSignalBlocker block(t);
            t->setPlainText(QString::fromStdString(c.desc.bind.read()));
            c.dirty = false;
        }
        break;
    case ControlKind::List:
        c.list->refresh(true);
        break;
    default: break;
    }
}

void WindowImpl::store(ControlState &c) {
    if (!c.widget || !c.desc.bind.bound()) return;
    if (c.desc.kind == ControlKind::Entry)
        c.desc.bind.write(c.picture.deformat(static_cast<QLineEdit *>(c.widget.data())->text().toStdString()));
    else if (c.desc.kind == ControlKind::TextBox)
        c.desc.bind.write(static_cast<QPlainTextEdit *>(c.widget.data())->toPlainText().toStdString());
}

void WindowImpl::refresh_lists() {
    for (auto &c : controls) if (c.list) c.list->refresh();
}

bool WindowImpl::handle_key(ControlState *c, QKeyEvent *k) {
    int code = key_code(k);
    QString text = k->text();
    auto registered = [code](const std::vector<int> &keys) { return std::find(keys.begin(), keys.end(), code) != keys.end(); };
    ControlState *win_keys = find(0);
    if ((c && registered(c->keys)) || (win_keys && registered(win_keys->keys))) {
        EventRecord r{Event::Key, c ? c->id : 0};
        r.key = code;
        r.chr = text.toStdString();
        push(r);
        return true;
    }
    int base = code & 0xFF;
    bool plain = (code & (keys::Ctrl | keys::Alt)) == 0;
    if (c && c->list) {
        static const int kNav[] = {keys::Up, keys::Down, keys::PageUp, keys::PageDown, keys::Home, keys::End};
        if (c->list->program_driven() && std::find(std::begin(kNav), std::end(kNav), base) != std::end(kNav)) return false;
        if (plain && !text.isEmpty() && text.at(0).isPrint() && base != keys::Enter && base != keys::Escape) {
            EventRecord r{Event::Key, c->id};
            r.key = code;
            r.chr = text.toStdString();
            push(r);
            return true;
        }
    }
    if (base == keys::Enter && (code & keys::Alt) == 0) {
        if (c && c->desc.kind == ControlKind::TextBox) return false;
        if (c && c->desc.kind == ControlKind::Entry) return false; // returnPressed presses the default button
        if (c && c->desc.kind == ControlKind::Button) { static_cast<QPushButton *>(c->widget.data())->click(); return true; }
        if (int b = default_button()) { push({Event::Accepted, b}); return true; }
        return false;
    }
    if (code == keys::Escape || code == keys::AltF4) { ask_close(); return true; }
    return false;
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
        ControlState *c = find_widget(w);
        if (!c && w != canvas_) break;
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
    case QEvent::Resize:
        if (o == canvas_) relayout();
        break;
    case QEvent::WindowActivate:
        if (o == top_ && !sub_) activated(true);
        break;
    case QEvent::WindowDeactivate:
        if (o == top_ && !sub_) activated(false);
        break;
    default: break;
    }
    return QObject::eventFilter(o, e);
}

} // namespace nx::ui::detail

// ---- the public handle ----------------------------------------------------------------------

namespace nx::ui {

using detail::ControlState;
using detail::WindowImpl;

const char *event_name(Event e) {
    static const char *const kNames[] = {"None", "OpenWindow", "GainFocus", "CloseWindow", "Accepted", "NewSelection",
                                         "ScrollUp", "ScrollDown", "PageUp", "PageDown", "ScrollTop", "ScrollBottom",
                                         "ScrollDrag", "Key", "Completed", "Timer"};
    return kNames[static_cast<int>(e)];
}

Window::Window(const WindowDesc &desc) : impl_(std::make_unique<WindowImpl>(desc, this)) {}
Window::~Window() = default;

bool Window::accept() { return impl_->accept(); }
Event Window::event() const { return impl_->current.event; }
int Window::control() const { return impl_->current.control; }
int Window::key_code() const { return impl_->current.key; }
std::string Window::key_char() const { return impl_->current.chr; }
int Window::position() const { return impl_->current.position; }
bool Window::in_accept_all() const { return impl_->current.pass; }
void Window::keep_open() { impl_->refused = true; }
void Window::post(Event e, int control) { impl_->push({e, control}); }
void Window::accept_all() { impl_->pass_active = true; impl_->pass_next = 0; }
void Window::close() { impl_->close_now(); }

void Window::set_timer(int cs) {
    if (cs <= 0) impl_->timer.stop();
    else impl_->timer.start(cs * 10);
}

int Window::focus() const { return impl_->focus_id(); }

void Window::select(int id) {
    impl_->pass_active = false;
    if (ControlState *c = impl_->find(id); c && c->widget) c->widget->setFocus();
}

void Window::display(int id) {
    for (auto &c : impl_->controls) if (id == 0 || c.id == id) impl_->display(c);
}

void Window::update(int id) {
    for (auto &c : impl_->controls) if (id == 0 || c.id == id) impl_->store(c);
}

void Window::register_key(int id, int code) {
    ControlState *c = impl_->find(id);
    if (!c && id == 0) {
        // window-wide keys live on a control of their own that has no widget
        ControlState s;
        s.id = 0;
        impl_->controls.push_back(s);
        c = &impl_->controls.back();
    }
    if (c) c->keys.push_back(code);
}

std::string Window::text(int id) const {
    const ControlState *c = impl_->find(id);
    if (!c || !c->widget) return {};
    QWidget *w = c->widget;
    switch (c->desc.kind) {
    case ControlKind::Prompt:
    case ControlKind::Text: return static_cast<QLabel *>(w)->text().toStdString();
    case ControlKind::Button: return static_cast<QPushButton *>(w)->text().toStdString();
    case ControlKind::Entry: return static_cast<QLineEdit *>(w)->text().toStdString();
    case ControlKind::TextBox: return static_cast<QPlainTextEdit *>(w)->toPlainText().toStdString();
    default: return {};
    }
}

void Window::set_text(int id, std::string_view text) {
    ControlState *c = impl_->find(id);
    if (!c || !c->widget) return;
    QString t = QString::fromUtf8(text.data(), static_cast<int>(text.size()));
    QWidget *w = c->widget;
    switch (c->desc.kind) {
    case ControlKind::Prompt:
    case ControlKind::Text: static_cast<QLabel *>(w)->setText(t); break;
    case ControlKind::Button: static_cast<QPushButton *>(w)->setText(t); break;
    case ControlKind::Entry: static_cast<QLineEdit *>(w)->setText(t); impl_->store(*c); break;
    case ControlKind::TextBox: {
        QSignalBlocker block(w);
        static_cast<QPlainTextEdit *>(w)->setPlainText(t);
        impl_->store(*c);
        break;
    }
    default: break;
    }
}

bool Window::enabled(int id) const {
    const ControlState *c = impl_->find(id);
    return c && c->widget && c->widget->isEnabledTo(impl_->canvas() ? impl_->canvas() : c->widget->window());
}

void Window::set_enabled(int id, bool on) {
    if (ControlState *c = impl_->find(id); c && c->widget) c->widget->setEnabled(on);
    else if (QAction *a = impl_->menu_action(id)) a->setEnabled(on);
}

bool Window::hidden(int id) const {
    const ControlState *c = impl_->find(id);
    return !c || c->hidden;
}

void Window::set_hidden(int id, bool on) {
    if (ControlState *c = impl_->find(id); c && c->widget) {
        c->hidden = on;
        c->widget->setVisible(!on);
    }
}

int Window::width(int id) const {
    const ControlState *c = impl_->find(id);
    return c ? c->width_du : 0;
}

void Window::set_width(int id, int du) {
    if (ControlState *c = impl_->find(id); c && c->widget) {
        c->width_du = std::max(0, du);
        c->widget->resize(impl_->du.px_x(c->width_du), c->widget->height());
    }
}

int Window::thumb(int id) const {
    const ControlState *c = impl_->find(id);
    return c && c->list ? c->list->thumb() : 0;
}

void Window::set_thumb(int id, int value) {
    if (ControlState *c = impl_->find(id); c && c->list) c->list->set_thumb(value);
}

int Window::current_row(int id) const {
    const ControlState *c = impl_->find(id);
    return c && c->list ? c->list->current_row() : 0;
}

void Window::set_current_row(int id, int row) {
    if (ControlState *c = impl_->find(id); c && c->list) c->list->set_current_row(row);
}

int Window::page_size(int id) const {
    const ControlState *c = impl_->find(id);
    return c && c->list ? c->list->page_size() : 0;
}

std::string Window::caption() const { return impl_->top() ? impl_->top()->windowTitle().toStdString() : impl_->caption; }

void Window::set_caption(std::string_view text) {
    impl_->caption = std::string(text);
    if (impl_->top()) impl_->top()->setWindowTitle(QString::fromStdString(impl_->caption));
}

std::string Window::label() const { return impl_->label; }
QWidget *Window::widget() const { return impl_->top(); }

void busy(bool on) {
    if (on) {
        if (detail::g_busy++ == 0) QApplication::setOverrideCursor(Qt::WaitCursor);
    } else if (detail::g_busy > 0 && --detail::g_busy == 0) {
        QApplication::restoreOverrideCursor();
    }
}

Window *frame() { return detail::g_frame ? detail::g_frame->handle : nullptr; }

} // namespace nx::ui
