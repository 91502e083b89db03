// The progress window and its loop (the states are pictured in the header).
#include "progress.h"

#include "dictionary.h"
#include "messages.h"
#include "open_with_checks.h"
#include "show_warning.h"
#include "table_use.h"

#include "nxrun/files.h"
#include "nxrun/picture.h"
#include "nxrun/runtime.h"
#include "nxui/dialogs.h"

#include <algorithm>
#include <array>

namespace linkary {
namespace {

using nx::ui::Control;
using nx::ui::ControlKind;

constexpr uint32_t kWhite = 0xFFFFFF, kLightGrey = 0xC0C0C0;
constexpr int kBarWidth = 100;  // window units at 100.0%
constexpr int kAlreadyOpen = 52;
constexpr int32_t kFileAccessError = 30;  // "File (name) could not be opened.  Error: E."

const std::array<Control, 6> &controls() {
    static const std::array<Control, 6> kControls{{
        {.id = kProgressStatus, .kind = ControlKind::Text, .x = 0, .y = 3, .w = 141, .h = 10,
         .flags = nx::ui::kCentred},
        {.kind = ControlKind::Box, .x = 15, .y = 15, .w = 111, .h = 12, .colour = kWhite},
        {.kind = ControlKind::Box, .x = 21, .y = 18, .w = kBarWidth, .h = 6, .colour = kLightGrey},
        {.id = kProgressBar, .kind = ControlKind::Box, .x = 21, .y = 18, .w = kBarWidth, .h = 6},
        {.id = kProgressPercent, .kind = ControlKind::Text, .x = 0, .y = 30, .w = 141, .h = 10,
         .flags = nx::ui::kCentred},
        {.id = kProgressCancel, .kind = ControlKind::Button, .text = "Cancel", .x = 45, .y = 42, .w = 50, .h = 15},
    }};
    return kControls;
}

} // namespace

nx::ui::WindowDesc progress_window(std::string_view label) {
    return nx::ui::WindowDesc{.label = label, .caption = "Progress...", .kind = nx::ui::WindowKind::Separate,
                              .w = 142, .h = 59, .centred = true, .resizable = false, .controls = controls()};
}

int percent_tenths(uint64_t done, uint64_t total) {
    if (total == 0 || done >= total)
        return 1000;
    return static_cast<int>(done * 1000 / total);
}

std::string percent_text(int tenths) {
    return nx::format_number("N5.1", tenths / 10.0) + "% Completed";
}

ProgressMeter::ProgressMeter(nx::ui::Window &window, uint64_t total) : window_(window), total_(total) {}

void ProgressMeter::reset(std::string_view caption, std::string_view status) {
    done_ = 0;
    tenths_ = 0;
    window_.set_caption(caption);
    window_.set_width(kProgressBar, 0);
    window_.set_text(kProgressPercent, percent_text(0));
    window_.set_text(kProgressStatus, status);
}

void ProgressMeter::count(uint64_t n) {
    done_ += n;
    if (tenths_ >= 1000)
        return;  // no longer recomputed once it shows 100.0
    const int now = percent_tenths(done_, total_);
    if (now == tenths_)
        return;
    tenths_ = now;
    window_.set_width(kProgressBar, std::min(kBarWidth, tenths_ / 10));
    window_.set_text(kProgressPercent, percent_text(tenths_));
}

bool use_text_file(uint16_t mode) {
    if (TextFileUseCount == 0) {
        nx::Table text(TEXTFILE);
        text.open(mode);
        const int code = nx::Table::error();
        if (code != 0 && code != kAlreadyOpen) {
            show_warning(kFileAccessError, file_name(TEXTFILE));
            return false;
        }
    }
    ++TextFileUseCount;
    return true;
}

void release_text_file() { release_table(TEXTFILE, TextFileUseCount); }

std::string last_error_description() {
    const int code = nx::error_code();
    const std::string text = nx::error_text(code);
    const std::string driver_text = nx::driver_error_text();
    return error_description(ErrorState{code, text, nx::driver_error_code(), driver_text});
}

void report_failure(std::string_view title, std::string_view text) {
    nx::ui::message(text, title, nx::ui::Icon::Exclamation, nx::ui::kOk, nx::ui::kOk);
}

int32_t run_progress(nx::ui::Window &window, ProgressWork &work, bool completed_text) {
    int32_t response = resp::Cancelled;
    bool closing = false;  // ticks still queued behind the end are not work any more
    auto close = [&] {
        closing = true;
        window.set_timer(0);
        window.post(nx::ui::Event::CloseWindow);
    };
    while (window.accept()) {
        if (closing && window.event() != nx::ui::Event::CloseWindow)
            continue;
        switch (window.event()) {
        case nx::ui::Event::OpenWindow:
            if (work.begin())
                window.set_timer(kTickInterval);
            else
                close();
            break;
        case nx::ui::Event::Timer:
            switch (work.slice()) {
            case ProgressWork::Slice::More:
                window.post(nx::ui::Event::Timer);
                break;
            case ProgressWork::Slice::Wait:
                break;
            case ProgressWork::Slice::Done:
                response = resp::Completed;
                if (completed_text)
                    window.set_text(kProgressPercent, kProcessCompleted);
                close();
                break;
            case ProgressWork::Slice::Failed:
                close();
                break;
            }
            break;
        case nx::ui::Event::Accepted:
            if (window.control() == kProgressCancel) {
                response = resp::Cancelled;  // what was done so far stays
                close();
            }
            break;
        default:
            break;
        }
    }
    return response;
}

} // namespace linkary
