// EXPORT, the dialog that names the page, and EXPORTTOHTML, the progress-window procedure
// (progress.h) that writes the catalogue in category order as one HTML page (export_page.h).
//
//   EXPORT$WINDOW ── OK ─► EXPORTTOHTML ─► closed          Cancel ─► closed      (Resp:Completed)
//
//   EXPORTTOHTML: remove and create TextFileName ─ TEXTFILE, LINKARY by use count
//        the text file cannot be opened ─► file-access message, Resp:Cancelled
//   window opened: head; ticks: 25 records each; no more records ─► "Process Completed"
//   after the loop (end, Cancel or an empty catalogue): the foot, so the page is complete
//   a line that cannot be written ─► message, the page stays incomplete, Resp:Cancelled
#pragma once

#include <string_view>

namespace linkary {

class PageMaker;

enum ExportControl { kExportText1 = 1, kExportText2, kExportText3, kExportPrompt, kExportFile, kExportOk,
                     kExportCancel };
inline constexpr const char *kExportLabel = "EXPORT$WINDOW";
inline constexpr const char *kExportProgressLabel = "EXPORTTOHTML$PROGRESSWINDOW";

void export_dialog();   // EXPORT
void export_to_html();  // EXPORTTOHTML
// The progress-window procedure of every export, EXPORTTOHTML's steps with `page`'s lines, into
// TextFileName; `label` names its window.
void run_export(std::string_view label, PageMaker &page);

void register_export_procedures();

} // namespace linkary
