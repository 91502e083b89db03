// Services of the runtime core (libnxrun.so) that the drivers, the application and the tools use.
// No Qt here: services that need a screen are hooks that the runtime UI fills in at start-up;
// without a UI a dialog answers as if cancelled and a stop prints its text on stderr.
#pragma once

#include "nxrun/contract.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nx {

// ---- Error state ------------------------------------------------------------------------------
// A driver posts the code and the table in error; the caller reads them right after the call.
void set_error(int code, TableDescriptor *table);
void clear_error();
int error_code();                 // last error code, 0 when the last statement succeeded
TableDescriptor *error_file();    // the error-file variable
// Error 90: the driver's own code and text ("damaged page 123 in /path/LINKARY.VRX").
void set_driver_error(int code, std::string_view text);
int driver_error_code();
const std::string &driver_error_text();
// A text for every error code this system produces; for 90 the driver's own text.
std::string error_text(int code);

// ---- String stack -----------------------------------------------------------------------------
// String arguments of file statements travel on it; drivers take the top string before they run
// and push their text results.
void push_string(std::string_view s);
std::string pop_string();          // empty when the stack is empty
size_t string_stack_depth();

// ---- Notifications (hooks; the defaults do nothing) -------------------------------------------
struct FileNotifications {
    std::function<void()> operation_completed;
    std::function<void(TableDescriptor *)> opening;
    std::function<void(TableDescriptor *, uint16_t mode, const uint8_t values[5])> opened;
    std::function<void(TableDescriptor *)> closed;
};
FileNotifications &notifications();

// ---- Clock, dates, numbers --------------------------------------------------------------------
uint32_t clock_centiseconds();     // monotonic, hundredths of a second, wraps at 2^32
uint32_t transaction_number();     // any 32-bit value, different on every call
int32_t today();                   // days since 28 December 1800 (the runtime's date numbering)

// ---- Text transforms (length-preserving byte maps) --------------------------------------------
void upper_ansi(std::span<uint8_t> text);   // folds ASCII letters only
void upper_oem(std::span<uint8_t> text);
void ansi_to_oem(std::span<uint8_t> text);  // Windows-1252 to code page 850
void oem_to_ansi(std::span<uint8_t> text);
// Key collation of a text; the identity on this platform.
void collate_ansi(std::span<uint8_t> text);
void collate_oem(std::span<uint8_t> text);

// ---- Records described by a FieldList ---------------------------------------------------------
// Blank the strings, zero the numbers.
void clear_record(const uint8_t *field_list, std::span<uint8_t> record);
enum class Charset { AnsiToOem, OemToAnsi };
void convert_record(const uint8_t *field_list, std::span<uint8_t> record, Charset direction);

// ---- Paths ------------------------------------------------------------------------------------
// POSIX: no drive letters, so the drive part is always empty.
struct PathParts {
    std::string drive, directory, name, extension; // directory ends with '/' when not empty
};
PathParts split_path(std::string_view path);
std::string join_path(const PathParts &parts);
std::string current_drive();       // "" on this platform
std::string current_directory();   // of the current drive; empty on failure

// ---- Screen hooks (filled in by the runtime UI) -----------------------------------------------
struct ScreenHooks {
    // stop with a message: returns true to go on, false to end
    std::function<bool(std::string_view text)> stop;
    std::function<void(std::string_view text)> halt;
};
ScreenHooks &screen();
// Stops with `text` (ending the program unless the user chooses to go on).
void stop(std::string_view text);
[[noreturn]] void halt(std::string_view text);

// ---- Driver dialogs (hooks filled in by the runtime UI) ----------------------------------------
// The drivers' file and table choices. Without a UI every dialog answers as if cancelled.

// The system open-file dialog, as a driver's file choice fills it in.
struct OpenFileDialog {
    std::string_view title;
    std::string_view filter;             // description, 0, patterns, 0, ..., then a second 0
    std::string_view initial_directory;  // empty: the current directory
    std::string_view default_extension;  // without the dot; added when the user types none
    uint32_t flags = 0;                  // 0x4 no read-only box, 0x8 keep the current directory,
                                         // 0x200 several files, 0x800 path must exist,
                                         // 0x1000 file must exist, 0x4000 share-aware,
                                         // 0x10000 no test creation
    std::string file_name;               // in: what the file-name box shows; out: the chosen path
};
struct OpenFileAnswer {
    bool chosen = false;
    uint32_t extended_error = 0;         // when not chosen: 0 the user cancelled, else the reason
};

// A driver's own window, described as data (dialog units).
struct DialogControl {
    enum class Kind : uint8_t { Prompt, Entry, Button, List };
    int id = 0;
    Kind kind = Kind::Prompt;
    std::string_view text;               // prompt and button caption
    int x = 0, y = 0, w = 0, h = 0;      // 0 size: the control's natural size
    bool is_default = false;             // button: the default button
    bool hidden = false;
    bool secret = false;                 // entry: shows no characters (a password)
    uint16_t length = 0;                 // entry: characters it takes
    std::span<const std::string> rows;   // list: the items it shows
    std::span<const int> keys;           // key codes reported on this control
};
struct DialogWindow {
    std::string_view label;              // "IMPORT:PICKFILE$SELECTFILEWIN"
    std::string_view caption;
    int x = 0, y = 0, w = 0, h = 0;
    bool centred = false;
    std::string_view font;
    int font_points = 0;
    bool font_bold = false;
    std::span<const DialogControl> controls;
    std::span<const int> keys;           // key codes reported anywhere in the window
};

enum class DialogEvent {
    Opened,      // the window is shown
    Pressed,     // a button was pressed
    Entered,     // the user confirmed an entry's text
    Selected,    // the user highlighted a row of a list
    Key,         // a key of the window's or the control's key list
    CloseAsked,  // the window's close command
};

// What a driver window's procedure can do while its window runs.
class DialogSession {
public:
    virtual std::string text(int id) const = 0;
    virtual void set_text(int id, std::string_view text) = 0;
    virtual int current_row(int id) const = 0;   // 1-based, 0 when none
    virtual void focus(int id) = 0;
    virtual void close() = 0;
    // The runtime's own file dialog: the chosen full path, or an empty text when cancelled.
    virtual std::string choose_file(std::string_view title, std::string_view filter,
                                    std::string_view initial) = 0;

protected:
    ~DialogSession() = default;
};
using DialogProcedure = std::function<void(DialogSession &, DialogEvent, int control, int key)>;

struct DialogHooks {
    std::function<OpenFileAnswer(OpenFileDialog &)> open_file;
    // Runs the window, handing its events to the procedure until the procedure closes it;
    // false when no window could be shown (the procedure then never ran).
    std::function<bool(const DialogWindow &, const DialogProcedure &)> run_window;
};
// The defaults answer as if cancelled: no file chosen, no window shown.
DialogHooks &dialogs();

} // namespace nx
