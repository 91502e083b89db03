// SHOWWARNING's catalogue. Each kind is one row: title, icon, text, buttons, default button and
// what happens afterwards. Texts are templates: {1}, {2}, {3} stand for the given texts and {E}
// for the error description; they are filled in one pass, so a given text that happens to hold
// "{E}" stays as it is. Three kinds (15, 29, 31) have a second title and text chosen by a condition.
#include "messages.h"

#include "dictionary.h"

#include <array>

namespace linkary {
namespace {

enum class When {
    Always,          // one title and text
    NoErrorCode,     // the "when" texts when the last error code is 0
    FirstTextDown,   // ... when T1 is "Down"
    FirstTextPut     // ... when T1 is "Put"
};

struct Kind {
    const char *title;
    Icon icon;
    const char *text;
    int32_t buttons;
    int32_t default_button;
    Afterwards afterwards = Afterwards::ReturnButton;
    const char *end_text = "";
    When when = When::Always;
    const char *title_when = nullptr;  // null: the same title
    const char *text_when = nullptr;
};

using enum Icon;
using enum Afterwards;
using namespace button;
constexpr int32_t kYesNo = Yes | No;
constexpr int32_t kYesNoCancel = Yes | No | Cancel;
constexpr int32_t kOkCancel = Ok | Cancel;

// clang-format off
constexpr std::array<Kind, kMessageKinds> kKinds{{
/* 1*/ {"Invalid File", Exclamation, "Error: ({E}) accessing {1}.  Press OK to end this application.", Ok, Ok, EndProgram, "Invalid File!"},
/* 2*/ {"Invalid Key", Question, "{1} key file is invalid.  Do you want to rebuild the key?", kYesNo, Yes, EndProgramOnNo, "Invalid Key!"},
/* 3*/ {"Key Rebuild Error", Exclamation, "Error: ({E}) repairing key for {1}.  Press OK to end this application.", Ok, Ok, EndProgram, "Error Rebuilding Key!"},
/* 4*/ {"File Creation Error", Exclamation, "Error: ({E}) creating {1}.  Press OK to end this application.", Ok, Ok, EndProgram, "File Creation Error!"},
/* 5*/ {"File Creation Error", Exclamation, "Error: ({E}) opening created file:{1}.  Press OK to end this application.", Ok, Ok, EndProgram, "File Creation Error!"},
/* 6*/ {"Procedure not defined", Exclamation, "The Procedure {1} has not been defined.", Ok, Ok},
/* 7*/ {"", Exclamation, "Unable to read keyed record.  Error: {E}.  Insert Aborted", Ok, Ok},
/* 8*/ {"Range Error", Exclamation, "The value of {1} must be lower than {2}.", Ok, Ok},
/* 9*/ {"Range Error", Exclamation, "The value of {1} must be higher than {2}.", Ok, Ok},
/*10*/ {"Range Error", Exclamation, "The value of {1} must be between {2} and {3}.", Ok, Ok},
/*11*/ {"Field Contents Error", Exclamation, "The value for {1} must be found in the {2} file.", Ok, Ok},
/*12*/ {"Referential Integrity Update Error", Exclamation, "This record is referenced from the file {1}.  Linking field(s) have been restricted from change and have been reset to original values.", Ok, Ok},
/*13*/ {"Referential Integrity Delete Error", Exclamation, "This record is referenced from the file {1}.  This record cannot be deleted while these references exist.", Ok, Ok},
/*14*/ {"Record Insert Error", Exclamation, "An error was experienced during the update of record.  Error: {E}.", Ok, Ok},
/*15*/ {"Update Operation Error", Exclamation, "An error ({E}) was experienced when attempting to update a record from the file.  Probable Cause: {1}.", Ok, Ok, ReturnButton, "",
        When::NoErrorCode, nullptr, "This record was changed by another station."},
/*16*/ {"Record Update Error", Exclamation, "An error was experienced changing this record.  Do you want to try to save again?", kYesNoCancel, Cancel},
/*17*/ {"Delete Operation Error", Exclamation, "An error ({E}) was experienced when attempting to delete a record from the file {1}.", Ok, Ok},
/*18*/ {"Record Update Error", Exclamation, "An error was experienced deleting this record.  Do you want to try to save again?", kYesNoCancel, Cancel},
/*19*/ {"Invalid Request", Exclamation, "This procedure was called to insert a record, however inserts are not allowed for this procedure.  Press OK to return to the calling procedure", Ok, Ok},
/*20*/ {"Invalid Request", Exclamation, "This procedure was called to change a record, however changes are not allowed for this procedure.  Press OK to return to the calling procedure", Ok, Ok},
/*21*/ {"Invalid Request", Exclamation, "This procedure was called to delete a record, however deletions are not allowed for this procedure.  Press OK to return to the calling procedure", Ok, Ok},
/*22*/ {"File Creation Not Allowed", Exclamation, "The File {1}was not found, and creation of the file is not allowed.  Press OK to end this application.", Ok, Ok, EndProgram, "File Creation Error!"},
/*23*/ {"Update Cancelled", Question, "Are you sure you want to cancel?", kYesNo, No},
/*24*/ {"Duplicate Key Error", Exclamation, "Adding this record creates a duplicate entry for the key:{1}", Ok, Ok},
/*25*/ {"Auto Increment Error", Exclamation, "Attempts to automatically number this record have failed.  Error: {E}.", Retry | Cancel, Cancel},
/*26*/ {"File Load Error", Exclamation, "{1} File Load Error.  Error: {E}.", Ok, Ok},
/*27*/ {"Cancel Request", Question, "Are you certain you want to stop loading {1}?", kOkCancel, Cancel},
/*28*/ {"File Load Error", Exclamation, "{1} File Load Error.  The file you've requested contains no text.", Ok, Ok},
/*29*/ {"Beginning of File Error", Question, "The beginning of the viewed file was encountered.  Do you want to start again from the end of the file?", kYesNo, Yes, ReturnButton, "",
        When::FirstTextDown, "End of File Error", "The end of the viewed file was encountered.  Do you want to start again from the beginning?"},
/*30*/ {"File Access Error", Exclamation, "File ({1}) could not be opened.  Error: {E}.", Ok, Ok},
/*31*/ {"Process DELETE Error", Exclamation, "An error was experienced when deleting a record from the {2} file.  Error: {E}", Ok, Ok, ReturnButton, "",
        When::FirstTextPut, "Process PUT Error", "An error was experienced when making changes to the {2} file.  Error: {E}"},
/*32*/ {"Confirm Delete", Question, "You've selected to delete the highlighted record.  Press OK to confirm deletion of this record.", kOkCancel, Cancel},
/*33*/ {"Update Cancelled", Question, "Do you want to save the changes to this record?", kYesNoCancel, No},
}};
// clang-format on

std::string fill(std::string_view pattern, std::span<const std::string_view> texts, std::string_view e) {
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        std::string_view rest = pattern.substr(i);
        const bool numbered = rest.size() >= 3 && rest[0] == '{' && rest[1] >= '1' && rest[1] <= '9' && rest[2] == '}';
        if (numbered) {
            const size_t n = size_t(rest[1] - '1');
            out += n < texts.size() ? texts[n] : std::string_view{};
        } else if (rest.starts_with("{E}")) {
            out += e;
        } else {
            out += pattern[i];
            continue;
        }
        i += 2;
    }
    return out;
}

struct NoticeRow {
    Notice notice;
    const char *title;
    Icon icon;
    const char *text;
    int32_t buttons = button::Ok;
    int32_t default_button = button::Ok;
};

// The counts of a summary, one to a line, so that no count needs a plural.
#define LINKARY_IMPORT_COUNTS \
    "Records added: {2}\n" \
    "Skipped as already in the catalogue: {3}\n" \
    "Skipped as too long (locations over 128 characters): {4}\n" \
    "Skipped for their scheme (javascript, vbscript, data): {5}\n"

// What a browser import skipped beyond the counts of every import, and what it added to CATEGORIES.
#define LINKARY_BROWSER_COUNTS \
    "Skipped as separators: {7}\n" \
    "Skipped as place queries: {8}\n" \
    "Categories added: {9}\n"

// clang-format off
constexpr std::array<NoticeRow, 24> kNotices{{
    {Notice::ImportCompleted, "Import Completed", Icon::Information, "{1}\n\n" LINKARY_IMPORT_COUNTS "Lines read: {6}"},
    {Notice::ImportCancelled, "Import Cancelled", Icon::Information, "{1}\n\n" LINKARY_IMPORT_COUNTS "Lines read before Cancel: {6}"},
    {Notice::ImportStopped, "Import Stopped", Icon::Exclamation, "{1}\n\n" LINKARY_IMPORT_COUNTS "Lines read before the error: {6}"},
    {Notice::ImportReadError, "Import Error", Icon::Exclamation, "Error: ({E}) reading {1} after {2} bytes.  The records added so far are kept."},
    {Notice::ImportSaveError, "Import Error", Icon::Exclamation, "Error: ({E}) saving the records of lines {2} to {3} of {1}.  They were not added; the records added before them are kept."},
    {Notice::ImportNameTooLong, "File Access Error", Icon::Exclamation, "File ({1}) could not be opened.  Its name is too long."},
    {Notice::UseBookmarkFolders, "Bookmark Folders", Icon::Question, "Use the bookmark folders as categories?", button::Yes | button::No, button::No},
    {Notice::BrowserCompleted, "Import Completed", Icon::Information, "{1}\n\n" LINKARY_IMPORT_COUNTS LINKARY_BROWSER_COUNTS "Bookmarks read: {6}"},
    {Notice::BrowserCancelled, "Import Cancelled", Icon::Information, "{1}\n\n" LINKARY_IMPORT_COUNTS LINKARY_BROWSER_COUNTS "Bookmarks read before Cancel: {6}"},
    {Notice::BrowserStopped, "Import Stopped", Icon::Exclamation, "{1}\n\n" LINKARY_IMPORT_COUNTS LINKARY_BROWSER_COUNTS "Bookmarks read before the error: {6}"},
    {Notice::BrowserReadError, "Import Error", Icon::Exclamation, "The bookmarks of {1} could not be read: {2}.  Nothing was imported."},
    {Notice::BrowserSaveError, "Import Error", Icon::Exclamation, "Error: ({E}) saving the records of bookmarks {2} to {3} of {1}.  They were not added; the records added before them are kept."},
    {Notice::ReplaceBookmarkFile, "Replace File", Icon::Question, "{1} exists.  Do you want to replace it?", button::Yes | button::No, button::No},
    {Notice::OpenBlank, "Open Location", Icon::Exclamation, "This record has no location to open."},
    {Notice::OpenScheme, "Open Location", Icon::Exclamation, "{1}\n\nOnly http, https, ftp, gopher, file, mailto and news locations are opened in the web browser."},
    {Notice::OpenCharacters, "Open Location", Icon::Exclamation, "{1}\n\nThis location has a blank or a control character inside, so it is not opened."},
    {Notice::OpenFailed, "Open Location", Icon::Exclamation, "{1}\n\nThe desktop could not open this location."},
    {Notice::UndoTaken, "Undo Delete", Icon::Exclamation, "{1}\n\nThe deleted location cannot be put back: another record has taken this location since."},
    {Notice::UndoFailed, "Undo Delete", Icon::Exclamation, "{1}\n\nThe deleted location could not be put back.  Error: {E}."},
    {Notice::CheckNothing, "Check Locations", Icon::Information, "There are no http or https locations to check."},
    {Notice::CheckNothingInCategory, "Check Locations", Icon::Information, "There are no http or https locations to check in the category {1}."},
    {Notice::CheckAllAnswered, "Check Completed", Icon::Information, "Locations checked: {1}\n\nEvery one of them answered."},
    {Notice::CheckReplaceFile, "Replace File", Icon::Question, "{1} exists.  Do you want to replace it?", button::Yes | button::No, button::No},
    {Notice::CheckSaveError, "Save Error", Icon::Exclamation, "The list could not be saved as {1}: {2}."},
}};
// clang-format on
#undef LINKARY_IMPORT_COUNTS
#undef LINKARY_BROWSER_COUNTS

bool condition_holds(When when, std::string_view t1, const ErrorState &error) {
    switch (when) {
    case When::Always: return false;
    case When::NoErrorCode: return error.code == 0;
    case When::FirstTextDown: return t1 == "Down";
    case When::FirstTextPut: return t1 == "Put";
    }
    return false;
}

} // namespace

