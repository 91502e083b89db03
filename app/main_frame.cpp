// The frame and its menu.
#include "main_frame.h"

#include "dictionary.h"
#include "folder_warning.h"
#include "procedures.h"
#include "settings.h"
#include "table_use.h"

#include "nxrun/files.h"
#include "nxrun/runtime.h"

#include <array>

namespace linkary {
namespace {

using nx::ui::MenuItem;
using nx::ui::MenuKind;
using nx::ui::StdAction;

constexpr MenuItem menu(std::string_view text, std::string_view message = {}, int depth = 0) {
    return MenuItem{.kind = MenuKind::Menu, .depth = depth, .text = text, .message = message};
}
constexpr MenuItem item(std::string_view text, std::string_view message, std::string_view shortcut = {},
                        int depth = 1) {
    return MenuItem{.kind = MenuKind::Item, .depth = depth, .text = text, .message = message, .shortcut = shortcut};
}
constexpr MenuItem action(std::string_view text, std::string_view message, StdAction a) {
    return MenuItem{.kind = MenuKind::Item, .depth = 1, .text = text, .message = message, .action = a};
}
constexpr MenuItem separator() { return MenuItem{.kind = MenuKind::Separator, .depth = 1}; }

// clang-format off
constexpr std::array<MenuRow, 44> kRows{{
    {menu("&File")},
    {action("&Print Setup ...", "Setup printer", StdAction::PrintSetup)},
    {separator()},
    {menu("&Import", "Import URL Locations from Text Files, HTML documents, etc.", 1)},
    {item("from &ASCII (Comma Delimited) file",
          "Import from ASCII List - i.e. \"http://www.herenow.example/\",\"The Here and Now\",etc.", "Ctrl+A", 2),
     "IMPORTASCII"},
    {item("from &HTML Document (Ctrl+H)", "Get all addresses within an HTML document", "Ctrl+H", 2), "IMPORTHTML"},
    {item("from &Other text files", {}, {}, 2), "IMPORTOTHER"},
    {item("from &Browser Profile...", "Import the bookmarks of a browser profile with their folders", {}, 2),
     "IMPORTBROWSER"},
    {item("&Export", "Export to HTML document", "Ctrl+E"), "EXPORT"},
    {item("Export &Bookmarks File...", "Export a bookmark file that web browsers import"), "EXPORTBOOKMARKS"},
    {separator()},
    {action("E&xit", "Exit this application", StdAction::Exit)},
    {menu("&Edit")},
    {action("Cu&t", "Remove item to Windows Clipboard", StdAction::Cut)},
    // On a location list's row it copies the location; elsewhere it is the standard copy.
    {item("&Copy", "Copy item to Windows Clipboard"), "COPYITEM"},
    {action("&Paste", "Paste contents of Windows Clipboard", StdAction::Paste)},
    {separator()},
    {item("&Undo Delete", "Put back the last location deleted", "Ctrl+Z"), "UNDODELETE"},
    {menu("&Browse", "Browse data")},
    {item("Browse by URL &Location (Ctrl+L)", "Browse LINKARY database by Location", "Ctrl+L"), "BROWSEURLBYLOCATION"},
    {item("Browse by &Category (Ctrl+C)", "Browse LINKARY database by Category", "Ctrl+C"), "BROWSEURLBYCATEGORY"},
    {item("Browse by &Rating", "Browse LINKARY database by Rating", "Ctrl+R"), "BROWSEURLBYRATING"},
    {item("Browse by &Keyword", "Browse LINKARY database by Keyword", "Ctrl+K"), "BROWSEURLBYKEYWORD"},
    {separator()},
    {item("&Setup Categories", {}, "Ctrl+S"), "BROWSECATBYCATEGORY"},
    {separator()},
    {item("&Find Locations...", "Find locations by any text of their records", "Ctrl+F"), "FINDLOCATIONS"},
    {item("&Open Location in Web Browser", "Open the highlighted location in the web browser", "Ctrl+O"),
     "OPENLOCATION"},
    {item("C&heck Locations...", "Ask the servers whether the locations still answer"), "CHECKLOCATIONS"},
    {menu("&Report", "Print a report")},
    {item("Report by &Location", "Report LINKARY by Location"), "REPORTURLBYLOCATION"},
    {item("Report by &Category", "Report LINKARY by Category"), "REPORTURLBYCATEGORY"},
    {item("Report by &Rating", "Report LINKARY by Rating"), "REPORTURLBYRATING"},
    {item("Report by &Keyword", "Report LINKARY by Keyword"), "REPORTURLBYKEYWORD"},
    {menu("&Window", "Create and Arrange windows")},
    {action("T&ile", "Make all open windows visible", StdAction::Tile)},
    {action("&Cascade", "Stack all open windows", StdAction::Cascade)},
    {action("&Arrange Icons", "Align all window icons", StdAction::ArrangeIcons)},
    {menu("&Help", "Windows Help")},
    {action("&Contents", "View the contents of the help file", StdAction::HelpContents)},
    {action("&Search for Help On...", "Search for help on a subject", StdAction::HelpSearch)},
    {action("&How to Use Help", "How to use Windows Help", StdAction::HelpOnHelp)},
    {separator()},
    {item("&About", "About This Program", "Ctrl+X"), "ABOUT"},
}};
// clang-format on

constexpr auto numbered() {
    std::array<MenuRow, kRows.size()> rows = kRows;
    for (size_t i = 0; i < rows.size(); ++i) {
        rows[i].item.id = kFirstMenuId + static_cast<int>(i);
    }
    return rows;
}
constexpr auto kMenuRows = numbered();

constexpr auto items() {
    std::array<MenuItem, kMenuRows.size()> out{};
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = kMenuRows[i].item;
    return out;
}
constexpr auto kMenuItems = items();

const MenuRow *row_of(int id) {
    const int index = id - kFirstMenuId;
    return index >= 0 && static_cast<size_t>(index) < kMenuRows.size() ? &kMenuRows[static_cast<size_t>(index)]
                                                                        : nullptr;
}

// The transaction control file of the settings, when one is given, goes to every keyed table.
void send_transaction_control_file() {
    const std::string tcf = load_settings().transaction_control_file;
    if (tcf.empty())
        return;
    for (TableDescriptor *t : {&CATEGORIES, &LINKARY})
        nx::Table(*t).send("TCF=" + tcf);
}

} // namespace

std::span<const MenuRow> menu_rows() { return kMenuRows; }

void enable_menu_item(std::string_view procedure, bool on) {
    nx::ui::Window *frame = nx::ui::frame();
    if (!frame)
        return;
    for (const MenuRow &row : kMenuRows)
        if (row.procedure == procedure)
            frame->set_enabled(row.item.id, on);
}
std::span<const nx::ui::MenuItem> frame_menu() { return kMenuItems; }

const nx::ui::WindowDesc &frame_description() {
    static const nx::ui::WindowDesc desc{.label = kFrameLabel, .caption = "Linkary", .kind = nx::ui::WindowKind::Frame,
                                         .x = 0, .y = 0, .w = 318, .h = 190, .menu = kMenuItems,
                                         .remember = true};
    return desc;
}

void main_procedure() {
    nx::ui::Window frame(frame_description());
    put_text(StartupDirectory, nx::current_directory());
    int32_t own_response = resp::Cancelled;
    PendingRequest = 0;
    LastResponse = 0;
    use_table(CATEGORIES, CategoriesUseCount);  // CATEGORIES always before LINKARY
    use_table(LINKARY, LinkaryUseCount);
    send_transaction_control_file();
    warn_about_catalogue_folder();
    enable_menu_item("UNDODELETE", false);  // nothing deleted yet

    // The frame has no controls of its own: a redraw shows the bound variables again (none) and
    // keeps the focus where it was, so the first-display and refresh flags have nothing to steer.
    while (frame.accept()) {
        switch (frame.event()) {
        case nx::ui::Event::OpenWindow:
        case nx::ui::Event::GainFocus:
            frame.display();
            break;
        case nx::ui::Event::Accepted:
            if (const MenuRow *row = row_of(frame.control()); row && !row->procedure.empty()) {
                call_procedure(row->procedure);
                frame.display();
            }
            break;
        default:
            break;
        }
    }
    release_table(CATEGORIES, CategoriesUseCount);
    release_table(LINKARY, LinkaryUseCount);
    LastResponse = own_response ? own_response : resp::Cancelled;
}

} // namespace linkary
