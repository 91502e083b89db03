// A Vorlex file opened through the storage engine itself, read only and denying nobody, for what
// the driver's statements do not offer: the list of tables, a table's stored definition, and the
// walks of the checker. The driver (loaded as the application loads it) does everything else.
#pragma once

#include "definitions.h"
#include "engine.h"
#include "records.h"

#include <optional>
#include <string>
#include <vector>

namespace vrxtool {

// "DIR/FILE.VRX\!TABLE" split and resolved as the driver resolves it; `table` stays empty when
// the name carries no "\!".
struct TableName {
    std::string full_path;
    std::string table;
};
// 0 or the name's error (45, 3).
int parse_table_name(const std::string &given, TableName &out);

class StoredFile {
public:
    StoredFile() = default;
    ~StoredFile();
    StoredFile(const StoredFile &) = delete;
    StoredFile &operator=(const StoredFile &) = delete;

    // 0, or the error of the open (2 not found, 36 not a Vorlex file or a wrong owner, 90 damaged).
    int open(const std::string &full_path, std::string_view owner);
    // Ends the operation the reads began (every read call leaves it open); the file stays open
    // until the object goes.
    int end();
    vrx::VrxFile &file() { return *use_.get(); }

    // The tables in key order; throws vrx::DamagedFile.
    std::vector<std::string> tables();
    // The table id stored under `table`, or nullopt when the table is not in the file.
    std::optional<vrx::Stored4> table_id(const std::string &table);
    // The stored definition of table `id` (missing chunks read as zeros).
    vrx::Definition definition(const vrx::Stored4 &id);

private:
    vrx::FileUse use_;
};

// Prints, once per run, the warning about a folder whose file system keeps byte-range locks on
// each computer (nxrun/shared_folder.h), unless LINKARY_NO_FOLDER_WARNING silences it.
void warn_about_folder(const std::string &full_path);

// The table a command works on when the name carries none: the only table of the file, or
// "UNNAMED" (the driver's default) when the file has several and one of them has that name.
// Empty when neither holds.
std::string default_table(const std::vector<std::string> &tables);

} // namespace vrxtool
