// The commands that change a file through the driver: build, pack, copy, rename.
#include "cli.h"

#include "nxrun/files.h"
#include "nxrun/os.h"
#include "nxrun/runtime.h"

namespace vrxtool {
namespace {

// The target of copy and rename: "FILE\!TABLE", "\!TABLE" (the source's file) or "FILE" (the
// source's table name).
std::string target_of(const StoredTable &source, const std::string &arg, TableName &out, int &error)
{
    const size_t sep = arg.find(vrx::kTableSeparator);
    std::string file = sep == std::string::npos ? arg : arg.substr(0, sep);
    std::string table = sep == std::string::npos ? source.name.table : arg.substr(sep + vrx::kTableSeparator.size());
    if (file.empty())
        file = source.name.full_path;
    error = parse_table_name(file, out);
    out.table = table;
    return out.full_path + std::string(vrx::kTableSeparator) + table;
}

} // namespace

int run_build(Invocation &inv)
{
    TableName name;
    if (int e = parse_table_name(inv.args[0], name))
        return report_error(inv.args[0], e);
    std::vector<std::string> tables{name.table};
    if (name.table.empty()) {
        // Every table of the file.
        StoredFile f;
        if (int e = f.open(name.full_path, inv.owner.text()))
            return report_error(name.full_path, e);
        try {
            tables = f.tables();
        } catch (const vrx::DamagedFile &) {
            f.end();
            return report_error(name.full_path, 90);
        }
        f.end();
    }
    for (const std::string &t : tables) {
        StoredTable st;
        if (int rc = find_table(inv, name.full_path + std::string(vrx::kTableSeparator) + t, st))
            return rc;
        auto decl = declare(inv, st);
        if (!decl)
            return kExitFailed;
        nx::Table table(decl->descriptor());
        if (did(table.build()))
            return report_error(st.descriptor_name(), nx::Table::error());
    }
    return kExitOk;
}

int run_pack(Invocation &inv)
{
    TableName name;
    if (int e = parse_table_name(inv.args[0], name))
        return report_error(inv.args[0], e);
    // PACK works on the whole file but goes through an open table: any of its tables will do.
    std::string table = name.table;
    if (table.empty()) {
        StoredFile f;
        if (int e = f.open(name.full_path, inv.owner.text()))
            return report_error(name.full_path, e);
        try {
            const std::vector<std::string> tables = f.tables();
            if (tables.empty())
                return report(name.full_path, "the file holds no table");
            table = tables.front();
        } catch (const vrx::DamagedFile &) {
            f.end();
            return report_error(name.full_path, 90);
        }
        f.end();
    }
    StoredTable st;
    if (int rc = find_table(inv, name.full_path + std::string(vrx::kTableSeparator) + table, st))
        return rc;
    auto decl = declare(inv, st);
    if (!decl)
        return kExitFailed;
    nx::Table t(decl->descriptor());
    if (did(t.open(NX_ACCESS_READWRITE | NX_SHARE_DENY_ALL)))
        return report_error(name.full_path, nx::Table::error());
    if (did(t.pack())) {
        const int e = nx::Table::error();
        t.close();
        return report_error(name.full_path, e);
    }
    if (did(t.close()))
        return report_error(name.full_path, nx::Table::error());
    return kExitOk;
}

namespace {

int transfer(Invocation &inv, bool rename)
{
    StoredTable st;
    if (int rc = find_table(inv, inv.args[0], st))
        return rc;
    TableName to;
    int e = 0;
    const std::string target = target_of(st, inv.args[1], to, e);
    if (e)
        return report_error(inv.args[1], e);
    if (to.table.empty())
        return report_error(inv.args[1], 45);
    // A copy does not silently overwrite a table of the same name.
    if (!rename && !inv.replace && nx::os::fs().exists(to.full_path)) {
        StoredFile f;
        if (f.open(to.full_path, inv.owner.text()) == 0) {
            bool exists = false;
            try {
                exists = f.table_id(to.table).has_value();
            } catch (const vrx::DamagedFile &) {
                f.end();
                return report_error(to.full_path, 90);
            }
            f.end();
            if (exists && target != st.descriptor_name())
                return report(target, "the table exists already (--replace overwrites it)");
        }
    }
    auto decl = declare(inv, st);
    if (!decl)
        return kExitFailed;
    nx::Table table(decl->descriptor());
    if (did(rename ? table.rename(target) : table.copy(target)))
        return report_error(st.descriptor_name(), nx::Table::error());
    return kExitOk;
}

} // namespace

int run_copy(Invocation &inv) { return transfer(inv, false); }
int run_rename(Invocation &inv) { return transfer(inv, true); }

} // namespace vrxtool
