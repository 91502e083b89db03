// The test and automation interface. It acts on the real widgets, so that a test goes through the
// same signals and key handling as a user.
#include "nxui/automation.h"

#include "list_control.h"
#include "scheduler.h"
#include "window_impl.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMdiSubWindow>
#include <QStyle>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTreeView>
#include <QWindow>

// Lets a synthesised key reach the shortcuts first, as a real key press does.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject *o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                               const QString &text, bool autorep, ushort count);

namespace nx::ui::test {

using detail::ControlState;
using detail::Scheduler;
using detail::WindowImpl;

namespace {

void pump() {
    if (Scheduler::get().current()) Scheduler::get().yield();
    else QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

WindowImpl *impl(std::string_view label) {
    auto &all = detail::open_windows();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (!(*it)->closed() && (*it)->label == label) return *it;
    return nullptr;
}

ControlState *control(std::string_view label, int id) {
    WindowImpl *w = impl(label);
    return w ? w->find(id) : nullptr;
}

QString plain(QString s) { return s.remove(QRegularExpression(QStringLiteral("&(?!&)"))); }

// A key as Qt would deliver it: shortcuts first, then press and release on the widget.
void send_key(QWidget *w, int key_code) {
    int base = key_code & 0xFF;
    Qt::KeyboardModifiers mods;
    if (key_code & keys::Shift) mods |= Qt::ShiftModifier;
    if (key_code & keys::Ctrl) mods |= Qt::ControlModifier;
    if (key_code & keys::Alt) mods |= Qt::AltModifier;
    int qkey = detail::qt_key(base);
    QString text;
    // Letters and digits (whose Qt keys are their codes) and other characters type themselves.
    if (qkey == 0 || qkey == base) {
        if (qkey == 0) qkey = base >= 'a' && base <= 'z' ? base - 'a' + 'A' : base;
        if (!(mods & (Qt::ControlModifier | Qt::AltModifier))) text = QChar(base);
    }
    if (base == keys::Enter) text = "\r";
    if (base == keys::Space) text = " ";
    if (qt_sendShortcutOverrideEvent(w, 0, qkey, mods, text, false, 1)) return;
    QKeyEvent press(QEvent::KeyPress, qkey, mods, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, qkey, mods, text);
    QApplication::sendEvent(w, &release);
}

QWidget *key_target(ControlState *c) {
    if (!c || !c->widget) return nullptr;
    if (c->list) return c->list->view();
    return c->widget;
}

WindowImpl *newest(std::string_view label) { return impl(label); }

} // namespace

bool wait_until(const std::function<bool()> &condition, int timeout_ms) {
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > timeout_ms) return false;
        pump();
    }
    return true;
}

bool settle(int timeout_ms) {
    // Idle twice in a row: nothing ready, and no posted work produced more.
    int quiet = 0;
    QElapsedTimer t;
    t.start();
    while (quiet < 3) {
        if (t.elapsed() > timeout_ms) return false;
        pump();
        quiet = Scheduler::get().idle() ? quiet + 1 : 0;
    }
    return true;
}

std::vector<std::string> windows() {
    std::vector<std::string> out;
    for (WindowImpl *w : detail::open_windows())
        if (!w->closed()) out.push_back(w->label);
    return out;
}

bool is_open(std::string_view label) { return impl(label) != nullptr; }
bool wait_window(std::string_view label, int timeout_ms) { return wait_until([&] { return is_open(label); }, timeout_ms); }
bool wait_closed(std::string_view label, int timeout_ms) { return wait_until([&] { return !is_open(label); }, timeout_ms); }

Window *find(std::string_view label) {
    WindowImpl *w = impl(label);
    return w ? w->handle : nullptr;
}

bool is_usable(std::string_view label) {
    WindowImpl *w = impl(label);
    return w && w->usable();
}

std::string text(std::string_view label, int id) {
    Window *w = find(label);
    return w ? w->text(id) : std::string();
}

void set_text(std::string_view label, int id, std::string_view value) {
    ControlState *c = control(label, id);
    if (!c || !c->widget) return;
    QString t = QString::fromUtf8(value.data(), static_cast<int>(value.size()));
    if (auto *e = qobject_cast<QLineEdit *>(c->widget)) {
        e->setFocus();
        e->selectAll();
        e->insert(t); // emits textEdited, as typing does
    } else if (auto *p = qobject_cast<QPlainTextEdit *>(c->widget)) {
        p->setFocus();
        p->selectAll();
        p->insertPlainText(t);
    }
}

