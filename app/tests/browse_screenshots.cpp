// Pictures for the design page: the real program's frame with a location browse over a small
// catalogue, the location form, and the category picker. Run under xvfb-run:
//   linkary_browse_screenshots <folder for the PNG files>
#include "browse.h"
#include "dictionary.h"
#include "driver_binding.h"
#include "location_form.h"
#include "main_frame.h"

#include "nxrun/files.h"
#include "nxui/automation.h"
#include "nxui/program.h"

#include <QDir>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdio>
#include <string>

using namespace linkary;
namespace t = nx::ui::test;

namespace {

void fill_catalogue() {
    const LinkRecord links[] = {
        {"http://www.archive.example/", "Archive of old web pages", "Reference", "http", "", 9},
        {"http://www.astro.example/", "Pictures of the night sky", "Science", "http", "", 8},
        {"ftp://ftp.files.example/pub/", "Public file area", "Software", "ftp", "", 5},
        {"http://www.gardening.example/", "Growing vegetables", "Hobbies", "http", "", 6},
        {"http://www.maps.example/", "Street maps of the world", "Reference", "http", "", 7},
        {"news:comp.lang.misc", "Programming languages group", "News", "news", "", 4},
        {"http://www.recipes.example/", "Recipes by season", "Hobbies", "http", "", 7},
        {"http://www.station.example/", "Weather station readings", "Science", "http", "", 6},
        {"http://www.tools.example/", "Editors and compilers", "Software", "http", "", 8},
        {"http://www.weather.example/", "Forecasts", "News", "http", "Updated hourly", 9},
    };
    nx::Table l(LINKARY), c(CATEGORIES);
    for (nx::Table *tb : {&l, &c}) {
        tb->create();
        tb->open(0x42);
    }
    for (const LinkRecord &r : links) {
        store(r, LinkaryRecord, siteinfo_buffer());
        l.add();
    }
    for (const char *name : {"Hobbies", "News", "Reference", "Science", "Software"}) {
        put_string(CategoriesRecord, cat::CATEGORY, name);
        c.add();
    }
    l.close();
    c.close();
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2)
        return 2;
    const std::string out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath().toStdString();
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath("config").toUtf8());
    qputenv("XDG_STATE_HOME", QDir(home.path()).filePath("state").toUtf8());
    qputenv("LINKARY_INSTANCE", "linkary-screenshots");
    QDir::setCurrent(home.path());
    int qt_argc = 1;
    nx::ui::Program program(qt_argc, argv);
    std::string why;
    if (!program.ok() || !bind_tables(why))
        return 1;
    fill_catalogue();
    int failures = 0;
    auto shot = [&](const char *label, const char *name) {
        t::settle();
        if (!t::screenshot(label, out + "/" + name)) {
            std::fprintf(stderr, "no screenshot of %s\n", label);
            ++failures;
        }
    };
    const char *browse = "BROWSEURLBYLOCATION$BROWSEWINDOW";
    program.run([&] {
        nx::ui::start([&] {
            t::wait_window(kFrameLabel);
            t::find(kFrameLabel)->widget()->resize(1000, 640);
            t::choose_menu(kFrameLabel, "Browse by URL &Location (Ctrl+L)");
            t::wait_window(browse);
            t::settle();
            t::find(browse)->widget()->move(10, 10);
            t::find(browse)->widget()->resize(960, 340);  // the list grows with the window
            t::settle();
            t::scroll(browse, kBrowseList, t::Scroll::Top);  // the next fill reads the larger page
            t::settle();
            t::scroll(browse, kBrowseList, t::Scroll::LineDown);
            shot(kFrameLabel, "browse-location.png");
            t::press(browse, kBrowseChange);
            t::wait_window(kLocationFormLabel);
            t::settle();
            t::find(kLocationFormLabel)->widget()->move(300, 200);
            shot(kFrameLabel, "form-location.png");
            t::press(kLocationFormLabel, kFormPickCategory);
            t::wait_window("SELECTCATEGORY$BROWSEWINDOW");
            shot("SELECTCATEGORY$BROWSEWINDOW", "picker-category.png");
            t::press("SELECTCATEGORY$BROWSEWINDOW", kBrowseClose);
            t::wait_closed("SELECTCATEGORY$BROWSEWINDOW");
            t::settle();
            t::press(kLocationFormLabel, kFormCancel);
            t::wait_closed(kLocationFormLabel);
            t::settle();
            t::choose_menu(kFrameLabel, "E&xit");
        });
        main_procedure();
    });
    return failures == 0 ? 0 : 1;
}
