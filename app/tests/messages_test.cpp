/*
 * Checks what compose_message and error_description return, without opening a window. Two tables
 * drive most of it: one row per message kind, then extra rows for the kinds whose wording depends
 * on a condition. The remaining tests cover the length limit of error descriptions, given texts
 * that look like placeholders, and kinds outside the range. The texts are compared character by
 * character, double blanks included, so a change of wording has to be made in the tables too.
 */
#include "messages.h"

#include <gtest/gtest.h>

namespace linkary {
namespace {

using enum Icon;
using enum Afterwards;
using namespace button;

// Every kind with the texts "one", "two", "three" and the error 5 "Access Denied".
TEST(Messages, EveryKind) {
    // The trailing blanks are deliberate: the rows expect "Access Denied (5)", so the text has to
    // be trimmed before the code in brackets is added.
    const ErrorState error{5, "Access Denied   ", 0, ""};
    struct Case {
        int kind;
        const char *title;
        Icon icon;
        const char *text;
        // The buttons are bits joined with |, so Yes | No | Cancel offers three of them, while
        // default_button holds a single bit.
        int32_t buttons, default_button;
        // Rows that stop after the default button take these last two values: the box just returns
        // the button pressed and has no closing text. The rows that end the program, such as kinds
        // 1 and 2, spell both out.
        Afterwards afterwards = ReturnButton;
        const char *end_text = "";
    } cases[] = {
        {1, "Invalid File", Exclamation, "Error: (Access Denied (5)) accessing one.  Press OK to end this application.", Ok, Ok, EndProgram, "Invalid File!"},
        {2, "Invalid Key", Question, "one key file is invalid.  Do you want to rebuild the key?", Yes | No, Yes, EndProgramOnNo, "Invalid Key!"},
        {3, "Key Rebuild Error", Exclamation, "Error: (Access Denied (5)) repairing key for one.  Press OK to end this application.", Ok, Ok, EndProgram, "Error Rebuilding Key!"},
        {4, "File Creation Error", Exclamation, "Error: (Access Denied (5)) creating one.  Press OK to end this application.", Ok, Ok, EndProgram, "File Creation Error!"},
        {5, "File Creation Error", Exclamation, "Error: (Access Denied (5)) opening created file:one.  Press OK to end this application.", Ok, Ok, EndProgram, "File Creation Error!"},
        {6, "Procedure not defined", Exclamation, "The Procedure one has not been defined.", Ok, Ok},
        {7, "", Exclamation, "Unable to read keyed record.  Error: Access Denied (5).  Insert Aborted", Ok, Ok},
        {8, "Range Error", Exclamation, "The value of one must be lower than two.", Ok, Ok},
        {9, "Range Error", Exclamation, "The value of one must be higher than two.", Ok, Ok},
        {10, "Range Error", Exclamation, "The value of one must be between two and three.", Ok, Ok},
        {11, "Field Contents Error", Exclamation, "The value for one must be found in the two file.", Ok, Ok},
        {12, "Referential Integrity Update Error", Exclamation, "This record is referenced from the file one.  Linking field(s) have been restricted from change and have been reset to original values.", Ok, Ok},
        {13, "Referential Integrity Delete Error", Exclamation, "This record is referenced from the file one.  This record cannot be deleted while these references exist.", Ok, Ok},
        {14, "Record Insert Error", Exclamation, "An error was experienced during the update of record.  Error: Access Denied (5).", Ok, Ok},
        {15, "Update Operation Error", Exclamation, "An error (Access Denied (5)) was experienced when attempting to update a record from the file.  Probable Cause: one.", Ok, Ok},
        {16, "Record Update Error", Exclamation, "An error was experienced changing this record.  Do you want to try to save again?", Yes | No | Cancel, Cancel},
        {17, "Delete Operation Error", Exclamation, "An error (Access Denied (5)) was experienced when attempting to delete a record from the file one.", Ok, Ok},
        {18, "Record Update Error", Exclamation, "An error was experienced deleting this record.  Do you want to try to save again?", Yes | No | Cancel, Cancel},
        {19, "Invalid Request", Exclamation, "This procedure was called to insert a record, however inserts are not allowed for this procedure.  Press OK to return to the calling procedure", Ok, Ok},
        {20, "Invalid Request", Exclamation, "This procedure was called to change a record, however changes are not allowed for this procedure.  Press OK to return to the calling procedure", Ok, Ok},
        {21, "Invalid Request", Exclamation, "This procedure was called to delete a record, however deletions are not allowed for this procedure.  Press OK to return to the calling procedure", Ok, Ok},
        {22, "File Creation Not Allowed", Exclamation, "The File onewas not found, and creation of the file is not allowed.  Press OK to end this application.", Ok, Ok, EndProgram, "File Creation Error!"},
        {23, "Update Cancelled", Question, "Are you sure you want to cancel?", Yes | No, No},
        {24, "Duplicate Key Error", Exclamation, "Adding this record creates a duplicate entry for the key:one", Ok, Ok},
        {25, "Auto Increment Error", Exclamation, "Attempts to automatically number this record have failed.  Error: Access Denied (5).", Retry | Cancel, Cancel},
        {26, "File Load Error", Exclamation, "one File Load Error.  Error: Access Denied (5).", Ok, Ok},
        {27, "Cancel Request", Question, "Are you certain you want to stop loading one?", Ok | Cancel, Cancel},
        {28, "File Load Error", Exclamation, "one File Load Error.  The file you've requested contains no text.", Ok, Ok},
        {29, "Beginning of File Error", Question, "The beginning of the viewed file was encountered.  Do you want to start again from the end of the file?", Yes | No, Yes},
        {30, "File Access Error", Exclamation, "File (one) could not be opened.  Error: Access Denied (5).", Ok, Ok},
        {31, "Process DELETE Error", Exclamation, "An error was experienced when deleting a record from the two file.  Error: Access Denied (5)", Ok, Ok},
        {32, "Confirm Delete", Question, "You've selected to delete the highlighted record.  Press OK to confirm deletion of this record.", Ok | Cancel, Cancel},
        {33, "Update Cancelled", Question, "Do you want to save the changes to this record?", Yes | No | Cancel, No},
    };
    // Ties the table to the catalogue: a kind added to kMessageKinds without a row here fails at
    // once instead of going untested.
    ASSERT_EQ(std::size(cases), size_t(kMessageKinds));
    for (const Case &c : cases) {
        // Puts the kind into each failure report, since the checks below share the same lines for
        // the whole table.
        SCOPED_TRACE(c.kind);
        // The first and third texts carry trailing blanks that must not reach the message: kind 10
        // has to read "between two and three." with the full stop right after the word.
        std::optional<MessageBox> box = compose_message(c.kind, "one  ", "two", "three ", error);
        // Stops the test here when nothing was composed, because the lines below dereference the
        // optional.
        ASSERT_TRUE(box);
        EXPECT_EQ(box->title, c.title);
        EXPECT_EQ(box->icon, c.icon);
        EXPECT_EQ(box->text, c.text);
        EXPECT_EQ(box->buttons, c.buttons);
        EXPECT_EQ(box->default_button, c.default_button);
        // Does not depend on the row being right: if the table and the code shared the same slip,
        // a default button that is not among those offered would still fail. For kind 2, Yes is
        // one of the bits of Yes | No.
        EXPECT_NE(box->buttons & box->default_button, 0);
        EXPECT_EQ(box->afterwards, c.afterwards);
        EXPECT_EQ(box->end_text, c.end_text);
    }
}

// The kinds with two texts, each chosen by its condition.
TEST(Messages, KindsWithTwoTexts) {
    // An error state left at its defaults selects the "changed by another station" wording of kind
    // 15; the failed state below selects the wording with the error in it, although the first text
    // is the same.
    const ErrorState none{};
    const ErrorState failed{33, "Record Not Available", 0, ""};
    struct Case {
        int kind;
        const char *t1;
        // A pointer, so that the rows can share the two states above; both outlive the loop that
        // reads them.
        const ErrorState *error;
        const char *title;
        const char *text;
    } cases[] = {
        {15, "Locked", &none, "Update Operation Error", "This record was changed by another station."},
        {15, "Locked", &failed, "Update Operation Error",
         "An error (Record Not Available (33)) was experienced when attempting to update a record from the file.  Probable Cause: Locked."},
        {29, "Down", &none, "End of File Error",
         "The end of the viewed file was encountered.  Do you want to start again from the beginning?"},
        {29, "Down   ", &none, "End of File Error",
         "The end of the viewed file was encountered.  Do you want to start again from the beginning?"},
        {29, "", &none, "Beginning of File Error",
         "The beginning of the viewed file was encountered.  Do you want to start again from the end of the file?"},
        {29, "down", &none, "Beginning of File Error",
         "The beginning of the viewed file was encountered.  Do you want to start again from the end of the file?"},
        {31, "Put", &failed, "Process PUT Error",
         "An error was experienced when making changes to the LINKARY file.  Error: Record Not Available (33)"},
        {31, "Delete", &failed, "Process DELETE Error",
         "An error was experienced when deleting a record from the LINKARY file.  Error: Record Not Available (33)"},
    };
    // For kind 29 the rows pin down how the first text is compared: "Down" with trailing blanks
    // still means the end of the file, while "down" in small letters and an empty text mean the
    // beginning. For kind 31, "Put" gives the wording for changes and "Delete" the one for
    // deletions.
    for (const Case &c : cases) {
        // The kind alone would not identify the row, as each kind occurs more than once here.
        SCOPED_TRACE(std::to_string(c.kind) + " " + c.t1);
        // The second text shows up in the kind 31 rows as the name of the file; the expected texts
        // of kinds 15 and 29 do not contain it.
        std::optional<MessageBox> box = compose_message(c.kind, c.t1, "LINKARY", "", *c.error);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->title, c.title);
        EXPECT_EQ(box->text, c.text);
    }
}

TEST(Messages, ErrorDescription) {
    // Longer than the limit of 150, so the cut falls inside the text and the code in brackets is
    // lost with the rest: the expected result has no "(5)" at its end.
    const std::string long_text(200, 'x');
    // The last character takes two bytes in UTF-8, which makes 151 bytes but 150 characters. The
    // limit counts bytes, so a plain cut at 150 would keep the first half of that character; the
    // whole character has to go, leaving 149.
    const std::string ends_in_two_bytes = std::string(149, 'x') + "\xC3\xA9";
    struct Case {
        ErrorState error;
        std::string expected;
    } cases[] = {
        {{2, "File Not Found", 0, ""}, "File Not Found (2)"},
        {{0, "", 0, ""}, " (0)"},
        // 90: the driver's own text and code.
        {{90, "File System Error", 1042, "damaged page 17 in LINKARY.VRX  "}, "damaged page 17 in LINKARY.VRX (1042)"},
        // At most 150 characters.
        {{5, long_text, 0, ""}, std::string(150, 'x')},
        {{90, "", 7, long_text}, std::string(150, 'x')},
        // ... and never half a character.
        {{5, ends_in_two_bytes, 0, ""}, std::string(149, 'x')},
    };
    for (const Case &c : cases)
        EXPECT_EQ(error_description(c.error), c.expected);

    // The limit applies to the description and not to the finished message: 33 characters stand
    // before the 150 and a full stop follows, 184 in all.
    std::optional<MessageBox> box = compose_message(26, "LINKARY", "", "", {5, long_text, 0, ""});
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text, "LINKARY File Load Error.  Error: " + std::string(150, 'x') + ".");
}

// The first text looks like placeholders for the error and the second text. Both of those are
// given real values, so a second round of replacement over the inserted text would change the
// result and be noticed.
TEST(Messages, GivenTextsAreNotTemplates) {
    std::optional<MessageBox> box = compose_message(6, "{E}{2}", "x", "", {5, "Access Denied", 0, ""});
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text, "The Procedure {E}{2} has not been defined.");
}

TEST(Messages, KindsOutsideTheCatalogueShowNothing) {
    // 0 and 34 are the direct neighbours of the valid range 1 to 33, where an off-by-one check
    // would slip; -1 and 1000 lie further out.
    for (int kind : {0, -1, 34, 1000})
        EXPECT_FALSE(compose_message(kind, "", "", "", {})) << kind;
}

} // namespace
} // namespace linkary