void type(std::string_view label, int id, std::string_view value) {
    ControlState *c = control(label, id);
    QWidget *w = key_target(c);
    if (!w) return;
    w->setFocus();
    for (QChar ch : QString::fromUtf8(value.data(), static_cast<int>(value.size()))) {
        QKeyEvent press(QEvent::KeyPress, ch.isLetter() ? ch.toUpper().unicode() : ch.unicode(), Qt::NoModifier, QString(ch));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, press.key(), Qt::NoModifier, QString(ch));
        QApplication::sendEvent(w, &release);
    }
}

void key(std::string_view label, int id, int key_code) {
    WindowImpl *wi = impl(label);
    if (!wi) return;
    QWidget *w = id == 0 ? (QApplication::focusWidget() && QApplication::focusWidget()->window() == wi->top()->window()
                                ? QApplication::focusWidget() : (wi->canvas() ? wi->canvas() : wi->top()))
                         : key_target(wi->find(id));
    if (!w) return;
    if (id != 0) w->setFocus();
    send_key(w, key_code);
}

void press(std::string_view label, int id) {
    ControlState *c = control(label, id);
    if (c && c->widget)
        if (auto *b = qobject_cast<QAbstractButton *>(c->widget)) b->click();
}

bool choose_menu(std::string_view label, int item_id) {
    WindowImpl *w = impl(label);
    QAction *a = w ? w->menu_action(item_id) : nullptr;
    if (!a || !a->isEnabled() || !w->usable()) return false;
    a->trigger();
    return true;
}

bool choose_menu(std::string_view label, std::string_view item_text) {
    WindowImpl *w = impl(label);
    if (!w || !w->usable()) return false;
    QString want = plain(QString::fromUtf8(item_text.data(), static_cast<int>(item_text.size())));
    for (QAction *a : w->top()->findChildren<QAction *>())
        if (plain(a->text()) == want && !a->menu() && a->isEnabled()) {
            a->trigger();
            return true;
        }
    return false;
}

void close(std::string_view label) {
    WindowImpl *w = impl(label);
    if (w) w->ask_close();
}

void scroll(std::string_view label, int id, Scroll how) {
    ControlState *c = control(label, id);
    if (!c || !c->list) return;
    static const Event kEvents[] = {Event::ScrollUp, Event::ScrollDown, Event::PageUp, Event::PageDown, Event::ScrollTop, Event::ScrollBottom};
    c->list->trigger(kEvents[static_cast<int>(how)]);
}

void drag_thumb(std::string_view label, int id, int position) {
    ControlState *c = control(label, id);
    if (c && c->list) c->list->drag(position);
}

