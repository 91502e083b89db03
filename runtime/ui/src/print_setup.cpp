// Printer set-up: a runtime window listing where reports can go: a PDF file in the start-up
// directory, or one of the printers the system knows. The runtime keeps the choice for the session;
// the program stores it in its own settings.
#include "nxui/dialogs.h"
#include "nxui/row_list.h"

#include <QPrinterInfo>

#include <array>

namespace nx::ui {

namespace {

constexpr int kList = 1, kOkButton = 2, kCancelButton = 3;
const std::string kPdf = "PDF file in the start-up directory";
std::string g_printer; // the program keeps it in its settings (set_chosen_printer at start-up)

} // namespace

std::string chosen_printer() { return g_printer; }
void set_chosen_printer(std::string_view name) { g_printer = name; }

bool print_setup() {
    RowList<std::string> rows([](const std::string &r, size_t) { return r; });
    rows.append(kPdf);
    for (const QString &p : QPrinterInfo::availablePrinterNames()) rows.append(p.toStdString());
    static const std::array<Control, 4> kControls = {{
        {.id = 0, .kind = ControlKind::Prompt, .text = "Send reports to:", .x = 6, .y = 6},
        {.id = kList, .kind = ControlKind::List, .text = "160L~Destination~", .x = 6, .y = 18, .w = 168, .h = 60},
        {.id = kOkButton, .kind = ControlKind::Button, .text = "OK", .x = 84, .y = 84, .w = 42, .h = 14, .flags = kDefault},
        {.id = kCancelButton, .kind = ControlKind::Button, .text = "Cancel", .x = 132, .y = 84, .w = 42, .h = 14},
    }};
    Control list = kControls[1];
    list.rows = &rows;
    std::array<Control, 4> controls = kControls;
    controls[1] = list;
    WindowDesc desc{.label = "PRINTSETUP$WINDOW", .caption = "Print Setup", .kind = WindowKind::Separate,
                    .w = 180, .h = 104, .centred = true, .resizable = false, .controls = controls};
    Window win(desc);
    std::string current = chosen_printer();
    int row = 1;
    for (size_t i = 2; i <= rows.count(); ++i)
        if (*rows.at(i) == current) row = static_cast<int>(i);
    win.set_current_row(kList, row);
    bool ok = false;
    while (win.accept()) {
        if (win.event() != Event::Accepted) continue;
        if (win.control() == kOkButton || win.control() == kList) {
            int r = win.current_row(kList);
            set_chosen_printer(r <= 1 ? std::string() : *rows.at(static_cast<size_t>(r)));
            ok = true;
            break;
        }
        if (win.control() == kCancelButton) break;
    }
    return ok;
}

} // namespace nx::ui
