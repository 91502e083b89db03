#include "import_support.h"

#include "progress.h"

#include "nxrun/runtime.h"

#include "nxui/dialogs.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace linkary::testing {
namespace t = nx::ui::test;

namespace {
constexpr const char *kPicker = "SELECTCATEGORY$BROWSEWINDOW";

// Answers the box on screen, notes it, and lets the program go on until it waits again (the
// box has gone, or another one has come). It is noted first: the program may end while this thread waits, which ends the thread.
void answer_ok(std::vector<Box> &boxes, int button = nx::ui::kOk) {
    boxes.push_back(answer_box(button));
    // A box without that button (the summary after the questions) takes OK.
    if (button != nx::ui::kOk && t::message_open() && t::message_text() == boxes.back().text)
        t::answer_message(nx::ui::kOk, 100);
    t::settle(2000);
}

// Notes the percentage text while the window is open; answers boxes that come up meanwhile.
void watch(std::string_view label, const UserPlan &plan, ProgressRun &run) {
    bool pressed = false;
    t::wait_window(label, 3000);
    t::wait_until(
        [&] {
            if (t::message_open() && !t::message_text().empty()) {
                answer_ok(run.boxes, plan.box_answer);
                return false;
            }
            if (!t::is_open(label))
                return true;
            if (nx::ui::Window *w = t::find(label)) {
                if (w->caption() != "Progress...")
                    run.caption = w->caption();
            }
            std::string now = t::text(label, kProgressPercent);
            if (!now.empty() && (run.percent.empty() || run.percent.back() != now))
                run.percent.push_back(now);
            if (plan.cancel_when_moving && !pressed && now.ends_with("% Completed") && std::atof(now.c_str()) >= 10) {
                t::press(label, kProgressCancel);
                pressed = true;
            }
            return false;
        },
        120000);
}
DriverDispatch g_text_dispatch = nullptr, g_linkary_dispatch = nullptr;
std::vector<std::string> g_text_sends, g_linkary_sends;

int32_t noted(DriverDispatch real, std::vector<std::string> &log, uint16_t code, TableDescriptor *table,
              const uint8_t *args) {
    if (code == NX_OP_SEND) {
        std::string command = nx::pop_string();
        log.push_back(command);
        nx::push_string(command);
    }
    return real(code, table, args);
}
int32_t noted_text(uint16_t code, TableDescriptor *table, const uint8_t *args) {
    return noted(g_text_dispatch, g_text_sends, code, table, args);
}
int32_t noted_linkary(uint16_t code, TableDescriptor *table, const uint8_t *args) {
    return noted(g_linkary_dispatch, g_linkary_sends, code, table, args);
}
} // namespace

SendLog::SendLog() {
    g_text_sends.clear();
    g_linkary_sends.clear();
    g_text_dispatch = TEXTFILE.dispatch;
    g_linkary_dispatch = LINKARY.dispatch;
    TEXTFILE.dispatch = noted_text;
    LINKARY.dispatch = noted_linkary;
}

SendLog::~SendLog() {
    TEXTFILE.dispatch = g_text_dispatch;
    LINKARY.dispatch = g_linkary_dispatch;
}

std::vector<std::string> SendLog::text_file() const { return g_text_sends; }
std::vector<std::string> SendLog::linkary() const { return g_linkary_sends; }

