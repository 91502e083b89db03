// vrx: the command line of the Vorlex files. Parses the command line, gets the owner when asked
// to, and runs one command.
#include "cli.h"

#include "linkary_version.h"

#include <cstdio>
#include <cstring>
#include <map>

using namespace vrxtool;

namespace {

// Positional arguments each command takes, and the options it accepts beyond the common ones.
struct CommandShape {
    int (*run)(Invocation &);
    size_t args;
    std::vector<std::string_view> options;
};

const std::map<std::string, CommandShape> &commands()
{
    static const std::map<std::string, CommandShape> c{
        {"tables", {run_tables, 1, {}}},
        {"schema", {run_schema, 1, {}}},
        {"dump", {run_dump, 1, {"--key", "--jsonl", "--csv", "--oem"}}},
        {"load", {run_load, 1, {"--schema", "--replace", "--skip-duplicates", "--oem"}}},
        {"check", {run_check, 1, {"--oem"}}},
        {"build", {run_build, 1, {"--oem"}}},
        {"pack", {run_pack, 1, {}}},
        {"copy", {run_copy, 2, {"--replace"}}},
        {"rename", {run_rename, 2, {}}},
    };
    return c;
}

int usage(const std::string &why, const std::string &command = {})
{
    std::fprintf(stderr, "vrx: %s\n", why.c_str());
    std::fprintf(stderr, "Run vrx %s--help for help.\n", command.empty() ? "" : (command + " ").c_str());
    return kExitUsage;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> argv_list(argv + 1, argv + argc);
    if (argv_list.empty()) {
        std::fputs(overview_help(), stderr);
        return kExitUsage;
    }
    if (argv_list[0] == "--help" || argv_list[0] == "-h" || argv_list[0] == "help") {
        const char *h = argv_list.size() > 1 ? command_help(argv_list[1]) : nullptr;
        std::fputs(h ? h : overview_help(), stdout);
        return kExitOk;
    }
    if (argv_list[0] == "--version") {
        std::puts("vrx " LINKARY_VERSION);
        return kExitOk;
    }
    Invocation inv;
    inv.command = argv_list[0];
    const auto shape = commands().find(inv.command);
    if (shape == commands().end())
        return usage("unknown command " + inv.command);
    auto allowed = [&](std::string_view o) {
        for (std::string_view x : shape->second.options)
            if (x == o)
                return true;
        return false;
    };
    bool help = false;
    for (size_t i = 1; i < argv_list.size(); ++i) {
        const std::string &a = argv_list[i];
        auto value = [&](std::optional<std::string> &into) {
            if (i + 1 >= argv_list.size())
                return false;
            into = argv_list[++i];
            return true;
        };
        if (a == "--help" || a == "-h") {
            help = true;
        } else if (a == "--version") {
            std::puts("vrx " LINKARY_VERSION);
            return kExitOk;
        } else if (a == "--owner") {
            inv.ask_owner = true;
        } else if (a.rfind("--owner=", 0) == 0) {
            // The command line is visible to every user of the machine: no secret goes on it.
            return usage("the owner is never taken from the command line: use --owner (asks for it) or "
                         "--owner-file PATH",
                         inv.command);
        } else if (a == "--owner-file") {
            if (!value(inv.owner_file))
                return usage("--owner-file needs a file", inv.command);
        } else if (a.size() > 2 && a.rfind("--", 0) == 0) {
            if (!allowed(a))
                return usage("vrx " + inv.command + " has no option " + a, inv.command);
            if (a == "--key" && !value(inv.key))
                return usage("--key needs a key label", inv.command);
            if (a == "--schema" && !value(inv.schema))
                return usage("--schema needs a file", inv.command);
            inv.oem |= a == "--oem";
            inv.jsonl |= a == "--jsonl";
            inv.csv |= a == "--csv";
            inv.replace |= a == "--replace";
            inv.skip_duplicates |= a == "--skip-duplicates";
        } else {
            inv.args.push_back(a);
        }
    }
    if (help) {
        std::fputs(command_help(inv.command), stdout);
        return kExitOk;
    }
    if (inv.args.size() != shape->second.args)
        return usage("vrx " + inv.command + " takes " + std::to_string(shape->second.args) +
                         (shape->second.args == 1 ? " argument" : " arguments"),
                     inv.command);
    if (inv.jsonl && inv.csv)
        return usage("--jsonl and --csv exclude each other", inv.command);
    if (inv.ask_owner && inv.owner_file)
        return usage("--owner and --owner-file exclude each other", inv.command);
    std::string why;
    if (inv.owner_file) {
        auto s = read_owner_file(*inv.owner_file, why);
        if (!s)
            return report(inv.command, why);
        inv.owner = std::move(*s);
    } else if (inv.ask_owner) {
        auto s = prompt_owner(inv.args[0], why);
        if (!s)
            return report(inv.command, why);
        inv.owner = std::move(*s);
    }
    return shape->second.run(inv);
}
