// vrx load: a table from a schema, records from JSON lines, all or nothing.
//
// The order of the work is what keeps a failed load from leaving anything behind:
//   1. the schema and every input line are read and turned into records, kept converted (see
//      converted_lines.h); a line that is not JSON, or names an unknown field, or does not fit,
//      ends the load before the file is touched
//   2. for a table that starts empty (a new one, or --replace), values that would repeat in a
//      key without duplicates are found before the file is touched too
//   3. the records go in with one transaction: into a new table created first, added to an
//      existing one, or, for --replace, in place of the old records (the old ones deleted in the
//      same transaction); a duplicate the driver finds (against records already in the table)
//      rolls everything back unless --skip-duplicates is given
//   4. on any failure a table this load created is removed again (a file it created is deleted),
//      and a replaced table keeps its old records
//
// A --replace whose schema differs from the stored definition cannot change the definition
// inside a transaction: the records are loaded into a scratch table of the same file, which one
// COPY (a single commit) then puts in place of the old table.
#include "cli.h"
#include "converted_lines.h"
#include "input.h"
#include "record_json.h"
#include "schema_json.h"
#include "vorlex_driver.h"

#include "nxrun/files.h"
#include "nxrun/os.h"
#include "nxrun/runtime.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <unistd.h>
#include <unordered_map>

