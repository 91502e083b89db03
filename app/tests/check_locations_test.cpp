// Check Locations from the frame's Browse menu, against HTTP servers of the test on loopback
// addresses (never anything beyond them): what each kind of answer shows in the results, the
// limits on requests at once, the category scope, Cancel, and the results window's Change,
// Delete, Open and Save List. The catalogue holds a few hundred records with accents and
// non-Latin text; the check never changes it.
#include "import_support.h"
#include "loopback_server.h"

#include "check_locations.h"
#include "location_form.h"
#include "main_frame.h"
#include "progress.h"
#include "settings.h"

#include "nxui/dialogs.h"
#include "nxui/keys.h"

#include <QDesktopServices>
#include <QFile>
#include <QObject>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

namespace linkary {
namespace {

namespace t = nx::ui::test;
using testing::FreshFolder;
using testing::LoopbackServer;

constexpr const char *kCheckItem = "C&heck Locations...";
constexpr const char *kByCategory = "BROWSEURLBYCATEGORY$BROWSEWINDOW";

// A short wait for one answer, so that the server that never answers costs half a second.
struct ShortTimeout {
    explicit ShortTimeout(double seconds = 0.5) {
        Settings s = load_settings();
        s.check_timeout_seconds = seconds;
        save_settings(s);
    }
    ~ShortTimeout() {
        Settings s = load_settings();
        s.check_timeout_seconds = kCheckTimeoutSeconds;
        save_settings(s);
    }
};

LinkRecord link(std::string location, std::string description, std::string category = "Prueba") {
    return LinkRecord{.location = std::move(location), .description = std::move(description),
                      .category = std::move(category), .keyword = "http"};
}

// A few hundred good locations with accents and non-Latin text, locations of other schemes, and
// one of each failing kind.
struct Catalogue {
    explicit Catalogue(const LoopbackServer &server) {
        for (int i = 0; i < 240; ++i) {
            const std::string n = std::to_string(1000 + i);
            links.push_back(link(server.url("/ok/café-ñandú-日本語-" + n), "Página número " + n + " — Ελληνικά",
                                 i % 2 ? "Música" : "Noticias"));
        }
        links.push_back(link("ftp://127.0.0.1/pub/", "Not asked: ftp"));
        links.push_back(link("mailto:nadie@example.invalid", "Not asked: mail"));
        links.push_back(link(server.url("/found"), "Found elsewhere for now"));
        links.push_back(link(server.url("/slow"), "Slow but there"));
        links.push_back(link(server.url("/nohead"), "Refuses HEAD"));
        for (const auto &[path, status] : failing())
            links.push_back(link(server.url(path), "Fallo " + path, "Rotos"));
        links.push_back(link("http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/", "Nobody there", "Rotos"));
    }
    // The failing paths and what the results say of them.
    static std::vector<std::pair<std::string, std::string>> failing() {
        return {{"/gone", "404 Not Found"},           {"/broken", "500 Internal Server Error"},
                {"/silent", "timed out"},             {"/loop", "too many redirects"},
                {"/nohead-gone", "404 Not Found"},    {"/moved", "moved to "}};
    }
    std::vector<LinkRecord> links;
};

// A catalogue of those written to LINKARY in a fresh folder, with its server.
struct CatalogueOnDisk {
    CatalogueOnDisk() : catalogue(server) {
        EXPECT_TRUE(server.ok());
        testing::write_links(catalogue.links);
    }
    FreshFolder folder;
    ShortTimeout timeout;
    LoopbackServer server;
    Catalogue catalogue;
};

// location -> status, from the results window's rows ("location|status|description").
std::map<std::string, std::string> results() {
    std::map<std::string, std::string> out;
    for (const std::string &row : t::rows(kCheckResultsLabel, kCheckList)) {
        const size_t a = row.find('|'), b = row.find('|', a + 1);
        out[row.substr(0, a)] = row.substr(a + 1, b - a - 1);
    }
    return out;
}

// Chooses the menu item and waits for the results window (or a box).
void check_from_menu() {
    ASSERT_TRUE(t::choose_menu(kFrameLabel, kCheckItem));
    ASSERT_TRUE(t::wait_window(kCheckProgressLabel, 5000));
    ASSERT_TRUE(t::wait_until([] { return t::is_open(kCheckResultsLabel) || t::message_open(); }, 30000));
    t::settle();
}

TEST(CheckLocations, EachKindOfAnswerInTheResultsAndNothingWritten) {
    const CatalogueOnDisk disk;
    const LoopbackServer &server = disk.server;
    const Catalogue &catalogue = disk.catalogue;
    const std::vector<LinkRecord> before = testing::stored_links();
    std::map<std::string, std::string> shown;
    std::string summary, caption;
    std::vector<std::string> percents;
    const int code = testing::run_program(main_procedure, [&] {
        ASSERT_TRUE(t::wait_window(kFrameLabel));
        ASSERT_TRUE(t::choose_menu(kFrameLabel, kCheckItem));
        ASSERT_TRUE(t::wait_window(kCheckProgressLabel, 5000));
        t::wait_until([&] {
            if (nx::ui::Window *w = t::find(kCheckProgressLabel))
                caption = w->caption();
            const std::string now = t::text(kCheckProgressLabel, kProgressPercent);
            if (!now.empty() && (percents.empty() || percents.back() != now))
                percents.push_back(now);
            return t::is_open(kCheckResultsLabel);
        }, 30000);
        t::settle();
        shown = results();
        summary = t::text(kCheckResultsLabel, kCheckSummary);
        EXPECT_TRUE(t::cut_texts(kCheckResultsLabel).empty());
        t::press(kCheckResultsLabel, kCheckClose);
        t::wait_closed(kCheckResultsLabel);
        t::choose_menu(kFrameLabel, "E&xit");
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(caption, "Checking Locations");
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), "Process Completed");
    const size_t http = catalogue.links.size() - 2;
    EXPECT_EQ(summary, "Locations checked: " + std::to_string(http) + "   Failed: 7");

    std::map<std::string, std::string> expected;
    for (const auto &[path, status] : Catalogue::failing())
        expected[server.url(path)] = status == "moved to " ? "moved to " + server.url("/ok") : status;
    for (const LinkRecord &l : catalogue.links)
        if (l.description == "Nobody there")
            expected[l.location] = "connection refused";
    EXPECT_EQ(shown, expected);

    // HEAD first, GET only where HEAD was refused; every request names the program; the loop
    // was followed five times; the other schemes were not asked.
    std::map<std::string, std::vector<std::string>> methods;
    for (const LoopbackServer::Request &r : server.requests()) {
        methods[r.path].push_back(r.method);
        EXPECT_EQ(r.user_agent, check_user_agent());
    }
    EXPECT_EQ(methods["/nohead"], (std::vector<std::string>{"HEAD", "GET"}));
    EXPECT_EQ(methods["/nohead-gone"], (std::vector<std::string>{"HEAD", "GET"}));
    EXPECT_EQ(methods["/gone"], (std::vector<std::string>{"HEAD"}));
    EXPECT_EQ(methods["/loop"].size(), 6u);
    EXPECT_EQ(methods["/ok/caf%C3%A9-%C3%B1and%C3%BA-%E6%97%A5%E6%9C%AC%E8%AA%9E-1000"], (std::vector<std::string>{"HEAD"}));
    EXPECT_LE(server.most_at_once(), 2);  // one host
    EXPECT_EQ(check_user_agent().rfind("Linkary/", 0), 0u);
    EXPECT_EQ(testing::stored_links(), before);
}

// Six hosts on the loopback network, four slow locations each: never more than 8 at once in all
// nor 2 at one host, and the hosts are asked side by side.
TEST(CheckLocations, AtMostEightAtOnceAndTwoPerHost) {
    FreshFolder folder;
    std::vector<std::unique_ptr<LoopbackServer>> servers;
    for (int i = 1; i <= 6; ++i) {
        servers.push_back(std::make_unique<LoopbackServer>(QStringLiteral("127.0.0.%1").arg(i)));
        if (!servers.back()->ok())
            GTEST_SKIP() << "127.0.0." << i << " cannot be listened on here";
    }
    std::vector<LinkRecord> links;
    for (auto &s : servers)
        for (int k = 0; k < 4; ++k)
            links.push_back(link(s->url("/slow/" + std::to_string(k)), "Lento"));
    testing::write_links(links);
    LoopbackServer::reset_all();
    testing::run_program(main_procedure, [&] {
        ASSERT_TRUE(t::wait_window(kFrameLabel));
        check_from_menu();
        EXPECT_EQ(t::message_text(), "Locations checked: 24\n\nEvery one of them answered.");
        t::answer_message(nx::ui::kOk);
        t::choose_menu(kFrameLabel, "E&xit");
    });
    size_t asked = 0;
    for (auto &s : servers) {
        EXPECT_EQ(s->most_at_once(), 2);
        asked += s->requests().size();
    }
    EXPECT_EQ(asked, 24u);
    EXPECT_EQ(LoopbackServer::most_at_once_in_all(), 8);
}

// From the browse by category, only the highlighted row's category is asked.
TEST(CheckLocations, TheBrowsedCategoryOnly) {
    const CatalogueOnDisk disk;
    const LoopbackServer &server = disk.server;
    std::map<std::string, std::string> shown;
    testing::run_program(main_procedure, [&] {
        ASSERT_TRUE(t::wait_window(kFrameLabel));
        t::choose_menu(kFrameLabel, "Browse by &Category (Ctrl+C)");
        ASSERT_TRUE(t::wait_window(kByCategory));
        t::settle();
        // Type "R": the page starts at the first of "Rotos".
        t::type(kByCategory, kBrowseList, "R");
        t::settle();
        ASSERT_EQ(testing::first_column(kByCategory).at(size_t(testing::highlighted(kByCategory) - 1)), "Rotos");
        check_from_menu();
        shown = results();
        t::press(kCheckResultsLabel, kCheckClose);
        t::wait_closed(kCheckResultsLabel);
        t::choose_menu(kFrameLabel, "E&xit");
    });
    EXPECT_EQ(shown.size(), 7u);
    for (const LoopbackServer::Request &r : server.requests())
        EXPECT_TRUE(r.path.rfind("/ok", 0) != 0 || r.path == "/ok") << r.path;  // the "/ok" of /moved only
}

// Cancel stops the requests at once (the server that never answers is not waited for) and, with
// nothing failed so far, nothing more comes up.
TEST(CheckLocations, CancelStopsAtOnce) {
    FreshFolder folder;
    ShortTimeout timeout(30);
    LoopbackServer server;
    ASSERT_TRUE(server.ok());
    testing::write_links({link(server.url("/silent"), "Callado")});
    bool closed = false, more = true;
    testing::run_program(main_procedure, [&] {
        ASSERT_TRUE(t::wait_window(kFrameLabel));
        t::choose_menu(kFrameLabel, kCheckItem);
        ASSERT_TRUE(t::wait_window(kCheckProgressLabel));
        t::wait_until([&] { return !server.requests().empty(); }, 5000);
        t::press(kCheckProgressLabel, kProgressCancel);
        closed = t::wait_closed(kCheckProgressLabel, 2000);
        more = t::wait_until([] { return t::is_open(kCheckResultsLabel) || t::message_open(); }, 500);
        t::choose_menu(kFrameLabel, "E&xit");
    });
    EXPECT_TRUE(closed);
    EXPECT_FALSE(more);
}

TEST(CheckLocations, NothingToCheckSaysSo) {
    FreshFolder folder;
    testing::write_links({link("ftp://127.0.0.1/", "ftp"), link("gopher://127.0.0.1/", "gopher")});
    std::string text;
    testing::run_program(main_procedure, [&] {
        ASSERT_TRUE(t::wait_window(kFrameLabel));
        t::choose_menu(kFrameLabel, kCheckItem);
        ASSERT_TRUE(t::wait_until([] { return t::message_open() && !t::message_text().empty(); }, 5000));
        text = t::message_text();
        t::answer_message(nx::ui::kOk);
        t::choose_menu(kFrameLabel, "E&xit");
    });
    EXPECT_EQ(text, "There are no http or https locations to check.");
}

// The results window's buttons: Open hands the location to the desktop, Change goes through the
// location form, Delete deletes as the browses do, Save List writes the list (and asks before it
// replaces a file).
struct UrlCatcher : QObject {
    Q_OBJECT
public:
    std::vector<std::string> opened;
public slots:
    void open(const QUrl &url) { opened.push_back(url.toString().toStdString()); }
};

TEST(CheckLocations, ChangeDeleteOpenAndSaveFromTheResults) {
    FreshFolder folder;
    LoopbackServer server;
    ASSERT_TRUE(server.ok());
    testing::write_links({link(server.url("/gone"), "Desaparecido — ütf"), link(server.url("/broken"), "Roto"),
                          link(server.url("/ok"), "Bien"), link(server.url("/gone/dos"), "Otro")});
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("http", &catcher, "open");
    const std::string saved = folder.path("lista.txt");
    testing::write_file(saved, "keep me\n");
    std::vector<std::string> rows_after_delete, rows_after_change;
    std::string replace_question;
    testing::run_program(main_procedure, [&] {
        ASSERT_TRUE(t::wait_window(kFrameLabel));
        check_from_menu();
        ASSERT_EQ(t::rows(kCheckResultsLabel, kCheckList).size(), 3u);
        // Rows in location order: /broken, /gone, /gone/dos.
        t::click_row(kCheckResultsLabel, kCheckList, 1);
        t::press(kCheckResultsLabel, kCheckOpen);
        t::settle();
        // Delete the highlighted row's record (/broken): gone from the list and the catalogue.
        t::key(kCheckResultsLabel, kCheckList, nx::ui::keys::Delete);
        t::settle();
        rows_after_delete = t::rows(kCheckResultsLabel, kCheckList);
        // Change /gone's description through the form, and then its location.
        t::click_row(kCheckResultsLabel, kCheckList, 1, true);
        ASSERT_TRUE(t::wait_window(kLocationFormLabel));
        t::settle();
        t::set_text(kLocationFormLabel, kFormLocation, server.url("/ok/nuevo"));
        t::set_text(kLocationFormLabel, kFormDescription, "Nueva descripción");
        t::press(kLocationFormLabel, kFormOk);
        ASSERT_TRUE(t::wait_closed(kLocationFormLabel));
        t::settle();
        rows_after_change = t::rows(kCheckResultsLabel, kCheckList);
        // Save the list over a file that is there: No keeps it, Yes replaces it.
        for (int answer : {nx::ui::kNo, nx::ui::kYes}) {
            t::press(kCheckResultsLabel, kCheckSave);
            ASSERT_TRUE(t::answer_file_dialog(saved));
            ASSERT_TRUE(t::wait_until([] { return t::message_open() && !t::message_text().empty(); }, 5000));
            replace_question = t::message_text();
            t::answer_message(answer);
            t::settle();
            if (answer == nx::ui::kNo) {
                EXPECT_EQ(testing::read_file(saved), "keep me\n");
            }
        }
        t::press(kCheckResultsLabel, kCheckClose);
        t::wait_closed(kCheckResultsLabel);
        t::choose_menu(kFrameLabel, "E&xit");
    });
    QDesktopServices::unsetUrlHandler("http");
    EXPECT_EQ(catcher.opened, (std::vector<std::string>{server.url("/broken")}));
    EXPECT_EQ(rows_after_delete, (std::vector<std::string>{server.url("/gone") + "|404 Not Found|Desaparecido — ütf",
                                                           server.url("/gone/dos") + "|404 Not Found|Otro"}));
    EXPECT_EQ(rows_after_change,
              (std::vector<std::string>{server.url("/ok/nuevo") + "|changed since the check|Nueva descripción",
                                        server.url("/gone/dos") + "|404 Not Found|Otro"}));
    EXPECT_EQ(replace_question, saved + " exists.  Do you want to replace it?");
    EXPECT_EQ(testing::read_file(saved), server.url("/ok/nuevo") + "\tchanged since the check\tNueva descripción\n" +
                                             server.url("/gone/dos") + "\t404 Not Found\tOtro\n");
    std::vector<std::string> stored;
    for (const LinkRecord &l : testing::stored_links())
        stored.push_back(l.location + "|" + l.description);
    EXPECT_EQ(stored, (std::vector<std::string>{server.url("/gone/dos") + "|Otro", server.url("/ok") + "|Bien",
                                                server.url("/ok/nuevo") + "|Nueva descripción"}));
}

TEST(CheckLocations, StatusTextsAndSchemes) {
    const std::vector<std::pair<int, std::string>> kStatus{
        {404, "404 Not Found"}, {500, "500 Internal Server Error"}, {410, "410 Gone"}, {299, "299 Fine"}};
    for (const auto &[code, text] : kStatus)
        EXPECT_EQ(status_text(code, "Fine"), text);
    EXPECT_EQ(status_text(499), "499");
    for (const char *yes : {"http://a/", "HTTPS://a/", "  http://a/", "Http://a"})
        EXPECT_TRUE(is_checked_location(yes)) << yes;
    for (const char *no : {"ftp://a/", "mailto:a@b", "http:/a", "httpx://a", "", "javascript:alert(1)"})
        EXPECT_FALSE(is_checked_location(no)) << no;
}

} // namespace
} // namespace linkary

#include "check_locations_test.moc"
