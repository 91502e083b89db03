// Find Locations, Open in the web browser, Copy, the row menu and Undo Delete, driven through the
// real widgets on a catalogue of a few hundred records with accents and other alphabets.
#include "browse_support.h"

#include "find_index.h"
#include "find_locations.h"
#include "location_form.h"
#include "main_frame.h"
#include "row_actions.h"

#include "nxrun/files.h"
#include "nxui/dialogs.h"
#include "nxui/keys.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QObject>
#include <QUrl>

#include <gtest/gtest.h>

namespace linkary {

// Stands in for the desktop's handler of a scheme and notes what it was given.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    std::vector<std::string> got;
public slots:
    void open(const QUrl &url) { got.push_back(url.toString().toStdString()); }
};

namespace {

namespace t = nx::ui::test;
namespace keys = nx::ui::keys;
using testing::FreshFolder;

constexpr const char *kByLocation = "BROWSEURLBYLOCATION$BROWSEWINDOW";
constexpr const char *kFindItem = "&Find Locations...";
constexpr const char *kOpenItem = "&Open Location in Web Browser";
constexpr const char *kUndoItem = "&Undo Delete";

// 300 numbered records and a few in other scripts, with accents, and with the text only in the
// site information.
std::vector<LinkRecord> catalogue() {
    std::vector<LinkRecord> links = testing::numbered_links(300);
    links.push_back({.location = "https://elpais.example/", .description = "El País", .category = "Prensa",
                     .keyword = "https", .siteinfo = "Diario de Madrid", .rating = 7});
    links.push_back({.location = "http://aaa-news.example/", .description = "Noticias", .category = "Prensa",
                     .keyword = "http", .siteinfo = "Resumen de EL PAIS y otros", .rating = 3});
    links.push_back({.location = "http://zeitung.example/", .description = "Süddeutsche Zeitung",
                     .category = "Presse", .keyword = "http", .siteinfo = "Crème brûlée für alle", .rating = 5});
    links.push_back({.location = "http://pravda.example/", .description = "Правда", .category = "Новости",
                     .keyword = "http", .siteinfo = "Ежедневная газета", .rating = 1});
    links.push_back({.location = "http://tokyo.example/", .description = "東京の地図", .category = "地図",
                     .keyword = "http", .siteinfo = {}, .rating = 2});
    links.push_back({.location = "javascript:alert(1)", .description = "A script", .category = "Bad",
                     .keyword = "js", .siteinfo = {}, .rating = 0});
    return links;
}

std::vector<std::string> found_locations() {
    std::vector<std::string> out;
    for (const std::string &row : t::rows(kFindLabel, kFindList))
        out.push_back(row.substr(0, row.find('|')));
    return out;
}

void open_find(const std::string &text) {
    ASSERT_TRUE(t::choose_menu(kFrameLabel, kFindItem));
    ASSERT_TRUE(testing::open_settled(kFindLabel));
    t::type(kFindLabel, kFindText, text);
    ASSERT_TRUE(t::wait_until([] { return !found_locations().empty(); }, 3000)) << text;
}

void exit_program() { t::choose_menu(kFrameLabel, "E&xit"); }

// The search itself, on the index the window uses (read from a real file).
TEST(FindIndex, CaseAndAccentBlindBestMatchesFirst) {
    struct Case {
        const char *text;
        std::vector<std::string> first;  // the leading locations, in order
        size_t count;
    };
    const Case cases[] = {
        {"pais", {"https://elpais.example/", "http://aaa-news.example/"}, 2},  // description before memo
        {"PAÍS", {"https://elpais.example/", "http://aaa-news.example/"}, 2},
        {"creme brulee", {"http://zeitung.example/"}, 1},                       // site information
        {"SUDDEUTSCHE", {"http://zeitung.example/"}, 1},
        {"правда", {"http://pravda.example/"}, 1},
        {"ГАЗЕТА", {"http://pravda.example/"}, 1},
        {"地図", {"http://tokyo.example/"}, 1},                                  // description and category
        {"prensa", {"http://aaa-news.example/", "https://elpais.example/"}, 2}, // category: location order
        {"site0299", {"http://site0299.example/"}, 1},
        {"site02", {"http://site0200.example/", "http://site0201.example/"}, 100},
        {"   ", {}, 0},
        {"nowhere at all", {}, 0},
    };
    FreshFolder folder;
    testing::write_links(catalogue());
    LocationIndex index;
    int64_t counter = -1, after_add = -1;
    testing::run_with_tables(
        [&] {
            read_location_index(index);
            const std::string file = linkary_file_name();
            counter = change_counter_of(file);
            clear_linkary(LinkaryRecord, siteinfo_buffer());
            put_string(LinkaryRecord, url::LOCATION, "http://one-more.example/");
            nx::Table(LINKARY).add();
            after_add = change_counter_of(file);
        },
        [] {});
    ASSERT_EQ(index.size(), 306u);
    // The index follows the file by its change counter: it must be readable and move.
    EXPECT_GE(counter, 0);
    EXPECT_GT(after_add, counter);
    for (const Case &c : cases) {
        const std::vector<uint32_t> hits = index.search(c.text);
        EXPECT_EQ(hits.size(), c.count) << c.text;
        for (size_t i = 0; i < c.first.size() && i < hits.size(); ++i)
            EXPECT_EQ(get_string(index.at(hits[i]).record, url::LOCATION), c.first[i]) << c.text << " " << i;
    }
}

TEST(FindIndex, FoldingDropsMarksAndCase) {
    EXPECT_EQ(fold_for_search("Crème Brûlée"), "creme brulee");
    EXPECT_EQ(fold_for_search("ﬁle"), "file");  // compatibility forms too
    EXPECT_EQ(fold_for_search("STRASSE"), fold_for_search("strasse"));
    EXPECT_EQ(fold_for_search("a\tb"), "a b");
}

// The window: typing finds, a double click changes through the form, Delete deletes as the
// browses do, the list follows, Undo Delete puts the record back once.
TEST(FindWindow, ChangeDeleteAndUndoFromTheFoundList) {
    FreshFolder folder;
    testing::register_form_procedures_for_tests();
    testing::write_links(catalogue());
    std::vector<std::string> after_change, after_delete, after_undo;
    std::string form_location;
    bool undo_before = true, undo_after_delete = false, undo_after_undo = true;
    testing::run_program(main_procedure, [&] {
        ASSERT_TRUE(t::wait_window(kFrameLabel));
        undo_before = t::choose_menu(kFrameLabel, kUndoItem);
        open_find("pais");
        t::click_row(kFindLabel, kFindList, 1, true);
        ASSERT_TRUE(testing::open_settled(kLocationFormLabel));
        form_location = t::text(kLocationFormLabel, kFormLocation);
        t::set_text(kLocationFormLabel, kFormDescription, "El País, Madrid");
        t::press(kLocationFormLabel, kFormOk);
        ASSERT_TRUE(t::wait_closed(kLocationFormLabel));
        t::wait_until([] { return t::rows(kFindLabel, kFindList).at(0).find("Madrid") != std::string::npos; });
        after_change = t::rows(kFindLabel, kFindList);
        t::key(kFindLabel, kFindList, keys::Delete);
        t::wait_until([] { return found_locations().size() == 1; });
        after_delete = found_locations();
        undo_after_delete = t::choose_menu(kFrameLabel, kUndoItem);
        t::wait_until([] { return found_locations().size() == 2; });
        after_undo = found_locations();
        undo_after_undo = t::choose_menu(kFrameLabel, kUndoItem);
        t::press(kFindLabel, kFindClose);
        t::wait_closed(kFindLabel);
        exit_program();
    });
    EXPECT_FALSE(undo_before);  // nothing to undo yet: unavailable
    EXPECT_EQ(form_location, "https://elpais.example/");
    ASSERT_FALSE(after_change.empty());
    EXPECT_EQ(after_change[0], "https://elpais.example/|El País, Madrid|Prensa|7|https");
    EXPECT_EQ(after_delete, std::vector<std::string>{"http://aaa-news.example/"});
    EXPECT_TRUE(undo_after_delete);
    EXPECT_EQ(after_undo, (std::vector<std::string>{"https://elpais.example/", "http://aaa-news.example/"}));
    EXPECT_FALSE(undo_after_undo);
    // Put back whole: fields, memo, and so its place in every key.
    bool found = false;
    for (const LinkRecord &r : testing::stored_links())
        if (r.location == "https://elpais.example/") {
            found = true;
            EXPECT_EQ(r.description, "El País, Madrid");
            EXPECT_EQ(r.category, "Prensa");
            EXPECT_EQ(r.rating, 7);
            EXPECT_EQ(r.siteinfo, "Diario de Madrid");
        }
    EXPECT_TRUE(found);
    EXPECT_EQ(testing::stored_links().size(), 306u);
}

// A location taken since the delete is not put back twice: the box says why and the undo stays.
TEST(FindWindow, UndoRefusedWhenAnotherRecordTookTheLocation) {
    FreshFolder folder;
    testing::register_form_procedures_for_tests();
    testing::write_links(catalogue());
    testing::Box box;
    testing::run_program(main_procedure, [&] {
        ASSERT_TRUE(t::wait_window(kFrameLabel));
        open_find("zeitung");
        t::key(kFindLabel, kFindList, keys::Delete);
        t::wait_until([] { return t::rows(kFindLabel, kFindList).empty(); });
        // Another record takes the location meanwhile (as another station would).
        clear_linkary(LinkaryRecord, siteinfo_buffer());
        put_string(LinkaryRecord, url::LOCATION, "HTTP://ZEITUNG.example/");
        nx::Table(LINKARY).add();
        ASSERT_TRUE(t::choose_menu(kFrameLabel, kUndoItem));
        box = testing::answer_box(nx::ui::kOk);
        t::wait_closed("MESSAGE$BOX");
        exit_program();
    });
    EXPECT_EQ(box.title, "Undo Delete");
    EXPECT_EQ(box.text, "http://zeitung.example/\n\nThe deleted location cannot be put back: another record has "
                        "taken this location since.");
    EXPECT_EQ(testing::stored_links().size(), 306u);
}

TEST(OpenLocation, RefusesUnsafeSchemesBlanksAndControlCharacters) {
    struct Case {
        const char *location;
        OpenRefusal refusal;
    };
    const Case cases[] = {
        {"http://a.example/", OpenRefusal::None},        {"HTTPS://a.example/   ", OpenRefusal::None},
        {"ftp://f.example/x", OpenRefusal::None},        {"gopher://g.example/", OpenRefusal::None},
        {"file:///etc/hosts", OpenRefusal::None},        {"mailto:me@a.example", OpenRefusal::None},
        {"news:comp.lang.c", OpenRefusal::None},         {"javascript:alert(1)", OpenRefusal::Scheme},
        {"data:text/html,x", OpenRefusal::Scheme},       {"sftp://a.example/", OpenRefusal::Scheme},
        {"www.example.com", OpenRefusal::Scheme},        {"http://a b.example/", OpenRefusal::Characters},
        {"http://a.example/\tx", OpenRefusal::Characters}, {" http://a.example/", OpenRefusal::Characters},
        {"", OpenRefusal::Blank},                        {"    ", OpenRefusal::Blank},
    };
    for (const Case &c : cases)
        EXPECT_EQ(open_refusal(c.location), c.refusal) << c.location;
}

// Ctrl+O in the Find window and Open on a browse row's menu reach the desktop's handler; a script
// location gets a box instead and reaches nothing; Copy Location and Edit > Copy copy the location.
TEST(OpenLocation, HandsTheLocationToTheDesktopFromFindAndFromARowMenu) {
    FreshFolder folder;
    testing::register_form_procedures_for_tests();
    testing::write_links(catalogue());
    UrlCatcher catcher;
    for (const char *scheme : {"http", "https", "javascript"})
        QDesktopServices::setUrlHandler(scheme, &catcher, "open");
    testing::Box refused;
    std::string copied_from_menu, copied_from_edit;
    testing::run_program(main_procedure, [&] {
        ASSERT_TRUE(t::wait_window(kFrameLabel));
        open_find("pais");
        t::key(kFindLabel, kFindList, keys::Ctrl + 'O');  // the frame's shortcut, from the Find window
        t::wait_until([&] { return !catcher.got.empty(); });
        t::set_text(kFindLabel, kFindText, "a script");
        t::wait_until([] { return found_locations() == std::vector<std::string>{"javascript:alert(1)"}; });
        t::click_row(kFindLabel, kFindList, 1);
        ASSERT_TRUE(t::choose_menu(kFrameLabel, kOpenItem));
        refused = testing::answer_box(nx::ui::kOk);
        t::wait_closed("MESSAGE$BOX");
        t::press(kFindLabel, kFindClose);
        t::wait_closed(kFindLabel);

        t::choose_menu(kFrameLabel, "Browse by URL &Location (Ctrl+L)");
        ASSERT_TRUE(testing::open_settled(kByLocation));
        ASSERT_TRUE(t::choose_row_menu(kByLocation, kBrowseList, 2, "&Open"));
        t::wait_until([&] { return catcher.got.size() == 2; });
        ASSERT_TRUE(t::choose_row_menu(kByLocation, kBrowseList, 3, "Copy &Location"));
        t::settle();
        copied_from_menu = QGuiApplication::clipboard()->text().toStdString();
        t::click_row(kByLocation, kBrowseList, 1);
        t::settle();
        ASSERT_TRUE(t::choose_menu(kFrameLabel, "&Copy"));
        t::settle();
        copied_from_edit = QGuiApplication::clipboard()->text().toStdString();
        t::press(kByLocation, kBrowseClose);
        t::wait_closed(kByLocation);
        exit_program();
    });
    for (const char *scheme : {"http", "https", "javascript"})
        QDesktopServices::unsetUrlHandler(scheme);
    ASSERT_EQ(catcher.got.size(), 2u);
    EXPECT_EQ(catcher.got[0], "https://elpais.example/");
    EXPECT_EQ(catcher.got[1], "http://pravda.example/");  // row 2 in location order
    EXPECT_EQ(refused.title, "Open Location");
    EXPECT_EQ(refused.text, "javascript:alert(1)\n\nOnly http, https, ftp, gopher, file, mailto and news locations "
                            "are opened in the web browser.");
    EXPECT_EQ(copied_from_menu, "http://site0001.example/");  // row 3
    EXPECT_EQ(copied_from_edit, "http://aaa-news.example/");  // row 1, the list focused
}

} // namespace
} // namespace linkary

#include "find_test.moc"
