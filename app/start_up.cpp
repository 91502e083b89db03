#include "start_up.h"

#include "driver_binding.h"
#include "main_frame.h"
#include "program_icon.h"
#include "settings.h"
#include "table_use.h"

#include "linkary_version.h"

#include "nxui/dialogs.h"
#include "nxui/program.h"
#include "nxui/single_instance.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <string>
#include <string_view>

namespace linkary {
namespace {

constexpr const char *kHelpText =
    "Linkary keeps a catalogue of Internet locations: the location, a description, a category, a "
    "rating, a keyword and notes about the site.\n\n"
    "Browse: the catalogue in location, category, rating or keyword order; Insert, Change and "
    "Delete work on the highlighted entry.\n"
    "File, Import: locations from comma-delimited lists, from the links of HTML documents or found "
    "in any text file.\n"
    "File, Export: the whole catalogue as one web page, grouped by category.\n"
    "Report: the catalogue printed in each of the four orders.\n\n"
    "The catalogue is kept in LINKARY.VRX and CATEGORIES.VRX in the folder Linkary was started in.";

constexpr const char *kUsage =
    "usage: linkary [--version | --help]: the catalogue of Internet locations in the current folder "
    "(LINKARY.VRX, CATEGORIES.VRX)";

void fail(const std::string &why) { std::fprintf(stderr, "linkary: %s\n", why.c_str()); }

// --version and --help are answered before anything needs a display, so that a packager's or a
// user's check works on any terminal. Returns false for every other command line.
bool answered(int argc, char **argv) {
    if (argc < 2)
        return false;
    const std::string_view arg = argv[1];
    if (arg == "--version")
        std::puts("linkary " LINKARY_VERSION);
    else if (arg == "--help" || arg == "-h")
        std::puts(kUsage);
    else
        return false;
    return true;
}

} // namespace

bool serve_later_starts(nx::ui::SingleInstance &instance) {
    if (instance.listen())
        return true;
    fail("cannot serve later starts (" + instance.failure() + "); going on without");
    nx::ui::message("Linkary cannot make sure that it runs only once (" + instance.failure() +
                        ").  Starting Linkary again will open a second copy on the same files instead of "
                        "bringing this one to the front.",
                    "Linkary", nx::ui::Icon::Exclamation, nx::ui::kOk, nx::ui::kOk);
    return false;
}

int start_linkary(int argc, char **argv) {
    if (answered(argc, argv))
        return 0;
    nx::ui::Program program(argc, argv);
    if (!program.ok()) {  // the runtime has said why on standard error
        fail("the runtime could not start");
        return kStartFailureExitCode;
    }
    nx::ui::SingleInstance instance;
    if (instance.activate_running())
        return 0;  // the running copy comes to the front; this one touches no file
    std::string why;
    if (!bind_tables(why)) {
        fail(why);
        return kStartFailureExitCode;
    }

    QApplication::setApplicationName("Linkary");
    QApplication::setWindowIcon(program_icon());
    nx::ui::set_help_text("Linkary Help", kHelpText);
    const Settings settings = load_settings();
    nx::ui::set_chosen_printer(settings.report_printer);
    nx::ui::remember_windows_in(settings_file());  // the frame and the browses keep their places
    nx::ui::on_termination([] {
        close_tables_in_use();
        Settings now = load_settings();
        if (now.report_printer != nx::ui::chosen_printer()) {
            now.report_printer = nx::ui::chosen_printer();
            save_settings(now);
        }
    });
    return program.run([&instance] {
        serve_later_starts(instance);  // says so in a message box when it cannot
        main_procedure();
    });
}

} // namespace linkary