void click_row(std::string_view label, int id, int row, bool double_click) {
    ControlState *c = control(label, id);
    if (!c || !c->list) return;
    QTreeView *v = c->list->view();
    QModelIndex i = v->model()->index(row - 1, 0);
    if (!i.isValid()) return;
    v->setFocus();
    QPoint at = v->visualRect(i).center();
    QMouseEvent down(QEvent::MouseButtonPress, at, v->viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(v->viewport(), &down);
    QMouseEvent up(QEvent::MouseButtonRelease, at, v->viewport()->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(v->viewport(), &up);
    if (double_click) {
        QMouseEvent dbl(QEvent::MouseButtonDblClick, at, v->viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(v->viewport(), &dbl);
        QApplication::sendEvent(v->viewport(), &up);
    }
}

bool choose_row_menu(std::string_view label, int id, int row, std::string_view item_text) {
    ControlState *c = control(label, id);
    if (!c || !c->list) return false;
    c->list->refresh();
    QTreeView *v = c->list->view();
    const QModelIndex i = v->model()->index(row - 1, 0);
    if (!i.isValid()) return false;
    QMenu *menu = c->list->open_row_menu(row, v->viewport()->mapToGlobal(v->visualRect(i).center()));
    if (!menu) return false;
    if (item_text.empty()) return true;
    const QString want = plain(QString::fromUtf8(item_text.data(), static_cast<int>(item_text.size())));
    for (QAction *a : menu->actions())
        if (plain(a->text()) == want) {
            menu->close();
            a->trigger();
            return true;
        }
    menu->close();
    return false;
}

std::vector<std::string> rows(std::string_view label, int id) {
    ControlState *c = control(label, id);
    if (!c || !c->list) return {};
    c->list->refresh();
    return c->list->texts();
}

bool message_open() { return is_open("MESSAGE$BOX"); }

std::string message_text() {
    WindowImpl *w = newest("MESSAGE$BOX");
    if (!w || !w->canvas()) return {};
    auto *box = w->canvas()->findChild<QMessageBox *>();
    if (!box) return {};
    const QVariant given = box->property("nxui_text");
    return (given.isValid() ? given.toString() : box->text()).toStdString();
}

bool answer_message(int code, int timeout_ms) {
    if (!wait_window("MESSAGE$BOX", timeout_ms)) return false;
    WindowImpl *w = newest("MESSAGE$BOX");
    auto *box = w->canvas()->findChild<QMessageBox *>();
    if (!box) return false;
    for (QAbstractButton *b : box->buttons())
        if (b->property("nxui_code").toInt() == code) {
            b->click();
            return true;
        }
    return false;
}

bool file_dialog_open() { return is_open("FILE$DIALOG"); }

bool answer_file_dialog(std::string_view path, int timeout_ms) {
    if (!wait_window("FILE$DIALOG", timeout_ms)) return false;
    WindowImpl *w = newest("FILE$DIALOG");
    auto *dlg = w->canvas()->findChild<QFileDialog *>();
    if (!dlg) return false;
    if (path.empty()) {
        dlg->reject();
        return true;
    }
    // The file-name box takes the path as typed (selectFile leaves a focused box alone).
    QString p = QString::fromUtf8(path.data(), static_cast<int>(path.size()));
    if (auto *edit = dlg->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))) edit->setText(p);
    else dlg->selectFile(p);
    static_cast<QDialog *>(dlg)->accept(); // QFileDialog hides it, QDialog offers it
    return true;
}

namespace {
QFileDialog *file_dialog() {
    WindowImpl *w = newest("FILE$DIALOG");
    return w && w->canvas() ? w->canvas()->findChild<QFileDialog *>() : nullptr;
}
} // namespace

std::vector<std::string> file_dialog_filters() {
    std::vector<std::string> out;
    if (QFileDialog *dlg = file_dialog())
        for (const QString &f : dlg->nameFilters()) out.push_back(f.toStdString());
    return out;
}

std::vector<std::string> file_dialog_names(std::string_view filter, int timeout_ms) {
    QFileDialog *dlg = file_dialog();
    if (!dlg) return {};
    dlg->selectNameFilter(QString::fromUtf8(filter.data(), static_cast<int>(filter.size())));
    auto *view = dlg->findChild<QAbstractItemView *>(QStringLiteral("listView"));
    if (!view) return {};
    auto names = [view] {
        std::vector<std::string> out;
        QAbstractItemModel *m = view->model();
        for (int r = 0; r < m->rowCount(view->rootIndex()); ++r)
            out.push_back(m->index(r, 0, view->rootIndex()).data().toString().toStdString());
        std::sort(out.begin(), out.end());
        return out;
    };
    // The folder is read in the background: wait until the listing stops changing.
    std::vector<std::string> last;
    int still = 0;
    wait_until([&] {
        std::vector<std::string> now = names();
        still = now == last && !now.empty() ? still + 1 : 0;
        last = std::move(now);
        return still >= 5;
    }, timeout_ms);
    return last;
}

namespace {

std::string describe(const QWidget *w, const QString &text, int need, int room) {
    return QStringLiteral("%1 \"%2\": needs %3 px, has %4").arg(QString::fromLatin1(w->metaObject()->className()), text)
        .arg(need).arg(room).toStdString();
}

// A label's text must fit its contents and must not run out of its parent or under a sibling
// stacked above it.
void check_label(const QLabel *l, std::vector<std::string> &out) {
    QString text = l->text();
    if (text.isEmpty() || !l->pixmap().isNull()) return;
    if (l->buddy()) text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    const QFontMetrics fm(l->font());
    const QRect cr = l->contentsRect();
    if (l->wordWrap()) {
        if (l->heightForWidth(cr.width()) > cr.height()) out.push_back(describe(l, text, l->heightForWidth(cr.width()), cr.height()));
        return;
    }
    const int need = fm.horizontalAdvance(text);
    if (need > cr.width() || fm.height() > cr.height()) {
        out.push_back(describe(l, text, need, cr.width()));
        return;
    }
    const QRect own = QStyle::alignedRect(l->layoutDirection(), l->alignment(), QSize(need, fm.height()), cr);
    const QRect shown(l->mapToParent(own.topLeft()), own.size());
    const QWidget *parent = l->parentWidget();
    if (!parent) return;
    if (!parent->rect().contains(shown)) out.push_back(describe(l, text, shown.right() + 1, parent->width()));
    const QObjectList &siblings = parent->children();
    for (qsizetype i = siblings.indexOf(const_cast<QLabel *>(l)) + 1; i < siblings.size(); ++i) {
        auto *o = qobject_cast<QWidget *>(siblings[i]);
        if (o && o->isVisible() && !o->isWindow() && o->geometry().intersects(shown))
            out.push_back(describe(l, text + " under " + o->metaObject()->className(), shown.right() + 1, o->x()));
    }
}

void check_button(const QPushButton *b, std::vector<std::string> &out) {
    QString text = b->text();
    text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    if (text.isEmpty()) return;
    const int need = QFontMetrics(b->font()).horizontalAdvance(text) + detail::button_padding(b);
    if (need > b->width()) out.push_back(describe(b, text, need, b->width()));
}

void check_header(const QHeaderView *h, std::vector<std::string> &out) {
    if (!h->model() || h->isHidden()) return;
    const int margin = 2 * h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
    for (int i = 0; i < h->count(); ++i) {
        const QString text = h->model()->headerData(i, h->orientation()).toString();
        const int need = QFontMetrics(h->font()).horizontalAdvance(text) + margin;
        if (need > h->sectionSize(i)) out.push_back(describe(h, text, need, h->sectionSize(i)));
    }
}

// An MDI child's title bar is the style's; a window of its own gets the window manager's, whose
// icon, buttons and margins want their room beside the title.
void check_title(const WindowImpl *w, std::vector<std::string> &out) {
    QWidget *top = w->top();
    const QString title = top->windowTitle();
    if (title.isEmpty() || w->is_frame()) return;
    auto *sub = qobject_cast<QMdiSubWindow *>(top);
    const QFontMetrics fm(detail::title_font(sub));
    const int need = fm.horizontalAdvance(title);
    if (sub) {
        const int room = detail::mdi_title_room(sub, title, sub->width());
        if (need > room) out.push_back(describe(top, "title " + title, need, room));
    } else if (need + detail::title_bar_room(fm) > top->width()) {
        out.push_back(describe(top, "title " + title, need + detail::title_bar_room(fm), top->width()));
    }
}

} // namespace

std::vector<std::string> cut_texts(std::string_view label) {
    WindowImpl *w = impl(label);
    if (!w || !w->top()) return {"no window " + std::string(label)};
    std::vector<std::string> out;
    QWidget *top = w->top();
    for (QWidget *x : top->findChildren<QWidget *>()) {
        if (!x->isVisibleTo(top)) continue;
        if (auto *l = qobject_cast<QLabel *>(x)) check_label(l, out);
        else if (auto *b = qobject_cast<QPushButton *>(x)) check_button(b, out);
        else if (auto *h = qobject_cast<QHeaderView *>(x)) check_header(h, out);
    }
    check_title(w, out);
    for (std::string &line : out) line = std::string(label) + ": " + line;
    return out;
}

bool screenshot(std::string_view label, const std::string &png_path) {
    WindowImpl *w = impl(label);
    if (!w || !w->top()) return false;
    // A child window is pictured with its own frame; the application frame with all it holds.
    return w->top()->grab().save(QString::fromStdString(png_path), "PNG");
}

bool screenshot_framed(std::string_view label, const std::string &png_path) {
    WindowImpl *w = impl(label);
    if (!w || !w->top()) return false;
    // Held weakly: the window may close while the window manager is waited for (an import ends).
    const QPointer<QWidget> top = w->top()->window();
    const QPointer<QScreen> s = top->screen();
    const QString path = QString::fromStdString(png_path);
    if (!s || QGuiApplication::platformName() == QLatin1String("offscreen")) return top->grab().save(path, "PNG");
    // A new window is waited for until the server shows it and the window manager has framed
    // it, and a moment more for both to paint. One already on the screen is painted now and
    // taken as it is (a window at work, an import, may close in any moment waited).
    const auto on_screen = [&top] {
        return top && top->windowHandle() && top->windowHandle()->isExposed() && top->frameGeometry() != top->geometry();
    };
    if (!on_screen()) {
        wait_until(on_screen, 3000);
        wait_until([] { return false; }, 300);
    }
    if (!top || !s || !top->isVisible()) return false;
    top->repaint();
    const QRect r = top->frameGeometry();
    return s->grabWindow(0, r.x(), r.y(), r.width(), r.height()).save(path, "PNG");
}

bool screenshot_screen(const std::string &png_path) {
    QScreen *s = QGuiApplication::primaryScreen();
    return s && s->grabWindow(0).save(QString::fromStdString(png_path), "PNG");
}

void end_threads() {
    Scheduler::get().cancel_all();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace nx::ui::test