namespace vrxtool {
namespace {

std::string key_label(const vrx::DefKey &k, size_t n)
{
    return k.label && !k.label->empty() ? *k.label : "#" + std::to_string(n + 1);
}

std::string at_line(size_t number) { return "line " + std::to_string(number) + ": "; }

// Step 2: the lines whose unique key values repeat an earlier line's. Answers false (after
// reporting) when one does and --skip-duplicates is not given.
bool find_repeats(const Invocation &inv, const vrx::Definition &d, Declaration &decl, ConvertedLines &lines,
                  std::set<size_t> &skipped)
{
    std::vector<std::pair<size_t, vrx::KeyShape>> unique;
    for (size_t n = 0; n < d.keys.size(); ++n)
        if (!(d.keys[n].flags & (vrx::kKeyDuplicates | vrx::kKeyIndex | vrx::kKeyDynamic)))
            unique.emplace_back(n, key_shape(d, d.keys[n], vrx::TextSet::Ansi));
    if (unique.empty())
        return true;
    // A hash of key number and value: the lines that have it (the values themselves would take
    // as much memory as the records). A line whose hash is there already is compared with them.
    std::unordered_multimap<uint64_t, size_t> seen;
    auto value_of = [&](size_t n, const vrx::KeyShape &shape) -> std::optional<std::vector<uint8_t>> {
        if ((d.keys[n].flags & vrx::kKeyOptional) && vrx::all_components_blank(shape, decl.record()))
            return std::nullopt;
        return vrx::key_value(shape, decl.record());
    };
    std::string why;
    auto unreadable = [&] {
        report("load", why);
        return false;
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!lines.restore(i, decl, why))
            return unreadable();
        for (const auto &[n, shape] : unique) {
            const auto value = value_of(n, shape);
            if (!value)
                continue;
            const uint64_t hash = std::hash<std::string_view>()(std::string_view(
                                      reinterpret_cast<const char *>(value->data()), value->size())) ^
                                  (uint64_t(n) << 56);
            std::optional<size_t> earlier;
            const auto [from, to] = seen.equal_range(hash);
            for (auto at = from; at != to && !earlier; ++at) {
                if (!lines.restore(at->second, decl, why))
                    return unreadable();
                if (value_of(n, shape) == value)
                    earlier = at->second;
            }
            if (from != to && !lines.restore(i, decl, why))
                return unreadable();
            if (!earlier) {
                seen.emplace(hash, i);
                continue;
            }
            const std::string msg = at_line(lines.number(i)) + "creates a duplicate key " + key_label(d.keys[n], n) +
                                    " (line " + std::to_string(lines.number(*earlier)) + ")";
            if (!inv.skip_duplicates) {
                report("stdin", msg + "; nothing loaded");
                return false;
            }
            report("stdin", msg + "; skipped");
            skipped.insert(i);
            break;
        }
    }
    return true;
}

// What a failure inside the transaction is told with: the line (when one caused it) and that
// the table is as it was.
struct Failure {
    int code = 0;
    size_t line = 0; // 0: not one line's fault
};

// Step 3 in an open table: optionally every record deleted, then the lines added, in one
// transaction. 0, or the failure (the transaction is rolled back then).
Failure load_in_one_transaction(const Invocation &inv, const vrx::Definition &d, Declaration &decl, nx::Table &table,
                                ConvertedLines &lines, const std::set<size_t> &skipped, bool delete_old)
{
    nx::Transaction tx;
    if (int e = tx.begin(10, {&table}))
        return {e};
    auto fail = [&](int code, size_t line = 0) {
        tx.rollback();
        return Failure{code, line};
    };
    if (delete_old) {
        // Always the first record left: what a deletion does to a walk does not matter.
        for (;;) {
            if (did(table.set()))
                return fail(nx::Table::error());
            table.nomemo();
            if (did(table.next())) {
                if (nx::Table::error() == 33)
                    break;
                return fail(nx::Table::error());
            }
            if (did(table.erase()))
                return fail(nx::Table::error());
        }
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        if (skipped.count(i))
            continue;
        if (std::string why; !lines.restore(i, decl, why)) {
            report("load", why);
            return fail(-1);
        }
        if (did(table.add()) == 0)
            continue;
        const int e = nx::Table::error();
        if (e != 40)
            return fail(e, lines.number(i));
        std::string which;
        for (size_t n = 0; n < d.keys.size(); ++n)
            if (table.duplicate(decl.key(n)) == 1)
                which = " " + key_label(d.keys[n], n);
        const std::string msg = at_line(lines.number(i)) + "error 40: " + nx::error_text(40) + which;
        if (!inv.skip_duplicates) {
            report("stdin", msg + "; nothing loaded" + (delete_old ? ", the old records are kept" : ""));
            return fail(-1);
        }
        report("stdin", msg + "; skipped");
    }
    if (int e = tx.commit())
        return {e};
    return {};
}

// An internal error of the driver ends the process at once, without the cleanup of a failed
// load: while this lives, the stop itself removes the file the load created.
class RemoveOnHalt {
public:
    explicit RemoveOnHalt(std::string path) : outer_(nx::screen().halt)
    {
        nx::screen().halt = [path = std::move(path), outer = outer_](std::string_view text) {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
            if (outer)
                outer(text);
        };
    }
    ~RemoveOnHalt() { nx::screen().halt = outer_; }
    RemoveOnHalt(const RemoveOnHalt &) = delete;
    RemoveOnHalt &operator=(const RemoveOnHalt &) = delete;

private:
    std::function<void(std::string_view)> outer_;
};

// The name of the scratch table a replace with a new definition loads into: one that neither
// begins with nor is the beginning of another name (the driver refuses such a pair).
std::string scratch_table_name() { return "$vrx-load-" + std::to_string(::getpid()); }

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
    const vrx::Definition &def = schema->definition;

    TableName name;
    if (int e = parse_table_name(inv.args[0], name))
        return report_error(inv.args[0], e);
    if (name.table.empty())
        name.table = schema->table.empty() ? std::string(vrx::kDefaultTable) : schema->table;
    const std::string separator(vrx::kTableSeparator);
    const std::string full = name.full_path + separator + name.table;
    // The descriptor keeps its key and memo counts in bytes: a count that does not fit is
    // refused as the driver refuses one it cannot keep.
    if (int e = vrx::check_definition_counts(def))
        return report_error(full, e);

    // 1. Every input line, converted once to prove it fits, and kept converted.
    Declaration decl(def, full, inv.owner.text(), inv.oem);
    RecordCodec codec(decl);
    ConvertedLines lines;
    InputLines input(inv.input);
    std::string_view line;
    for (size_t number = 1; input.next(line); ++number) {
        if (line.find_first_not_of(" \t") == std::string_view::npos)
            continue;
        auto record = parse_json(line, why);
        if (!record || !codec.from_json(*record, why))
            return report("stdin", at_line(number) + why);
        if (!lines.keep(decl, number, why))
            return report("load", why);
    }
    if (input.failed())
        return report("stdin", "cannot read the records");

