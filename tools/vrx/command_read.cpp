// The reading commands: tables, schema, dump. They open the file read only and deny nobody, so
// they run safely beside working copies of the program.
#include "cli.h"
#include "output.h"
#include "record_json.h"
#include "schema_json.h"

#include "nxrun/files.h"
#include "nxrun/runtime.h"

namespace vrxtool {

int run_tables(Invocation &inv)
{
    TableName name;
    if (int e = parse_table_name(inv.args[0], name))
        return report_error(inv.args[0], e);
    StoredFile f;
    if (int e = f.open(name.full_path, inv.owner.text()))
        return report_error(name.full_path, e);
    std::vector<std::string> tables;
    try {
        tables = f.tables();
    } catch (const vrx::DamagedFile &) {
        f.end();
        return report_error(name.full_path, 90);
    }
    if (int e = f.end())
        return report_error(name.full_path, e);
    Output out;
    for (const std::string &t : tables)
        out.line(t);
    return out.flush() ? kExitOk : report("stdout", "cannot write");
}

int run_schema(Invocation &inv)
{
    StoredTable t;
    if (int rc = find_table(inv, inv.args[0], t))
        return rc;
    Output out;
    out.line(schema_to_json(t.name.table, t.definition).dump());
    return out.flush() ? kExitOk : report("stdout", "cannot write");
}

int run_dump(Invocation &inv)
{
    StoredTable st;
    if (int rc = find_table(inv, inv.args[0], st))
        return rc;
    auto decl = declare(inv, st);
    if (!decl)
        return kExitFailed;
    KeyDescriptor *key = nullptr;
    if (inv.key) {
        for (size_t i = 0; i < st.definition.keys.size(); ++i) {
            if (st.definition.keys[i].label != *inv.key)
                continue;
            key = &decl->key(i);
            // A key that lacks entries would leave records out of the dump without a word.
            if (st.build_marks[i] != 0)
                return report(st.descriptor_name(), "error 46: " + nx::error_text(46) + " (vrx build " + inv.args[0] +
                                                        " completes the key)");
        }
        if (!key)
            return report(st.descriptor_name(), "the table has no key " + *inv.key);
    }
    const std::string name = st.descriptor_name();
    nx::Table table(decl->descriptor());
    if (did(table.open(NX_ACCESS_READ | NX_SHARE_DENY_NONE)))
        return report_error(name, nx::Table::error());
    RecordCodec codec(*decl);
    Output out;
    if (inv.csv)
        out.line(csv_line(codec.columns()));
    if (did(key ? table.set(*key) : table.set()))
        return report_error(name, nx::Table::error());
    // The records are read in batches, each one driver operation held open from STREAM to FLUSH:
    // a batch costs one lock and one look at the header instead of one per record, and keeps
    // writers out only for its own length.
    constexpr int kBatch = 512;
    for (int in_batch = 0;; ++in_batch) {
        if (in_batch == kBatch) {
            table.flush();
            in_batch = 0;
        }
        if (in_batch == 0)
            table.stream();
        decl->clear();
        if (did(table.next())) {
            if (nx::Table::error() == 33)
                break; // past the last record
            return report_error(name, nx::Table::error());
        }
        const uint32_t recno = table.pointer();
        if (inv.csv) {
            out.line(csv_line(codec.to_cells(recno)));
        } else {
            codec.append_json(recno, out.text());
            out.end_line();
        }
    }
    table.flush();
    if (did(table.close()))
        return report_error(name, nx::Table::error());
    return out.flush() ? kExitOk : report("stdout", "cannot write");
}

} // namespace vrxtool
