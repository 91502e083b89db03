// vrx load: a table from a schema, records from JSON lines, all or nothing.
//
// The order of the work is what keeps a failed load from leaving anything behind:
//   1. the schema and every input line are read and turned into records in memory; a line that
//      is not JSON, or names an unknown field, or does not fit, ends the load before the file is
//      touched
//   2. for a table that starts empty (a new one, or --replace), values that would repeat in a
//      key without duplicates are found in memory too
//   3. the table is created when it is new (or replaced), opened, and the records are added in
//      one transaction; a duplicate the driver finds (against records already in the table)
//      rolls everything back unless --skip-duplicates is given
//   4. on any failure a table this load created is removed again (a file it created is deleted)
#include "cli.h"
#include "record_json.h"
#include "schema_json.h"
#include "vorlex_driver.h"

#include "nxrun/files.h"
#include "nxrun/os.h"
#include "nxrun/runtime.h"

#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

namespace vrxtool {
namespace {

struct Line {
    size_t number;
    Json record;
};

std::string key_label(const vrx::DefKey &k, size_t n)
{
    return k.label && !k.label->empty() ? *k.label : "#" + std::to_string(n + 1);
}

// The unique keys' values of one converted record.
std::vector<std::pair<size_t, std::vector<uint8_t>>> unique_values(const vrx::Definition &d, std::span<const uint8_t> record)
{
    std::vector<std::pair<size_t, std::vector<uint8_t>>> out;
    for (size_t n = 0; n < d.keys.size(); ++n) {
        const vrx::DefKey &k = d.keys[n];
        if (k.flags & (vrx::kKeyDuplicates | vrx::kKeyIndex | vrx::kKeyDynamic))
            continue;
        const vrx::KeyShape shape = key_shape(d, k, vrx::TextSet::Ansi);
        if ((k.flags & vrx::kKeyOptional) && vrx::all_components_blank(shape, record))
            continue;
        out.emplace_back(n, vrx::key_value(shape, record));
    }
    return out;
}

} // namespace

int run_load(Invocation &inv)
{
    if (!inv.schema)
        return report("load", "--schema SCHEMA.json is required", kExitUsage);
    std::ifstream in(*inv.schema, std::ios::binary);
    if (!in)
        return report(*inv.schema, "cannot read the schema");
    std::stringstream text;
    text << in.rdbuf();
    std::string why;
    auto json = parse_json(text.str(), why);
    if (!json)
        return report(*inv.schema, why);
    auto schema = schema_from_json(*json, why);
    if (!schema)
        return report(*inv.schema, why);
    inv.oem = inv.oem || schema->oem;

    TableName name;
    if (int e = parse_table_name(inv.args[0], name))
        return report_error(inv.args[0], e);
    if (name.table.empty())
        name.table = schema->table.empty() ? std::string(vrx::kDefaultTable) : schema->table;
    const std::string full = name.full_path + std::string(vrx::kTableSeparator) + name.table;
    // The descriptor keeps its key and memo counts in bytes: a count that does not fit is
    // refused as the driver refuses one it cannot keep.
    if (int e = vrx::check_definition_counts(schema->definition))
        return report_error(full, e);

    // 1. Every input line, converted once to prove it fits.
    Declaration decl(schema->definition, full, inv.owner.text(), inv.oem);
    RecordCodec codec(decl);
    std::vector<Line> lines;
    std::string line;
    for (size_t number = 1; std::getline(std::cin, line); ++number) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos)
            continue;
        auto record = parse_json(line, why);
        if (!record)
            return report("stdin", "line " + std::to_string(number) + ": " + why);
        if (!codec.from_json(*record, why))
            return report("stdin", "line " + std::to_string(number) + ": " + why);
        lines.push_back({number, std::move(*record)});
    }
    if (std::cin.bad())
        return report("stdin", "cannot read the records");

    // Where the table stands now.
    const bool file_existed = nx::os::fs().exists(name.full_path);
    bool table_existed = false;
    if (file_existed) {
        StoredFile f;
        if (int e = f.open(name.full_path, inv.owner.text()))
            return report_error(name.full_path, e);
        try {
            const auto id = f.table_id(name.table);
            table_existed = id.has_value();
            // A key that lacks entries cannot tell a duplicate of the records it lacks.
            for (size_t n = 0; table_existed && !inv.replace && n < schema->definition.keys.size(); ++n) {
                vrx::Counter c;
                if (vrx::read_counter(f.file(), *id, uint8_t(n), c) && c.second != 0 &&
                    !(schema->definition.keys[n].flags & vrx::kKeyDuplicates))
                    return report(full, "error 46: " + nx::error_text(46) + " (vrx build " + inv.args[0] +
                                            " completes the key)");
            }
        } catch (const vrx::DamagedFile &) {
            f.end();
            return report_error(name.full_path, 90);
        }
        if (int e = f.end())
            return report_error(name.full_path, e);
    }
    const bool fresh = !table_existed || inv.replace;

    // 2. Repeated unique values among the input, when nothing else is in the table.
    std::set<size_t> skipped;
    if (fresh) {
        std::map<std::pair<size_t, std::vector<uint8_t>>, size_t> seen;
        for (size_t i = 0; i < lines.size(); ++i) {
            codec.from_json(lines[i].record, why);
            for (auto &v : unique_values(schema->definition, decl.record())) {
                const auto [at, added] = seen.emplace(v, lines[i].number);
                if (added)
                    continue;
                const std::string msg = "line " + std::to_string(lines[i].number) + ": creates a duplicate key " +
                                        key_label(schema->definition.keys[v.first], v.first) + " (line " +
                                        std::to_string(at->second) + ")";
                if (!inv.skip_duplicates)
                    return report("stdin", msg + "; nothing loaded");
                report("stdin", msg + "; skipped");
                skipped.insert(i);
                break;
            }
        }
    }

    std::string bind_error;
    if (!decl.bind_driver(bind_error))
        return report("VORLEX driver", bind_error);
    nx::Table table(decl.descriptor());
    bool created = false;
    // 4. Whatever this load created goes again when it fails.
    auto fail = [&](int code, const std::string &what = {}) {
        if (!what.empty())
            report(full, what);
        else if (code)
            report_error(full, code);
        table.close();
        if (created && !file_existed) {
            nx::os::fs().remove(name.full_path);
        } else if (created && !table_existed) {
            table.remove();
        }
        return kExitFailed;
    };

    // 3. Create, open, add in one transaction.
    if (fresh) {
        if (did(table.create()))
            return fail(nx::Table::error());
        created = true;
    }
    if (did(table.open(NX_ACCESS_READWRITE | NX_SHARE_DENY_NONE)))
        return fail(nx::Table::error());
    nx::Transaction tx;
    if (int e = tx.begin(10, {&table}))
        return fail(e);
    size_t added = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (skipped.count(i))
            continue;
        codec.from_json(lines[i].record, why);
        if (did(table.add()) == 0) {
            ++added;
            continue;
        }
        const int e = nx::Table::error();
        if (e == 40) {
            std::string which;
            for (size_t n = 0; n < schema->definition.keys.size(); ++n)
                if (table.duplicate(decl.key(n)) == 1)
                    which = " " + key_label(schema->definition.keys[n], n);
            const std::string msg = "line " + std::to_string(lines[i].number) + ": error 40: " + nx::error_text(40) + which;
            if (inv.skip_duplicates) {
                report("stdin", msg + "; skipped");
                continue;
            }
            tx.rollback();
            report("stdin", msg + "; nothing loaded");
            return fail(0);
        }
        tx.rollback();
        report("stdin", "line " + std::to_string(lines[i].number) + ": error " + std::to_string(e) + ": " +
                            nx::error_text(e) + "; nothing loaded");
        return fail(0);
    }
    if (int e = tx.commit())
        return fail(e);
    if (did(table.close()))
        return report_error(full, nx::Table::error());
    return kExitOk;
}

} // namespace vrxtool
