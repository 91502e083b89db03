// IMPORTASCII, IMPORTHTML and IMPORTOTHER: one progress-window procedure (progress.h) over the
// text file, with the line handler of each (import_lines.h) as data.
//
//   "Select File" ─ cancelled or blank ───────────────────────────────► Resp:Cancelled
//        │ chosen
//   working directory back ─ SELECTCATEGORY (when the import uses a category)
//   line ends judged from the file's first bytes ─ TEXTFILE (read only), CATEGORIES, LINKARY
//        by use count ─ the text file cannot be opened ─► file-access message, Resp:Cancelled
//   "ENDOFRECORD=..." for LF or CR lines, "TAB=-100" (whole_lines.h), "QUICKSCAN=on"
//   ticks: at least 1000 bytes of whole lines each; every record a line yields is added (a
//        duplicate location is counted; another failure asks to end or go on); the records of
//        the ticks of a quarter of a second go into LINKARY in one transaction
//   end of file ─► "Process Completed", Resp:Completed     a read error ─► message, Resp:Cancelled
//   the last batch committed; the summary box (added, duplicates, too long, scripts, lines read)
//   "QUICKSCAN=off", the three files released
#pragma once

#include "dictionary.h"
#include "import_lines.h"
#include "import_work.h"

#include <chrono>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace linkary {

inline constexpr std::string_view kSelectFileTitle = "Select File";
inline constexpr std::string_view kImportFilter = "All Files|*.*|HTML Files (*.htm)|*.htm;*.html|Text Files (*.txt)|*.txt";
inline constexpr uint32_t kBytesPerTick = 1000;

using LineHandler = LineYield (*)(std::string_view line, std::string_view category, AnchorWait &wait);

struct ImportKind {
    std::string_view procedure;  // "IMPORTASCII"
    std::string_view label;      // "IMPORTASCII$PROGRESSWINDOW"
    bool picks_category;         // asks SELECTCATEGORY for the category of every record
    bool offers_folders;         // asks whether the bookmark folders shall be the categories
    LineHandler handler;
};

std::span<const ImportKind> import_kinds();
const ImportKind &import_kind(std::string_view procedure);

// The procedure every import runs; LastResponse is its answer.
void run_import(const ImportKind &kind);
void import_ascii();
void import_html();
void import_other();

// What every import asking for a category does around its file dialog: the working directory set
// back to StartupDirectory, and SELECTCATEGORY's pick (blank when cancelled).
void restore_working_directory();
std::string pick_category();

// Puts the three imports into the frame's procedure table.
void register_import_procedures();

} // namespace linkary
