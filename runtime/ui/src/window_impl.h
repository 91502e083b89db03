// The runtime side of a window: the widgets built from its description, its event queue, and the
// bookkeeping that links it to its thread.
//
// Life of a window:
//   built (hidden; the thread's older windows are disabled)
//   -> shown at its first accept(), which hands out OpenWindow
//   -> events queue up as the widgets report them; accept() takes them one by one
//   -> closed by close(), or by the default effect of CloseWindow at the next accept()
//   -> destroyed with its Window (the thread's previous window is usable again)
// Closing the frame asks every other window first (a CloseWindow each); the frame gets its own
// CloseWindow only when they have all gone, and stays open if one of them refused.
#pragma once

#include "dialog_units.h"
#include "list_control.h"
#include "nxui/picture.h"
#include "nxui/window.h"
#include "scheduler.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QGuiApplication>
#include <QFontMetrics>
#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QWidget>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <map>
#include <string>
#include <vector>

class QMainWindow;
class QAction;
class QKeyEvent;

namespace nx::ui::detail {

struct EventRecord {
    Event event = Event::None;
    int control = 0;
    int key = 0;
    std::string chr;
    int position = 0;
    bool pass = false; // an Accepted of the accept-all pass
};

struct ControlState {
    Control desc;
    int id = 0;                 // desc.id, or a number of its own below zero
    Picture picture;
    QPointer<QWidget> widget;
    ListControl *list = nullptr;
    std::vector<int> keys;      // registered key codes
    bool dirty = false;         // edited since it was last accepted
    bool hidden = false;
    int width_du = 0;
    int room = 0;               // pixels its text may take: its width, or up to its neighbour
    int page_size = 0;          // program-driven list: the page size last told (Resized)
};

class WindowImpl : public QObject {
public:
    WindowImpl(const WindowDesc &desc, Window *handle);
    ~WindowImpl() override;

    bool accept();
    void push(EventRecord e);
    void close_now();
    void ask_close();           // the user's close command
    void set_usable(bool on);
    void come_to_front();       // activate it (a child window: the frame too)
    void follow_activation();   // a child window: active while current in an active frame
    bool is_current() const;    // the user works in it (a child: the frame's current window)
    bool usable() const { return usable_; }
    bool closed() const { return closed_; }
    bool shown() const { return shown_; }
    bool is_frame() const { return kind_ == WindowKind::Frame; }
    void show_now();
    // Puts a widget built elsewhere (a message box, the file dialog) in the window as its content.
    void adopt(QWidget *inner);

    ControlState *find(int id);
    const ControlState *find(int id) const;
    ControlState *find_widget(const QWidget *w);
    void display(ControlState &c);
    // Sets a text, prompt or button condensed when its text does not fit its room.
    void fit_text(ControlState &c);
    // Makes the window wide enough to show its caption whole.
    void fit_caption();
    void store(ControlState &c);
    int focus_id() const;
    void refresh_lists();
    QWidget *top() const { return top_; }
    QWidget *canvas() const { return canvas_; }
    QMdiArea *workspace() const { return mdi_; }
    QAction *menu_action(int id) const;
    // The actions that carry the menu's shortcuts (the menu items themselves show none).
    const std::vector<QAction *> &shortcut_actions() const { return shortcuts_; }

    std::string label;
    std::string caption;
    Window *handle = nullptr;
    Thread *owner = nullptr;
    EventRecord current;
    bool refused = false;
    bool pass_active = false;
    size_t pass_next = 0;
    DialogUnits du;
    std::vector<ControlState> controls;
    QTimer timer;
    // Message boxes and file dialogs are windows too: their answer ends their loop.
    int answer = 0;

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void build_frame(const WindowDesc &d);
    void build_menu(QWidget *owner_widget, const WindowDesc &d);
    void build_controls(const WindowDesc &d);
    void place(const WindowDesc &d);
    void fit_adopted();
    void relayout();
    void measure_rooms();
    int caption_width() const;
    bool handle_key(ControlState *c, QKeyEvent *k);
    void activated(bool on);
    int default_button() const;
    bool next_pass_event();

    WindowKind kind_;
    QPointer<QWidget> top_;
    QPointer<QWidget> canvas_;
    QPointer<QMdiArea> mdi_;
    QPointer<QMdiSubWindow> sub_;
    QPointer<QWidget> adopted_;      // the widget adopt() put in the window
    bool refit_on_show_ = false;     // sized again at its first show
    QPointer<QWidget> saved_focus_;  // the control that had the focus when the window was disabled
    std::map<int, QAction *> actions_;
    std::vector<QAction *> shortcuts_;
    std::deque<EventRecord> queue_;
    QSize design_;
    int design_width_du_ = 0;
    bool closed_ = false;
    bool closing_ = false;      // the program closes it: let the close event through
    bool shown_ = false;
    bool usable_ = true;
    bool active_ = false;
    bool was_inactive_ = false;
    bool open_delivered_ = false;
    bool centred_ = false;
    bool remember_ = false;     // keeps its geometry between runs (window_memory.h)
    bool maximize_ = false;     // shown maximised, as it was left
    QRect normal_;              // the geometry it returns to from maximised

    void recall_geometry();
    void keep_geometry();
};

// The open windows of the program, oldest first.
std::vector<WindowImpl *> &open_windows();
WindowImpl *frame_impl();
int key_code(const QKeyEvent *k);
int qt_key(int base_code);      // Qt's key for a base code of keys.h, 0 for none
// The application-wide filter: frame shortcuts over editing keys, the status line.
void install_screen_guard();
// The frame is closing: every other window has been asked to close.
bool closing_down();
void check_closing_down();
void abandon_closing_down();

// ---- small helpers of the window files ----------------------------------------------------------

inline QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

inline QString strip_mnemonic(std::string_view s) {
    QString t = qs(s);
    t.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    return t;
}

// Text measures shared by the windows and the test interface's check of them.
int button_padding(const QWidget *button);            // a push button's margins around its text
QFont title_font(bool mdi_child);                     // the caption's font, bold
int mdi_title_room(QWidget *sub, const QString &title, int width); // the style's title-bar label width

// What a window manager's title bar takes beside the title (window icon, the three buttons, the
// margins), in lines of the title's font.
inline int title_bar_room(const QFontMetrics &fm) { return 8 * fm.height(); }

inline bool focusable(ControlKind k) {
    return k == ControlKind::Entry || k == ControlKind::TextBox || k == ControlKind::List || k == ControlKind::Button;
}

// Raises and activates a top-level window (the offscreen platform cannot raise; it only activates).
inline void bring_to_front(QWidget *w) {
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) w->raise();
    w->activateWindow();
}

} // namespace nx::ui::detail
