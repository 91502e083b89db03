// UPDATE_CAT and the category lists on real files: a rename renames exactly the locations filed
// under the old name, in one transaction; a used category cannot be deleted; SELECTCATEGORY opens
// at the asked name, the first after it, or on the last page; the form's "&Select..." button.
#include "browse_support.h"
#include "category_form.h"
#include "form_support.h"
#include "location_form.h"

#include "nxui/dialogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>

namespace linkary {
namespace {

namespace t = nx::ui::test;
using testing::answer_box;
using testing::first_column;
using testing::FreshFolder;
using testing::highlighted;
using testing::open_settled;
using testing::run_with_tables;
using testing::stored_categories;
using testing::stored_links;
using testing::typed_then_ok;
using testing::update_cat_to_change;
using testing::update_cat_to_delete;
using testing::update_cat_to_insert;
using testing::update_url_to_change;
using testing::update_url_to_insert;
using testing::write_categories;
using testing::write_links;

constexpr const char *kPicker = "SELECTCATEGORY$BROWSEWINDOW";

std::map<std::string, std::string> categories_by_location() {
    std::map<std::string, std::string> out;
    for (const LinkRecord &l : stored_links())
        out[l.location] = l.category;
    return out;
}

struct RenameFixture : ::testing::Test {
    FreshFolder folder;
    void SetUp() override {
        write_categories({"News", "Sport"});
        // In the case-blind key "NEWS" and "News" are one value: the three run a, b, c.
        write_links({{.location = "a", .category = "News"}, {.location = "b", .category = "NEWS"},
                     {.location = "c", .category = "News"}, {.location = "d", .category = "Sport"}});
    }
};

TEST_F(RenameFixture, RenameRenamesExactlyTheLocationsThatUseTheName) {
    run_with_tables([] { update_cat_to_change("News"); },
                    [] {
                        open_settled(kCategoryFormLabel);
                        t::set_text(kCategoryFormLabel, kCatFormName, "Daily");
                        t::press(kCategoryFormLabel, kCatFormOk);
                    });
    EXPECT_EQ(LastResponse, resp::Completed);
    const std::map<std::string, std::string> expected{{"a", "Daily"}, {"b", "NEWS"}, {"c", "Daily"}, {"d", "Sport"}};
    EXPECT_EQ(categories_by_location(), expected);
    EXPECT_EQ(stored_categories(), (std::vector<std::string>{"Daily", "Sport"}));
}

// A category that thousands of locations use: the rename is one transaction whose key entries
// leave and enter hundreds of pages. Afterwards the tool's checker finds both files sound.
TEST(CategoryForm, RenamingACategoryOfFiveThousandLocations) {
    FreshFolder folder;
    write_categories({"News", "Sport"});
    std::vector<LinkRecord> links = testing::numbered_links(5000);
    for (LinkRecord &l : links)
        l.category = "News";
    write_links(links);
    testing::Box failed;
    run_with_tables([] { update_cat_to_change("News"); },
                    [&] {
                        open_settled(kCategoryFormLabel);
                        t::set_text(kCategoryFormLabel, kCatFormName, "Daily");
                        t::press(kCategoryFormLabel, kCatFormOk);
                        t::wait_until([] { return t::message_open() || !t::is_open(kCategoryFormLabel); }, 60000);
                        if (!t::message_open())
                            return;
                        // A failed save: its error, the offer to try again, the unsaved change.
                        failed = answer_box(nx::ui::kOk);
                        t::settle();
                        answer_box(nx::ui::kNo);
                        t::settle();
                        answer_box(nx::ui::kNo);
                    });
    EXPECT_EQ(failed.text, "");
    EXPECT_EQ(LastResponse, resp::Completed);
    const std::vector<LinkRecord> stored = stored_links();
    ASSERT_EQ(stored.size(), links.size());
    EXPECT_EQ(std::count_if(stored.begin(), stored.end(), [](const LinkRecord &l) { return l.category == "Daily"; }),
              5000);
    EXPECT_EQ(stored_categories(), (std::vector<std::string>{"Daily", "Sport"}));
    for (const char *file : {"LINKARY.VRX", "CATEGORIES.VRX"})
        EXPECT_EQ(std::system((std::string(LINKARY_TEST_VRX) + " check " + folder.path(file) + " >/dev/null").c_str()), 0)
            << file;
}

TEST_F(RenameFixture, AFailedRenameRollsEverythingBack) {
    testing::Box failed, again;
    run_with_tables([] { update_cat_to_change("News"); },
                    [&] {
                        // "sport" exists in other letter case: the locations are renamed first,
                        // then writing the category fails.
                        failed = typed_then_ok(kCategoryFormLabel, kCatFormName, "sport", kCatFormOk);
                        again = answer_box(nx::ui::kNo);
                        t::settle();
                        answer_box(nx::ui::kNo);  // leave without saving
                    });
    EXPECT_EQ(failed.title, "Update Operation Error");
    EXPECT_NE(failed.text.find("Probable Cause: Categories."), std::string::npos) << failed.text;
    EXPECT_EQ(again.title, "Record Update Error");
    EXPECT_EQ(LastResponse, resp::Cancelled);
    const std::map<std::string, std::string> unchanged{{"a", "News"}, {"b", "NEWS"}, {"c", "News"}, {"d", "Sport"}};
    EXPECT_EQ(categories_by_location(), unchanged);
    EXPECT_EQ(stored_categories(), (std::vector<std::string>{"News", "Sport"}));
}

TEST_F(RenameFixture, DeletingAUsedCategoryIsRefused) {
    testing::Box confirm, refused, again;
    run_with_tables(
        [] { update_cat_to_delete("Sport"); },
        [&] {
            confirm = answer_box(nx::ui::kOk);
            t::settle();
            refused = answer_box(nx::ui::kOk);
            t::settle();
            again = answer_box(nx::ui::kNo);
        });
    EXPECT_EQ(confirm.title, "Confirm Delete");
    EXPECT_EQ(refused.title, "Referential Integrity Delete Error");
    EXPECT_EQ(refused.text, "This record is referenced from the file LINKARY.  This record cannot be deleted while "
                            "these references exist.");
    EXPECT_EQ(again.text, "An error was experienced deleting this record.  Do you want to try to save again?");
    EXPECT_EQ(LastResponse, resp::Cancelled);
    EXPECT_EQ(stored_categories(), (std::vector<std::string>{"News", "Sport"}));
}

// Users are found by exact comparison: a location in other letter case neither blocks the delete
// nor hides an exact user filed after it in the case-blind key.
TEST(CategoryForm, OnlyExactUsersBlockTheDelete) {
    struct Case { const char *name; std::vector<LinkRecord> links; bool refused; };
    const Case cases[] = {
        {"OtherCaseOnly", {{.location = "a", .category = "NEWS"}}, false},
        {"ExactAfterOtherCase", {{.location = "a", .category = "NEWS"}, {.location = "b", .category = "News"}}, true},
    };
    for (const Case &c : cases) {
        FreshFolder folder;
        write_categories({"News"});
        write_links(c.links);
        std::string second_box;
        run_with_tables(
            [] { update_cat_to_delete("News"); },
            [&] {
                answer_box(nx::ui::kOk);  // Confirm Delete
                t::settle();
                if (t::message_open()) {
                    second_box = answer_box(nx::ui::kOk).title;
                    t::settle();
                    answer_box(nx::ui::kNo);  // do not try again
                }
            });
        EXPECT_EQ(second_box == "Referential Integrity Delete Error", c.refused) << c.name;
        EXPECT_EQ(stored_categories().size(), c.refused ? 1u : 0u) << c.name;
    }
}

TEST(CategoryForm, DeleteAsksFirstAndCancelKeepsIt) {
    FreshFolder folder;
    write_categories({"Unused", "Kept"});
    struct Case { const char *name; int answer; int32_t response; size_t left; };
    for (const Case c : {Case{"Kept", nx::ui::kCancel, resp::Cancelled, 2}, Case{"Unused", nx::ui::kOk, resp::Completed, 1}}) {
        run_with_tables(
            [&] { update_cat_to_delete(c.name); },
            [&] { answer_box(c.answer); });
        EXPECT_EQ(LastResponse, c.response) << c.name;
        EXPECT_EQ(stored_categories().size(), c.left) << c.name;
    }
}

TEST(CategoryForm, DuplicateNameInOtherCaseNamesTheKey) {
    FreshFolder folder;
    write_categories({"News"});
    testing::Box duplicate;
    run_with_tables(
        [] { update_cat_to_insert(); },
        [&] {
            duplicate = typed_then_ok(kCategoryFormLabel, kCatFormName, "NEWS", kCatFormOk);
            t::press(kCategoryFormLabel, kCatFormCancel);
            answer_box(nx::ui::kNo);
        });
    EXPECT_EQ(duplicate.text, "Adding this record creates a duplicate entry for the key:CAT:K_Category");
    EXPECT_EQ(stored_categories().size(), 1u);
}

// SELECTCATEGORY opens at the name, or the first name after it, or on the last page.
TEST(SelectCategory, OpensAtTheNameOrTheFirstAfterItOrTheLastPage) {
    FreshFolder folder;
    std::vector<std::string> names;
    for (int i = 0; i < 60; ++i)
        names.push_back("Cat" + std::to_string(100 + i));
    write_categories(names);
    struct Case { const char *asked; const char *highlighted; };
    for (const Case c : {Case{"Cat120", "Cat120"}, Case{"cat1205", "Cat121"}, Case{"Zebra", "Cat159"}}) {
        std::string shown, last_row;
        run_with_tables(
            [&] {
                put_string(CategoriesRecord, cat::CATEGORY, c.asked);
                PendingRequest = req::Select;
                select_category();
            },
            [&] {
                open_settled(kPicker);
                const auto rows = first_column(kPicker);
                const int h = highlighted(kPicker);
                shown = h >= 1 && h <= static_cast<int>(rows.size()) ? rows[static_cast<size_t>(h - 1)] : "";
                last_row = rows.empty() ? "" : rows.back();
                t::press(kPicker, kBrowseSelect);
            });
        EXPECT_EQ(shown, c.highlighted) << c.asked;
        EXPECT_EQ(LastResponse, resp::Completed) << c.asked;
        EXPECT_EQ(get_string(CategoriesRecord, cat::CATEGORY), c.highlighted) << c.asked;
        if (std::string_view(c.asked) == "Zebra") {
            EXPECT_EQ(last_row, "Cat159");
        }
    }
}

// The form's "&Select..." button: the list opens at the form's category; a pick fills it in,
// "Close" leaves it as it was.
TEST(LocationForm, PickingACategoryFillsTheFieldAndCloseLeavesIt) {
    FreshFolder folder;
    write_categories({"Arts", "News", "Sport"});
    write_links({{.location = "http://a.example/", .category = "News"}});
    std::string opened_at, after_pick, after_close;
    run_with_tables(
        [] { update_url_to_change("http://a.example/"); },
        [&] {
            open_settled(kLocationFormLabel);
            t::press(kLocationFormLabel, kFormPickCategory);
            open_settled(kPicker);
            const auto rows = first_column(kPicker);
            opened_at = rows.at(static_cast<size_t>(highlighted(kPicker) - 1));
            t::scroll(kPicker, kBrowseList, t::Scroll::LineDown);
            t::settle();
            t::press(kPicker, kBrowseSelect);
            t::wait_closed(kPicker);
            t::settle();
            after_pick = t::text(kLocationFormLabel, kFormCategory);
            t::press(kLocationFormLabel, kFormPickCategory);
            open_settled(kPicker);
            t::scroll(kPicker, kBrowseList, t::Scroll::Top);
            t::settle();
            t::press(kPicker, kBrowseClose);
            t::wait_closed(kPicker);
            t::settle();
            after_close = t::text(kLocationFormLabel, kFormCategory);
            t::press(kLocationFormLabel, kFormOk);
        });
    EXPECT_EQ(opened_at, "News");
    EXPECT_EQ(after_pick, "Sport");
    EXPECT_EQ(after_close, "Sport");
    EXPECT_EQ(LastResponse, resp::Completed);
    EXPECT_EQ(stored_links().at(0).category, "Sport");
}

// A category deleted from the picker while the location form is open: the search for its users
// reads locations, and the form's own values are still there afterwards.
TEST(LocationForm, DeletingACategoryFromThePickerKeepsTheFormsValues) {
    FreshFolder folder;
    write_categories({"Unused"});
    write_links({{.location = "http://old.example/", .category = "Other"}});
    std::string location_after;
    size_t categories_left = 9;
    run_with_tables(
        [] { update_url_to_insert(); },
        [&] {
            open_settled(kLocationFormLabel);
            t::set_text(kLocationFormLabel, kFormLocation, "http://new.example/");
            t::press(kLocationFormLabel, kFormPickCategory);
            open_settled(kPicker);
            t::press(kPicker, kBrowseDelete);
            answer_box(nx::ui::kOk);  // Confirm Delete
            t::settle();
            categories_left = stored_categories().size();
            t::press(kPicker, kBrowseClose);
            t::wait_closed(kPicker);
            t::settle();
            location_after = t::text(kLocationFormLabel, kFormLocation);
            t::press(kLocationFormLabel, kFormOk);
        });
    EXPECT_EQ(categories_left, 0u);
    EXPECT_EQ(location_after, "http://new.example/");
    EXPECT_EQ(LastResponse, resp::Completed);
    EXPECT_EQ(stored_links().size(), 2u);
}

} // namespace
} // namespace linkary