std::string error_description(const ErrorState &error) {
    std::string e;
    if (error.code == kDriverDescribedError)
        e = std::string(trim_right(error.driver_text)) + " (" + std::to_string(error.driver_code) + ")";
    else
        e = std::string(trim_right(error.text)) + " (" + std::to_string(error.code) + ")";
    return std::string(cut_to(e, kErrorDescriptionLength));
}

std::optional<MessageBox> compose_message(int32_t kind, std::string_view t1, std::string_view t2,
                                          std::string_view t3, const ErrorState &error) {
    if (kind < 1 || kind > kMessageKinds)
        return std::nullopt;
    const Kind &k = kKinds[size_t(kind - 1)];
    t1 = trim_right(t1);
    t2 = trim_right(t2);
    t3 = trim_right(t3);
    bool alternative = condition_holds(k.when, t1, error);
    const char *title = alternative && k.title_when ? k.title_when : k.title;
    const char *text = alternative ? k.text_when : k.text;
    const std::array<std::string_view, 3> texts{t1, t2, t3};
    return MessageBox{title, k.icon, fill(text, texts, error_description(error)), k.buttons,
                      k.default_button, k.afterwards, k.end_text};
}

MessageBox compose_notice(Notice notice, std::span<const std::string_view> texts, const ErrorState &error) {
    const NoticeRow *row = &kNotices[0];
    for (const NoticeRow &r : kNotices)
        if (r.notice == notice)
            row = &r;
    return MessageBox{row->title, row->icon, fill(row->text, texts, error_description(error)), row->buttons,
                      row->default_button, Afterwards::ReturnButton, ""};
}

} // namespace linkary
