// The drivers' file and table choices (see nxkit/dialogs.h).
//
// "Import File" runs as a small state machine over its window's events:
//
//   opened ──► waiting (pending 0) ── "..." chosen ──► pending 0 ─┐
//                 ▲                └─ "..." cancelled ► pending 37 ┤
//                 └───────────────────────────────────────────────┘
//   OK / Enter           ──► closed with the pending result
//   Cancel / Esc / Alt+F4 / the close command ──► closed with 37
//
// Only a result of 0 copies the texts back (options, owner, name, in that order). The owner text
// is the password of an enciphered file: its entry shows no characters, and every copy this code
// made of it is wiped once it has been handed back.
#include "nxkit/dialogs.h"

#include <algorithm>
#include <cstring>
#include <string.h>

namespace nx::kit {

namespace {

constexpr int kEnter = 13, kEscape = 27, kAltF4 = 1139, kDoubleClick = 5;
// Both windows listen for the same three keys; the double click is not among them because it is
// registered on the list control alone, through kListKeys.
constexpr int kWindowKeys[] = {kEnter, kEscape, kAltF4};
constexpr int kListKeys[] = {kDoubleClick};

// The common dialog's option flags for the drivers' requests.
constexpr uint32_t kOpenFileFlags = 0x4 | 0x8 | 0x800 | 0x1000 | 0x4000 | 0x10000; // 0x1580C
constexpr uint32_t kAllowMultiple = 0x200;

// Stands in for a null or empty filter in the common dialog. The text alternates description and
// pattern list, separated by "|".
constexpr std::string_view kAllFiles = "All Files (*.*)|*.*";

// The longest prefix of `s` of at most `bytes` bytes that does not cut a UTF-8 character.
size_t utf8_prefix(std::string_view s, size_t bytes) {
    // Returning here also keeps the loop below from reading s[bytes] beyond the end of the view.
    if (bytes >= s.size())
        return s.size();
    // A byte of the form 10xxxxxx continues a character, so a cut in front of one moves back to
    // the character's first byte. For "aé" (61 C3 A9) and a limit of 2, the byte at 2 is A9, so
    // the answer is 1 and only "a" is kept.
    while (bytes > 0 && (static_cast<unsigned char>(s[bytes]) & 0xC0) == 0x80)
        --bytes;
    return bytes;
}

std::string fitted(std::string_view s, size_t bytes) { return std::string(s.substr(0, utf8_prefix(s, bytes))); }

// Null, "" and a text of spaces all count as blank, so a caller that has tested for blank can turn
// the pointer into a string view without a null check of its own.
bool blank(const char *text) {
    if (!text)
        return true;
    for (; *text; ++text)
        if (*text != ' ')
            return false;
    return true;
}

// The bytes are overwritten before clear(), because clear() sets the size to 0 and there would be
// nothing left to overwrite. explicit_bzero is used since the compiler may drop a plain memset of
// memory that is not read again.
void wipe(std::string &s) {
    if (!s.empty())
        explicit_bzero(s.data(), s.size());
    s.clear();
    s.shrink_to_fit();
}

// ---- The common open-file dialog ----------------------------------------------------------------
int run_common_dialog(FileRequest &r) {
    if (!r.name)
        return 8;
    // The room includes the terminating zero, so the longest path that fits has room - 1 bytes.
    const size_t room = r.name_size;
    nx::OpenFileDialog d;

    // The dialog starts in the folder of what the name buffer holds (at most 80 characters).
    std::string initial(r.name, strnlen(r.name, std::min<size_t>(80, room)));
    // Only the folder part is kept, without its slash except at the root: "/data/a.vrx" gives
    // "/data" and "/a.vrx" gives "/".
    if (size_t slash = initial.rfind('/'); slash != std::string::npos)
        initial.resize(slash == 0 ? 1 : slash);
    d.initial_directory = initial;

    // The system's form of the filter: every "|" a zero byte, and a second zero at the end.
    const std::string_view filter = r.filter && *r.filter ? std::string_view(r.filter) : kAllFiles;
    std::string system_form(filter);
    std::replace(system_form.begin(), system_form.end(), '|', '\0');
    system_form.append(2, '\0');
    d.filter = system_form;

    // The file-name box opens on the first pattern list ("*.VRX").
    std::string first;
    // The pattern list lies between the first and the second "|". For "Vorlex|*.VRX|All|*.*" the
    // bars are at 6 and 12, so the 5 characters from 7 on are taken: "*.VRX". Without a second bar
    // it runs to the end; without any bar it stays empty.
    if (size_t bar = filter.find('|'); bar != std::string_view::npos) {
        const size_t end = filter.find('|', bar + 1);
        first = filter.substr(bar + 1, end == std::string_view::npos ? std::string_view::npos : end - bar - 1);
    }
    // This overwrites the caller's name buffer, so the starting folder has to be taken from it
    // earlier. The pattern is cut to room - 1 bytes, and size() + 1 copies its terminating zero
    // along.
    if (room > 0) {
        first.resize(std::min(first.size(), room - 1));
        std::memcpy(r.name, first.c_str(), first.size() + 1);
    } else {
        first.clear();
    }
    d.file_name = first;

    d.title = r.title ? r.title : "";
    d.default_extension = r.default_extension ? r.default_extension : "";
    d.flags = kOpenFileFlags | (r.flags & FILE_REQUEST_MULTIPLE ? kAllowMultiple : 0);

    nx::OpenFileAnswer a = nx::dialogs().open_file ? nx::dialogs().open_file(d) : nx::OpenFileAnswer{};
    // A path that does not fit with its zero is refused whole instead of being cut to a different
    // name. The code set here becomes 8 in open_file_error.
    if (a.chosen && d.file_name.size() + 1 > room)
        a = {false, 0x3003}; // the buffer is too small for the path
    if (a.chosen) {
        std::memcpy(r.name, d.file_name.data(), d.file_name.size());
        r.name[d.file_name.size()] = '\0';
        return 0;
    }
    // By now the buffer holds the pattern list, which must not be taken for a chosen file, so
    // every answer but 0 leaves an empty name when there is room for one.
    if (room > 0)
        r.name[0] = '\0';
    return open_file_error(a.extended_error);
}

// ---- "Import File" ------------------------------------------------------------------------------
int run_import_window(FileRequest &r) {
    using namespace import_window;
    const bool ask_owner = r.flags & FILE_REQUEST_OWNER;
    const bool ask_options = r.flags & FILE_REQUEST_OPTIONS;
    const std::string title = r.title ? r.title : "";
    const std::string filter = r.filter ? r.filter : "";
    const DialogLayout layout = import_file_layout(ask_owner, ask_options, title);

    // The group's texts as the window leaves them; those not asked for stay empty.
    std::string name, owner, options;
    // Pending starts at 0, so a name typed without any browsing is accepted by OK or Enter.
    int pending = 0;
    // The answer stays 37 when the window ends without finish having run.
    int result = 37;
    // The one way out of the window for buttons, keys and the close command. The texts are read
    // before close(), while the session still has its controls, and only for an accepted result.
    auto finish = [&](nx::DialogSession &s, int how) {
        result = how;
        if (how == 0) {
            name = fitted(s.text(Name), kNameText);
            if (ask_owner) {
                std::string typed = s.text(Owner);
                owner = fitted(typed, kOwnerText);
                // This copy holds the entry's whole text, before it was fitted, so it is wiped
                // separately from `owner`, which is still needed for the copy back.
                wipe(typed);
            }
            if (ask_options)
                options = fitted(s.text(Options), kOptionsText);
        }
        s.close();
    };
    // The procedure and finish refer to this function's local variables, so neither may be called
    // once run_import_window has returned.
    const nx::DialogProcedure procedure = [&](nx::DialogSession &s, nx::DialogEvent e, int control, int key) {
        switch (e) {
        case nx::DialogEvent::Opened:
            s.focus(Name);
            break;
        case nx::DialogEvent::Key:
            if (key == kEnter)
                finish(s, pending);
            else if (key == kEscape || key == kAltF4)
                finish(s, 37);
            break;
        case nx::DialogEvent::CloseAsked:
            finish(s, 37);
            break;
        case nx::DialogEvent::Pressed:
            if (control == Browse) {
                const std::string chosen = s.choose_file(title, filter, s.text(Name));
                // An empty answer counts as a cancelled choice. The name in the entry is left as
                // it was, but OK and Enter now give 37 until a later choice succeeds.
                if (chosen.empty()) {
                    pending = 37;
                } else {
                    s.set_text(Name, fitted(chosen, kNameText));
                    pending = 0;
                }
            } else if (control == Ok) {
                finish(s, pending);
            } else if (control == Cancel) {
                finish(s, 37);
            }
            break;
        default:
            break;
        }
    };
    // A missing window hook or a failed run counts as a cancel, even when finish had already
    // recorded 0, so the caller's buffers stay untouched.
    if (!nx::dialogs().run_window || !nx::dialogs().run_window(layout.view(), procedure))
        result = 37;
    if (result == 0) {
        // A text that was not asked for is empty here, and copying it back sets its buffer, if
        // there is one, to "".
        copy_back(options, kOptionsText, r.options, r.options_size);
        copy_back(owner, kOwnerText, r.owner, r.owner_size);
        copy_back(name, kNameText, r.name, r.name_size);
    }
    // Runs for every result, and after copy_back, which still reads the text.
    wipe(owner);
    return result;
}

nx::DialogControl prompt(int id, std::string_view text, int x, int y, int w, int h) {
    nx::DialogControl c;
    c.id = id;
    c.kind = nx::DialogControl::Kind::Prompt;
    c.text = text;
    c.x = x, c.y = y, c.w = w, c.h = h;
    return c;
}

// `length` is the most text the entry takes, not its width on the screen; `secret` marks an entry
// whose characters are not shown.
nx::DialogControl entry(int id, int x, int y, int w, int h, size_t length, bool secret = false) {
    nx::DialogControl c;
    c.id = id;
    c.kind = nx::DialogControl::Kind::Entry;
    c.x = x, c.y = y, c.w = w, c.h = h;
    c.length = static_cast<uint16_t>(length);
    c.secret = secret;
    return c;
}

nx::DialogControl button(int id, std::string_view text, int x, int y, int w, int h, bool is_default = false) {
    nx::DialogControl c;
    c.id = id;
    c.kind = nx::DialogControl::Kind::Button;
    c.text = text;
    c.x = x, c.y = y, c.w = w, c.h = h;
    c.is_default = is_default;
    return c;
}

// REQUIRES: a control with this id is in the list. There is no check for a miss, which would
// dereference the end iterator.
nx::DialogControl &find(std::vector<nx::DialogControl> &controls, int id) {
    return *std::find_if(controls.begin(), controls.end(), [id](const nx::DialogControl &c) { return c.id == id; });
}

} // namespace

// Turns the common dialog's extended error into a driver error. run_common_dialog asks only when
// no file was chosen, which is why 0 means a cancel here and not success. Codes not listed answer
// 81.
int open_file_error(uint32_t extended_error) {
    switch (extended_error) {
    case 0:
        return 37;      // the user cancelled
    case 0x3002:
        return 45;      // invalid file name
    case 0x3003:        // buffer too small
    case 9:             // memory allocation failure
    case 2:             // initialisation failure
    case 0x3001:        // subclassing failure
        return 8;
    default:
        return 81;
    }
}

int SelectFile(FileRequest &request) {
    // A request for several files goes to the common dialog even when it also asks for an owner or
    // options, which are then not asked for. The import window therefore runs with at least one of
    // those two flags set.
    const bool common = (request.flags & FILE_REQUEST_MULTIPLE) ||
                        !(request.flags & (FILE_REQUEST_OWNER | FILE_REQUEST_OPTIONS));
    return common ? run_common_dialog(request) : run_import_window(request);
}

// Answers 0 in every case; a cancelled or failed window shows itself as an empty name in the
// request.
int SelectTable(FileRequest &request) {
    using namespace select_window;
    // A null filter opens no window and leaves the name buffer as it was. An empty filter does
    // open one, with a single empty item.
    if (!request.filter)
        return 0;
    const DialogLayout layout =
        select_layout(blank(request.title) ? "" : request.title, blank(request.prompt) ? "" : request.prompt,
                      split_items(request.filter));
    const std::vector<std::string> &items = layout.rows;
    std::string chosen; // the 256-character text the entry edits
    // Each way of closing passes through here: accepting takes the entry's text, cancelling leaves
    // an empty one.
    auto finish = [&](nx::DialogSession &s, bool ok) {
        chosen = ok ? fitted(s.text(Entry), kItemText) : std::string();
        s.close();
    };
    const nx::DialogProcedure procedure = [&](nx::DialogSession &s, nx::DialogEvent e, int control, int key) {
        switch (e) {
        case nx::DialogEvent::Opened:
            // front() needs at least one item, which split_items guarantees even for an empty
            // list.
            s.set_text(Entry, items.front());
            s.focus(Entry);
            break;
        case nx::DialogEvent::Selected:
            if (control == List) {
                // Rows count from 1, so row 1 is items[0]. A row of 0 or past the last item leaves
                // the entry unchanged.
                const int row = s.current_row(List);
                if (row >= 1 && static_cast<size_t>(row) <= items.size())
                    s.set_text(Entry, items[static_cast<size_t>(row) - 1]);
            }
            break;
        case nx::DialogEvent::Entered:
            if (control == Entry)
                finish(s, true);
            break;
        case nx::DialogEvent::Pressed:
            if (control == Ok || control == Cancel)
                finish(s, control == Ok);
            break;
        case nx::DialogEvent::Key:
            // A double click accepts what the entry holds, not the row itself; the row's text gets
            // there through the Selected event.
            if (key == kEnter || key == kDoubleClick)
                finish(s, true);
            else if (key == kEscape || key == kAltF4)
                finish(s, false);
            break;
        case nx::DialogEvent::CloseAsked:
            finish(s, false);
            break;
        }
    };
    if (!nx::dialogs().run_window || !nx::dialogs().run_window(layout.view(), procedure))
        chosen.clear();
    // An entry of spaces alone becomes "" here, the same answer as a cancel.
    while (!chosen.empty() && chosen.back() == ' ')
        chosen.pop_back();
    if (request.name && request.name_size > 0) {
        // One byte is kept for the zero, and a character that would be split is dropped: "ab€"
        // into a buffer of 4 has a limit of 3, which falls inside the three-byte "€", so "ab" is
        // stored.
        const size_t n = utf8_prefix(chosen, request.name_size - 1u);
        std::memcpy(request.name, chosen.data(), n);
        request.name[n] = '\0';
    }
    return 0;
}

// ---- The windows as data ---------------------------------------------------------------------------
nx::DialogWindow DialogLayout::view() const {
    nx::DialogWindow w = window;
    w.controls = controls;
    return w;
}

// REQUIRES: the layout has a control with this id; a miss is not checked.
const nx::DialogControl &DialogLayout::control(int id) const {
    return *std::find_if(controls.begin(), controls.end(), [id](const nx::DialogControl &c) { return c.id == id; });
}

DialogLayout import_file_layout(bool ask_owner, bool ask_options, std::string_view caption) {
    using namespace import_window;
    DialogLayout l;
    l.window.label = kLabel;
    l.window.caption = caption.empty() ? std::string_view("Import File") : caption;
    l.window.centred = true;
    l.window.w = 222;
    l.window.h = 63;
    l.window.font = kDialogFont;
    l.window.font_points = kDialogFontPoints;
    l.window.font_bold = true;
    l.window.keys = kWindowKeys;
    l.controls = {
        prompt(NamePrompt, "File&name :", 8, 8, 36, 10),
        entry(Name, 48, 7, 101, 12, kNameText),
        button(Browse, "...", 153, 6, 12, 14),
        prompt(OwnerPrompt, "O&wner :", 7, 26, 28, 10),
        entry(Owner, 48, 24, 117, 12, kOwnerText, true),
        prompt(OptionsPrompt, "O&ptions :", 7, 45, 33, 10),
        entry(Options, 48, 44, 117, 12, kOptionsText),
        button(Ok, "&OK", 172, 23, 45, 14, true),
        button(Cancel, "&Cancel", 172, 43, 45, 14),
    };
    // The full window has rows for name, owner and options. Leaving one out makes it a row
    // shorter, and the two buttons move up with the lower edge.
    if (!ask_owner || !ask_options) {
        l.window.h -= kRowStep;
        find(l.controls, Ok).y -= kRowStep;
        find(l.controls, Cancel).y -= kRowStep;
    }
    // Unused controls are hidden, not removed, so their ids can still be looked up. The options
    // row is the last and can simply disappear; when the owner row goes instead, the options row
    // moves up into its place.
    if (!ask_options) {
        find(l.controls, OptionsPrompt).hidden = true;
        find(l.controls, Options).hidden = true;
    } else if (!ask_owner) {
        find(l.controls, OwnerPrompt).hidden = true;
        find(l.controls, Owner).hidden = true;
        find(l.controls, OptionsPrompt).y -= kRowStep;
        find(l.controls, Options).y -= kRowStep;
    }
    return l;
}

DialogLayout select_layout(std::string_view caption, std::string_view prompt_text, std::vector<std::string> items) {
    using namespace select_window;
    DialogLayout l;
    l.rows = std::move(items);
    l.window.label = kLabel;
    l.window.caption = caption.empty() ? std::string_view("Select") : caption;
    l.window.x = 56;
    l.window.y = 14;
    l.window.w = 144;
    l.window.h = 101;
    l.window.font = kDialogFont;
    l.window.font_points = kDialogFontPoints;
    l.window.font_bold = true;
    l.window.keys = kWindowKeys;
    nx::DialogControl list;
    list.id = List;
    list.kind = nx::DialogControl::Kind::List;
    list.x = 4, list.y = 28, list.w = 88, list.h = 68;
    list.keys = kListKeys;
    // The entry is 88 units wide (about 20 characters) but holds the whole 256-character text, so
    // a longer item chosen from the list is not cut.
    l.controls = {
        prompt(Prompt, prompt_text.empty() ? std::string_view("&Name") : prompt_text, 4, 0, 0, 0),
        entry(Entry, 4, 12, 88, 12, kItemText),
        list,
        button(Ok, "&OK", 96, 12, 44, 12, true),
        button(Cancel, "&Cancel", 96, 28, 44, 12),
    };
    // The rows come from l.rows because `items` was moved from above, and they are set on the
    // control inside l.controls because that is a copy of the local `list`.
    find(l.controls, List).rows = l.rows;
    return l;
}

// The result has one item more than the list has bars, so it is never empty: "a|b|" gives "a", "b"
// and "", and "" gives one empty item. Items are cut to kItemText bytes at a character boundary.
std::vector<std::string> split_items(std::string_view list) {
    std::vector<std::string> items;
    for (;;) {
        const size_t bar = list.find('|');
        items.push_back(fitted(list.substr(0, bar), select_window::kItemText));
        if (bar == std::string_view::npos)
            return items;
        list.remove_prefix(bar + 1);
    }
}

// `width` is the longest text the field may hold and `size` the whole buffer with its zero. A null
// or zero-sized buffer is skipped.
void copy_back(std::string_view text, size_t width, char *buffer, uint16_t size) {
    if (!buffer || size == 0)
        return;
    // With width 10, a buffer of 20 takes up to 10 bytes and its zero at index 10, while a buffer
    // of 6 takes up to 5.
    size_t n = size > width ? width : size - 1u;
    n = std::min(n, width);
    // The text is blank-padded to its width; a copy never ends inside a UTF-8 character.
    size_t from_text = std::min(text.size(), n);
    // Only a text that is being cut can end inside a character; the bytes given up here are filled
    // with blanks below.
    if (from_text < text.size())
        from_text = utf8_prefix(text, from_text);
    std::memcpy(buffer, text.data(), from_text);
    std::memset(buffer + from_text, ' ', n - from_text);
    buffer[n] = '\0';
    // Removes the padding and also the text's own trailing spaces. With n = 5, "abc" is first
    // stored as "abc" and two blanks, then both blanks become zeros, so no earlier content remains
    // in the first n + 1 bytes.
    while (n > 0 && buffer[n - 1] == ' ')
        buffer[--n] = '\0';
}

} // namespace nx::kit
