// The standard actions menu items can be bound to: clipboard actions on the focused field, the
// arrangement of the frame's child windows, the program's own short help, printer set-up and exit.
#include "nxui/dialogs.h"
#include "nxui/program.h"
#include "window_impl.h"

#include <QApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMetaObject>
#include <QPlainTextEdit>

#include <array>

namespace nx::ui {

namespace {

std::string g_help_title = "Help";
std::string g_help_text = "There is no help for this program yet.";

constexpr int kHelpText = 1, kHelpClose = 2;

void help_window(std::string topic) {
    std::string body = topic + "\n\n" + g_help_text;
    std::array<Control, 2> controls = {{
        {.id = kHelpText, .kind = ControlKind::TextBox, .x = 6, .y = 6, .w = 228, .h = 110, .flags = kReadOnly},
        {.id = kHelpClose, .kind = ControlKind::Button, .text = "Close", .x = 192, .y = 122, .w = 42, .h = 14, .flags = kDefault},
    }};
    std::string caption = g_help_title;
    WindowDesc desc{.label = "HELP$WINDOW", .caption = caption, .kind = WindowKind::Separate, .w = 240, .h = 142,
                    .centred = true, .controls = controls};
    Window win(desc);
    win.set_text(kHelpText, body);
    while (win.accept())
        if (win.event() == Event::Accepted && win.control() == kHelpClose) break;
}

// Minimised child windows in a row along the bottom of the workspace.
void arrange_icons(QMdiArea *area) {
    int x = 0;
    for (QMdiSubWindow *s : area->subWindowList()) {
        if (!s->isMinimized()) continue;
        s->move(x, area->viewport()->height() - s->height());
        x += s->width();
    }
}

bool editor(QWidget *w) { return qobject_cast<QLineEdit *>(w) || qobject_cast<QPlainTextEdit *>(w); }

// The focused field: the application's focus, else the field that has the focus inside the active
// window or the frame (it keeps its focus child while a menu or another window is in front).
void edit(const char *slot) {
    QWidget *w = QApplication::focusWidget();
    if (!editor(w) && QApplication::activeWindow()) w = QApplication::activeWindow()->focusWidget();
    if (!editor(w) && detail::frame_impl() && detail::frame_impl()->top()) w = detail::frame_impl()->top()->focusWidget();
    if (editor(w)) QMetaObject::invokeMethod(w, slot);
}

} // namespace

void set_help_text(std::string_view title, std::string_view text) {
    g_help_title = title;
    g_help_text = text;
}

void standard_action(StdAction action) {
    detail::WindowImpl *f = detail::frame_impl();
    QMdiArea *area = f ? f->workspace() : nullptr;
    switch (action) {
    case StdAction::None: break;
    case StdAction::Cut: edit("cut"); break;
    case StdAction::Copy: edit("copy"); break;
    case StdAction::Paste: edit("paste"); break;
    case StdAction::Tile: if (area) area->tileSubWindows(); break;
    case StdAction::Cascade: if (area) area->cascadeSubWindows(); break;
    case StdAction::ArrangeIcons: if (area) arrange_icons(area); break;
    case StdAction::Exit: if (f) f->ask_close(); break;
    // Dialog actions run as threads of their own, so that the frame's loop is not held up.
    case StdAction::PrintSetup: start([] { print_setup(); }); break;
    case StdAction::HelpContents: start([] { help_window("Contents"); }); break;
    case StdAction::HelpSearch: start([] { help_window("Search for Help On..."); }); break;
    case StdAction::HelpOnHelp:
        start([] { help_window("How to Use Help\n\nChoose a menu to see what each item does on the status line; "
                               "this window gives the program's short help."); });
        break;
    }
}

} // namespace nx::ui