ProgressRun run_progress_procedure(const std::function<void()> &procedure, std::string_view label,
                                   const UserPlan &plan) {
    ProgressRun run;
    const std::string window(label);
    run.exit_code = run_with_tables(
        [&] {
            procedure();
            run.response = LastResponse;
        },
        [&] {
            if (plan.start) {
                plan.start();
            } else if (!plan.dialog_moves_to.empty()) {
                t::wait_until([] { return t::file_dialog_open(); }, 5000);
                std::filesystem::current_path(plan.dialog_moves_to);
                t::answer_file_dialog(plan.file);
            } else if (t::wait_until([] { return t::file_dialog_open(); }, 5000)) {
                t::answer_file_dialog(plan.file);
            }
            // IMPORTHTML asks first whether the bookmark folders shall be the categories.
            if (plan.picks_category &&
                t::wait_until([] { return t::is_open(kPicker) || (t::message_open() && !t::message_text().empty()); },
                              5000) &&
                !t::is_open(kPicker)) {
                run.folder_question = t::message_text();
                t::answer_message(plan.folders ? nx::ui::kYes : nx::ui::kNo);
            }
            if (plan.picks_category && t::wait_window(kPicker, 5000)) {
                t::settle();
                if (plan.category.empty()) {
                    t::press(kPicker, kBrowseClose);
                } else {
                    const std::vector<std::string> rows = first_column(kPicker);
                    for (size_t i = 0; i < rows.size(); ++i)
                        if (rows[i].starts_with(plan.category))
                            t::click_row(kPicker, kBrowseList, static_cast<int>(i + 1));
                    t::settle();
                    t::press(kPicker, kBrowseSelect);
                }
            }
            watch(window, plan, run);
            // Boxes after the window closed (a report's "saved as", a failure).
            for (int n = 0;; ++n) {
                const int wait_ms = n < plan.boxes_after ? 10000 : 300;
                if (!t::wait_until([] { return t::message_open() && !t::message_text().empty(); }, wait_ms))
                    break;
                answer_ok(run.boxes);
            }
        });
    return run;
}

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

void write_file(const std::string &path, std::string_view data) {
    std::ofstream out(path, std::ios::binary);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

std::vector<std::string> file_lines(const std::string &path) {
    std::string data = read_file(path);
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < data.size()) {
        size_t end = data.find("\r\n", at);
        if (end == std::string::npos)
            end = data.size();
        lines.push_back(data.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

int NoSyncFileSystem::open(const std::string &path, nx::os::OpenMode mode, nx::os::Handle &out) {
    return inner_.open(path, mode, out);
}
int NoSyncFileSystem::close(nx::os::Handle h) { return inner_.close(h); }
int NoSyncFileSystem::read_at(nx::os::Handle h, uint64_t offset, std::span<uint8_t> buf, size_t &got) {
    return inner_.read_at(h, offset, buf, got);
}
int NoSyncFileSystem::write_at(nx::os::Handle h, uint64_t offset, std::span<const uint8_t> data) {
    return inner_.write_at(h, offset, data);
}
int NoSyncFileSystem::size(nx::os::Handle h, uint64_t &out) { return inner_.size(h, out); }
int NoSyncFileSystem::truncate(nx::os::Handle h, uint64_t length) { return inner_.truncate(h, length); }
int NoSyncFileSystem::flush(nx::os::Handle) { return 0; }
int NoSyncFileSystem::lock(nx::os::Handle h, uint64_t offset, uint64_t length, bool exclusive) {
    return inner_.lock(h, offset, length, exclusive);
}
int NoSyncFileSystem::unlock(nx::os::Handle h, uint64_t offset, uint64_t length) {
    return inner_.unlock(h, offset, length);
}
int NoSyncFileSystem::remove(const std::string &path) { return inner_.remove(path); }
int NoSyncFileSystem::rename(const std::string &from, const std::string &to) { return inner_.rename(from, to); }
int NoSyncFileSystem::sync_directory(const std::string &) { return 0; }
bool NoSyncFileSystem::exists(const std::string &path) { return inner_.exists(path); }
bool NoSyncFileSystem::is_directory(const std::string &path) { return inner_.is_directory(path); }

std::vector<std::string> anchor_links(std::string_view html) {
    std::string lower(html);
    for (char &c : lower)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    std::vector<std::string> links;
    for (size_t at = lower.find("<a"); at != std::string::npos; at = lower.find("<a", at + 2)) {
        size_t p = at + 2;
        const size_t blanks = p;
        while (p < lower.size() && (lower[p] == ' ' || lower[p] == '\t' || lower[p] == '\r' || lower[p] == '\n'))
            ++p;
        if (p == blanks || lower.compare(p, 6, "href=\"") != 0)
            continue;
        p += 6;
        const size_t end = lower.find('"', p);
        if (end == std::string::npos)
            break;
        links.emplace_back(html.substr(p, end - p));
    }
    return links;
}

std::string bookmarks_dir() {
    if (const char *dir = std::getenv("LINKARY_BOOKMARKS"))
        return dir;
    return LINKARY_BOOKMARKS_DIR;
}

} // namespace linkary::testing
