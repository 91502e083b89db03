// The public Window handle: a thin layer over WindowImpl.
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

#include <algorithm>

namespace {
int g_busy = 0; // busy() calls not yet undone
} // namespace

namespace nx::ui {

using detail::ControlState;
using detail::WindowImpl;

const char *event_name(Event e) {
    static const char *const kNames[] = {"None", "OpenWindow", "GainFocus", "CloseWindow", "Accepted", "NewSelection",
                                         "ScrollUp", "ScrollDown", "PageUp", "PageDown", "ScrollTop", "ScrollBottom",
                                         "ScrollDrag", "Key", "Character", "Completed", "Timer", "Resized"};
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
    case ControlKind::Text: static_cast<QLabel *>(w)->setText(t); impl_->fit_text(*c); break;
    case ControlKind::Button: static_cast<QPushButton *>(w)->setText(t); impl_->fit_text(*c); break;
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
        c->room = c->widget->width();
        impl_->fit_text(*c);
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
    impl_->fit_caption();
}

std::string Window::label() const { return impl_->label; }
bool Window::is_current() const { return impl_->is_current(); }
QWidget *Window::widget() const { return impl_->top(); }

void busy(bool on) {
    if (on) {
        if (g_busy++ == 0) QApplication::setOverrideCursor(Qt::WaitCursor);
    } else if (g_busy > 0 && --g_busy == 0) {
        QApplication::restoreOverrideCursor();
    }
}

Window *frame() { return detail::frame_impl() ? detail::frame_impl()->handle : nullptr; }

} // namespace nx::ui