    // Where the table stands now.
    const bool file_existed = nx::os::fs().exists(name.full_path);
    warn_about_folder(name.full_path);
    // A replace in place deletes the old records in the load's transaction: the table must keep
    // its definition, and no key may lack entries (its mark would stay on the new records).
    bool table_existed = false, in_place = false;
    if (file_existed) {
        StoredFile f;
        if (int e = f.open(name.full_path, inv.owner.text()))
            return report_error(name.full_path, e);
        try {
            const auto id = f.table_id(name.table);
            table_existed = id.has_value();
            in_place = table_existed && vrx::write_definition(f.definition(*id)) ==
                                            vrx::write_definition(stored_form(def));
            for (size_t n = 0; table_existed && n < def.keys.size(); ++n) {
                vrx::Counter c;
                if (!vrx::read_counter(f.file(), *id, uint8_t(n), c) || c.second == 0)
                    continue;
                in_place = false;
                // A key that lacks entries cannot tell a duplicate of the records it lacks.
                if (!inv.replace && !(def.keys[n].flags & vrx::kKeyDuplicates))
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
    const bool replace = table_existed && inv.replace;

    // 2. Repeated unique values among the input, when nothing else will be in the table.
    std::set<size_t> skipped;
    if ((!table_existed || replace) && !find_repeats(inv, def, decl, lines, skipped))
        return kExitFailed;

    std::string bind_error;
    if (!decl.bind_driver(bind_error))
        return report("VORLEX driver", bind_error);

    // 3. and 4. The table the records go into: the named one, or for a replace with a new
    // definition a scratch table beside it.
    const bool via_scratch = replace && !in_place;
    const std::string scratch = full.substr(0, full.size() - name.table.size()) + scratch_table_name();
    Declaration scratch_decl(def, scratch, inv.owner.text(), inv.oem);
    if (via_scratch && !scratch_decl.bind_driver(bind_error))
        return report("VORLEX driver", bind_error);
    Declaration &target_decl = via_scratch ? scratch_decl : decl;
    nx::Table table(target_decl.descriptor());
    bool created = false;
    const std::string kept = replace ? ", the old records are kept" : "";
    // Whatever this load created goes again when it fails.
    auto fail = [&](const Failure &f) {
        const std::string error = f.code > 0 ? "error " + std::to_string(f.code) + ": " + nx::error_text(f.code) : "";
        if (f.code > 0 && f.line)
            report("stdin", at_line(f.line) + error + "; nothing loaded" + kept);
        else if (f.code > 0)
            report(full, error + (replace ? "; nothing loaded" + kept : ""));
        table.close();
        if (created && !file_existed)
            nx::os::fs().remove(name.full_path);
        else if (created && did(table.remove()))
            report(via_scratch ? scratch : full, "error " + std::to_string(nx::Table::error()) + ": " +
                                                     nx::error_text(nx::Table::error()) + "; this " +
                                                     (via_scratch ? "scratch table" : "empty table") + " is left in the file");
        return kExitFailed;
    };

    std::optional<RemoveOnHalt> remove_on_halt;
    if (!file_existed)
        remove_on_halt.emplace(name.full_path);
    if (!table_existed || via_scratch) {
        if (did(table.create()))
            return fail({nx::Table::error()});
        created = true;
    }
    if (did(table.open(NX_ACCESS_READWRITE | NX_SHARE_DENY_NONE)))
        return fail({nx::Table::error()});
    if (Failure f = load_in_one_transaction(inv, def, target_decl, table, lines, skipped, replace && !via_scratch);
        f.code)
        return fail(f);
    if (did(table.close()))
        return fail({nx::Table::error()});
    if (via_scratch) {
        // One commit puts the scratch table in place of the old one; then the scratch goes.
        if (did(table.copy(full)))
            return fail({nx::Table::error()});
        created = false;
        if (did(table.remove()))
            return report(scratch, "error " + std::to_string(nx::Table::error()) + ": " +
                                       nx::error_text(nx::Table::error()) +
                                       "; the records are loaded, but this scratch table is left in the file");
    }
    return kExitOk;
}

} // namespace vrxtool
