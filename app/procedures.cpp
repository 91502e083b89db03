// The procedure table. Later procedures fill in their entry here; nothing else changes.
#include "procedures.h"

#include "about.h"
#include "show_warning.h"

#include "nxui/program.h"

#include <array>
#include <string>

namespace linkary {
namespace {

constexpr bool kOwnThread = true, kCallersThread = false;

std::array<Procedure, 14> g_procedures{{
    {"BROWSEURLBYLOCATION", nullptr, kOwnThread},
    {"BROWSEURLBYCATEGORY", nullptr, kOwnThread},
    {"BROWSEURLBYRATING", nullptr, kOwnThread},
    {"BROWSEURLBYKEYWORD", nullptr, kOwnThread},
    {"REPORTURLBYLOCATION", nullptr, kOwnThread},
    {"REPORTURLBYCATEGORY", nullptr, kOwnThread},
    {"REPORTURLBYRATING", nullptr, kOwnThread},
    {"REPORTURLBYKEYWORD", nullptr, kOwnThread},
    {"BROWSECATBYCATEGORY", nullptr, kCallersThread},
    {"IMPORTASCII", nullptr, kCallersThread},
    {"IMPORTHTML", nullptr, kCallersThread},
    {"IMPORTOTHER", nullptr, kCallersThread},
    {"EXPORT", nullptr, kCallersThread},
    {"ABOUT", about, kCallersThread},
}};

constexpr int kProcedureNotDefined = 6;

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
    if (p->own_thread)
        nx::ui::start(p->run, kProcedureStack);
    else
        p->run();
}

} // namespace linkary
