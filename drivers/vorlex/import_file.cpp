// IMPORTFILE for Vorlex tables (see import_file.h).
#include "import_file.h"

#include "definitions.h"
#include "engine.h"
#include "file_name.h"
#include "internal_error.h"
#include "records.h"
#include "vorlex_driver.h"

#include "nxkit/dialogs.h"

#include <array>
#include <string>
#include <vector>

namespace vrx {

namespace {

// The names of the tables stored in a file, in key order (read-only, deny none).
int stored_tables(const std::string &full_path, std::string_view owner, std::vector<std::string> &names) {
    FileUse use;
    if (int rc = use.open(full_path, owner, kAccessRead | kShareDenyNone))
        return rc;
    try {
        if (!use.get()->validate_header()) {
            use.get()->end_operation();
            return 36;
        }
        names = list_tables(*use.get());
        return use.get()->end_operation();
    } catch (const DamagedFile &) {
        use.get()->discard();
        return kDamagedError;
    }
}

std::string joined(const std::vector<std::string> &names) {
    std::string list;
    for (const std::string &n : names) {
        if (!list.empty())
            list += '|';
        list += n;
    }
    return list;
}

} // namespace

int import_file(nx::kit::Call &call) {
    VrxTable &t = call.table_as<VrxTable>();
    std::array<char, 144> choice{};
    if (t.name.empty()) {
        nx::kit::FileRequest r;
        r.title = "Open Vorlex File";
        r.name = choice.data();
        r.name_size = static_cast<uint16_t>(choice.size());
        r.default_extension = "VRX";
        r.filter = "Vorlex Files (*.vrx)|*.VRX|All Files (*.*)|*.*";
        if (int rc = nx::kit::SelectFile(r))
            return rc;
        if (choice[0] == '\0')
            return 0;
        t.name = nx::kit::Text(std::string(choice.data()));
    }

    ResolvedName resolved;
    if (int rc = resolve_name(t.name.view(), resolved))
        return rc;
    std::string table = resolved.table;
    if (table == kDefaultTable) {
        // A file name alone: the file's own tables decide.
        std::vector<std::string> names;
        if (int rc = stored_tables(resolved.full_path, t.owner.view(), names))
            return rc;
        if (names.size() == 1) {
            table = names.front();
        } else if (names.size() > 1) {
            const std::string items = joined(names);
            choice.fill('\0');
            nx::kit::FileRequest r;
            r.title = "Select Vorlex Table";
            r.prompt = "Table &Name";
            r.name = choice.data();
            r.name_size = static_cast<uint16_t>(choice.size());
            r.filter = items.c_str();
            nx::kit::SelectTable(r);
            if (choice[0] == '\0')
                return 0;
            table = choice.data();
        }
    }
    std::string built = resolved.full_path;
    if (table != kDefaultTable)
        built += std::string(kTableSeparator) + table;
    t.name = nx::kit::Text(built);

    int rc;
    try {
        OpenOptions tolerant;
        tolerant.tolerate_difference = true;
        rc = open_table(t, kShareDenyNone | kAccessReadWrite, tolerant);
        if (rc == 0 || rc == 47) {
            read_table_definition(t);
            // The fields now come from the file: their second text says so.
            for (nx::kit::FieldInfo &f : t.fields)
                f.second_text = nx::kit::Text(f.label);
        }
    } catch (const DamagedFile &) {
        rc = kDamagedError;
    }
    const int closed = t.release();
    t.name = nx::kit::Text(built);
    return rc ? rc : closed;
}

} // namespace vrx
