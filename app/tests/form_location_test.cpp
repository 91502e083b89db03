// UPDATE_URL through the location browse and on its own, on real files: insert, the duplicate in
// other letter case, change that moves the record, delete, OK without edits, the unsaved-changes
// question, and a second station changing the record while the form is open.
#include "browse_support.h"
#include "form_support.h"
#include "location_form.h"

#include "nxui/dialogs.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace linkary {
namespace {

namespace t = nx::ui::test;
using testing::answer_box;
using testing::first_column;
using testing::FreshFolder;
using testing::highlighted;
using testing::numbered_links;
using testing::open_settled;
using testing::run_with_tables;
using testing::stored_links;
using testing::typed_then_ok;
using testing::update_url_to_change;
using testing::update_url_to_insert;
using testing::write_links;

constexpr const char *kByLocation = "BROWSEURLBYLOCATION$BROWSEWINDOW";

std::string highlighted_location() {
    const auto rows = first_column(kByLocation);
    const int h = highlighted(kByLocation);
    return h >= 1 && h <= static_cast<int>(rows.size()) ? rows[static_cast<size_t>(h - 1)] : std::string();
}

TEST(LocationForm, InsertFromTheBrowseShowsTheNewRecordHighlighted) {
    FreshFolder folder;
    write_links(numbered_links(60));
    std::string action, highlighted_after;
    run_with_tables(browse_url_by_location, [&] {
        open_settled(kByLocation);
        t::press(kByLocation, kBrowseInsert);
        open_settled(kLocationFormLabel);
        action = t::text(kLocationFormLabel, kFormActionLine);
        t::set_text(kLocationFormLabel, kFormLocation, "http://site0042x.example/");
        t::set_text(kLocationFormLabel, kFormRating, "9");
        t::set_text(kLocationFormLabel, kFormSiteInfo, "notes");
        t::press(kLocationFormLabel, kFormOk);
        t::wait_closed(kLocationFormLabel);
        t::settle();
        highlighted_after = highlighted_location();
        t::press(kByLocation, kBrowseClose);
    });
    EXPECT_EQ(action, "Record will be Added");
    EXPECT_EQ(highlighted_after, "http://site0042x.example/");
    bool found = false;
    for (const LinkRecord &l : stored_links())
        if (l.location == "http://site0042x.example/")
            found = l.rating == 9 && l.siteinfo == "notes";
    EXPECT_TRUE(found);
}

TEST(LocationForm, DuplicateInOtherLetterCaseNamesTheKeyAndStaysOpen) {
    FreshFolder folder;
    write_links({{.location = "http://a.example/"}});
    testing::Box duplicate, question;
    bool still_open = false;
    run_with_tables(
        [] { update_url_to_insert(); },
        [&] {
            duplicate = typed_then_ok(kLocationFormLabel, kFormLocation, "HTTP://A.EXAMPLE/", kFormOk);
            still_open = t::is_open(kLocationFormLabel);
            t::press(kLocationFormLabel, kFormCancel);
            question = answer_box(nx::ui::kNo);
        });
    EXPECT_EQ(duplicate.title, "Duplicate Key Error");
    EXPECT_EQ(duplicate.text, "Adding this record creates a duplicate entry for the key:URL:K_Location");
    EXPECT_TRUE(still_open);
    EXPECT_EQ(question.text, "Do you want to save the changes to this record?");
    EXPECT_EQ(LastResponse, resp::Cancelled);
    EXPECT_EQ(stored_links().size(), 1u);
}

TEST(LocationForm, ChangeThatMovesTheLocationRepositionsThePage) {
    FreshFolder folder;
    write_links(numbered_links(100));
    std::string after;
    std::vector<std::string> rows;
    run_with_tables(browse_url_by_location, [&] {
        open_settled(kByLocation);
        t::scroll(kByLocation, kBrowseList, t::Scroll::LineDown);
        t::settle();
        t::press(kByLocation, kBrowseChange);
        open_settled(kLocationFormLabel);
        t::set_text(kLocationFormLabel, kFormLocation, "http://site0080a.example/");
        t::press(kLocationFormLabel, kFormOk);
        t::wait_closed(kLocationFormLabel);
        t::settle();
        after = highlighted_location();
        rows = first_column(kByLocation);
        t::press(kByLocation, kBrowseClose);
    });
    EXPECT_EQ(after, "http://site0080a.example/");
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "http://site0002.example/"), 0);
}

