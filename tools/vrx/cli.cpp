#include "cli.h"

#include "nxrun/runtime.h"

#include <cstdio>

namespace vrxtool {

int report_error(const std::string &name, int code)
{
    std::fprintf(stderr, "vrx: %s: error %d: %s\n", name.c_str(), code, nx::error_text(code).c_str());
    return kExitFailed;
}

int report(const std::string &name, const std::string &text, int exit)
{
    std::fprintf(stderr, "vrx: %s: %s\n", name.c_str(), text.c_str());
    return exit;
}

std::string StoredTable::descriptor_name() const
{
    return name.full_path + std::string(vrx::kTableSeparator) + name.table;
}

int find_table(const Invocation &inv, const std::string &arg, StoredTable &out)
{
    if (int e = parse_table_name(arg, out.name))
        return report_error(arg, e);
    StoredFile f;
    if (int e = f.open(out.name.full_path, inv.owner.text()))
        return report_error(out.name.full_path, e);
    try {
        if (out.name.table.empty()) {
            const std::vector<std::string> tables = f.tables();
            out.name.table = default_table(tables);
            if (out.name.table.empty())
                return report(out.name.full_path, tables.empty() ? "the file holds no table"
                                                                  : "the file holds several tables: name one as FILE\\!TABLE");
        }
        const auto id = f.table_id(out.name.table);
        if (!id) {
            f.end();
            return report_error(out.descriptor_name(), 2);
        }
        out.definition = f.definition(*id);
        for (size_t n = 0; n < out.definition.keys.size(); ++n) {
            vrx::Counter c;
            out.build_marks.push_back(vrx::read_counter(f.file(), *id, uint8_t(n), c) ? c.second : 0);
        }
    } catch (const vrx::DamagedFile &) {
        f.end();
        return report_error(out.name.full_path, 90);
    }
    if (int e = f.end())
        return report_error(out.name.full_path, e);
    return kExitOk;
}

std::unique_ptr<Declaration> declare(const Invocation &inv, const StoredTable &t)
{
    if (int e = vrx::check_definition_counts(t.definition)) {
        report_error(t.descriptor_name(), e);
        return nullptr;
    }
    auto d = std::make_unique<Declaration>(t.definition, t.descriptor_name(), inv.owner.text(), inv.oem);
    std::string why;
    if (!d->bind_driver(why)) {
        report("VORLEX driver", why);
        return nullptr;
    }
    return d;
}

} // namespace vrxtool
