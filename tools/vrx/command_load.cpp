// vrx load: a table from a schema, records from JSON lines, all or nothing.
//
// The order of the work is what keeps a failed load from leaving anything behind:
//   1. the schema and every input line are read and turned into records in memory; a line that
//      is not JSON, or names an unknown field, or does not fit, ends the load before the file is
//      touched
//   2. for a table that starts empty (a new one, or --replace), values that would repeat in a
//      key without duplicates are found in memory too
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
#include "input.h"
#include "record_json.h"
#include "run_length.h"
#include "schema_json.h"
#include "vorlex_driver.h"

#include "nxrun/files.h"
#include "nxrun/os.h"
#include "nxrun/runtime.h"

#include <cstring>
#include <fstream>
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

// The converted input lines: each one's record and memo buffers, run-length coded one after the
// other in one block (a JSON value per line would take several times the memory, and converting
// it again for every pass the time).
class ConvertedLines {
public:
    size_t size() const { return lines_.size(); }
    size_t number(size_t i) const { return lines_[i].number; }

    // Keeps what the declaration's buffers hold now as input line `number`.
    void keep(Declaration &from, size_t number)
    {
        image_.assign(from.record().begin(), from.record().end());
        for (size_t m = 0; m < from.definition().memos.size(); ++m)
            image_.insert(image_.end(), from.memo(m).begin(), from.memo(m).end());
        coded_.clear(); // coded on its own: the coder reserves exactly what it appends
        const bool coded = vrx::compress(image_, coded_);
        const std::vector<uint8_t> &kept = coded ? coded_ : image_;
        lines_.push_back({number, store_.size(), kept.size(), coded});
        store_.insert(store_.end(), kept.begin(), kept.end());
    }
    // Puts line i into the buffers of `into` (a declaration of the same definition).
    void restore(size_t i, Declaration &into)
    {
        const Line &l = lines_[i];
        const std::span<const uint8_t> stored(store_.data() + l.at, l.size);
        size_t size = into.record().size();
        for (size_t m = 0; m < into.definition().memos.size(); ++m)
            size += into.memo(m).size();
        image_.resize(size);
        if (l.coded)
            vrx::expand(stored, image_);
        else
            std::memcpy(image_.data(), stored.data(), l.size);
        const uint8_t *p = image_.data();
        auto take = [&](std::span<uint8_t> into) {
            std::memcpy(into.data(), p, into.size());
            p += into.size();
        };
        take(into.record());
        for (size_t m = 0; m < into.definition().memos.size(); ++m)
            take(into.memo(m));
    }

private:
    struct Line {
        size_t number, at, size;
        bool coded; // run-length coded, else as it was
    };
    std::vector<Line> lines_;
    std::vector<uint8_t> store_, image_, coded_;
};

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
    std::unordered_map<std::string, size_t> seen; // key number and value: the line that has it
    for (size_t i = 0; i < lines.size(); ++i) {
        lines.restore(i, decl);
        for (const auto &[n, shape] : unique) {
            if ((d.keys[n].flags & vrx::kKeyOptional) && vrx::all_components_blank(shape, decl.record()))
                continue;
            const std::vector<uint8_t> value = vrx::key_value(shape, decl.record());
            std::string k(1, char(n));
            k.append(value.begin(), value.end());
            const auto [at, added] = seen.emplace(std::move(k), lines.number(i));
            if (added)
                continue;
            const std::string msg = at_line(lines.number(i)) + "creates a duplicate key " + key_label(d.keys[n], n) +
                                    " (line " + std::to_string(at->second) + ")";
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
        lines.restore(i, decl);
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
        lines.keep(decl, number);
    }
    if (input.failed())
        return report("stdin", "cannot read the records");

    // Where the table stands now.
    const bool file_existed = nx::os::fs().exists(name.full_path);
    bool table_existed = false, same_definition = false;
    if (file_existed) {
        StoredFile f;
        if (int e = f.open(name.full_path, inv.owner.text()))
            return report_error(name.full_path, e);
        try {
            const auto id = f.table_id(name.table);
            table_existed = id.has_value();
            same_definition = table_existed && vrx::write_definition(f.definition(*id)) ==
                                                   vrx::write_definition(stored_form(def));
            // A key that lacks entries cannot tell a duplicate of the records it lacks.
            for (size_t n = 0; table_existed && !inv.replace && n < def.keys.size(); ++n) {
                vrx::Counter c;
                if (vrx::read_counter(f.file(), *id, uint8_t(n), c) && c.second != 0 &&
                    !(def.keys[n].flags & vrx::kKeyDuplicates))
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
    const bool via_scratch = replace && !same_definition;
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
