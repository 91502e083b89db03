// Keys: the runtime's key codes for Qt's key events, and what a window does with a key (a registered
// key becomes a Key event, a character typed on a list a Character event; Enter presses the default
// button; Escape and Alt+F4 are the close command).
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

namespace nx::ui::detail {

namespace {

// The named keys: Qt's key and the runtime's base code. Letters, digits and function keys are
// ranges (key_code); every other key has no code (keys::NoKey).
constexpr std::pair<int, int> kNamedKeys[] = {
    {Qt::Key_Return, keys::Enter},     {Qt::Key_Enter, keys::Enter},       {Qt::Key_Escape, keys::Escape},
    {Qt::Key_Tab, keys::Tab},          {Qt::Key_Backtab, keys::Tab},       {Qt::Key_Backspace, keys::Backspace},
    {Qt::Key_Space, keys::Space},      {Qt::Key_PageUp, keys::PageUp},     {Qt::Key_PageDown, keys::PageDown},
    {Qt::Key_End, keys::End},          {Qt::Key_Home, keys::Home},         {Qt::Key_Left, keys::Left},
    {Qt::Key_Up, keys::Up},            {Qt::Key_Right, keys::Right},       {Qt::Key_Down, keys::Down},
    {Qt::Key_Insert, keys::Insert},    {Qt::Key_Delete, keys::Delete}};

} // namespace

int key_code(const QKeyEvent *k) {
    const int key = k->key();
    int base = keys::NoKey;
    if (key >= Qt::Key_A && key <= Qt::Key_Z) base = 'A' + (key - Qt::Key_A);
    else if (key >= Qt::Key_0 && key <= Qt::Key_9) base = '0' + (key - Qt::Key_0);
    else if (key >= Qt::Key_F1 && key <= Qt::Key_F24) base = keys::F1 + (key - Qt::Key_F1);
    else
        for (auto [q, c] : kNamedKeys)
            if (q == key) base = c;
    auto m = k->modifiers();
    if ((m & Qt::ShiftModifier) || key == Qt::Key_Backtab) base += keys::Shift;
    if (m & Qt::ControlModifier) base += keys::Ctrl;
    if (m & Qt::AltModifier) base += keys::Alt;
    return base;
}

int qt_key(int base) {
    if (base >= 'A' && base <= 'Z') return Qt::Key_A + (base - 'A');
    if (base >= '0' && base <= '9') return Qt::Key_0 + (base - '0');
    if (base >= keys::F1 && base < keys::F1 + 24) return Qt::Key_F1 + (base - keys::F1);
    for (auto [q, c] : kNamedKeys)
        if (c == base) return q;
    return 0;
}

bool WindowImpl::handle_key(ControlState *c, QKeyEvent *k) {
    int code = key_code(k);
    QString text = k->text();
    auto registered = [code](const std::vector<int> &keys) { return std::find(keys.begin(), keys.end(), code) != keys.end(); };
    ControlState *win_keys = find(0);
    const bool has_code = (code & 0xFF) != keys::NoKey;
    if (has_code && ((c && registered(c->keys)) || (win_keys && registered(win_keys->keys)))) {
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
        // What the key typed, as a character: never a key code, so it cannot press a key's button.
        if (plain && !text.isEmpty() && text.at(0).isPrint() && base != keys::Enter && base != keys::Escape) {
            EventRecord r{Event::Character, c->id};
            r.chr = text.toStdString();
            push(r);
            return true;
        }
    }
    if (base == keys::Enter && (code & keys::Alt) == 0) {
        if (c && c->desc.kind == ControlKind::TextBox) return false;
        if (c && c->desc.kind == ControlKind::Entry) {
            // An edited entry is accepted first, then the default button is pressed.
            if (c->dirty) { c->dirty = false; push({Event::Accepted, c->id}); }
            if (int b = default_button()) push({Event::Accepted, b});
            return true;
        }
        if (c && c->desc.kind == ControlKind::Button) { static_cast<QPushButton *>(c->widget.data())->click(); return true; }
        if (int b = default_button()) { push({Event::Accepted, b}); return true; }
        return false;
    }
    if (code == keys::Escape || code == keys::AltF4) { ask_close(); return true; }
    return false;
}

} // namespace nx::ui::detail
