// Windows from descriptions and their event loops.
//
// A procedure opens a window from its description (data: the window's kind, caption, size and its
// controls, all in dialog units), loops over its events and returns once:
//
//     Window win(kFormWindow);
//     while (win.accept()) {
//         switch (win.event()) {
//         case Event::Accepted: if (win.control() == kOk) win.accept_all(); break;
//         case Event::Completed: save(); win.post(Event::CloseWindow); break;
//         case Event::CloseWindow: if (unsaved()) win.keep_open(); break;
//         default: break;
//         }
//     }
//
// accept() hands out the next event of this window, suspending the calling runtime thread until
// there is one (other threads run meanwhile); it returns false once the window is closed. The
// default effect of an event (closing, for CloseWindow) happens at the next accept() unless the
// program refused it with keep_open() meanwhile.
//
// One dialog unit is a quarter of the window font's average character width across (the average
// of its 52 letters A-Z and a-z) and an eighth of its height down.
#pragma once

#include "nxui/binding.h"
#include "nxui/keys.h"
#include "nxui/row_list.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace nx::ui {

enum class Event {
    None,
    OpenWindow,    // the window is open and shown (first event of every window)
    GainFocus,     // the window became active again
    CloseWindow,   // asked to close (close command, posted, or the program is closing)
    Accepted,      // a button pressed, an entry completed, a menu item chosen
    NewSelection,  // the user highlighted another row of a list
    ScrollUp, ScrollDown, PageUp, PageDown, ScrollTop, ScrollBottom,
    ScrollDrag,    // the thumb was dragged; position() is 0..100
    Key,           // a registered key: key_code(), key_char()
    Character,     // a character typed on a list (no registered key): key_char(); key_code() is 0
    Completed,     // the accept-all pass went through every control
    Timer,         // the window's timer ticked
    Resized,       // the window's size changed so that a program-driven list holds another page size
};
const char *event_name(Event e);

enum class ControlKind { Prompt, Entry, Text, Button, Box, List, TextBox };

// Control flags.
inline constexpr unsigned kDefault = 0x01;     // button: the window's default button
inline constexpr unsigned kCentred = 0x02;     // text: centred in its width
inline constexpr unsigned kRight = 0x04;       // text: right-aligned
inline constexpr unsigned kProgramScroll = 0x08; // list: shows only its rows and reports scrolling
inline constexpr unsigned kHidden = 0x10;
inline constexpr unsigned kDisabled = 0x20;
inline constexpr unsigned kReadOnly = 0x40;    // entry, text box

inline constexpr uint32_t kDefaultColour = 0xFF000000; // box: the platform's highlight colour

// Standard actions a menu item can be bound to: the runtime carries them out by itself.
enum class StdAction {
    None, PrintSetup, Exit, Cut, Copy, Paste, Tile, Cascade, ArrangeIcons,
    HelpContents, HelpSearch, HelpOnHelp,
};

enum class MenuKind { Menu, Item, Separator };

// A menu bar as a flat list: depth 0 is the bar, depth 1 the items of a menu, depth 2 a submenu's.
struct MenuItem {
    MenuKind kind = MenuKind::Item;
    int depth = 1;
    int id = 0;                    // Accepted events of the item carry it as control()
    std::string_view text;         // "&File"; the access letter follows "&"
    std::string_view message;      // status-line text
    std::string_view shortcut;     // "Ctrl+A"
    StdAction action = StdAction::None;
};

struct Control {
    int id = 0;                    // the program's number for the control; 0 when never referred to
    ControlKind kind = ControlKind::Prompt;
    std::string_view text;         // prompt/button/text caption; list: column format
    int x = 0, y = 0;              // dialog units
    int w = 0, h = 0;              // dialog units; 0 gives the control's natural size
    std::string_view picture;      // entry, text
    Binding bind;                  // entry, text, text box
    unsigned flags = 0;
    std::string_view message;      // shown on the status line while the control has the focus
    uint32_t colour = kDefaultColour; // box: 0xRRGGBB
    RowListBase *rows = nullptr;   // list
    // list: the menu a right click on a row opens (that row highlighted first); choosing an item
    // is an Accepted event with the item's id as control()
    std::span<const MenuItem> row_menu;
};

