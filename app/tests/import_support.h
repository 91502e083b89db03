// Shared pieces of the import, export and report tests: a progress procedure run as the program's
// body with a user beside it who answers the file dialog, the category pick and the boxes, and
// notes what the progress window showed.
#pragma once

#include "browse_support.h"

#include "nxrun/os.h"

#include <functional>
#include <string>
#include <vector>

namespace linkary::testing {

struct ProgressRun {
    int exit_code = -1;
    int32_t response = 0;                  // LastResponse after the procedure
    std::vector<std::string> percent;      // the texts of control 3, in the order seen
    std::vector<Box> boxes;                // the message boxes answered, in order
    std::string caption;                   // of the progress window, once it was working
    std::string folder_question;           // the text of the question before the pick, when one came
};

struct UserPlan {
    std::string file;                      // answer to "Select File"; empty: cancel
    std::string category;                  // picked in SELECTCATEGORY; empty: cancel the pick
    bool picks_category = false;           // SELECTCATEGORY comes up after the file dialog
    bool cancel_when_moving = false;       // press Cancel once the percentage shows 10.0 or more
    std::function<void()> start;           // instead of the file dialog and the pick (the export)
    int boxes_after = 0;                   // boxes expected once the window has closed
    int box_answer = 1;                    // the button every box is answered with (OK)
    std::string dialog_moves_to;           // a folder the file dialog leaves current, as one may
    bool folders = false;                  // the answer to "Use the bookmark folders as categories?"
};

// Runs `procedure` (on the calling thread, with both keyed tables held open as the frame holds
// them) while the user follows `plan` on the progress window `label`.
ProgressRun run_progress_procedure(const std::function<void()> &procedure, std::string_view label,
                                   const UserPlan &plan);

// The disk as it is, except that nothing is forced out to it: for the tests that import thousands
// of records, whose subject is the import and not what survives a power cut.
class NoSyncFileSystem : public nx::os::FileSystem {
public:
    explicit NoSyncFileSystem(nx::os::FileSystem &inner) : inner_(inner) {}
    int open(const std::string &path, nx::os::OpenMode mode, nx::os::Handle &out) override;
    int close(nx::os::Handle h) override;
    int read_at(nx::os::Handle h, uint64_t offset, std::span<uint8_t> buf, size_t &got) override;
    int write_at(nx::os::Handle h, uint64_t offset, std::span<const uint8_t> data) override;
    int size(nx::os::Handle h, uint64_t &out) override;
    int truncate(nx::os::Handle h, uint64_t length) override;
    int flush(nx::os::Handle h) override;
    int lock(nx::os::Handle h, uint64_t offset, uint64_t length, bool exclusive) override;
    int unlock(nx::os::Handle h, uint64_t offset, uint64_t length) override;
    int remove(const std::string &path) override;
    int rename(const std::string &from, const std::string &to) override;
    int sync_directory(const std::string &path) override;
    bool exists(const std::string &path) override;
    bool is_directory(const std::string &path) override;

private:
    nx::os::FileSystem &inner_;
};

// Notes every SEND command the program gives TEXTFILE and LINKARY while it lives (a dispatch entry
// in front of each table's own).
class SendLog {
public:
    SendLog();
    ~SendLog();
    SendLog(const SendLog &) = delete;
    SendLog &operator=(const SendLog &) = delete;
    std::vector<std::string> text_file() const;
    std::vector<std::string> linkary() const;
};

std::string read_file(const std::string &path);
void write_file(const std::string &path, std::string_view data);
std::vector<std::string> file_lines(const std::string &path);  // split at "\r\n"
std::string bookmarks_dir();
// The links of the anchors of a page: `<a` (any letter case), white space, `href="`, the link.
std::vector<std::string> anchor_links(std::string_view html);

} // namespace linkary::testing
