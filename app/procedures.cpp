// The procedure table. Later procedures fill in their entry here; nothing else changes.
#include "procedures.h"

#include "about.h"
#include "show_warning.h"

#include "nxui/program.h"
#include "nxui/window.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace linkary {
namespace {

constexpr bool kOwnThread = true, kCallersThread = false, kChangesRecords = true;

std::array<Procedure, 21> g_procedures{{
    {"BROWSEURLBYLOCATION", nullptr, kOwnThread},
    {"BROWSEURLBYCATEGORY", nullptr, kOwnThread},
    {"BROWSEURLBYRATING", nullptr, kOwnThread},
    {"BROWSEURLBYKEYWORD", nullptr, kOwnThread},
    {"REPORTURLBYLOCATION", nullptr, kOwnThread},
    {"REPORTURLBYCATEGORY", nullptr, kOwnThread},
    {"REPORTURLBYRATING", nullptr, kOwnThread},
    {"REPORTURLBYKEYWORD", nullptr, kOwnThread},
    {"BROWSECATBYCATEGORY", nullptr, kCallersThread, kChangesRecords},
    {"IMPORTASCII", nullptr, kCallersThread, kChangesRecords},
    {"IMPORTHTML", nullptr, kCallersThread, kChangesRecords},
    {"IMPORTOTHER", nullptr, kCallersThread, kChangesRecords},
    {"IMPORTBROWSER", nullptr, kCallersThread, kChangesRecords},
    {"EXPORT", nullptr, kCallersThread},
    {"EXPORTBOOKMARKS", nullptr, kCallersThread},
    {"ABOUT", about, kCallersThread},
    {"FINDLOCATIONS", nullptr, kOwnThread},
    {"OPENLOCATION", nullptr, kCallersThread},
    {"COPYITEM", nullptr, kCallersThread},
    {"UNDODELETE", nullptr, kCallersThread, kChangesRecords},
    {"CHECKLOCATIONS", nullptr, kOwnThread},
}};

constexpr int kProcedureNotDefined = 6;

std::vector<OpenBrowse *> &open_browses() {
    static std::vector<OpenBrowse *> windows;
    return windows;
}

} // namespace

std::span<Procedure> procedures() { return g_procedures; }

Procedure *find_procedure(std::string_view name) {
    for (Procedure &p : g_procedures)
        if (p.name == name)
            return &p;
    return nullptr;
}

void call_procedure(std::string_view name) {
    const Procedure *p = find_procedure(name);
    if (!p || !p->run) {
        show_warning(kProcedureNotDefined, name);
        return;
    }
    if (p->own_thread) {
        nx::ui::start(p->run, kProcedureStack);
    } else {
        p->run();
        if (p->changes_records)
            reread_open_browses();
    }
}

OpenBrowse::OpenBrowse(nx::ui::Window &window, int location_list, std::function<std::span<const uint8_t>()> highlighted)
    : window_(window), list_(location_list), highlighted_(std::move(highlighted)) {
    open_browses().push_back(this);
}
OpenBrowse::~OpenBrowse() { std::erase(open_browses(), this); }

void reread_open_browses() {
    // Each browse runs on its own thread: the event waits in its window until that thread takes it.
    for (OpenBrowse *b : open_browses())
        b->window().post(nx::ui::Event::GainFocus);
}

const OpenBrowse *current_location_list() {
    for (const OpenBrowse *b : open_browses())
        if (b->location_list() != 0 && b->window().is_current())
            return b;
    return nullptr;
}

} // namespace linkary
