// The progress-window procedure shape shared by the imports, the export and the reports: a small
// window with a thermometer, a percentage and a Cancel button, and a loop that does the work a
// slice per timer tick.
//
//   window opened ── work.begin() ─┬─ false ─────────────────────────────► closed, Resp:Cancelled
//                                  └─ true ─► ticking
//   ticking ── tick ── work.slice() ─┬─ More ─► ticking (the next slice follows at once)
//                                    ├─ Wait ─► ticking (the next slice at the timer's next tick)
//                                    ├─ Done ─► ("Process Completed") closed, Resp:Completed
//                                    └─ Failed ─► closed, Resp:Cancelled (the work has told the user)
//   ticking ── Cancel ─────────────────────────────────────────────────► closed, Resp:Cancelled
//
// What is done before the window opens its loop (the file dialog, the category pick, opening the
// files) and after it (the foot of a page, closing the files) is the procedure's own.
#pragma once

#include "nxui/window.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace linkary {

// Controls of PROGRESSWINDOW.
enum ProgressControl { kProgressStatus = 1, kProgressBar = 2, kProgressPercent = 3, kProgressCancel = 4 };

inline constexpr std::string_view kProcessCompleted = "Process Completed";
inline constexpr std::string_view kProcessingRecords = "Processing Records";
inline constexpr std::string_view kReadingFile = "Reading File";
// The timer interval in hundredths of a second. A slice that ends with more to do asks for the
// next one at once, so the work is bound by the disk rather than by the timer; the timer only
// starts the first slice and keeps the window ticking if a posted tick was ever lost.
inline constexpr int kTickInterval = 1;
// The export and the reports work through the catalogue 25 records a tick.
inline constexpr uint32_t kRecordsPerTick = 25;

// The window of one procedure: label "<PROCEDURE>$PROGRESSWINDOW", caption "Progress...".
nx::ui::WindowDesc progress_window(std::string_view label);

// The share done in tenths of a percent: done / total * 100 kept to one decimal place (cut, so
// 100.0 means all of it), at most 1000; an empty total counts as done.
int percent_tenths(uint64_t done, uint64_t total);
// "  7.5% Completed": the percentage with the picture "N5.1".
std::string percent_text(int tenths);

// The thermometer and the percentage of a window, counted in bytes or records.
class ProgressMeter {
public:
    ProgressMeter(nx::ui::Window &window, uint64_t total);
    // Empty thermometer, "0.0% Completed", the caption and the status text.
    void reset(std::string_view caption, std::string_view status);
    // Counts `n` more; the display follows until it shows 100.0.
    void count(uint64_t n);
    uint64_t done() const { return done_; }
    int tenths() const { return tenths_; }

private:
    nx::ui::Window &window_;
    uint64_t total_, done_ = 0;
    int tenths_ = 0;
};

class ProgressWork {
public:
    // Wait: nothing to do until something outside the program answers (the network).
    enum class Slice { More, Wait, Done, Failed };
    virtual ~ProgressWork() = default;
    virtual bool begin() = 0;     // the window opened: false when there is nothing to do
    virtual Slice slice() = 0;    // one tick's work
};

// The text file by use count, as OPENWITHCHECKS opens the keyed tables, except that a text file
// that cannot be opened (no permission, a blank or unusable name) does not end the program: the
// file-access message is shown and the answer is false, and the procedure returns Resp:Cancelled.
inline constexpr uint16_t kReadShared = 0x40;       // read only, deny none: the imports
inline constexpr uint16_t kReadWriteShared = 0x42;  // read and write, deny none: the export
bool use_text_file(uint16_t mode);
void release_text_file();

// The last file statement's error as the messages show it: "text (code)".
std::string last_error_description();
// Tells the user that a procedure stopped on a failed statement (the text says what and where).
void report_failure(std::string_view title, std::string_view text);

// Runs the loop on an open progress window. `completed_text`: show "Process Completed" when the
// work is done (the reports do not). Returns Resp:Completed or Resp:Cancelled.
int32_t run_progress(nx::ui::Window &window, ProgressWork &work, bool completed_text = true);

} // namespace linkary