enum class WindowKind {
    Frame,     // the application frame: menu, status line and a workspace for child windows
    Child,     // a child window inside the frame (a separate window when there is no frame)
    Separate,  // a window of its own above the frame
};

struct WindowDesc {
    std::string_view label;        // "UPDATE_URL$FORMWINDOW": how tests find the window
    std::string_view caption;
    WindowKind kind = WindowKind::Separate;
    int x = 0, y = 0, w = 200, h = 100; // dialog units
    bool centred = false;
    bool resizable = true;
    std::span<const Control> controls;
    std::span<const MenuItem> menu;
    std::string_view font;         // family; empty: the application's font
    int font_points = 0;
    bool font_bold = false;
    // Keeps its size, place and maximised state, and its lists' column widths, between runs (in
    // the file remember_windows_in() names); the first run uses the description's.
    bool remember = false;
};

namespace detail { class WindowImpl; }

class Window {
public:
    // Opens the window on the calling runtime thread. The thread's older windows are disabled
    // until this one closes.
    explicit Window(const WindowDesc &desc);
    ~Window();                     // closes it when still open
    Window(const Window &) = delete;
    Window &operator=(const Window &) = delete;

    // ---- the event loop -------------------------------------------------------------------
    bool accept();                 // next event; false once the window has closed
    Event event() const;
    int control() const;           // the control (or menu item) of the event; 0 for the window
    int key_code() const;          // Key events (see keys.h)
    std::string key_char() const;  // Key, Character: the character a key produced, empty for none
    int position() const;          // ScrollDrag: 0..100
    bool in_accept_all() const;    // an Accepted event of the accept-all pass
    void keep_open();              // refuse the current event's default effect
    void post(Event e, int control = 0);
    void accept_all();             // visit every control as accepted, then send Completed
    void set_timer(int centiseconds); // 0 stops it
    void close();

    // ---- controls -------------------------------------------------------------------------
    int focus() const;             // the control with the focus, 0 when none
    void select(int id);           // give a control the focus (stops an accept-all pass)
    void display(int id = 0);      // show the bound variables again (0: every control)
    void update(int id = 0);       // store what the controls show into their variables
    void register_key(int id, int key_code); // report this key on the control (0: anywhere)

    std::string text(int id) const;
    void set_text(int id, std::string_view text);
    bool enabled(int id) const;
    void set_enabled(int id, bool on);
    bool hidden(int id) const;
    void set_hidden(int id, bool on);
    int width(int id) const;       // dialog units
    void set_width(int id, int du);
    int thumb(int id) const;       // list: 0..100
    void set_thumb(int id, int value);
    int current_row(int id) const; // list: 1-based, 0 when none
    void set_current_row(int id, int row);
    int page_size(int id) const;   // list: the rows that fit at its present size
    std::string caption() const;
    void set_caption(std::string_view text);

    // The window the user works in: a child window the frame's current one, any other the
    // active window.
    bool is_current() const;

    std::string label() const;
    QWidget *widget() const;       // the top-level widget (tests, screenshots)
    detail::WindowImpl *impl() const { return impl_.get(); }

private:
    std::unique_ptr<detail::WindowImpl> impl_;
};

// The busy cursor, counted: every busy(true) needs its busy(false).
void busy(bool on);

// The application frame, when one is open.
Window *frame();

// The INI file in which windows that ask for it keep their size, place, maximised state and
// column widths (group "windows"); empty, the default: nothing is kept or read.
void remember_windows_in(std::string_view ini_file);

} // namespace nx::ui