TEST(LocationForm, DeleteAtOnceKeepsTheRowNumberOrTheLastRow) {
    FreshFolder folder;
    write_links(numbered_links(4));
    std::string on_row_2;
    int h_middle = 0, h_last = 0;
    bool asked = true;
    run_with_tables(browse_url_by_location, [&] {
        open_settled(kByLocation);
        t::scroll(kByLocation, kBrowseList, t::Scroll::LineDown);
        t::settle();
        t::press(kByLocation, kBrowseDelete);
        t::settle();
        asked = t::message_open() || t::is_open(kLocationFormLabel);
        h_middle = highlighted(kByLocation);
        on_row_2 = highlighted_location();
        t::scroll(kByLocation, kBrowseList, t::Scroll::Bottom);
        t::settle();
        t::press(kByLocation, kBrowseDelete);
        t::settle();
        h_last = highlighted(kByLocation);
        t::press(kByLocation, kBrowseClose);
    });
    EXPECT_FALSE(asked);
    EXPECT_EQ(h_middle, 2);
    EXPECT_EQ(on_row_2, "http://site0003.example/");
    EXPECT_EQ(h_last, 2);
    const auto left = stored_links();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].location, "http://site0001.example/");
    EXPECT_EQ(left[1].location, "http://site0003.example/");
}

TEST(LocationForm, OkWithoutEditsWritesBackUnchanged) {
    FreshFolder folder;
    write_links({{.location = "http://a.example/", .description = "A", .category = "NEWS", .keyword = "k",
                  .siteinfo = "memo", .rating = 3}});
    const auto before = stored_links();
    run_with_tables(
        [] { update_url_to_change("http://a.example/"); },
        [&] {
            open_settled(kLocationFormLabel);
            t::press(kLocationFormLabel, kFormOk);
        });
    EXPECT_EQ(LastResponse, resp::Completed);
    EXPECT_EQ(stored_links(), before);
}

TEST(LocationForm, MemoOnlyEditThenCancelAsksToSave) {
    FreshFolder folder;
    write_links({{.location = "http://a.example/", .siteinfo = "old"}});
    testing::Box question;
    run_with_tables(
        [] { update_url_to_change("http://a.example/"); },
        [&] {
            open_settled(kLocationFormLabel);
            t::set_text(kLocationFormLabel, kFormSiteInfo, "new");
            t::press(kLocationFormLabel, kFormCancel);
            question = answer_box(nx::ui::kYes);  // Yes saves
        });
    EXPECT_EQ(question.title, "Update Cancelled");
    EXPECT_EQ(question.text, "Do you want to save the changes to this record?");
    EXPECT_EQ(LastResponse, resp::Completed);
    EXPECT_EQ(stored_links().at(0).siteinfo, "new");
}

// A second station (another process) changes or deletes the record while the form is open: the
// save never overwrites it, says which case applies, then offers to save again.
TEST(LocationForm, SecondStationChangingTheRecordIsNeverOverwritten) {
    struct Case { const char *station_does; const char *first_text; size_t records; };
    const Case cases[] = {
        {"theirs", "This record was changed by another station.", 1},
        {"--delete", "Probable Cause: Record Changed/Deleted by Another Station.", 0},
    };
    for (const Case &c : cases) {
        FreshFolder folder;
        write_links({{.location = "http://a.example/", .description = "first"}});
        testing::Box changed, again;
        int station = -1;
        run_with_tables(
            [] { update_url_to_change("http://a.example/"); },
            [&] {
                open_settled(kLocationFormLabel);
                t::set_text(kLocationFormLabel, kFormDescription, "mine");
                station = std::system(
                    (std::string(LINKARY_TEST_STATION) + " http://a.example/ " + c.station_does).c_str());
                t::press(kLocationFormLabel, kFormOk);
                changed = answer_box(nx::ui::kOk);
                t::settle();
                again = answer_box(nx::ui::kNo);
                t::settle();
                answer_box(nx::ui::kNo);  // the close then asks about the unsaved change
            });
        EXPECT_EQ(station, 0) << c.station_does;
        EXPECT_EQ(changed.title, "Update Operation Error") << c.station_does;
        EXPECT_NE(changed.text.find(c.first_text), std::string::npos) << changed.text;
        EXPECT_EQ(again.text, "An error was experienced changing this record.  Do you want to try to save again?");
        EXPECT_EQ(LastResponse, resp::Cancelled);
        const auto left = stored_links();
        ASSERT_EQ(left.size(), c.records) << c.station_does;
        if (!left.empty()) {
            EXPECT_EQ(left[0].description, "theirs");
        }
    }
}

} // namespace
} // namespace linkary
