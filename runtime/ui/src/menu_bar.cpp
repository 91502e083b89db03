// The menu bar built from a flat description, its shortcuts, and the status line, which shows the
// highlighted menu item's message (as a status tip) or the focused control's.
//
// Shortcuts: a menu item shows its text as described and nothing else (an item whose text is meant
// to show its shortcut carries it in the text, "Browse by URL &Location (Ctrl+L)"), so the key
// lives on an action of the frame that no menu shows. Menu shortcuts win over the keys of the
// focused control (Ctrl+C is a menu item in this program), except the editing keys of a focused
// text entry: select all, copy, cut, paste and undo keep their meaning there, as in every entry on
// this desktop.
#include "window_impl.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTextEdit>

#include <algorithm>
#include "nxui/dialogs.h"

namespace nx::ui::detail {

namespace {

bool is_text_entry(const QObject *o) {
    return qobject_cast<const QLineEdit *>(o) || qobject_cast<const QPlainTextEdit *>(o) ||
           qobject_cast<const QTextEdit *>(o);
}

// The keys a focused text entry keeps for editing.
bool is_editing_key(const QKeyEvent *k) {
    for (auto key : {QKeySequence::SelectAll, QKeySequence::Copy, QKeySequence::Cut, QKeySequence::Paste,
                     QKeySequence::Undo})
        if (k->matches(key)) return true;
    return false;
}

// Menu shortcuts of the frame win over the keys of the focused control, except a text entry's
// editing keys; and the status line follows the focused control.
class ScreenGuard : public QObject {
public:
    static void install_once() {
        static ScreenGuard *guard = nullptr;
        if (guard || !qApp) return;
        guard = new ScreenGuard(qApp);
        qApp->installEventFilter(guard);
        QObject::connect(qApp, &QApplication::focusChanged, guard, [](QWidget *, QWidget *now) {
            if (!frame_impl() || !now) return;
            auto *bar = static_cast<QMainWindow *>(frame_impl()->top())->statusBar();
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
        if (e->type() == QEvent::ShortcutOverride && frame_impl() && frame_impl()->top() && frame_impl()->usable()) {
            auto *k = static_cast<QKeyEvent *>(e);
            QWidget *w = qobject_cast<QWidget *>(o);
            if (w && w->window() == frame_impl()->top() && !(is_text_entry(w) && is_editing_key(k))) {
                QKeySequence seq(k->keyCombination());
                for (QAction *a : frame_impl()->shortcut_actions())
                    if (a->shortcut().matches(seq) == QKeySequence::ExactMatch) {
                        e->ignore();
                        return true;
                    }
            }
        }
        return QObject::eventFilter(o, e);
    }
};

} // namespace

void install_screen_guard() { ScreenGuard::install_once(); }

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
            auto *key = new QAction(mw);
            key->setShortcut(QKeySequence(qs(m.shortcut)));
            key->setShortcutContext(Qt::WindowShortcut);
            mw->addAction(key);
            connect(key, &QAction::triggered, a, [a] { if (a->isEnabled()) a->trigger(); });
            shortcuts_.push_back(key);
        }
        int id = m.id;
        StdAction act = m.action;
        connect(a, &QAction::triggered, this, [this, id, act] {
            // While the window's thread runs a newer window, its menu commands are not taken (a
            // shortcut would otherwise still reach the disabled menu bar's actions).
            if (!usable()) return;
            if (act != StdAction::None) standard_action(act);
            else push({Event::Accepted, id});
        });
        if (id) actions_[id] = a;
    }
}

} // namespace nx::ui::detail
