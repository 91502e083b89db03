// Every window of the program at the default font, opened as a user opens it, reads whole: no
// text, prompt, button, column heading or title is cut (measured with each widget's own font).
#include "import_support.h"

#include "about.h"
#include "category_form.h"
#include "export.h"
#include "location_form.h"
#include "find_locations.h"
#include "main_frame.h"
#include "messages.h"
#include "progress.h"

#include "nxui/dialogs.h"
#include "nxui/program.h"

#include <gtest/gtest.h>

namespace linkary {
namespace {

namespace t = nx::ui::test;
using testing::FreshFolder;

constexpr const char *kPicker = "SELECTCATEGORY$BROWSEWINDOW";
constexpr const char *kCategories = "BROWSECATBYCATEGORY$BROWSEWINDOW";

void expect_whole(const char *label) {
    ASSERT_TRUE(t::wait_window(label)) << label;
    t::settle();
    EXPECT_EQ(t::cut_texts(label), std::vector<std::string>{});
}

void expect_box_whole(const std::string &what) {
    ASSERT_TRUE(t::wait_until([] { return t::message_open() && !t::message_text().empty(); })) << what;
    t::settle();
    EXPECT_EQ(t::cut_texts("MESSAGE$BOX"), std::vector<std::string>{}) << what;
}

TEST(WindowsReadWhole, EveryWindowAtTheDefaultFont) {
    FreshFolder folder;
    testing::write_links(testing::numbered_links(30));
    testing::write_categories({"Books", "Reference"});
    const int code = testing::run_program(main_procedure, [&] {
        expect_whole(kFrameLabel);
        const std::pair<const char *, const char *> browses[] = {
            {"Browse by URL &Location (Ctrl+L)", "BROWSEURLBYLOCATION$BROWSEWINDOW"},
            {"Browse by &Category (Ctrl+C)", "BROWSEURLBYCATEGORY$BROWSEWINDOW"},
            {"Browse by &Rating", "BROWSEURLBYRATING$BROWSEWINDOW"},
            {"Browse by &Keyword", "BROWSEURLBYKEYWORD$BROWSEWINDOW"},
        };
        for (const auto &[menu, label] : browses) {
            t::choose_menu(kFrameLabel, menu);
            expect_whole(label);
            if (label == browses[0].second) {
                // The location form, the picker it opens, and the category form the picker opens.
                t::press(label, kBrowseChange);
                expect_whole(kLocationFormLabel);
                t::press(kLocationFormLabel, kFormPickCategory);
                expect_whole(kPicker);
                t::press(kPicker, kBrowseInsert);
                expect_whole(kCategoryFormLabel);
                t::press(kCategoryFormLabel, kCatFormCancel);
                t::wait_closed(kCategoryFormLabel);
                t::press(kPicker, kBrowseClose);
                t::wait_closed(kPicker);
                t::press(kLocationFormLabel, kFormCancel);
                t::wait_closed(kLocationFormLabel);
            }
            t::press(label, kBrowseClose);
            t::wait_closed(label);
        }
        // Find, with the longest count its line shows here.
        t::choose_menu(kFrameLabel, "&Find Locations...");
        t::wait_window(kFindLabel);
        t::type(kFindLabel, kFindText, "site");
        t::wait_until([] { return t::rows(kFindLabel, kFindList).size() == 30; });
        expect_whole(kFindLabel);
        t::press(kFindLabel, kFindClose);
        t::wait_closed(kFindLabel);
        t::choose_menu(kFrameLabel, "&Setup Categories");
        expect_whole(kCategories);
        t::press(kCategories, kBrowseClose);
        t::wait_closed(kCategories);

        t::choose_menu(kFrameLabel, "&About");
        expect_whole(kAboutLabel);
        t::close(kAboutLabel);
        t::wait_closed(kAboutLabel);

        t::choose_menu(kFrameLabel, "&Export");
        expect_whole(kExportLabel);
        t::press(kExportLabel, kExportCancel);
        t::wait_closed(kExportLabel);

        t::choose_menu(kFrameLabel, "from &HTML Document (Ctrl+H)");
        ASSERT_TRUE(t::wait_until([] { return t::file_dialog_open(); }));
        expect_whole("FILE$DIALOG");
        t::answer_file_dialog("");
        t::settle();

        // The progress window with the captions and lines of the imports, the export and the reports.
        nx::ui::Window progress(progress_window("TEST$PROGRESSWINDOW"));
        ProgressMeter meter(progress, 10);
        progress.accept();
        for (const auto &[caption, status] : {std::pair{kProcessingRecords, kReadingFile},
                                              std::pair{std::string_view("Printing Report"), std::string_view()}}) {
            meter.reset(caption, status);
            meter.count(10);
            expect_whole("TEST$PROGRESSWINDOW");
        }
        progress.close();

        // Every box of the message catalogue, and the program's other boxes.
        const ErrorState error{33, "Record Not Available", 0, ""};
        for (int kind = 1; kind <= kMessageKinds; ++kind) {
            const std::optional<MessageBox> box = compose_message(kind, "LINKARY", "URL:K_Location", "99", error);
            ASSERT_TRUE(box);
            nx::ui::start([box] { nx::ui::message(box->text, box->title, nx::ui::Icon::Exclamation, box->buttons,
                                                  box->default_button); });
            expect_box_whole("kind " + std::to_string(kind));
            t::answer_message(box->default_button);
            t::settle();
        }
        nx::ui::start([&folder] {
            nx::ui::message(folder.path("sites.csv") + " exists and is not a page exported by Linkary.  Do you want "
                            "to replace it?", "Replace File", nx::ui::Icon::Question, nx::ui::kYes | nx::ui::kNo,
                            nx::ui::kNo);
        });
        expect_box_whole("Replace File");
        t::answer_message(nx::ui::kNo);
        nx::ui::start([] { nx::ui::stop_message("Record Not Available (33) adding location"); });
        expect_box_whole("stop");
        t::answer_message(nx::ui::kIgnore);
        t::settle();
        t::choose_menu(kFrameLabel, "E&xit");
    });
    EXPECT_EQ(code, 0);
}

} // namespace
} // namespace linkary
