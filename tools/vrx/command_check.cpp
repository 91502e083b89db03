// vrx check: the storage engine's page checker, then the table layer's check of every table.
// Findings go to standard output, one a line, then what a stopped station left for the next
// writer (a pending journal, bytes behind the end), then one summary line. Exit 0 sound, 1 not
// sound, 2 not checked, 3 sound once the next writer has finished what was left.
#include "cli.h"
#include "output.h"
#include "table_check.h"

#include "nxrun/runtime.h"

namespace vrxtool {

int run_check(Invocation &inv)
{
    TableName name;
    if (int e = parse_table_name(inv.args[0], name))
        return report_error(inv.args[0], e);
    const std::string &path = name.full_path;
    StoredFile f;
    if (int e = f.open(path, inv.owner.text())) {
        report_error(path, e);
        // A damaged file is a verdict; a file that cannot be read at all is not checked.
        return e == 90 ? kExitFailed : kExitUsage;
    }
    Output out;
    std::vector<std::string> problems, leftovers;
    uint64_t pages = 0, items = 0, records = 0;
    size_t tables_checked = 0;
    try {
        const vrx::CheckReport engine = vrx::check_file(f.file());
        pages = engine.pages;
        items = engine.items;
        problems = engine.problems;
        leftovers = engine.leftovers;
    } catch (const vrx::DamagedFile &e) {
        problems.push_back(nx::driver_error_text().empty() ? "damaged" : nx::driver_error_text());
    }
    if (int e = f.end(); e && problems.empty())
        problems.push_back("error " + std::to_string(e) + ": " + nx::error_text(e));
    if (problems.empty()) {
        // The tables are judged only on a tree whose pages are sound.
        try {
            std::vector<std::string> tables = f.tables();
            if (name.table.empty())
                for (const std::string &p : check_table_ids(f, tables))
                    problems.push_back(p);
            else
                tables = {name.table};
            for (const std::string &t : tables) {
                const TableCheck c = check_table(f, t, inv.oem ? TextSetGuess::Oem : TextSetGuess::Detect);
                ++tables_checked;
                records += c.records;
                for (const std::string &p : c.problems)
                    problems.push_back("table " + t + ": " + p);
                for (const std::string &n : c.notes)
                    out.line(path + ": table " + t + ": note: " + n);
            }
        } catch (const vrx::DamagedFile &) {
            problems.push_back(nx::driver_error_text());
        }
        f.end();
    }
    for (const std::string &p : problems)
        out.line(path + ": " + p);
    for (const std::string &l : leftovers)
        out.line(path + ": left unfinished: " + l);
    const std::string counts = std::to_string(tables_checked) + " tables, " + std::to_string(records) + " records, " +
                               std::to_string(pages) + " pages, " + std::to_string(items) + " items";
    int exit = kExitOk;
    if (!problems.empty()) {
        out.line(path + ": not sound: " + std::to_string(problems.size()) + (problems.size() == 1 ? " problem" : " problems"));
        exit = kExitFailed;
    } else if (!leftovers.empty()) {
        out.line(path + ": recovery due: " + counts + " (the next station to open it for writing finishes it)");
        exit = kExitRecoveryDue;
    } else {
        out.line(path + ": sound: " + counts);
    }
    out.flush();
    return exit;
}

} // namespace vrxtool
