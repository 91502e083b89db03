// The drivers' file and table choices: the system open-file dialog and the kit's two windows of
// the resource "drvdial$drvdial", "Import File" and "Select".
//
// A driver fills a FileRequest (starting from an all-zero one) and calls SelectFile or
// SelectTable. The windows run through the runtime's dialog hooks (nx::dialogs()); without a UI
// every dialog answers as if cancelled, so SelectFile gives 37 and SelectTable an empty name.
//
//   SelectFile  ── flags bit 0, or neither bit 1 nor bit 2 ──► common open-file dialog
//               └─ otherwise ─────────────────────────────────► "Import File" window
//   SelectTable ──────────────────────────────────────────────► "Select" window
#pragma once

#include "nxrun/runtime.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nx::kit {

// FileRequest flags
enum : uint8_t {
    FILE_REQUEST_MULTIPLE = 0x01,  // let the user pick several files
    FILE_REQUEST_OWNER = 0x02,     // ask for an owner text
    FILE_REQUEST_OPTIONS = 0x04,   // ask for an options text
};

struct FileRequest {
    uint8_t flags = 0;
    const char *title = nullptr;             // caption
    const char *prompt = nullptr;            // prompt of the table selection; may be null
    char *name = nullptr;                    // receives the chosen file name or item
    uint16_t name_size = 0;                  // bytes available, terminating zero included
    const char *default_extension = nullptr; // without the dot
    const char *filter = nullptr;            // files: descriptions and patterns alternating, all
                                             // separated by "|"; tables: the items, "|" between
    char *owner = nullptr;                   // receives the owner text; may be null
    uint16_t owner_size = 0;
    char *options = nullptr;                 // receives the options text; may be null
    uint16_t options_size = 0;
};

// 0 when the user chose (the buffers hold the results), 37 when the user cancelled, 8, 45 or 81
// when the common dialog failed (8 also: no name buffer, or the chosen path does not fit it).
int SelectFile(FileRequest &request);
// Always 0: the name buffer holds the chosen item, or an empty text when the user cancelled.
int SelectTable(FileRequest &request);

// The common dialog's result for its extended error when nothing was chosen.
int open_file_error(uint32_t extended_error);

// ---- The windows, as data -----------------------------------------------------------------------
inline constexpr std::string_view kDialogFont = "MS Sans Serif";
inline constexpr int kDialogFontPoints = 8;

// "Import File": IMPORT:PICKFILE$SELECTFILEWIN
namespace import_window {
inline constexpr std::string_view kLabel = "IMPORT:PICKFILE$SELECTFILEWIN";
enum Control : int {
    NamePrompt = 1, Name, Browse, OwnerPrompt, Owner, OptionsPrompt, Options, Ok, Cancel,
};
inline constexpr int kRowStep = 19;     // what the window loses per row not asked for
// The entries' texts. The name text is longer than the original 80 characters: POSIX paths are.
inline constexpr size_t kNameText = 255, kOwnerText = 80, kOptionsText = 255;
} // namespace import_window

// "Select": IMPORT:PICKITEM$PICKWIN
namespace select_window {
inline constexpr std::string_view kLabel = "IMPORT:PICKITEM$PICKWIN";
enum Control : int { Prompt = 1, Entry, List, Ok, Cancel };
inline constexpr size_t kItemText = 256;
} // namespace select_window

// A window description with the controls and items it owns. view() is the description to run:
// its spans point into this layout, so the layout must outlive the run.
struct DialogLayout {
    DialogLayout() = default;
    DialogLayout(const DialogLayout &) = delete;  // the list control's rows point into `rows`
    DialogLayout(DialogLayout &&) = default;
    DialogLayout &operator=(const DialogLayout &) = delete;

    nx::DialogWindow window;                // without its controls
    std::vector<nx::DialogControl> controls;
    std::vector<std::string> rows;          // the list's items ("Select")

    nx::DialogWindow view() const;
    const nx::DialogControl &control(int id) const;
};

// "Import File" adjusted for what the request asks: without the owner or the options row the
// window is 19 units lower and OK and Cancel move up; without options the options row is hidden;
// with options but no owner the owner row is hidden and the options row takes its place.
DialogLayout import_file_layout(bool ask_owner, bool ask_options, std::string_view caption);
// "Select" with its caption and prompt (each only when not blank) and its items.
DialogLayout select_layout(std::string_view caption, std::string_view prompt, std::vector<std::string> items);

// The item list of a table selection split at every "|" (an empty piece is an empty item), each
// item at most 256 characters.
std::vector<std::string> split_items(std::string_view list);

// Copies a blank-padded text of `width` characters back into a caller's buffer: the whole text
// when the buffer has more bytes than that, else size - 1; a zero byte; trailing blanks removed.
// A null buffer or size 0 is left alone.
void copy_back(std::string_view text, size_t width, char *buffer, uint16_t size);

} // namespace nx::kit
