// The catalogue of SHOWWARNING: 33 numbered message boxes, as data, and the pure step that turns a
// kind and its texts into the box to show. Showing the box and ending the program are the
// procedure's part (they need the runtime UI); everything they need to know is in MessageBox.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace linkary {

// Button codes, also SHOWWARNING's results.
namespace button {
inline constexpr int32_t Ok = 1;
inline constexpr int32_t Yes = 2;
inline constexpr int32_t No = 4;
inline constexpr int32_t Retry = 16;
inline constexpr int32_t Cancel = 64;
} // namespace button

enum class Icon { Question, Exclamation, Information };

// What the procedure does once the user has answered.
enum class Afterwards {
    ReturnButton,   // return the code of the button pressed
    EndProgram,     // end the program with end_text
    EndProgramOnNo  // on No end the program with end_text, otherwise return the button
};

// Fatal messages end the program with this code, so that a caller never takes a program ended by
// "Invalid File!" or "Disk Error" for one that was closed normally (exit code 0).
inline constexpr int kFatalExitCode = 1;

inline constexpr int kMessageKinds = 33;
inline constexpr size_t kErrorDescriptionLength = 150;

struct MessageBox {
    std::string title;  // empty: no title
    Icon icon;
    std::string text;
    int32_t buttons;         // sum of button codes
    int32_t default_button;  // one of them
    Afterwards afterwards;
    std::string_view end_text;  // for EndProgram / EndProgramOnNo
};

// The error state E is built from (the codes and texts of the last file statement).
struct ErrorState {
    int code = 0;                  // last error code
    std::string_view text;         // the runtime's text for it
    int driver_code = 0;           // for code 90: the driver's own code
    std::string_view driver_text;  // and its own text
};

inline constexpr int kDriverDescribedError = 90;

// E: "text (code)", from the driver's own text and code when the code is 90; texts without trailing
// blanks; at most 150 characters (cut at a character boundary).
std::string error_description(const ErrorState &error);

// The box of `kind` for the texts T1..T3 (used without trailing blanks) and the error state. Kinds
// outside 1..33 show nothing: nullopt.
std::optional<MessageBox> compose_message(int32_t kind, std::string_view t1, std::string_view t2,
                                          std::string_view t3, const ErrorState &error);

// ---- The program's own boxes ---------------------------------------------------------------------
// What the procedures tell the user beyond SHOWWARNING's catalogue: how an import went, and where
// one stopped. One row each (title, icon, text), the text a template like the catalogue's, with
// {1} to {9} for the given texts and {E} for the error description. Each has OK alone, except
// the questions, whose answer is the button pressed.
enum class Notice {
    ImportCompleted,  // the summary: file, added, duplicates, too long, scripts, lines read
    ImportCancelled,  // the same after Cancel
    ImportStopped,    // the same after a failure the box before it told
    ImportReadError,  // file, bytes read
    ImportSaveError,  // file, first and last line of the batch
    ImportNameTooLong, // file
    UseBookmarkFolders, // the HTML import's question: Yes takes each bookmark's folder as its category
    BrowserCompleted,  // the summary of a browser import: profile file, added, duplicates, too long,
    BrowserCancelled,  //   scripts (bookmarklets among them), bookmarks read, separators, place
    BrowserStopped,    //   queries, categories added
    BrowserReadError,  // file, the reason it could not be read
    BrowserSaveError,  // file, first and last bookmark of the batch
    ReplaceBookmarkFile, // the bookmark export's question before it replaces a file: file
    OpenBlank,        // (no texts): the highlighted record has no location
    OpenScheme,       // location: not a scheme a browser opens without running anything
    OpenCharacters,   // location: a blank or control character inside
    OpenFailed,       // location: the desktop could not open it
    UndoTaken,        // location: another record has it now
    UndoFailed,       // location: the add failed (E)
    CheckNothing,           // Check Locations found no http or https location
    CheckNothingInCategory, // the same in the active browse's category: category
    CheckAllAnswered,       // locations checked
    CheckReplaceFile,       // file; Yes, No (No)
    CheckSaveError          // file, the reason
};

MessageBox compose_notice(Notice notice, std::span<const std::string_view> texts, const ErrorState &error);

} // namespace linkary
